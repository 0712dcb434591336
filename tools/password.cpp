/*
 * Reads a password from the environment variable or, when standard input is a terminal, from a
 * prompt with echo off. The untrimmed text is kept in a file-level string that later calls
 * overwrite, and callers get it with leading and trailing spaces removed. PasswordAsTyped returns
 * whatever the most recent read stored.
 */
#include "tools/password.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// Turns terminal echo off for its lifetime.
class TEchoOff {
 public:
  TEchoOff() {
    // When the terminal settings cannot be read, active_ stays false, so the destructor restores
    // nothing and echo is left untouched.
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    // Only the ECHO bit is cleared; TCSAFLUSH also discards input typed but not yet read before
    // the prompt.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~TEchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

namespace {

std::string g_as_typed;

std::string Trimmed(const std::string& text) {
  // Only space characters are removed, not tabs. For "  ab c " first is 2 and the last non-space
  // is 5, so substr(2, 4) gives "ab c"; all spaces gives "".
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string ReadAsTyped(std::string_view purpose) {
  // A variable that is set but empty yields an empty password without prompting.
  if (const char* value = std::getenv(kPasswordVariable); value != nullptr) return value;
  if (isatty(STDIN_FILENO) == 0) {
    throw TToolError(kExitCannotRun, "a password is needed " + std::string(purpose) + ": set " +
                                         kPasswordVariable + " or run on a terminal to be asked");
  }
  std::cerr << "Password " << purpose << ": " << std::flush;
  std::string password;
  {
    // The inner scope restores echo before the newline is printed, since the Enter key was not
    // echoed.
    TEchoOff echo_off;
    std::getline(std::cin, password);
  }
  std::cerr << '\n';
  return password;
}

}  // namespace

std::string ReadPassword(std::string_view purpose) {
  g_as_typed = ReadAsTyped(purpose);
  return Trimmed(g_as_typed);
}

const std::string& PasswordAsTyped() noexcept { return g_as_typed; }

std::string ReadPasswordAsTyped(std::string_view purpose) {
  ReadPassword(purpose);
  return g_as_typed;
}

}  // namespace tarn::tool
