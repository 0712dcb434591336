// tarn_bench: the register's workloads B1..B7 on Tarnvik's engine and on
// SQLite, in one process run, on the same generated data, both without
// waiting for the disk (Tarnvik ForceBufferFlush off; SQLite synchronous=OFF
// with the rollback journal). Tarnvik runs once with the session settings
// of an installation (the defaults) and once with larger caches set through
// the same session settings. Prints per workload the times, the ratios
// Tarnvik/SQLite and the peak resident memory of each run; --json FILE
// writes the figures as JSON. See bench/README.md.
//
// Own options (the rest go to Google Benchmark):
//   --json FILE      write {"workloads": [{"name", "tarn_s", "sqlite_s", "ratio", ...}]}
//   --size N         requests in the table (default 200000); the other workload
//                    sizes follow in proportion (--size 10000 for a quick run)
//   --tarn=WHICH     default | raised | both (default both)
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

#include "bench/bench_machine.h"
#include "bench/sqlite_register.h"
#include "bench/tarn_register.h"
#include "sample/register_content.h"

namespace tarn::bench {
namespace {

// ---- options ---------------------------------------------------------------------

struct TOptions {
  std::string json_path;
  std::size_t size = 200000;
  bool tarn_default = true;
  bool tarn_raised = true;
  std::string directory;
};

// The larger caches an installation can choose through the session's cache
// settings: 1 MiB of records per data file and 128 pages per index
// (RecordCacheBytes), 2048 blob blocks of 512 bytes (BlobCacheBytes).
TSessionSettings RaisedCacheSettings() {
  TSessionSettings settings;
  settings.RecordCacheBytes = 1 << 20;
  settings.RecordCacheLimit = 8192;
  settings.BlobCacheBytes = 1 << 20;
  settings.BlobCacheLimit = 8192;
  return settings;
}

std::string DescribeCache(const TSessionSettings& s) {
  return "RecordCacheBytes " + std::to_string(s.RecordCacheBytes) + ", RecordCacheLimit " +
         std::to_string(s.RecordCacheLimit) + ", BlobCacheBytes " +
         std::to_string(s.BlobCacheBytes) + ", BlobCacheLimit " + std::to_string(s.BlobCacheLimit);
}

// Takes this program's options out of argv; the rest stay for Google Benchmark.
TOptions ParseOptions(int& argc, char** argv) {
  TOptions options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const std::string& name) -> std::optional<std::string> {
      if (arg == name && i + 1 < argc) return std::string(argv[++i]);
      if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
      return std::nullopt;
    };
    if (auto v = value("--json")) {
      options.json_path = *v;
    } else if (auto v = value("--size")) {
      options.size = static_cast<std::size_t>(std::stoull(*v));
    } else if (auto v = value("--dir")) {
      options.directory = *v;
    } else if (auto v = value("--tarn")) {
      options.tarn_default = *v == "default" || *v == "both";
      options.tarn_raised = *v == "raised" || *v == "both";
      if (!options.tarn_default && !options.tarn_raised) {
        std::fprintf(stderr, "--tarn takes default, raised or both\n");
        std::exit(2);
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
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
  int newest_rows = 40;           // B7
  int opens = 50;                 // B7 is timed over this many opens (mean reported)
};

// The full sizes above for 200,000 requests; other table sizes scale them.
TSizes ScaledSizes(std::size_t requests) {
  TSizes sizes;
  const double scale = static_cast<double>(requests) / static_cast<double>(sizes.requests);
  const auto scaled = [&](std::size_t n) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(n) * scale));
  };
  sizes.requests = scaled(sizes.requests);
  sizes.appends = scaled(sizes.appends);
  sizes.lookups = scaled(sizes.lookups);
  sizes.masters = scaled(sizes.masters);
  sizes.jumps = scaled(sizes.jumps);
  return sizes;
}

struct TData {
  std::vector<TRequestRow> requests;
  std::vector<TRequestRow> appends;
  std::vector<TEventRow> events;
  std::vector<std::int32_t> lookup_ids;
  std::vector<std::int32_t> master_ids;
  std::vector<std::int32_t> positions;
};

TData MakeData(const TSizes& sizes) {
  TData data;
  const std::int32_t today = TodayDayNumber();
  data.requests = MakeRequests(sizes.requests, today - 7, 180, 20240901);
  data.appends = MakeRequests(sizes.appends, today, 7, 20240902);
  data.events = MakeEvents(data.requests, 20240903);
  std::mt19937_64 rng(20240904);
  const auto random_ids = [&](std::size_t count) {
    std::uniform_int_distribution<std::int32_t> id(1, static_cast<std::int32_t>(sizes.requests));
    std::vector<std::int32_t> ids(count);
    for (auto& v : ids) v = id(rng);
    return ids;
  };
  data.lookup_ids = random_ids(sizes.lookups);
  data.master_ids = random_ids(sizes.masters);
  data.positions = random_ids(sizes.jumps);
  return data;
}

