// The pick lists of the main window: the six lists filled from the
// reference tables, a blank typed into an empty box opening the list over
// it, the choice (name part, and the colour for services) taken back when
// the list is left, and the reload after a reference-list editor closes.
#include <QAbstractItemView>
#include <QComboBox>
#include <QListWidget>
#include <QScrollBar>
#include <QTimer>

#include "app/app_state.h"
#include "app/pick_list_item.h"
#include "main_window_driver.h"

namespace tarn::app {

namespace {

// Collects the item texts in display order, so a comparison with a QStringList checks order as
// well as content; an empty combo box gives an empty list.
QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// Same as the combo box version, for a list widget; each item(i) exists because i stays below
// count().
QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

}  // namespace

// Drives the main window's pick lists through their widgets: init starts a fresh window before
// each test slot and cleanup stops it, and the driver base supplies w(), click(), text() and the
// fixture_ whose reference tables fill the lists.
class MainWindowPickListsTest : public QObject, public test::TMainWindowDriver {
  Q_OBJECT

  // Types a blank into `edit` (a new request is being entered), picks item
  // `item` of the list that opens (-1: none) and leaves the list with Tab.
  void pick(const char* edit, const char* combo, int item) {
    // A blank in an empty box is what opens the list; the combo box then takes the box's place, so
    // the box is hidden while the list is shown.
    QTest::keyClick(w(edit), Qt::Key_Space);
    auto* list = w<QComboBox>(combo);
    QVERIFY(list->isVisible());
    QVERIFY(w(edit)->isHidden());
    // The drop-down appears only once events are processed, so QTRY_VERIFY polls instead of
    // checking once.
    QTRY_VERIFY(list->view()->isVisible());  // dropped down
    if (item >= 0) {
      // Making the row current in the popup view and pressing Return chooses it, like an
      // operator's click would.
      list->view()->setCurrentIndex(list->model()->index(item, 0));
      QTest::keyClick(list->view(), Qt::Key_Return);
    } else {
      // Escape closes the popup without a choice; pick(..., -1) relies on this to test the empty
      // result.
      QTest::keyClick(list->view(), Qt::Key_Escape);
    }
    QTRY_VERIFY(!list->view()->isVisible());
    // Tab leaves the list, and leaving is what hands the choice back to the box and swaps the box
    // back into view.
    QTest::keyClick(list, Qt::Key_Tab);
    QVERIFY(list->isHidden());
    QVERIFY(!w(edit)->isHidden());
  }

 private slots:
  void init() { start(); }
  void cleanup() { stop(); }

  void separators_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("colour");
    // The name is the text before the first "=" and the colour the text after the last one. For
    // "A=B=clBlack" that gives "A" and "clBlack"; "Misc=" gives an empty colour; with no "=" both
    // parts are the whole text.
    QTest::newRow("name=colour") << "Plumbing=255"
                                 << "Plumbing"
                                 << "255";
    QTest::newRow("= in the name") << "A=B=clBlack"
                                   << "A"
                                   << "clBlack";
    QTest::newRow("empty colour") << "Misc="
                                  << "Misc"
                                  << "";
    QTest::newRow("no =") << "Plain"
                          << "Plain"
                          << "Plain";
  }
  void separators() {
    QFETCH(QString, item);
    QFETCH(QString, name);
    QFETCH(QString, colour);
    QCOMPARE(textBeforeSeparator(item), name);
    QCOMPARE(textAfterSeparator(item), colour);
  }

  void listsAreFilledFromTheReferenceTables() {
    const QStringList services{"Plumbing=255", "Electric=16711680", "Misc=", "A=B=clBlack"};
    QCOMPARE(Items(w<QComboBox>("cbService")).size(), 4);
    // Order is not asserted for the services, only that each of the four is present.
    for (const QString& item : services) QVERIFY(Items(w<QComboBox>("cbService")).contains(item));
    QCOMPARE(Items(w<QListWidget>("lboxColourCodes")).size(), 4);
    QCOMPARE(Items(w<QComboBox>("cbArea")), (QStringList{"North=clBlack", "South=255"}));
    QCOMPARE(Items(w<QComboBox>("cbPriority")), QStringList{"High=255"});
    QCOMPARE(Items(w<QComboBox>("cbProblems")), QStringList{"Leak=255"});
    // The event types are sorted.
    QCOMPARE(Items(w<QListWidget>("lboxEventTypes")),
             (QStringList{"Called back=255", "Visited=32768"}));
    // All four combo boxes start hidden with no current item, so nothing is chosen until the
    // operator opens a list.
    for (const char* combo : {"cbService", "cbArea", "cbPriority", "cbProblems"}) {
      QVERIFY(w(combo)->isHidden());
      QCOMPARE(w<QComboBox>(combo)->currentIndex(), -1);
    }
  }

