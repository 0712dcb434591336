/*
 * Adapts the tool's verifier and repair to the dataset layer's table-maintenance interface. Each
 * call builds a table reference from the directory and table name, runs the tool's code, and
 * rethrows tool errors as EDatabaseError with the same text. Engine errors pass through unchanged.
 */
#include "tools/tool_maintenance.h"

#include "engine/lib/engine_error.h"
#include "engine/maintenance/table_repair.h"
#include "engine/maintenance/table_snapshot.h"
#include "engine/maintenance/table_verifier.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

TTableRef RefOf(const std::string& directory, const std::string& table) {
  TTableRef ref;
  ref.directory = directory;
  ref.name = table;
  ref.argument = directory + table;
  return ref;
}

}  // namespace

std::vector<std::string> TToolMaintenance::Verify(const std::string& directory,
                                                  const std::string& table) {
  try {
    TTableSnapshot snapshot(RefOf(directory, table));
    return VerifyTable(snapshot);
  } catch (const TToolError& error) {
    throw EDatabaseError(error.what());
  }
}

std::vector<std::string> TToolMaintenance::Repair(const std::string& directory,
                                                  const std::string& table) {
  try {
    return RepairTable(RefOf(directory, table)).actions;
  } catch (const TToolError& error) {
    throw EDatabaseError(error.what());
  }
}

void InstallToolMaintenance() {
  // A function-local static lives for the whole process, so the pointer handed to
  // SetTableMaintenance stays valid; calling this again registers the same object.
  static TToolMaintenance maintenance;
  SetTableMaintenance(&maintenance);
}

}  // namespace tarn::tool
