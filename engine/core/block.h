// One blob block in memory (TBlock) and the pool of spare blocks
// (TBlockStack). A block is an item of the blob file's buffer cache: its
// decoded 18-byte block header and its data area of B - 18 bytes, where B is
// the owning file's block size.
//
// Setters of header values and data mark the block dirty. Nothing here is
// checked against the file: callers (TBlobFile, TBlobBuffer) check links,
// owners and used counts where they rely on them.
//
// Thread rules: none of its own; a block belongs to one blob file's cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/buffer_cache.h"

namespace tarn {

class TBlobFile;

class TBlock : public TCacheItem {
 public:
  explicit TBlock(const TBlobFile& file) : file_(&file) {}

  // --- cache item ----------------------------------------------------------
  // Clears header values and data for a new number, sizing the data area to
  // the file's current block size; clean and unpinned afterwards.
  void Recycle(std::int32_t new_number);

  // Zeroes header values and data. Marks dirty.
  void Clear();

  // Decodes B stored bytes (unscrambling block header and data area as two
  // runs when `encrypted`). The block is clean afterwards.
  void Decode(const std::uint8_t* stored, bool encrypted);
  // Writes the B stored bytes, scrambled as two runs when `encrypted`.
  void Encode(std::uint8_t* stored, bool encrypted) const;

  // --- header values -------------------------------------------------------
  std::int32_t Prev() const noexcept { return prev_; }
  std::int32_t Next() const noexcept { return next_; }
  std::uint16_t Used() const noexcept { return used_; }
  std::int32_t Owner() const noexcept { return owner_; }
  std::int32_t TotalLength() const noexcept { return total_length_; }
  void SetPrev(std::int32_t block) noexcept;
  void SetNext(std::int32_t block) noexcept;
  void SetUsed(std::uint16_t bytes) noexcept;
  void SetOwner(std::int32_t record) noexcept;
  void SetTotalLength(std::int32_t bytes) noexcept;

  // --- data area -----------------------------------------------------------
  std::size_t DataSize() const noexcept { return data_.size(); }
  const std::uint8_t* Data() const noexcept { return data_.data(); }
  // Copies `count` bytes from `source` into the data area at `offset`. Marks
  // dirty. Raises TARN_INVALIDBLOBLEN (with the file's names) when the
  // transfer would end beyond the data area.
  void WriteData(std::size_t offset, const void* source, std::size_t count);

 private:
  const TBlobFile* file_;
  std::int32_t prev_ = 0;
  std::int32_t next_ = 0;
  std::uint16_t used_ = 0;
  std::int32_t owner_ = 0;
  std::int32_t total_length_ = 0;
  std::vector<std::uint8_t> data_;
};

// Spare blocks of one blob file, at most 32.
class TBlockStack : public TItemPool<TBlock> {
 public:
  static constexpr std::size_t kSpareLimit = 32;
  explicit TBlockStack(const TBlobFile& file)
      : TItemPool<TBlock>(kSpareLimit, [&file] { return std::make_unique<TBlock>(file); }) {}
};

}  // namespace tarn
