// The grid model over a real table: rows and columns, reading by record
// number through a bounded cache, the current row in both directions, and
// the model's change signals (checked by QAbstractItemModelTester) through
// appends, deletes, edits, ranges, index changes and closing.
#include "app/data/grid_model.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/data_link.h"
#include "engine/components/tarn_session.h"
#include "engine/components/tarn_table.h"
#include "tests/app/data/data_test_tables.h"

using tarn::app::TGridModel;
using tarn::app::test::AddItem;
using tarn::app::test::ItemName;

namespace {

// The Name column of the model, row by row, must be the dataset's records
// in the dataset's order.
void CheckRowsMatchDataSet(TGridModel& model, tarn::TTarnTable& table) {
  // The current record is saved as a bookmark and restored afterwards. An empty bookmark, which
  // means there is no current record, skips the restore. Column 0 holds Number and column 1 holds
  // Name.
  QCOMPARE(model.rowCount(), table.RecordCount());
  const tarn::TBookmark mark = table.GetBookmark();
  table.First();
  int row = 0;
  while (!table.Eof()) {
    QCOMPARE(model.data(model.index(row, 1)).toString(),
             QString::fromStdString(table.FieldByName("Name").AsString()));
    QCOMPARE(model.data(model.index(row, 0)).toString(),
             QString::number(table.FieldByName("Number").AsInteger()));
    table.Next();
    ++row;
  }
  QCOMPARE(row, model.rowCount());
  if (!mark.empty()) table.GotoBookmark(mark);
}

// Keeps what an exception escaping an event says, where the program's
// application object would show it in the error box.
class TRecordingApplication : public QApplication {
 public:
  using QApplication::QApplication;
  // An exception that derives from std::exception and escapes event handling is caught here. Its
  // text is kept, and the event is reported as unhandled.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      raised.emplace_back(error.what());
    }
    return false;
  }
  std::vector<std::string> raised;
};

// The static_cast relies on main having constructed a TRecordingApplication.
TRecordingApplication* Application() {
  return static_cast<TRecordingApplication*>(QCoreApplication::instance());
}

}  // namespace

class GridModelTest : public tarn::app::test::TItemsTest {
  Q_OBJECT

 private slots:
  // The table opens empty, and each test adds the records it needs.
  void init() { QVERIFY(OpenItemsTable(0)); }
  void cleanup() { CloseItemsTable(); }

