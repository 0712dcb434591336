// The preview window and the printer dialog, driven with Qt Test.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/messages.h"
#include "app/net_scape_preview.h"
#include "app/report/band_report.h"
#include "app/report/printer_list.h"
#include "app/select_printer.h"
#include "tests/report/pdf_words.h"

using namespace tarn::app;
using namespace tarnvik::report;

namespace {

// A printer object holding `count` A4 pages, page n showing "Marker<n>".
void fillPages(TQRPrinter& printer, int count) {
  // Pages are added between begin and finish; a test that connects to pageAvailable before calling
  // this sees each page as it is added.
  printer.setTitle(QStringLiteral("One service request"));
  printer.begin();
  for (int n = 1; n <= count; ++n) {
    TReportPage page;
    TPageItem text;
    text.x = 25000;
    text.y = 20000;
    text.width = 80000;
    text.height = 6000;
    // Single line, aligned to the top left of its box.
    text.flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    text.fontFamily = "Arial";
    text.fontCentiPoints = 1200;
    text.data = "Marker" + std::to_string(n);
    page.items.push_back(text);
    printer.addPage(page);
  }
  printer.finish();
}

// Looks a control up by object name; qFatal stops the whole run, so a renamed control ends every
// test at once.
template <typename T>
T* child(QWidget* parent, const char* name) {
  T* w = parent->findChild<T*>(QString::fromLatin1(name));
  if (!w) qFatal("no control %s", name);
  return w;
}

// Texts of all labels in the status bar, in findChildren order; the tests expect the state first
// and the page text second.
QStringList panels(TfrmNetScapePreview* window) {
  QStringList texts;
  for (QLabel* label : child<QStatusBar>(window, "StatusBar")->findChildren<QLabel*>())
    texts << label->text();
  return texts;
}

// Runs `act` on the printer dialog once it is open (it runs modally); gives
// up after five seconds.
void whenDialogOpens(std::function<void(TfrmSelectPrinter*)> act) {
  // The timer lives on the heap and deletes itself; it polls every 10 ms, and 500 tries come to
  // about five seconds.
  auto* timer = new QTimer;
  // The counter is shared because the lambda holds copies of what it captures.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // The dialog is acted on only once its modal exec has shown it.
      if (auto* d = qobject_cast<TfrmSelectPrinter*>(w); d && d->isVisible()) {
        timer->deleteLater();
        timer->stop();
        act(d);
        return;
      }
    }
    // After about five seconds every modal dialog is rejected, so the blocked click returns and
    // the test fails rather than hangs.
    if (++*tries > 500) {
      timer->deleteLater();
      timer->stop();
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isModal()) dialog->reject();
    }
  });
  timer->start(10);
}

// Clicks a radio button on its indicator (a click beside its text misses).
void clickRadio(QRadioButton* button) {
  // The point 6 px from the left at mid height lies on the indicator.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

QStringList qrpFiles() {
  // Names of files starting with QRP in the temporary folder, taken before and after printing.
  return QDir(QDir::tempPath()).entryList({QStringLiteral("QRP*")}, QDir::Files);
}

}  // namespace

class ReportWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test sees one printer, "Office laser", and a second callback that answers true for every
  // name.
  void init() {
    setPrinterSystemForTest([] { return QStringList{QStringLiteral("Office laser")}; },
                            [](const QString&) { return true; });
  }
  // Restores the default printer system and message handler, so no test depends on an earlier one.
  void cleanup() {
    setPrinterSystemForTest({}, {});
    SetMessageHandler({});
  }

  void onePageReportDisablesPaging() {
    TQRPrinter printer;
    fillPages(printer, 1);
    // QPointer turns null when the window is deleted, so window.isNull() later shows that closing
    // deletes it.
    QPointer<TfrmNetScapePreview> window = TQRMDIPreviewInterface().Show(&printer);
    QTRY_VERIFY(!window->firstPagePending);
    QCOMPARE(window->windowTitle(), QStringLiteral("Preview - page 1"));
    QVERIFY(!child<QPushButton>(window, "btnPrevPage")->isEnabled());
    QVERIFY(!child<QPushButton>(window, "btnNextPage")->isEnabled());
    QCOMPARE(panels(window),
             (QStringList{QStringLiteral("Finished"), QStringLiteral("Page 1 of 1")}));
    window->close();
    QTRY_VERIFY(window.isNull());
  }

  void pagesArriveWhileTheReportRuns() {
    TQRPrinter printer;
    // The window opens before any page exists, so it starts with the first page pending.
    QPointer<TfrmNetScapePreview> window = TQRMDIPreviewInterface().Show(&printer);
    QVERIFY(window->firstPagePending);
    QStringList captions, states;
    // Records the caption and state at each pageAvailable: "page 1" for one page, then "2 pages"
    // and "3 pages".
    connect(&printer, &TQRPrinter::pageAvailable, window, [&] {
      captions << window->windowTitle();
      states << window->statusText;
    });
    fillPages(printer, 3);
    QCOMPARE(captions,
             (QStringList{QStringLiteral("Preview - page 1"), QStringLiteral("Preview - 2 pages"),
                          QStringLiteral("Preview - 3 pages")}));
    QCOMPARE(states,
             (QStringList{QStringLiteral("Busy"), QStringLiteral("Busy"), QStringLiteral("Busy")}));
    QVERIFY(!window->firstPagePending);
    bool closed = false;
    // Closing the window must emit previewClosed on the printer.
    connect(&printer, &TQRPrinter::previewClosed, this, [&] { closed = true; });
    window->close();
    QVERIFY(closed);
  }

  void keysAndButtonsPageAndZoom() {
    TQRPrinter printer;
    fillPages(printer, 5);
    QPointer<TfrmNetScapePreview> window = TQRMDIPreviewInterface().Show(&printer);
    QTRY_VERIFY(!window->firstPagePending);
    TQRPreview* preview = window->preview();
    auto page = [&] { return preview->pageNumber(); };
    QTest::keyClick(window, Qt::Key_PageDown);
    // Keys sent to the preview control also reach the window's handler, so two PageDown presses
    // move from page 1 to 3.
    QTest::keyClick(preview, Qt::Key_PageDown);  // keys reach the window before the control
    QCOMPARE(page(), 3);
    QTest::keyClick(window, Qt::Key_PageUp);
    QCOMPARE(page(), 2);
    QTest::keyClick(window, Qt::Key_End);
    QCOMPARE(page(), 5);
    QVERIFY(!child<QPushButton>(window, "btnNextPage")->isEnabled());
    // PageDown on the last page stays on page 5.
    QTest::keyClick(window, Qt::Key_PageDown);
    QCOMPARE(page(), 5);
    QTest::keyClick(window, Qt::Key_Home);
    QCOMPARE(page(), 1);
    QVERIFY(!child<QPushButton>(window, "btnPrevPage")->isEnabled());
    QTest::mouseClick(child<QPushButton>(window, "btnNextPage"), Qt::LeftButton);
    QCOMPARE(page(), 2);
    QCOMPARE(panels(window).value(1), QStringLiteral("Page 2 of 5"));

    // Zoom in adds 10, 300 to 310; zoom out from 20 gives 10, and 10 is the lower bound.
    preview->setZoom(300);
    QTest::mouseClick(child<QPushButton>(window, "btnZoomIn"), Qt::LeftButton);
    QCOMPARE(preview->zoom(), 310);
    preview->setZoom(20);
    QTest::mouseClick(child<QPushButton>(window, "btnZoomOut"), Qt::LeftButton);
    QCOMPARE(preview->zoom(), 10);
    QTest::mouseClick(child<QPushButton>(window, "btnZoomOut"), Qt::LeftButton);
    QCOMPARE(preview->zoom(), 10);

    // At 400 % the page is wider than the view, so the scrollbar has a range; Alt with an arrow
    // key moves a tenth of it, e.g. 100 for a range of 1000.
    preview->setZoom(400);
    QApplication::processEvents();
    QScrollBar* h = preview->horizontalScrollBar();
    QVERIFY(h->maximum() > 100);
    h->setValue(0);
    QTest::keyClick(window, Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(h->value(), (h->maximum() - h->minimum()) / 10);
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(h->value(), 0);
    QScrollBar* v = preview->verticalScrollBar();
    v->setValue(0);
    QTest::keyClick(window, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(v->value(), (v->maximum() - v->minimum()) / 10);

    // Escape closes the window, which is then deleted.
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(window.isNull());
  }

  // The window as the operator sees it: the page is drawn white with dark
  // text in the preview area. TARN_PREVIEW_SHOT=<file.png> keeps the picture.
  void previewDrawsThePage() {
    TQRPrinter printer;
    fillPages(printer, 2);
    QPointer<TfrmNetScapePreview> window = TQRMDIPreviewInterface().Show(&printer);
    QTRY_VERIFY(!window->firstPagePending);
    QApplication::processEvents();
    const QImage shot = window->grab().toImage();
    // With TARN_PREVIEW_SHOT set, the picture of the whole window is saved to that file.
    if (qEnvironmentVariableIsSet("TARN_PREVIEW_SHOT"))
      shot.save(qEnvironmentVariable("TARN_PREVIEW_SHOT"));
    const QRect area = window->preview()->viewport()->geometry();
    const QImage page = window->preview()->viewport()->grab().toImage();
    int white = 0, dark = 0;
    // Every second pixel both ways is sampled; white must exceed 1/40 of all viewport pixels,
    // about a tenth of the samples.
    for (int y = 0; y < page.height(); y += 2)
      for (int x = 0; x < page.width(); x += 2) {
        const QColor c = page.pixelColor(x, y);
        if (c == Qt::white) ++white;
        if (c.lightness() < 80) ++dark;
      }
    QVERIFY2(white > page.width() * page.height() / 40, "no white page drawn");
    QVERIFY2(dark > 5, "no text drawn on the page");
    QVERIFY(area.height() > 100);
    window->close();
  }

  // The preview run opens the registered window first; the window has the
  // early pages while the run is still producing later ones, and the run
  // returns when the window closes.
  void previewRunShowsPagesAsTheyArrive() {
    TQRMDIPreviewInterface windows;
    // Registering the window interface makes report.preview() open this preview window.
    registerPreviewInterface(&windows);
    TBandReport report;
    report.settings.title = QStringLiteral("One service request");
    // One detail band 250 high with a fixed label; four rows are expected to give four pages.
    TReportBand& detail = report.addBand(TBandKind::Detail, QStringLiteral("Rows"), 250);
    TReportElement label;
    label.text = QStringLiteral("Row");
    detail.add(label);
    class TFour : public TReportDataSource {
     public:
      int row = 0;
      // first() resets to row 0 and reports a row; next() gives rows 1 to 3, then false: four
      // rows.
      bool first() override { return (row = 0), true; }
      bool next() override { return ++row < 4; }
      QString fieldText(const QString&) const override { return {}; }
    } rows;
    report.masterSource = &rows;

    QPointer<TfrmNetScapePreview> window;
    int pagesSeenAtPage3 = -1;
    QString stateAtPage3;
    // Called as each page starts; at the start of page 3 the window must already hold two pages.
    report.onStartPage = [&](int page) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TfrmNetScapePreview*>(w); p && p->isVisible()) window = p;
      if (page == 3 && window) {
        pagesSeenAtPage3 = window->preview()->pageCount();
        stateAtPage3 = window->statusText;
      }
    };
    // Closes the window once the run has finished (the run itself lets
    // timers fire between pages).
    QString finalCaption, finalState;
    QTimer closer;
    // Polls every 5 ms and closes the window only once the printer is Finished, recording caption
    // and state just before.
    connect(&closer, &QTimer::timeout, [&] {
      if (!window || window->preview()->printer()->state() != TPrinterState::Finished) return;
      closer.stop();
      finalCaption = window->windowTitle();
      finalState = window->statusText;
      window->close();
    });
    closer.start(5);
    // preview() returns only after the window closes, with 4 for the four pages.
    QCOMPARE(report.preview(), 4);
    // Unregistered so no later test uses the local interface after it is destroyed.
    registerPreviewInterface(nullptr);
    QCOMPARE(pagesSeenAtPage3, 2);
    QCOMPARE(stateAtPage3, QStringLiteral("Busy"));
    QCOMPARE(finalCaption, QStringLiteral("Preview - 4 pages"));
    QCOMPARE(finalState, QStringLiteral("Busy"));
    QTRY_VERIFY(window.isNull());
  }

  void progressBarAndHiddenPrintButton() {
    TQRPrinter printer;
    // Built directly rather than through Show, so printEnabled can be cleared before the window is
    // shown.
    QPointer<TfrmNetScapePreview> window = new TfrmNetScapePreview(&printer);
    window->printEnabled = false;
    window->show();
    auto* bar = child<QProgressBar>(window, "ProgressBar");
    const int prevX = child<QPushButton>(window, "btnPrevPage")->x();
    printer.begin();
    printer.setProgress(40);
    QCOMPARE(bar->value(), 40);
    fillPages(printer, 1);  // ends with progress 100, which resets the bar
    QCOMPARE(bar->value(), 0);
    QVERIFY(child<QPushButton>(window, "btnPrint")->isHidden());
    // Hiding the print button moves the buttons left by 109 px; Close ends at 554 - 109 = 445.
    QCOMPARE(child<QPushButton>(window, "btnPrevPage")->x(), prevX - 109);
    QCOMPARE(child<QPushButton>(window, "btnClose")->x(), 554 - 109);
    window->close();
  }

  void printerDialogOpensWithThePageCount() {
    TQRPrinter printer;
    fillPages(printer, 5);
    TfrmSelectPrinter dialog;
    dialog.ReportPrinter = &printer;
    dialog.PrinterIndex = 0;
    // Copies 0 is shown as 1 in the spin box.
    dialog.Copies = 0;
    dialog.show();
    QCOMPARE(child<QRadioButton>(&dialog, "AllPagesRb")->text(), QStringLiteral("All 5 pages"));
    auto* from = child<QLineEdit>(&dialog, "FromEdt");
    auto* to = child<QLineEdit>(&dialog, "ToEdt");
    QCOMPARE(from->text(), QStringLiteral("1"));
    QCOMPARE(to->text(), QStringLiteral("5"));
    QCOMPARE(child<QSpinBox>(&dialog, "CopiesSe")->value(), 1);
    QCOMPARE(child<QLabel>(&dialog, "StatusLbl")->text(), kMultipleCopiesStatus);
    QVERIFY(!from->isEnabled() && !to->isEnabled());
    clickRadio(child<QRadioButton>(&dialog, "RangeRb"));
    QVERIFY(from->isEnabled() && to->isEnabled());
    clickRadio(child<QRadioButton>(&dialog, "AllPagesRb"));
    QVERIFY(!from->isEnabled() && !to->isEnabled());

    // The PDF printer's driver prints single copies only; the probe leaves
    // the printer object as it was.
    const int before = printer.printerIndex();
    child<QComboBox>(&dialog, "cbPrinters")->setCurrentIndex(1);
    QCOMPARE(child<QLabel>(&dialog, "StatusLbl")->text(), kSingleCopiesStatus);
    QCOMPARE(printer.printerIndex(), before);
  }

  void pageBoxesRefuseNonDigitsAndEmptyRanges_data() {
    QTest::addColumn<QString>("fromText");
    QTest::addColumn<QString>("toText");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("both filled") << "2"
                                 << "3" << true;
    QTest::newRow("from empty") << ""
                                << "3" << false;
    QTest::newRow("to empty") << "2"
                              << "" << false;
    QTest::newRow("both empty") << ""
                                << "" << false;
    QTest::newRow("letter typed") << "1a"
                                  << "3" << false;
    QTest::newRow("page zero") << "0"
                               << "3" << false;
    QTest::newRow("too large a number") << "99999999999"
                                        << "3" << false;
  }

  // Warnings are collected and Ok is returned, so no message box blocks the test.
  void pageBoxesRefuseNonDigitsAndEmptyRanges() {
    QFETCH(QString, fromText);
    QFETCH(QString, toText);
    QFETCH(bool, accepted);
    QStringList warnings;
    SetMessageHandler([&](TMessageKind kind, const QString& text, QMessageBox::StandardButtons) {
      if (kind == TMessageKind::kWarning) warnings << text;
      return QMessageBox::Ok;
    });
    TQRPrinter printer;
    fillPages(printer, 5);
    TfrmSelectPrinter dialog;
    dialog.ReportPrinter = &printer;
    dialog.show();
    clickRadio(child<QRadioButton>(&dialog, "RangeRb"));
    auto* from = child<QLineEdit>(&dialog, "FromEdt");
    from->clear();
    // Typed key by key so the box's input check applies; typing "1a" leaves it empty.
    QTest::keyClicks(from, fromText);
    if (fromText == QLatin1String("1a")) QCOMPARE(from->text(), QString());
    // setText fills the box without the typing check.
    child<QLineEdit>(&dialog, "ToEdt")->setText(toText);
    // BitBtn1 confirms; an accepted range closes the dialog, a refused one keeps it open with one
    // warning and FromPage still 0.
    QTest::mouseClick(child<QPushButton>(&dialog, "BitBtn1"), Qt::LeftButton);
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    QCOMPARE(dialog.isVisible(), !accepted);
    if (accepted) {
      QCOMPARE(dialog.FromPage, 2);
      QCOMPARE(dialog.ToPage, 3);
    } else {
      QCOMPARE(warnings, QStringList{kPageRangeMessage});
      QCOMPARE(dialog.FromPage, 0);
    }
  }

  void abortReturnsCancelAndPrintsNothing() {
    TQRPrinter printer;
    fillPages(printer, 2);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    printer.setOutputFileName(pdf);
    QPointer<TfrmNetScapePreview> window = TQRMDIPreviewInterface().Show(&printer);
    int result = -1;
    // Armed before the click, because the print click blocks while the modal dialog is open;
    // BitBtn2 cancels it.
    whenDialogOpens([&](TfrmSelectPrinter* d) {
      QTest::mouseClick(child<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
      result = d->result();
    });
    QTest::mouseClick(child<QPushButton>(window, "btnPrint"), Qt::LeftButton);
    QCOMPARE(result, int(QDialog::Rejected));
    // Cancelling writes no PDF.
    QVERIFY(!QFile::exists(pdf));
    window->close();
  }

  // Pages 2..3 of 5 with 2 copies: one job of pages 2, 3, 2, 3; all pages
  // with 3 copies on a driver without copies: the document three times.
  void printRangeAndCopiesToPdf_data() {
    QTest::addColumn<bool>("range");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QStringList>("markers");
    QTest::newRow("2..3, 2 copies")
        << true << 2 << QStringList{"Marker2", "Marker3", "Marker2", "Marker3"};
    QTest::newRow("2..3, 1 copy") << true << 1 << QStringList{"Marker2", "Marker3"};
    QStringList three;
    for (int i = 0; i < 3; ++i)
      for (int n = 1; n <= 5; ++n) three << QStringLiteral("Marker%1").arg(n);
    QTest::newRow("all, 3 copies") << false << 3 << three;
  }

  void printRangeAndCopiesToPdf() {
    QFETCH(bool, range);
    QFETCH(int, copies);
    QFETCH(QStringList, markers);
    // Snapshot of the page files in the temporary folder, compared once printing is done.
    const QStringList tempBefore = qrpFiles();
    TQRPrinter printer;
    fillPages(printer, 5);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    printer.setOutputFileName(pdf);
    QPointer<TfrmNetScapePreview> window = TQRMDIPreviewInterface().Show(&printer);
    whenDialogOpens([&](TfrmSelectPrinter* d) {
      auto* printers = child<QComboBox>(d, "cbPrinters");
      // The PDF printer is chosen by name, so its place in the list does not matter.
      printers->setCurrentIndex(printers->findText(kPdfPrinterName));
      if (range) {
        clickRadio(child<QRadioButton>(d, "RangeRb"));
        child<QLineEdit>(d, "FromEdt")->setText(QStringLiteral("2"));
        child<QLineEdit>(d, "ToEdt")->setText(QStringLiteral("3"));
      }
      child<QSpinBox>(d, "CopiesSe")->setValue(copies);
      QTest::mouseClick(child<QPushButton>(d, "BitBtn1"), Qt::LeftButton);
    });
    // The click returns only after the dialog and the printing are done, so the PDF exists when it
    // does.
    QTest::mouseClick(child<QPushButton>(window, "btnPrint"), Qt::LeftButton);
    QVERIFY(QFile::exists(pdf));
    tarnvik::report::test::TPdfText text = tarnvik::report::test::readPdfText(pdf);
    QStringList printed;
    // Markers are collected in document order; each page holds one, so the page count must equal
    // the number of markers.
    for (const auto& w : text.words)
      if (w.text.startsWith(QLatin1String("Marker"))) printed << w.text;
    QCOMPARE(printed, markers);
    QCOMPARE(text.pageCount, static_cast<int>(markers.size()));
    QCOMPARE(qrpFiles(), tempBefore);  // the temporary page files are gone
    window->close();
  }
};

int main(int argc, char** argv) {
  // Runs without a display by default; a platform already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ReportWindowsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "report_windows_test.moc"
