// The main window: its controls by name, the layout rules, the menu and its
// commands, F1.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/app_state.h"
#include "app/help_system.h"
#include "app/help_window.h"
#include "app/om.h"
#include "app/start.h"
#include "app_test_support.h"

namespace tarn::app {
namespace {

// Right and Bottom give the edge one past the last pixel, so Right(a) == b->x() means b begins
// directly after a.
int Right(const QWidget* w) { return w->x() + w->width(); }
int Bottom(const QWidget* w) { return w->y() + w->height(); }

// Everything an operator could see change, for before/after comparisons.
QStringList Snapshot(const QWidget& window) {
  // Only named widgets are listed, each with its geometry, hidden and enabled flags and the text
  // of line edits, buttons (with a check mark) and plain-text boxes; the app state fields and the
  // window title come last.
  QStringList lines;
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    // Unnamed widgets are left out, so that every line begins with an object name and can be
    // filtered by prefix.
    if (w->objectName().isEmpty()) continue;
    QString text;
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) text = edit->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
      text = button->text() + (button->isChecked() ? "[x]" : "[ ]");
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) text = plain->toPlainText();
    lines
        << QStringLiteral("%1 %2 hidden=%3 enabled=%4 %5")
               .arg(w->objectName())
               .arg(QString("%1,%2 %3x%4").arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height()))
               .arg(w->isHidden())
               .arg(w->isEnabled())
               .arg(text);
  }
  const TAppState& s = AppState();
  lines << s.programDir << s.databaseDir << s.helpDir << s.currentUser << s.companyName
        << s.currentColour << window.windowTitle();
  return lines;
}

// Runs `check` on the next modal window, then closes it with `button`
// (a QMessageBox button) or reject().
void OnNextModal(std::function<void(QWidget*)> check) {
  // Polls with zero-delay timers until a modal widget is active and then runs the check once; it
  // has no limit, so a modal that never opens keeps the timer re-arming.
  QTimer::singleShot(0, [check] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
      OnNextModal(check);  // not open yet
      return;
    }
    check(modal);
  });
}

}  // namespace

class StartWindowTest : public QObject {
  Q_OBJECT

 private:
  // One working directory serves every test; initTestCase prepares its Databases and Help folders
  // once.
  QTemporaryDir work_;
  QString helpDir() const { return work_.filePath("Help"); }

  // A window created in the prepared working directory.
  std::unique_ptr<TfmStart> makeWindow() {
    // The environment gives the working directory and a user lookup that always answers operator1.
    return std::make_unique<TfmStart>(
        TStartEnvironment{work_.path(), [] { return std::optional<QString>("operator1"); }});
  }

 private slots:
  void initTestCase() {
    // An empty register, so that the window opens its tables when activated.
    QCOMPARE(QProcess::execute(QStringLiteral(TARNVIK_TEST_TARN),
                               {QStringLiteral("create-register"), work_.filePath("Databases")}),
             0);
    // The built help is copied in, so that help lookups resolve inside the working directory.
    QVERIFY(test::CopyBuiltHelp(helpDir()));
  }

