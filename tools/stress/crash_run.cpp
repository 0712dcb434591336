#include "tools/stress/crash_run.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "app/schema/register_schema.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/os_file.h"
#include "engine/maintenance/table_repair.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "tools/stress/child_process.h"
#include "tools/stress/lock_probe.h"
#include "tools/stress/register_records.h"
#include "tools/stress/register_setup.h"
#include "tools/stress/stress_content.h"
#include "tools/stress/table_check.h"
#include "tools/table_ref.h"
#include "tools/tool_error.h"

namespace tarn::stress {
namespace {

namespace rq = schema::request;
using TClock = std::chrono::steady_clock;

constexpr std::string_view kWriterOwner = "crash";

// ---- the writer ---------------------------------------------------------------

// One line to the parent, written at once and whole before the writer goes on.
void Say(const std::string& line) {
  const std::string text = line + '\n';
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) _exit(4);  // the parent has gone
    done += static_cast<std::size_t>(n);
  }
}

struct TWritten {
  std::int32_t id = 0;
  std::string label;
  std::int32_t version = 1;
};

class TCrashWriter {
 public:
  explicit TCrashWriter(const TCrashWriterOptions& options)
      : options_(options),
        random_(options.seed),
        directory_(session_.OpenDirectory("", options.directory)),
        cursor_(directory_),
        access_(cursor_) {
    cursor_.SetTableName(rq::kTable);
  }

  void Run() {
    cursor_.OpenCursor();
    std::optional<TOsFaultScope> killer;
    if (options_.kill_at_write > 0) {
      killer.emplace([this](TOsCall call, std::string_view) {
        if (call == TOsCall::kWrite && ++writes_ >= options_.kill_at_write) raise(SIGKILL);
        return 0;
      });
    }
    Say("R");
    for (;;) {
      const std::uint32_t pick = random_() % 100;
      if (written_.empty() || pick < 60) {
        Append();
      } else if (pick < 85) {
        Modify();
      } else {
        Delete();
      }
    }
  }

 private:
  std::uint32_t MemoLength() {
    const std::uint32_t kind = random_() % 10;
    if (kind < 2) return 0;
    if (kind < 7) return 1 + random_() % 480;
    return 480 + random_() % 2500;
  }

  void Append() {
    const std::string label =
        "c" + std::to_string(options_.round) + "-" + std::to_string(++serial_);
    const std::uint32_t memo_length = MemoLength();
    Say("B append " + label);
    TImage image = access_.NewImage();
    access_.FillRequest(image, label, 1, kWriterOwner);
    if (memo_length > 0)
      access_.PutBlobValue(image, rq::kFreeText, MemoText(label, 1, memo_length));
    cursor_.AppendRecord(image.data());
    access_.FreeBlobs();
    const std::int32_t id = access_.Int(image, rq::kID).value_or(0);
    written_.push_back({id, label, 1});
    Say("A append " + std::to_string(id) + " " + label + " " + std::to_string(memo_length));
  }

  void Modify() {
    TWritten& record = written_[random_() % written_.size()];
    const std::int32_t version = record.version + 1;
    const bool memo = random_() % 2 == 0;
    const std::uint32_t memo_length = memo ? MemoLength() : 0;
    Say("B modify " + std::to_string(record.id));
    if (!access_.SeekId(record.id)) throw std::runtime_error("own request is gone");
    TImage image = access_.Buffer();
    cursor_.GetCurRecord(image.data());
    cursor_.GetCurRecord(image.data(), true);
    access_.FillRequest(image, record.label, version, kWriterOwner);
    if (memo) {
      access_.PutBlobValue(image, rq::kFreeText, MemoText(record.label, version, memo_length));
    }
    cursor_.ModifyRecord(image.data());
    access_.FreeBlobs();
    record.version = version;
    Say("A modify " + std::to_string(record.id) + " " + std::to_string(version) +
        (memo ? " " + std::to_string(memo_length) : std::string()));
  }

  void Delete() {
    const std::size_t at = random_() % written_.size();
    const std::int32_t id = written_[at].id;
    Say("B delete " + std::to_string(id));
    if (!access_.SeekId(id)) throw std::runtime_error("own request is gone");
    TImage image = access_.Buffer();
    cursor_.GetCurRecord(image.data());
    cursor_.DeleteRecord(image.data());
    written_.erase(written_.begin() + static_cast<std::ptrdiff_t>(at));
    Say("A delete " + std::to_string(id));
  }

  const TCrashWriterOptions& options_;
  std::mt19937_64 random_;
  TDataSession session_;
  TDataDirectory& directory_;
  TDataCursor cursor_;
  TRecordAccess access_;
  std::vector<TWritten> written_;
  std::int64_t serial_ = 0;
  std::int64_t writes_ = 0;
};

