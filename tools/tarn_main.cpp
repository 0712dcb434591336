// The `tarn` command-line tool: looks after the table files of a Tarnvik
// installation. Dispatches to one command and turns every failure into one
// line on standard error and an exit code (tool_error.h).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "engine/lib/engine_error.h"
#include "tools/command.h"
#include "tools/table_wait.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

int Run(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "help";
  const std::vector<std::string> args(argv + (argc > 1 ? 2 : 1), argv + argc);
  std::string_view lookup = name;
  if (lookup == "--help" || lookup == "-h") lookup = "help";
  const TCommand* command = FindCommand(lookup);
  if (command == nullptr) {
    std::cerr << "tarn: unknown command '" << OneLine(name) << "' (see 'tarn help')\n";
    return kExitCannotRun;
  }
  const std::string prefix = "tarn " + std::string(command->name) + ": ";
  try {
    return command->run(args);
  } catch (const TUsageError& error) {
    std::cerr << prefix << OneLine(error.what()) << " (see 'tarn help " << command->name << "')\n";
    return error.ExitCode();
  } catch (const TToolError& error) {
    std::cerr << prefix << OneLine(error.what()) << '\n';
    return error.ExitCode();
  } catch (const ETarnEngineError& error) {
    if (error.ErrorCode() == TARN_LOCKTIMEOUT) {
      std::cerr << prefix << OneLine(BusyTableMessage(error.ErrorDatabase(), error.ErrorTable()))
                << '\n';
      return kExitCannotRun;
    }
    if (error.ErrorCode() == TARN_KEYVIOL && error.ErrorIndex().empty()) {
      // The primary index has no name of its own.
      std::cerr << prefix << "Duplicate key found in the primary index of the table '"
                << OneLine(error.ErrorTable()) << "'\n";
      return kExitFailed;
    }
    std::cerr << prefix << OneLine(error.Message()) << '\n';
    return kExitFailed;
  } catch (const EDatabaseError& error) {
    std::cerr << prefix << OneLine(error.Message()) << '\n';
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    std::cerr << prefix << "out of memory\n";
    return kExitCannotRun;
  } catch (const std::exception& error) {
    std::cerr << prefix << OneLine(error.what()) << '\n';
    return kExitFailed;
  }
}

}  // namespace
}  // namespace tarn::tool

int main(int argc, char** argv) { return tarn::tool::Run(argc, argv); }
