// Key forms of field values: the bytes one field contributes to an index key.
//
// A key part is a null-flag byte (1 = has a value, 0 = null) followed by the
// field's key data, all numbers most significant byte first:
//   string                    declared + 1  text (upper-cased when the index is
//                                           case-insensitive), zero-terminated,
//                                           rest zero
//   date, integer, time       4   int32, sign bit inverted
//   small integer             2   int16, sign bit inverted
//   word, boolean             2   uint16
//   large integer             8   int64, sign bit inverted
//   float, money, timestamp   8   IEEE double; not negative: top bit set;
//                                 negative: all bytes inverted
//   BCD                       8   int64 count of ten-thousandths, sign bit
//                                 inverted
//   bytes, variable bytes,    physical size, bytes unchanged
//   any other type
// A null field's data is encoded from a zero value. With these forms,
// unsigned byte order of keys is value order under binary collation, nulls
// first.
//
// Descending fields (binary collation only): the key part is inverted bit by
// bit, for a string the null flag and the first declared-size bytes (the last
// data byte stays 0), otherwise the null flag and all data bytes.
//
// The record identity (record bytes 5..8, the auto-increment value) ends the
// key of an index that is not unique, in the int32 key form.
//
// Thread rules: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/lib/field_descriptor.h"

namespace tarn {

inline constexpr std::size_t kRecordIdentitySize = 4;
inline constexpr int kBcdKeyScale = 4;  // BCD keys count ten-thousandths

// Elementary key forms; each writes its data bytes at `out`.
void KeyFormInt16(std::int16_t value, std::uint8_t* out) noexcept;
void KeyFormInt32(std::int32_t value, std::uint8_t* out) noexcept;
void KeyFormInt64(std::int64_t value, std::uint8_t* out) noexcept;
void KeyFormUInt16(std::uint16_t value, std::uint8_t* out) noexcept;
void KeyFormDouble(double value, std::uint8_t* out) noexcept;
// From the 34-byte packed BCD of a record; bytes that are not a BCD value
// encode as 0.
void KeyFormBcd(const std::uint8_t* bcd, std::uint8_t* out) noexcept;

// Reads the elementary forms back.
std::int32_t KeyFormToInt32(const std::uint8_t* key) noexcept;
double KeyFormToDouble(const std::uint8_t* key) noexcept;

// Width of a field's key part: the null flag plus the key data (KeyFieldSize
// + 1); -1 for an unknown type code.
int KeyFieldWidth(const TFieldDesc& desc) noexcept;

// Writes one field's key part (KeyFieldWidth bytes) at `key_part`.
// `value` is the field's place in the record image (record + desc.offset):
// the null-flag byte followed by the data, except for an auto-increment
// field, whose four data bytes are read directly and which is never null.
// `descending`: the field's own descending flag is set and the index's
// whole-index flag is not; it inverts the part only when language_id is 0.
// `case_insensitive`: upper-case string text by LocaleUpper.
// Raises TARN_INVALIDFLDTYPE for an unknown type code, and
// TARN_CANNOTLOADLDDRV when a string must be upper-cased in a locale that is
// not installed.
void EncodeKeyField(const TFieldDesc& desc, const std::uint8_t* value, std::uint8_t* key_part,
                    std::uint16_t language_id, std::uint16_t sort_id, bool descending,
                    bool case_insensitive);

// Writes the record identity suffix (kRecordIdentitySize bytes).
inline void EncodeRecordIdentity(std::int32_t auto_increment, std::uint8_t* out) noexcept {
  KeyFormInt32(auto_increment, out);
}

}  // namespace tarn
