// The data-bound edit, check and memo boxes: they follow scrolls, write what
// is typed only in edit or insert state, keep showing the field after their
// own writes, and stay enabled on a read-only dataset.
#include "app/data/db_controls.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>

#include "engine/components/data_link.h"
#include "engine/components/tarn_session.h"
#include "engine/components/tarn_table.h"
#include "engine/lib/value_text.h"
#include "tests/app/data/data_test_tables.h"

using tarn::app::TDBCheckBox;
using tarn::app::TDBEdit;
using tarn::app::TDBMemo;

class DbControlsTest : public tarn::app::test::TItemsTest {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(OpenItemsTable(3)); }
  void cleanup() { CloseItemsTable(); }

  void editBoxFollowsScrolls() {
    TDBEdit edit;
    edit.SetDataSource(source_.get());
    edit.SetDataField("Name");
    table_->First();
    QCOMPARE(edit.text(), QString("Item 00001"));
    table_->Next();
    QCOMPARE(edit.text(), QString("Item 00002"));
    QCOMPARE(edit.maxLength(), 20);
    table_->Close();
    QCOMPARE(edit.text(), QString());
    table_->Open();
    QCOMPARE(edit.text(), QString("Item 00001"));
  }

  void editBoxWritesOnlyWhileEditing() {
    TDBEdit edit;
    edit.SetDataSource(source_.get());
    edit.SetDataField("Name");
    edit.show();
    table_->First();
    // Browse state: typing does not reach the field.
    QTest::keyClicks(&edit, "X");
    QCOMPARE(table_->FieldByName("Name").AsString(), std::string("Item 00001"));
    QCOMPARE(table_->State(), tarn::TDataSetState::dsBrowse);
    table_->Next();
    table_->Prior();
    QCOMPARE(edit.text(), QString("Item 00001"));

    table_->Edit();
    edit.setCursorPosition(edit.text().size());
    QTest::keyClicks(&edit, "AB");
    QCOMPARE(table_->FieldByName("Name").AsString(), std::string("Item 00001AB"));
    QCOMPARE(edit.text(), QString("Item 00001AB"));
    QCOMPARE(edit.cursorPosition(), 12);
    table_->Post();
    table_->Next();
    table_->Prior();
    QCOMPARE(edit.text(), QString("Item 00001AB"));

    // Insert state: the new record gets the typed text.
    table_->Append();
    QCOMPARE(edit.text(), QString());
    table_->FieldByName("Number").SetAsInteger(10);
    QTest::keyClicks(&edit, "New one");
    table_->Post();
    QCOMPARE(table_->FieldByName("Name").AsString(), std::string("New one"));
  }

  // A text the field cannot take yet is kept while it is typed and
  // written when the record is posted; a wrong one fails the post then.
  void editBoxKeepsAHalfTypedValue() {
    TDBEdit edit;
    edit.SetDataSource(source_.get());
    edit.SetDataField("Number");
    edit.show();
    table_->First();
    table_->Edit();
    edit.clear();
    QTest::keyClicks(&edit, "4-");  // not a number yet: no error while typing
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClicks(&edit, "2");
    QCOMPARE(edit.text(), QString("42"));
    table_->Post();
    QCOMPARE(table_->FieldByName("Number").AsInteger(), 42);

    table_->Edit();
    edit.clear();
    QTest::keyClicks(&edit, "x");
    bool refused = false;
    try {
      table_->Post();
    } catch (const tarn::EConvertError&) {
      refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(table_->State(), tarn::TDataSetState::dsEdit);
    table_->Cancel();
    QCOMPARE(edit.text(), QString("42"));
  }

  void checkBoxWritesOnlyWhileEditing() {
    // A table with a Boolean field of its own.
    {
      tarn::TTarnTable create;
      create.SetDatabaseName(path_);
      create.SetTableName("Flags");
      tarn::TFieldDef number;
      number.name = "Number";
      number.data_type = tarn::TFieldType::ftInteger;
      tarn::TFieldDef done;
      done.name = "Done";
      done.data_type = tarn::TFieldType::ftBoolean;
      create.FieldDefs() = {number, done};
      create.CreateTable();
    }
    tarn::TTarnTable flags;
    flags.SetDatabaseName(path_);
    flags.SetTableName("Flags");
    flags.Open();
    flags.AppendRecord({std::int64_t{1}, true});
    flags.AppendRecord({std::int64_t{2}, false});
    tarn::TDataSource source(&flags);
    TDBCheckBox check;
    check.SetDataSource(&source);
    check.SetDataField("Done");
    check.show();
    flags.First();
    QVERIFY(check.isChecked());
    flags.Next();
    QVERIFY(!check.isChecked());
    // Browse state: the click is undone and the record keeps its value.
    QTest::mouseClick(&check, Qt::LeftButton);
    QVERIFY(!check.isChecked());
    QVERIFY(!flags.FieldByName("Done").AsBoolean());
    flags.Edit();
    QTest::mouseClick(&check, Qt::LeftButton);
    QVERIFY(check.isChecked());
    QVERIFY(flags.FieldByName("Done").AsBoolean());
    flags.Post();
    flags.First();
    flags.Last();
    QVERIFY(check.isChecked());
  }

  void memoBoxWritesOnlyWhileEditing() {
    TDBMemo memo;
    memo.SetDataSource(source_.get());
    memo.SetDataField("Note");
    memo.show();
    table_->First();
    QCOMPARE(memo.toPlainText(), QString());
    memo.insertPlainText("ignored");
    QVERIFY(table_->FieldByName("Note").IsNull());
    table_->Next();
    table_->Prior();
    QCOMPARE(memo.toPlainText(), QString());
    table_->Edit();
    memo.insertPlainText("memo text");
    QCOMPARE(table_->FieldByName("Note").AsString(), std::string("memo text"));
    table_->Post();
    table_->Next();
    QCOMPARE(memo.toPlainText(), QString());
    table_->Prior();
    QCOMPARE(memo.toPlainText(), QString("memo text"));
  }

  void readOnlyDataSetLeavesTheControlsEnabled() {
    table_->Close();
    table_->SetReadOnly(true);
    table_->Open();
    TDBEdit edit;
    edit.SetDataSource(source_.get());
    edit.SetDataField("Name");
    TDBMemo memo;
    memo.SetDataSource(source_.get());
    memo.SetDataField("Note");
    QVERIFY(edit.isEnabled());
    QVERIFY(!edit.isReadOnly());
    QVERIFY(memo.isEnabled());
    QCOMPARE(edit.text(), QString("Item 00001"));
  }
};

QTEST_MAIN(DbControlsTest)
#include "db_controls_test.moc"
