// Two workstations on one register: a second process (the test peer) holds
// or changes a request while the main window saves an edit of it. The
// edit-error decision asks the record-locked question (No leaves both sides
// unchanged, Yes retries until the edit succeeds), shows the
// modified-record message and refreshes before saving over a stale copy,
// and a lingering operator in a data-bound box gets one warning.
#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include "app/start.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "main_window_driver.h"
#include "tests/support/peer_process.h"

namespace tarn::app {

using test::TMessageRecorder;

class MainWindowLocksTest : public QObject, public test::TMainWindowDriver {
  Q_OBJECT

  std::unique_ptr<tarn::test::PeerProcess> peer_;

  std::string peer(const std::string& command) { return peer_->Call(command); }
  // Starts an edit of Berg (request 1) and types a new phone number.
  void editBerg(const char* phone) {
    clickRow(requests(), rowOf("Berg"));
    click("btnEditRequest");
    w<QLineEdit>("edPhone")->clear();
    QTest::keyClicks(w("edPhone"), phone);
  }
  // Name and phone of request 1 as another process reads them from the files.
  QString stored() const {
    QProcess dump;
    dump.start(QStringLiteral(TARNVIK_TEST_TARN),
               {"dump", fixture_->databaseDir() + "/Request", "--format", "csv"});
    if (!dump.waitForFinished()) return QStringLiteral("<no dump>");
    const QStringList lines = QString::fromUtf8(dump.readAllStandardOutput()).split("\r\n");
    if (lines.size() < 2) return QStringLiteral("<empty>");
    const QStringList fields = lines[1].split(',');
    return fields.value(4) + "|" + fields.value(6);
  }

 private slots:
  void init() {
    start();
    peer_ = std::make_unique<tarn::test::PeerProcess>();
    QCOMPARE(peer("cursor_open " + fixture_->databaseDir().toStdString() + "/ Request"),
             std::string("ok"));
  }
  void cleanup() {
    peer_.reset();
    stop();
  }

  void aRecordHeldByTheOtherAsksAndNoLeavesBothUnchanged() {
    QCOMPARE(peer("cursor_lockrec Request 1"), std::string("ok"));
    TMessageRecorder messages(QMessageBox::No);
    editBerg("111");
    click("btnPostEditRequest");
    QCOMPARE(messages.texts(), QStringList{kRecordLockedQuestion});
    QCOMPARE(messages.messages()[0].kind, TMessageKind::kWarning);
    QCOMPARE(messages.messages()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(stored(), QString("Berg|"));
    // The save stopped: browsing buttons, the boxes still enabled with the text.
    QCOMPARE(window_->requestState(), TfmStart::TRequestState::kBrowsing);
    QVERIFY(enabled("edPhone"));
    QCOMPARE(text("edPhone"), QString("111"));
    QCOMPARE(window_->dbRequest.State(), TDataSetState::dsBrowse);
    // The other side still holds its edit and can post it.
    QCOMPARE(peer("cursor_setname Request Peer"), std::string("ok"));
    QCOMPARE(peer("cursor_post Request"), std::string("ok"));
    QCOMPARE(stored(), QString("Peer|"));
  }

  void yesRetriesUntilTheOtherHasPosted() {
    QCOMPARE(peer("cursor_lockrec Request 1"), std::string("ok"));
    editBerg("222");
    QStringList seen;
    QStringList peerReplies;
    SetMessageHandler([&](TMessageKind, const QString& text, QMessageBox::StandardButtons) {
      seen << text;
      if (seen.size() == 2) {
        // Asked twice: the other workstation finishes its edit now.
        peerReplies << QString::fromStdString(peer("cursor_setname Request Peer"))
                    << QString::fromStdString(peer("cursor_post Request"));
      }
      return text == QLatin1String(kRecordLockedQuestion) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    click("btnPostEditRequest");
    SetMessageHandler({});
    QCOMPARE(peerReplies, (QStringList{"ok", "ok"}));
    // The other's post changed the record: refreshed, then saved over it.
    QCOMPARE(seen,
             (QStringList{kRecordLockedQuestion, kRecordLockedQuestion, kRecordModifiedMessage}));
    QCOMPARE(stored(), QString("Berg|222"));
    QCOMPARE(window_->dbRequest.State(), TDataSetState::dsBrowse);
  }

  // The question as the operator sees it: a warning box with Yes and No.
  void theRecordLockedBox() {
    QCOMPARE(peer("cursor_lockrec Request 1"), std::string("ok"));
    editBerg("555");
    QString shown;
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      shown = box->text();
      QCOMPARE(box->icon(), QMessageBox::Warning);
      QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
      test::SaveScreenshot(box, "main-lock-question");
      test::SaveScreenshot(window_.get(), "main-lock-window");
      box->button(QMessageBox::No)->click();
    });
    click("btnPostEditRequest");
    QCOMPARE(shown, QString(kRecordLockedQuestion));
    QCOMPARE(stored(), QString("Berg|"));
  }

  void aStaleCopyIsRefreshedThenSaved() {
    editBerg("333");
    // Meanwhile the other workstation changes and saves the same request.
    QCOMPARE(peer("cursor_lockrec Request 1"), std::string("ok"));
    QCOMPARE(peer("cursor_setname Request Peer"), std::string("ok"));
    QCOMPARE(peer("cursor_post Request"), std::string("ok"));
    TMessageRecorder messages;
    click("btnPostEditRequest");
    QCOMPARE(messages.texts(), QStringList{kRecordModifiedMessage});
    QCOMPARE(messages.messages()[0].kind, TMessageKind::kWarning);
    QCOMPARE(stored(), QString("Berg|333"));
  }

  void otherErrorsAreShownOnceAndEndTheEdit_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("action");
    QTest::newRow("table locked, No")
        << int(TARN_LOCKED) << "No" << kTableLockedQuestion << int(TDataAction::daAbort);
    QTest::newRow("table locked, Yes")
        << int(TARN_LOCKED) << "Yes" << kTableLockedQuestion << int(TDataAction::daRetry);
    QTest::newRow("record locked, Yes")
        << int(TARN_RECLOCKFAILED) << "Yes" << kRecordLockedQuestion << int(TDataAction::daRetry);
    QTest::newRow("another error") << int(TARN_KEYVIOL) << "Ok"
                                   << "" << int(TDataAction::daAbort);
  }
  // The decision for every code, with the engine's own errors.
  void otherErrorsAreShownOnceAndEndTheEdit() {
    QFETCH(int, code);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QFETCH(int, action);
    TMessageRecorder messages(answer == "Yes" ? QMessageBox::Yes : QMessageBox::No);
    TDataAction decided = TDataAction::daFail;
    try {
      RaiseEngineError(static_cast<TErrorCode>(code), "Request");
    } catch (ETarnEngineError& error) {
      window_->dbRequest.OnEditError(window_->dbRequest, error, decided);
      if (message.isEmpty()) message = QString::fromLocal8Bit(error.what());
    }
    QCOMPARE(int(decided), action);
    QCOMPARE(messages.texts(), QStringList{message});
  }

