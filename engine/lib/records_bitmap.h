// A set of record numbers 1..size as a bitmap: cursor navigation over live,
// in-range and filtered records, and the record-lock sets of a table object.
//
// Record k is bit k - 1 of 64-bit words. Bits beyond the size are always 0.
// Each block of 512 bits keeps its count of set bits, updated with every
// change, and prefix sums over the blocks are rebuilt lazily from the first
// changed block, so Count is O(1) and Rank / Select / stepping over n set
// bits cost one block scan after the first call following a change.
//
// Record numbers outside 1..size are never set: Test answers false, Clear
// does nothing; Set enlarges the bitmap to the record number.
//
// Thread rules: one thread at a time, also for const calls (they update the
// prefix sums).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

class TRecordsBitmap {
 public:
  TRecordsBitmap() = default;
  explicit TRecordsBitmap(std::int32_t size) { Resize(size); }

  std::int32_t Size() const noexcept { return size_; }
  // Keeps the bits of records 1..min(old, new size); new records are clear.
  // A negative size counts as 0.
  void Resize(std::int32_t size);
  // Size 0.
  void Empty() noexcept;

  // Sets the bit of a record, enlarging the bitmap when the record lies past
  // its size. Record numbers below 1 are ignored.
  void Set(std::int32_t record);
  void Clear(std::int32_t record) noexcept;
  bool Test(std::int32_t record) const noexcept;

  // Number of set bits.
  std::int32_t Count() const noexcept { return count_; }
  bool IsEmpty() const noexcept { return count_ == 0; }

  void ClearAll() noexcept;
  // Sets every bit within the size.
  void SetAll() noexcept;
  // Resizes to `size` and sets every bit.
  void SetAll(std::int32_t size);
  // Complement within the size.
  void Invert() noexcept;

  // Combine with another bitmap. Records past the other's size count as
  // clear in it; Unite enlarges this bitmap to the other's size.
  void Intersect(const TRecordsBitmap& other) noexcept;
  void Unite(const TRecordsBitmap& other);
  void Subtract(const TRecordsBitmap& other) noexcept;  // this and not other

  // The first set record after `record` / the last set record before it;
  // 0 when there is none. Next(0) finds the first, Prior(Size() + 1) the last.
  std::int32_t Next(std::int32_t record) const noexcept;
  std::int32_t Prior(std::int32_t record) const noexcept;

  // Number of set records in 1..record.
  std::int32_t Rank(std::int32_t record) const;
  // The n-th set record (1-based); 0 when n is outside 1..Count().
  std::int32_t Select(std::int32_t n) const;
  // The n-th set record after (before) `record`, n >= 1; 0 when they run out.
  std::int32_t StepForward(std::int32_t record, std::int32_t n) const;
  std::int32_t StepBackward(std::int32_t record, std::int32_t n) const;

  // Number of consecutive set records starting at `record` and going up
  // (forward) or down, at most `limit`; 0 when `record` is not set.
  std::int32_t RunLength(std::int32_t record, bool forward, std::int32_t limit) const noexcept;

  bool operator==(const TRecordsBitmap& other) const noexcept {
    return size_ == other.size_ && words_ == other.words_;
  }

 private:
  static constexpr std::size_t kWordBits = 64;
  static constexpr std::size_t kBlockWords = 8;

  std::size_t BlockCount() const noexcept { return block_counts_.size(); }
  void MaskTail() noexcept;
  void RecountFrom(std::size_t first_block) noexcept;
  void Invalidate(std::size_t block) const noexcept {
    if (prefix_valid_ > block) prefix_valid_ = block;
  }
  void EnsurePrefix(std::size_t block) const;

  std::int32_t size_ = 0;
  std::int32_t count_ = 0;
  std::vector<std::uint64_t> words_;
  std::vector<std::uint32_t> block_counts_;
  // prefix_[b] = set bits in blocks before b, valid for b < prefix_valid_.
  mutable std::vector<std::uint32_t> prefix_;
  mutable std::size_t prefix_valid_ = 0;
};

}  // namespace tarn
