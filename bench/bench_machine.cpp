#include "bench/bench_machine.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tarn::bench {

TMachineFacts MachineFacts() {
  TMachineFacts facts;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  facts.processors = online > 0 ? static_cast<unsigned>(online) : 0;
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) facts.cpu_model = line.substr(colon + 2);
      break;
    }
  }
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  if (loadavg >> one >> five >> fifteen) facts.load = one + " " + five + " " + fifteen;
  return facts;
}

bool ResetPeakRss() {
  malloc_trim(0);  // memory the previous phase freed no longer counts as resident
  std::ofstream clear("/proc/self/clear_refs");
  if (!clear) return false;
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

namespace {
// A "Vm...:  1234 kB" line of /proc/self/status, in MiB; -1 when missing.
double StatusMiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) != 0) continue;
    std::istringstream fields(line.substr(key.size() + 1));
    long kilobytes = 0;
    if (fields >> kilobytes) return static_cast<double>(kilobytes) / 1024.0;
  }
  return -1;
}
}  // namespace

double PeakRssMiB() {
  // VmHWM is the value clear_refs resets; getrusage keeps the peak of the
  // whole process life on some kernels.
  const double high_water = StatusMiB("VmHWM");
  if (high_water >= 0) return high_water;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double CurrentRssMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

}  // namespace tarn::bench