// One engine's register and what has been loaded into it so far.
struct TEngineState {
  std::unique_ptr<TRegisterEngine> main;         // B1 loads it; B3..B7 read it
  std::unique_ptr<TRegisterEngine> append_copy;  // B2 appends to a copy of main
  bool requests_loaded = false;
  bool events_loaded = false;
  bool is_sqlite = false;
};

struct TResult {
  double seconds = 0;
  std::uint64_t digest = 0;
  double rss_start_mib = 0;
  double rss_peak_mib = 0;
  bool ran = false;
};

struct TWorkload {
  std::string name;
  std::string what;
  // Set-up outside the timing, then the timed call.
  std::function<void(TEngineState&)> prepare;
  std::function<std::uint64_t(TEngineState&)> run;
};

class TBenchRun {
 public:
  TBenchRun(const TOptions& options, const TSizes& sizes) : options_(options), sizes_(sizes) {
    directory_ = options.directory;
    if (directory_.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern =
          std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarn-bench-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      directory_ = pattern;
      remove_directory_ = true;
    }
    if (directory_.back() != '/') directory_ += '/';
    std::filesystem::create_directories(directory_);
    std::fprintf(stderr, "generating data (%zu requests) ...\n", sizes.requests);
    data_ = MakeData(sizes);
    std::fprintf(stderr, "%zu requests, %zu events, %zu appends\n", data_.requests.size(),
                 data_.events.size(), data_.appends.size());
    if (options.tarn_default) AddTarn("tarn-default", TSessionSettings{});
    if (options.tarn_raised) AddTarn("tarn-raised", RaisedCacheSettings());
    auto sqlite = std::make_unique<TEngineState>();
    sqlite->is_sqlite = true;
    sqlite->main = std::make_unique<TSqliteRegister>("sqlite", directory_ + "register.sqlite");
    sqlite->append_copy =
        std::make_unique<TSqliteRegister>("sqlite", directory_ + "register-append.sqlite");
    engine_names_.push_back("sqlite");
    engines_["sqlite"] = std::move(sqlite);
    DefineWorkloads();
  }
  ~TBenchRun() {
    if (remove_directory_) {
      std::error_code ignored;
      std::filesystem::remove_all(directory_, ignored);
    }
  }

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
  void AddTarn(const std::string& label, const TSessionSettings& settings) {
    auto state = std::make_unique<TEngineState>();
    state->main = std::make_unique<TTarnRegister>(label, directory_ + label + "/", settings);
    state->append_copy =
        std::make_unique<TTarnRegister>(label, directory_ + label + "-append/", settings);
    engine_names_.push_back(label);
    engines_[label] = std::move(state);
  }

