/*
 * Tests that a table stays sound when its writer is killed. The parent runs rounds. Each round
 * starts this program again as a TCrashWriter, which appends, modifies and deletes requests at
 * random and reports every change on standard output with a B line before it and an A line after
 * it. The writer is killed either at its Nth write call or after a short random time. The parent
 * replays the lines into a TExpectation and turns a change with a B but no A into the states it
 * may be found in. It then checks locks, verify and the table contents, and carries the found
 * records into the next round.
 */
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

// Written into every request and expected back by the checks.
constexpr std::string_view kWriterOwner = "crash";

// ---- the writer ---------------------------------------------------------------

// One line to the parent, written at once and whole before the writer goes on.
void Say(const std::string& line) {
  const std::string text = line + '\n';
  // Retries until the whole line is out, so each report is complete before the next step. A failed
  // write ends the process at once with code 4 through _exit.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) _exit(4);  // the parent has gone
    done += static_cast<std::size_t>(n);
  }
}

// The writer's own record of a request it wrote; the id, label and current version are used to
// pick and fill in targets for modify and delete.
struct TWritten {
  std::int32_t id = 0;
  std::string label;
  std::int32_t version = 1;
};

class TCrashWriter {
 public:
  // directory_ and cursor_ are built from session_, which works because session_ is declared
  // before them.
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
    // With kill_at_write N, the hook counts write calls seen through TOsFaultScope from here on
    // and raises SIGKILL on the Nth one.
    std::optional<TOsFaultScope> killer;
    if (options_.kill_at_write > 0) {
      killer.emplace([this](TOsCall call, std::string_view) {
        if (call == TOsCall::kWrite && ++writes_ >= options_.kill_at_write) raise(SIGKILL);
        return 0;
      });
    }
    // "R" tells the parent the writer is ready; timer rounds wait for this first line before
    // starting the timer.
    Say("R");
    for (;;) {
      // The mix is 60% appends, 25% modifies and 15% deletes; while nothing has been written yet,
      // the writer always appends.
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
  // Returns 0 in 2 cases of 10, 1..480 in 5, and 480..2979 in 3.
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
    // B is reported before anything is written and A only after the append returned, so a kill
    // between the two leaves the change in flight for the parent.
    Say("B append " + label + " " + std::to_string(memo_length));
    TImage image = access_.NewImage();
    access_.FillRequest(image, label, 1, kWriterOwner);
    if (memo_length > 0)
      access_.PutBlobValue(image, rq::kFreeText, MemoText(label, 1, memo_length));
    cursor_.AppendRecord(image.data());
    access_.FreeBlobs();
    // The id is read back from the image after the append; 0 when there is none.
    const std::int32_t id = access_.Int(image, rq::kID).value_or(0);
    written_.push_back({id, label, 1});
    Say("A append " + std::to_string(id) + " " + label + " " + std::to_string(memo_length));
  }

