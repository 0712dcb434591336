// The main window on a small register, driven through its widgets: opening,
// the request list and its colours, new/save/abort/edit/delete of requests
// with the first event, the order by title click, and the pending entry
// that a move to another request must leave alone.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include "app/app_state.h"
#include "app/data/db_controls.h"
#include "app/data/db_grid.h"
#include "app/start.h"
#include "engine/components/tarn_session.h"
#include "main_window_driver.h"

namespace tarn::app {

using test::TMessageRecorder;

class MainWindowTest : public QObject, public test::TMainWindowDriver {
  Q_OBJECT

 private slots:
  void init() { start(); }
  void cleanup() { stop(); }

  void opensOnTheNewestRequestInTimeOrder() {
    QCOMPARE(window_->dbRequest.IndexName(), std::string("Time"));
    QVERIFY(window_->dbEvent.Active());
    QCOMPARE(requests()->model()->rowCount(), 3);
    QCOMPARE(requests()->model()->headerData(3, Qt::Horizontal).toString(), QString("Area"));
    QCOMPARE(cell(requests(), 0, 2), QString("Berg"));
    QCOMPARE(requests()->GridModel().CurrentRow(), 2);
    QCOMPARE(currentName(), QString("Carlsson"));
    QCOMPARE(text("edName"), QString("Carlsson"));
    QCOMPARE(events()->model()->rowCount(), 0);  // the newest has no events
    QCOMPARE(text("dbedRegNamnS"), QString("fixture"));
    QCOMPARE(text("dbedRegDatumS"), QString("2026-01-12"));
    // Browsing: editors off, the three request buttons on.
    QVERIFY(!enabled("edName"));
    QVERIFY(!enabled("reEvent"));
    QVERIFY(enabled("btnNewRequest") && enabled("btnEditRequest") && enabled("btnDeleteRequest"));
  }

  // A day's work through the widgets, with a picture of each state when
  // TARN_TEST_SCREENSHOT_DIR is set (a run under a virtual X server).
  void theWholeDailyPath() {
    test::SaveScreenshot(window_.get(), "main-browsing");
    click("btnNewRequest");
    QTest::keyClicks(w("edName"), "Hedlund");
    QTest::keyClicks(w("edAddress"), "Storgatan 4");
    QTest::keyClick(w("edService"), Qt::Key_Space);
    auto* services = w<QComboBox>("cbService");
    QTRY_VERIFY(services->view()->isVisible());
    services->view()->setCurrentIndex(
        services->model()->index(services->findText("Plumbing=255"), 0));
    test::SaveScreenshot(window_.get(), "main-entering");
    QTest::keyClick(services->view(), Qt::Key_Return);
    QTRY_VERIFY(!services->view()->isVisible());
    QTest::keyClick(services, Qt::Key_Tab);
    QCOMPARE(text("edService"), QString("Plumbing"));
    click("btnPostNewRequest");
    QCOMPARE(currentName(), QString("Hedlund"));
    QCOMPARE(fixture_->Rows("Request", {"Name", "Service", "Colour"}).last(),
             QString("Hedlund|Plumbing|255"));

    // Events: a new one, then the used time from the first (marked) one.
    click("btnNewEvent");
    QTest::keyClicks(w("reEvent"), "Plumber booked");
    test::SaveScreenshot(window_.get(), "main-event-entry");
    click("btnPostNewEvent");
    clickRow(events(), 0);
    window_->setClock([] { return test::kNow.addSecs(3 * 3600 + 5 * 60); });
    click("btnEventTime");
    QCOMPARE(events()->model()->rowCount(), 3);
    QCOMPARE(fixture_->Rows("Event", {"ID", "Event"}).last(),
             QString("4|Time from ---Service request recorded---3 hours  5 min"));

    // Edit the request, then sort by name and delete it with its events.
    click("btnEditRequest");
    QTest::keyClicks(w("edPhone"), "0455-1234");
    test::SaveScreenshot(window_.get(), "main-editing");
    click("btnPostEditRequest");
    QCOMPARE(fixture_->Rows("Request", {"Name", "Phone"}).last(), QString("Hedlund|0455-1234"));
    clickTitle(2);
    QCOMPARE(cell(requests(), 3, 2), QString("Hedlund"));
    clickRow(requests(), 3);
    TMessageRecorder yes(QMessageBox::Yes);
    click("btnDeleteRequest");
    QCOMPARE(fixture_->Rows("Request", {"Name"}).size(), 3);
    QCOMPARE(fixture_->Rows("Event", {"ID"}).size(), 5);
  }

