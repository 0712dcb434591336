// Field types and the 768-byte field descriptor of the data file.
//
// Descriptor layout (all integers little-endian):
//   0   uint16   field number (1-based position)
//   2   31       short string of 30: field name
//   33  51       short string of 50: description
//   84  uint8    type code (TFieldType)
//   85  uint8    subtype code
//   86  uint8    declared size (characters or bytes; 0 for other types)
//   87  uint8    declared scale (BCD decimal places; 0 otherwise)
//   88  uint8    physical size of the data in the record (after the null flag)
//   89  uint8    physical scale
//   90  uint16   offset of the field's slot in the record
//   92  uint8    required flag
//   93  uint8    character case: 0 as entered, 1 lower, 2 upper
//   94  51       short string of 50: minimum value text
//   145 51       short string of 50: maximum value text
//   196 51       short string of 50: default value text
//   247 uint8    computed flag (query results only; 0 in table files)
//   248 520      reserved; written back as read.
// A cursor's own copy uses some reserved bytes (never written to a file):
//   252 uint8 hidden flag, 254 short string of 100 qualified name,
//   355 uint16 source field number, 359 short string of 100 database name.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarn {

inline constexpr std::size_t kFieldDescSize = 768;
inline constexpr std::size_t kMaxFields = 1024;
inline constexpr std::size_t kMaxBlobFields = 128;
inline constexpr std::size_t kMaxFieldNameLength = 30;
inline constexpr std::size_t kMaxDeclaredSize = 250;  // string, bytes, variable bytes
inline constexpr std::size_t kMaxRecordSize = 65535;
inline constexpr std::size_t kRecordHeaderSize = 9;   // status, link/number, auto-increment
inline constexpr std::size_t kAutoIncOffset = 5;      // record bytes 5..8

// Field type codes as stored at descriptor offset 84.
namespace fld {
inline constexpr std::uint8_t kString = 1;
inline constexpr std::uint8_t kDate = 2;
inline constexpr std::uint8_t kBlob = 3;
inline constexpr std::uint8_t kBoolean = 4;
inline constexpr std::uint8_t kSmallInt = 5;
inline constexpr std::uint8_t kInteger = 6;
inline constexpr std::uint8_t kFloat = 7;
inline constexpr std::uint8_t kBcd = 8;
inline constexpr std::uint8_t kBytes = 9;
inline constexpr std::uint8_t kTime = 10;
inline constexpr std::uint8_t kTimestamp = 11;
inline constexpr std::uint8_t kWord = 12;
inline constexpr std::uint8_t kUnsigned = 13;  // has a size; nothing creates it
inline constexpr std::uint8_t kExtended = 14;  // has a size; nothing creates it
inline constexpr std::uint8_t kVarBytes = 15;
inline constexpr std::uint8_t kLargeInt = 18;
}  // namespace fld

// Subtype codes as stored at descriptor offset 85.
namespace fldst {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kMoney = 21;        // float
inline constexpr std::uint8_t kMemo = 22;         // blob
inline constexpr std::uint8_t kBinary = 23;       // blob
inline constexpr std::uint8_t kFormattedMemo = 24;
inline constexpr std::uint8_t kGraphic = 26;
inline constexpr std::uint8_t kTypedBinary = 28;
inline constexpr std::uint8_t kAutoInc = 29;      // integer
inline constexpr std::uint8_t kFixedChar = 31;    // string
inline constexpr std::uint8_t kWideString = 32;   // string
}  // namespace fldst

// Physical size of a field's data in the record (after the null flag), or
// -1 for an unknown type code.
int PhysicalFieldSize(std::uint8_t type, std::uint8_t declared_size) noexcept;

// Size of a field's key data in an index key: the physical size, except 8
// for BCD. -1 for an unknown type code.
int KeyFieldSize(std::uint8_t type, std::uint8_t declared_size) noexcept;

// Whether a type declares a size (string, bytes, variable bytes).
bool TypeHasDeclaredSize(std::uint8_t type) noexcept;

// One field descriptor, decoded.
struct TFieldDesc {
  std::uint16_t number = 0;
  std::string name;
  std::string description;
  std::uint8_t type = 0;
  std::uint8_t subtype = 0;
  std::uint8_t size = 0;
  std::uint8_t scale = 0;
  std::uint8_t phys_size = 0;
  std::uint8_t phys_scale = 0;
  std::uint16_t offset = 0;
  bool required = false;
  std::uint8_t char_case = 0;  // 0 as entered, 1 lower, 2 upper
  std::string min_value;
  std::string max_value;
  std::string default_value;
  bool computed = false;
  // Cursor-copy values (kept in reserved bytes, never written to a file).
  bool hidden = false;
  std::string qualified_name;
  std::uint16_t source_number = 0;
  std::string database_name;
  // The reserved area as read (bytes 248..767), written back unchanged.
  std::array<std::uint8_t, kFieldDescSize - 248> reserved{};

  bool IsAutoInc() const noexcept { return type == fld::kInteger && subtype == fldst::kAutoInc; }
  bool IsBlob() const noexcept { return type == fld::kBlob; }
  // Whether the field has a slot of its own in the record.
  bool HasSlot() const noexcept { return !IsAutoInc() && !computed; }
};

// Decodes 768 bytes. Short strings with an impossible length byte are cut to
// their capacity; VerifyFieldDesc-style checks belong to the data file.
TFieldDesc DecodeFieldDesc(const std::uint8_t* bytes);

// Encodes the file form of a descriptor into 768 bytes: the reserved area is
// written as kept in `reserved`, without the cursor-copy values.
void EncodeFieldDesc(const TFieldDesc& desc, std::uint8_t* bytes);

// Encodes the cursor's copy: the file form plus the cursor-copy values.
void EncodeCursorFieldDesc(const TFieldDesc& desc, std::uint8_t* bytes);

}  // namespace tarn
