// The application object (title, exceptions nobody handled), the message
// boxes, the About box texts and the colour helpers. Runs under the
// program's own application class.
#include <QAbstractButton>
#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/colour.h"
#include "app/messages.h"
#include "app/om.h"
#include "app/tarnvik_application.h"
#include "app_test_support.h"

namespace tarn::app {
namespace {

// Throws what the last event asked for.
class TThrowingObject : public QObject {
 public:
  // Each value names what the next user event makes event() do: throw one of four kinds of
  // exception, call one of the two dataset-layer error routines, or nothing.
  enum TWhat { kRuntimeError, kAbort, kUnknown, kDataSetError, kDataSetAbort, kNothing };
  static constexpr QEvent::Type kEventType = QEvent::User;

  TWhat what = kNothing;
  int handled = 0;

  // Only events of kEventType are taken here; every other event goes on to QObject. `handled`
  // counts each such event before the switch, so events that end in an exception are counted too.
  bool event(QEvent* event) override {
    if (event->type() != kEventType) return QObject::event(event);
    ++handled;
    switch (what) {
      case kRuntimeError:
        // The test expects this exact text in the box, so the application shows what() unchanged.
        throw std::runtime_error("Tarn Engine Error # 10258 Record locked by another user.");
      case kAbort:
        throw EAbort();
      case kUnknown:
        // An exception of no known type must show "An unknown error occurred.".
        throw 42;
      case kDataSetError:
        // The expected text "Field 'Colour' not found" shows that this call formats its arguments
        // and throws.
        tarn::DatabaseError("Field '%s' not found", "Colour");
      case kDataSetAbort:
        tarn::Abort();
      case kNothing:
        break;
    }
    // Only kNothing gets here, which is why the last sendEvent in the test returns true.
    return true;
  }
};

}  // namespace

class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void titleIsTarnvik() {
    QCOMPARE(QApplication::applicationName(), QString("Tarnvik"));
    QVERIFY(qobject_cast<TTarnvikApplication*>(QCoreApplication::instance()));
  }

  void unhandledExceptionsAreShownAndTheProgramGoesOn() {
    test::TMessageRecorder messages;
    TThrowingObject target;
    // Each case pairs what to throw with the texts it must add; an empty list means no box is
    // shown.
    const std::pair<TThrowingObject::TWhat, QStringList> cases[] = {
        {TThrowingObject::kRuntimeError,
         {"Tarn Engine Error # 10258 Record locked by another user."}},
        {TThrowingObject::kAbort, {}},
        {TThrowingObject::kUnknown, {"An unknown error occurred."}},
        {TThrowingObject::kDataSetError, {"Field 'Colour' not found"}},
        {TThrowingObject::kDataSetAbort, {}},
    };
    for (const auto& [what, shown] : cases) {
      target.what = what;
      QEvent event(TThrowingObject::kEventType);
      // The exception does not leave sendEvent, which returns false for the event.
      QCOMPARE(QCoreApplication::sendEvent(&target, &event), false);
      // Compares only the newest shown.size() texts. For an empty list this is always true, so the
      // count of 3 below is what proves the two aborts stayed silent.
      QCOMPARE(messages.texts().mid(messages.texts().size() - shown.size()), shown);
    }
    // Three boxes: the runtime error, the unknown exception and the dataset error.
    QCOMPARE(messages.texts().size(), 3);
    for (const auto& message : messages.messages()) QCOMPARE(message.kind, TMessageKind::kError);
    // Posted events take the same road, and the next event is handled.
    target.what = TThrowingObject::kRuntimeError;
    QCoreApplication::postEvent(&target, new QEvent(TThrowingObject::kEventType));
    // The posted event is only delivered when the event loop runs, which QTRY_COMPARE does until
    // the count reaches 4.
    QTRY_COMPARE(messages.texts().size(), 4);
    target.what = TThrowingObject::kNothing;
    QEvent quiet(TThrowingObject::kEventType);
    QVERIFY(QCoreApplication::sendEvent(&target, &quiet));
    // 7 = the five sent cases, the posted event and the quiet one.
    QCOMPARE(target.handled, 7);
  }