  void missingTablesShowTheEngineErrorAndTheProgramGoesOn() {
    window_.reset();
    QTemporaryDir empty;
    QVERIFY(QDir(empty.path()).mkdir("Databases"));
    TMessageRecorder messages;
    window_ = std::make_unique<TfmStart>(
        TStartEnvironment{empty.path(), [] { return std::optional<QString>("operator1"); }});
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // The first table that cannot be opened (the event types of the pick
    // lists) stops the activation with the engine's error.
    QCOMPARE(messages.messages().size(), std::size_t{2});  // Help missing, then the error
    QCOMPARE(messages.messages()[1].kind, TMessageKind::kError);
    QVERIFY2(messages.texts()[1].startsWith("Tarn Engine Error # "),
             qPrintable(messages.texts()[1]));
    QVERIFY(!window_->dbRequest.Active() && !window_->dbEvent.Active());
    QCOMPARE(requests()->model()->rowCount(), 0);
    // The window still works: "New" on closed tables is refused in the error box.
    click("btnNewRequest");
    QCOMPARE(messages.messages().size(), std::size_t{3});
    window_.reset();
  }

  void comingBackFromANonModalWindowOpensAgain() {
    clickTitle(2);  // Name order
    clickRow(requests(), 0);
    QCOMPARE(currentName(), QString("Adams"));
    fixture_->AddList("Areas", "Area", {{"West", "0"}});
    // Another non-modal window of the program takes the focus and closes.
    {
      QWidget other;
      other.show();
      other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(window_->dbRequest.IndexName(), std::string("Time"));
    QCOMPARE(currentName(), QString("Carlsson"));
    QCOMPARE(w<QComboBox>("cbArea")->count(), 3);  // reloaded
    // A message box (modal) does not count as another window.
    clickTitle(2);
    {
      TMessageRecorder messages(QMessageBox::No);
      click("btnDeleteRequest");
    }
    window_->activateWindow();
    QCOMPARE(window_->dbRequest.IndexName(), std::string("Name"));
  }

  // "One request" shows its browser modally, owned by the main window; after
  // it closes the register is as it was (the activation does not repeat,
  // also when a non-modal window of the browser, as its preview, had the
  // focus in between) and the main window goes on working.
  void theModalBrowserLeavesTheRegisterAsItWas_data() {
    QTest::addColumn<bool>("withPreview");
    QTest::newRow("browser only") << false;
    QTest::newRow("with a preview") << true;
  }
  void theModalBrowserLeavesTheRegisterAsItWas() {
    QFETCH(bool, withPreview);
    clickTitle(2);  // Name order
    clickRow(requests(), 0);
    QCOMPARE(currentName(), QString("Adams"));
    QPointer<QWidget> browser;
    bool modal = false;
    QTimer::singleShot(0, [&] {
      browser = QApplication::activeModalWidget();
      if (!browser) return;
      modal = browser->windowModality() == Qt::ApplicationModal;
      browser->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(browser));
      if (withPreview) {
        // A window of the browser's own, as its preview window is, takes the
        // focus and gives it back to the browser. The offscreen platform
        // does not move the focus between the two, so the program is told
        // of the moves as a desktop would tell it.
        QWidget preview;
        preview.winId();
        preview.windowHandle()->setTransientParent(browser->windowHandle());
        preview.show();
        emit qApp->focusWindowChanged(preview.windowHandle());
        preview.close();
        emit qApp->focusWindowChanged(browser->windowHandle());
      }
      browser->close();
    });
    window_->findChild<QAction*>("mnOnerequest")->trigger();
    QVERIFY(modal);
    QVERIFY(browser.isNull());  // released on return
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(window_->dbRequest.IndexName(), std::string("Name"));
    QCOMPARE(currentName(), QString("Adams"));
    // Still usable: another request is picked and a new one is entered.
    clickRow(requests(), 1);
    QCOMPARE(currentName(), QString("Berg"));
    click("btnNewRequest");
    QVERIFY(enabled("edName"));
    QVERIFY(shown("btnPostNewRequest"));
    click("btnAbortNewRequest");
    QVERIFY(!enabled("edName"));
  }

