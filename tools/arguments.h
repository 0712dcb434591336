// The command line of one command: options (anywhere, "--name" or
// "--name=value"; "--" ends them) and positional arguments.
//
// A command declares its options; an undeclared option, a missing option
// value, a repeated option and a wrong number of positional arguments raise
// TUsageError with a one-line message.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::tool {

struct TOptionSpec {
  std::string_view name;  // without the leading "--"
  int values = 0;         // values that follow the option (0 for a flag)
};

class TArguments {
 public:
  // Parses `args` (the words after the command name) for `command`.
  TArguments(std::string_view command, std::span<const std::string> args,
             std::span<const TOptionSpec> options);

  bool Flag(std::string_view name) const;
  // The values of an option that was given, or nullopt.
  std::optional<std::vector<std::string>> Values(std::string_view name) const;
  std::optional<std::string> Value(std::string_view name) const;
  const std::vector<std::string>& Positionals() const noexcept { return positionals_; }
  // Raises TUsageError unless min..max positional arguments were given;
  // `what` names them ("a table DIR/TABLE").
  void ExpectPositionals(std::size_t min, std::size_t max, std::string_view what) const;

 private:
  struct TGiven {
    std::string name;
    std::vector<std::string> values;
  };
  std::string command_;
  std::vector<TGiven> given_;
  std::vector<std::string> positionals_;
};

}  // namespace tarn::tool