// ---- the parent -----------------------------------------------------------------

struct TInFlight {
  std::string kind;  // "append", "modify", "delete"
  std::string label;
  std::int32_t id = 0;
};

struct TCrashStats {
  int kills_by_write = 0;
  int kills_by_timer = 0;
  int damaged = 0;                     // kills after which verify found damage
  int engine_refused = 0;              // of those, the engine reported an error walking the table
  std::int64_t changes = 0;            // changes that returned
  std::map<std::string, int> repairs;  // repair actions by their first words
};

// Applies the writer's report lines to the expectation; answers the change
// in flight at the kill, if any, and an error the writer reported.
std::optional<TInFlight> ApplyReport(const std::vector<std::string>& lines,
                                     TExpectation& expectation, TCrashStats& stats,
                                     std::string& error) {
  std::optional<TInFlight> in_flight;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string tag;
    std::string kind;
    words >> tag >> kind;
    if (tag == "E") {
      error = line.substr(2);
    } else if (tag == "B") {
      TInFlight change{kind, "", 0};
      if (kind == "append") {
        words >> change.label;
      } else {
        words >> change.id;
        change.label = expectation.requests[change.id].label;
      }
      in_flight = change;
    } else if (tag == "A") {
      ++stats.changes;
      std::int32_t id = 0;
      words >> id;
      if (kind == "append") {
        TExpectedRequest& want = expectation.requests[id];
        want.owner = kWriterOwner;
        words >> want.label >> want.memo_length;
      } else if (kind == "modify") {
        TExpectedRequest& want = expectation.requests[id];
        words >> want.version;
        if (words >> want.memo_length) want.memo_version = want.version;
      } else if (kind == "delete") {
        expectation.requests.erase(id);
      }
      in_flight.reset();
    }
  }
  return in_flight;
}

// Walks a damaged table in its orders: the engine may refuse with its own
// errors but must neither crash nor loop. Answers a fault, or "".
std::string WalkDamagedTable(const std::string& directory, bool& refused) {
  try {
    TDataSession session;
    TDataDirectory& dir = session.OpenDirectory("", directory);
    TDataCursor cursor(dir);
    cursor.SetTableName(rq::kTable);
    cursor.OpenCursor();
    std::vector<std::uint8_t> image(cursor.RecordSize());
    for (const std::string_view index : {std::string_view(), rq::kIndexTime, rq::kIndexName}) {
      cursor.SetIndexName(index);
      cursor.SetToBegin();
      const std::int64_t limit = 10 * (static_cast<std::int64_t>(cursor.GetRecordCount()) + 100);
      std::int64_t steps = 0;
      while (cursor.GetNextRecord(image.data()) == 0) {
        if (++steps > limit) return "a walk of the damaged table does not end";
      }
    }
  } catch (const ETarnEngineError&) {
    refused = true;
  } catch (const std::exception& error) {
    return std::string("walking the damaged table raised a non-engine error: ") + error.what();
  }
  return "";
}

class TCrashRun {
 public:
  explicit TCrashRun(const TCrashOptions& options) : options_(options), random_(options.seed) {}

  int Run() {
    try {
      directory_ = PrepareDirectory(options_.directory);
      CreateRegisterTables(directory_, {"Request"});
    } catch (const std::exception& error) {
      std::cerr << "tarn_stress crash: " << error.what() << '\n';
      return 2;
    }
    expectation_.check_events = false;
    std::cout << "tarn_stress crash: " << options_.kills << " kills, seed " << options_.seed
              << ", in " << directory_ << std::endl;
    const auto start = TClock::now();
    std::string fault;
    for (int round = 1; round <= options_.kills && fault.empty(); ++round) {
      fault = Round(round);
      if (!fault.empty()) fault = "after kill " + std::to_string(round) + ": " + fault;
    }
    const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
    std::cout << "  kills: " << stats_.kills_by_write << " right before a write call, "
              << stats_.kills_by_timer << " by a timer; " << stats_.changes
              << " changes returned before the kills\n"
              << "  damage found by tarn verify after " << stats_.damaged
              << " kills (the engine refused the damaged table " << stats_.engine_refused
              << " times); tarn repair made it sound each time\n";
    for (const auto& [action, count] : stats_.repairs) {
      std::cout << "    repair: " << action << " (" << count << " times)\n";
    }
    std::cout << "  " << elapsed << " s" << std::endl;
    if (fault.empty()) {
      std::cout << "PASS" << std::endl;
      if (options_.directory.empty() && !options_.keep) RemoveRunDirectory(directory_);
      return 0;
    }
    std::cout << "  FAULT: " << fault << "\nFAIL (the table is kept in " << directory_ << ")"
              << std::endl;
    return 1;
  }

