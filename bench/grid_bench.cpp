// The data grid over a large register: the time to open the Requests table
// in a grid and paint its first screen, to scroll to the end and to the
// middle (each painted), and the memory the process gains meanwhile, for
// registers of 10,000 and 200,000 requests. A program, not a test: run it
// by hand (build/bench/tarn_grid_bench [--png FILE] [sizes...]). With --png
// the first screen of the first size is also written to FILE, drawn with a
// cell hook as the request list colours its rows (background from the
// request's colour, planned requests in italics, priority 1 in red), to look
// at what the grid paints.
#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/data/db_grid.h"
#include "app/schema/register_schema.h"
#include "bench/tarn_register.h"
#include "engine/components/data_link.h"
#include "engine/components/tarn_session.h"
#include "engine/components/tarn_table.h"
#include "sample/register_content.h"

namespace {

// Resident set size in KiB.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double Milliseconds(QElapsedTimer& timer) {
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  timer.restart();
  return ms;
}

// The request list's row colours, as a window sets them through the hook.
void ColourRequests(const tarn::app::TGridRow& row, int /*column*/, tarn::app::TCellStyle& style) {
  bool ok = false;
  const int colour = row.Value("Colour").toInt(&ok);
  if (ok && colour != 0) {
    style.background = QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  }
  style.italic = row.Value("Planned") == "True";
  if (row.Value("Priority") == "1") style.font_colour = Qt::red;
}

void RunSize(int requests, const QString& png) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("tarn_grid_bench_" + std::to_string(getpid())))
          .string() +
      "/";
  {
    tarn::bench::TTarnRegister reg("tarn", dir, tarn::TSessionSettings{});
    reg.Create();
    const std::int32_t today = tarn::sample::TodayDayNumber();
    reg.BulkLoadRequests(
        tarn::sample::MakeRequests(static_cast<std::size_t>(requests), today, 180, 20240901));
  }
  const long rss_before = ResidentKiB();
  QElapsedTimer timer;
  timer.start();
  tarn::TTarnTable table;
  table.SetDatabaseName(dir);
  table.SetTableName(std::string(tarn::schema::request::kTable));
  table.Open();
  tarn::TDataSource source(&table);
  tarn::app::TTarnDBGrid grid;
  grid.resize(1000, 700);
  grid.SetFitColumns(true);
  grid.SetDataSource(&source);
  grid.show();
  QImage screen = grid.grab().toImage();
  const double open_ms = Milliseconds(timer);
  if (!png.isEmpty()) {
    grid.OnDrawCell = ColourRequests;
    grid.viewport()->update();
    if (!grid.grab().save(png)) std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
    timer.restart();
  }

  table.Last();
  grid.scrollTo(grid.currentIndex());
  screen = grid.grab().toImage();
  const double end_ms = Milliseconds(timer);

  grid.GridModel().SetCurrentRow(requests / 2);
  grid.scrollTo(grid.currentIndex());
  screen = grid.grab().toImage();
  const double middle_ms = Milliseconds(timer);
  const long rss_after = ResidentKiB();

  std::printf(
      "%7d requests: open+paint %7.1f ms, to end %6.1f ms, to middle %6.1f ms, "
      "rows read %lld, memory growth %ld KiB\n",
      requests, open_ms, end_ms, middle_ms, static_cast<long long>(grid.GridModel().RowsRead()),
      rss_after - rss_before);
  table.Close();
  tarn::DefaultTarnSession().Close();
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::vector<int> sizes;
  QString png;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
      png = QString::fromLocal8Bit(argv[++i]);
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {10000, 200000};
  for (int size : sizes) {
    RunSize(size, png);
    png.clear();
  }
  return 0;
}
