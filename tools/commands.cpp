// The command table of the `tarn` tool, in the order `tarn help` lists it.
#include "tools/command.h"

namespace tarn::tool {

std::span<const TCommand* const> Commands() {
  static const TCommand* const kCommands[] = {
      &kCreateRegisterCommand, &kCreateCommand, &kInfoCommand,   &kDumpCommand,   &kExportCommand,
      &kImportCommand,         &kInsertCommand, &kUpdateCommand, &kDeleteCommand, &kVerifyCommand,
      &kRepairCommand,         &kErrorCommand,  &kHelpCommand,
  };
  return kCommands;
}

const TCommand* FindCommand(std::string_view name) {
  for (const TCommand* command : Commands()) {
    if (command->name == name) return command;
  }
  return nullptr;
}

}  // namespace tarn::tool
