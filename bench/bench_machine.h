// Facts about the machine and the process for the benchmark's report:
// processor, load, and the resident memory of the process phase by phase.
#pragma once

#include <cstdint>
#include <string>

namespace tarn::bench {

struct TMachineFacts {
  unsigned processors = 0;  // online processors
  std::string cpu_model;    // "model name" of /proc/cpuinfo
  std::string load;         // the 1, 5 and 15 minute load averages
};
TMachineFacts MachineFacts();

// Starts a memory phase: hands freed heap memory back to the system and
// resets the process's peak resident size where the kernel allows it
// (/proc/self/clear_refs), so PeakRssMiB reports the peak of this phase
// alone. Answers whether the reset worked.
bool ResetPeakRss();
// The peak resident size since the last reset (VmHWM) and the current one,
// in MiB.
double PeakRssMiB();
double CurrentRssMiB();

}  // namespace tarn::bench
