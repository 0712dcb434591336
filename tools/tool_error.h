// Failures of the `tarn` tool and its exit codes.
//
// Every command reports a failure as one line on standard error,
// "tarn COMMAND: MESSAGE", and exits non-zero:
//   0  success (verify: the tables are sound);
//   1  the command ran and failed: verify found problems, or the engine
//      refused the work (a schema it does not accept, a table that exists);
//   2  the command could not run: a usage error, or a table or file that
//      cannot be read (missing, locked by another program, unreadable).
// A command raises TToolError (a maintenance error) for its own failures; engine errors
// (ETarnEngineError) are reported by the dispatcher with exit code 1.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/maintenance/maintenance_error.h"

namespace tarn::tool {

// The tool's failures are maintenance failures: the same exit statuses, one
// exception type for both (engine/maintenance/maintenance_error.h).
using maintenance::kExitCannotRun;
using maintenance::kExitFailed;
using maintenance::kExitOk;
using maintenance::OneLine;
using TToolError = maintenance::TMaintenanceError;

// A wrong command line (exit 2); the dispatcher adds the hint to the help.
class TUsageError : public TToolError {
 public:
  explicit TUsageError(const std::string& message) : TToolError(kExitCannotRun, message) {}
};

}  // namespace tarn::tool
