// The commands of the `tarn` tool. Each command lives in its own file
// (command_NAME.cpp) and defines one TCommand; Commands() lists them in the
// order `tarn help` shows them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarn::tool {

struct TCommand {
  std::string_view name;
  std::string_view synopsis;  // "info DIR/TABLE [--json]"
  std::string_view summary;   // one line for the command list
  std::string_view help;      // the text of `tarn help NAME` after the synopsis
  // Runs the command with the words after its name; answers the exit code.
  // Failures raise TToolError or ETarnEngineError.
  int (*run)(std::span<const std::string> args);
};

extern const TCommand kHelpCommand;
extern const TCommand kErrorCommand;
extern const TCommand kInfoCommand;
extern const TCommand kVerifyCommand;
extern const TCommand kCreateCommand;
extern const TCommand kCreateRegisterCommand;
extern const TCommand kDumpCommand;
extern const TCommand kExportCommand;
extern const TCommand kImportCommand;
extern const TCommand kInsertCommand;
extern const TCommand kUpdateCommand;
extern const TCommand kDeleteCommand;
extern const TCommand kRepairCommand;

std::span<const TCommand* const> Commands();
// The command of that name, or null.
const TCommand* FindCommand(std::string_view name);

}  // namespace tarn::tool
