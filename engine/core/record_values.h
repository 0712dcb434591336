// Field values inside a record image: reading and writing one field, typed
// accessors, blanking a new record with its defaults, and the required /
// minimum / maximum check before a record is written.
//
// A record image is the record size's bytes as stored (see the data file
// layout): bytes 0..8 the record header, with the auto-increment value at
// bytes 5..8; then per field with a slot a null-indicator byte (0 null,
// anything else has a value) and the field's physical-size data bytes.
// An auto-increment field (integer, subtype auto-increment) has no slot: it
// is record bytes 5..8 and is never null.
//
// Every function takes the image and its size and first checks that the
// field lies inside it; a field that does not raises TARN_HEADERCORRUPT
// naming the field (descriptors and record size disagree). No function keeps
// a pointer; all are pure and may be used from several threads on different
// images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lib/field_descriptor.h"
#include "engine/lib/value_text.h"
#include "engine/storage/field_collation.h"

namespace tarn {

// The largest number of decimal places a BCD field holds; a larger declared
// scale is taken as this.
inline constexpr int kMaxBcdScale = 4;

// Bytes a field's value takes in GetFieldValue / SetFieldValue: 4 for blob
// and auto-increment fields (the blob's first four bytes, the auto-increment
// value), the physical size for every other field.
std::size_t FieldValueSize(const TFieldDesc& desc) noexcept;

// Raises TARN_HEADERCORRUPT naming the field unless its value lies inside a
// record of `record_size` bytes.
void CheckFieldInRecord(const TFieldDesc& desc, std::size_t record_size);

// --- Raw access -------------------------------------------------------------

// Reads a field: is_null is the inverse of the null indicator (an
// auto-increment field is never null); when `value` is not null,
// FieldValueSize(desc) bytes are copied into it as stored (also for a null
// field, whose data bytes are normally zero).
void GetFieldValue(const std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   bool& is_null, std::uint8_t* value);

// Writes a field. `value` null means no value: the indicator becomes 0 and the
// data bytes are zeroed; a blob clears only its first four bytes (its change
// number stays), an auto-increment field is left unchanged. Otherwise `value`
// holds FieldValueSize(desc) bytes:
//   string   characters up to a zero byte; at most physical size - 1 (the
//            declared size) are taken, trailing blanks are cut, the field's
//            character-case option is applied in `locale`; the indicator is 1
//            only when the text is not empty (an empty string is null);
//   blob     the 4-byte value into the first four bytes; indicator 1 for a
//            positive value, `blob_has_data` for a negative one (an open blob
//            buffer), 0 for 0;
//   boolean  16 bits, 0 stays 0 and any other value becomes 1;
//   auto-increment  the 4 bytes go to record bytes 5..8;
//   others   the physical-size bytes are copied, indicator 1.
// Computed fields are left alone.
void SetFieldValue(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   const std::uint8_t* value, const TTableLocale& locale,
                   bool blob_has_data = false);

inline void SetFieldNull(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc) {
  SetFieldValue(record, record_size, desc, nullptr, TTableLocale{});
}

inline bool IsFieldNull(const std::uint8_t* record, std::size_t record_size,
                        const TFieldDesc& desc) {
  bool is_null = true;
  GetFieldValue(record, record_size, desc, is_null, nullptr);
  return is_null;
}

// --- Typed accessors --------------------------------------------------------
// Getters answer std::nullopt for a null field. Each accepts the field types
// named; any other type raises TARN_INVALIDFLDTYPE naming the field.

// string: the characters up to the first zero byte (at most the physical size).
std::optional<std::string> GetFieldString(const std::uint8_t* record, std::size_t record_size,
                                          const TFieldDesc& desc);
// small integer.
std::optional<std::int16_t> GetFieldInt16(const std::uint8_t* record, std::size_t record_size,
                                          const TFieldDesc& desc);
// word.
std::optional<std::uint16_t> GetFieldUInt16(const std::uint8_t* record, std::size_t record_size,
                                            const TFieldDesc& desc);
// integer and auto-increment; small integer and word widened.
std::optional<std::int32_t> GetFieldInt32(const std::uint8_t* record, std::size_t record_size,
                                          const TFieldDesc& desc);
// every integer type: small, integer, auto-increment, word, unsigned, large.
std::optional<std::int64_t> GetFieldInt64(const std::uint8_t* record, std::size_t record_size,
                                          const TFieldDesc& desc);
// float and money; every integer type and BCD converted.
std::optional<double> GetFieldDouble(const std::uint8_t* record, std::size_t record_size,
                                     const TFieldDesc& desc);
// boolean: any stored value other than 0 is true.
std::optional<bool> GetFieldBool(const std::uint8_t* record, std::size_t record_size,
                                 const TFieldDesc& desc);
// date: the day number (1 January 0001 = 1).
std::optional<std::int32_t> GetFieldDate(const std::uint8_t* record, std::size_t record_size,
                                         const TFieldDesc& desc);
// time: milliseconds since midnight.
std::optional<std::int32_t> GetFieldTime(const std::uint8_t* record, std::size_t record_size,
                                         const TFieldDesc& desc);
// timestamp: day number x 86400000 + milliseconds.
std::optional<double> GetFieldTimestamp(const std::uint8_t* record, std::size_t record_size,
                                        const TFieldDesc& desc);
// BCD as text with its stored decimals ("-12.50"). A malformed packed
// decimal raises TARN_FILECORRUPT.
std::optional<std::string> GetFieldBcdText(const std::uint8_t* record, std::size_t record_size,
                                           const TFieldDesc& desc);
// BCD as value x 10^scale (0..18), further digits cut toward zero; a value
// beyond int64 is saturated to its bound. Malformed: TARN_FILECORRUPT.
std::optional<std::int64_t> GetFieldBcdScaled(const std::uint8_t* record, std::size_t record_size,
                                              const TFieldDesc& desc, int scale);
// bytes and variable bytes: all physical-size bytes.
std::optional<std::vector<std::uint8_t>> GetFieldBytes(const std::uint8_t* record,
                                                       std::size_t record_size,
                                                       const TFieldDesc& desc);

// Setters store through SetFieldValue's rules.
void SetFieldString(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                    std::string_view text, const TTableLocale& locale);
void SetFieldInt16(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   std::int16_t value);
void SetFieldUInt16(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                    std::uint16_t value);
// integer and auto-increment.
void SetFieldInt32(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   std::int32_t value);
// large integer.
void SetFieldInt64(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   std::int64_t value);
// float and money.
void SetFieldDouble(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                    double value);
void SetFieldBool(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                  bool value);
void SetFieldDate(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                  std::int32_t day_number);
void SetFieldTime(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                  std::int32_t ms);
void SetFieldTimestamp(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                       double timestamp);
// BCD from value x 10^scale (0..18), stored with the field's decimals
// (rounded half away from zero when scale is larger).
void SetFieldBcdScaled(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                       std::int64_t scaled, int scale);
// BCD from a number text, rounded to the field's decimals. A text that is not
// a number, or too large, raises EConvertError "'%s' is not a valid floating
// point value".
void SetFieldBcdText(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                     std::string_view text);
// bytes and variable bytes: at most the physical size is taken, the rest of
// the field is zero.
void SetFieldBytes(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   std::span<const std::uint8_t> bytes);

// --- New records and checks -------------------------------------------------

// Blanks an image: zero-fills record_size bytes, then sets every field that
// has a non-empty default text, converted by the field's type: string as it
// is; date "CURRENT_DATE" (any case) = today, else a date text; boolean "TRUE"
// or "FALSE" (any case); small integer, integer, word, large integer by
// integer conversion; float and BCD by number conversion; time "CURRENT_TIME"
// = now, else a time text; timestamp "CURRENT_TIMESTAMP" = now,
// "CURRENT_DATE" = today at midnight, "CURRENT_TIME" = the time of day alone,
// else a timestamp text. Defaults of other types (blob, bytes) are ignored.
// A text that does not convert raises EConvertError with the message
// "'%s' is not a valid boolean", "... is not a valid integer value",
// "... is not a valid floating point value", "... is not a valid date",
// "... is not a valid time" or "... is not a valid date and time".
// `now` is the local date and time the CURRENT_ keywords stand for.
void InitRecord(std::uint8_t* record, std::size_t record_size, std::span<const TFieldDesc> fields,
                const TTableLocale& locale, const TLocalDateTime& now);
void InitRecord(std::uint8_t* record, std::size_t record_size, std::span<const TFieldDesc> fields,
                const TTableLocale& locale);

// Whether any field has a required, minimum or maximum check.
bool HasValidityChecks(std::span<const TFieldDesc> fields) noexcept;

// The check before a record is written. For fields in order, a field with a
// check reads its value (a null value reads as zeros: 0, the empty text, no
// bytes); required and null raises TARN_REQDERR, a minimum above the value
// TARN_MINVALERR, a maximum below it TARN_MAXVALERR, each naming the field and
// the table. Minimum and maximum texts are converted by the field's type (the
// CURRENT_ keywords as in InitRecord, at `now`); strings compare in the table's
// collation (case-sensitive), bytes as unsigned bytes, everything else
// numerically. A minimum or maximum text that does not convert raises
// TARN_INVALIDVCHKSTRUCT naming the field and the table.
void CheckRecordValidity(const std::uint8_t* record, std::size_t record_size,
                         std::span<const TFieldDesc> fields, const TTableLocale& locale,
                         std::string_view table, std::string_view database,
                         const TLocalDateTime& now);
void CheckRecordValidity(const std::uint8_t* record, std::size_t record_size,
                         std::span<const TFieldDesc> fields, const TTableLocale& locale,
                         std::string_view table, std::string_view database = {});

}  // namespace tarn
