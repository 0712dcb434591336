#include "tools/table_creation.h"

#include <cstdio>

#include "engine/cursor/data_cursor.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"

namespace tarn::tool {

void CreateTableFiles(const TTableRef& table, const TTableDefinition& definition) {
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

void RemoveTableFiles(const TTableRef& table) noexcept {
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    std::remove(table.FilePath(extension).c_str());
  }
}

}  // namespace tarn::tool
