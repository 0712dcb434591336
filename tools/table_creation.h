// Making a new table's files from an engine definition, through the cursor
// layer's table creation (TDataCursor::CreateTable), which checks the
// definition, refuses an existing table (TARN_TABLEEXISTS) and has the
// database directory create the data, index and blob files.
#pragma once

#include "engine/table/table_definition.h"
#include "tools/table_ref.h"

namespace tarn::tool {

// Creates `table` from `definition` (BuildDefinition, table_schema.h) with
// an exclusive cursor of a session of its own, under a scratch name
// ("~TABLE-new") in the same directory; the finished files are then moved
// into place, the data file last, so that a creation cut off at any point
// leaves no half-made table. Engine errors pass on (TARN_TABLEEXISTS, the
// definition checks, file errors); nothing of the table is left behind when
// they do.
void CreateTableFiles(const TTableRef& table, const TTableDefinition& definition);

// Deletes the files of a table this run created (after a later failure).
// Never raises.
void RemoveTableFiles(const TTableRef& table) noexcept;

}  // namespace tarn::tool
