// Checks of a table definition: the field list (names, numbers, types,
// sizes, minimum / maximum / default texts, the record layout) and the table
// options (password, locale, limits).
//
// Two users with two error mappings:
//  - table creation checks a new definition and completes its layout
//    (PrepareFieldDefinitions, CheckTableOptions), raising the codes of a bad
//    definition (TARN_INVALIDFIELDNAME, TARN_INVALIDFLDTYPE, ...);
//  - the data file checks the definition it read from a file
//    (CheckStoredLayout at open, FindStoredFieldFault at verification) and
//    raises TARN_HEADERCORRUPT for any finding.
//
// Record layout rule: the first field slot starts at offset 9 and every
// field with a slot takes physical size + 1 bytes (null flag and data), in
// descriptor order. An auto-increment field has no slot and maps onto record
// bytes 5..8 (its offset is 5). A computed field sits at the running offset
// and takes no space. The record size is the final running offset.
//
// Pure functions; safe to call from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lib/field_descriptor.h"

namespace tarn {

inline constexpr std::uint16_t kMinBlobBlockSize = 64;
inline constexpr std::size_t kMaxPasswordLength = 15;
inline constexpr std::size_t kMaxSecondaryIndexCount = 30;

enum class TFieldFault : std::uint8_t {
  kNone,
  kName,       // empty, too long, bad first character, or a duplicate (any case)
  kNumber,     // not equal to the field's position (so also a duplicate)
  kType,       // type code 0 or unknown
  kSize,       // declared size out of range for the type
  kScale,      // a scale on a type other than BCD
  kValueText,  // a minimum, maximum or default text that does not fit the type
  kLayout,     // an offset off the running offset, or a record size that differs
};

struct TFieldFinding {
  TFieldFault fault = TFieldFault::kNone;
  std::size_t position = 0;  // 1-based; 0 for a record size that differs
  bool Found() const noexcept { return fault != TFieldFault::kNone; }
};

// Whether `text` is a valid minimum, maximum or default text for `type`. An
// empty text always is. String, bytes, variable-bytes and blob fields accept
// any text; the others accept their keyword or value forms (value_text.h).
bool ValueTextFitsType(std::uint8_t type, std::string_view text);

// Whether a stored field name is valid on its own: 1..30 characters, the
// first a letter, "_" or a character from 128 to 254.
bool IsValidFieldName(std::string_view name) noexcept;

// Whether two field names are equal without regard to ASCII letter case.
bool SameFieldName(std::string_view a, std::string_view b) noexcept;

// Checks the types, declared sizes and offsets of descriptors read from a
// file against the layout rule and the record size, after setting each
// descriptor's physical size and scale from its type (so the in-memory copy
// never trusts those bytes). Only what memory safety needs: a field list that
// passes has every field slot inside `record_size` bytes.
TFieldFinding CheckStoredLayout(std::vector<TFieldDesc>& fields, std::size_t record_size);

// Every check of a stored definition: CheckStoredLayout, then per field the
// name (valid and unique), the number (equal to the position), the scale and
// the value texts. `name_lengths` are the raw length bytes of each name (a
// length above 30 is a finding even though the decoded name was cut).
TFieldFinding FindStoredFieldFault(std::vector<TFieldDesc>& fields, std::size_t record_size,
                                   const std::vector<std::size_t>& name_lengths);

// Completes and checks the field list of a new table: trims the names, sets
// the declared size and scale of types without them to 0 (scale kept for
// BCD), fills in physical sizes, physical scales and offsets. Raises, with
// the table and database as context:
//   TARN_INVALIDFIELDNAME   bad or duplicate name (field named);
//   TARN_INVALIDFLDTYPE     number not equal to its position, type 0 or
//                           unknown, declared size outside 1..250 for
//                           string, bytes and variable bytes (field named);
//   TARN_INVALIDVCHKSTRUCT  a value text that does not fit (field named);
//   TARN_FLDLIMIT           more than 1024 fields;
//   TARN_BLOBLIMIT          more than 128 blob fields;
//   TARN_RECTOOBIG          a record size above 65535.
// Returns the record size.
std::size_t PrepareFieldDefinitions(std::vector<TFieldDesc>& fields, std::string_view table,
                                    std::string_view database);

struct TTableOptions {
  std::uint16_t language_id = 0;
  std::uint16_t sort_id = 0;
  std::uint16_t blob_block_size = 512;
  bool encrypted = false;
  std::string password;
  std::size_t field_count = 0;
  std::size_t secondary_index_count = 0;
};

// Checks the options of a new table in this order, raising with the table and
// database as context:
//   TARN_INVALIDPASSWORD    encrypted, and the trimmed password is not 1..15
//                           characters;
//   TARN_CANNOTLOADLDDRV    a non-zero language id whose locale is not
//                           installed (LocaleInstalled);
//   TARN_FLDLIMIT           more than 1024 fields;
//   TARN_INDEXLIMIT         more than 30 secondary indexes;
//   TARN_BLOBLIMIT          a blob block size below 64.
void CheckTableOptions(const TTableOptions& options, std::string_view table,
                       std::string_view database);

}  // namespace tarn
