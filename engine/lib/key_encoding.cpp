/*
 * Turns a field's record bytes into a key part whose unsigned byte order follows value order: a
 * null-flag byte, then big-endian data with sign bits flipped, doubles remapped, and strings
 * copied and optionally upper-cased. EncodeKeyField reads the record's null flag, dispatches by
 * type to EncodeString or EncodeData, and inverts the part for a descending field under binary
 * collation. The KeyFormTo functions undo the int32 and double forms.
 */
#include "engine/lib/key_encoding.h"

#include <bit>
#include <cstring>

#include "engine/lib/bcd_value.h"
#include "engine/lib/byte_order.h"
#include "engine/lib/collation.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/locales.h"

namespace tarn {
namespace {

constexpr std::uint8_t kNullFlagValue = 1;
constexpr std::uint8_t kNullFlagNull = 0;
constexpr std::uint64_t kDoubleSignBit = std::uint64_t{1} << 63;

void Invert(std::uint8_t* bytes, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
}

void EncodeString(const TFieldDesc& desc, const std::uint8_t* data, bool has_value,
                  std::uint8_t* out, std::uint16_t language_id, std::uint16_t sort_id,
                  bool case_insensitive) {
  const std::size_t capacity = desc.size;  // characters before the terminator
  // A string of declared size 10 gets 11 bytes zeroed, so text "abc" is followed by 8 zero bytes,
  // the terminator included.
  std::memset(out, 0, capacity + 1);
  if (!has_value) return;
  // The text ends at the first zero byte, or at capacity when there is none; only that length is
  // upper-cased.
  const void* zero = std::memchr(data, 0, capacity);
  const std::size_t length =
      zero == nullptr ? capacity
                      : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data);
  std::memcpy(out, data, length);
  if (case_insensitive) LocaleUpper(language_id, sort_id, out, length);
}

// Key data of the numeric types from their little-endian record data (zero
// data for a null field reads as the zero value).
void EncodeData(const TFieldDesc& desc, const std::uint8_t* data, std::uint8_t* out) {
  switch (desc.type) {
    case fld::kDate:
    case fld::kInteger:
    case fld::kTime:
      KeyFormInt32(LoadI32(data), out);
      return;
    case fld::kSmallInt:
      KeyFormInt16(LoadI16(data), out);
      return;
    case fld::kWord:
    case fld::kBoolean:
      KeyFormUInt16(LoadU16(data), out);
      return;
    case fld::kLargeInt:
      KeyFormInt64(LoadI64(data), out);
      return;
    case fld::kFloat:
    case fld::kTimestamp:
      KeyFormDouble(LoadF64(data), out);
      return;
    case fld::kBcd:
      KeyFormBcd(data, out);
      return;
    default:
      std::memcpy(out, data, static_cast<std::size_t>(KeyFieldSize(desc.type, desc.size)));
      return;
  }
}

}  // namespace

void KeyFormInt16(std::int16_t value, std::uint8_t* out) noexcept {
  // Flipping the sign bit maps -1 (0xFFFF) to 0x7FFF, 0 to 0x8000 and 1 to 0x8001; stored
  // big-endian, a byte compare then follows signed order.
  StoreBE(out, static_cast<std::uint16_t>(static_cast<std::uint16_t>(value) ^ 0x8000u));
}

void KeyFormInt32(std::int32_t value, std::uint8_t* out) noexcept {
  StoreBE(out, static_cast<std::uint32_t>(value) ^ 0x80000000u);
}

void KeyFormInt64(std::int64_t value, std::uint8_t* out) noexcept {
  StoreBE(out, static_cast<std::uint64_t>(value) ^ kDoubleSignBit);
}

void KeyFormUInt16(std::uint16_t value, std::uint8_t* out) noexcept { StoreBE(out, value); }

void KeyFormDouble(double value, std::uint8_t* out) noexcept {
  // Decided by value, not by the sign bit, so that -0.0 and +0.0 share a key.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // 1.0 (0x3FF0...) becomes 0xBFF0..., above every negative key; -1.0 (0xBFF0...) becomes
  // 0x400F..., and a more negative value inverts to a smaller key.
  StoreBE(out, value < 0 ? ~bits : (bits | kDoubleSignBit));
}

void KeyFormBcd(const std::uint8_t* bcd, std::uint8_t* out) noexcept {
  // A malformed value reads as 0; an overflowing one saturates, keeping order.
  std::int64_t ten_thousandths = 0;
  BcdToScaled(bcd, kBcdKeyScale, ten_thousandths);
  KeyFormInt64(ten_thousandths, out);
}

std::int32_t KeyFormToInt32(const std::uint8_t* key) noexcept {
  return static_cast<std::int32_t>(LoadBE<std::uint32_t>(key) ^ 0x80000000u);
}

double KeyFormToDouble(const std::uint8_t* key) noexcept {
  const std::uint64_t bits = LoadBE<std::uint64_t>(key);
  // A set top bit means the value was not negative, so clearing it restores the bits; otherwise
  // every bit was inverted. -0.0 reads back as +0.0.
  return std::bit_cast<double>((bits & kDoubleSignBit) != 0 ? bits & ~kDoubleSignBit : ~bits);
}

int KeyFieldWidth(const TFieldDesc& desc) noexcept {
  const int size = KeyFieldSize(desc.type, desc.size);
  return size < 0 ? -1 : size + 1;
}

void EncodeKeyField(const TFieldDesc& desc, const std::uint8_t* value, std::uint8_t* key_part,
                    std::uint16_t language_id, std::uint16_t sort_id, bool descending,
                    bool case_insensitive) {
  const int data_size = KeyFieldSize(desc.type, desc.size);
  if (data_size < 0) RaiseFieldError(TARN_INVALIDFLDTYPE, desc.name, {});
  const bool auto_inc = desc.IsAutoInc();
  // An auto-increment field has no null-flag byte in the record, so its data starts at value
  // itself.
  const bool has_value = auto_inc || value[0] != kNullFlagNull;
  const std::uint8_t* data = auto_inc ? value : value + 1;
  std::uint8_t* out = key_part + 1;
  key_part[0] = has_value ? kNullFlagValue : kNullFlagNull;

  std::size_t inverted = static_cast<std::size_t>(data_size) + 1;
  if (desc.type == fld::kString) {
    EncodeString(desc, data, has_value, out, language_id, sort_id, case_insensitive);
    // Covers the null flag and the declared characters, so an inverted string still ends in a zero
    // byte.
    inverted = desc.size + 1u;  // the terminator byte stays 0
  } else if (has_value) {
    EncodeData(desc, data, out);
  } else {
    // Encoded from zero data; the wider types keep their bytes, so zeros.
    static constexpr std::uint8_t kZero[kBcdSize] = {};
    // Types whose data fits in kZero encode from zero data, so a null integer gets the same data
    // bytes as 0; its flag byte 0 still places it first.
    if (static_cast<std::size_t>(data_size) <= sizeof kZero) {
      EncodeData(desc, kZero, out);
    } else {
      std::memset(out, 0, static_cast<std::size_t>(data_size));
    }
  }
  // Under a locale the comparator negates descending fields itself, so the bytes stay uninverted.
  if (descending && language_id == kLanguageBinary) Invert(key_part, inverted);
}

}  // namespace tarn
