// tarn_bench: the register's workloads B1..B7 on Tarnvik's engine and on
// SQLite, in one process run, on the same generated data, both without
// waiting for the disk (Tarnvik ForceBufferFlush off; SQLite synchronous=OFF
// with the rollback journal). Tarnvik runs with the cache settings the
// installation ships (and, on request, with the engine's own defaults);
// SQLite runs twice: with its default cache, and at an equal memory budget
// (cache_size set to the bytes Tarnvik's caches may hold for the tables of
// the workload). Prints per workload the times, the ratios Tarnvik/SQLite,
// both budgets and the peak resident memory of each run; --json FILE writes
// the figures as JSON. --scaling times B3, B4, B5 and B7 per operation at
// 10,000, 100,000 and 1,000,000 requests instead. See bench/README.md.
//
// Own options (the rest go to Google Benchmark):
//   --json FILE      write {"workloads": [{"name", "tarn_s", "sqlite_s", "ratio", ...}]}
//   --size N         requests in the table (default 200000); the other workload
//                    sizes follow in proportion (--size 10000 for a quick run)
//   --tarn=WHICH     shipped | engine | both (default shipped)
//   --scaling[=N,N]  the scaling run (default sizes 10000,100000,1000000)
//   --dir DIR        where the tables go (default: a new directory under $TMPDIR, removed)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/schema/register_schema.h"
#include "bench/bench_machine.h"
#include "bench/sqlite_register.h"
#include "bench/tarn_dataset_walks.h"
#include "bench/tarn_register.h"
#include "engine/lib/engine_settings.h"
#include "engine/storage/session_settings.h"
#include "sample/register_content.h"