  // The two list boxes are as wide as their items: no horizontal scroll bar
  // takes the room of the few rows the colour legend has.
  void listBoxesNeedNoHorizontalScrolling() {
    for (const char* name : {"lboxEventTypes", "lboxColourCodes"}) {
      auto* list = w<QListWidget>(name);
      // Layout is finished only after pending events run; before that the scroll bar range and
      // item rectangles could still change.
      QCoreApplication::processEvents();
      QVERIFY2(list->horizontalScrollBar()->maximum() == 0, name);
      const QRect first = list->visualItemRect(list->item(0));
      QVERIFY2(first.width() <= list->viewport()->width(), name);
      // The first row must be at least as wide as its name part, so fitting the viewport is not
      // achieved by clipping the name.
      QVERIFY2(first.width() >= list->fontMetrics().horizontalAdvance(
                                    textBeforeSeparator(list->item(0)->text())),
               name);
    }
  }

  void choosingAServiceSetsTheBoxAndTheColour_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("colour");
    QTest::newRow("Plumbing=255") << "Plumbing=255"
                                  << "Plumbing"
                                  << "255";
    QTest::newRow("= in the name") << "A=B=clBlack"
                                   << "A"
                                   << "clBlack";
    QTest::newRow("Misc=") << "Misc="
                           << "Misc"
                           << "";
  }
  void choosingAServiceSetsTheBoxAndTheColour() {
    QFETCH(QString, item);
    QFETCH(QString, name);
    QFETCH(QString, colour);
    // Starting from "99" shows that the pick overwrites the colour, even with an empty one for
    // "Misc=".
    AppState().currentColour = QStringLiteral("99");
    click("btnNewRequest");
    pick("edService", "cbService", w<QComboBox>("cbService")->findText(item));
    QCOMPARE(text("edService"), name);
    QCOMPARE(AppState().currentColour, colour);
    QTest::keyClicks(w("edName"), "Falk");
    click("btnPostNewRequest");
    // The saved row keeps the pick: "Plumbing=255" is stored as Service "Plumbing" and Colour
    // "255".
    QCOMPARE(fixture_->Rows("Request", {"Service", "Colour"}).last(), name + "|" + colour);
  }

  void otherListsGiveTheirNameOnly() {
    AppState().currentColour = QStringLiteral("99");
    click("btnNewRequest");
    pick("edArea", "cbArea", 1);
    pick("edPriority", "cbPriority", 0);
    pick("edProblems", "cbProblems", 0);
    QCOMPARE(text("edArea"), QString("South"));
    QCOMPARE(text("edPriority"), QString("High"));
    QCOMPARE(text("edProblems"), QString("Leak"));
    // Only the services list sets a colour, so "99" survives the three other picks.
    QCOMPARE(AppState().currentColour, QString("99"));
  }

  void leavingWithoutAChoiceEmptiesBoxAndColour() {
    AppState().currentColour = QStringLiteral("99");
    click("btnNewRequest");
    // Passing -1 leaves the service list without a choice, which empties both the box and the
    // current colour.
    pick("edService", "cbService", -1);
    QCOMPARE(text("edService"), QString());
    QCOMPARE(AppState().currentColour, QString());
  }

  void aBlankAfterTextDoesNotOpenTheList() {
    click("btnNewRequest");
    QTest::keyClicks(w("edArea"), "No");
    QTest::keyClick(w("edArea"), Qt::Key_Space);
    // The space after text is typed into the box as a normal character and no list opens.
    QCOMPARE(text("edArea"), QString("No "));
    QVERIFY(w("cbArea")->isHidden());
    QVERIFY(!w("edArea")->isHidden());
  }

  void savingClosesAnOpenList() {
    click("btnNewRequest");
    QTest::keyClicks(w("edName"), "Gran");
    QTest::keyClick(w("edService"), Qt::Key_Space);
    QVERIFY(w("cbService")->isVisible());
    click("btnPostNewRequest");
    QVERIFY(w("cbService")->isHidden());
    QVERIFY(!w("edService")->isHidden());
  }

  void listsReloadWhenAReferenceEditorCloses() {
    fixture_->AddList("Services", "Service", {{"Gas", "65280"}});
    fixture_->AddList("EventTypes", "Event type", {{"arrived", "0"}});
    QVERIFY(!Items(w<QComboBox>("cbService")).contains("Gas=65280"));
    for (const char* menu : {"mnServices", "mnEventTypes"}) {
      // The editor runs modally, so trigger() returns only after it closes; the zero-time timer
      // fires inside its event loop and closes it, once for each menu.
      QTimer::singleShot(0, [] {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        QApplication::activeModalWidget()->close();
      });
      window_->findChild<QAction*>(menu)->trigger();
    }
    // The added service shows up in both the combo box and the colour legend only after an editor
    // has closed.
    QVERIFY(Items(w<QComboBox>("cbService")).contains("Gas=65280"));
    QVERIFY(Items(w<QListWidget>("lboxColourCodes")).contains("Gas=65280"));
    // Sorted without regard to case: "arrived" comes before "Called back".
    QCOMPARE(Items(w<QListWidget>("lboxEventTypes")).first(), QString("arrived=0"));
  }
};

}  // namespace tarn::app

QTEST_MAIN(tarn::app::MainWindowPickListsTest)
#include "main_window_pick_lists_test.moc"
