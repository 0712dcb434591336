// The parent of a stress run: makes the tables and the shared counter
// records, starts the worker processes (stress_worker.h), and when they are
// done and idle checks that
//   1. no lock of the protocol is held on either table (lock_probe.h),
//   2. `tarn verify` finds both tables sound,
//   3. the tables hold exactly what the workers' ledgers say (table_check.h),
//      and each counter equals the sum of the increments made to it,
//   4. every worker ran without finding a fault and exited 0.
// It prints a summary and answers the exit code: 0 passed, 1 failed, 2 the
// run could not be made.
#pragma once

#include <cstdint>
#include <string>

namespace tarn::stress {

struct TStressOptions {
  int processes = 4;
  double seconds = 10;
  std::uint64_t seed = 1;
  std::string directory;  // empty: a scratch directory, removed after a pass
  bool keep = false;      // keep the directory after a pass too
  int counters = 3;
};

int RunStress(const TStressOptions& options);

}  // namespace tarn::stress
