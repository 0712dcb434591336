// The one-request report over the register's own tables: a request with
// 5,000 events (about 100 pages) read through TTarnTable datasets linked
// master-detail. Measures both runs together (count the pages, then the run
// with the page total in the heading) and the time from the start of the
// second run until its first page is available to the preview.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "app/one_request_report.h"
#include "app/report/report_printer.h"
#include "app/schema/register_schema.h"
#include "bench/tarn_register.h"
#include "engine/components/data_link.h"
#include "engine/components/tarn_session.h"
#include "engine/components/tarn_table.h"
#include "sample/register_content.h"

namespace {

constexpr int kEvents = 5000;

// Builds a fresh register in a per-process directory under the temp path and returns that path
// with a trailing slash. It holds three generated requests plus 5,000 events, and all of the
// events belong to request ID 2.
std::string MakeRegister() {
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("tarn_one_request_bench_" + std::to_string(getpid())))
                              .string() +
                          "/";
  tarn::bench::TTarnRegister reg("tarn", dir, tarn::TSessionSettings{});
  reg.Create();
  const std::int32_t today = tarn::sample::TodayDayNumber();
  reg.BulkLoadRequests(tarn::sample::MakeRequests(3, today, 30, 20261215));
  std::vector<tarn::sample::TEventRow> events;
  for (int i = 0; i < kEvents; ++i) {
    tarn::sample::TEventRow row;
    row.request_id = 2;
    row.text = "Visit " + std::to_string(i + 1) + ": checked the pump and the valves";
    // With i % 10 == 0, events 0, 10, 20 and so on get the long text, which is 500 of the 5,000.
    if (i % 10 == 0)  // every tenth event wraps over two or three lines
      row.text +=
          ", replaced the gasket, tested the pressure for an hour and wrote down the readings "
          "for the next service visit";
    row.person = "bench";
    row.date = today;
    // Time is in milliseconds and wraps once a day. For example, i = 61 gives 61 * 60000 =
    // 3,660,000 ms (01:01), and i = 1440 is back to 0.
    row.time = (i % 1440) * 60000;
    events.push_back(std::move(row));
  }
  reg.BulkLoadEvents(events);
  return dir;
}

void BM_OneRequestReport(benchmark::State& state) {
  const std::string dir = MakeRegister();
  tarn::app::TAppState app;
  // chopped(1) drops the trailing slash that MakeRegister appended to the directory.
  app.databaseDir = QString::fromStdString(dir).chopped(1);
  app.companyName = QStringLiteral("Lornby Service");
  {
    tarn::TTarnTable requests;
    tarn::TTarnTable events;
    tarn::TDataSource source(&requests);
    requests.SetDatabaseName(dir);
    requests.SetTableName(tarn::schema::request::kTable);
    requests.Open();
    events.SetDatabaseName(dir);
    events.SetTableName(tarn::schema::event::kTable);
    events.SetIndexName(tarn::schema::event::kIndexID);
    // The events dataset is linked to requests through the data source on the ID field and index,
    // so it shows only the events of the current request.
    events.SetMasterSource(&source);
    events.SetMasterFields(std::string(tarn::schema::event::kID));
    events.Open();
    // First then Next leaves the requests dataset on its second row before the form is built on
    // it.
    requests.First();
    requests.Next();
    tarn::app::TfmqrOneRequest form(&requests, &events, app, nullptr);
    tarnvik::report::TQRPrinter printer;
    QElapsedTimer clock;
    qint64 firstPageNs = 0;
    QObject::connect(&printer, &tarnvik::report::TQRPrinter::pageAvailable, [&](int n) {
      if (n == 1) firstPageNs = clock.nsecsElapsed();
    });
    int pages = 0;
    double firstPage = 0;
    // Each iteration runs countPages and then prepare. The clock starts only after countPages, so
    // the first-page time measures the second run alone.
    for (auto _ : state) {
      form.countPages();
      clock.start();
      pages = form.prepare(printer);
      firstPage += firstPageNs / 1e6;
      // Clearing the printer makes the next iteration start with no prepared pages.
      printer.clear();
    }
    state.counters["events"] = events.RecordCount();
    state.counters["pages"] = pages;
    state.counters["run2_first_page_ms"] = firstPage / static_cast<double>(state.iterations());
  }
  tarn::DefaultTarnSession().Close();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OneRequestReport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform lets QApplication start without a display, and any platform already set
  // in the environment is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