  void clickingARequestListsItsEvents() {
    clickRow(requests(), 1);
    QCOMPARE(currentName(), QString("Adams"));
    QCOMPARE(text("edName"), QString("Adams"));
    QCOMPARE(events()->model()->rowCount(), 3);
    QCOMPARE(cell(events(), 0, 2), QString("Planned visit"));
    QCOMPARE(w<QPlainTextEdit>("reEvent")->toPlainText(), QString("Planned visit"));
    // An event of several lines: its first line in the list, all of it in the box.
    clickRow(requests(), 0);
    QCOMPARE(events()->model()->rowCount(), 2);
    QCOMPARE(cell(events(), 1, 2), QString("Called back"));
    clickRow(events(), 1);
    QCOMPARE(w<QPlainTextEdit>("reEvent")->toPlainText(), QString("Called back\nTwice"));
    QCOMPARE(text("dbedRegNamnH"), QString("fixture"));
  }

  void listColoursAndItalics_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("italic");
    QTest::newRow("255 is red") << "Berg" << QColor(Qt::red) << false;
    QTest::newRow("clBlack, planned") << "Adams" << QColor(Qt::black) << true;
    QTest::newRow("empty colour") << "Carlsson" << QColor(Qt::black) << false;
  }
  void listColoursAndItalics() {
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    QFETCH(bool, italic);
    const int row = rowOf(name);
    QVERIFY(row >= 0);
    for (int column = 0; column < 4; ++column) {
      TCellStyle style;
      requests()->OnDrawCell(TGridRow(requests()->GridModel(), row), column, style);
      QCOMPARE(style.font_colour, colour);
      QCOMPARE(style.italic, italic);
      QCOMPARE(style.background, window_->palette().color(QPalette::Button));
      QVERIFY(style.keep_when_selected);
    }
    // The events are drawn in the style of their request.
    clickRow(requests(), row);
    TCellStyle eventStyle;
    events()->OnDrawCell(TGridRow(events()->GridModel(), 0), 2, eventStyle);
    QCOMPARE(eventStyle.font_colour, colour);
    QCOMPARE(eventStyle.italic, italic);
  }

  // On the screen the current row, the clicked cell included, keeps the
  // grid's own background: the row indicator alone marks it.
  void theCurrentRowIsNotHighlighted() {
    clickRow(requests(), 1);
    QCOMPARE(QApplication::focusWidget(), requests());
    const QImage image = requests()->viewport()->grab().toImage();
    const QColor background = window_->palette().color(QPalette::Button);
    for (int row : {0, 1}) {
      for (int column = 0; column < 4; ++column) {
        const QRect cell = requests()->visualRect(requests()->model()->index(row, column));
        if (cell.width() < 8) continue;  // squeezed by the fit on a small screen
        for (const QPoint at : {QPoint(cell.right() - 3, cell.center().y()),
                                QPoint(cell.left() + 1, cell.top() + 1)}) {
          QCOMPARE(image.pixelColor(at), background);
        }
      }
    }
  }

