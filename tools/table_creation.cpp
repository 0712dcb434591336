#include "tools/table_creation.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/os_file.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"

namespace tarn::tool {

namespace {

// The name a table is made under before it is moved into place.
TTableRef ScratchRef(const TTableRef& table) {
  TTableRef scratch = table;
  scratch.name = "~" + table.name + "-new";
  return scratch;
}

void CreateUnder(const TTableRef& table, const TTableDefinition& definition) {
  TDataSession session;
  TDataDirectory& directory = session.OpenDirectory("", table.directory);
  TDataCursor cursor(directory);
  cursor.SetTableName(table.name);
  cursor.SetExclusive(true);
  TCreateTableRequest request;
  request.language_id = definition.language_id;
  request.sort_id = definition.sort_id;
  request.primary = definition.primary;
  request.secondary = definition.secondary;
  request.fields = definition.fields;
  request.blob_block_size = definition.blob_block_size;
  request.description = definition.description;
  request.password = definition.password;
  request.encrypted = definition.encrypted;
  request.user_major = definition.user_major;
  request.user_minor = definition.user_minor;
  cursor.CreateTable(request);
}

}  // namespace

void CreateTableFiles(const TTableRef& table, const TTableDefinition& definition) {
  {
    TDataSession session;
    TDataDirectory& directory = session.OpenDirectory("", table.directory);
    if (directory.TableExists(table.name, false)) {
      RaiseEngineError(TARN_TABLEEXISTS, table.name, directory.DatabaseName());
    }
  }
  // The files are made complete under a name of their own and then moved
  // into place, the data file last: a table exists once its data file does,
  // so a creation cut off by a kill or a full disk leaves no half-made table
  // (an index or blob file without its data file is no table, and goes).
  const TTableRef scratch = ScratchRef(table);
  RemoveTableFiles(scratch);
  RemoveTableFiles(table);
  CreateUnder(scratch, definition);
  for (const char* extension : {".BLB", ".IDX", ".DAT"}) {
    const std::string from = scratch.FilePath(extension);
    if (!OsFileExists(from)) continue;
    if (!OsRenameFile(from, table.FilePath(extension))) {
      const int error = LastOsError();
      RemoveTableFiles(scratch);
      if (std::string_view(extension) != ".DAT") RemoveTableFiles(table);
      RaiseEngineError(error == EEXIST ? TARN_TABLEEXISTS : MapOsError(error), table.name,
                       table.directory);
    }
  }
}

void RemoveTableFiles(const TTableRef& table) noexcept {
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    std::remove(table.FilePath(extension).c_str());
  }
}

}  // namespace tarn::tool
