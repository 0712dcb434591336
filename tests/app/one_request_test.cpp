// The one-request browser on a sample register: its tables and grid, the
// title clicks that choose the order and the return to service order on
// activation, the navigator, and "Print": both report runs into the preview
// (the total in the heading, one line per event, the footer of the moment
// and the message of a missing logo).
#include "app/one_request.h"

#include <QApplication>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "app/app_state.h"
#include "app/data/ansi_text.h"
#include "app/data/db_grid.h"
#include "app/net_scape_preview.h"
#include "app/report/preview_interface.h"
#include "app/report/report_printer.h"
#include "app_test_support.h"

using tarn::app::AppState;
using tarn::app::TfmOneRequest;
using tarnvik::report::TPageItemKind;
using tarnvik::report::TPrinterState;
using tarnvik::report::TQRPrinter;

namespace {

// Stands in for the preview window: keeps the texts of the pages it was
// shown, and closes as soon as the run has finished.
class TRecordingPreview : public tarnvik::report::TQRPreviewInterface {
 public:
  struct TText {
    int page;
    int x, y;  // µm
    QString text;
  };
  std::vector<TText> texts;
  int shown = 0;

  QWidget* Show(TQRPrinter* printer) override {
    ++shown;
    texts.clear();
    QObject::connect(printer, &TQRPrinter::stateChanged, printer, [this, printer](TPrinterState s) {
      if (s != TPrinterState::Finished) return;
      for (int p = 0; p < printer->pageCount(); ++p)
        for (const auto& item : printer->pages()[static_cast<std::size_t>(p)].items)
          if (item.kind == TPageItemKind::Text)
            texts.push_back({p + 1, item.x, item.y, QString::fromStdString(item.data)});
      QTimer::singleShot(0, printer, [printer] { emit printer->previewClosed(); });
    });
    return nullptr;
  }
  void ShowModal(TQRPrinter*) override {}

  // The text at (x, y) mm of the page, or a null string.
  QString At(int page, double xMm, double yMm) const {
    for (const TText& t : texts)
      if (t.page == page && std::abs(t.x - xMm * 1000) < 50 && std::abs(t.y - yMm * 1000) < 50)
        return t.text;
    return {};
  }
  int CountAtX(double xMm) const {
    int n = 0;
    for (const TText& t : texts) n += std::abs(t.x - xMm * 1000) < 50 ? 1 : 0;
    return n;
  }
};

// Notes the windows that a modal window blocks while it lives.
class TBlockedWindows : public QObject {
 public:
  TBlockedWindows() { qApp->installEventFilter(this); }
  ~TBlockedWindows() override { qApp->removeEventFilter(this); }
  bool contains(const QObject* window) const { return blocked_.contains(window); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched->isWindowType() && event->type() == QEvent::WindowBlocked) blocked_.insert(watched);
    if (watched->isWindowType() && event->type() == QEvent::WindowUnblocked)
      blocked_.remove(watched);
    return false;
  }

 private:
  QSet<const QObject*> blocked_;
};

}  // namespace

class OneRequestTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    AppState().databaseDir = dir_.path() + QStringLiteral("/Databases");
    QProcess tarn;
    tarn.start(
        QStringLiteral(TARNVIK_TEST_TARN),
        {QStringLiteral("create-register"), AppState().databaseDir, QStringLiteral("--demo")});
    QVERIFY(tarn.waitForFinished(60000));
    QCOMPARE(tarn.exitCode(), 0);
    tarnvik::report::registerPreviewInterface(&preview_);
  }
  void cleanupTestCase() { tarnvik::report::registerPreviewInterface(nullptr); }

  void opensItsTablesInServiceOrder() {
    TfmOneRequest window;
    window.show();
    window.FormActivate();
    QCOMPARE(window.windowTitle(), QStringLiteral("Report - One request"));
    QVERIFY(window.dbRequest.Active());
    QVERIFY(window.dbEvent.Active());
    QCOMPARE(window.dbRequest.IndexName(), std::string("Service"));
    QCOMPARE(window.dbEvent.IndexName(), std::string("ID"));
    QCOMPARE(window.gdRequest()->model()->columnCount(), 7);
    QCOMPARE(window.gdRequest()->model()->headerData(6, Qt::Horizontal).toString(),
             QStringLiteral("Service"));
    // The events follow the current request.
    window.dbRequest.First();
    const std::string id = window.dbRequest.FieldByName("ID").AsString();
    for (window.dbEvent.First(); !window.dbEvent.Eof(); window.dbEvent.Next())
      QCOMPARE(window.dbEvent.FieldByName("ID").AsString(), id);
  }

  void titleClicksChooseTheOrder_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("index");
    QTest::newRow("Date") << "Date"
                          << "Time";
    QTest::newRow("Time") << "Time"
                          << "Time";
    QTest::newRow("Name") << "Name"
                          << "Name";
    QTest::newRow("Sub") << "Sub"
                         << "Sub";
    QTest::newRow("Area") << "Area"
                          << "Area";
    QTest::newRow("Problem") << "Problem"
                             << "Problem";
    QTest::newRow("Service") << "Service"
                             << "Service";
  }
  void titleClicksChooseTheOrder() {
    QFETCH(QString, title);
    QFETCH(QString, index);
    TfmOneRequest window;
    window.FormActivate();
    window.gdRequestTitleClick(title);
    QCOMPARE(QString::fromStdString(window.dbRequest.IndexName()), index);
    // Coming back (as from the preview window) returns to service order.
    window.FormActivate();
    QCOMPARE(window.dbRequest.IndexName(), std::string("Service"));
  }

  void navigatorMovesThroughTheRequests() {
    TfmOneRequest window;
    window.FormActivate();
    window.navigatorButton(3)->click();
    QVERIFY(window.dbRequest.Eof());
    window.navigatorButton(0)->click();
    QVERIFY(window.dbRequest.Bof());
    const std::string first = window.dbRequest.FieldByName("ID").AsString();
    window.navigatorButton(2)->click();
    QVERIFY(window.dbRequest.FieldByName("ID").AsString() != first);
    window.navigatorButton(1)->click();
    QCOMPARE(window.dbRequest.FieldByName("ID").AsString(), first);
  }

  void printRunsTheReportOfTheCurrentRequest() {
    tarn::app::test::TMessageRecorder messages;
    TfmOneRequest window;
    window.FormActivate();
    // A request with several events.
    for (window.dbRequest.First(); window.dbEvent.RecordCount() < 3; window.dbRequest.Next())
      QVERIFY(!window.dbRequest.Eof());
    const int events = window.dbEvent.RecordCount();
    AppState().companyName = QStringLiteral("Första firman");
    window.mnPrintClick();
    QCOMPARE(preview_.shown, 1);
    // No Logo.bmp in the register: the loader's message, and the report still runs.
    QCOMPARE(messages.texts().size(), 1);
    QVERIFY(messages.texts().front().contains(QStringLiteral("Logo.bmp")));
    QCOMPARE(preview_.At(1, 25 + 136.0, 20 + 9.3), QStringLiteral("1"));
    QCOMPARE(preview_.At(1, 25 + 162.5, 20 + 9.3), QStringLiteral("1"));
    QCOMPARE(preview_.At(1, 25 + 4.2, 297 - 20 - 10.6 + 2.6), QStringLiteral("Första firman"));
    // The event column, and the request's time box above it at the same left.
    QCOMPARE(preview_.CountAtX(25 + 47.6), std::max(events, 1) + 1);
    QCOMPARE(preview_.At(1, 25 + 2.6, 20 + 15.9 + 11.9),
             tarn::app::AnsiToQString(window.dbRequest.FieldByName("Name").AsString()));

    // The footer shows the company data of the moment the report is made.
    AppState().companyName = QStringLiteral("Andra firman");
    window.mnPrintClick();
    QCOMPARE(preview_.At(1, 25 + 4.2, 297 - 20 - 10.6 + 2.6), QStringLiteral("Andra firman"));
  }

  void printOpensThePreviewWindowAndReturnsWhenItCloses() {
    tarn::app::test::TMessageRecorder messages;
    tarn::app::TQRMDIPreviewInterface previewWindow;
    tarnvik::report::registerPreviewInterface(&previewWindow);
    TfmOneRequest window;
    window.show();
    window.FormActivate();
    window.dbRequest.First();
    int pagesShown = -1;
    QString caption;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* preview = qobject_cast<tarn::app::TfrmNetScapePreview*>(w);
        if (!preview || !preview->isVisible()) continue;
        pagesShown = preview->preview()->pageCount();
        caption = preview->windowTitle();
        // A picture of the preview for a look, when asked for.
        const QString png = qEnvironmentVariable("TARN_ONE_REQUEST_PNG");
        if (!png.isEmpty()) preview->grab().save(png);
        preview->close();
      }
    });
    window.mnPrintClick();
    tarnvik::report::registerPreviewInterface(&preview_);
    QCOMPARE(pagesShown, 1);
    QVERIFY(!caption.isEmpty());
  }

  // Shown modally, as the main window shows it, the browser leaves its
  // preview window usable: the preview is not blocked by the browser.
  void thePreviewOfTheModalBrowserIsNotBlocked() {
    tarn::app::test::TMessageRecorder messages;
    tarn::app::TQRMDIPreviewInterface previewWindow;
    tarnvik::report::registerPreviewInterface(&previewWindow);
    TBlockedWindows blocked;
    TfmOneRequest window;
    bool previewShown = false;
    bool previewBlocked = true;
    QTimer::singleShot(0, [&] {
      QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* preview = qobject_cast<tarn::app::TfrmNetScapePreview*>(w);
          if (!preview || !preview->isVisible()) continue;
          previewShown = true;
          previewBlocked = blocked.contains(preview->windowHandle());
          preview->close();
        }
      });
      window.mnPrintClick();
      window.close();
    });
    window.ShowModal();
    tarnvik::report::registerPreviewInterface(&preview_);
    QVERIFY(previewShown);
    QVERIFY(!previewBlocked);
    QVERIFY(!window.isVisible());
  }

 private:
  QTemporaryDir dir_;
  TRecordingPreview preview_;
};

QTEST_MAIN(OneRequestTest)
#include "one_request_test.moc"
