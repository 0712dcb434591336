// The JSON form of a table schema (docs/tarn_schema.md).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tools/table_schema.h"

namespace tarn::tool {

// Reads a schema. Every mistake (not JSON, an unknown key, a value of the
// wrong kind, an unknown type, locale or compression) raises TToolError
// (exit 1) with one line naming `source` and the place ("fields[2].type").
TSchema ParseSchema(std::string_view json_text, std::string_view source);

// The bytes of a schema file; TToolError (exit 2) when it cannot be read.
std::string ReadSchemaFile(const std::string& path);

// The JSON form, keys in the documented order; ParseSchema accepts it.
nlohmann::ordered_json SchemaToJson(const TSchema& schema);

}  // namespace tarn::tool
