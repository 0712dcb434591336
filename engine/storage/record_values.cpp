/*
 * Reads and writes field values inside a raw record image. A field with a slot has one indicator
 * byte (0 means null) followed by its data, while the auto-increment value sits at a fixed header
 * offset and has no indicator. GetFieldValue and SetFieldValue form the untyped core:
 * SetFieldValue trims and case-folds strings, decides the blob indicator and normalises booleans.
 * Typed getters check the field type, find the data through ValueBytes and decode it. Typed
 * setters encode into a small buffer that StoreBytes passes to SetFieldValue. Defaults and min/max
 * checks turn the field's texts into TTypedValue and compare them with the record's value.
 */
#include "engine/storage/record_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/lib/bcd_value.h"
#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"

namespace tarn {
namespace {

constexpr std::size_t kBlobReferenceSize = 4;
constexpr std::size_t kAutoIncSize = 4;

// These are the five integer types; dates, times, booleans and BCD are integers only in
// TTypedValue.
bool IsIntegerType(std::uint8_t type) noexcept {
  return type == fld::kSmallInt || type == fld::kInteger || type == fld::kWord ||
         type == fld::kUnsigned || type == fld::kLargeInt;
}

[[noreturn]] void RaiseWrongType(const TFieldDesc& desc) {
  RaiseFieldError(TARN_INVALIDFLDTYPE, desc.name, {});
}

// Raises TARN_INVALIDFLDTYPE unless desc.type is one of `types`.
void RequireType(const TFieldDesc& desc, std::initializer_list<std::uint8_t> types) {
  if (std::find(types.begin(), types.end(), desc.type) == types.end()) RaiseWrongType(desc);
}

int EffectiveBcdScale(const TFieldDesc& desc) noexcept {
  return std::min<int>(desc.scale, kMaxBcdScale);
}

// Data bytes of a field with a slot (after its indicator), or of the
// auto-increment value; null when the field is null.
const std::uint8_t* ValueBytes(const std::uint8_t* record, std::size_t record_size,
                               const TFieldDesc& desc) {
  CheckFieldInRecord(desc, record_size);
  // The auto-increment value has no indicator byte, so it never reads as null.
  if (desc.IsAutoInc()) return record + kAutoIncOffset;
  if (record[desc.offset] == 0) return nullptr;
  return record + desc.offset + 1;
}

// kWord and kUnsigned zero-extend, so a kUnsigned field holding all one bits reads 4294967295, not
// -1; kInteger falls to the default branch.
std::int64_t ReadInteger(const TFieldDesc& desc, const std::uint8_t* data) noexcept {
  switch (desc.type) {
    case fld::kSmallInt:
      return LoadI16(data);
    case fld::kWord:
      return LoadU16(data);
    case fld::kUnsigned:
      return LoadU32(data);
    case fld::kLargeInt:
      return LoadI64(data);
    default:
      return LoadI32(data);
  }
}

std::int64_t ReadBcdScaled(const std::uint8_t* data, int scale) {
  std::int64_t value = 0;
  // A BCD value that cannot be decoded is reported as a damaged file, not as a conversion error.
  if (BcdToScaled(data, scale, value) == TBcdStatus::kMalformed) {
    RaiseEngineError(TARN_FILECORRUPT);
  }
  return value;
}

void StoreBytes(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                const void* bytes, std::size_t count) {
  // The zeroed buffer pads short input: SetFieldValue copies phys_size bytes, and bytes past
  // `count` read as zero. Input beyond 256 bytes is cut.
  std::uint8_t value[256] = {};
  std::memcpy(value, bytes, std::min(count, sizeof value));
  // A default locale is enough here, because no caller of StoreBytes has a string field, the only
  // type whose storing uses the locale.
  SetFieldValue(record, record_size, desc, value, TTableLocale{});
}

// --- Typed values for defaults and validity checks --------------------------

// One value of a field in a comparable form: integers (and dates, times,
// booleans, BCD in ten-thousandths) in `integer`, floats and timestamps in
// `real`, strings in `text`, byte fields in `bytes`.
enum class TValueKind { kNone, kInteger, kReal, kText, kBytes };

struct TTypedValue {
  TValueKind kind = TValueKind::kNone;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
  std::vector<std::uint8_t> bytes;
};

// Types without a kind, such as blobs, come back kNone; defaults and range checks skip them.
TValueKind KindOf(const TFieldDesc& desc) noexcept {
  switch (desc.type) {
    case fld::kString:
      return TValueKind::kText;
    case fld::kDate:
    case fld::kBoolean:
    case fld::kSmallInt:
    case fld::kInteger:
    case fld::kWord:
    case fld::kUnsigned:
    case fld::kLargeInt:
    case fld::kTime:
    case fld::kBcd:
      return TValueKind::kInteger;
    case fld::kFloat:
    case fld::kTimestamp:
      return TValueKind::kReal;
    case fld::kBytes:
    case fld::kVarBytes:
      return TValueKind::kBytes;
    default:
      return TValueKind::kNone;
  }
}

// The field's value; a null value reads as zeros.
TTypedValue ReadTypedValue(const std::uint8_t* record, std::size_t record_size,
                           const TFieldDesc& desc) {
  // A null field decodes from these zeros, so a null integer reads as 0 and a null string as empty
  // text.
  static const std::uint8_t kZeros[256] = {};
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) data = kZeros;
  TTypedValue value;
  value.kind = KindOf(desc);
  switch (desc.type) {
    case fld::kString: {
      const auto* chars = reinterpret_cast<const char*>(data);
      // The length is bounded by phys_size, so a slot filled without a terminator still stops at
      // its end.
      value.text.assign(chars, strnlen(chars, desc.phys_size));
      break;
    }
    case fld::kBoolean:
      // Any nonzero boolean reads as 1, so the comparison sees only 0 or 1.
      value.integer = LoadU16(data) != 0 ? 1 : 0;
      break;
    case fld::kDate:
    case fld::kTime:
      value.integer = LoadI32(data);
      break;
    case fld::kBcd:
      // Every BCD value is read at kMaxBcdScale whatever the field's scale, the same scale
      // TypedValueFromText parses limits at, so both sides of a comparison line up.
      value.integer = ReadBcdScaled(data, kMaxBcdScale);
      break;
    case fld::kFloat:
    case fld::kTimestamp:
      value.real = LoadF64(data);
      break;
    case fld::kBytes:
    case fld::kVarBytes:
      value.bytes.assign(data, data + desc.phys_size);
      break;
    default:
      if (IsIntegerType(desc.type)) value.integer = ReadInteger(desc, data);
      break;
  }
  return value;
}

// Failures in text conversion raise EConvertError carrying the text, for example: 'abc' is not a
// valid date.
[[noreturn]] void RaiseConvert(std::string_view text, std::string_view what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + std::string(what));
}