  void typingIntoTheStripLocksTheRecord() {
    clickRow(requests(), rowOf("Berg"));
    w<QLineEdit>("dbedRegNamnS")->setFocus();
    QTest::keyClicks(w("dbedRegNamnS"), "x");
    QCOMPARE(window_->dbRequest.State(), TDataSetState::dsEdit);
    QCOMPARE(QString::fromStdString(peer("cursor_lockrec Request 1")),
             QString("error %1").arg(TARN_RECLOCKFAILED));
    // Leaving it by the list posts the record and lets it go.
    clickRow(requests(), rowOf("Adams"));
    QCOMPARE(window_->dbRequest.State(), TDataSetState::dsBrowse);
    QCOMPARE(fixture_->Rows("Request", {"Person"}).first(), QString("fixturex"));
    // The lock is gone (the peer's stale copy is reported as changed, 8708).
    QCOMPARE(QString::fromStdString(peer("cursor_lockrec Request 1")),
             QString("error %1").arg(TARN_KEYORRECDELETED));
    QCOMPARE(QString::fromStdString(peer("cursor_lockrec Request 1")), QString("ok"));
  }

  void lingeringInAStripBoxWarnsOnce() {
    QTimer* timer = window_->warningTimer();
    QCOMPARE(timer->interval(), 15000);
    QVERIFY(!timer->isActive());
    // In and out again: no warning.
    w("dbedRegDatumH")->setFocus();
    QVERIFY(timer->isActive());
    w("edName")->setEnabled(true);
    w("btnNewRequest")->setFocus();
    QVERIFY(!timer->isActive());
    // Staying: one message, and the timer stays off until the next visit.
    TMessageRecorder messages;
    timer->setInterval(20);  // the test does not wait 15 seconds
    w("dbedRegtidS")->setFocus();
    QTRY_COMPARE(messages.texts().size(), 1);
    QCOMPARE(messages.texts()[0], QString(kLingerWarning));
    QCOMPARE(messages.messages()[0].kind, TMessageKind::kInformation);
    QVERIFY(!timer->isActive());
    QTest::qWait(60);
    QCOMPARE(messages.texts().size(), 1);
  }
};

}  // namespace tarn::app

QTEST_MAIN(tarn::app::MainWindowLocksTest)
#include "main_window_locks_test.moc"
