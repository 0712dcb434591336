// The main window over a large register: the time from showing the window
// to its first activation done (pick lists loaded, both tables open, the
// newest request current with its events listed and painted), and the time
// a move to another request takes until the event list shows that
// request's events, painted. A program, not a test: run it by hand.
//
//   build/bench/tarn_main_window_bench [--dir DIR] [--requests N] [--events M] [--moves K]
//
// The register (200,000 requests and 1,000,000 events by default) is made
// once with the sample generator in DIR/Databases and reused by later runs
// with the same DIR; delete DIR to make it again.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/data/db_grid.h"
#include "app/messages.h"
#include "app/schema/register_schema.h"
#include "app/start.h"
#include "bench/tarn_register.h"
#include "engine/components/tarn_session.h"
#include "sample/register_content.h"
#include "tools/table_creation.h"
#include "tools/table_schema.h"

namespace {

struct TOptions {
  std::string dir = (std::filesystem::temp_directory_path() / "tarn_main_window_bench").string();
  int requests = 200000;
  int events = 1000000;
  int moves = 200;
};

double Milliseconds(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Makes the register in `databases` unless its Request table is there.
void MakeRegister(const TOptions& options, const std::string& databases) {
  if (std::filesystem::exists(databases + "Request.DAT")) return;
  std::printf("making the register: %d requests, %d events ...\n", options.requests,
              options.events);
  tarn::bench::TTarnRegister reg("tarn", databases, tarn::TSessionSettings{});
  reg.Create();  // Request and Event
  for (const tarn::schema::TTableDef& def : tarn::schema::RegisterTables()) {
    if (std::filesystem::exists(databases + std::string(def.name) + ".DAT")) continue;
    tarn::tool::TTableRef table;
    table.directory = databases;
    table.name = std::string(def.name);
    table.argument = databases + table.name;
    tarn::tool::CreateTableFiles(
        table, tarn::tool::BuildDefinition(tarn::tool::SchemaFromRegister(def), table.name,
                                           databases, {}));
  }
  const std::int32_t today = tarn::sample::TodayDayNumber();
  const auto requests =
      tarn::sample::MakeRequests(static_cast<std::size_t>(options.requests), today, 365, 20240901);
  reg.BulkLoadRequests(requests);
  // The generator gives each request 1 to 4 events; further rounds add
  // more until the count is reached.
  std::vector<tarn::sample::TEventRow> events;
  for (std::uint64_t seed = 20240903; static_cast<int>(events.size()) < options.events; ++seed) {
    auto more = tarn::sample::MakeEvents(requests, seed);
    events.insert(events.end(), more.begin(), more.end());
  }
  events.resize(static_cast<std::size_t>(options.events));
  reg.BulkLoadEvents(events);
  tarn::DefaultTarnSession().Close();
}

void Report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  std::printf("%-28s mean %7.2f ms, median %7.2f ms, 95%% %7.2f ms, max %7.2f ms (%zu runs)\n",
              what, sum / static_cast<double>(times.size()), times[times.size() / 2],
              times[times.size() * 95 / 100], times.back(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  TOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--dir")
      options.dir = argv[i + 1];
    else if (name == "--requests")
      options.requests = std::atoi(argv[i + 1]);
    else if (name == "--events")
      options.events = std::atoi(argv[i + 1]);
    else if (name == "--moves")
      options.moves = std::atoi(argv[i + 1]);
  }
  const std::string databases = options.dir + "/Databases/";
  MakeRegister(options, databases);
  std::filesystem::create_directories(options.dir + "/Help");  // no message about it

  // Any message box would wait for an operator: count them instead.
  int messages = 0;
  tarn::app::SetMessageHandler(
      [&](tarn::app::TMessageKind, const QString& text, QMessageBox::StandardButtons) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        ++messages;
        return QMessageBox::Ok;
      });

  std::vector<double> opens;
  std::vector<double> moves;
  std::mt19937 random(7);
  for (int run = 0; run < 5; ++run) {
    QElapsedTimer timer;
    timer.start();
    tarn::app::TfmStart window(tarn::app::TStartEnvironment{
        QString::fromStdString(options.dir), [] { return std::optional<QString>("bench"); }});
    window.show();
    window.activateWindow();
    while (!window.dbEvent.Active() && messages == 0) QApplication::processEvents();
    auto* requests = window.findChild<tarn::app::TTarnDBGrid*>("gdRequest");
    auto* events = window.findChild<tarn::app::TTarnDBGrid*>("gdEvent");
    QImage painted = window.grab().toImage();
    opens.push_back(Milliseconds(timer));
    if (messages != 0) return 1;
    if (run == 0) {
      std::printf(
          "register: %d requests, newest %s with %d events listed\n", requests->model()->rowCount(),
          window.dbRequest.FieldByName("ID").AsString().c_str(), events->model()->rowCount());
    }

    std::uniform_int_distribution<int> row(0, requests->model()->rowCount() - 1);
    for (int i = 0; i < options.moves / 5; ++i) {
      const int target = row(random);
      timer.restart();
      requests->GridModel().SetCurrentRow(target);
      painted = events->grab().toImage();
      moves.push_back(Milliseconds(timer));
    }
  }
  Report("open (first activation)", opens);
  Report("move to another request", moves);
  tarn::app::SetMessageHandler({});
  return 0;
}