  void newRequestIsSavedWithItsFirstEvent_data() {
    QTest::addColumn<bool>("planned");
    QTest::addColumn<QString>("firstEvent");
    QTest::newRow("fault") << false << "---Service request recorded---";
    QTest::newRow("planned") << true << "---Planned event recorded---";
  }
  void newRequestIsSavedWithItsFirstEvent() {
    QFETCH(bool, planned);
    QFETCH(QString, firstEvent);
    AppState().currentColour = QStringLiteral("32768");
    click("btnNewRequest");
    QVERIFY(shown("btnPostNewRequest") && shown("btnAbortNewRequest") && !shown("btnNewRequest"));
    QVERIFY(!enabled("btnEditRequest") && !enabled("btnDeleteRequest"));
    QVERIFY(!enabled("btnNewEvent") && enabled("edName"));
    QCOMPARE(QApplication::focusWidget(), w("edName"));
    QCOMPARE(text("dbedRegNamnS"), QString("operator1"));
    QCOMPARE(text("dbedRegDatumS"), QString("2026-02-03"));
    QTest::keyClicks(w("edName"), "Dahl");
    QTest::keyClicks(w("edPhone"), "555 12");
    QTest::keyClicks(w("reFreeText"), "Dripping tap");
    if (planned) QTest::mouseClick(w<QCheckBox>("cbPlanned"), Qt::LeftButton);
    click("btnPostNewRequest");

    QVERIFY(shown("btnNewRequest") && !shown("btnPostNewRequest"));
    QVERIFY(enabled("btnEditRequest") && enabled("btnNewEvent") && !enabled("edName"));
    const QStringList stored = fixture_->Rows(
        "Request",
        {"ID", "Name", "Phone", "Colour", "Planned", "Person", "Date", "Time", "Free text"});
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.last(), QString("4|Dahl|555 12|32768|%1|operator1|2026-02-03|14:35:00.000|"
                                    "Dripping tap")
                                .arg(planned ? "True" : "False"));
    QCOMPARE(fixture_->Rows("Event", {"ID", "Event", "Person", "Date", "Time"}).last(),
             QString("4|%1|operator1|2026-02-03|14:35:00.000").arg(firstEvent));
    // The saved request stays current with its first event listed and shown.
    QCOMPARE(currentName(), QString("Dahl"));
    QCOMPARE(events()->model()->rowCount(), 1);
    QCOMPARE(w<QPlainTextEdit>("reEvent")->toPlainText(), firstEvent);
  }

  void savingWithoutANameWritesNothing() {
    TMessageRecorder messages;
    click("btnNewRequest");
    QTest::keyClicks(w("edPhone"), "555");
    click("btnPostNewRequest");
    QCOMPARE(messages.texts(), QStringList{"You can not save without a name!"});
    QCOMPARE(messages.messages()[0].kind, TMessageKind::kError);
    QCOMPARE(window_->requestState(), TfmStart::TRequestState::kEntering);
    QCOMPARE(text("edPhone"), QString("555"));
    QCOMPARE(QApplication::focusWidget(), w("edName"));
    QCOMPARE(fixture_->Rows("Request", {"ID"}).size(), 3);
    QCOMPARE(fixture_->Rows("Event", {"ID"}).size(), 5);
  }

  void abortingANewRequestShowsTheCurrentOneAgain() {
    clickRow(requests(), 0);
    click("btnNewRequest");
    QTest::keyClicks(w("edName"), "Nobody");
    click("btnAbortNewRequest");
    QCOMPARE(window_->requestState(), TfmStart::TRequestState::kBrowsing);
    QCOMPARE(currentName(), QString("Berg"));
    QCOMPARE(text("edName"), QString("Berg"));
    QVERIFY(!enabled("edName") && enabled("btnNewEvent"));
    QCOMPARE(fixture_->Rows("Request", {"ID"}).size(), 3);
    QCOMPARE(requests()->model()->rowCount(), 3);
  }

  void editSavesAndAbortKeepsTheRecord() {
    clickRow(requests(), 0);
    click("btnEditRequest");
    QCOMPARE(AppState().currentColour, QString("255"));
    QVERIFY(shown("btnPostEditRequest") && !shown("btnEditRequest"));
    QVERIFY(!enabled("btnNewRequest") && !enabled("btnDeleteRequest") && !enabled("btnNewEvent"));
    w<QLineEdit>("edPhone")->clear();
    QTest::keyClicks(w("edPhone"), "999");
    click("btnAbortEditRequest");
    QCOMPARE(text("edPhone"), QString());
    QCOMPARE(fixture_->Rows("Request", {"Phone"}).first(), QString(""));

    click("btnEditRequest");
    QTest::keyClicks(w("edPhone"), "777");
    w<QLineEdit>("edName")->clear();  // an edit may leave the name empty
    click("btnPostEditRequest");
    QCOMPARE(window_->requestState(), TfmStart::TRequestState::kBrowsing);
    QCOMPARE(fixture_->Rows("Request", {"ID", "Name", "Phone", "Colour"}).first(),
             QString("1||777|255"));
    QVERIFY(!enabled("edPhone"));
  }

  void deleteRemovesTheRequestWithAllItsEvents() {
    TMessageRecorder messages(QMessageBox::Yes);
    clickRow(requests(), rowOf("Adams"));
    click("btnDeleteRequest");
    QCOMPARE(messages.texts(),
             QStringList{"Do you want to delete all about this service request?"});
    QCOMPARE(fixture_->Rows("Request", {"Name"}), (QStringList{"Berg", "Carlsson"}));
    // All three adjacent events went; the other request's stayed.
    QCOMPARE(fixture_->Rows("Event", {"ID", "Event"}),
             (QStringList{"1|Leak reported", "1|Called back\nTwice"}));
    QCOMPARE(currentName(), QString("Carlsson"));
    QCOMPARE(text("edName"), QString("Carlsson"));
  }

  void deleteAnsweredNoKeepsEverything() {
    TMessageRecorder messages(QMessageBox::No);
    click("btnDeleteRequest");
    QCOMPARE(messages.texts().size(), 1);
    QCOMPARE(fixture_->Rows("Request", {"Name"}).size(), 3);
  }

  void titleClickChoosesTheOrder_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("first");
    QTest::newRow("Date") << 0 << "Time"
                          << "Berg";
    QTest::newRow("Time") << 1 << "Time"
                          << "Berg";
    QTest::newRow("Name") << 2 << "Name"
                          << "Adams";
    QTest::newRow("Area") << 3 << "Area"
                          << "Carlsson";  // East, North, South
  }
  void titleClickChoosesTheOrder() {
    QFETCH(int, column);
    QFETCH(QString, index);
    QFETCH(QString, first);
    window_->gdRequestTitleClick(QStringLiteral("Other"));  // start from service order
    QCOMPARE(window_->dbRequest.IndexName(), std::string("Service"));
    // Service order: the empty service first, then Electric, Plumbing.
    QCOMPARE(cell(requests(), 0, 2), QString("Carlsson"));
    QCOMPARE(cell(requests(), 1, 2), QString("Adams"));
    clickTitle(column);
    QCOMPARE(QString::fromStdString(window_->dbRequest.IndexName()), index);
    QCOMPARE(cell(requests(), 0, 2), first);
  }

  // A button that hides or turns off under the focus leaves the focus in its
  // place (or in the box to edit), never in a "Recorded:" box, where a key
  // would lock the record and the lingering warning would start.
  void theFocusStaysWhereTheOperatorWorks_data() {
    QTest::addColumn<QStringList>("steps");  // buttons to click; "type" types into the focus
    QTest::addColumn<QString>("focus");
    QTest::newRow("save new request")
        << QStringList{"btnNewRequest", "type", "btnPostNewRequest"} << "btnNewRequest";
    QTest::newRow("abort new request")
        << QStringList{"btnNewRequest", "btnAbortNewRequest"} << "btnNewRequest";
    QTest::newRow("edit request") << QStringList{"btnEditRequest"} << "edName";
    QTest::newRow("save edited request")
        << QStringList{"btnEditRequest", "btnPostEditRequest"} << "btnEditRequest";
    QTest::newRow("abort edited request")
        << QStringList{"btnEditRequest", "btnAbortEditRequest"} << "btnEditRequest";
    QTest::newRow("save new event")
        << QStringList{"btnNewEvent", "type", "btnPostNewEvent"} << "btnNewEvent";
    QTest::newRow("abort new event")
        << QStringList{"btnNewEvent", "btnAbortNewEvent"} << "btnNewEvent";
    QTest::newRow("edit event") << QStringList{"btnEditEvent"} << "reEvent";
    QTest::newRow("save edited event")
        << QStringList{"btnEditEvent", "btnPostEditEvent"} << "btnEditEvent";
    QTest::newRow("abort edited event")
        << QStringList{"btnEditEvent", "btnAbortEditEvent"} << "btnEditEvent";
  }
  void theFocusStaysWhereTheOperatorWorks() {
    QFETCH(QStringList, steps);
    QFETCH(QString, focus);
    clickRow(requests(), rowOf("Adams"));
    for (const QString& step : steps) {
      if (step == "type")
        QTest::keyClicks(QApplication::focusWidget(), "Visit");
      else
        click(qPrintable(step));
    }
    QVERIFY(QApplication::focusWidget() != nullptr);
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QVERIFY(!window_->warningTimer()->isActive());
    // A key now changes no record.
    QTest::keyClicks(QApplication::focusWidget(), "x");
    QCOMPARE(window_->dbRequest.State(), TDataSetState::dsBrowse);
    QCOMPARE(window_->dbEvent.State(), TDataSetState::dsBrowse);
  }

  // The focused button is pressed by Enter as by Space.
  void keysPressTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
  }
  void keysPressTheFocusedButton() {
    QFETCH(int, key);
    const auto press = [&](const char* button) {
      w(button)->setFocus();
      QTest::keyClick(w(button), Qt::Key(key));
      if (key == Qt::Key_Space) QCoreApplication::processEvents();
    };
    press("btnNewRequest");
    QCOMPARE(window_->requestState(), TfmStart::TRequestState::kEntering);
    QTest::keyClicks(w("edName"), "Keyboard");
    press("btnPostNewRequest");
    QCOMPARE(window_->requestState(), TfmStart::TRequestState::kBrowsing);
    QCOMPARE(fixture_->Rows("Request", {"Name"}).last(), QString("Keyboard"));
    // The focus stays on the place, so the next key starts the next request.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(window_->requestState(), TfmStart::TRequestState::kEntering);
  }

  // Tab leaves the two lists for the next control and keeps their current
  // row; Shift+Tab comes back.
  void tabLeavesTheLists_data() {
    QTest::addColumn<QString>("grid");
    QTest::newRow("requests") << "gdRequest";
    QTest::newRow("events") << "gdEvent";
  }
  void tabLeavesTheLists() {
    QFETCH(QString, grid);
    clickRow(requests(), rowOf("Adams"));
    auto* list = w<TTarnDBGrid>(qPrintable(grid));
    clickRow(list, 0);
    const int row = list->GridModel().CurrentRow();
    const QString name = currentName();
    QCOMPARE(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != list);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), list);
    for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(list->GridModel().CurrentRow(), row);
    QCOMPARE(currentName(), name);
  }

  // Tab in the two text boxes moves on, as in every other box; it types no
  // tab character into the stored text.
  void tabLeavesTheTextBoxes_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("box");
    QTest::newRow("free text") << "btnNewRequest"
                               << "reFreeText";
    QTest::newRow("event") << "btnNewEvent"
                           << "reEvent";
  }
  void tabLeavesTheTextBoxes() {
    QFETCH(QString, button);
    QFETCH(QString, box);
    click(qPrintable(button));
    auto* text = w<QPlainTextEdit>(qPrintable(box));
    text->setFocus();
    QTest::keyClicks(text, "a");
    QTest::keyClick(text, Qt::Key_Tab);
    QCOMPARE(text->toPlainText(), QString("a"));
    QVERIFY(QApplication::focusWidget() != text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), text);
  }

  // A move to another request while one is entered or edited is refused:
  // the list keeps its row, the boxes their text, the status bar says why.
  void aPendingEntryBlocksEveryMove_data() {
    QTest::addColumn<bool>("entering");
    QTest::addColumn<QString>("how");
    for (bool entering : {true, false}) {
      for (const char* how : {"click", "key", "wheel", "title", "update"}) {
        QTest::newRow(qPrintable(QString("%1 %2").arg(entering ? "new" : "edit", how)))
            << entering << QString(how);
      }
    }
  }
  void aPendingEntryBlocksEveryMove() {
    QFETCH(bool, entering);
    QFETCH(QString, how);
    clickRow(requests(), 1);  // Adams
    click(entering ? "btnNewRequest" : "btnEditRequest");
    QTest::keyClicks(w("edSub"), "Cellar");
    const int row = requests()->GridModel().CurrentRow();
    const auto state = window_->dbRequest.State();
    if (how == "click") {
      clickRow(requests(), 0);
    } else if (how == "key") {
      requests()->setFocus();
      QTest::keyClick(requests(), Qt::Key_Up);
      QTest::keyClick(requests(), Qt::Key_Home);
    } else if (how == "wheel") {
      const QPoint at = requests()->viewport()->rect().center();
      QWheelEvent wheel(at, requests()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(requests()->viewport(), &wheel);
    } else if (how == "title") {
      clickTitle(2);
    } else {
      click("btnUppdatera");
    }
    QCoreApplication::processEvents();
    QCOMPARE(requests()->GridModel().CurrentRow(), row);
    QCOMPARE(requests()->currentIndex().row(), row);
    QCOMPARE(window_->dbRequest.State(), state);
    QCOMPARE(text("edSub"), QString("Cellar"));
    QCOMPARE(window_->dbRequest.IndexName(), std::string("Time"));
    if (how != "wheel")
      QCOMPARE(window_->statusBar()->currentMessage(), QString(kSaveOrAbortFirst));
    // Nothing was written anywhere.
    QCOMPARE(fixture_->Rows("Request", {"Sub"}), (QStringList{"", "", ""}));

    // Saving now writes the entry into its own request only.
    if (entering) QTest::keyClicks(w("edName"), "Eklund");
    click(entering ? "btnPostNewRequest" : "btnPostEditRequest");
    const QStringList stored = fixture_->Rows("Request", {"Name", "Sub"});
    QCOMPARE(stored.count("Adams|Cellar") + stored.count("Eklund|Cellar"), 1);
    QCOMPARE(stored.contains("Eklund|Cellar"), entering);
    QVERIFY(stored.contains("Berg|"));
    QVERIFY(window_->statusBar()->currentMessage().isEmpty());
  }
};

}  // namespace tarn::app

QTEST_MAIN(tarn::app::MainWindowTest)
#include "main_window_test.moc"