// Converts a default, minimum or maximum text by the field's type.
TTypedValue TypedValueFromText(const TFieldDesc& desc, std::string_view text,
                               const TLocalDateTime& now) {
  TTypedValue value;
  value.kind = KindOf(desc);
  switch (desc.type) {
    case fld::kString:
      value.text = std::string(text);
      return value;
    case fld::kBytes:
    case fld::kVarBytes:
      // Byte texts are copied raw into a zeroed buffer of phys_size, cut when longer.
      value.bytes.assign(desc.phys_size, 0);
      std::memcpy(value.bytes.data(), text.data(),
                  std::min<std::size_t>(text.size(), desc.phys_size));
      return value;
    case fld::kDate: {
      std::int32_t day = 0;
      if (IsKeywordText(text, "CURRENT_DATE")) {
        day = now.day_number;
      } else if (!ParseDateText(text, day)) {
        RaiseConvert(text, "date");
      }
      value.integer = day;
      return value;
    }
    case fld::kTime: {
      std::int32_t ms = 0;
      if (IsKeywordText(text, "CURRENT_TIME")) {
        ms = now.ms;
      } else if (!ParseTimeText(text, ms)) {
        RaiseConvert(text, "time");
      }
      value.integer = ms;
      return value;
    }
    case fld::kTimestamp:
      if (IsKeywordText(text, "CURRENT_TIMESTAMP")) {
        // For a timestamp, CURRENT_DATE takes the day at 0 ms, while CURRENT_TIME gives only the
        // milliseconds as the value, with no day part.
        value.real = MakeTimestamp(now.day_number, now.ms);
      } else if (IsKeywordText(text, "CURRENT_DATE")) {
        value.real = MakeTimestamp(now.day_number, 0);
      } else if (IsKeywordText(text, "CURRENT_TIME")) {
        value.real = now.ms;
      } else if (!ParseTimestampText(text, value.real)) {
        RaiseConvert(text, "date and time");
      }
      return value;
    case fld::kBoolean: {
      bool flag = false;
      if (!ParseBooleanText(text, flag)) RaiseConvert(text, "boolean");
      value.integer = flag ? 1 : 0;
      return value;
    }
    case fld::kFloat:
      if (!ParseNumberText(text, value.real)) RaiseConvert(text, "floating point value");
      return value;
    case fld::kBcd: {
      bool exact = true;
      // The exact flag is not used: a limit or default with more decimals than kMaxBcdScale is
      // accepted as parsed.
      if (!ParseBcdText(text, kMaxBcdScale, value.integer, exact)) {
        RaiseConvert(text, "floating point value");
      }
      return value;
    }
    default:
      break;
  }
  // The text is parsed within the type's range, for example -32768..32767 for kSmallInt and
  // 0..65535 for kWord; kInteger keeps the int32 range.
  if (IsIntegerType(desc.type)) {
    std::int64_t min = std::numeric_limits<std::int32_t>::min();
    std::int64_t max = std::numeric_limits<std::int32_t>::max();
    if (desc.type == fld::kSmallInt) min = -32768, max = 32767;
    if (desc.type == fld::kWord) min = 0, max = 65535;
    if (desc.type == fld::kUnsigned) min = 0, max = 4294967295LL;
    if (desc.type == fld::kLargeInt) {
      min = std::numeric_limits<std::int64_t>::min();
      max = std::numeric_limits<std::int64_t>::max();
    }
    if (!ParseIntegerText(text, min, max, value.integer)) RaiseConvert(text, "integer value");
    return value;
  }
  // Types with no text conversion, such as blobs, come back as kNone.
  value.kind = TValueKind::kNone;
  return value;
}

