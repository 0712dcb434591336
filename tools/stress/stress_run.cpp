/*
 * Runs the parent side of a stress run. RunStress builds the directory, the Request and Event
 * tables and the shared counters, then starts one child per worker with its own seed and ledger
 * path. It waits for each child's one-line report and probes the lock bytes while the workers
 * still sit idle with their tables open. Only then does it send "exit" and collect each exit
 * status and ledger. The ledgers are merged into one TExpectation, which `tarn verify` and
 * CheckTables compare with the tables; every problem found becomes a FAULT line.
 */
#include "tools/stress/stress_run.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "tools/stress/child_process.h"
#include "tools/stress/ledger.h"
#include "tools/stress/lock_probe.h"
#include "tools/stress/register_setup.h"
#include "tools/stress/stress_content.h"
#include "tools/stress/table_check.h"

namespace tarn::stress {
namespace {

using TClock = std::chrono::steady_clock;

// State of one child. An empty `report` means the child has not reported yet; `ledger` stays empty
// when its file cannot be read.
struct TWorkerRun {
  std::unique_ptr<TChildProcess> process;
  std::string ledger_path;
  std::string report;  // "idle" or "failed ..."
  int status = 0;
  TLedger ledger;
};

// Builds the text for --counters, which the worker splits on commas: {3, 7, 9} gives "3,7,9".
std::string JoinIds(const std::vector<std::int32_t>& ids) {
  std::string text;
  for (const std::int32_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

// Waits until every worker has reported (or the deadline passed).
void AwaitReports(std::vector<TWorkerRun>& runs, TClock::time_point deadline) {
  // Polls every unreported worker on each pass. Only the first line a worker prints becomes its
  // report. A ReadLines that fails with no lines marks the worker failed at once. The deadline is
  // checked only after a full pass.
  for (;;) {
    bool waiting = false;
    for (TWorkerRun& run : runs) {
      if (!run.report.empty()) continue;
      std::vector<std::string> lines;
      if (!run.process->ReadLines(20, lines) && lines.empty()) run.report = "failed: no report";
      for (const std::string& line : lines) {
        if (run.report.empty()) run.report = line;
      }
      waiting = waiting || run.report.empty();
    }
    if (!waiting) return;
    if (TClock::now() > deadline) {
      for (TWorkerRun& run : runs) {
        if (run.report.empty()) run.report = "failed: no report in time";
      }
      return;
    }
  }
}

// Prints each worker's operations, the summed stats and the table sizes. For example, stats
// {"appends of a request": 10, "retries: record locked": 3} count as 10 operations, while the
// totals still list the retries.
void PrintSummary(const TStressOptions& options, const std::vector<TWorkerRun>& runs,
                  const TTableState& state, const std::vector<std::int32_t>& counter_ids,
                  const TExpectation& expectation, double elapsed) {
  std::map<std::string, std::int64_t> totals;
  for (const TWorkerRun& run : runs) {
    std::int64_t operations = 0;
    for (const auto& [name, value] : run.ledger.stats) {
      totals[name] += value;
      if (name.rfind("retries", 0) != 0 && name.rfind("gave up", 0) != 0) operations += value;
    }
    std::cout << "  process " << run.ledger.worker << ": " << operations << " operations, "
              << run.ledger.requests.size() << " own requests at the end, "
              << DescribeStatus(run.status) << '\n';
  }
  std::cout << "  totals over " << elapsed << " s:\n";
  for (const auto& [name, value] : totals) std::cout << "    " << name << ": " << value << '\n';
  for (const std::int32_t id : counter_ids) {
    // at() cannot throw here, because RunStress seeds every counter id with 0.
    std::cout << "    counter " << id << ": " << expectation.counters.at(id)
              << " increments in the ledgers\n";
  }
  std::cout << "  tables at the end: " << state.requests << " requests, " << state.events
            << " events (seed " << options.seed << ")\n";
}

}  // namespace

// Setup errors return 2. Children are started only after the tables and counters exist.
int RunStress(const TStressOptions& options) {
  std::string directory;
  std::vector<std::int32_t> counter_ids;
  try {
    directory = PrepareDirectory(options.directory);
    CreateRegisterTables(directory, {"Request", "Event"});
    counter_ids = CreateCounters(directory, options.counters);
  } catch (const std::exception& error) {
    std::cerr << "tarn_stress: " << error.what() << '\n';
    return 2;
  }
  std::cout << "tarn_stress: " << options.processes << " processes, " << options.seconds
            << " s, seed " << options.seed << ", in " << directory << std::endl;

  const auto start = TClock::now();
  // The vector is sized before any child starts, so the references taken by index stay valid.
  std::vector<TWorkerRun> runs(static_cast<std::size_t>(options.processes));
  for (int k = 1; k <= options.processes; ++k) {
    TWorkerRun& run = runs[static_cast<std::size_t>(k - 1)];
    run.ledger_path = directory + "ledger-" + std::to_string(k) + ".txt";
    // Each worker gets seed + 1000003·k; with seed 5, worker 2 runs with 2000011.
    run.process = std::make_unique<TChildProcess>(std::vector<std::string>{
        "--worker", std::to_string(k), "--dir", directory, "--seed",
        std::to_string(options.seed + 1000003ull * static_cast<std::uint64_t>(k)), "--seconds",
        std::to_string(options.seconds), "--counters", JoinIds(counter_ids), "--ledger",
        run.ledger_path});
  }
  // Generous: a worker may wait out a lock timeout (about 100 s) at the end.
  AwaitReports(
      runs, start + std::chrono::milliseconds(static_cast<std::int64_t>(options.seconds * 1000)) +
                std::chrono::seconds(300));
  // Elapsed time includes the wait for the reports, not only the workers' S seconds.
  const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();

  std::vector<std::string> failures;
  // The workers are idle with their tables open: nobody may hold a lock.
  for (const char* table : {"Request", "Event"}) {
    for (const std::string& held : ProbeTableLocks(directory + table)) {
      failures.push_back("lock left held: " + held);
    }
  }
  // "exit" is sent only after the lock probe, because a worker holds its tables open until it
  // reads that line. The output is drained before Wait.
  for (TWorkerRun& run : runs) {
    run.process->Send("exit");
    std::vector<std::string> rest;
    run.process->ReadToEnd(rest);
    run.status = run.process->Wait();
    // Only the exact report "idle" counts as a clean run; "failed ..." carries the worker's fault.
    if (run.report != "idle") failures.push_back("process: " + run.report);
    if (run.status != 0) failures.push_back("process ended with " + DescribeStatus(run.status));
    // An unreadable ledger is recorded as a failure and leaves that run's ledger empty, so its
    // requests then show up as unexpected in the tables.
    try {
      std::ifstream in(run.ledger_path);
      if (!in) throw std::runtime_error("no ledger file " + run.ledger_path);
      run.ledger = ReadLedger(in);
    } catch (const std::exception& error) {
      failures.push_back(error.what());
    }
  }

  TExpectation expectation;
  // Seeding with 0 makes a counter nobody managed to increment expect 0 rather than be missing.
  for (const std::int32_t id : counter_ids) expectation.counters[id] = 0;
  for (const TWorkerRun& run : runs) {
    for (const auto& [id, own] : run.ledger.requests) {
      // operator[] creates the entry. A label that is already set means an earlier ledger claimed
      // this id, and the later ledger's values overwrite it.
      TExpectedRequest& want = expectation.requests[id];
      if (!want.label.empty())
        failures.push_back("two ledgers claim request " + std::to_string(id));
      want.owner = OwnerName(run.ledger.worker);
      want.label = own.label;
      want.version = own.version;
      want.memo_version = own.memo_version;
      want.memo_length = own.memo_length;
      want.events = own.events;
    }
    for (const auto& [id, increments] : run.ledger.counters) expectation.counters[id] += increments;
  }
  for (const char* table : {"Request", "Event"}) {
    for (const std::string& problem : VerifyTableFiles(directory, table)) {
      failures.push_back("tarn verify: " + problem);
    }
  }
  const TTableState state = CheckTables(directory, expectation);
  for (const std::string& problem : state.problems) failures.push_back("ledger: " + problem);

  PrintSummary(options, runs, state, counter_ids, expectation, elapsed);
  if (failures.empty()) {
    std::cout << "  no lock left held; tarn verify: Request and Event sound; the ledgers match "
                 "the tables\nPASS"
              << std::endl;
    // Only a scratch directory is removed, and only on a pass without --keep; failed runs always
    // keep the tables.
    if (options.directory.empty() && !options.keep) RemoveRunDirectory(directory);
    return 0;
  }
  for (const std::string& failure : failures) std::cout << "  FAULT: " << failure << '\n';
  std::cout << "FAIL (the tables are kept in " << directory << ")" << std::endl;
  return 1;
}

}  // namespace tarn::stress
