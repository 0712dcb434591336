/*
 * Converts between the 768-byte descriptor bytes and TFieldDesc, and gives the record and key byte
 * sizes of each type code. DecodeFieldDesc reads every value, including the cursor-copy values
 * kept inside the reserved area, and also keeps the whole reserved area. EncodeFieldDesc writes
 * the file form and then puts the kept reserved bytes back. EncodeCursorFieldDesc calls
 * EncodeFieldDesc first and then writes the cursor-copy values over those reserved bytes. Two-byte
 * integers go through LoadU16/StoreU16, and texts go through the short-string helpers with a
 * capacity for each slot.
 */
#include "engine/lib/field_descriptor.h"

#include <cstring>

#include "engine/lib/byte_order.h"
#include "engine/lib/short_string.h"

namespace tarn {
namespace {

// Descriptor offsets.
constexpr std::size_t kNumber = 0;
// A short string of capacity n takes n + 1 bytes, so each text offset follows the previous one:
// kName 2 + 31 = 33 = kDescription, and kMin 94 + 51 = 145 = kMax.
constexpr std::size_t kName = 2;
constexpr std::size_t kDescription = 33;
constexpr std::size_t kType = 84;
constexpr std::size_t kSubtype = 85;
constexpr std::size_t kSize = 86;
constexpr std::size_t kScale = 87;
constexpr std::size_t kPhysSize = 88;
constexpr std::size_t kPhysScale = 89;
constexpr std::size_t kOffset = 90;
constexpr std::size_t kRequired = 92;
constexpr std::size_t kCharCase = 93;
constexpr std::size_t kMin = 94;
constexpr std::size_t kMax = 145;
constexpr std::size_t kDefault = 196;
constexpr std::size_t kComputed = 247;
// The cursor-only offsets 252 to 359 lie inside the reserved area 248..767; the last one ends at
// 359 + 101 = 460, well below 768.
constexpr std::size_t kReserved = 248;
constexpr std::size_t kHidden = 252;
constexpr std::size_t kQualifiedName = 254;
constexpr std::size_t kSourceNumber = 355;
constexpr std::size_t kDatabaseName = 359;

constexpr std::size_t kValueTextMax = 50;
constexpr std::size_t kCursorNameMax = 100;

}  // namespace

// Only string, bytes and variable bytes depend on the declared size. A string adds one byte, so a
// declared size of 20 gives 21, and kMaxDeclaredSize 250 gives 251, which still fits the one-byte
// phys_size slot. The int return type lets -1 mark an unknown type.
int PhysicalFieldSize(std::uint8_t type, std::uint8_t declared_size) noexcept {
  switch (type) {
    case fld::kString: return declared_size + 1;
    case fld::kDate: return 4;
    case fld::kBlob: return 8;
    case fld::kBoolean: return 2;
    case fld::kSmallInt: return 2;
    case fld::kInteger: return 4;
    case fld::kFloat: return 8;
    case fld::kBcd: return 34;
    case fld::kBytes: return declared_size;
    case fld::kTime: return 4;
    case fld::kTimestamp: return 8;
    case fld::kWord: return 2;
    case fld::kUnsigned: return 4;
    case fld::kExtended: return 10;
    case fld::kVarBytes: return declared_size;
    case fld::kLargeInt: return 8;
    default: return -1;
  }
}

// A BCD field takes 34 bytes in the record but 8 in a key, whatever its declared size; a string of
// declared size 20 takes 21 in both.
int KeyFieldSize(std::uint8_t type, std::uint8_t declared_size) noexcept {
  return type == fld::kBcd ? 8 : PhysicalFieldSize(type, declared_size);
}

bool TypeHasDeclaredSize(std::uint8_t type) noexcept {
  return type == fld::kString || type == fld::kBytes || type == fld::kVarBytes;
}

// The pointer `p` must address 768 readable bytes. The hidden flag and the other cursor values are
// read even from a table file's descriptor, where those bytes are part of the reserved area.
TFieldDesc DecodeFieldDesc(const std::uint8_t* p) {
  TFieldDesc d;
  d.number = LoadU16(p + kNumber);
  d.name = ReadShortString(p + kName, kMaxFieldNameLength);
  d.description = ReadShortString(p + kDescription, kValueTextMax);
  d.type = p[kType];
  d.subtype = p[kSubtype];
  d.size = p[kSize];
  d.scale = p[kScale];
  d.phys_size = p[kPhysSize];
  d.phys_scale = p[kPhysScale];
  d.offset = LoadU16(p + kOffset);
  d.required = p[kRequired] != 0;
  d.char_case = p[kCharCase];
  d.min_value = ReadShortString(p + kMin, kValueTextMax);
  d.max_value = ReadShortString(p + kMax, kValueTextMax);
  d.default_value = ReadShortString(p + kDefault, kValueTextMax);
  d.computed = p[kComputed] != 0;
  d.hidden = p[kHidden] != 0;
  d.qualified_name = ReadShortString(p + kQualifiedName, kCursorNameMax);
  d.source_number = LoadU16(p + kSourceNumber);
  d.database_name = ReadShortString(p + kDatabaseName, kCursorNameMax);
  // The whole reserved area is kept, so the cursor-copy bytes decoded above also remain in
  // `reserved`.
  std::memcpy(d.reserved.data(), p + kReserved, d.reserved.size());
  return d;
}

void EncodeFieldDesc(const TFieldDesc& d, std::uint8_t* p) {
  // Only bytes 0..247 are zeroed here, which also clears the unused tail of each short string.
  // Bytes 248..767 are fully overwritten by the reserved copy at the end, so all 768 bytes end up
  // defined.
  std::memset(p, 0, kReserved);
  StoreU16(p + kNumber, d.number);
  WriteShortString(p + kName, kMaxFieldNameLength, d.name);
  WriteShortString(p + kDescription, kValueTextMax, d.description);
  p[kType] = d.type;
  p[kSubtype] = d.subtype;
  p[kSize] = d.size;
  p[kScale] = d.scale;
  p[kPhysSize] = d.phys_size;
  p[kPhysScale] = d.phys_scale;
  StoreU16(p + kOffset, d.offset);
  p[kRequired] = d.required ? 1 : 0;
  p[kCharCase] = d.char_case;
  WriteShortString(p + kMin, kValueTextMax, d.min_value);
  WriteShortString(p + kMax, kValueTextMax, d.max_value);
  WriteShortString(p + kDefault, kValueTextMax, d.default_value);
  p[kComputed] = d.computed ? 1 : 0;
  // The hidden, qualified_name, source_number and database_name values are not written here; the
  // reserved bytes go back exactly as kept.
  std::memcpy(p + kReserved, d.reserved.data(), d.reserved.size());
}

void EncodeCursorFieldDesc(const TFieldDesc& d, std::uint8_t* p) {
  EncodeFieldDesc(d, p);
  // These writes must follow EncodeFieldDesc, because its reserved copy would otherwise overwrite
  // them.
  p[kHidden] = d.hidden ? 1 : 0;
  WriteShortString(p + kQualifiedName, kCursorNameMax, d.qualified_name);
  StoreU16(p + kSourceNumber, d.source_number);
  WriteShortString(p + kDatabaseName, kCursorNameMax, d.database_name);
}

}  // namespace tarn