void StoreTypedValue(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                     const TTypedValue& value, const TTableLocale& locale) {
  switch (desc.type) {
    case fld::kString:
      SetFieldString(record, record_size, desc, value.text, locale);
      break;
    case fld::kDate:
      SetFieldDate(record, record_size, desc, static_cast<std::int32_t>(value.integer));
      break;
    case fld::kTime:
      SetFieldTime(record, record_size, desc, static_cast<std::int32_t>(value.integer));
      break;
    case fld::kTimestamp:
      SetFieldTimestamp(record, record_size, desc, value.real);
      break;
    case fld::kBoolean:
      SetFieldBool(record, record_size, desc, value.integer != 0);
      break;
    case fld::kFloat:
      SetFieldDouble(record, record_size, desc, value.real);
      break;
    case fld::kBcd:
      SetFieldBcdScaled(record, record_size, desc, value.integer, kMaxBcdScale);
      break;
    case fld::kSmallInt:
    case fld::kWord:
    case fld::kInteger:
    case fld::kUnsigned:
    case fld::kLargeInt: {
      // Every integer width goes through this 8-byte buffer and SetFieldValue copies phys_size
      // bytes of it; for example, 300 becomes bytes 0x2C 0x01, which a 2-byte field takes whole.
      std::uint8_t bytes[8] = {};
      StoreI64(bytes, value.integer);  // little-endian: the low bytes come first
      SetFieldValue(record, record_size, desc, bytes, locale);
      break;
    }
    default:
      break;
  }
}

