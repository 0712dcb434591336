// Failures of table maintenance: checking, repairing, taking a snapshot of a
// table's files and converting its text.
//
// Each failure says how it ended, as the exit status a command-line front end
// reports it:
//   1  the work ran and was refused or failed: a table that cannot be
//      repaired, a text the table's code page cannot hold;
//   2  the work could not start: a table or directory that is missing, in
//      use by another program, unreadable, or a wrong password.
// Engine errors of the files themselves (ETarnEngineError) pass on unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace tarn::maintenance {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitCannotRun = 2;

class TMaintenanceError : public std::runtime_error {
 public:
  TMaintenanceError(int exit_code, const std::string& message)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int ExitCode() const noexcept { return exit_code_; }

 private:
  int exit_code_;
};

// One line: line breaks and other control characters become blanks.
std::string OneLine(std::string text);

}  // namespace tarn::maintenance
