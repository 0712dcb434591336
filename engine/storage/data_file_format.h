// Byte layout of the data file (".DAT"): the 127-byte header, the field
// descriptors and the record slots. docs/formats/data_file.md describes the
// same layout in prose; this header is the one place the code takes it from.
//
// File:   header at 0; descriptor i (1-based) at 127 + 768 * (i - 1);
//         record slot n (1-based) at 127 + 768 * N + (n - 1) * R.
// Record: byte 0 deleted flag, bytes 1..4 own number (live) or next free
//         slot (deleted), bytes 5..8 auto-increment value, then field slots.
//
// TDataHeader is the one reader and writer of the header bytes. It keeps all
// 127 bytes as read, so reserved bytes are written back unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/lib/byte_order.h"
#include "engine/lib/field_descriptor.h"
#include "engine/lib/short_string.h"

namespace tarn::dat {

inline constexpr std::size_t kHeaderSize = 127;
inline constexpr std::uint8_t kFormatVersion = 5;

// Header offsets.
inline constexpr std::size_t kHdrChangeCounter = 0;    // int32
inline constexpr std::size_t kHdrBlobBlockSize = 4;    // uint32, 0 read as 512
inline constexpr std::size_t kHdrVersion = 8;          // uint8, always 5
inline constexpr std::size_t kHdrFirstFree = 9;        // int32, head of the free chain
inline constexpr std::size_t kHdrNextRecord = 13;      // int32, slot count + 1
inline constexpr std::size_t kHdrLastAutoInc = 17;     // int32
inline constexpr std::size_t kHdrRecordSize = 21;      // uint16
inline constexpr std::size_t kHdrFieldCount = 23;      // uint16
inline constexpr std::size_t kHdrBlobFieldCount = 25;  // uint16
inline constexpr std::size_t kHdrTimeStamp = 27;       // float64, written, never read
inline constexpr std::size_t kHdrDescription = 35;     // short string of 50
inline constexpr std::size_t kHdrEncrypted = 86;       // uint8
inline constexpr std::size_t kHdrPassword = 87;        // short string of 15
inline constexpr std::size_t kHdrLanguageId = 103;     // uint16
inline constexpr std::size_t kHdrSortId = 105;         // uint16
inline constexpr std::size_t kHdrUserMajor = 107;      // uint16
inline constexpr std::size_t kHdrUserMinor = 109;      // uint16
inline constexpr std::size_t kHdrChangedFlag = 111;    // uint8
inline constexpr std::size_t kHdrEngineStamp = 116;    // uint32, 32200 at every write
inline constexpr std::size_t kHdrStampReserved = 120;  // uint32, 0 at every write

inline constexpr std::size_t kDescriptionMax = 50;
inline constexpr std::size_t kPasswordMax = 15;
inline constexpr std::uint32_t kEngineStamp = 32200;
inline constexpr std::uint32_t kDefaultBlobBlockSize = 512;
// The time stamp is the local date and time in days since 30 December 1899
// (time of day as fraction) minus this value, which is also the day number
// of 30 December 1899.
inline constexpr double kTimeStampDayOffset = 693594.0;

// Record slot offsets.
inline constexpr std::size_t kRecDeleted = 0;  // uint8: 0 live, 1 deleted
inline constexpr std::size_t kRecLink = 1;     // int32
inline constexpr std::size_t kRecAutoInc = kAutoIncOffset;
inline constexpr std::size_t kRecFirstField = kRecordHeaderSize;

// Limits of appends.
inline constexpr std::int32_t kMaxRecordNumber = 200000000;
inline constexpr std::int64_t kMaxFileSize = 4000000000LL;

// Where things lie in a file of `field_count` fields and record size R.
constexpr std::int64_t DescriptorsOffset() noexcept { return kHeaderSize; }
constexpr std::int64_t RecordsOffset(std::int64_t field_count) noexcept {
  return kHeaderSize + static_cast<std::int64_t>(kFieldDescSize) * field_count;
}
constexpr std::int64_t RecordOffset(std::int64_t field_count, std::int64_t record_size,
                                    std::int64_t record) noexcept {
  return RecordsOffset(field_count) + (record - 1) * record_size;
}

class TDataHeader {
 public:
  using Bytes = std::array<std::uint8_t, kHeaderSize>;

  Bytes& Raw() noexcept { return bytes_; }
  const Bytes& Raw() const noexcept { return bytes_; }
  void Clear() noexcept { bytes_.fill(0); }

