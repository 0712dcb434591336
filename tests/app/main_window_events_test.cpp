// The event log of the main window: new, save, abort, edit and delete of
// events, the phrases of the event-type list, the used time from a marked
// event (a future one reads negative), and an event being entered that a
// move to another request discards.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStatusBar>

#include "app/start.h"
#include "app/used_time.h"
#include "main_window_driver.h"

namespace tarn::app {

using test::TMessageRecorder;

class MainWindowEventsTest : public QObject, public test::TMainWindowDriver {
  Q_OBJECT

  QPlainTextEdit* reEvent() const { return w<QPlainTextEdit>("reEvent"); }
  QStringList eventsOf(int id) const {
    QStringList texts;
    for (const QString& row : fixture_->Rows("Event", {"ID", "Event"}))
      if (row.section('|', 0, 0) == QString::number(id)) texts << row.section('|', 1);
    return texts;
  }
  void doubleClickType(const QString& item) {
    auto* list = w<QListWidget>("lboxEventTypes");
    const QList<QListWidgetItem*> found = list->findItems(item, Qt::MatchExactly);
    QVERIFY(found.size() == 1);
    list->setCurrentItem(found[0]);
    const QPoint at = list->visualItemRect(found[0]).center();
    // A double click is a press and release, then the second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }

 private slots:
  void init() { start(); }
  void cleanup() { stop(); }

  void newEventIsSavedOnTheCurrentRequest() {
    clickRow(requests(), rowOf("Berg"));
    click("btnNewEvent");
    QVERIFY(shown("btnPostNewEvent") && !shown("btnNewEvent"));
    QVERIFY(!enabled("btnEditEvent") && !enabled("btnDeleteEvent"));
    QVERIFY(!enabled("btnNewRequest") && !enabled("btnEditRequest") &&
            !enabled("btnDeleteRequest"));
    QVERIFY(enabled("reEvent") && enabled("lboxEventTypes"));
    QCOMPARE(reEvent()->toPlainText(), QString());
    QCOMPARE(text("dbedRegNamnH"), QString("operator1"));
    QTest::keyClicks(reEvent(), "Met the caretaker. ");
    doubleClickType("Visited=32768");
    QCOMPARE(reEvent()->toPlainText(), QString("Met the caretaker. Visited "));
    click("btnPostNewEvent");
    QVERIFY(shown("btnNewEvent") && enabled("btnNewRequest") && !enabled("reEvent"));
    QCOMPARE(fixture_->Rows("Event", {"ID", "Event", "Person", "Date", "Time"}).last(),
             QString("1|Met the caretaker. Visited |operator1|2026-02-03|14:35:00.000"));
    QCOMPARE(events()->model()->rowCount(), 3);
  }

  // The Recorded boxes of a new event can be changed: a date typed there is
  // stored; one that is no date fails the save with the conversion error.
  void theDateBoxOfANewEvent_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("stored");
    QTest::newRow("a date") << "2026-02-01" << true;
    QTest::newRow("no date") << "2026-13-45" << false;
  }
  void theDateBoxOfANewEvent() {
    QFETCH(QString, typed);
    QFETCH(bool, stored);
    TMessageRecorder messages;
    clickRow(requests(), rowOf("Berg"));
    click("btnNewEvent");
    QTest::keyClicks(reEvent(), "Dated");
    auto* date = w<QLineEdit>("dbedRegDatumH");
    date->setFocus();
    date->selectAll();
    QTest::keyClicks(date, typed);  // no message while it is typed
    QCOMPARE(messages.texts(), QStringList());
    click("btnPostNewEvent");
    if (stored) {
      QCOMPARE(messages.texts(), QStringList());
      QCOMPARE(fixture_->Rows("Event", {"ID", "Event", "Date"}).last(),
               QString("1|Dated|" + typed));
    } else {
      QCOMPARE(messages.texts().size(), 1);
      QCOMPARE(messages.messages()[0].kind, TMessageKind::kError);
      QVERIFY2(messages.texts()[0].contains(typed), qPrintable(messages.texts()[0]));
      QCOMPARE(eventsOf(1).size(), 2);
    }
  }

