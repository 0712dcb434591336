// Byte layout of the blob file (".BLB"): the 512-byte header and the blocks
// of the table's blob block size B. All integers are little-endian.
// docs/formats/blob_file.md describes the same layout in prose; this header
// is the one place the code takes it from.
//
// File:  header at offset 0; block n (n >= 1) at 512 + (n - 1) * B.
// Block: 18-byte block header (kBlk*), then B - 18 bytes of data.
// Encrypted tables scramble the header as one run, and in each block the
// block header and the data area as two separate runs (content seed).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn::blb {

inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::uint8_t kFormatVersion = 5;

// Header offsets.
inline constexpr std::size_t kHdrChangeCounter = 0;  // int32, +1 at every header write
inline constexpr std::size_t kHdrReserved4 = 4;      // 4 bytes
inline constexpr std::size_t kHdrVersion = 8;        // uint8, always 5
inline constexpr std::size_t kHdrFirstFree = 9;      // int32, first free block, 0 when none
inline constexpr std::size_t kHdrNextBlock = 13;     // int32, blocks in the file + 1
inline constexpr std::size_t kHdrChangedFlag = 17;   // uint8, header-changed flag when written
inline constexpr std::size_t kHdrReserved18 = 18;    // 494 bytes

// Block header offsets.
inline constexpr std::size_t kBlockHeaderSize = 18;
inline constexpr std::size_t kBlkPrev = 0;    // int32, previous block of the value, 0 in the first
inline constexpr std::size_t kBlkNext = 4;    // int32, next block (of the value, or free chain)
inline constexpr std::size_t kBlkUsed = 8;    // uint16, data bytes used in this block
inline constexpr std::size_t kBlkOwner = 10;  // int32, owning record number
inline constexpr std::size_t kBlkTotalLength = 14;  // int32, value length (first block only)

// Block size B: the data file header's value, 0 meaning 512.
inline constexpr std::uint32_t kDefaultBlockSize = 512;
inline constexpr std::uint32_t kMinBlockSize = 64;
inline constexpr std::uint32_t kMaxBlockSize = 65535;  // stored from a 16-bit value

// Limits of a blob file.
inline constexpr std::int32_t kMaxBlockNumber = 2000000000;
inline constexpr std::int64_t kMaxFileBytes = 4000000000;

// Bytes read ahead on a cache miss: 16384 div B blocks, at least one.
inline constexpr std::int32_t kReadAheadBytes = 16384;

// Offset of block n (n >= 1) in a file of block size B.
constexpr std::int64_t BlockOffset(std::int32_t number, std::uint32_t block_size) noexcept {
  return static_cast<std::int64_t>(kHeaderSize) +
         (static_cast<std::int64_t>(number) - 1) * static_cast<std::int64_t>(block_size);
}

// Blocks a value of `length` bytes occupies with `data_size` bytes per
// block (B - 18); 0 for an empty or negative length.
constexpr std::int64_t BlocksFor(std::int64_t length, std::size_t data_size) noexcept {
  const auto size = static_cast<std::int64_t>(data_size);
  return length <= 0 ? 0 : (length + size - 1) / size;
}

}  // namespace tarn::blb