  std::int32_t ChangeCounter() const noexcept { return LoadI32(At(kHdrChangeCounter)); }
  void SetChangeCounter(std::int32_t v) noexcept { StoreI32(At(kHdrChangeCounter), v); }
  std::uint32_t StoredBlobBlockSize() const noexcept { return LoadU32(At(kHdrBlobBlockSize)); }
  void SetBlobBlockSize(std::uint16_t v) noexcept { StoreU32(At(kHdrBlobBlockSize), v); }
  std::uint8_t Version() const noexcept { return bytes_[kHdrVersion]; }
  void SetVersion(std::uint8_t v) noexcept { bytes_[kHdrVersion] = v; }
  std::int32_t FirstFree() const noexcept { return LoadI32(At(kHdrFirstFree)); }
  void SetFirstFree(std::int32_t v) noexcept { StoreI32(At(kHdrFirstFree), v); }
  std::int32_t NextRecord() const noexcept { return LoadI32(At(kHdrNextRecord)); }
  void SetNextRecord(std::int32_t v) noexcept { StoreI32(At(kHdrNextRecord), v); }
  std::int32_t LastAutoInc() const noexcept { return LoadI32(At(kHdrLastAutoInc)); }
  void SetLastAutoInc(std::int32_t v) noexcept { StoreI32(At(kHdrLastAutoInc), v); }
  std::uint16_t RecordSize() const noexcept { return LoadU16(At(kHdrRecordSize)); }
  void SetRecordSize(std::uint16_t v) noexcept { StoreU16(At(kHdrRecordSize), v); }
  std::uint16_t FieldCount() const noexcept { return LoadU16(At(kHdrFieldCount)); }
  void SetFieldCount(std::uint16_t v) noexcept { StoreU16(At(kHdrFieldCount), v); }
  std::uint16_t BlobFieldCount() const noexcept { return LoadU16(At(kHdrBlobFieldCount)); }
  void SetBlobFieldCount(std::uint16_t v) noexcept { StoreU16(At(kHdrBlobFieldCount), v); }
  void SetTimeStamp(double v) noexcept { StoreF64(At(kHdrTimeStamp), v); }
  double TimeStamp() const noexcept { return LoadF64(At(kHdrTimeStamp)); }
  bool Encrypted() const noexcept { return bytes_[kHdrEncrypted] != 0; }
  void SetEncrypted(bool v) noexcept { bytes_[kHdrEncrypted] = v ? 1 : 0; }
  std::uint16_t LanguageId() const noexcept { return LoadU16(At(kHdrLanguageId)); }
  void SetLanguageId(std::uint16_t v) noexcept { StoreU16(At(kHdrLanguageId), v); }
  std::uint16_t SortId() const noexcept { return LoadU16(At(kHdrSortId)); }
  void SetSortId(std::uint16_t v) noexcept { StoreU16(At(kHdrSortId), v); }
  std::uint16_t UserMajor() const noexcept { return LoadU16(At(kHdrUserMajor)); }
  void SetUserMajor(std::uint16_t v) noexcept { StoreU16(At(kHdrUserMajor), v); }
  std::uint16_t UserMinor() const noexcept { return LoadU16(At(kHdrUserMinor)); }
  void SetUserMinor(std::uint16_t v) noexcept { StoreU16(At(kHdrUserMinor), v); }
  bool ChangedFlag() const noexcept { return bytes_[kHdrChangedFlag] != 0; }
  void SetChangedFlag(bool v) noexcept { bytes_[kHdrChangedFlag] = v ? 1 : 0; }
  std::uint32_t EngineStamp() const noexcept { return LoadU32(At(kHdrEngineStamp)); }
  void SetWriteStamps(double time_stamp) noexcept {
    StoreU32(At(kHdrEngineStamp), kEngineStamp);
    StoreU32(At(kHdrStampReserved), 0);
    SetTimeStamp(time_stamp);
  }

  // The two text fields as stored (scrambled in an encrypted table; the
  // length bytes are always plain). A stored length above the capacity reads
  // as the capacity.
  std::string StoredDescription() const {
    return ReadShortString(At(kHdrDescription), kDescriptionMax);
  }
  void SetStoredDescription(std::string_view v) {
    WriteShortString(At(kHdrDescription), kDescriptionMax, v);
  }
  std::string StoredPassword() const { return ReadShortString(At(kHdrPassword), kPasswordMax); }
  void SetStoredPassword(std::string_view v) {
    WriteShortString(At(kHdrPassword), kPasswordMax, v);
  }

 private:
  std::uint8_t* At(std::size_t offset) noexcept { return bytes_.data() + offset; }
  const std::uint8_t* At(std::size_t offset) const noexcept { return bytes_.data() + offset; }

  Bytes bytes_{};
};

}  // namespace tarn::dat
