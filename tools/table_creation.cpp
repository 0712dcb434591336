#include "tools/table_creation.h"

#include <cstdio>

#include "tools/tool_error.h"

namespace tarn::tool {

bool TableCreationAvailable() noexcept { return false; }

void CreateTableFiles(const TTableRef& table, const TTableDefinition&) {
  throw TToolError(kExitFailed, "cannot create '" + table.name +
                                    "': this build of tarn has no table creation yet "
                                    "(it comes with the engine's cursor layer)");
}

void RemoveTableFiles(const TTableRef& table) noexcept {
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    std::remove(table.FilePath(extension).c_str());
  }
}

}  // namespace tarn::tool