// Only a's kind is checked, since both values come from the same field. Byte values compare over
// the shorter length, so one that is a prefix of the other compares equal.
int CompareTypedValues(const TTypedValue& a, const TTypedValue& b, const TTableLocale& locale) {
  switch (a.kind) {
    case TValueKind::kInteger:
      return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    case TValueKind::kReal:
      return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;
    case TValueKind::kText:
      return CompareFieldText(locale, a.text.c_str(), b.text.c_str(), false);
    case TValueKind::kBytes: {
      const int c =
          std::memcmp(a.bytes.data(), b.bytes.data(), std::min(a.bytes.size(), b.bytes.size()));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case TValueKind::kNone:
      break;
  }
  return 0;
}

}  // namespace

std::size_t FieldValueSize(const TFieldDesc& desc) noexcept {
  // Blob fields carry only a 4-byte reference in the record, whatever their phys_size.
  if (desc.IsAutoInc()) return kAutoIncSize;
  if (desc.IsBlob()) return kBlobReferenceSize;
  return desc.phys_size;
}

void CheckFieldInRecord(const TFieldDesc& desc, std::size_t record_size) {
  // For example, offset 20 and phys_size 10 end at 31, one byte for the indicator plus the data;
  // in a 30-byte record that raises.
  const std::size_t end = desc.IsAutoInc() ? kAutoIncOffset + kAutoIncSize
                                           : std::size_t{desc.offset} + 1 + desc.phys_size;
  // A slot may not overlap the record header, and a blob slot must be able to hold its reference.
  // A failure raises TARN_HEADERCORRUPT, since the field description itself does not fit the
  // record.
  const bool slot_ok = desc.IsAutoInc() || desc.offset >= kRecordHeaderSize;
  const bool size_ok = !desc.IsBlob() || desc.phys_size >= kBlobReferenceSize;
  if (!slot_ok || !size_ok || end > record_size) {
    RaiseFieldError(TARN_HEADERCORRUPT, desc.name, {});
  }
}

void GetFieldValue(const std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   bool& is_null, std::uint8_t* value) {
  CheckFieldInRecord(desc, record_size);
  const std::uint8_t* data = desc.IsAutoInc() ? record + kAutoIncOffset : record + desc.offset + 1;
  // The auto-increment value is never null. A null `value` pointer lets callers test only for
  // null; otherwise FieldValueSize bytes are copied, which for a blob is just the reference.
  is_null = !desc.IsAutoInc() && record[desc.offset] == 0;
  if (value != nullptr) std::memcpy(value, data, FieldValueSize(desc));
}

