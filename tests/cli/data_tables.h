// The table the tests of the data commands (dump, export, import, insert,
// update, delete) work on.
#pragma once

#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/table_creation.h"

namespace tarn::test {

// "Notes": an auto-increment primary key, a unique index "Name", an index
// "AreaDay" on two fields, and one field of each kind of value the tool
// converts: text, integer, BCD, date, boolean, memo and binary blob.
inline constexpr const char* kNotesSchema = R"({
  "fields": [
    {"name": "ID", "type": "autoinc"},
    {"name": "Name", "type": "string", "size": 20},
    {"name": "Area", "type": "string", "size": 12},
    {"name": "Qty", "type": "integer"},
    {"name": "Price", "type": "bcd", "scale": 2},
    {"name": "Day", "type": "date"},
    {"name": "Done", "type": "boolean"},
    {"name": "Memo", "type": "memo"},
    {"name": "Data", "type": "binary"}
  ],
  "indexes": [
    {"primary": true, "fields": ["ID"]},
    {"name": "Name", "fields": ["Name"], "unique": true},
    {"name": "AreaDay", "fields": ["Area", "Day"]}
  ]
})";

// Creates the empty table `name` with the Notes schema in `directory`.
inline void MakeEmptyNotes(const std::string& directory, const std::string& name = "Notes") {
  tool::TTableRef table;
  table.directory = directory;
  table.name = name;
  tool::CreateTableFiles(table, DefinitionFromJson(kNotesSchema, name));
}

// The arguments with "@" at the start of a word replaced by `directory`.
inline std::vector<std::string> InDirectory(const std::string& directory,
                                            std::vector<std::string> args) {
  for (std::string& arg : args) {
    if (!arg.empty() && arg.front() == '@') arg = directory + arg.substr(1);
  }
  return args;
}

}  // namespace tarn::test
