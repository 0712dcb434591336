// The band report engine on a request with 5,000 events (about 100 pages):
// both runs of the report (count the pages, then run again with the page
// total in the title), and the time until the second run's first page is
// available to the preview. Also the PDF output of the prepared pages.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "app/report/band_report.h"

namespace tarnvik::report {
namespace {

constexpr int kEvents = 5000;

// An in-memory event list for the sub-detail band. first and next move row_ through the texts, and
// fieldText answers a fixed date, a time built from row_, and the event text for any other field
// name.
class TEvents : public TReportDataSource {
 public:
  explicit TEvents(int count) {
    for (int i = 0; i < count; ++i) {
      QString text = QStringLiteral("Visit %1: checked the pump and the valves").arg(i + 1);
      // Every tenth event (i = 0, 10, 20 and so on) gets the long text, which is 500 of the 5,000.
      if (i % 10 == 0)  // every tenth event wraps over two or three lines
        text += QStringLiteral(
            ", replaced the gasket, tested the pressure for an hour and "
            "wrote down the readings for the next service visit");
      events_.push_back(text);
    }
  }
  bool first() override {
    row_ = 0;
    return !events_.empty();
  }
  // The pre-increment ends the walk once row_ reaches the event count.
  bool next() override { return ++row_ < events_.size(); }
  QString fieldText(const QString& field) const override {
    if (field == QLatin1String("Date")) return QStringLiteral("2026-12-15");
    // The minute is row_ % 60 with no zero padding. For example, row 75 gives "10:15" and row 5
    // gives "10:5".
    if (field == QLatin1String("Time")) return QStringLiteral("10:%1").arg(row_ % 60);
    return events_[row_];
  }
  int rowCount() const override { return static_cast<int>(events_.size()); }

 private:
  std::vector<QString> events_;
  std::size_t row_ = 0;
};

TReportElement text(const QString& value, double left, double top, TElementKind kind,
                    double width = 0) {
  // Builds one element of the given kind at the given position and width. Its name is left empty
  // unless the caller sets it.
  TReportElement e;
  e.kind = kind;
  e.text = value;
  e.left = left;
  e.top = top;
  e.width = width;
  return e;
}

// Sets the margins and adds title, detail, sub-detail and page-footer bands. The sub-detail reads
// its fields from events, and its event column word-wraps, so the long texts take more height.
void build(TBandReport& report, TEvents& events) {
  report.settings.marginTop = report.settings.marginBottom = 20;
  report.settings.marginLeft = 25;
  report.settings.marginRight = 10;
  TReportBand& title = report.addBand(TBandKind::Title, QStringLiteral("QRBand1"), 15.9);
  title.lineBottom = true;
  title.add(text(QStringLiteral("Summary of one request"), 0, 2.6, TElementKind::Label));
  title.add(text(QStringLiteral("PAGENUMBER"), 136.0, 9.3, TElementKind::Expression));
  TReportElement total = text(QString(), 162.5, 9.3, TElementKind::Label);
  // The name lets the second run find this empty label and write the page total into it.
  total.name = QStringLiteral("QRLabel4");
  title.add(total);
  TReportBand& detail = report.addBand(TBandKind::Detail, QStringLiteral("QRBand3"), 39.7);
  detail.add(text(QStringLiteral("Request"), 0, 1.3, TElementKind::Label));
  TReportBand& sub = report.addBand(TBandKind::SubDetail, QStringLiteral("QRSubDetail1"), 10.6);
  sub.dataSource = &events;
  sub.add(text(QStringLiteral("Date"), 0, 2.4, TElementKind::FieldText, 22.5));
  sub.add(text(QStringLiteral("Time"), 23.8, 2.4, TElementKind::FieldText, 22.5));
  TReportElement event = text(QStringLiteral("Event"), 47.6, 2.4, TElementKind::FieldText, 125.7);
  event.wordWrap = true;
  sub.add(event);
  TReportBand& footer = report.addBand(TBandKind::PageFooter, QStringLiteral("QRBand2"), 10.6);
  footer.lineTop = true;
  footer.add(text(QStringLiteral("Lornby Service"), 4.2, 2.6, TElementKind::Label));
}

void BM_ReportTwoRuns(benchmark::State& state) {
  TEvents events(kEvents);
  TBandReport report;
  build(report, events);
  TQRPrinter printer;
  QElapsedTimer clock;
  qint64 firstPageNs = 0;
  QObject::connect(&printer, &TQRPrinter::pageAvailable, [&](int n) {
    if (n == 1) firstPageNs = clock.nsecsElapsed();
  });
  int pages = 0;
  double firstPageTotal = 0, secondRunTotal = 0;
  for (auto _ : state) {
    // The first run has no page hook and only counts pages. The second run's hook writes that
    // total into QRLabel4 at each page start.
    report.onStartPage = nullptr;
    const int total = report.prepare(printer);
    // Clearing the printer drops the counting run's pages before the run that is kept.
    printer.clear();
    report.onStartPage = [&](int) {
      report.element(QStringLiteral("QRLabel4"))->text = QString::number(total);
    };
    // The clock starts after the counting run, so run2_ms and the first-page time cover only the
    // second run.
    clock.start();
    pages = report.prepare(printer);
    secondRunTotal += clock.nsecsElapsed() / 1e6;
    // firstPageNs is set by the pageAvailable handler when page 1 of the second run arrives.
    firstPageTotal += firstPageNs / 1e6;
  }
  state.counters["pages"] = pages;
  state.counters["run2_first_page_ms"] = firstPageTotal / state.iterations();
  state.counters["run2_ms"] = secondRunTotal / state.iterations();
}
BENCHMARK(BM_ReportTwoRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReportPdf(benchmark::State& state) {
  TEvents events(kEvents);
  TBandReport report;
  build(report, events);
  TQRPrinter printer;
  // The pages are prepared once outside the loop, so each iteration times only writing the same
  // pages to one PDF path in the temporary directory.
  report.prepare(printer);
  QTemporaryDir dir;
  for (auto _ : state) printer.writePdf(dir.filePath(QStringLiteral("report.pdf")));
  state.counters["pages"] = printer.pageCount();
}
BENCHMARK(BM_ReportPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tarnvik::report

int main(int argc, char** argv) {
  // Chooses the offscreen platform unless one is already set, so QGuiApplication starts without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
