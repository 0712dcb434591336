// A table's schema as the tool reads and writes it: the JSON schema of
// `tarn create` (docs/tarn_schema.md), the "schema" part of `tarn info
// --json`, and the register's tables (app/schema) all become a TSchema, and
// a TSchema becomes the engine's table definition. Texts are UTF-8 here;
// they are converted to the table's code page only in BuildDefinition.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/schema/register_schema.h"
#include "engine/lib/field_descriptor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/table/table_definition.h"

namespace tarn::tool {

class TTextCodec;

// A field type by its schema name ("string", "memo", "autoinc", ...).
struct TFieldTypeName {
  std::string_view name;
  std::uint8_t type;
  std::uint8_t subtype;
  bool creatable;  // offered by `tarn create`
};
std::span<const TFieldTypeName> FieldTypeNames() noexcept;
const TFieldTypeName* FindFieldType(std::string_view name) noexcept;
const TFieldTypeName* FindFieldType(std::uint8_t type, std::uint8_t subtype) noexcept;

// Character case option names: "as-entered", "lower", "upper" (codes 0..2).
std::string_view CharCaseName(std::uint8_t char_case) noexcept;
// Compression names: "NONE", "DUPBYTE", "TRAILBYTE", "FULL" (codes 0..3).
std::string_view CompressionName(std::uint8_t compression) noexcept;

struct TSchemaField {
  std::string name;
  std::string type;  // a FieldTypeNames() name
  std::uint8_t size = 0;
  std::uint8_t scale = 0;
  bool required = false;
  std::uint8_t char_case = 0;
  std::string min_value;
  std::string max_value;
  std::string default_value;
  std::string description;
};

struct TSchemaKeyField {
  std::string name;
  bool descending = false;
};

struct TSchemaIndex {
  std::string name;  // empty for the primary index
  bool primary = false;
  std::vector<TSchemaKeyField> fields;
  bool unique = false;
  bool case_insensitive = false;
  bool descending = false;
  std::uint8_t compression = 0;
};

struct TSchema {
  std::string description;
  std::uint16_t language_id = 0;
  std::uint16_t sort_id = 0;
  std::uint32_t blob_block_size = 512;
  bool encrypted = false;
  std::uint16_t user_major = 1;
  std::uint16_t user_minor = 0;
  std::vector<TSchemaField> fields;
  std::vector<TSchemaIndex> indexes;  // the primary index, when any, first
};

// The schema of one register table (app/schema).
TSchema SchemaFromRegister(const schema::TTableDef& table);

// The schema stored in a table's data and index files.
TSchema SchemaFromFiles(const TDataFile& data, const TIndexFile& index, const TTextCodec& codec);

// The engine's definition of a new table: texts converted to the table's
// code page (a character it cannot hold is a TToolError), field numbers,
// the record layout (PrepareFieldDefinitions), index key fields by name and
// key lengths, and the options. `password` is used when encrypted. Checks
// what the engine's definition checks would refuse, with messages that name
// the field or index, as TToolError (exit 1); engine errors pass on.
TTableDefinition BuildDefinition(const TSchema& schema, std::string_view table_name,
                                 std::string_view database, const std::string& password);

}  // namespace tarn::tool
