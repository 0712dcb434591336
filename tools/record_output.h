// Writing the records a cursor visits as CSV or JSON (dump, export).
//
// CSV: a header row of the field names, then one row per record with the
// text forms of field_values.h; a null value is an empty cell; rows end
// with CR LF (csv.h quotes cells that need it, memo line breaks included).
// JSON: an array with one object per record, one per line, members in field
// order; null values are null, integers and floats numbers, booleans true
// and false, every other value a string (binary values in base64).
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>

#include "engine/cursor/data_cursor.h"
#include "tools/field_values.h"

namespace tarn::tool {

enum class TOutputFormat : std::uint8_t { kCsv, kJson };

// "csv" or "json"; TUsageError for anything else.
TOutputFormat ParseOutputFormat(std::string_view name);

// Writes every record from the cursor's position onward (normally before
// the first) and answers how many. A value that cannot be converted (a
// byte that is no character of the code page) raises TToolError naming the
// field and the record's position.
std::int64_t WriteRecords(TDataCursor& cursor, const TFieldValues& values, TOutputFormat format,
                          std::ostream& out);

}  // namespace tarn::tool
