// The lock bytes of the multi-user protocol (docs/formats/locking.md).
//
// Every lock lies at the top of the 32-bit offset space, far beyond any file
// content, and is taken with the non-waiting TFileHandler::LockRange. The
// offsets are 64-bit values whose high 32 bits are 0.
//
//   file   lock                      offset                    length
//   .DAT   record N (1-based)        4294967294 - N            1
//   .DAT   data write byte           4294967295                1
//   .IDX   read slot s (1..65535)    4294967295 - s            1
//   .BLB   read slot s (1..65535)    4294967295 - s            1
//   .IDX   write range               4294901759                65536
//   .BLB   write range               4294901759                65536
//
// The write range covers every read slot, so one writer excludes all readers
// and writers, while readers exclude each other only on an equal slot.
#pragma once

#include <cstdint>

namespace tarn::lck {

inline constexpr std::int64_t kDataWriteByte = 4294967295;     // 0xFFFFFFFF
inline constexpr std::int64_t kRecordLockBase = 4294967294;    // record N at base - N
inline constexpr std::int64_t kReadSlotBase = 4294967295;      // slot s at base - s
inline constexpr std::int64_t kWriteRangeOffset = 4294901759;  // 0xFFFEFFFF
inline constexpr std::int64_t kWriteRangeLength = 65536;
inline constexpr std::uint16_t kFirstReadSlot = 1;
inline constexpr std::uint16_t kLastReadSlot = 65535;

// Attempts of a read slot, write range, data write byte or transaction lock
// before TARN_LOCKTIMEOUT, and the wait between two of them.
inline constexpr std::int32_t kMaxLockAttempts = 32767;
inline constexpr std::uint32_t kLockAttemptWaitMs = 3;

inline constexpr std::int64_t RecordLockOffset(std::int32_t record) noexcept {
  return kRecordLockBase - record;
}
inline constexpr std::int64_t ReadSlotOffset(std::uint16_t slot) noexcept {
  return kReadSlotBase - slot;
}

static_assert(ReadSlotOffset(kLastReadSlot) == kWriteRangeOffset + 1);
static_assert(ReadSlotOffset(kFirstReadSlot) == kWriteRangeOffset + kWriteRangeLength - 1);
static_assert(RecordLockOffset(1) == 4294967293);

}  // namespace tarn::lck
