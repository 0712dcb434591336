// One blob block in memory (TBlock) and the pool of spare blocks
// (TBlockStack). A block is an item of the blob file's buffer cache: its
// decoded 18-byte block header and its data area of B - 18 bytes, where B is
// the owning file's block size.
//
// A block made by Make has its data area in the same allocation, right
// after the object: one allocation per cached block instead of two. A data
// area that outgrows it (a block size raised after the block was made)
// moves to a buffer of its own.
//
// Setters of header values and data mark the block dirty. Nothing here is
// checked against the file: callers (TBlobFile, TBlobBuffer) check links,
// owners and used counts where they rely on them.
//
// Thread rules: none of its own; a block belongs to one blob file's cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/buffer_cache.h"

namespace tarn {

class TBlobFile;

class TBlock : public TCacheItem {
 public:
  // A block with a data area of `capacity` bytes in its own allocation.
  static std::unique_ptr<TBlock> Make(const TBlobFile& file, std::size_t capacity);
  // Frees what Make allocated, whatever its size.
  static void operator delete(void* memory) noexcept { ::operator delete(memory); }

  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;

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
  std::size_t DataSize() const noexcept { return size_; }
  const std::uint8_t* Data() const noexcept { return data_; }
  // Copies `count` bytes from `source` into the data area at `offset`. Marks
  // dirty. Raises TARN_INVALIDBLOBLEN (with the file's names) when the
  // transfer would end beyond the data area.
  void WriteData(std::size_t offset, const void* source, std::size_t count);

 private:
  TBlock(const TBlobFile& file, std::uint8_t* inline_data, std::size_t capacity) noexcept
      : file_(&file), data_(inline_data), capacity_(capacity) {}
  // Sets the data area's size, moving it to grown_ when it does not fit.
  void Resize(std::size_t size);

  const TBlobFile* file_;
  std::int32_t prev_ = 0;
  std::int32_t next_ = 0;
  std::uint16_t used_ = 0;
  std::int32_t owner_ = 0;
  std::int32_t total_length_ = 0;
  std::uint8_t* data_;               // the inline area or grown_'s bytes
  std::size_t capacity_;             // bytes at data_
  std::size_t size_ = 0;             // the data area: B - 18 bytes
  std::vector<std::uint8_t> grown_;  // used once the area outgrows the inline one
};

// Spare blocks of one blob file, at most 32.
class TBlockStack : public TItemPool<TBlock> {
 public:
  static constexpr std::size_t kSpareLimit = 32;
  explicit TBlockStack(const TBlobFile& file)
      : TItemPool<TBlock>(kSpareLimit, [&file] { return MakeBlock(file); }) {}

 private:
  static std::unique_ptr<TBlock> MakeBlock(const TBlobFile& file);
};

}  // namespace tarn