  void aNewEventNeedsARequest() {
    {
      TMessageRecorder yes(QMessageBox::Yes);
      for (int i = 0; i < 3; ++i) click("btnDeleteRequest");
    }
    QCOMPARE(requests()->model()->rowCount(), 0);
    click("btnNewEvent");
    QCOMPARE(window_->eventState(), TfmStart::TEventState::kBrowsing);
    QVERIFY(shown("btnNewEvent") && !enabled("reEvent"));
    QCOMPARE(fixture_->Rows("Event", {"ID"}), QStringList());
  }

  void abortingANewEventWritesNothing() {
    clickRow(requests(), rowOf("Berg"));
    click("btnNewEvent");
    QTest::keyClicks(reEvent(), "Never mind");
    click("btnAbortNewEvent");
    QCOMPARE(eventsOf(1).size(), 2);
    QCOMPARE(reEvent()->toPlainText(), QString("Leak reported"));
    QVERIFY(!enabled("reEvent") && enabled("btnNewRequest"));
  }

  void editChangesTheClickedEvent() {
    clickRow(requests(), rowOf("Adams"));
    clickRow(events(), 1);
    QCOMPARE(reEvent()->toPlainText(), QString("Parts ordered"));
    click("btnEditEvent");
    QVERIFY(shown("btnPostEditEvent") && !enabled("btnNewEvent") && !enabled("btnEditRequest"));
    QTest::keyClick(reEvent(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(reEvent(), " twice");
    click("btnPostEditEvent");
    QCOMPARE(eventsOf(2), (QStringList{"Planned visit", "Parts ordered twice", "Parts fitted"}));
    // Abort leaves the stored text and shows it again.
    click("btnEditEvent");
    QTest::keyClicks(reEvent(), "!");
    click("btnAbortEditEvent");
    QCOMPARE(reEvent()->toPlainText(), QString("Parts ordered twice"));
    QCOMPARE(eventsOf(2)[1], QString("Parts ordered twice"));
  }

  // The box can show another event than the current one (a delete leaves
  // it unchanged, the keys move the list without a click); an edit starts
  // from the current event's own text, so no text goes into another event.
  void editStartsFromTheCurrentEvent_data() {
    QTest::addColumn<bool>("byDelete");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("after a delete") << true << QStringList{"Parts ordered today", "Parts fitted"};
    QTest::newRow("after a key") << false
                                 << QStringList{"Planned visit", "Parts ordered today",
                                                "Parts fitted"};
  }
  void editStartsFromTheCurrentEvent() {
    QFETCH(bool, byDelete);
    QFETCH(QStringList, stored);
    clickRow(requests(), rowOf("Adams"));
    clickRow(events(), 0);
    if (byDelete) {
      click("btnDeleteEvent");
    } else {
      QTest::keyClick(events(), Qt::Key_Down);
      QCOMPARE(events()->GridModel().CurrentRow(), 1);
    }
    QCOMPARE(reEvent()->toPlainText(), QString("Planned visit"));
    click("btnEditEvent");
    QCOMPARE(reEvent()->toPlainText(), QString("Parts ordered"));
    QTest::keyClick(reEvent(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(reEvent(), " today");
    click("btnPostEditEvent");
    QCOMPARE(eventsOf(2), stored);
  }

  void editWithoutEventsDoesNothing() {
    QCOMPARE(currentName(), QString("Carlsson"));  // no events
    click("btnEditEvent");
    QCOMPARE(window_->eventState(), TfmStart::TEventState::kBrowsing);
    QVERIFY(shown("btnEditEvent") && !enabled("reEvent"));
    QCOMPARE(eventsOf(3).size(), 0);
  }

  void deleteRemovesAdjacentEventsOneByOne() {
    clickRow(requests(), rowOf("Adams"));
    clickRow(events(), 0);
    click("btnDeleteEvent");  // no question
    QCOMPARE(eventsOf(2), (QStringList{"Parts ordered", "Parts fitted"}));
    click("btnDeleteEvent");
    QCOMPARE(eventsOf(2), QStringList{"Parts fitted"});
    QCOMPARE(eventsOf(1).size(), 2);
    // The only event left: the list is empty afterwards, the box unchanged.
    const QString before = reEvent()->toPlainText();
    click("btnDeleteEvent");
    QCOMPARE(events()->model()->rowCount(), 0);
    QCOMPARE(reEvent()->toPlainText(), before);
    click("btnDeleteEvent");  // nothing left: nothing happens
    QCOMPARE(eventsOf(1).size(), 2);
  }

  void usedTimeText_data() {
    QTest::addColumn<QDateTime>("marked");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");
    const QDate today(2026, 2, 3);
    QTest::newRow("yesterday 12:24 at 10:00")
        << QDateTime(today.addDays(-1), QTime(12, 24)) << QDateTime(today, QTime(10, 0, 40))
        << "Time from Called back21 hours  36 min";
    QTest::newRow("same minute") << QDateTime(today, QTime(10, 0))
                                 << QDateTime(today, QTime(10, 0, 59))
                                 << "Time from Called back0 hours  0 min";
    QTest::newRow("2 days 3 h 5 min")
        << QDateTime(today.addDays(-2), QTime(7, 0)) << QDateTime(today, QTime(10, 5))
        << "Time from Called back51 hours  5 min";
    QTest::newRow("future") << QDateTime(today, QTime(12, 30)) << QDateTime(today, QTime(11, 15))
                            << "Time from Called back-1 hours  -15 min";
    QTest::newRow("future within the hour")
        << QDateTime(today, QTime(10, 30)) << QDateTime(today, QTime(10, 0))
        << "Time from Called back-0 hours  -30 min";
  }
  void usedTimeText() {
    QFETCH(QDateTime, marked);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QCOMPARE(UsedTimeText(QStringLiteral("Called back"), marked, now), expected);
  }

  void usedTimeIsWrittenAsANewEvent() {
    // A marked event of yesterday 12:24; the window's clock says today 14:35.
    fixture_->AddEvent(3, "2026-02-02", "12:24", "Called back");
    clickRow(requests(), rowOf("Berg"));
    clickRow(requests(), rowOf("Carlsson"));
    clickRow(events(), 0);
    click("btnEventTime");
    const QString expected = "Time from Called back26 hours  11 min";
    QCOMPARE(reEvent()->toPlainText(), expected);
    QCOMPARE(fixture_->Rows("Event", {"ID", "Event", "Person", "Date", "Time"}).last(),
             "3|" + expected + "|operator1|2026-02-03|14:35:00.000");
    QVERIFY(!enabled("reEvent"));
    QVERIFY(shown("btnNewEvent") && enabled("btnNewEvent"));
    QCOMPARE(window_->focusWidget(), w("btnEventTime"));
  }

  // While a request is entered or edited the used-time button is refused
  // like the other moves: no event is written and the event box stays off.
  void usedTimeIsRefusedWhileARequestIsPending_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("abort");
    QTest::newRow("new") << "btnNewRequest"
                         << "btnAbortNewRequest";
    QTest::newRow("edit") << "btnEditRequest"
                          << "btnAbortEditRequest";
  }
  void usedTimeIsRefusedWhileARequestIsPending() {
    QFETCH(QString, button);
    QFETCH(QString, abort);
    clickRow(requests(), rowOf("Adams"));
    clickRow(events(), 0);
    click(qPrintable(button));
    TMessageRecorder messages;
    click("btnEventTime");
    QCOMPARE(messages.texts(), QStringList());
    QCOMPARE(window_->statusBar()->currentMessage(), QString(kSaveOrAbortFirst));
    QVERIFY(!enabled("reEvent") && !enabled("lboxEventTypes"));
    QCOMPARE(fixture_->Rows("Event", {"ID"}).size(), 5);
    QCOMPARE(eventsOf(2), (QStringList{"Planned visit", "Parts ordered", "Parts fitted"}));
    click(qPrintable(abort));
    QCOMPARE(fixture_->Rows("Event", {"ID"}).size(), 5);
  }

  void usedTimeWithoutAnEventIsRefused() {
    TMessageRecorder messages;
    QCOMPARE(currentName(), QString("Carlsson"));  // no events
    click("btnEventTime");
    QCOMPARE(messages.texts(), QStringList{"Not enough data"});
    QVERIFY(enabled("reEvent") && enabled("lboxEventTypes"));
    QCOMPARE(eventsOf(3).size(), 0);
    // The type list is usable after the refusal.
    reEvent()->setPlainText("A=B");
    doubleClickType("Called back=255");
    QCOMPARE(reEvent()->toPlainText(), QString("A=BCalled back "));
  }

  // While an event is entered or edited, a click on another event,
  // "&Update" or the used-time button leaves it pending; nothing is written
  // until it is saved.
  void aPendingEventStaysOnItsRow_data() {
    QTest::addColumn<bool>("entering");
    QTest::newRow("new") << true;
    QTest::newRow("edit") << false;
  }
  void aPendingEventStaysOnItsRow() {
    QFETCH(bool, entering);
    clickRow(requests(), rowOf("Adams"));
    clickRow(events(), 0);
    click(entering ? "btnNewEvent" : "btnEditEvent");
    QTest::keyClicks(reEvent(), "Pending");
    const int row = events()->GridModel().CurrentRow();
    clickRow(events(), 1);
    click("btnUppdatera");
    TMessageRecorder messages;
    click("btnEventTime");
    QCOMPARE(messages.texts(), QStringList());
    QVERIFY(reEvent()->toPlainText().contains("Pending"));
    QVERIFY(enabled("reEvent"));
    QCOMPARE(events()->GridModel().CurrentRow(), row);
    QCOMPARE(window_->statusBar()->currentMessage(), QString(kSaveOrAbortEventFirst));
    QCOMPARE(eventsOf(2), (QStringList{"Planned visit", "Parts ordered", "Parts fitted"}));
    click(entering ? "btnPostNewEvent" : "btnPostEditEvent");
    QCOMPARE(eventsOf(2).count(entering ? "Pending" : "PendingPlanned visit"), 1);
    QCOMPARE(eventsOf(2).size(), entering ? 4 : 3);
    QVERIFY(window_->statusBar()->currentMessage().isEmpty());
  }

  // A new event, or an edit of one, belongs to the request being left: the
  // move discards it and the event region is back to browsing.
  void movingToAnotherRequestDiscardsAPendingEvent_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("new") << "btnNewEvent";
    QTest::newRow("edit") << "btnEditEvent";
  }
  void movingToAnotherRequestDiscardsAPendingEvent() {
    QFETCH(QString, button);
    clickRow(requests(), rowOf("Berg"));
    click(qPrintable(button));
    QTest::keyClicks(reEvent(), "Lost");
    clickRow(requests(), rowOf("Adams"));
    QCOMPARE(currentName(), QString("Adams"));
    QCOMPARE(window_->eventState(), TfmStart::TEventState::kBrowsing);
    QVERIFY(shown("btnNewEvent") && shown("btnEditEvent") && !shown("btnPostEditEvent"));
    QCOMPARE(events()->model()->rowCount(), 3);
    QCOMPARE(reEvent()->toPlainText(), QString("Planned visit"));
    QVERIFY(enabled("btnNewRequest") && !enabled("reEvent"));
    QCOMPARE(fixture_->Rows("Event", {"ID"}).size(), 5);
    QCOMPARE(eventsOf(1), (QStringList{"Leak reported", "Called back\nTwice"}));
    QCOMPARE(eventsOf(2), (QStringList{"Planned visit", "Parts ordered", "Parts fitted"}));
  }
};

}  // namespace tarn::app

QTEST_MAIN(tarn::app::MainWindowEventsTest)
#include "main_window_events_test.moc"
