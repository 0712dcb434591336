// A child process of tarn_stress: this same program started again
// (/proc/self/exe) with other arguments, a pipe to its standard input and
// one from its standard output. Standard error is shared with the parent.
//
// Errors: the constructor raises std::runtime_error when the process cannot
// be started. Thread rules: one thread uses an object.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarn::stress {

class TChildProcess {
 public:
  // Starts the program with `args` (argv[1..]).
  explicit TChildProcess(const std::vector<std::string>& args);
  // Kills (SIGKILL) and reaps a child that still runs.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  pid_t Pid() const noexcept { return pid_; }
  // Sends one line (a newline is added). False when the child has gone.
  bool Send(std::string_view line);
  // Waits up to `timeout_ms` (0: only what has arrived) for output and
  // appends the complete lines that arrived to `lines`. False once the
  // child's output has ended (a last line without a newline is delivered).
  bool ReadLines(int timeout_ms, std::vector<std::string>& lines);
  // Reads until the output ends (the child exited or was killed).
  void ReadToEnd(std::vector<std::string>& lines);
  void Kill() noexcept;
  // Waits for the child to end and answers its wait status.
  int Wait();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool output_ended_ = false;
  bool reaped_ = false;
  int status_ = 0;
  std::string pending_;
};

// "exit 0", "killed by signal 9", ... for a wait status.
std::string DescribeStatus(int status);

}  // namespace tarn::stress