void SetFieldValue(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   const std::uint8_t* value, const TTableLocale& locale, bool blob_has_data) {
  // Computed fields are never stored, even as null.
  if (desc.computed) return;
  CheckFieldInRecord(desc, record_size);
  if (desc.IsAutoInc()) {
    // A null value leaves the auto-increment bytes as they are.
    if (value != nullptr) std::memcpy(record + kAutoIncOffset, value, kAutoIncSize);
    return;
  }
  std::uint8_t* indicator = record + desc.offset;
  std::uint8_t* data = indicator + 1;
  // Null clears both the indicator and the data; for a blob only the reference bytes are cleared.
  if (value == nullptr) {
    *indicator = 0;
    std::memset(data, 0, desc.IsBlob() ? kBlobReferenceSize : desc.phys_size);
    return;
  }
  switch (desc.type) {
    case fld::kString: {
      const auto* chars = reinterpret_cast<const char*>(value);
      // One byte of the slot is kept for the terminator; a zero-sized slot takes no characters.
      const std::size_t capacity = desc.phys_size == 0 ? 0 : desc.phys_size - 1u;
      std::size_t length = strnlen(chars, capacity);
      while (length > 0 && chars[length - 1] == ' ') --length;
      if (desc.char_case != 1 && desc.char_case != 2) {
        // No case folding: the text moves as it is, without a copy on the
        // heap. memmove, as the value may lie in the field itself.
        std::memmove(data, chars, length);
        // length is at most phys_size - 1, so at least one zero byte ends the text.
        std::memset(data + length, 0, desc.phys_size - length);
        *indicator = length == 0 ? 0 : 1;
        break;
      }
      std::string text(chars, length);
      if (desc.char_case == 1) LowerFieldText(locale, text);
      if (desc.char_case == 2) UpperFieldText(locale, text);
      std::memset(data, 0, desc.phys_size);
      // Folding may change the text's length, so the result is cut at capacity again.
      std::memcpy(data, text.data(), std::min(text.size(), capacity));
      *indicator = text.empty() ? 0 : 1;
      break;
    }
    case fld::kBlob: {
      const std::int32_t reference = LoadI32(value);
      std::memcpy(data, value, kBlobReferenceSize);
      *indicator = reference > 0 ? 1 : reference < 0 ? (blob_has_data ? 1 : 0) : 0;
      break;
    }
    case fld::kBoolean:
      // Booleans are stored as 1 or 0 and are non-null even when false.
      StoreU16(data, LoadU16(value) != 0 ? 1 : 0);
      *indicator = 1;
      break;
    default:
      // The caller must supply phys_size bytes here; the typed setters do so through StoreBytes'
      // buffer.
      std::memcpy(data, value, desc.phys_size);
      *indicator = 1;
      break;
  }
}

// --- Typed getters ----------------------------------------------------------

std::optional<std::string> GetFieldString(const std::uint8_t* record, std::size_t record_size,
                                          const TFieldDesc& desc) {
  // Each getter returns nullopt for a null field and raises TARN_INVALIDFLDTYPE for a type it does
  // not accept.
  RequireType(desc, {fld::kString});
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  const auto* chars = reinterpret_cast<const char*>(data);
  return std::string(chars, strnlen(chars, desc.phys_size));
}

std::optional<std::int16_t> GetFieldInt16(const std::uint8_t* record, std::size_t record_size,
                                          const TFieldDesc& desc) {
  RequireType(desc, {fld::kSmallInt});
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  return LoadI16(data);
}

std::optional<std::uint16_t> GetFieldUInt16(const std::uint8_t* record, std::size_t record_size,
                                            const TFieldDesc& desc) {
  RequireType(desc, {fld::kWord});
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  return LoadU16(data);
}

std::optional<std::int32_t> GetFieldInt32(const std::uint8_t* record, std::size_t record_size,
                                          const TFieldDesc& desc) {
  // Narrower kSmallInt and kWord fields are widened by ReadInteger, while the setter takes only
  // kInteger.
  RequireType(desc, {fld::kInteger, fld::kSmallInt, fld::kWord});
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  return static_cast<std::int32_t>(ReadInteger(desc, data));
}

std::optional<std::int64_t> GetFieldInt64(const std::uint8_t* record, std::size_t record_size,
                                          const TFieldDesc& desc) {
  // Every integer type is accepted, so a kUnsigned value above the int32 range comes back exactly.
  if (!IsIntegerType(desc.type)) RaiseWrongType(desc);
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  return ReadInteger(desc, data);
}

std::optional<double> GetFieldDouble(const std::uint8_t* record, std::size_t record_size,
                                     const TFieldDesc& desc) {
  if (desc.type != fld::kFloat && desc.type != fld::kBcd && !IsIntegerType(desc.type)) {
    RaiseWrongType(desc);
  }
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  if (desc.type == fld::kFloat) return LoadF64(data);
  // BCD converts through its decimal text, which then parses as a double.
  if (desc.type == fld::kBcd) {
    std::string text;
    if (!BcdToText(data, text)) RaiseEngineError(TARN_FILECORRUPT);
    double value = 0;
    ParseNumberText(text, value);
    return value;
  }
  // A kLargeInt beyond 2^53 in magnitude loses precision in the double.
  return static_cast<double>(ReadInteger(desc, data));
}

