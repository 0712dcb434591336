// tarn_stress: multi-process stress and crash runs on the register's tables.
//
//   tarn_stress [--processes N] [--seconds S] [--seed X] [--dir DIR] [--keep]
//       N processes (default 4) change and read the shared Request and Event
//       tables for S seconds (default 10); then the ledgers, `tarn verify`
//       and the lock bytes are checked (stress_run.h).
//   tarn_stress crash [--kills K] [--seed X] [--dir DIR] [--keep]
//       K times (default 100) a writing process is killed with SIGKILL; after
//       each kill the table is checked, repaired when `tarn verify` finds
//       damage, and compared with what the writer reported (crash_run.h).
//
// The same program is started again as the worker and the writer of those
// runs, with the internal options --worker and --crash-writer.
#include <charconv>
#include <chrono>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/stress/crash_run.h"
#include "tools/stress/stress_run.h"
#include "tools/stress/stress_worker.h"

namespace tarn::stress {
namespace {

constexpr std::string_view kUsage =
    "usage: tarn_stress [--processes N] [--seconds S] [--seed X] [--dir DIR] [--keep]\n"
    "       tarn_stress crash [--kills K] [--seed X] [--dir DIR] [--keep]\n";

class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "--name value" pairs and "--flag" words.
class TOptions {
 public:
  TOptions(std::span<const std::string> args, std::span<const std::string_view> flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& word = args[i];
      if (word.rfind("--", 0) != 0) throw EUsage("unexpected argument '" + word + "'");
      const std::string name = word.substr(2);
      bool flag = false;
      for (const std::string_view f : flags) flag = flag || f == name;
      if (flag) {
        values_.emplace_back(name, "");
      } else {
        if (i + 1 >= args.size()) throw EUsage("--" + name + " needs a value");
        values_.emplace_back(name, args[++i]);
      }
    }
  }
  std::optional<std::string> Get(std::string_view name) {
    for (auto it = values_.begin(); it != values_.end(); ++it) {
      if (it->first == name) {
        std::string value = it->second;
        values_.erase(it);
        return value;
      }
    }
    return std::nullopt;
  }
  bool Flag(std::string_view name) { return Get(name).has_value(); }
  template <class T>
  T Number(std::string_view name, T fallback) {
    const std::optional<std::string> text = Get(name);
    if (!text) return fallback;
    T value{};
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) {
      throw EUsage("--" + std::string(name) + ": '" + *text + "' is not a number");
    }
    return value;
  }
  // Raises EUsage for an option nobody asked for.
  void ExpectAllUsed() const {
    if (!values_.empty()) throw EUsage("unknown option --" + values_.front().first);
  }

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

std::uint64_t DefaultSeed() {
  return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) %
         1000000007ull;
}

std::vector<std::int32_t> ParseIds(const std::string& text) {
  std::vector<std::int32_t> ids;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    ids.push_back(std::stoi(text.substr(start, end - start)));
    start = end + 1;
  }
  return ids;
}

int Main(std::span<const std::string> args) {
  static constexpr std::string_view kFlags[] = {"keep"};
  if (!args.empty() && args[0] == "--worker") {
    TOptions options(args, {});
    TWorkerOptions worker;
    worker.worker = options.Number<int>("worker", 1);
    worker.directory = options.Get("dir").value_or("");
    worker.seed = options.Number<std::uint64_t>("seed", 1);
    worker.seconds = options.Number<double>("seconds", 10);
    worker.counter_ids = ParseIds(options.Get("counters").value_or(""));
    worker.ledger_path = options.Get("ledger").value_or("");
    options.ExpectAllUsed();
    return RunWorker(worker);
  }
  if (!args.empty() && args[0] == "--crash-writer") {
    TOptions options(args, {});
    TCrashWriterOptions writer;
    writer.directory = options.Get("dir").value_or("");
    writer.round = options.Number<int>("crash-writer", 1);
    writer.seed = options.Number<std::uint64_t>("seed", 1);
    writer.kill_at_write = options.Number<std::int64_t>("kill-at-write", 0);
    options.ExpectAllUsed();
    return RunCrashWriter(writer);
  }
  if (!args.empty() && args[0] == "crash") {
    TOptions options(args.subspan(1), kFlags);
    TCrashOptions crash;
    crash.kills = options.Number<int>("kills", crash.kills);
    crash.seed = options.Number<std::uint64_t>("seed", DefaultSeed());
    crash.directory = options.Get("dir").value_or("");
    crash.keep = options.Flag("keep");
    options.ExpectAllUsed();
    if (crash.kills < 1) throw EUsage("--kills must be at least 1");
    return RunCrash(crash);
  }
  TOptions options(args, kFlags);
  TStressOptions stress;
  stress.processes = options.Number<int>("processes", stress.processes);
  stress.seconds = options.Number<double>("seconds", stress.seconds);
  stress.seed = options.Number<std::uint64_t>("seed", DefaultSeed());
  stress.directory = options.Get("dir").value_or("");
  stress.keep = options.Flag("keep");
  options.ExpectAllUsed();
  if (stress.processes < 1 || stress.processes > 64) throw EUsage("--processes must be 1..64");
  if (stress.seconds <= 0) throw EUsage("--seconds must be above 0");
  return RunStress(stress);
}

}  // namespace
}  // namespace tarn::stress

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return tarn::stress::Main(args);
  } catch (const tarn::stress::EUsage& error) {
    std::cerr << "tarn_stress: " << error.what() << '\n' << tarn::stress::kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "tarn_stress: " << error.what() << '\n';
    return 2;
  }
}