  // By default the columns follow the fields in order: Number, Name, Note. The header follows a
  // later change of display label, Number is right-aligned and Name is left-aligned. An empty memo
  // shows "(memo)", and one holding text shows "(MEMO)".
  void columnsComeFromTheFields() {
    TGridModel model;
    model.SetDataSource(source_.get());
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Number"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Name"));
    table_->FieldByName("Name").SetDisplayLabel("Item name");
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Item name"));
    const auto align = [&](int column) {
      return model.data(model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
    };
    // The record is added only after binding, so that index(0, column) exists for the alignment
    // checks.
    AddItem(*table_, 1, "One");
    QVERIFY(align(0).testFlag(Qt::AlignRight));
    QVERIFY(align(1).testFlag(Qt::AlignLeft));
    QCOMPARE(model.ColumnWidthChars(1), 20);
    QCOMPARE(model.data(model.index(0, 2)).toString(), QString("(memo)"));
    table_->Edit();
    table_->FieldByName("Note").SetAsString("some text");
    table_->Post();
    QCOMPARE(model.data(model.index(0, 2)).toString(), QString("(MEMO)"));
  }

  void chosenColumnsInTheirOrder() {
    AddItem(*table_, 7, "Seven");
    TGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetDataSource(source_.get());
    // "number" in lowercase still finds the Number field. The chosen columns survive closing and
    // reopening the table.
    model.SetColumnNames({"Name", "number"});
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Name"));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("Seven"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString("7"));
    table_->Close();
    table_->Open();
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("Seven"));
    // An unknown name is the dataset's error, and the model stays empty.
    bool raised = false;
    // An unknown name clears the model instead of keeping the previous columns.
    try {
      model.SetColumnNames({"Name", "Colour"});
    } catch (const tarn::EDatabaseError& error) {
      raised = true;
      QCOMPARE(QString(error.what()), QString("Field 'Colour' not found"));
    }
    QVERIFY(raised);
    QCOMPARE(model.columnCount(), 0);
    QCOMPARE(model.rowCount(), 0);
  }

  // Row fields are read with each row for the draw hooks but are no
  // columns; the edited row answers from its fields.
  void rowFieldsAreReadButNotShown() {
    AddItem(*table_, 7, "Seven");
    AddItem(*table_, 8, "Eight");
    TGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetDataSource(source_.get());
    model.SetColumnNames({"Name"});
    // FieldText looks a name up among both the columns and the row fields, ignoring case. Note is
    // neither, so it answers empty, and row 2 lies past the two records, so it answers empty too.
    model.SetRowFieldNames({"NUMBER"});
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(model.FieldText(0, "Number"), QString("7"));
    QCOMPARE(model.FieldText(1, "number"), QString("8"));
    QCOMPARE(model.FieldText(1, "Name"), QString("Eight"));
    QCOMPARE(model.FieldText(1, "Note"), QString());  // neither column nor row field
    QCOMPARE(model.FieldText(2, "Number"), QString());
    model.SetCurrentRow(1);
    table_->Edit();
    // The row in edit answers with 9 before the post as well as after it.
    table_->FieldByName("Number").SetAsInteger(9);
    QCOMPARE(model.FieldText(1, "Number"), QString("9"));
    table_->Post();
    QCOMPARE(model.FieldText(1, "Number"), QString("9"));
    bool raised = false;
    try {
      // A bad row-field name empties the columns too.
      model.SetRowFieldNames({"Colour"});
    } catch (const tarn::EDatabaseError& error) {
      raised = true;
      QCOMPARE(QString(error.what()), QString("Field 'Colour' not found"));
    }
    QVERIFY(raised);
    QCOMPARE(model.columnCount(), 0);
  }

  void getTextHookSeesBlobText() {
    AddItem(*table_, 1, "One");
    AddItem(*table_, 2, "Two");
    table_->First();
    table_->Edit();
    table_->FieldByName("Note").SetAsString("first line\nsecond line");
    table_->Post();
    table_->Last();
    table_->Edit();
    table_->FieldByName("Note").SetAsString(std::string(5000, 'x'));
    table_->Post();
    TGridModel model;
    model.SetDataSource(source_.get());
    model.SetOnGetText([&](const tarn::TField& field, const QString& text) {
      if (field.FieldName() != "Note") return text;
      return text.section('\n', 0, 0) + " (" + QString::number(text.size()) + ")";
    });
    // "first line\nsecond line" is 22 characters long. The hook keeps only the first line and
    // appends the length.
    QCOMPARE(model.data(model.index(0, 2)).toString(), QString("first line (22)"));
    // The memo of 5000 'x's reaches the hook cut to 4096 characters.
    QCOMPARE(model.data(model.index(1, 2)).toString(),
             QString("%1 (%2)").arg(QString(4096, 'x')).arg(4096));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString("One"));
    // The record in edit shows its edited value.
    table_->First();
    table_->Edit();
    table_->FieldByName("Note").SetAsString("changed\nagain");
    // "changed\nagain" is 13 characters long.
    QCOMPARE(model.data(model.index(0, 2)).toString(), QString("changed (13)"));
    table_->Cancel();
    QCOMPARE(model.data(model.index(0, 2)).toString(), QString("first line (22)"));
    QVERIFY(model.LastReadError().isEmpty());
  }

  // Three records get 2000-character memos. The table is then closed, and everything in the blob
  // file from byte 512 to the end is overwritten.
  void aReadErrorReachesTheApplicationOnceAfterThePaint() {
    for (int i = 1; i <= 3; ++i) {
      AddItem(*table_, i, ItemName(i));
      table_->Edit();
      table_->FieldByName("Note").SetAsString(std::string(2000, static_cast<char>('a' + i)));
      table_->Post();
    }
    table_->Close();
    // Every memo block of the blob file overwritten: the chains are damaged.
    QFile blobs(QString::fromStdString(path_ + "Items.BLB"));
    QVERIFY(blobs.open(QIODevice::ReadWrite));
    const qint64 size = blobs.size();
    QVERIFY(size > 512);
    QVERIFY(blobs.seek(512));
    QCOMPARE(blobs.write(QByteArray(size - 512, '\xff')), size - 512);
    blobs.close();
    table_->Open();
    TGridModel model;
    // With a get-text hook the memo cells read the blob's text.
    model.SetOnGetText([](const tarn::TField&, const QString& text) { return text; });
    model.SetDataSource(source_.get());
    // Cleared so that only errors from the reads below are counted.
    Application()->raised.clear();
    for (int row = 0; row < 3; ++row) {
      QCOMPARE(model.data(model.index(row, 2)).toString(), QString());
      // The fields read before the damaged memo still show.
      QCOMPARE(model.data(model.index(row, 1)).toString(),
               QString::fromStdString(ItemName(row + 1)));
    }
    QVERIFY(!model.LastReadError().isEmpty());
    // Nothing is raised inside the read (a paint); one error afterwards.
    QVERIFY(Application()->raised.empty());
    // The first pass of the event loop delivers one report for all three failing rows, and notify
    // records it. The second pass shows that the report does not repeat.
    QCoreApplication::processEvents();
    QCOMPARE(Application()->raised.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(Application()->raised[0]), model.LastReadError());
    QCoreApplication::processEvents();
    QCOMPARE(Application()->raised.size(), std::size_t{1});
  }

  // The row count is known before any record is read. Reading rows 999, 0 and 499 costs three
  // reads, and column 0 of row 499 comes from the row already cached. After all 1000 rows are
  // read, the cache stays within kCacheRows, and row 999, the last one read, is still cached.
  void rowsAreReadByNumberThroughABoundedCache() {
    for (int i = 1; i <= 1000; ++i) AddItem(*table_, i, ItemName(i));
    TGridModel model;
    model.SetDataSource(source_.get());
    QCOMPARE(model.rowCount(), 1000);
    QCOMPARE(model.RowsRead(), 0);
    QCOMPARE(model.data(model.index(999, 1)).toString(), QString("Item 01000"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString("Item 00001"));
    QCOMPARE(model.data(model.index(499, 1)).toString(), QString("Item 00500"));
    QCOMPARE(model.data(model.index(499, 0)).toString(), QString("500"));
    QCOMPARE(model.RowsRead(), 3);
    for (int row = 0; row < 1000; ++row) {
      QCOMPARE(model.data(model.index(row, 1)).toString(),
               QString::fromStdString(ItemName(row + 1)));
    }
    QVERIFY(model.CachedRows() <= TGridModel::kCacheRows);
    // A cached row is not read again.
    const auto read = model.RowsRead();
    model.data(model.index(999, 0));
    QCOMPARE(model.RowsRead(), read);
    QVERIFY(model.LastReadError().isEmpty());
  }

  // CurrentRow tracks the dataset's moves: Last gives 19, and MoveBy(-5) gives 14.
  // SetCurrentRow(3) moves the dataset once, with one BeforeScroll and one AfterScroll, to Number
  // 4.
  void currentRowFollowsTheDataSetAndMovesIt() {
    for (int i = 1; i <= 20; ++i) AddItem(*table_, i, ItemName(i));
    TGridModel model;
    model.SetDataSource(source_.get());
    QSignalSpy moved(&model, &TGridModel::CurrentRowChanged);
    table_->First();
    QCOMPARE(model.CurrentRow(), 0);
    table_->Last();
    QCOMPARE(model.CurrentRow(), 19);
    table_->MoveBy(-5);
    QCOMPARE(model.CurrentRow(), 14);
    QVERIFY(moved.count() >= 2);
    QCOMPARE(moved.last().at(0).toInt(), 14);

    int before = 0;
    int after = 0;
    table_->BeforeScroll = [&](tarn::TDataSet&) { ++before; };
    table_->AfterScroll = [&](tarn::TDataSet&) { ++after; };
    model.SetCurrentRow(3);
    QCOMPARE(before, 1);
    QCOMPARE(after, 1);
    QCOMPARE(table_->FieldByName("Number").AsInteger(), 4);
    QCOMPARE(model.CurrentRow(), 3);
    // The row indicator marks the current row alone.
    QCOMPARE(model.headerData(3, Qt::Vertical).toString(), QString("\u25B6"));
    QCOMPARE(model.headerData(14, Qt::Vertical).toString(), QString());
    // The same row again moves nothing.
    model.SetCurrentRow(3);
    QCOMPARE(before, 1);
    QCOMPARE(after, 1);
  }

  // Setting a field on the current row in edit emits dataChanged before any post, and Cancel
  // brings the stored value back.
  void editedValuesShowBeforeThePost() {
    for (int i = 1; i <= 5; ++i) AddItem(*table_, i, ItemName(i));
    TGridModel model;
    model.SetDataSource(source_.get());
    model.SetCurrentRow(2);
    QCOMPARE(model.data(model.index(2, 1)).toString(), QString("Item 00003"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    table_->Edit();
    table_->FieldByName("Name").SetAsString("Edited");
    QVERIFY(!changed.isEmpty());
    QCOMPARE(model.data(model.index(2, 1)).toString(), QString("Edited"));
    table_->Cancel();
    QCOMPARE(model.data(model.index(2, 1)).toString(), QString("Item 00003"));
  }

  // The numbers are 10 to 50, and the current row is 2 (Number 30). The inserted row takes row 2
  // and pushes Item 00003 down to row 3.
  void aNewRecordShowsAtItsPlace() {
    for (int i = 1; i <= 5; ++i) AddItem(*table_, i * 10, ItemName(i));
    TGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetDataSource(source_.get());
    const auto name = [&](int row) { return model.data(model.index(row, 1)).toString(); };
    model.SetCurrentRow(2);
    table_->Insert();
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.CurrentRow(), 2);
    table_->FieldByName("Name").SetAsString("New");
    QCOMPARE(name(1), QString("Item 00002"));
    QCOMPARE(name(2), QString("New"));
    QCOMPARE(name(3), QString("Item 00003"));
    QCOMPARE(name(5), QString("Item 00005"));
    table_->Cancel();
    QCOMPARE(model.rowCount(), 5);
    CheckRowsMatchDataSet(model, *table_);
    // A failed QCOMPARE only returns from the helper, so the test checks for failure here and
    // stops itself.
    if (QTest::currentTestFailed()) return;

    // Posted, it moves to its key's place.
    table_->Insert();
    table_->FieldByName("Number").SetAsInteger(45);
    table_->FieldByName("Name").SetAsString("Forty-five");
    // Number 45 sorts between 40 and 50, which puts it at row 4 of 10, 20, 30, 40, 45, 50.
    table_->Post();
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(name(4), QString("Forty-five"));
    QCOMPARE(model.CurrentRow(), 4);
    CheckRowsMatchDataSet(model, *table_);
    if (QTest::currentTestFailed()) return;

    // Into an empty range.
    table_->SetRange({std::int64_t{1000}}, {std::int64_t{2000}});
    QCOMPARE(model.rowCount(), 0);
    table_->Append();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.CurrentRow(), 0);
    table_->Cancel();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.CurrentRow(), -1);
  }

  void changesKeepTheModelConsistent() {
    TGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetDataSource(source_.get());
    QCOMPARE(model.rowCount(), 0);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    // Appends, out of key order, so new rows land between old ones.
    for (int i : {5, 1, 9, 3, 7}) AddItem(*table_, i, ItemName(10 - i));
    CheckRowsMatchDataSet(model, *table_);
    if (QTest::currentTestFailed()) return;

    // Delete in the middle.
    table_->SetRecNo(3);
    table_->Delete();
    CheckRowsMatchDataSet(model, *table_);
    if (QTest::currentTestFailed()) return;

    // An edit that moves the record to another place in the index.
    table_->First();
    table_->Edit();
    // Number 100 sorts after every other number, so the first record moves to the end.
    table_->FieldByName("Number").SetAsInteger(100);
    table_->Post();
    CheckRowsMatchDataSet(model, *table_);
    if (QTest::currentTestFailed()) return;

    // Another index, then a range on it, then none.
    table_->SetIndexName("ByName");
    CheckRowsMatchDataSet(model, *table_);
    if (QTest::currentTestFailed()) return;
    table_->SetRange({std::string("Item 00002")}, {std::string("Item 00008")});
    // Only two of the remaining names fall between Item 00002 and Item 00008.
    QCOMPARE(model.rowCount(), 2);
    CheckRowsMatchDataSet(model, *table_);
    if (QTest::currentTestFailed()) return;
    table_->CancelRange();
    CheckRowsMatchDataSet(model, *table_);
    if (QTest::currentTestFailed()) return;
    table_->SetIndexName("");
    CheckRowsMatchDataSet(model, *table_);
    if (QTest::currentTestFailed()) return;
    // None of the record changes above needed a reset.
    QCOMPARE(resets.count(), 0);

    // Closing empties the model; opening fills it again.
    table_->Close();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    table_->Open();
    QCOMPARE(model.columnCount(), 3);
    CheckRowsMatchDataSet(model, *table_);
  }
};

// The application object is built by hand so that Application() finds the notify override in
// place.
int main(int argc, char** argv) {
  TRecordingApplication application(argc, argv);
  GridModelTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "grid_model_test.moc"