 private:
  // One writer, one kill, the checks. Answers a fault, or "".
  std::string Round(int round) {
    const bool by_write = round % 2 == 1;
    std::vector<std::string> args{"--crash-writer", std::to_string(round),    "--dir", directory_,
                                  "--seed",         std::to_string(random_())};
    if (by_write) args.insert(args.end(), {"--kill-at-write", std::to_string(1 + random_() % 160)});
    TChildProcess writer(args);
    std::vector<std::string> lines;
    const auto guard = TClock::now() + std::chrono::seconds(60);
    if (by_write) {
      while (writer.ReadLines(100, lines) && TClock::now() < guard) {
      }
      ++stats_.kills_by_write;
    } else {
      while (writer.ReadLines(100, lines) && lines.empty() && TClock::now() < guard) {
      }
      const auto kill_at = TClock::now() + std::chrono::milliseconds(1 + random_() % 150);
      while (TClock::now() < kill_at && writer.ReadLines(5, lines)) {
      }
      ++stats_.kills_by_timer;
    }
    writer.Kill();
    writer.ReadToEnd(lines);
    const int status = writer.Wait();
    std::string error;
    const std::optional<TInFlight> in_flight = ApplyReport(lines, expectation_, stats_, error);
    if (!error.empty()) return "the writer failed: " + error;
    if (DescribeStatus(status) != "killed by signal 9") {
      return "the writer ended with " + DescribeStatus(status);
    }
    if (in_flight) {
      expectation_.uncertain_labels.insert(in_flight->label);
      if (in_flight->kind != "append") expectation_.requests.erase(in_flight->id);
    }

    for (const std::string& held : ProbeTableLocks(directory_ + "Request")) {
      return "lock left held: " + held;
    }
    const std::vector<std::string> damage = VerifyTableFiles(directory_, "Request");
    if (!damage.empty()) {
      ++stats_.damaged;
      bool refused = false;
      if (const std::string walk = WalkDamagedTable(directory_, refused); !walk.empty()) {
        return walk;
      }
      if (refused) ++stats_.engine_refused;
      if (const std::string repair = Repair(damage); !repair.empty()) return repair;
    }
    const TTableState state = CheckTables(directory_, expectation_);
    if (!state.problems.empty()) {
      std::string text =
          damage.empty() ? "tarn verify found the table sound, but: " : "after tarn repair: ";
      for (const std::string& problem : state.problems) text += "\n    " + problem;
      return text;
    }
    // The change in flight is now part of the table as it was found.
    for (const auto& [id, found] : state.uncertain) expectation_.frozen[id] = found.second;
    expectation_.uncertain_labels.clear();
    return "";
  }

  std::string Repair(const std::vector<std::string>& damage) {
    try {
      const tool::TRepairResult result =
          tool::RepairTable(tool::ParseTableRef(directory_ + "Request"));
      for (const std::string& action : result.actions) {
        // Every repair rebuilds every index: only the other actions are told.
        if (action.find(": rebuilt with ") != std::string::npos) continue;
        const std::size_t colon = action.find(": ");
        std::string kind = colon == std::string::npos ? action : action.substr(colon + 2);
        kind = kind.substr(0, kind.find(" ("));
        // Count kinds of action, not their numbers.
        for (char& c : kind) {
          if (c >= '0' && c <= '9') c = '#';
        }
        ++stats_.repairs[kind];
      }
    } catch (const std::exception& error) {
      return std::string("tarn repair failed: ") + error.what();
    }
    const std::vector<std::string> left = VerifyTableFiles(directory_, "Request");
    if (left.empty()) return "";
    std::string text = "tarn verify still finds damage after tarn repair:";
    for (const std::string& line : left) text += "\n    " + line;
    text += "\n  the damage before:";
    for (const std::string& line : damage) text += "\n    " + line;
    return text;
  }

  const TCrashOptions& options_;
  std::mt19937_64 random_;
  std::string directory_;
  TExpectation expectation_;
  TCrashStats stats_;
};

}  // namespace

int RunCrash(const TCrashOptions& options) { return TCrashRun(options).Run(); }

int RunCrashWriter(const TCrashWriterOptions& options) {
  try {
    TCrashWriter(options).Run();
  } catch (const std::exception& error) {
    Say("E " + tool::OneLine(error.what()));
    return 3;
  }
  return 0;
}

}  // namespace tarn::stress