  void controlsByName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("hint");
    // Adds one row; the hint defaults to empty, so a control without a tooltip is checked to have
    // none.
    const auto row = [](const char* name, const char* cls, const QString& caption, bool hidden,
                        const QString& hint = QString()) {
      QTest::newRow(name) << QString(name) << QString(cls) << caption << hidden << hint;
    };
    const QString pick = "Open picklist with space";
    const QString combo = "Open with Alt + ArrowDown";
    row("Panel1", "QWidget", "", false);
    row("pnlStorning", "QFrame", "", false);
    row("lbStorningTitle", "QLabel", "Recorded service requests", false);
    row("gdRequest", "tarn::app::TTarnDBGrid", "", false, "Click on title to sort");
    row("btnNewRequest", "QPushButton", "New", false, "Start recording a new request");
    row("btnPostNewRequest", "QPushButton", "Save", true);
    row("btnAbortNewRequest", "QPushButton", "Abort", true);
    row("btnEditRequest", "QPushButton", "Edit", false);
    row("btnPostEditRequest", "QPushButton", "Save", true);
    row("btnAbortEditRequest", "QPushButton", "Abort", true);
    row("btnDeleteRequest", "QPushButton", "Delete", false);
    row("cbPlanned", "QCheckBox", "Planned", false);
    row("lbServiceRequest", "QLabel", "Service request:", false);
    row("edName", "QLineEdit", "", false);
    row("edPhone", "QLineEdit", "", false);
    row("edAddress", "QLineEdit", "", false);
    row("edSub", "QLineEdit", "", false);
    row("edService", "QLineEdit", "", false, pick);
    row("edArea", "QLineEdit", "", false, pick);
    row("edProblems", "QLineEdit", "", false, pick);
    row("edPriority", "QLineEdit", "", false, pick);
    row("cbService", "QComboBox", "", true, combo);
    row("cbArea", "QComboBox", "", true, combo);
    row("cbProblems", "QComboBox", "", true, combo);
    row("cbPriority", "QComboBox", "", true, combo);
    row("reFreeText", "QPlainTextEdit", "", false);
    row("pnlInfortS", "QFrame", "", false);
    row("lbRecordedS", "QLabel", "Recorded:", false);
    row("dbedRegNamnS", "tarn::app::TDBEdit", "", false);
    row("dbedRegDatumS", "tarn::app::TDBEdit", "", false);
    row("dbedRegtidS", "tarn::app::TDBEdit", "", false);
    row("pnlEdit", "QFrame", "", false);
    row("lbEditTitle", "QLabel", "Recording events", false);
    row("btnNewEvent", "QPushButton", "New", false, "Start recording a new event");
    row("btnPostNewEvent", "QPushButton", "Save", true);
    row("btnAbortNewEvent", "QPushButton", "Abort", true);
    row("btnEditEvent", "QPushButton", "Edit", false);
    row("btnPostEditEvent", "QPushButton", "Save", true);
    row("btnAbortEditEvent", "QPushButton", "Abort", true);
    row("btnDeleteEvent", "QPushButton", "Delete", false);
    row("lboxEventTypes", "QListWidget", "", false, "Double click to copy");
    // The caption's "\n\r" is compared literally, with the line feed before the carriage return.
    row("btnEventTime", "QPushButton", "Calculate and write\n\rtotal event time", false,
        "Time from marked event in event list");
    row("reEvent", "QPlainTextEdit", "", false);
    row("pnlInfortH", "QFrame", "", false);
    row("lbRecordedH", "QLabel", "Recorded:", false);
    row("dbedRegNamnH", "tarn::app::TDBEdit", "", false);
    row("dbedRegDatumH", "tarn::app::TDBEdit", "", false);
    row("dbedRegTidH", "tarn::app::TDBEdit", "", false);
    row("pnlForlopp", "QFrame", "", false);
    row("lbForloppTitle", "QLabel", "Events", false);
    row("gdEvent", "tarn::app::TTarnDBGrid", "", false);
    row("btnUppdatera", "QPushButton", "&Update", false);
    row("lbColourCodes", "QLabel", "Colour codes", false);
    row("lboxColourCodes", "QListWidget", "", false);
    row("lbHjalp", "QLabel", "Använd F1 för hjälp", false);
  }
  void controlsByName() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, caption);
    QFETCH(bool, hidden);
    QFETCH(QString, hint);
    // A message recorder is held while each window exists, so that any message box is recorded and
    // answered instead of waiting for a click.
    test::TMessageRecorder messages;
    const std::unique_ptr<TfmStart> window = makeWindow();
    // The name must match exactly one widget, so a duplicated object name fails here.
    const QList<QWidget*> found = window->findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QWidget* control = found.front();
    // className() gives the full C++ name, hence the tarn::app:: prefixes in the table.
    QCOMPARE(QString(control->metaObject()->className()), className);
    // Captions are compared only for buttons and labels; the empty caption given for edits, frames
    // and grids is not checked.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) QCOMPARE(button->text(), caption);
    if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), caption);
    // isHidden reads the widget's own hidden flag, so it is meaningful before the window is shown.
    QCOMPARE(control->isHidden(), hidden);
    QCOMPARE(control->toolTip(), hint);
  }

  void windowCaptionStateAndButtonColours() {
    test::TMessageRecorder messages;
    const std::unique_ptr<TfmStart> window = makeWindow();
    QCOMPARE(window->windowTitle(), QString("Lornby - Tarnlog"));
    // The window is marked maximized from construction, before it is ever shown.
    QVERIFY(window->windowState().testFlag(Qt::WindowMaximized));
    for (const char* name :
         {"btnPostNewRequest", "btnPostEditRequest", "btnPostNewEvent", "btnPostEditEvent"}) {
      QCOMPARE(window->findChild<QPushButton*>(name)->palette().color(QPalette::ButtonText),
               QColor(0, 128, 0));
    }
    for (const char* name :
         {"btnAbortNewRequest", "btnAbortEditRequest", "btnAbortNewEvent", "btnAbortEditEvent"}) {
      QCOMPARE(window->findChild<QPushButton*>(name)->palette().color(QPalette::ButtonText),
               QColor(255, 0, 255));
    }
    const auto* events = window->findChild<QTableView*>("gdEvent");
    const auto* requests = window->findChild<QTableView*>("gdRequest");
    // isVisibleTo judges against the window itself, so the header check needs no shown window.
    QVERIFY(!events->horizontalHeader()->isVisibleTo(window.get()));
    QVERIFY(requests->horizontalHeader()->isVisibleTo(window.get()));
    QCOMPARE(requests->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(requests->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(window->findChild<QListWidget*>("lboxEventTypes")->isSortingEnabled());
  }

  void layoutRules_data() {
    QTest::addColumn<QSize>("panel1");
    // The odd size makes both divisions round down: (1913 - 6) / 2 gives 953, and 1001 * 10 / 15
    // gives 667.
    QTest::newRow("1270x690") << QSize(1270, 690);
    QTest::newRow("1913x1001 (odd)") << QSize(1913, 1001);
  }
  void layoutRules() {
    QFETCH(QSize, panel1);
    test::TMessageRecorder messages;
    const std::unique_ptr<TfmStart> window = makeWindow();
    // Layout is run directly for a given panel size, so the expected positions follow from that
    // size alone, with no window shown.
    window->layoutControls(panel1);
    const TStartMetrics& m = window->metrics();
    const auto w = [&](const char* name) {
      QWidget* found = window->findChild<QWidget*>(name);
      if (!found) qFatal("no control %s", name);
      return found;
    };
    const int width = panel1.width();
    const int height = panel1.height();

    // The three regions.
    const int sW = (width - 6) / 2;
    // Left column half the width less margins, top region two thirds of the height: 1270x690 gives
    // sW = 632 and sH = 460.
    const int sH = height * 10 / 15;
    QCOMPARE(w("pnlStorning")->geometry(), QRect(3, 3, sW, sH));
    QCOMPARE(w("pnlEdit")->geometry(), QRect(3, 3 + sH, sW, height - sH - 6));
    // The event region starts 3 pixels left of the request region's right edge and takes width -
    // sW, 638 for 1270.
    QCOMPARE(w("pnlForlopp")->geometry(),
             QRect(Right(w("pnlStorning")) - 3, 3, width - sW, height - 6));

    // Request list, button column, editor.
    QCOMPARE(w("gdRequest")->geometry(), QRect(6, Bottom(w("lbStorningTitle")), sW - 9, sH / 3));
    // The request grid is a third of the top region high, 153 for sH = 460, and everything below
    // it is placed from its bottom.
    const int gridBottom = Bottom(w("gdRequest"));
    QCOMPARE(w("btnNewRequest")->geometry(),
             QRect(6, gridBottom + 3, m.buttonWidth, m.buttonHeight));
    // New and Edit each have a Save and Abort pair in the same place: Save at the button's
    // position, Abort directly right of Save, ending on the button's right edge.
    for (const char* kind : {"New", "Edit"}) {
      QWidget* place = w(qPrintable(QString("btn%1Request").arg(kind)));
      QWidget* save = w(qPrintable(QString("btnPost%1Request").arg(kind)));
      QWidget* abort = w(qPrintable(QString("btnAbort%1Request").arg(kind)));
      QCOMPARE(save->pos(), place->pos());
      QCOMPARE(abort->pos(), QPoint(Right(save), place->y()));
      QCOMPARE(Right(abort), Right(place));
    }
    QCOMPARE(w("btnEditRequest")->pos(), QPoint(6, Bottom(w("btnNewRequest")) + 3));
    QCOMPARE(w("btnDeleteRequest")->pos(), QPoint(6, Bottom(w("btnEditRequest")) + 3));
    QCOMPARE(w("cbPlanned")->pos(), QPoint(6, Bottom(w("btnDeleteRequest")) + 5));

    // left, right and room frame the editor area to the right of the button column; the widths
    // below are fractions of room.
    const int left = Right(w("btnNewRequest")) + 3;
    const int right = sW - 3;
    const int room = right - left;
    QCOMPARE(w("lbServiceRequest")->pos(), QPoint(left, gridBottom + 3));
    QCOMPARE(w("edName")->geometry(),
             QRect(left, w("edName")->y(), room - m.phoneWidth - 6, m.editHeight));
    // 80 wide, or as wide as a whole phone number needs in a larger font.
    QCOMPARE(w("edPhone")->width(), m.phoneWidth);
    QVERIFY(m.phoneWidth >= 80);
    // The phone box must fit a sample number in its own font plus 8 pixels, which can raise it
    // above 80 in a larger font.
    QVERIFY(m.phoneWidth >= w("edPhone")->fontMetrics().horizontalAdvance("0455-594 99 39") + 8);
    QCOMPARE(Right(w("edPhone")), right);
    // room * 2 / 3 rounds down; Sub then fills from 6 pixels right of the address up to the right
    // edge.
    QCOMPARE(w("edAddress")->width(), room * 2 / 3);
    QCOMPARE(w("edSub")->x(), Right(w("edAddress")) + 6);
    QCOMPARE(Right(w("edSub")), right);
    QCOMPARE(w("edService")->x(), left);
    QCOMPARE(Right(w("edArea")), right);
    // Problems and Priority each take half of room, less a 6 pixel gap.
    QCOMPARE(w("edProblems")->geometry().size(), QSize(room / 2 - 6, m.editHeight));
    QCOMPARE(w("edPriority")->width(), room / 2 - 6);
    QCOMPARE(w("reFreeText")->x(), left);
    QCOMPARE(Right(w("reFreeText")), right);
    QCOMPARE(Bottom(w("reFreeText")), w("pnlInfortS")->y() - 6);
    // Each label is left-aligned with its box, and its bottom touches the box's top.
    const std::pair<const char*, const char*> labelled[] = {
        {"lbName", "edName"},        {"lbPhone", "edPhone"},       {"lbAddress", "edAddress"},
        {"lbSub", "edSub"},          {"lbService", "edService"},   {"lbArea", "edArea"},
        {"lbProblem", "edProblems"}, {"lbPriority", "edPriority"}, {"lbFreeText", "reFreeText"}};
    for (const auto& [label, box] : labelled) {
      QCOMPARE(w(label)->x(), w(box)->x());
      QCOMPARE(Bottom(w(label)), w(box)->y());
    }
    // Each hidden combo box lies exactly over its line edit, so either can be shown in the same
    // place.
    for (const auto& [edit, combo] : {std::pair{"edService", "cbService"},
                                      {"edArea", "cbArea"},
                                      {"edProblems", "cbProblems"},
                                      {"edPriority", "cbPriority"}}) {
      QCOMPARE(w(combo)->geometry(), w(edit)->geometry());
    }

    // The "Recorded:" strips: bottom-aligned, boxes from the free-text box's left.
    for (const char* strip : {"pnlInfortS", "pnlInfortH"}) {
      const auto* frame = qobject_cast<QFrame*>(w(strip));
      QCOMPARE(Bottom(frame), frame->parentWidget()->height() -
                                  frame->parentWidget()->property("frameWidth").toInt());
      QCOMPARE(frame->height(), m.stripHeight);
    }
    for (const char* suffix : {"S", "H"}) {
      const auto child = [&](const char* base) { return w(qPrintable(QString(base) + suffix)); };
      QWidget* name = child("dbedRegNamn");
      QWidget* date = child("dbedRegDatum");
      // The two time edits differ in letter case, so they are named in full instead of built from
      // the suffix.
      QWidget* time = w(suffix == QString("S") ? "dbedRegtidS" : "dbedRegTidH");
      // The name box's x is relative to its strip, so the strip's x is added to line it up with
      // the free-text box.
      QCOMPARE(name->x() + name->parentWidget()->x(), w("reFreeText")->x());
      QCOMPARE(date->x(), Right(name) + 3);
      QCOMPARE(time->x(), Right(date) + 3);
      QCOMPARE(child("lbRegNamn")->y(), 3);
      QCOMPARE(name->y(), Bottom(child("lbRegNamn")));
      QWidget* recorded = child("lbRecorded");
      QCOMPARE(recorded->x(), 3);
      // The Recorded label is centred vertically in the strip to within one pixel, allowing for
      // odd heights.
      QVERIFY(qAbs(recorded->y() + recorded->height() / 2 - m.stripHeight / 2) <= 1);
    }

    // Event editor.
    const QPoint newEvent(3, Bottom(w("lbEditTitle")) + 3);
    QCOMPARE(w("btnNewEvent")->pos(), newEvent);
    QCOMPARE(w("btnPostNewEvent")->pos(), newEvent);
    QCOMPARE(w("btnAbortNewEvent")->pos(), QPoint(Right(w("btnPostNewEvent")), newEvent.y()));
    QCOMPARE(w("btnEditEvent")->pos(), QPoint(3, Bottom(w("btnNewEvent")) + 3));
    QCOMPARE(w("btnPostEditEvent")->pos(), w("btnEditEvent")->pos());
    QCOMPARE(w("btnDeleteEvent")->pos(), QPoint(3, Bottom(w("btnEditEvent")) + 3));
    // The event types list fills the width left after the button column, the event time button and
    // 15 pixels of gaps, and is three buttons high.
    QCOMPARE(w("lboxEventTypes")->geometry(),
             QRect(Right(w("btnNewEvent")) + 3, newEvent.y(),
                   sW - m.buttonWidth - m.eventTimeWidth - 15, 3 * m.buttonHeight));
    QCOMPARE(w("btnEventTime")->pos(), QPoint(Right(w("lboxEventTypes")) + 3, newEvent.y()));
    // The event editor runs from 3 pixels below Delete down to 9 pixels above the Recorded strip.
    QCOMPARE(w("reEvent")->geometry(),
             QRect(3, Bottom(w("btnDeleteEvent")) + 3, sW - 9,
                   w("pnlInfortH")->y() - 9 - Bottom(w("btnDeleteEvent")) - 3));

    // Event list.
    const int fH = height - 6;
    // fH is the event region's height; below the grid, 42 pixels plus a button height and a title
    // height are left for the Update row.
    QWidget* title = w("lbForloppTitle");
    QCOMPARE(w("gdEvent")->geometry(), QRect(title->x(), Bottom(title), title->width(),
                                             fH - m.buttonHeight - m.titleHeight - 42));
    // Update sits a fifth of the title width in and 42 pixels above the region's bottom; the
    // colour legend hangs off its right edge.
    QCOMPARE(w("btnUppdatera")->pos(), QPoint(title->width() / 5, fH - 42));
    QCOMPARE(w("lbColourCodes")->pos(),
             QPoint(Right(w("btnUppdatera")) + 25, w("btnUppdatera")->y() + 5));
    QCOMPARE(w("lboxColourCodes")->pos(),
             QPoint(Right(w("lbColourCodes")) + 5, w("btnUppdatera")->y() - 12));
  }

  // The layout is made once; resizing the window moves nothing.
  void resizingMovesNothing() {
    test::TMessageRecorder messages;
    const std::unique_ptr<TfmStart> window = makeWindow();
    // showNormal clears the maximized state, so the later resize takes effect.
    window->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QStringList before = Snapshot(*window);
    // Halving the window must leave every control's geometry and text as it was.
    window->resize(window->width() / 2, window->height() / 2);
    // The short wait lets the resize events arrive before the second snapshot is taken.
    QTest::qWait(20);
    QStringList after = Snapshot(*window);
    // Only the containers that follow the window may change.
    const auto movable = [](const QString& line) {
      // Each line begins with the object name and a space, so these prefixes match only the four
      // named containers.
      return line.startsWith("pnlClient ") || line.startsWith("Panel1 ") ||
             line.startsWith("lbHjalp ") || line.startsWith("Startmeny ");
    };
    QStringList fixedBefore = before, fixedAfter = after;
    fixedBefore.removeIf(movable);
    fixedAfter.removeIf(movable);
    QCOMPARE(fixedAfter, fixedBefore);
  }

  void menuItems_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("mnExit") << "mnExit"
                            << "Archive"
                            << "Exit" << true;
    QTest::newRow("mnOnerequest") << "mnOnerequest"
                                  << "&Reports"
                                  << "One request" << true;
    QTest::newRow("mnForetag") << "mnForetag"
                               << "&System"
                               << "Company data" << true;
    QTest::newRow("mnAreas") << "mnAreas"
                             << "&System"
                             << "Areas" << true;
    QTest::newRow("mnEventTypes") << "mnEventTypes"
                                  << "&System"
                                  << "Event types" << true;
    QTest::newRow("mnPriorities") << "mnPriorities"
                                  << "&System"
                                  << "Priorities" << true;
    QTest::newRow("mnProblems") << "mnProblems"
                                << "&System"
                                << "Problems" << true;
    QTest::newRow("mnServices") << "mnServices"
                                << "&System"
                                << "Services" << true;
    QTest::newRow("mnAbout") << "mnAbout"
                             << "About"
                             << "About Tarnvik" << true;
    QTest::newRow("mnHelpTexts") << "mnHelpTexts"
                                 << "About"
                                 << "Help texts" << true;
    QTest::newRow("mnManual") << "mnManual"
                              << "About"
                              << "Manual" << true;
    QTest::newRow("mnFirstStart") << "mnFirstStart"
                                  << "About"
                                  << "First start" << true;
  }
  void menuItems() {
    QFETCH(QString, name);
    test::TMessageRecorder messages;
    const std::unique_ptr<TfmStart> window = makeWindow();
    const auto* action = window->findChild<QAction*>(name);
    QVERIFY(action);
    QTEST(action->text(), "text");
    QTEST(action->isEnabled(), "enabled");
    const auto* menu = qobject_cast<QMenu*>(action->parent());
    QVERIFY(menu);
    QTEST(menu->title(), "menu");
    QCOMPARE(menu->parent(), window->findChild<QMenuBar*>("Startmeny"));
    QStringList titles;
    for (const QAction* top : window->menuBar()->actions()) titles << top->text();
    QCOMPARE(titles, (QStringList{"Archive", "&Reports", "&System", "About"}));
  }

  // "Exit?" in a real message box, answered No: nothing changes.
  void exitAnsweredNoChangesNothing() {
    // The recorder exists only while the window is being built, so the Exit question later reaches
    // a real message box.
    const std::unique_ptr<TfmStart> window = [&] {
      test::TMessageRecorder messages;
      return makeWindow();
    }();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QStringList before = Snapshot(*window);
    bool asked = false;
    // The check is queued before the trigger because the message box runs its own loop, and the
    // check runs inside that loop.
    OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      asked = true;
      QCOMPARE(box->text(), QString("Exit?"));
      QCOMPARE(box->icon(), QMessageBox::Question);
      QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
      box->button(QMessageBox::No)->click();
    });
    window->findChild<QAction*>("mnExit")->trigger();
    // asked proves the box appeared at all, since a QVERIFY failing inside the lambda returns only
    // from the lambda.
    QVERIFY(asked);
    QTest::qWait(20);
    QVERIFY(window->isVisible());
    // After No, the whole snapshot must match, including the app state and the title.
    QCOMPARE(Snapshot(*window), before);
  }

  // Answered Yes, the application's message loop ends.
  void exitAnsweredYesEndsTheProgram() {
    test::TMessageRecorder messages(QMessageBox::Yes);
    const std::unique_ptr<TfmStart> window = makeWindow();
    // The exit command is queued so that it runs inside exec below, where the end of the loop can
    // be observed.
    QTimer::singleShot(0, window.get(), [&] { window->mnExitClick(); });
    // exec returns 0 only if the Yes answer ends the loop; otherwise the ten-second timer ends it
    // with 7, and the test does not hang.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });  // would mean no exit
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(messages.texts(), QStringList{"Exit?"});
  }

  void aboutBox() {
    test::TMessageRecorder messages;
    const std::unique_ptr<TfmStart> window = makeWindow();
    bool shown = false;
    // The about box is modal, so its checks run from the queued callback while it is open, and its
    // OK button closes it.
    OnNextModal([&](QWidget* modal) {
      auto* about = qobject_cast<TAboutBox*>(modal);
      QVERIFY(about);
      shown = true;
      QCOMPARE(about->windowTitle(), QString("About"));
      QCOMPARE(about->parentWidget(), window.get());
      QCOMPARE(about->findChild<QLabel*>("lbVersion")->text(), QString("Version 1.0.0.0"));
      QVERIFY(about->findChild<QLabel*>("lbCopyright")->text().startsWith("Copyright Lornby"));
      QVERIFY(!about->findChild<QLabel*>("imgProgram")->pixmap().isNull());
      about->findChild<QPushButton*>("btnOK")->click();
    });
    window->findChild<QAction*>("mnAbout")->trigger();
    QVERIFY(shown);
    // No TAboutBox child remains once the command returns, so the box does not outlive its
    // showing.
    QVERIFY(!window->findChild<TAboutBox*>());  // freed on return
  }

  void helpMenuOpensNamedTopics_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("page");
    QTest::newRow("Help texts") << "mnHelpTexts"
                                << "general.html";
    QTest::newRow("First start") << "mnFirstStart"
                                 << "first_start.html";
  }
  void helpMenuOpensNamedTopics() {
    QFETCH(QString, item);
    QFETCH(QString, page);
    test::TMessageRecorder messages;
    const std::unique_ptr<TfmStart> window = makeWindow();
    // A help file path that points nowhere is set first, so the test sees the command replace it
    // with the file in the working Help folder.
    SetApplicationHelpFile("/nowhere/help.idx");
    window->findChild<QAction*>(item)->trigger();
    QCOMPARE(messages.texts(), QStringList());
    QCOMPARE(ApplicationHelpFile(), QDir(helpDir()).filePath("Tarnvik-help.idx"));
    QVERIFY(HelpWindow() && HelpWindow()->isVisible());
    // The page is compared by file name only.
    QCOMPARE(HelpWindow()->currentPage().fileName(), page);
  }

  void f1OpensTheContextOfTheFocusedControl() {
    test::TMessageRecorder messages;
    const std::unique_ptr<TfmStart> window = makeWindow();
    // The window reports context 12 and edName the same 12, while cbPlanned has 24 of its own.
    QCOMPARE(HelpContextFor(window.get()), 12);
    QCOMPARE(HelpContextFor(window->findChild<QWidget*>("edName")), 12);
    QCOMPARE(HelpContextFor(window->findChild<QWidget*>("cbPlanned")), 24);
    QCOMPARE(HelpFileFor(window->findChild<QWidget*>("edName")),
             QDir(helpDir()).filePath("Tarnvik-help.idx"));

    window->show();
    window->activateWindow();  // no window manager activates it on a bare X server
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The first activation leaves the editors disabled; enable them so they
    // can hold the focus.
    window->enableRequestEditors();
    const std::pair<const char*, const char*> cases[] = {{"edName", "main_window.html"},
                                                         {"cbPlanned", "planned.html"}};
    for (const auto& [control, page] : cases) {
      QWidget* focus = window->findChild<QWidget*>(control);
      focus->setFocus();
      // QTRY_COMPARE retries until the focus arrives, because focus changes reach the widget
      // through events.
      QTRY_COMPARE(QApplication::focusWidget(), focus);
      QTest::keyClick(focus, Qt::Key_F1);
      QVERIFY(HelpWindow());
      QCOMPARE(HelpWindow()->currentPage().fileName(), QString(page));
      // F1 brings the help window forward, so the main window is activated again before the next
      // control.
      window->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    QCOMPARE(messages.texts(), QStringList());
  }

  void firstActivationDisablesTheEditors() {
    test::TMessageRecorder messages;
    const std::unique_ptr<TfmStart> window = makeWindow();
    // Before the first activation the editors are enabled; showing and activating the window turns
    // them off, while the recording buttons, Recorded boxes and request grid stay usable.
    QVERIFY(window->findChild<QWidget*>("edName")->isEnabled());
    window->show();
    window->activateWindow();  // no window manager activates it on a bare X server
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    for (const char* name :
         {"edName", "edAddress", "edPhone", "edSub", "edService", "edPriority", "edArea",
          "edProblems", "reFreeText", "cbPlanned", "reEvent", "lboxEventTypes"}) {
      QVERIFY2(!window->findChild<QWidget*>(name)->isEnabled(), name);
    }
    for (const char* name : {"dbedRegNamnS", "dbedRegDatumH", "btnNewRequest", "gdRequest"}) {
      QVERIFY2(window->findChild<QWidget*>(name)->isEnabled(), name);
    }
  }

  void manualOpensWithTheDesktopViewer() {
    test::TMessageRecorder messages;
    const std::unique_ptr<TfmStart> window = makeWindow();
    QList<QUrl> opened;
    // The document opener is replaced so that no desktop viewer starts; it records the URL and
    // reports success.
    window->setDocumentOpener([&](const QUrl& url) {
      opened << url;
      return true;
    });
    window->findChild<QAction*>("mnManual")->trigger();
    // Exactly one URL is opened: the local manual file in the working Help folder, with no message
    // shown.
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QDir(helpDir()).filePath("Tarnlog.pdf"))});
    QCOMPARE(messages.texts(), QStringList());
  }

  void manualWithoutAViewer() {
    test::TMessageRecorder messages;
    const std::unique_ptr<TfmStart> window = makeWindow();
    // An opener that returns false makes the command show one error and change nothing visible.
    window->setDocumentOpener([](const QUrl&) { return false; });
    const QStringList before = Snapshot(*window);
    window->findChild<QAction*>("mnManual")->trigger();
    QCOMPARE(messages.messages().size(), std::size_t{1});
    QCOMPARE(messages.messages()[0].kind, TMessageKind::kError);
    // The message text is compared exactly, including its CR LF.
    QCOMPARE(messages.texts()[0],
             QString("No Acrobat program on yor computer.\r\nPrinting can not be done."));
    QCOMPARE(Snapshot(*window), before);
  }

  void manualMissing() {
    // A separate directory with an empty Help folder, so the manual's file does not exist.
    QTemporaryDir bare;
    QDir(bare.path()).mkdir("Help");
    test::TMessageRecorder messages;
    TfmStart window({bare.path(), [] { return std::optional<QString>("x"); }});
    bool called = false;
    // The opener records any call; it must not be reached when the file is missing.
    window.setDocumentOpener([&](const QUrl&) { return called = true; });
    // Messages are counted from here, so those raised while the window was built in the bare
    // directory do not count.
    const QStringList before = messages.texts();
    window.findChild<QAction*>("mnManual")->trigger();
    QVERIFY(!called);
    QCOMPARE(messages.texts().size(), before.size() + 1);
    QCOMPARE(messages.texts().back(),
             "The manual \"" + bare.filePath("Help/Tarnlog.pdf") + "\" cannot be found.");
  }
};

}  // namespace tarn::app

// QTEST_MAIN creates the application and runs every private slot as a test.
QTEST_MAIN(tarn::app::StartWindowTest)
#include "start_window_test.moc"