  // The way a real failure travels: a button's click handler throws inside
  // the widget's own mouse handling.
  void exceptionFromAClickHandler() {
    test::TMessageRecorder messages;
    QPushButton button("Save");
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
      // Only the first click throws, so the second shows that the button still works.
      if (++clicks == 1) throw std::runtime_error("Post failed");
    });
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(messages.texts(), QStringList{"Post failed"});
    // After the exception the button must not be left pressed.
    QVERIFY(!button.isDown());
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(messages.texts().size(), 1);
  }

  void messageBoxesShowTheirKindAndText() {
    const struct {
      TMessageKind kind;
      QMessageBox::Icon icon;
      const char* caption;
    } rows[] = {{TMessageKind::kConfirmation, QMessageBox::Question, "Confirm"},
                {TMessageKind::kWarning, QMessageBox::Warning, "Warning"},
                {TMessageKind::kError, QMessageBox::Critical, "Error"},
                {TMessageKind::kInformation, QMessageBox::Information, "Information"}};
    for (const auto& row : rows) {
      bool seen = false;
      // The zero timer fires inside the modal loop that ShowMessage starts, so the box is the
      // active modal widget there. Clicking Ok ends that loop and lets ShowMessage return.
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        seen = true;
        QCOMPARE(box->windowTitle(), QString(row.caption));
        QCOMPARE(box->icon(), row.icon);
        // The "\n\r" passed below must be shown as one "\n".
        QCOMPARE(box->text(), QString("Do not leave the cursor in this field.\n"
                                      "It locks the record to other users."));
        box->button(QMessageBox::Ok)->click();
      });
      QCOMPARE(ShowMessage(nullptr, row.kind,
                           "Do not leave the cursor in this field.\n\r"
                           "It locks the record to other users."),
               QMessageBox::Ok);
      // A failed QVERIFY inside the lambda only leaves the lambda, so `seen` proves the box was
      // really checked.
      QVERIFY(seen);
    }
    // "\r\n" and "\n\r" each become "\n", so "a\r\nb\n\rc\nd" becomes "a\nb\nc\nd".
    QCOMPARE(DisplayText("a\r\nb\n\rc\nd"), QString("a\nb\nc\nd"));
  }

  void aboutTextsTakeTheThirdAndFifthValue_data() {
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("copyright");
    QTest::newRow("all values") << QStringList{"Lornby",      "Register", "1.2.3.4", "Tarnvik",
                                               "Lornby 2026", "TM",       "tarnvik", "Tarnvik",
                                               "1.2.3",       "Notes"}
                                << "Version 1.2.3.4"
                                << "Copyright Lornby 2026";
    // A missing key moves the later values up, as the version resource does.
    QTest::newRow("description missing")
        << QStringList{"Lornby", "1.2.3.4", "Tarnvik", "Lornby 2026", "TM"} << "Version Tarnvik"
        << "Copyright TM";
    QTest::newRow("four values") << QStringList{"a", "b", "c", "d"} << "Version c"
                                 << "Copyright";
    QTest::newRow("none") << QStringList{} << "Version"
                          << "Copyright";
  }
  void aboutTextsTakeTheThirdAndFifthValue() {
    QFETCH(QStringList, found);
    // AboutTexts takes a std::vector, so the row's list is copied into one.
    const TAboutTexts texts = AboutTexts(std::vector<QString>(found.begin(), found.end()));
    QTEST(texts.version, "version");
    QTEST(texts.copyright, "copyright");
  }

  void foundVersionValuesSkipEmptyKeys() {
    const TVersionValue values[] = {
        {"CompanyName", "Lornby"}, {"FileDescription", ""}, {"FileVersion", "1.0.0.0"}};
    // The entry whose value is empty is dropped, leaving two values in their order.
    QCOMPARE(FoundVersionValues(values), (std::vector<QString>{"Lornby", "1.0.0.0"}));
    // The program's own values are all set, in the fixed key order.
    const char* keys[] = {"CompanyName",    "FileDescription", "FileVersion",      "InternalName",
                          "LegalCopyright", "LegalTradeMarks", "OriginalFilename", "ProductName",
                          "ProductVersion", "Comments"};
    // Every key must match the fixed order above and have a value that is not empty.
    for (std::size_t i = 0; i < kVersionValues.size(); ++i) {
      QCOMPARE(QString::fromUtf8(kVersionValues[i].key.data(),
                                 static_cast<qsizetype>(kVersionValues[i].key.size())),
               QString(keys[i]));
      QVERIFY(!kVersionValues[i].value.empty());
    }
  }

  void coloursConvertWithRedInTheLowByte() {
    // 255 is red because red is the low byte; 16711680 is 255 << 16, which is blue.
    QCOMPARE(ToQColor(255), QColor(255, 0, 0));
    QCOMPARE(ToQColor(16711680), QColor(0, 0, 255));
    // Green 128 becomes 128 << 8 = 32768.
    QCOMPARE(FromQColor(QColor(0, 128, 0)), 32768u);
    QCOMPARE(ColourTextOf(QColor(0, 0, 255)), QString("16711680"));
    QCOMPARE(GridColour("255"), QColor(255, 0, 0));
    // GridColour reads only numbers: a colour name or an empty text gives black.
    QCOMPARE(GridColour("clRed"), QColor(0, 0, 0));
    QCOMPARE(GridColour(""), QColor(0, 0, 0));
    // PickListColour accepts a name or a number; an unknown name gives no colour.
    QCOMPARE(PickListColour("clRed"), std::optional<QColor>(QColor(255, 0, 0)));
    QCOMPARE(PickListColour("255"), std::optional<QColor>(QColor(255, 0, 0)));
    QCOMPARE(PickListColour("Misc"), std::optional<QColor>());
  }
};

}  // namespace tarn::app

int main(int argc, char** argv) {
  // The program's own application object is built before the tests run, as titleIsTarnvik checks.
  tarn::app::TTarnvikApplication application(argc, argv);
  tarn::app::ApplicationTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "application_test.moc"