  void Modify() {
    // A reference into written_; it stays valid because nothing is added to or removed from
    // written_ before the update at the end.
    TWritten& record = written_[random_() % written_.size()];
    const std::int32_t version = record.version + 1;
    const bool memo = random_() % 2 == 0;
    const std::uint32_t memo_length = memo ? MemoLength() : 0;
    // The memo length appears only when a memo is written; ApplyReport tells the two forms apart
    // by whether a third number can be read.
    Say("B modify " + std::to_string(record.id) + " " + std::to_string(version) +
        (memo ? " " + std::to_string(memo_length) : std::string()));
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
    // The request leaves written_ only after the delete has returned.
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
  std::int32_t version = 1;  // modify: the new version
  bool memo = false;         // append, modify: a memo is written
  std::uint32_t memo_length = 0;
};

struct TCrashStats {
  int kills_by_write = 0;
  int kills_by_timer = 0;
  int cut_off = 0;           // kills in the middle of a change
  int cut_off_applied = 0;   // of those, the change was found whole
  std::int64_t changes = 0;  // changes that returned
};

// The states a request may be found in after `change` was cut off.
TInFlightChange StatesAfterCutOff(const TInFlight& change, const TExpectation& expectation) {
  TInFlightChange result;
  if (change.kind == "append") {
    TExpectedRequest after;
    after.owner = std::string(kWriterOwner);
    after.label = change.label;
    after.memo_length = change.memo_length;
    result.states.push_back(after);
    result.may_be_absent = true;
    return result;
  }
  // The prior state must already be in the expectation; `at` throws std::out_of_range otherwise.
  const TExpectedRequest before = expectation.requests.at(change.id);
  result.states.push_back(before);
  // A modify may be found in its old state or its new one, for example version 3 or 4. A delete
  // may be found in its old state or be absent. An append may be absent or present with its label
  // and memo.
  if (change.kind == "modify") {
    TExpectedRequest after = before;
    after.version = change.version;
    if (change.memo) {
      after.memo_version = change.version;
      after.memo_length = change.memo_length;
    }
    result.states.push_back(after);
  } else {
    result.may_be_absent = true;
  }
  return result;
}

// Applies the writer's report lines to the expectation; answers the change
// in flight at the kill, if any, and an error the writer reported.
std::optional<TInFlight> ApplyReport(const std::vector<std::string>& lines,
                                     TExpectation& expectation, TCrashStats& stats,
                                     std::string& error) {
  std::optional<TInFlight> in_flight;
  // Lines are taken in order. B sets the change in flight and A clears it, so only a B with no A
  // after it is returned. R lines match neither tag and are ignored.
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
        // memo records whether a length could be read after the label.
        change.memo = static_cast<bool>(words >> change.memo_length);
      } else {
        words >> change.id;
        // B lines for modify and delete carry only the id, so the label is taken from the expected
        // request with that id.
        change.label = expectation.requests[change.id].label;
        if (kind == "modify") {
          words >> change.version;
          change.memo = static_cast<bool>(words >> change.memo_length);
        }
      }
      in_flight = change;
    } else if (tag == "A") {
      ++stats.changes;
      std::int32_t id = 0;
      words >> id;
      // kind comes from the A line itself, so each A is applied on its own without being matched
      // to its B.
      if (kind == "append") {
        TExpectedRequest& want = expectation.requests[id];
        want.owner = kWriterOwner;
        words >> want.label >> want.memo_length;
      } else if (kind == "modify") {
        TExpectedRequest& want = expectation.requests[id];
        words >> want.version;
        // A modify with no memo length leaves memo_version and memo_length as they were.
        if (words >> want.memo_length) want.memo_version = want.version;
      } else if (kind == "delete") {
        expectation.requests.erase(id);
      }
      in_flight.reset();
    }
  }
  return in_flight;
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
    // Stops at the first round that reports a fault, and the prefix names that round.
    for (int round = 1; round <= options_.kills && fault.empty(); ++round) {
      fault = Round(round);
      if (!fault.empty()) fault = "after kill " + std::to_string(round) + ": " + fault;
      if (round % 100 == 0) std::cout << "  " << round << " kills, no fault" << std::endl;
    }
    const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
    std::cout << "  kills: " << stats_.kills_by_write << " right before a write call, "
              << stats_.kills_by_timer << " by a timer; " << stats_.changes
              << " changes returned before the kills, every one found whole\n"
              << "  " << stats_.cut_off << " changes cut off by a kill: " << stats_.cut_off_applied
              << " found whole, the others absent whole\n"
              << "  tarn verify found the table sound after every kill; 0 repairs\n";
    std::cout << "  " << elapsed << " s" << std::endl;
    if (fault.empty()) {
      std::cout << "PASS" << std::endl;
      // The run directory is removed only when no directory was given and keep is off.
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
    // Odd rounds kill at a random write call from 1 to 160; even rounds kill by timer.
    const bool by_write = round % 2 == 1;
    std::vector<std::string> args{"--crash-writer", std::to_string(round),    "--dir", directory_,
                                  "--seed",         std::to_string(random_())};
    if (by_write) args.insert(args.end(), {"--kill-at-write", std::to_string(1 + random_() % 160)});
    TChildProcess writer(args);
    std::vector<std::string> lines;
    // Each wait is bounded at 60 seconds, so a writer that never dies cannot stall the run.
    const auto guard = TClock::now() + std::chrono::seconds(60);
    if (by_write) {
      // In a write-kill round the writer kills itself, so the parent reads until the output ends
      // or the guard passes.
      while (writer.ReadLines(100, lines) && TClock::now() < guard) {
      }
      ++stats_.kills_by_write;
    } else {
      // Waits for the first line so the timer starts only once the writer is running, then kills 1
      // to 150 ms later while still collecting output.
      while (writer.ReadLines(100, lines) && lines.empty() && TClock::now() < guard) {
      }
      const auto kill_at = TClock::now() + std::chrono::milliseconds(1 + random_() % 150);
      while (TClock::now() < kill_at && writer.ReadLines(5, lines)) {
      }
      ++stats_.kills_by_timer;
    }
    // Kill also covers a write-kill round whose guard expired. Reading to the end before Wait
    // collects every line the writer managed to write.
    writer.Kill();
    writer.ReadToEnd(lines);
    const int status = writer.Wait();
    std::string error;
    const std::optional<TInFlight> in_flight = ApplyReport(lines, expectation_, stats_, error);
    if (!error.empty()) return "the writer failed: " + error;
    // Any end other than SIGKILL, including a normal exit, counts as a fault.
    if (DescribeStatus(status) != "killed by signal 9") {
      return "the writer ended with " + DescribeStatus(status);
    }
    // The request touched by the cut-off change is taken out of the settled expectation and
    // described, keyed by its label, only by its possible states.
    if (in_flight) {
      ++stats_.cut_off;
      expectation_.in_flight[in_flight->label] = StatesAfterCutOff(*in_flight, expectation_);
      if (in_flight->kind != "append") expectation_.requests.erase(in_flight->id);
    }

    // Returns on the first lock still held after the kill.
    for (const std::string& held : ProbeTableLocks(directory_ + "Request")) {
      return "lock left held: " + held;
    }
    // No repair: a killed change is rolled back from its journal by the next
    // opener, and verify sees the table as that opener will.
    const std::vector<std::string> damage = VerifyTableFiles(directory_, "Request");
    if (!damage.empty()) {
      std::string text = "tarn verify finds damage after the kill:";
      for (const std::string& line : damage) text += "\n    " + line;
      return text;
    }
    // state.settled gives the record found for each request that was in flight.
    const TTableState state = CheckTables(directory_, expectation_);
    if (!state.problems.empty()) {
      std::string text = "tarn verify found the table sound, but:";
      for (const std::string& problem : state.problems) text += "\n    " + problem;
      return text;
    }
    // After the next opener the table must be sound on disk too.
    if (const std::vector<std::string> left = VerifyTableFiles(directory_, "Request");
        !left.empty()) {
      std::string text = "tarn verify finds damage after the table was opened again:";
      for (const std::string& line : left) text += "\n    " + line;
      return text;
    }
    // The change cut off is now part of the table as it was found.
    bool applied = in_flight && in_flight->kind == "delete";
    for (const auto& [id, found] : state.settled) {
      if (in_flight->kind == "append") {
        applied = true;
      } else if (in_flight->kind == "modify") {
        applied = found.version == in_flight->version;
      } else {
        applied = false;  // the deleted request is still there
      }
      // The found state becomes the expectation for the next round.
      expectation_.requests[id] = found;
    }
    if (applied) ++stats_.cut_off_applied;
    // Cleared so the next round starts from a fully settled expectation.
    expectation_.in_flight.clear();
    return "";
  }

  const TCrashOptions& options_;
  std::mt19937_64 random_;
  std::string directory_;
  TExpectation expectation_;
  TCrashStats stats_;
};

}  // namespace

int RunCrash(const TCrashOptions& options) { return TCrashRun(options).Run(); }

// Entry point of the child process. Any exception is reported as an E line, which the parent turns
// into a fault, and the process exits with 3.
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
