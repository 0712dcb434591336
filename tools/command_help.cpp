// `tarn help [COMMAND]`: the command list, or one command's usage.
#include <iostream>

#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

constexpr std::string_view kExitCodes =
    "Exit status: 0 success; 1 the command failed (verify: problems found); 2 the\n"
    "command could not run (a usage error, or a table that is missing, locked or\n"
    "unreadable). Failures are one line on standard error.\n";

void PrintOverview() {
  std::cout << "usage: tarn COMMAND [ARGS]\n\n"
               "Looks after the table files of a Tarnvik installation. A table is named\n"
               "DIR/TABLE: the directory and the table name (any letter case, with or\n"
               "without .DAT). Text on the command line and in files is UTF-8.\n\n"
               "Commands:\n";
  constexpr std::size_t kColumn = 36;
  for (const TCommand* command : Commands()) {
    std::string synopsis(command->synopsis);
    // A long synopsis gets a line of its own, the summary the next one.
    if (synopsis.size() > kColumn) synopsis += "\n" + std::string(kColumn + 2, ' ');
    if (synopsis.size() < kColumn) synopsis.resize(kColumn, ' ');
    std::cout << "  " << synopsis << ' ' << command->summary << '\n';
  }
  std::cout << "\n'tarn help COMMAND' shows the details of one command.\n" << kExitCodes;
}

int RunHelp(std::span<const std::string> args) {
  const TArguments arguments("help", args, {});
  arguments.ExpectPositionals(0, 1, "command");
  if (arguments.Positionals().empty()) {
    PrintOverview();
    return kExitOk;
  }
  const std::string& name = arguments.Positionals().front();
  const TCommand* command = FindCommand(name);
  if (command == nullptr) throw TUsageError("no command '" + name + "'");
  std::cout << "usage: tarn " << command->synopsis << "\n\n" << command->help;
  return kExitOk;
}

}  // namespace

const TCommand kHelpCommand{"help", "help [COMMAND]", "show this text, or the usage of one command",
                            "Shows the list of commands, or the usage text of COMMAND.\n", RunHelp};

}  // namespace tarn::tool