  void EnsureRequests(TEngineState& state) {
    if (state.requests_loaded) return;
    state.main->Create();
    state.main->BulkLoadRequests(data_.requests);
    state.requests_loaded = true;
  }
  void EnsureEvents(TEngineState& state) {
    EnsureRequests(state);
    if (state.events_loaded) return;
    const auto start = std::chrono::steady_clock::now();
    state.main->BulkLoadEvents(data_.events);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "  (set-up: %zu events loaded into %s in %.2f s)\n", data_.events.size(),
                 state.main->Name().c_str(), took.count());
    state.events_loaded = true;
  }

  void DefineWorkloads() {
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
    workloads_.push_back(
        {"B6", std::to_string(sizes_.jumps) + " jumps to record numbers",
         [this](TEngineState& s) { EnsureRequests(s); },
         [this](TEngineState& s) { return s.main->JumpToPositions(data_.positions); }});
    workloads_.push_back({"B7",
                          "open and show the newest " + std::to_string(sizes_.newest_rows) +
                              " rows (mean of " + std::to_string(sizes_.opens) + ")",
                          [this](TEngineState& s) { EnsureRequests(s); },
                          [this](TEngineState& s) {
                            std::uint64_t digest = 0;
                            for (int i = 0; i < sizes_.opens; ++i)
                              digest = s.main->OpenNewest(sizes_.newest_rows);
                            return digest;
                          }});
  }

  void Run(benchmark::State& state, const TWorkload& workload, const std::string& engine) {
    TEngineState& engine_state = *engines_.at(engine);
    TResult result;
    try {
      workload.prepare(engine_state);
      for (auto _ : state) {
        ResetPeakRss();
        result.rss_start_mib = CurrentRssMiB();
        const auto start = std::chrono::steady_clock::now();
        result.digest = workload.run(engine_state);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        result.seconds = took.count();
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
  std::map<std::string, std::map<std::string, TResult>> results_;
  bool failed_ = false;  // a workload raised an error
};

std::string JsonNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

bool TBenchRun::Report(const TMachineFacts& before) const {
  const TMachineFacts after = MachineFacts();
  // The headline figures are those of the installation's own settings when
  // that run was made; the larger caches are reported beside them.
  const std::string headline = options_.tarn_default ? "tarn-default" : "tarn-raised";
  const std::string other = options_.tarn_default && options_.tarn_raised ? "tarn-raised" : "";
  const TSessionSettings head_settings =
      options_.tarn_default ? TSessionSettings{} : RaisedCacheSettings();
  bool agree = !failed_;

  std::printf("\nTarnvik / SQLite: %zu requests; %s, %u processors, load %s before, %s after\n",
              sizes_.requests, before.cpu_model.c_str(), before.processors, before.load.c_str(),
              after.load.c_str());
  if (options_.tarn_default)
    std::printf("  tarn-default: the installation's session settings (%s)\n",
                DescribeCache(TSessionSettings{}).c_str());
  if (options_.tarn_raised)
    std::printf("  tarn-raised:  larger caches through the session settings (%s)\n",
                DescribeCache(RaisedCacheSettings()).c_str());
  std::printf("  sqlite:       SQLite %s, synchronous=OFF, journal_mode=DELETE, default cache\n",
              sqlite3_libversion());
  std::printf("  both without waiting for the disk (ForceBufferFlush off, synchronous=OFF)\n\n");
  std::printf("%-3s %-46s %-13s %10s %10s %7s %9s %9s\n", "", "workload", "tarnvik", "tarn s",
              "sqlite s", "ratio", "peak MiB", "sqlt MiB");

  std::string json = "{\n  \"workloads\": [";
  bool first = true;
  for (const TWorkload& workload : workloads_) {
    const auto found = results_.find(workload.name);
    if (found == results_.end()) continue;
    const auto get = [&](const std::string& engine) -> const TResult* {
      const auto it = found->second.find(engine);
      return it == found->second.end() || !it->second.ran ? nullptr : &it->second;
    };
    const TResult* sqlite = get("sqlite");
    const TResult* head = get(headline);
    const TResult* second = other.empty() ? nullptr : get(other);
    if (sqlite == nullptr || head == nullptr) {
      std::printf("%-3s %-46s (not run on both engines)\n", workload.name.c_str(),
                  workload.what.c_str());
      continue;
    }
    for (const TResult* tarn : {head, second}) {
      if (tarn != nullptr && tarn->digest != sqlite->digest) {
        std::printf("!! %s: Tarnvik and SQLite read different results\n", workload.name.c_str());
        agree = false;
      }
    }
    std::printf("%-3s %-46s %-13s %10.4f %10.4f %7.2f %9.1f %9.1f\n", workload.name.c_str(),
                workload.what.c_str(), headline.c_str(), head->seconds, sqlite->seconds,
                head->seconds / sqlite->seconds, head->rss_peak_mib, sqlite->rss_peak_mib);
    if (second != nullptr) {
      std::printf("%-3s %-46s %-13s %10.4f %10s %7.2f %9.1f\n", "", "", other.c_str(),
                  second->seconds, "", second->seconds / sqlite->seconds, second->rss_peak_mib);
    }

    json += first ? "\n" : ",\n";
    first = false;
    json += "    {\"name\": " + JsonString(workload.name) +
            ", \"what\": " + JsonString(workload.what) +
            ", \"tarn_s\": " + JsonNumber(head->seconds) +
            ", \"sqlite_s\": " + JsonNumber(sqlite->seconds) +
            ", \"ratio\": " + JsonNumber(head->seconds / sqlite->seconds) +
            ", \"tarn_peak_rss_mib\": " + JsonNumber(head->rss_peak_mib) +
            ", \"sqlite_peak_rss_mib\": " + JsonNumber(sqlite->rss_peak_mib);
    if (second != nullptr) {
      json += ", \"tarn_raised_s\": " + JsonNumber(second->seconds) +
              ", \"ratio_raised\": " + JsonNumber(second->seconds / sqlite->seconds) +
              ", \"tarn_raised_peak_rss_mib\": " + JsonNumber(second->rss_peak_mib);
    }
    json += "}";
  }
  json += "\n  ],\n  \"tarn_settings\": " + JsonString(headline) +
          ",\n  \"cache\": " + JsonString(DescribeCache(head_settings)) +
          ",\n  \"requests\": " + std::to_string(sizes_.requests) +
          ",\n  \"sqlite_version\": " + JsonString(sqlite3_libversion()) +
          ",\n  \"machine\": {\"processors\": " + std::to_string(before.processors) +
          ", \"cpu\": " + JsonString(before.cpu_model) +
          ", \"load_before\": " + JsonString(before.load) +
          ", \"load_after\": " + JsonString(after.load) + "}\n}\n";
  std::printf(
      "\nratio = Tarnvik time / SQLite time (below 1: Tarnvik faster); peak = peak resident size "
      "of the whole process while the workload ran (generated data included), MiB\n");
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

}  // namespace
}  // namespace tarn::bench

int main(int argc, char** argv) {
  using namespace tarn::bench;
  const TOptions options = ParseOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const TMachineFacts before = MachineFacts();
  TBenchRun run(options, ScaledSizes(options.size));
  run.Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return run.Report(before) ? 0 : 1;
}