namespace tarn::bench {
namespace {

namespace rq = schema::request;
namespace ev = schema::event;

// ---- options ---------------------------------------------------------------------

struct TOptions {
  // Empty means no JSON file is written; Report checks this before it opens any stream, and a
  // failed write makes Report answer false.
  std::string json_path;
  // Requests in the main table; ScaledSizes derives every other workload size from it.
  // ParseOptions rejects values below 100 with exit code 2, after all arguments are read, so the
  // last --size given is the one checked.
  std::size_t size = 200000;
  // The headline Tarnvik configuration whenever it is set. When only tarn_engine is set, the
  // engine's own defaults become the headline instead.
  bool tarn_shipped = true;
  bool tarn_engine = false;
  // When non-empty, main runs RunScaling and returns before any Google Benchmark workload is
  // registered.
  std::vector<std::size_t> scaling;  // sizes of the scaling run; empty: none
  // Empty makes TBenchRun or RunScaling create a directory under $TMPDIR (or /tmp) with mkdtemp
  // and remove it at the end; a given directory is kept.
  std::string directory;
};

// The caches the installation ships (the program, the tarn tool and the
// dataset layer's Default session use them).
TSessionSettings ShippedSettings() {
  // Starts from a default-constructed TSessionSettings and lays the shipped_cache of
  // EngineSettings() over it with ApplyCacheSizes. Every field that call leaves alone keeps the
  // engine default.
  TSessionSettings settings;
  ApplyCacheSizes(settings, EngineSettings().shipped_cache);
  return settings;
}

// Bytes to mebibytes with one decimal, as text. For example, 2,048,000 bytes is 2048000 / 1048576
// ≈ 1.95, printed as "2.0".
std::string MiB(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// One line naming the four cache fields. The report header and the JSON "cache" member both use
// it.
std::string DescribeCache(const TSessionSettings& s) {
  return "RecordCacheBytes " + std::to_string(s.RecordCacheBytes) + ", RecordCacheLimit " +
         std::to_string(s.RecordCacheLimit) + ", BlobCacheBytes " +
         std::to_string(s.BlobCacheBytes) + ", BlobCacheLimit " + std::to_string(s.BlobCacheLimit);
}

// Takes this program's options out of argv; the rest stay for Google Benchmark.
TOptions ParseOptions(int& argc, char** argv) {
  // kept starts at 1 so that argv[0], the program name, stays in place. Every argument not
  // recognised here is moved down to argv[kept], keeping its order.
  TOptions options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Accepts both "--name value" and "--name=value". The first form advances i past the value, so
    // the value is not copied into the kept arguments. A "--name" with nothing after it gives
    // nullopt and falls through to the kept arguments for Google Benchmark.
    const auto value = [&](const std::string& name) -> std::optional<std::string> {
      if (arg == name && i + 1 < argc) return std::string(argv[++i]);
      // rfind with position 0 is a prefix test: it only matches "--name=" at the start of arg.
      if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
      return std::nullopt;
    };
    if (auto v = value("--json")) {
      options.json_path = *v;
    } else if (auto v = value("--size")) {
      // std::stoull throws on text that is not a number, and nothing here catches it.
      options.size = static_cast<std::size_t>(std::stoull(*v));
    } else if (auto v = value("--dir")) {
      options.directory = *v;
    } else if (auto v = value("--tarn")) {
      // "both" sets both flags. Any other word than the three clears both flags and exits with
      // code 2.
      options.tarn_shipped = *v == "shipped" || *v == "both";
      options.tarn_engine = *v == "engine" || *v == "both";
      if (!options.tarn_shipped && !options.tarn_engine) {
        std::fprintf(stderr, "--tarn takes shipped, engine or both\n");
        std::exit(2);
      }
    } else if (arg == "--scaling") {
      options.scaling = {10000, 100000, 1000000};
    } else if (auto v = value("--scaling")) {
      // Splits the list at commas. find gives npos when no comma is left, and std::min caps that
      // at the end. For example, "1000,5000" pushes 1000, sets at to 5, then pushes 5000 and sets
      // at past the end. An empty piece, as in "1000,,5000", makes stoull throw.
      std::size_t at = 0;
      while (at < v->size()) {
        const std::size_t comma = std::min(v->find(',', at), v->size());
        options.scaling.push_back(static_cast<std::size_t>(std::stoull(v->substr(at, comma - at))));
        at = comma + 1;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  // Google Benchmark then sees only the arguments this parser did not take.
  argc = kept;
  if (options.size < 100) {
    std::fprintf(stderr, "--size must be at least 100\n");
    std::exit(2);
  }
  return options;
}

// ---- the data and the engines -------------------------------------------------------

struct TSizes {
  std::size_t requests = 200000;  // B1, and the table the others use
  std::size_t appends = 20000;    // B2
  std::size_t lookups = 200000;   // B3
  std::size_t masters = 10000;    // B5
  std::size_t jumps = 10000;      // B6
  // newest_rows and opens are ints that ScaledSizes leaves as they are; only the size_t counts
  // scale with the table.
  int newest_rows = 40;           // B7
  int opens = 50;                 // B7 is timed over this many opens (mean reported)
};

// The full sizes above for 200,000 requests; other table sizes scale them.
TSizes ScaledSizes(std::size_t requests) {
  TSizes sizes;
  // The factor is relative to the default 200,000 requests. For example, 10,000 requests gives
  // scale 0.05, so appends 1,000, lookups 10,000, masters 500 and jumps 500. The minimum --size of
  // 100 gives scale 0.0005: appends 10, lookups 100, masters 5, jumps 5.
  const double scale = static_cast<double>(requests) / static_cast<double>(sizes.requests);
  const auto scaled = [&](std::size_t n) {
    // Truncates toward zero and never goes below 1, so no workload gets zero operations.
    // RunScaling divides by these counts.
    return std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(n) * scale));
  };
  sizes.requests = scaled(sizes.requests);
  sizes.appends = scaled(sizes.appends);
  sizes.lookups = scaled(sizes.lookups);
  sizes.masters = scaled(sizes.masters);
  sizes.jumps = scaled(sizes.jumps);
  return sizes;
}

// All rows and key lists are generated once, before any timing. Every engine is therefore fed and
// queried with identical data, which is what lets their digests be compared.
struct TData {
  std::vector<TRequestRow> requests;
  std::vector<TRequestRow> appends;
  std::vector<TEventRow> events;
  std::vector<std::int32_t> lookup_ids;
  std::vector<std::int32_t> master_ids;
  std::vector<std::int32_t> first_ids;  // 1..masters, the requests a master walk meets first
  // Drawn from 1..requests like the other id lists; B6 passes them to JumpToPositions.
  std::vector<std::int32_t> positions;
};

TData MakeData(const TSizes& sizes) {
  TData data;
  const std::int32_t today = sample::TodayDayNumber();
  data.requests = sample::MakeRequests(sizes.requests, today - 7, 180, 20240901);
  data.appends = sample::MakeRequests(sizes.appends, today, 7, 20240902);
  // Takes the generated requests as input, so it must follow the line that fills data.requests.
  data.events = sample::MakeEvents(data.requests, 20240903);
  // Fixed seed: for the same sizes, each run draws the same ids.
  std::mt19937_64 rng(20240904);
  const auto random_ids = [&](std::size_t count) {
    // Uniform over 1..sizes.requests inclusive; the same value can be drawn more than once.
    std::uniform_int_distribution<std::int32_t> id(1, static_cast<std::int32_t>(sizes.requests));
    std::vector<std::int32_t> ids(count);
    for (auto& v : ids) v = id(rng);
    return ids;
  };
  // All three lists draw from the one rng in this order. Reordering these calls changes which ids
  // each list receives.
  data.lookup_ids = random_ids(sizes.lookups);
  data.master_ids = random_ids(sizes.masters);
  // Sequential ids 1..masters, as many as master_ids, for the ordered B5s and D5 walks.
  for (std::size_t i = 1; i <= sizes.masters; ++i)
    data.first_ids.push_back(static_cast<std::int32_t>(i));
  data.positions = random_ids(sizes.jumps);
  return data;
}

// One engine's register and what has been loaded into it so far.
struct TEngineState {
  std::unique_ptr<TRegisterEngine> main;         // B1 loads it; B3..B7 read it
  std::unique_ptr<TRegisterEngine> append_copy;  // B2 appends to a copy of main
  // EnsureRequests and EnsureEvents test these flags so that later workloads skip loading again.
  // B1's prepare clears both.
  bool requests_loaded = false;
  bool events_loaded = false;
  // Set only by AddSqlite. The dataset workloads D4, D5 and D5r route SQLite to its cursor-level
  // methods when it is set.
  bool is_sqlite = false;
};

struct TResult {
  double seconds = 0;
  // The value the run call returns. Report compares it across engines, and across dataset and
  // cursor workloads, to detect differing results.
  std::uint64_t digest = 0;
  double rss_start_mib = 0;
  double rss_peak_mib = 0;
  // Stays false when prepare or run threw; Report treats such a result as not run.
  bool ran = false;
};

struct TWorkload {
  std::string name;
  std::string what;
  // Set-up outside the timing, then the timed call.
  std::function<void(TEngineState&)> prepare;
  std::function<std::uint64_t(TEngineState&)> run;
  // The tables the workload reads or writes (for the equal memory budget).
  std::vector<std::string_view> tables = {};
};

// The constructor generates the data, sets up the engine states and measures the per-table
// budgets. Register makes one benchmark per workload and engine, Google Benchmark calls Run for
// each, and Report is meant to follow RunSpecifiedBenchmarks. Engine state persists between
// benchmarks, so later workloads reuse what earlier ones loaded.
class TBenchRun {
 public:
  TBenchRun(const TOptions& options, const TSizes& sizes) : options_(options), sizes_(sizes) {
    directory_ = options.directory;
    // An unset or empty TMPDIR falls back to /tmp.
    if (directory_.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern =
          std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarn-bench-XXXXXX";
      // mkdtemp replaces the XXXXXX in the buffer in place, so pattern holds the new directory's
      // name afterwards.
      if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      directory_ = pattern;
      // Only a directory made here is removed by the destructor; a --dir given by the user stays.
      remove_directory_ = true;
    }
    // Paths below are built as directory_ + label, which needs the trailing slash.
    if (directory_.back() != '/') directory_ += '/';
    std::filesystem::create_directories(directory_);
    std::fprintf(stderr, "generating data (%zu requests) ...\n", sizes.requests);
    data_ = MakeData(sizes);
    std::fprintf(stderr, "%zu requests, %zu events, %zu appends\n", data_.requests.size(),
                 data_.events.size(), data_.appends.size());
    // The order of these calls is the order of engine_names_, and so the order in which each
    // workload runs on the engines.
    if (options.tarn_shipped) AddTarn("tarn-shipped", ShippedSettings());
    if (options.tarn_engine) AddTarn("tarn-engine", TSessionSettings{});
    AddSqlite("sqlite");
    // A second SQLite state with its own files. Run recognises the label "sqlite-equal" and sets
    // its cache to the workload's budget.
    AddSqlite("sqlite-equal");
    // The budget of each table under the headline settings: from the tables'
    // shapes (record, page and block sizes, index counts), made empty once.
    TTarnRegister shapes("budget", directory_ + "budget/", HeadlineSettings());
    shapes.Create();
    // Budget() looks tables up with at(), so a workload listing any table other than these two
    // would throw std::out_of_range.
    for (const std::string_view table : {rq::kTable, ev::kTable}) {
      budgets_[table] = shapes.CacheBudgetBytes({table});
    }
    DefineWorkloads();
  }
  // Removal errors go into the ignored error_code, so the destructor does not throw.
  ~TBenchRun() {
    if (remove_directory_) {
      std::error_code ignored;
      std::filesystem::remove_all(directory_, ignored);
    }
  }

  // The lambda holds a reference into workloads_ and the this pointer. Both must stay valid until
  // RunSpecifiedBenchmarks returns, so workloads_ must not grow after this call. Iterations(1)
  // runs each benchmark once. UseManualTime makes Google Benchmark use only the time Run reports,
  // which excludes prepare.
  void Register() {
    for (const TWorkload& workload : workloads_) {
      for (const std::string& engine : engine_names_) {
        benchmark::RegisterBenchmark(
            (workload.name + "/" + engine).c_str(),
            [this, &workload, engine](benchmark::State& state) { Run(state, workload, engine); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }

  // The summary table and the JSON file; answers false when a workload
  // failed or the engines read different results.
  bool Report(const TMachineFacts& before) const;

 private:
  // Matches Headline(): the shipped caches when --tarn includes shipped, otherwise the engine
  // defaults. It is also used to size the budgets.
  TSessionSettings HeadlineSettings() const {
    return options_.tarn_shipped ? ShippedSettings() : TSessionSettings{};
  }
  std::string Headline() const { return options_.tarn_shipped ? "tarn-shipped" : "tarn-engine"; }
  // Empty unless both Tarnvik configurations run; Report skips a second row for an empty name.
  std::string Other() const {
    return options_.tarn_shipped && options_.tarn_engine ? "tarn-engine" : "";
  }
  // The bytes Tarnvik's caches may hold for the tables of `workload`.
  std::int64_t Budget(const TWorkload& workload) const {
    // Sums the per-table budgets, so D5 and D5r, which list both tables, get the request and event
    // budgets added together.
    std::int64_t bytes = 0;
    for (const std::string_view table : workload.tables) bytes += budgets_.at(table);
    return bytes;
  }

  // Each SQLite label gets two database files. B2 appends to the second, so the main file stays as
  // B1 loaded it.
  void AddSqlite(const std::string& label) {
    auto sqlite = std::make_unique<TEngineState>();
    sqlite->is_sqlite = true;
    sqlite->main = std::make_unique<TSqliteRegister>(label, directory_ + label + ".sqlite");
    sqlite->append_copy =
        std::make_unique<TSqliteRegister>(label, directory_ + label + "-append.sqlite");
    engine_names_.push_back(label);
    engines_[label] = std::move(sqlite);
  }

  // Same layout as AddSqlite, with one directory per register instead of one file.
  void AddTarn(const std::string& label, const TSessionSettings& settings) {
    auto state = std::make_unique<TEngineState>();
    state->main = std::make_unique<TTarnRegister>(label, directory_ + label + "/", settings);
    state->append_copy =
        std::make_unique<TTarnRegister>(label, directory_ + label + "-append/", settings);
    engine_names_.push_back(label);
    engines_[label] = std::move(state);
  }

  // Untimed set-up: creates and loads the requests only if no earlier workload did.
  void EnsureRequests(TEngineState& state) {
    if (state.requests_loaded) return;
    state.main->Create();
    state.main->BulkLoadRequests(data_.requests);
    state.requests_loaded = true;
  }
  void EnsureEvents(TEngineState& state) {
    // Events go into the same main register, so its requests are made sure of first.
    EnsureRequests(state);
    if (state.events_loaded) return;
    // Timed only for the stderr note; the events load is set-up and not part of any benchmark
    // figure.
    const auto start = std::chrono::steady_clock::now();
    state.main->BulkLoadEvents(data_.events);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "  (set-up: %zu events loaded into %s in %.2f s)\n", data_.events.size(),
                 state.main->Name().c_str(), took.count());
    state.events_loaded = true;
  }

  void DefineWorkloads() {
    // B1's prepare recreates the main register and clears both flags, so EnsureRequests and
    // EnsureEvents load again after it. Its run times only the bulk load and then marks the
    // requests as loaded for B2..B7.
    workloads_.push_back({"B1", "bulk load of " + std::to_string(sizes_.requests) + " requests",
                          [](TEngineState& s) {
                            s.main->Create();
                            s.requests_loaded = s.events_loaded = false;
                          },
                          [this](TEngineState& s) {
                            const std::uint64_t count = s.main->BulkLoadRequests(data_.requests);
                            s.requests_loaded = true;
                            return count;
                          }});
    workloads_.push_back(
        {"B2", std::to_string(sizes_.appends) + " single appends, shared",
         [this](TEngineState& s) {
           EnsureRequests(s);
           s.main->CopyTo(*s.append_copy);
         },
         [this](TEngineState& s) { return s.append_copy->AppendEach(data_.appends); }});
    workloads_.push_back({"B3", std::to_string(sizes_.lookups) + " look-ups by primary key",
                          [this](TEngineState& s) { EnsureRequests(s); },
                          [this](TEngineState& s) { return s.main->FindByID(data_.lookup_ids); }});
    workloads_.push_back({"B4", "ordered walk of the Time index",
                          [this](TEngineState& s) { EnsureRequests(s); },
                          [](TEngineState& s) { return s.main->WalkTimeOrder(); }});
    workloads_.push_back({"B5", std::to_string(sizes_.masters) + " requests' events by key range",
                          [this](TEngineState& s) { EnsureEvents(s); },
                          [this](TEngineState& s) { return s.main->EventsOf(data_.master_ids); }});
    // The same reads through the dataset layer; SQLite answers them as B4
    // and B5, and the report sets them beside the cursor-level B4 and B5.
    workloads_.push_back({"D4", "B4 through TTarnTable (dataset walk)",
                          [this](TEngineState& s) { EnsureRequests(s); },
                          [](TEngineState& s) {
                            // SQLite answers D4 with the same call as B4, so its D4 figure is a
                            // second B4 measurement.
                            if (s.is_sqlite) return s.main->WalkTimeOrder();
                            // Valid only because every non-SQLite state is built by AddTarn with a
                            // TTarnRegister.
                            const auto& tarn = static_cast<const TTarnRegister&>(*s.main);
                            return DatasetWalkTimeOrder(tarn.Directory(), tarn.Settings());
                          }});
    workloads_.push_back({"B5s",
                          std::to_string(sizes_.masters) + " first requests' events, ID order",
                          [this](TEngineState& s) { EnsureEvents(s); },
                          [this](TEngineState& s) { return s.main->EventsOf(data_.first_ids); }});
    // Gets only the count of first_ids, not the ids themselves. Its digest is compared with B5s,
    // which is given first_ids.
    workloads_.push_back({"D5", "B5s as a TTarnTable master-detail walk",
                          [this](TEngineState& s) { EnsureEvents(s); },
                          [this](TEngineState& s) {
                            if (s.is_sqlite) return s.main->EventsOf(data_.first_ids);
                            const auto& tarn = static_cast<const TTarnRegister&>(*s.main);
                            return DatasetEventsOfWalk(tarn.Directory(), tarn.Settings(),
                                                       data_.first_ids.size());
                          }});
    workloads_.push_back({"D5r", "B5 through TTarnTable master-detail (FindKey)",
                          [this](TEngineState& s) { EnsureEvents(s); },
                          [this](TEngineState& s) {
                            if (s.is_sqlite) return s.main->EventsOf(data_.master_ids);
                            const auto& tarn = static_cast<const TTarnRegister&>(*s.main);
                            return DatasetEventsOf(tarn.Directory(), tarn.Settings(),
                                                   data_.master_ids);
                          }});
    workloads_.push_back(
        {"B6", std::to_string(sizes_.jumps) + " jumps to record numbers",
         [this](TEngineState& s) { EnsureRequests(s); },
         [this](TEngineState& s) { return s.main->JumpToPositions(data_.positions); }});
    workloads_.push_back({"B7",
                          "open and show the newest " + std::to_string(sizes_.newest_rows) +
                              " rows (mean of " + std::to_string(sizes_.opens) + ")",
                          [this](TEngineState& s) { EnsureRequests(s); },
                          [this](TEngineState& s) {
                            // Each open's digest overwrites the last, so only the final open's
                            // digest is compared. Run divides the total time by opens.
                            std::uint64_t digest = 0;
                            for (int i = 0; i < sizes_.opens; ++i)
                              digest = s.main->OpenNewest(sizes_.newest_rows);
                            return digest;
                          }});
    // Keyed by workload name, so renaming a workload above needs the same change here. Any
    // unlisted name falls to the request table's budget.
    for (TWorkload& workload : workloads_) {
      if (workload.name == "B5" || workload.name == "B5s") {
        workload.tables = {ev::kTable};
      } else if (workload.name == "D5" || workload.name == "D5r") {
        workload.tables = {rq::kTable, ev::kTable};
      } else {
        workload.tables = {rq::kTable};
      }
    }
  }

  void Run(benchmark::State& state, const TWorkload& workload, const std::string& engine) {
    TEngineState& engine_state = *engines_.at(engine);
    // Set before prepare, so whatever connections prepare and run open use the workload's budget.
    // For example, D5 gets the request and event budgets summed.
    if (engine == "sqlite-equal") {
      // The cast is valid because AddSqlite builds both registers of this state as
      // TSqliteRegister.
      for (TRegisterEngine* db : {engine_state.main.get(), engine_state.append_copy.get()}) {
        static_cast<TSqliteRegister*>(db)->SetCacheBytes(Budget(workload));
      }
    }
    TResult result;
    try {
      // Outside the timed loop, so loading and copying are excluded from the time.
      workload.prepare(engine_state);
      for (auto _ : state) {
        // Resets the peak so that the peak resident size covers this workload only, though it
        // still includes the generated data held in memory.
        ResetPeakRss();
        result.rss_start_mib = CurrentRssMiB();
        const auto start = std::chrono::steady_clock::now();
        result.digest = workload.run(engine_state);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        result.seconds = took.count();
        // B7's figure is the mean per open; for example, 0.5 s over 50 opens is stored as 0.01 s.
        // SetIterationTime below still receives the total.
        if (workload.name == "B7") result.seconds /= sizes_.opens;
        result.rss_peak_mib = PeakRssMiB();
        state.SetIterationTime(took.count());
      }
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      failed_ = true;
      return;
    }
    result.ran = true;
    state.counters["peak_MiB"] = result.rss_peak_mib;
    TResult& kept = results_[workload.name][engine];
    // When the same workload runs on the same engine more than once, the fastest result is kept.
    if (!kept.ran || result.seconds < kept.seconds) kept = result;
  }

  TOptions options_;
  TSizes sizes_;
  std::string directory_;
  bool remove_directory_ = false;
  TData data_;
  std::vector<std::string> engine_names_;
  std::map<std::string, std::unique_ptr<TEngineState>> engines_;
  std::vector<TWorkload> workloads_;
  // Results by workload name, then by engine label; Run fills it, and Report reads it.
  std::map<std::string, std::map<std::string, TResult>> results_;
  std::map<std::string_view, std::int64_t> budgets_;
  bool failed_ = false;  // a workload raised an error
};

// Six significant digits; for example, 0.0123456789 is written as 0.0123457.
std::string JsonNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Escapes double quotes and backslashes with a backslash and drops bytes below 0x20, such as
// newline and tab. Bytes from 0x80 upward pass through unchanged.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

bool TBenchRun::Report(const TMachineFacts& before) const {
  // Taken after all benchmarks, so the load before and after bracket the whole run.
  const TMachineFacts after = MachineFacts();
  const std::string headline = Headline();
  const std::string other = Other();
  // Starts false if any workload threw. Digest mismatches below can only turn it false.
  bool agree = !failed_;

  std::printf("\nTarnvik / SQLite: %zu requests; %s, %u processors, load %s before, %s after\n",
              sizes_.requests, before.cpu_model.c_str(), before.processors, before.load.c_str(),
              after.load.c_str());
  if (options_.tarn_shipped)
    std::printf("  tarn-shipped: the cache settings the installation ships (%s)\n",
                DescribeCache(ShippedSettings()).c_str());
  if (options_.tarn_engine)
    std::printf("  tarn-engine:  the engine's own session defaults (%s)\n",
                DescribeCache(TSessionSettings{}).c_str());
  std::printf(
      "  sqlite:       SQLite %s, synchronous=OFF, journal_mode=DELETE, default cache "
      "(%s MiB)\n",
      sqlite3_libversion(), MiB(TSqliteRegister("", "").CacheBytes()).c_str());
  std::printf(
      "  sqlite=:      the same at an equal memory budget: cache_size = the bytes %s's\n"
      "                caches may hold for the workload's tables (budget column)\n",
      headline.c_str());
  std::printf("  both without waiting for the disk (ForceBufferFlush off, synchronous=OFF)\n\n");
  std::printf("%-3s %-44s %-12s %9s %9s %6s %9s %6s %8s %8s %8s\n", "", "workload", "tarnvik",
              "tarn s", "sqlite s", "ratio", "sqlite= s", "ratio=", "budget", "peak MiB",
              "sqlt MiB");

  std::string json = "{\n  \"workloads\": [";
  bool first = true;
  // Rows follow the order of workloads_. A workload with no results at all prints nothing.
  for (const TWorkload& workload : workloads_) {
    const auto found = results_.find(workload.name);
    if (found == results_.end()) continue;
    // Null when the engine never ran this workload or its run threw.
    const auto get = [&](const std::string& engine) -> const TResult* {
      const auto it = found->second.find(engine);
      return it == found->second.end() || !it->second.ran ? nullptr : &it->second;
    };
    const TResult* sqlite = get("sqlite");
    const TResult* equal = get("sqlite-equal");
    const TResult* head = get(headline);
    const TResult* second = other.empty() ? nullptr : get(other);
    // A row needs both default SQLite and the headline Tarnvik; anything else prints a note and is
    // left out of the JSON.
    if (sqlite == nullptr || head == nullptr) {
      std::printf("%-3s %-44s (not run on both engines)\n", workload.name.c_str(),
                  workload.what.c_str());
      continue;
    }
    // Every other result is checked against default SQLite's digest. A mismatch is reported but
    // still printed.
    for (const TResult* result : {head, second, equal}) {
      if (result != nullptr && result->digest != sqlite->digest) {
        std::printf("!! %s: the engines read different results\n", workload.name.c_str());
        agree = false;
      }
    }
    const std::int64_t budget = Budget(workload);
    // Stay "-" when sqlite-equal did not run.
    char equal_s[32] = "-";
    char equal_ratio[32] = "-";
    if (equal != nullptr) {
      std::snprintf(equal_s, sizeof equal_s, "%.4f", equal->seconds);
      std::snprintf(equal_ratio, sizeof equal_ratio, "%.2f", head->seconds / equal->seconds);
    }
    // Ratios are Tarnvik over SQLite time: for example, 0.50 s against 0.25 s prints 2.00, meaning
    // Tarnvik took twice as long.
    std::printf("%-3s %-44s %-12s %9.4f %9.4f %6.2f %9s %6s %8s %8.1f %8.1f\n",
                workload.name.c_str(), workload.what.c_str(), headline.c_str(), head->seconds,
                sqlite->seconds, head->seconds / sqlite->seconds, equal_s, equal_ratio,
                MiB(budget).c_str(), head->rss_peak_mib, sqlite->rss_peak_mib);
    if (second != nullptr) {
      char second_equal[32] = "-";
      if (equal != nullptr) {
        std::snprintf(second_equal, sizeof second_equal, "%.2f", second->seconds / equal->seconds);
      }
      std::printf("%-3s %-44s %-12s %9.4f %9s %6.2f %9s %6s %8s %8.1f\n", "", "", other.c_str(),
                  second->seconds, "", second->seconds / sqlite->seconds, "", second_equal, "",
                  second->rss_peak_mib);
    }

    // A comma goes before every object but the first, so the array has no trailing comma.
    json += first ? "\n" : ",\n";
    first = false;
    json += "    {\"name\": " + JsonString(workload.name) +
            ", \"what\": " + JsonString(workload.what) +
            ", \"tarn_s\": " + JsonNumber(head->seconds) +
            ", \"sqlite_s\": " + JsonNumber(sqlite->seconds) +
            ", \"ratio\": " + JsonNumber(head->seconds / sqlite->seconds) +
            ", \"tarn_budget_bytes\": " + std::to_string(budget) +
            ", \"sqlite_default_cache_bytes\": " +
            std::to_string(TSqliteRegister("", "").CacheBytes()) +
            ", \"tarn_peak_rss_mib\": " + JsonNumber(head->rss_peak_mib) +
            ", \"sqlite_peak_rss_mib\": " + JsonNumber(sqlite->rss_peak_mib);
    if (equal != nullptr) {
      json += ", \"sqlite_equal_s\": " + JsonNumber(equal->seconds) +
              ", \"ratio_equal\": " + JsonNumber(head->seconds / equal->seconds);
    }
    if (second != nullptr) {
      json += ", \"tarn_engine_s\": " + JsonNumber(second->seconds) +
              ", \"ratio_engine\": " + JsonNumber(second->seconds / sqlite->seconds) +
              ", \"tarn_engine_peak_rss_mib\": " + JsonNumber(second->rss_peak_mib);
    }
    json += "}";
  }
  json += "\n  ],\n  \"tarn_settings\": " + JsonString(headline) +
          ",\n  \"cache\": " + JsonString(DescribeCache(HeadlineSettings())) +
          ",\n  \"requests\": " + std::to_string(sizes_.requests) +
          ",\n  \"sqlite_version\": " + JsonString(sqlite3_libversion()) +
          ",\n  \"machine\": {\"processors\": " + std::to_string(before.processors) +
          ", \"cpu\": " + JsonString(before.cpu_model) +
          ", \"load_before\": " + JsonString(before.load) +
          ", \"load_after\": " + JsonString(after.load) + "}\n}\n";
  // What the dataset layer costs over the cursors it drives.
  for (const auto& [dataset_name, cursor_name] :
       {std::pair<std::string, std::string>{"D4", "B4"}, {"D5", "B5s"}, {"D5r", "B5"}}) {
    const auto dataset = results_.find(dataset_name);
    const auto cursor = results_.find(cursor_name);
    if (dataset == results_.end() || cursor == results_.end()) continue;
    // Only the Tarnvik configurations are compared here. SQLite answers the dataset workloads with
    // its cursor calls, which makes such a ratio uninformative.
    for (const std::string& engine : {headline, other}) {
      const auto d = dataset->second.find(engine);
      const auto c = cursor->second.find(engine);
      // An empty other, meaning only one Tarnvik configuration ran, and missing results are
      // skipped.
      if (engine.empty() || d == dataset->second.end() || c == cursor->second.end()) continue;
      if (d->second.digest != c->second.digest) {
        std::printf("!! %s and %s read different results on %s\n", dataset_name.c_str(),
                    cursor_name.c_str(), engine.c_str());
        agree = false;
      }
      // Dataset time over cursor time on the same engine: for example, 0.30 s over 0.20 s gives
      // 1.50.
      std::printf("%s / %s on %-13s %.4f s / %.4f s = %.2f\n", dataset_name.c_str(),
                  cursor_name.c_str(), engine.c_str(), d->second.seconds, c->second.seconds,
                  d->second.seconds / c->second.seconds);
    }
  }
  std::printf(
      "\nratio = Tarnvik time / SQLite time (below 1: Tarnvik faster), ratio= the same against "
      "SQLite at the equal budget; budget = the bytes Tarnvik's caches may hold for the "
      "workload's tables, MiB; peak = peak resident size of the whole process while the "
      "workload ran (generated data included), MiB\n");
  // The JSON is written even when the engines disagreed; only a failed write answers false here.
  if (!options_.json_path.empty()) {
    std::ofstream out(options_.json_path);
    out << json;
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", options_.json_path.c_str());
      return false;
    }
  }
  return agree;
}

// ---- the scaling run ------------------------------------------------------------

// B3, B4, B5 and B7 at each size, Tarnvik with the headline settings and
// SQLite with its default cache, as time per operation: per look-up (B3),
// per row walked (B4), per request whose events are read (B5), per open
// (B7). Answers false when the engines read different results.
bool RunScaling(const TOptions& options) {
  // Chooses the headline configuration the same way as TBenchRun::HeadlineSettings and Headline.
  const TSessionSettings settings = options.tarn_shipped ? ShippedSettings() : TSessionSettings{};
  const std::string label = options.tarn_shipped ? "tarn-shipped" : "tarn-engine";
  std::string directory = options.directory;
  bool remove = false;
  if (directory.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarn-scaling-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory = pattern;
    remove = true;
  }
  if (directory.back() != '/') directory += '/';
  const TMachineFacts before = MachineFacts();
  std::printf("Scaling: time per operation, %s (%s) and SQLite %s (default cache)\n", label.c_str(),
              DescribeCache(settings).c_str(), sqlite3_libversion());
  std::printf("%-10s %-4s %12s %14s %14s %8s\n", "requests", "", "operations", "tarn us/op",
              "sqlite us/op", "ratio");
  bool agree = true;
  // Each size gets fresh data and its own subdirectory. Both engines are loaded with requests and
  // events, untimed, before the steps.
  for (const std::size_t size : options.scaling) {
    const TSizes sizes = ScaledSizes(size);
    std::fprintf(stderr, "generating data (%zu requests) ...\n", size);
    const TData data = MakeData(sizes);
    const std::string where = directory + std::to_string(size) + "/";
    std::filesystem::create_directories(where);
    TTarnRegister tarn(label, where + "tarn/", settings);
    TSqliteRegister sqlite("sqlite", where + "register.sqlite");
    for (TRegisterEngine* engine :
         {static_cast<TRegisterEngine*>(&tarn), static_cast<TRegisterEngine*>(&sqlite)}) {
      engine->Create();
      engine->BulkLoadRequests(data.requests);
      engine->BulkLoadEvents(data.events);
    }
    struct TStep {
      const char* name;
      std::size_t operations;
      std::function<std::uint64_t(TRegisterEngine&)> run;
    };
    // Each step's operation count is what its time is divided by. For B4 this is every request
    // walked.
    const TStep steps[] = {
        {"B3", data.lookup_ids.size(),
         [&](TRegisterEngine& e) { return e.FindByID(data.lookup_ids); }},
        {"B4", data.requests.size(), [](TRegisterEngine& e) { return e.WalkTimeOrder(); }},
        {"B5", data.master_ids.size(),
         [&](TRegisterEngine& e) { return e.EventsOf(data.master_ids); }},
        {"B7", static_cast<std::size_t>(sizes.opens),
         [&](TRegisterEngine& e) {
           std::uint64_t digest = 0;
           for (int i = 0; i < sizes.opens; ++i) digest = e.OpenNewest(sizes.newest_rows);
           return digest;
         }},
    };
    // Each step runs Tarnvik first, then SQLite, with the same data. Their digests must match.
    for (const TStep& step : steps) {
      double seconds[2] = {0, 0};
      std::uint64_t digests[2] = {0, 0};
      int i = 0;
      for (TRegisterEngine* engine :
           {static_cast<TRegisterEngine*>(&tarn), static_cast<TRegisterEngine*>(&sqlite)}) {
        const auto start = std::chrono::steady_clock::now();
        digests[i] = step.run(*engine);
        seconds[i] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++i;
      }
      if (digests[0] != digests[1]) {
        std::printf("!! %s at %zu: the engines read different results\n", step.name, size);
        agree = false;
      }
      const double ops = static_cast<double>(step.operations);
      // Microseconds per operation: for example, 200,000 look-ups in 0.4 s gives 2.000. The ratio
      // divides the raw times, so the operation count cancels out.
      std::printf("%-10zu %-4s %12zu %14.3f %14.3f %8.2f\n", size, step.name, step.operations,
                  seconds[0] / ops * 1e6, seconds[1] / ops * 1e6, seconds[0] / seconds[1]);
      // Flushed per line, so results appear while the larger sizes are still running.
      std::fflush(stdout);
    }
    std::error_code ignored;
    // Removes this size's files before the next size is generated.
    std::filesystem::remove_all(where, ignored);
  }
  const TMachineFacts after = MachineFacts();
  std::printf("%s, %u processors, load %s before, %s after\n", before.cpu_model.c_str(),
              before.processors, before.load.c_str(), after.load.c_str());
  if (remove) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  return agree;
}

}  // namespace
}  // namespace tarn::bench

int main(int argc, char** argv) {
  using namespace tarn::bench;
  // Must come before benchmark::Initialize, which would otherwise see this program's own options.
  const TOptions options = ParseOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Anything left that neither parser knows ends the program with code 2.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  if (!options.scaling.empty()) return RunScaling(options) ? 0 : 1;
  // Taken before data generation, so the load before reflects the machine at start.
  const TMachineFacts before = MachineFacts();
  TBenchRun run(options, ScaledSizes(options.size));
  run.Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Exit code 1 when a workload failed, the engines' digests differed or the JSON file could not
  // be written.
  return run.Report(before) ? 0 : 1;
}
