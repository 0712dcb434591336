// `tarn help [COMMAND]`: the command list, or one command's usage.
#include <iostream>

#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/help_text.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// With no COMMAND this prints the overview text; with one it prints that command's usage. An
// unknown name is a usage error, not a normal exit.
int RunHelp(std::span<const std::string> args) {
  const TArguments arguments("help", args, {});
  arguments.ExpectPositionals(0, 1, "command");
  if (arguments.Positionals().empty()) {
    std::cout << OverviewText();
    return kExitOk;
  }
  const std::string& name = arguments.Positionals().front();
  const TCommand* command = FindCommand(name);
  // FindCommand compares names exactly, so letter case matters, and it returns nullptr for any
  // name missing from the command table.
  if (command == nullptr) throw TUsageError("no command '" + name + "'");
  std::cout << UsageText(*command);
  return kExitOk;
}

}  // namespace

const TCommand kHelpCommand{"help", "help [COMMAND]", "show this text, or the usage of one command",
                            "Shows the list of commands, or the usage text of COMMAND.\n", RunHelp};

}  // namespace tarn::tool
