// The colour-list editors, driven through their widgets: New, typing a name,
// the colour dialog, Delete and Close, on each of the four lists; the tidying
// at close (nameless entries deleted, empty colours become "clBlack") and a
// duplicate area name refused by the engine without losing the entry.
#include "app/colour_list_editor.h"

#include <QColorDialog>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/data/db_controls.h"
#include "app/data/db_grid.h"
#include "app/help_system.h"
#include "app/help_window.h"
#include "app/tarnvik_application.h"
#include "app_test_support.h"
#include "engine/components/tarn_session.h"
#include "engine/components/tarn_table.h"
#include "engine/lib/error_codes.h"

using tarn::app::kColourListMembers;
using tarn::app::TColourListMember;
using tarn::app::TfmColourList;

namespace {

using TEntries = std::vector<std::pair<std::string, std::string>>;  // name, colour

// Searches the member list by window name and returns nullptr when none matches. The callers
// dereference the result directly, since each data row comes from the same list.
const TColourListMember* MemberByWindow(const QString& window) {
  for (const TColourListMember* member : kColourListMembers)
    if (window == QLatin1String(member->window)) return member;
  return nullptr;
}

}  // namespace

class ColourListEditorTest : public QObject {
  Q_OBJECT

 private slots:
  // Each case gets a new register, made in a fresh temporary directory by the external tool, which
  // must exit with 0. The application state is then pointed at it and at the built help.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    const QString databases = dir_->filePath("Databases");
    QCOMPARE(QProcess::execute(QStringLiteral(TARNVIK_TEST_TARN),
                               {QStringLiteral("create-register"), databases}),
             0);
    tarn::app::AppState().databaseDir = databases;
    tarn::app::AppState().helpDir = tarn::app::test::BuiltHelpDir();
  }
  void cleanup() {
    // The session is closed before the directory is removed, the same order CloseItemsTable uses.
    tarn::DefaultTarnSession().Close();
    dir_.reset();
  }

  void newColourDeleteClose_data() {
    QTest::addColumn<QString>("window");
    // One row per member, named by its window name.
    for (const TColourListMember* member : kColourListMembers)
      QTest::newRow(member->window) << QString::fromLatin1(member->window);
  }
  void newColourDeleteClose() {
    QFETCH(QString, window);
    const TColourListMember& member = *MemberByWindow(window);
    {
      // The form lives only in this block, so it is closed and destroyed before Entries reads the
      // table.
      TfmColourList form(member);
      // The spy counts PickListsChanged; closing the form must send it exactly once.
      QSignalSpy reloads(&form, &TfmColourList::PickListsChanged);
      form.show();
      QCOMPARE(form.objectName(), window);
      QCOMPARE(form.windowTitle(), QString::fromLatin1(member.caption));
      QCOMPARE(Button(form, "btnColour")->text(), QString::fromLatin1(member.colour_button));
      AddEntry(form, "Alpha", QColor(255, 0, 0));
      AddEntry(form, "Beta", QColor(0, 0, 255));
      // With no colour chosen, the tidying at close stores "clBlack".
      AddEntry(form, "Gamma", QColor());  // no colour chosen
      tarn::app::test::SaveScreenshot(&form, window);
      Close(form);
      QVERIFY(!form.isVisible());
      QCOMPARE(reloads.count(), 1);
    }
    // Colours are stored as numeric text with red in the low byte: red is 255, blue is 16711680.
    QCOMPARE(Entries(member),
             (TEntries{{"Alpha", "255"}, {"Beta", "16711680"}, {"Gamma", "clBlack"}}));

    {
      TfmColourList form(member);
      form.show();
      auto* grid = form.findChild<tarn::app::TTarnDBGrid*>(member.grid);
      QVERIFY(grid);
      QCOMPARE(grid->model()->rowCount(), 3);
      // Each row drawn in its own colour; "clBlack" and other names draw black.
      const std::vector<QColor> drawn{QColor(255, 0, 0), QColor(0, 0, 255), QColor(Qt::black)};
      for (int row = 0; row < 3; ++row) {
        tarn::app::TCellStyle style;
        // Asks the grid to style row `row`, column 0, and checks that the font gets the entry's
        // own colour.
        grid->OnDrawCell(tarn::app::TGridRow(grid->GridModel(), row), 0, style);
        QCOMPARE(style.font_colour, drawn[static_cast<std::size_t>(row)]);
      }
      // Moving the grid to row 1 makes Beta current, which the edit box shows and btnRadera then
      // deletes.
      grid->GridModel().SetCurrentRow(1);
      QCOMPARE(form.findChild<tarn::app::TDBEdit*>(member.edit)->text(), QString("Beta"));
      QTest::mouseClick(Button(form, "btnRadera"), Qt::LeftButton);
      Close(form);
    }
    QCOMPARE(Entries(member), (TEntries{{"Alpha", "255"}, {"Gamma", "clBlack"}}));
  }

  // F1 answers the member's help context; "Help" opens its topic, the same
  // page the context leads to.
  void helpContextAndTopic_data() { newColourDeleteClose_data(); }
  void helpContextAndTopic() {
    QFETCH(QString, window);
    const TColourListMember& member = *MemberByWindow(window);
    TfmColourList form(member);
    form.show();
    QCOMPARE(tarn::app::HelpContextFor(&form), member.help_context);
    // The recorder is made before the help action runs, so any message from it would be caught;
    // none is expected.
    tarn::app::test::TMessageRecorder recorder;
    form.findChild<QAction*>("mnHelp")->trigger();
    QVERIFY2(recorder.texts().isEmpty(), qPrintable(recorder.texts().join('|')));
    QVERIFY(tarn::app::HelpWindow()->isVisible());
    // The page opened by the topic is kept, so the context route can be checked against it.
    const QUrl byTopic = tarn::app::HelpWindow()->currentPage();
    QVERIFY(!byTopic.isEmpty());
    QVERIFY(tarn::app::ShowHelpContext(&form, tarn::app::HelpFileFor(&form), member.help_context));
    QCOMPARE(tarn::app::HelpWindow()->currentPage(), byTopic);
    tarn::app::HelpWindow()->close();
    Close(form);
  }

  // New without a name, then close: nothing is left behind; on an empty
  // table too, and after two nameless entries in a row.
  void namelessEntriesGo_data() { newColourDeleteClose_data(); }
  void namelessEntriesGo() {
    QFETCH(QString, window);
    const TColourListMember& member = *MemberByWindow(window);
    {
      TfmColourList form(member);
      form.show();
      Close(form);  // empty table, nothing pending
    }
    QCOMPARE(Entries(member), TEntries{});
    {
      TfmColourList form(member);
      form.show();
      AddEntry(form, "Kept", QColor());
      // A second New with no name typed leaves a nameless entry pending, which the close must
      // drop.
      QTest::mouseClick(Button(form, "btnNy"), Qt::LeftButton);
      Close(form);
    }
    QCOMPARE(Entries(member), (TEntries{{"Kept", "clBlack"}}));

    // Areas is skipped: it keeps names unique, so two blank names cannot be stored there.
    if (std::string(member.table) == "Areas") return;  // unique names: one blank at most
    {
      // Rows are added through the engine, without the form, so two blank names are stored before
      // the form opens; the table is released at the end of the block.
      auto table = Open(member);
      for (const char* name : {"", "", "Last"}) {
        table->Append();
        table->FieldByName(member.name_field).SetAsString(name);
        table->Post();
      }
    }
    {
      // Just opening and closing the form must delete the stored blanks and give "Last" the colour
      // "clBlack".
      TfmColourList form(member);
      form.show();
      Close(form);
    }
    QCOMPARE(Entries(member), (TEntries{{"Kept", "clBlack"}, {"Last", "clBlack"}}));
  }

  // A second "North": the key violation reaches the error box, the window
  // stays open with the entry unposted, and a corrected name is kept.
  void duplicateAreaKeepsTheEntry() {
    const TColourListMember& member = tarn::app::kAreasMember;
    {
      auto table = Open(member);
      table->Append();
      table->FieldByName("Area").SetAsString("North");
      table->FieldByName("Colour").SetAsString("255");
      table->Post();
    }
    TfmColourList form(member);
    form.show();
    tarn::app::test::TMessageRecorder recorder;
    // Green is 0 << 16 | 255 << 8 | 0 = 65280, the value expected for South below.
    AddEntry(form, "North", QColor(0, 255, 0));
    Close(form);
    // Closing tries to post the duplicate; the key-violation error is shown once, as an error box
    // whose text begins with the engine's error number.
    QCOMPARE(recorder.messages().size(), std::size_t{1});
    QCOMPARE(recorder.messages().front().kind, tarn::app::TMessageKind::kError);
    QVERIFY2(recorder.texts().front().startsWith(
                 QStringLiteral("Tarn Engine Error # %1 ").arg(tarn::TARN_KEYVIOL)),
             qPrintable(recorder.texts().front()));
    // The failed post keeps the window open with the record still in insert state.
    QVERIFY(form.isVisible());
    QCOMPARE(form.Table().State(), tarn::TDataSetState::dsInsert);

    auto* edit = form.findChild<tarn::app::TDBEdit*>(member.edit);
    // The whole name is selected so that typing replaces "North" with "South".
    edit->selectAll();
    QTest::keyClicks(edit, "South");
    Close(form);
    QVERIFY(!form.isVisible());
    // Still one message: the second close posts without an error.
    QCOMPARE(recorder.messages().size(), std::size_t{1});
    QCOMPARE(Entries(member), (TEntries{{"North", "255"}, {"South", "65280"}}));
  }

 private:
  static QPushButton* Button(TfmColourList& form, const char* name) {
    auto* button = form.findChild<QPushButton*>(name);
    // A wrong object name stops the run here with that name, instead of a null pointer failing
    // later.
    if (!button) qFatal("no button %s", name);
    return button;
  }

  // "New", the name typed into the edit box, and the colour chosen in the
  // dialog when `colour` is valid.
  static void AddEntry(TfmColourList& form, const char* name, const QColor& colour) {
    QTest::mouseClick(Button(form, "btnNy"), Qt::LeftButton);
    QTest::keyClicks(form.findChild<tarn::app::TDBEdit*>(form.Member().edit), name);
    if (!colour.isValid()) return;
    // The timer runs once the colour dialog's modal loop has started from the btnColour click
    // below. It finds the dialog by name, sets the colour and accepts it.
    QTimer::singleShot(0, &form, [&form, colour] {
      auto* dialog = form.findChild<QColorDialog*>("ColorDialog1");
      dialog->setCurrentColor(colour);
      dialog->accept();
    });
    QTest::mouseClick(Button(form, "btnColour"), Qt::LeftButton);
  }

  static void Close(TfmColourList& form) {
    auto* close = form.findChild<QAction*>("mnClose");
    if (!close) qFatal("no mnClose");
    // Closes the way the menu does, so the form's close handling runs: the tidying, the posting
    // and its errors.
    close->trigger();
  }

  std::unique_ptr<tarn::TTarnTable> Open(const TColourListMember& member) {
    // Opens a separate table on the current database directory, apart from the form's own table.
    auto table = std::make_unique<tarn::TTarnTable>();
    table->SetDatabaseName(tarn::app::AppState().databaseDir.toStdString());
    table->SetTableName(member.table);
    table->Open();
    return table;
  }

  TEntries Entries(const TColourListMember& member) {
    auto table = Open(member);
    TEntries entries;
    // Reads each row in the table's order; the name field differs between members, but the colour
    // is always read from "Colour".
    for (table->First(); !table->Eof(); table->Next())
      entries.emplace_back(table->FieldByName(member.name_field).AsString(),
                           table->FieldByName("Colour").AsString());
    return entries;
  }

  std::unique_ptr<QTemporaryDir> dir_;
};

int main(int argc, char** argv) {
  // The tests run under the program's own application object, as the forms and the help window
  // need it.
  tarn::app::TTarnvikApplication app(argc, argv);
  ColourListEditorTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "colour_list_editor_test.moc"
