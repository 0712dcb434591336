// A table named on the command line as DIR/TABLE: the directory part (up to
// the last '/'; the current directory when there is none) and the table
// name, with a ".DAT" extension in any letter case removed
// (engine/maintenance/table_ref.h).
#pragma once

#include <string_view>

#include "engine/maintenance/table_ref.h"

namespace tarn::tool {

using maintenance::RequireDirectoryExists;
using maintenance::RequireTableExists;
using maintenance::TTableRef;

// Raises TUsageError for an empty table name.
TTableRef ParseTableRef(std::string_view argument);

}  // namespace tarn::tool