std::optional<bool> GetFieldBool(const std::uint8_t* record, std::size_t record_size,
                                 const TFieldDesc& desc) {
  RequireType(desc, {fld::kBoolean});
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  return LoadU16(data) != 0;
}

std::optional<std::int32_t> GetFieldDate(const std::uint8_t* record, std::size_t record_size,
                                         const TFieldDesc& desc) {
  RequireType(desc, {fld::kDate});
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  return LoadI32(data);
}

std::optional<std::int32_t> GetFieldTime(const std::uint8_t* record, std::size_t record_size,
                                         const TFieldDesc& desc) {
  RequireType(desc, {fld::kTime});
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  return LoadI32(data);
}

std::optional<double> GetFieldTimestamp(const std::uint8_t* record, std::size_t record_size,
                                        const TFieldDesc& desc) {
  RequireType(desc, {fld::kTimestamp});
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  return LoadF64(data);
}

std::optional<std::string> GetFieldBcdText(const std::uint8_t* record, std::size_t record_size,
                                           const TFieldDesc& desc) {
  RequireType(desc, {fld::kBcd});
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  std::string text;
  if (!BcdToText(data, text)) RaiseEngineError(TARN_FILECORRUPT);
  return text;
}

std::optional<std::int64_t> GetFieldBcdScaled(const std::uint8_t* record, std::size_t record_size,
                                              const TFieldDesc& desc, int scale) {
  RequireType(desc, {fld::kBcd});
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  // A scale asked for outside 0..18 is clamped before decoding.
  return ReadBcdScaled(data, std::clamp(scale, 0, 18));
}

std::optional<std::vector<std::uint8_t>> GetFieldBytes(const std::uint8_t* record,
                                                       std::size_t record_size,
                                                       const TFieldDesc& desc) {
  RequireType(desc, {fld::kBytes, fld::kVarBytes});
  const std::uint8_t* data = ValueBytes(record, record_size, desc);
  if (data == nullptr) return std::nullopt;
  return std::vector<std::uint8_t>(data, data + desc.phys_size);
}

// --- Typed setters ----------------------------------------------------------

void SetFieldString(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                    std::string_view text, const TTableLocale& locale) {
  RequireType(desc, {fld::kString});
  // The fit check comes before the copy, so a field that does not fit the record raises before any
  // bytes move.
  CheckFieldInRecord(desc, record_size);
  // The value buffer holds the physical size: SetFieldValue takes at most
  // physical size - 1 characters of it.
  std::uint8_t value[256] = {};
  // A text of phys_size characters or more keeps phys_size - 1 of them; for example, with
  // phys_size 10, "abcdefghijkl" stores "abcdefghi".
  std::memcpy(value, text.data(), std::min<std::size_t>(text.size(), desc.phys_size));
  SetFieldValue(record, record_size, desc, value, locale);
}

void SetFieldInt16(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   std::int16_t value) {
  // Each setter accepts exactly one field type.
  RequireType(desc, {fld::kSmallInt});
  std::uint8_t bytes[2];
  StoreI16(bytes, value);
  StoreBytes(record, record_size, desc, bytes, sizeof bytes);
}

void SetFieldUInt16(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                    std::uint16_t value) {
  RequireType(desc, {fld::kWord});
  std::uint8_t bytes[2];
  StoreU16(bytes, value);
  StoreBytes(record, record_size, desc, bytes, sizeof bytes);
}

void SetFieldInt32(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   std::int32_t value) {
  RequireType(desc, {fld::kInteger});
  std::uint8_t bytes[4];
  StoreI32(bytes, value);
  StoreBytes(record, record_size, desc, bytes, sizeof bytes);
}

void SetFieldInt64(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   std::int64_t value) {
  RequireType(desc, {fld::kLargeInt});
  std::uint8_t bytes[8];
  StoreI64(bytes, value);
  StoreBytes(record, record_size, desc, bytes, sizeof bytes);
}

