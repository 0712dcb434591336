// The services editor, driven through its widgets, with the requests that
// use a service written and removed by another process (the `tarn` tool)
// while the window is open: delete refused for a service in use, by the
// button and by Ctrl+Delete alike; the colour and name checks before a post;
// tidying at close.
#include "app/services_editor.h"

#include <QColorDialog>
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
#include "app/tarnvik_application.h"
#include "app_test_support.h"
#include "engine/components/tarn_session.h"
#include "engine/components/tarn_table.h"

using tarn::app::TfmServices;
using tarn::app::test::TMessageRecorder;

namespace {

using TEntries = std::vector<std::pair<std::string, std::string>>;  // service, colour

// Path of the command-line tool, set by the build as TARNVIK_TEST_TARN; tests run it as a separate
// process to change the register while the form is open.
const QString kTarn = QStringLiteral(TARNVIK_TEST_TARN);

}  // namespace

class ServicesEditorTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test gets a fresh register in a new temporary directory, reached through the shared app
  // state, with two services posted straight through a table: Repair (255) and Install (65280).
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    databases_ = dir_->filePath("Databases");
    // An exit code other than 0 from the tool stops the test here, before any table is opened.
    QCOMPARE(QProcess::execute(kTarn, {QStringLiteral("create-register"), databases_}), 0);
    tarn::app::AppState().databaseDir = databases_;
    tarn::app::AppState().helpDir = tarn::app::test::BuiltHelpDir();
    auto services = OpenServices();
    for (const auto& [name, colour] : TEntries{{"Repair", "255"}, {"Install", "65280"}}) {
      services->Append();
      services->FieldByName("Service").SetAsString(name);
      services->FieldByName("Colour").SetAsString(colour);
      services->Post();
    }
  }
  void cleanup() {
    // The shared session is closed before the directory is removed, so that no table remains open
    // on files being deleted.
    tarn::DefaultTarnSession().Close();
    dir_.reset();
  }

  // A request written by another process while the window is open keeps
  // its service from being deleted, by the button and by Ctrl+Delete; once
  // it is gone the service can be deleted.
  void deleteRefusedWhileInUse_data() {
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("Delete button") << false;
    QTest::newRow("Ctrl+Delete") << true;
  }
  void deleteRefusedWhileInUse() {
    QFETCH(bool, byKeyboard);
    TfmServices form;
    form.show();
    auto* grid = form.findChild<tarn::app::TTarnDBGrid*>("gdConfig");
    // Row 0 is Repair, as the service edit confirms right after.
    grid->GridModel().SetCurrentRow(0);
    QCOMPARE(form.findChild<tarn::app::TDBEdit*>("dbedService")->text(), QString("Repair"));
    // The request is written by another process after the form has opened, so the in-use check
    // must read the table as it is now, not as it was loaded.
    InsertRequest("Repair", "255");

    const QStringList inUse{QString::fromLatin1(tarn::app::kServiceDeleteInUse)};
    const QStringList question{QString::fromLatin1(tarn::app::kGridDeleteQuestion)};
    {
      TMessageRecorder recorder(QMessageBox::Yes);
      Delete(form, byKeyboard);
      // Ctrl+Delete first asks the grid's delete question, answered Yes here, and only then meets
      // the in-use refusal; the button goes straight to the refusal.
      QCOMPARE(recorder.texts(), byKeyboard ? question + inUse : inUse);
    }
    QCOMPARE(Entries(), (TEntries{{"Repair", "255"}, {"Install", "65280"}}));

    QCOMPARE(
        QProcess::execute(kTarn, {QStringLiteral("delete"), databases_ + "/Request",
                                  QStringLiteral("--where"), QStringLiteral("Service = 'Repair'")}),
        0);
    // Only the keyboard path has a question to answer No; a No must keep both services even though
    // Repair is no longer in use.
    if (byKeyboard) {
      TMessageRecorder recorder(QMessageBox::No);  // the question answered No
      Delete(form, true);
      QCOMPARE(recorder.texts(), question);
      QCOMPARE(Entries(), (TEntries{{"Repair", "255"}, {"Install", "65280"}}));
    }
    {
      TMessageRecorder recorder(QMessageBox::Yes);
      Delete(form, byKeyboard);
      // With no request using Repair, the button deletes without any message.
      QCOMPARE(recorder.texts(), byKeyboard ? question : QStringList{});
    }
    QCOMPARE(Entries(), (TEntries{{"Install", "65280"}}));
  }

  // A new service whose colour a request carries is not posted; another
  // colour lets it through.
  void newServiceWithUsedColour() {
    // Blue, QColor(0, 0, 255), packs to 16711680, so the new service's colour will match this
    // request's colour.
    InsertRequest("Other", "16711680");
    TfmServices form;
    form.show();
    TMessageRecorder recorder;
    AddService(form, "Cleaning", QColor(0, 0, 255));
    tarn::app::test::SaveScreenshot(&form, "TfmServices");
    Close(form);
    QCOMPARE(recorder.texts(), QStringList{QString::fromLatin1(tarn::app::kServiceColourInUse)});
    QVERIFY(form.isVisible());
    // The refused close leaves the new record in insert state, so a second colour can still be
    // chosen.
    QCOMPARE(form.Config().State(), tarn::TDataSetState::dsInsert);
    ChooseColour(form, QColor(255, 255, 0));
    Close(form);
    QVERIFY(!form.isVisible());
    // Yellow, QColor(255, 255, 0), packs to 255 + 65280 = 65535, which is the stored text.
    QCOMPARE(Entries(), (TEntries{{"Repair", "255"}, {"Install", "65280"}, {"Cleaning", "65535"}}));
  }

  // A new colour for a service that requests use is refused with the
  // service-name message.
  void recolouringAServiceInUse() {
    InsertRequest("Install", "65280");
    TfmServices form;
    form.show();
    form.findChild<tarn::app::TTarnDBGrid*>("gdConfig")->GridModel().SetCurrentRow(1);
    TMessageRecorder recorder;
    // Cyan is a new colour for Install, which a request uses, so the post at close is refused and
    // the record stays in edit state.
    ChooseColour(form, QColor(0, 255, 255));
    Close(form);
    QCOMPARE(recorder.texts(), QStringList{QString::fromLatin1(tarn::app::kServiceNameInUse)});
    QCOMPARE(form.Config().State(), tarn::TDataSetState::dsEdit);
    // Cancelling the edit lets the second close go through with Install's colour unchanged.
    form.Config().Cancel();
    Close(form);
    QVERIFY(!form.isVisible());
    QCOMPARE(Entries(), (TEntries{{"Repair", "255"}, {"Install", "65280"}}));
  }

  // No colour chosen: checked as "0", then stored as "clBlack". A name that
  // differs from a used one only in letter case passes; a nameless entry goes.
  void tidyingAndCaseOfNames() {
    InsertRequest("Repair", "255");
    TfmServices form;
    QSignalSpy reloads(&form, &TfmServices::PickListsChanged);
    form.show();
    TMessageRecorder recorder;
    // An invalid QColor skips the colour dialog, so the entry is checked with colour "0", which no
    // request uses yet; only the name differs in case from Repair's.
    AddService(form, "REPAIR", QColor());
    // A second New leaves a nameless entry, which the close removes instead of storing.
    QTest::mouseClick(Button(form, "btnNew"), Qt::LeftButton);
    Close(form);
    QVERIFY(recorder.texts().isEmpty());
    QVERIFY(!form.isVisible());
    // Exactly one PickListsChanged signal is sent for the whole session, at the close.
    QCOMPARE(reloads.count(), 1);
    QCOMPARE(Entries(), (TEntries{{"Repair", "255"}, {"Install", "65280"}, {"REPAIR", "clBlack"}}));

    // A request with colour 0 now exists, so a further colourless entry collides with it.
    InsertRequest("Black one", "0");
    TfmServices again;
    again.show();
    AddService(again, "Painting", QColor());
    Close(again);
    QCOMPARE(recorder.texts(), QStringList{QString::fromLatin1(tarn::app::kServiceColourInUse)});
    QVERIFY(again.isVisible());
  }

 private:
  static QPushButton* Button(TfmServices& form, const char* name) {
    auto* button = form.findChild<QPushButton*>(name);
    if (!button) qFatal("no button %s", name);
    return button;
  }

  static void ChooseColour(TfmServices& form, const QColor& colour) {
    // The colour dialog is modal, so the choice is queued before the click and runs inside the
    // dialog's own event loop.
    QTimer::singleShot(0, &form, [&form, colour] {
      auto* dialog = form.findChild<QColorDialog*>("ColorDialog1");
      dialog->setCurrentColor(colour);
      dialog->accept();
    });
    QTest::mouseClick(Button(form, "btnColour"), Qt::LeftButton);
  }

  static void AddService(TfmServices& form, const char* name, const QColor& colour) {
    QTest::mouseClick(Button(form, "btnNew"), Qt::LeftButton);
    auto* edit = form.findChild<tarn::app::TDBEdit*>("dbedService");
    QVERIFY(edit->isEnabled());
    // A failing QVERIFY returns only from this helper; the calling test goes on.
    QTest::keyClicks(edit, name);
    if (colour.isValid()) ChooseColour(form, colour);
  }

  static void Delete(TfmServices& form, bool byKeyboard) {
    if (byKeyboard)
      QTest::keyClick(form.findChild<tarn::app::TTarnDBGrid*>("gdConfig"), Qt::Key_Delete,
                      Qt::ControlModifier);
    else
      QTest::mouseClick(Button(form, "btnDelete"), Qt::LeftButton);
  }

  // The action named mnAter closes the form; a refused close shows as the form staying visible.
  static void Close(TfmServices& form) { form.findChild<QAction*>("mnAter")->trigger(); }

  void InsertRequest(const QString& service, const QString& colour) {
    // Writes one request through the tool with only its name, service and colour set.
    QCOMPARE(QProcess::execute(
                 kTarn, {QStringLiteral("insert"), databases_ + "/Request",
                         QStringLiteral("Name=Peer"), "Service=" + service, "Colour=" + colour}),
             0);
  }

  std::unique_ptr<tarn::TTarnTable> OpenServices() {
    auto table = std::make_unique<tarn::TTarnTable>();
    table->SetDatabaseName(databases_.toStdString());
    table->SetTableName("Services");
    table->Open();
    return table;
  }

  // Reads Services through a new table object, separate from the form's dataset, so the result
  // shows what was posted.
  TEntries Entries() {
    auto table = OpenServices();
    TEntries entries;
    for (table->First(); !table->Eof(); table->Next())
      entries.emplace_back(table->FieldByName("Service").AsString(),
                           table->FieldByName("Colour").AsString());
    return entries;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QString databases_;
};

// The program's own application class is built first, instead of QTEST_MAIN's plain application,
// and then the private slots are run as tests.
int main(int argc, char** argv) {
  tarn::app::TTarnvikApplication app(argc, argv);
  ServicesEditorTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "services_editor_test.moc"
