// Failures of the `tarn` tool and its exit codes.
//
// Every command reports a failure as one line on standard error,
// "tarn COMMAND: MESSAGE", and exits non-zero:
//   0  success (verify: the tables are sound);
//   1  the command ran and failed: verify found problems, or the engine
//      refused the work (a schema it does not accept, a table that exists);
//   2  the command could not run: a usage error, or a table or file that
//      cannot be read (missing, locked by another program, unreadable).
// A command raises TToolError for its own failures; engine errors
// (ETarnEngineError) are reported by the dispatcher with exit code 1.
#pragma once

#include <stdexcept>
#include <string>

namespace tarn::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitCannotRun = 2;

class TToolError : public std::runtime_error {
 public:
  TToolError(int exit_code, const std::string& message)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int ExitCode() const noexcept { return exit_code_; }

 private:
  int exit_code_;
};

// A wrong command line (exit 2); the dispatcher adds the hint to the help.
class TUsageError : public TToolError {
 public:
  explicit TUsageError(const std::string& message) : TToolError(kExitCannotRun, message) {}
};

// One line: line breaks and other control characters become blanks.
std::string OneLine(std::string text);

}  // namespace tarn::tool