void SetFieldDouble(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                    double value) {
  RequireType(desc, {fld::kFloat});
  std::uint8_t bytes[8];
  StoreF64(bytes, value);
  StoreBytes(record, record_size, desc, bytes, sizeof bytes);
}

void SetFieldBool(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                  bool value) {
  RequireType(desc, {fld::kBoolean});
  std::uint8_t bytes[2];
  // The boolean is encoded as 1 or 0 in two bytes.
  StoreU16(bytes, value ? 1 : 0);
  StoreBytes(record, record_size, desc, bytes, sizeof bytes);
}

void SetFieldDate(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                  std::int32_t day_number) {
  RequireType(desc, {fld::kDate});
  std::uint8_t bytes[4];
  StoreI32(bytes, day_number);
  StoreBytes(record, record_size, desc, bytes, sizeof bytes);
}

void SetFieldTime(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                  std::int32_t ms) {
  RequireType(desc, {fld::kTime});
  std::uint8_t bytes[4];
  StoreI32(bytes, ms);
  StoreBytes(record, record_size, desc, bytes, sizeof bytes);
}

void SetFieldTimestamp(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                       double timestamp) {
  RequireType(desc, {fld::kTimestamp});
  std::uint8_t bytes[8];
  StoreF64(bytes, timestamp);
  StoreBytes(record, record_size, desc, bytes, sizeof bytes);
}

void SetFieldBcdScaled(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                       std::int64_t scaled, int scale) {
  RequireType(desc, {fld::kBcd});
  // The field's scale, capped at kMaxBcdScale, decides the decimals stored; the caller's scale is
  // clamped to 0..18.
  const int field_scale = EffectiveBcdScale(desc);
  scale = std::clamp(scale, 0, 18);
  // Bring the value to the field's decimals, rounding half away from zero.
  while (scale > field_scale) {
    // For example, 12345 at scale 3 into a field of scale 2 gives 1234 with rest 5, rounded to
    // 1235, that is 12.35. With -12345 the rest is -5 and the result is -1235.
    const std::int64_t rest = scaled % 10;
    scaled /= 10;
    if (rest >= 5) ++scaled;
    if (rest <= -5) --scaled;
    --scale;
  }
  for (; scale < field_scale; ++scale) {
    // The bounds are checked before each multiplication by ten, so a value that would overflow
    // raises a conversion error instead of wrapping.
    if (scaled > std::numeric_limits<std::int64_t>::max() / 10 ||
        scaled < std::numeric_limits<std::int64_t>::min() / 10) {
      RaiseConvert(std::to_string(scaled), "floating point value");
    }
    scaled *= 10;
  }
  std::uint8_t bytes[kBcdSize];
  ScaledToBcd(scaled, field_scale, bytes);
  StoreBytes(record, record_size, desc, bytes, sizeof bytes);
}

void SetFieldBcdText(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                     std::string_view text) {
  RequireType(desc, {fld::kBcd});
  std::int64_t scaled = 0;
  bool exact = true;
  // The text is parsed straight at the field's scale, so SetFieldBcdScaled has no rescaling left
  // to do.
  if (!ParseBcdText(text, EffectiveBcdScale(desc), scaled, exact)) {
    RaiseConvert(text, "floating point value");
  }
  SetFieldBcdScaled(record, record_size, desc, scaled, EffectiveBcdScale(desc));
}

void SetFieldBytes(std::uint8_t* record, std::size_t record_size, const TFieldDesc& desc,
                   std::span<const std::uint8_t> bytes) {
  RequireType(desc, {fld::kBytes, fld::kVarBytes});
  // Input longer than phys_size is cut, and shorter input is zero-padded by StoreBytes.
  StoreBytes(record, record_size, desc, bytes.data(),
             std::min<std::size_t>(bytes.size(), desc.phys_size));
}

// --- New records and checks -------------------------------------------------

