// Byte layout of a table's rollback journal ("TABLE.JNL"), the file that
// holds the original bytes of everything a change overwrites in the table's
// data, index and blob files (docs/formats/journal.md). All integers are
// little-endian.
//
// Header, 48 bytes at offset 0:
//   offset size
//   0      8    magic "TarnJnl1"
//   8      8    original length of the data file   (int64; -1: not covered)
//   16     8    original length of the index file  (int64; -1: not covered)
//   24     8    original length of the blob file   (int64; -1: not covered)
//   32     4    salt (uint32, new for every change)
//   36     8    reserved, zero
//   44     4    checksum of bytes 0..43 (uint32)
//
// Then entries, one after another until the end of the file:
//   0      1    file (0 data, 1 index, 2 blob)
//   1      3    reserved, zero
//   4      8    offset in that file (int64, >= 0)
//   12     4    byte count n (uint32, 1 .. kMaxEntryBytes)
//   16     4    checksum of the salt, bytes 0..15 and the n bytes (uint32)
//   20     n    the file's bytes at that offset before the change
//
// A journal that is missing, shorter than its header, or whose header does
// not check out (a committed change zeroes the magic) holds no change: no
// change is in flight, or nothing was yet written in place. An entry that
// is cut off or does not check out ends the list: its bytes were never
// overwritten, because an entry is complete before its range is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/lib/byte_order.h"

namespace tarn::jnl {

inline constexpr std::array<std::uint8_t, 8> kMagic = {'T', 'a', 'r', 'n', 'J', 'n', 'l', '1'};
inline constexpr std::size_t kHeaderSize = 48;
inline constexpr std::size_t kHdrMagic = 0;
inline constexpr std::size_t kHdrLengths = 8;  // three int64
inline constexpr std::size_t kHdrSalt = 32;
inline constexpr std::size_t kHdrChecksum = 44;

inline constexpr std::size_t kEntryHeaderSize = 20;
inline constexpr std::size_t kEntFile = 0;
inline constexpr std::size_t kEntOffset = 4;
inline constexpr std::size_t kEntCount = 12;
inline constexpr std::size_t kEntChecksum = 16;
// Longer ranges are saved as several entries.
inline constexpr std::uint32_t kMaxEntryBytes = 1u << 20;

inline constexpr int kFileCount = 3;  // data, index, blob

// A 32-bit checksum of `bytes`, continuing from `hash`: FNV-1a over 8-byte
// little-endian words (then the remaining bytes), folded to 32 bits.
constexpr std::uint32_t kChecksumStart = 2166136261u;
inline std::uint32_t Checksum(std::span<const std::uint8_t> bytes,
                              std::uint32_t hash = kChecksumStart) noexcept {
  constexpr std::uint64_t kPrime = 1099511628211ull;
  std::uint64_t h = 14695981039346656037ull ^ hash;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    h = (h ^ LoadLE<std::uint64_t>(bytes.data() + i)) * kPrime;
  }
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * kPrime;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace tarn::jnl
