// The menus of the main window open the one-request browser, each
// reference-list window and the company window modally, owned by the main
// window, and release it when it closes.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "app/start.h"
#include "app/tarnvik_application.h"
#include "app_test_support.h"
#include "engine/components/tarn_session.h"

using tarn::app::TfmStart;
using tarn::app::TStartEnvironment;

// Runs each menu case against a fresh start window, with the register tables and built help
// prepared once in a temporary directory for the whole run.
class SystemMenuTest : public QObject {
  Q_OBJECT

 private slots:
  // The tarn tool creates the register tables under Databases before any window opens;
  // QProcess::execute returns the tool's exit code, so anything but 0 means the tables are not
  // there and every case would fail.
  void initTestCase() {
    QVERIFY(work_.isValid());
    QCOMPARE(QProcess::execute(QStringLiteral(TARNVIK_TEST_TARN),
                               {QStringLiteral("create-register"), work_.filePath("Databases")}),
             0);
    QVERIFY(tarn::app::test::CopyBuiltHelp(work_.filePath("Help")));
  }
  // Closes the shared default session after the last case, so tables the forms opened are released
  // before the temporary directory is removed.
  void cleanupTestCase() { tarn::DefaultTarnSession().Close(); }

  // Each row gives the menu action's object name, the object name the opened window must have, and
  // the action inside that window that closes it.
  void opensItsWindowModally_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("closeItem");
    QTest::newRow("One request") << "mnOnerequest"
                                 << "TfmOneRequest"
                                 << "mnClose";
    QTest::newRow("Company data") << "mnForetag"
                                  << "TfmCompany"
                                  << "mnClose";
    QTest::newRow("Areas") << "mnAreas"
                           << "TfmAreas"
                           << "mnClose";
    QTest::newRow("Event types") << "mnEventTypes"
                                 << "TfmEventTypes"
                                 << "mnClose";
    QTest::newRow("Priorities") << "mnPriorities"
                                << "TfmPrior"
                                << "mnClose";
    QTest::newRow("Problems") << "mnProblems"
                              << "TfmProblem"
                              << "mnClose";
    // This window is closed through mnAter, not mnClose like the others.
    QTest::newRow("Services") << "mnServices"
                              << "TfmServices"
                              << "mnAter";
  }
  void opensItsWindowModally() {
    QFETCH(QString, item);
    QFETCH(QString, window);
    QFETCH(QString, closeItem);
    tarn::app::test::TMessageRecorder messages;
    // The environment points the start window at the scratch directory, with a callback that
    // always yields "op".
    TfmStart start(TStartEnvironment{work_.path(), [] { return std::optional<QString>("op"); }});
    QString opened;
    bool modal = false;
    QWidget* owner = nullptr;
    QPointer<QWidget> form;
    // A zero timer runs only once an event loop turns, and here that is the modal window's own
    // loop started by the trigger below. It records the window and then closes it, which ends that
    // loop and lets the trigger return.
    QTimer::singleShot(0, [&] {
      form = QApplication::activeModalWidget();
      // With no modal widget, opened stays empty and the comparison below fails.
      if (!form) return;
      opened = form->objectName();
      modal = form->isModal();
      owner = form->parentWidget();
      form->findChild<QAction*>(closeItem)->trigger();
    });
    // The trigger returns only after the timer has closed the window.
    start.findChild<QAction*>(item)->trigger();
    QCOMPARE(opened, window);
    QVERIFY(modal);
    QCOMPARE(owner, &start);
    // QPointer becomes null once the widget is deleted, so this holds only if closing the window
    // also destroyed it.
    QVERIFY(form.isNull());  // released on return
    // Any text the recorder caught during the run fails the case, and the texts are printed joined
    // by '|'.
    QVERIFY2(messages.texts().isEmpty(), qPrintable(messages.texts().join('|')));
  }

 private:
  QTemporaryDir work_;
};

// The application object is built before the test object, so widgets can be created in every slot.
int main(int argc, char** argv) {
  tarn::app::TTarnvikApplication app(argc, argv);
  SystemMenuTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "system_menu_test.moc"