void InitRecord(std::uint8_t* record, std::size_t record_size, std::span<const TFieldDesc> fields,
                const TTableLocale& locale, const TLocalDateTime& now) {
  // Starting from zeros makes every field null and the auto-increment value 0 before defaults are
  // applied.
  std::memset(record, 0, record_size);
  for (const TFieldDesc& desc : fields) {
    if (desc.default_value.empty() || desc.computed) continue;
    const TTypedValue value = TypedValueFromText(desc, desc.default_value, now);
    // Byte defaults and types without a kind are never applied. A default that fails to convert
    // propagates as EConvertError.
    if (value.kind == TValueKind::kNone || value.kind == TValueKind::kBytes) continue;
    StoreTypedValue(record, record_size, desc, value, locale);
  }
}

void InitRecord(std::uint8_t* record, std::size_t record_size, std::span<const TFieldDesc> fields,
                const TTableLocale& locale) {
  // The clock is read only for a table with default values: a blank record
  // is made for every append, and most tables have none.
  const bool defaults = std::any_of(fields.begin(), fields.end(), [](const TFieldDesc& desc) {
    return !desc.default_value.empty() && !desc.computed;
  });
  if (!defaults) {
    std::memset(record, 0, record_size);
    return;
  }
  // The clock is read once, so every CURRENT_* default in one record gets the same moment.
  InitRecord(record, record_size, fields, locale, CurrentLocalDateTime());
}

bool HasValidityChecks(std::span<const TFieldDesc> fields) noexcept {
  return std::any_of(fields.begin(), fields.end(), [](const TFieldDesc& desc) {
    return desc.required || !desc.min_value.empty() || !desc.max_value.empty();
  });
}

void CheckRecordValidity(const std::uint8_t* record, std::size_t record_size,
                         std::span<const TFieldDesc> fields, const TTableLocale& locale,
                         std::string_view table, std::string_view database,
                         const TLocalDateTime& now) {
  for (const TFieldDesc& desc : fields) {
    const bool has_min = !desc.min_value.empty();
    const bool has_max = !desc.max_value.empty();
    // Computed fields and fields with no rule are skipped.
    if (desc.computed || (!desc.required && !has_min && !has_max)) continue;
    if (desc.required && IsFieldNull(record, record_size, desc)) {
      RaiseFieldError(TARN_REQDERR, desc.name, table, database);
    }
    // Fields whose type has no kind can only be checked as required.
    if ((!has_min && !has_max) || KindOf(desc) == TValueKind::kNone) continue;
    const TTypedValue value = ReadTypedValue(record, record_size, desc);
    // A limit is converted each time it is checked, with `now` for CURRENT_* keywords; a limit
    // text that cannot be converted is a bad check definition and raises TARN_INVALIDVCHKSTRUCT
    // instead of EConvertError.
    auto limit = [&](const std::string& text) {
      try {
        return TypedValueFromText(desc, text, now);
      } catch (const EConvertError&) {
        RaiseFieldError(TARN_INVALIDVCHKSTRUCT, desc.name, table, database);
      }
    };
    // A null field that is not required still reads as zeros and is compared; for example, a null
    // integer with minimum "1" gives 0 < 1 and raises TARN_MINVALERR.
    if (has_min && CompareTypedValues(value, limit(desc.min_value), locale) < 0) {
      RaiseFieldError(TARN_MINVALERR, desc.name, table, database);
    }
    if (has_max && CompareTypedValues(value, limit(desc.max_value), locale) > 0) {
      RaiseFieldError(TARN_MAXVALERR, desc.name, table, database);
    }
  }
}

void CheckRecordValidity(const std::uint8_t* record, std::size_t record_size,
                         std::span<const TFieldDesc> fields, const TTableLocale& locale,
                         std::string_view table, std::string_view database) {
  // Tables without checks return before the clock is read.
  if (!HasValidityChecks(fields)) return;
  CheckRecordValidity(record, record_size, fields, locale, table, database, CurrentLocalDateTime());
}

}  // namespace tarn
