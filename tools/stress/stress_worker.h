// One process of a stress run: for the given time it runs a random mix of
// the register's operations on the shared Request and Event tables - appends
// (a request with its memo and its first event), edits of its own requests
// under the pessimistic and the optimistic protocol, memo rewrites, event
// appends, deletes (events first, as the register does), increments of the
// shared counter records, reads of its own requests and their events
// through a key range (checked against its ledger on the spot), and browsing
// of everybody's requests. Record locked, record changed and lock timeout
// are handled as the register handles them: retried a few times, else given
// up, and counted.
//
// Protocol with the parent (stdout/stdin): when the time is up the worker
// writes its ledger file, prints "idle" (or "failed <reason>") and waits,
// with its tables still open, for a line on standard input before it closes
// them and exits (0, or 1 after a failure).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::stress {

struct TWorkerOptions {
  int worker = 1;         // 1..N; the owner name is OwnerName(worker)
  std::string directory;  // with a trailing '/'
  std::uint64_t seed = 1;
  double seconds = 10;
  std::vector<std::int32_t> counter_ids;
  std::string ledger_path;
};

int RunWorker(const TWorkerOptions& options);

}  // namespace tarn::stress
