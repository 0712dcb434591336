/*
 * Implements the record bitmap. Set and Clear adjust one block count and count_, while whole-word
 * operations recompute counts with RecountFrom. Every change lowers prefix_valid_ so the prefix
 * sums are rebuilt lazily. Rank and Select bring the prefix sums up to date with EnsurePrefix,
 * then scan at most one block of words, and StepForward and StepBackward combine the two. Any
 * whole-word operation that can set bits past the size must call MaskTail before the counts are
 * recomputed.
 */
#include "engine/lib/records_bitmap.h"

#include <algorithm>
#include <bit>

namespace tarn {
namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// Position of the n-th (0-based) set bit of a word that has more than n.
int SelectInWord(std::uint64_t word, int n) noexcept {
  // Whole bytes whose set bits are all below n are skipped first, so the bit-clearing loop runs
  // fewer than 8 times.
  int base = 0;
  for (int in_byte = std::popcount(word & 0xFF); n >= in_byte;
       in_byte = std::popcount(word & 0xFF)) {
    n -= in_byte;
    word >>= 8;
    base += 8;
  }
  // Clearing the lowest set bit n times leaves the wanted bit lowest; word 0b10110 with n = 1
  // becomes 0b10100, giving position 2.
  for (int i = 0; i < n; ++i) word &= word - 1;
  return base + std::countr_zero(word);
}

}  // namespace

void TRecordsBitmap::Resize(std::int32_t size) {
  size = std::max(size, 0);
  const std::size_t words = (static_cast<std::size_t>(size) + kWordBits - 1) / kWordBits;
  const std::size_t blocks = (words + kBlockWords - 1) / kBlockWords;
  const bool shrinking = size < size_;
  // The block holding the new last bit, or the first new block when growing, is the first whose
  // count or prefix can change. Growing from 2 to 5 blocks gives 2, shrinking from 5 to 2 gives 1.
  const std::size_t first_changed = std::min(BlockCount(), blocks == 0 ? 0 : blocks - 1);
  size_ = size;
  words_.resize(words, 0);
  block_counts_.resize(blocks, 0);
  prefix_.resize(blocks + 1, 0);
  if (shrinking) {
    // Shrinking inside a word leaves old bits past the new size, which must be cleared before the
    // counts are redone.
    MaskTail();
    RecountFrom(first_changed);
  }
  // prefix_[b] depends only on blocks before b, so entries up to first_changed stay valid.
  Invalidate(first_changed + 1);
}

void TRecordsBitmap::Empty() noexcept {
  size_ = 0;
  count_ = 0;
  words_.clear();
  block_counts_.clear();
  prefix_.assign(1, 0);
  // prefix_[0] is 0, but marking nothing valid lets EnsurePrefix rewrite it.
  prefix_valid_ = 0;
}

void TRecordsBitmap::Set(std::int32_t record) {
  if (record < 1) return;
  if (record > size_) Resize(record);
  const std::size_t bit = static_cast<std::size_t>(record - 1);
  std::uint64_t& word = words_[bit / kWordBits];
  const std::uint64_t mask = std::uint64_t{1} << (bit % kWordBits);
  // Returning on an already set bit keeps the counts from being raised twice.
  if ((word & mask) != 0) return;
  word |= mask;
  const std::size_t block = bit / kWordBits / kBlockWords;
  ++block_counts_[block];
  ++count_;
  // This block's count changed, so prefix sums from the next block on are stale.
  Invalidate(block + 1);
}

void TRecordsBitmap::Clear(std::int32_t record) noexcept {
  if (record < 1 || record > size_) return;
  const std::size_t bit = static_cast<std::size_t>(record - 1);
  std::uint64_t& word = words_[bit / kWordBits];
  const std::uint64_t mask = std::uint64_t{1} << (bit % kWordBits);
  if ((word & mask) == 0) return;
  word &= ~mask;
  const std::size_t block = bit / kWordBits / kBlockWords;
  --block_counts_[block];
  --count_;
  Invalidate(block + 1);
}

bool TRecordsBitmap::Test(std::int32_t record) const noexcept {
  if (record < 1 || record > size_) return false;
  const std::size_t bit = static_cast<std::size_t>(record - 1);
  return (words_[bit / kWordBits] >> (bit % kWordBits) & 1) != 0;
}

void TRecordsBitmap::ClearAll() noexcept {
  std::fill(words_.begin(), words_.end(), 0);
  // RecountFrom(0) redoes every block count, count_ and the prefix validity in one pass.
  RecountFrom(0);
}

void TRecordsBitmap::SetAll() noexcept {
  std::fill(words_.begin(), words_.end(), kAllOnes);
  MaskTail();
  RecountFrom(0);
}

void TRecordsBitmap::SetAll(std::int32_t size) {
  Resize(size);
  SetAll();
}

void TRecordsBitmap::Invert() noexcept {
  for (std::uint64_t& word : words_) word = ~word;
  MaskTail();
  RecountFrom(0);
}

void TRecordsBitmap::Intersect(const TRecordsBitmap& other) noexcept {
  const std::size_t common = std::min(words_.size(), other.words_.size());
  for (std::size_t i = 0; i < common; ++i) words_[i] &= other.words_[i];
  // Words past the other's length count as clear there, so they are zeroed here.
  std::fill(words_.begin() + static_cast<std::ptrdiff_t>(common), words_.end(), 0);
  RecountFrom(0);
}

void TRecordsBitmap::Unite(const TRecordsBitmap& other) {
  // Growing first guarantees words_ is at least as long as other.words_, so the loop below stays
  // in range.
  if (other.size_ > size_) Resize(other.size_);
  for (std::size_t i = 0; i < other.words_.size(); ++i) words_[i] |= other.words_[i];
  RecountFrom(0);
}

void TRecordsBitmap::Subtract(const TRecordsBitmap& other) noexcept {
  const std::size_t common = std::min(words_.size(), other.words_.size());
  for (std::size_t i = 0; i < common; ++i) words_[i] &= ~other.words_[i];
  RecountFrom(0);
}

std::int32_t TRecordsBitmap::Next(std::int32_t record) const noexcept {
  if (size_ == 0 || record >= size_) return 0;
  // Record r is bit r - 1, so the bit of record + 1 has index record; negative records start at
  // bit 0.
  const std::size_t start = static_cast<std::size_t>(std::max(record, 0));  // bit of record + 1
  std::size_t index = start / kWordBits;
  std::uint64_t word = words_[index] & (kAllOnes << (start % kWordBits));
  while (word == 0) {
    if (++index == words_.size()) return 0;
    word = words_[index];
  }
  return static_cast<std::int32_t>(index * kWordBits +
                                   static_cast<std::size_t>(std::countr_zero(word)) + 1);
}

std::int32_t TRecordsBitmap::Prior(std::int32_t record) const noexcept {
  if (record <= 1 || size_ == 0) return 0;
  // Prior(5) looks at bit 3: shift is 60 and kAllOnes >> 60 keeps bits 0..3 of the word.
  const std::size_t last = static_cast<std::size_t>(std::min(record - 1, size_) - 1);  // bit
  std::size_t index = last / kWordBits;
  const std::size_t shift = kWordBits - 1 - last % kWordBits;
  std::uint64_t word = words_[index] & (kAllOnes >> shift);
  while (word == 0) {
    if (index == 0) return 0;
    word = words_[--index];
  }
  return static_cast<std::int32_t>(index * kWordBits + (kWordBits - 1) -
                                   static_cast<std::size_t>(std::countl_zero(word)) + 1);
}

std::int32_t TRecordsBitmap::Rank(std::int32_t record) const {
  record = std::min(record, size_);
  if (record < 1) return 0;
  const std::size_t bit = static_cast<std::size_t>(record - 1);
  const std::size_t word_index = bit / kWordBits;
  const std::size_t block = word_index / kBlockWords;
  EnsurePrefix(block);
  std::uint32_t rank = prefix_[block];
  for (std::size_t i = block * kBlockWords; i < word_index; ++i) {
    rank += static_cast<std::uint32_t>(std::popcount(words_[i]));
  }
  const std::size_t upto = bit % kWordBits;
  // Shifting 1 left by 64 is undefined, so a full word uses kAllOnes.
  const std::uint64_t mask =
      upto == kWordBits - 1 ? kAllOnes : (std::uint64_t{1} << (upto + 1)) - 1;
  rank += static_cast<std::uint32_t>(std::popcount(words_[word_index] & mask));
  return static_cast<std::int32_t>(rank);
}

std::int32_t TRecordsBitmap::Select(std::int32_t n) const {
  if (n < 1 || n > count_) return 0;
  const std::size_t blocks = BlockCount();
  // n >= 1 and n <= count_ ensure at least one block exists here.
  EnsurePrefix(blocks - 1);
  const std::uint32_t target = static_cast<std::uint32_t>(n);
  // The last block whose preceding count is below n holds the n-th bit.
  const auto after = std::upper_bound(
      prefix_.begin(), prefix_.begin() + static_cast<std::ptrdiff_t>(blocks), target - 1);
  const std::size_t block = static_cast<std::size_t>(after - prefix_.begin()) - 1;
  std::uint32_t remaining = target - prefix_[block];
  for (std::size_t i = block * kBlockWords; i < words_.size(); ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(std::popcount(words_[i]));
    if (remaining <= bits) {
      return static_cast<std::int32_t>(
          i * kWordBits +
          static_cast<std::size_t>(SelectInWord(words_[i], static_cast<int>(remaining - 1))) + 1);
    }
    remaining -= bits;
  }
  return 0;  // unreachable while the counts are consistent
}

std::int32_t TRecordsBitmap::StepForward(std::int32_t record, std::int32_t n) const {
  if (n < 1) return 0;
  // A single step uses Next directly, which needs no prefix sums.
  if (n == 1) return Next(record);
  // For set {2, 5, 9, 12}, StepForward(5, 2) gives Rank 2 + 2 = 4 and Select(4) = 12.
  const std::int64_t target = std::int64_t{Rank(record)} + n;
  return target > count_ ? 0 : Select(static_cast<std::int32_t>(target));
}

std::int32_t TRecordsBitmap::StepBackward(std::int32_t record, std::int32_t n) const {
  if (n < 1) return 0;
  if (n == 1) return Prior(record);
  if (record <= 1) return 0;
  // Set records before `record` number Rank(record - 1); the n-th of them going down is at rank
  // that minus n - 1. For {2, 5, 9, 12}, StepBackward(12, 2) gives 3 - 2 + 1 = 2, which is record
  // 5.
  const std::int64_t target = std::int64_t{Rank(record - 1)} - n + 1;
  return target < 1 ? 0 : Select(static_cast<std::int32_t>(target));
}

std::int32_t TRecordsBitmap::RunLength(std::int32_t record, bool forward,
                                       std::int32_t limit) const noexcept {
  std::int32_t run = 0;
  if (forward) {
    while (run < limit && record <= size_ && record >= 1) {
      const std::size_t bit = static_cast<std::size_t>(record - 1);
      const int ones = std::countr_one(words_[bit / kWordBits] >> (bit % kWordBits));
      // Ones past the word's end are not counted here; a run reaching the end of the word
      // continues in the next pass.
      const int in_word = std::min<int>(ones, static_cast<int>(kWordBits - bit % kWordBits));
      const std::int32_t take = std::min<std::int32_t>(in_word, limit - run);
      run += take;
      record += take;
      // A run that stops inside the word has met a clear bit. Bits past the size are 0, so the run
      // also ends at the size.
      if (in_word < static_cast<int>(kWordBits - bit % kWordBits)) break;
    }
  } else {
    while (run < limit && record >= 1 && record <= size_) {
      const std::size_t bit = static_cast<std::size_t>(record - 1);
      const std::size_t shift = kWordBits - 1 - bit % kWordBits;
      // Shifting the record's bit to the top lets countl_one count the run downward from it.
      const int ones = std::countl_one(words_[bit / kWordBits] << shift);
      const int in_word = static_cast<int>(bit % kWordBits) + 1;
      const std::int32_t take = std::min<std::int32_t>(std::min(ones, in_word), limit - run);
      run += take;
      record -= take;
      if (ones < in_word) break;
    }
  }
  return run;
}

void TRecordsBitmap::MaskTail() noexcept {
  const std::size_t used = static_cast<std::size_t>(size_) % kWordBits;
  // used == 0 means the last word is full and needs no masking.
  if (used != 0 && !words_.empty()) words_.back() &= (std::uint64_t{1} << used) - 1;
}

void TRecordsBitmap::RecountFrom(std::size_t first_block) noexcept {
  for (std::size_t block = first_block; block < BlockCount(); ++block) {
    std::uint32_t bits = 0;
    const std::size_t end = std::min(words_.size(), (block + 1) * kBlockWords);
    for (std::size_t i = block * kBlockWords; i < end; ++i) {
      bits += static_cast<std::uint32_t>(std::popcount(words_[i]));
    }
    block_counts_[block] = bits;
  }
  std::int64_t count = 0;
  // The total is summed over all blocks, not only the recounted ones, because earlier blocks still
  // count.
  for (const std::uint32_t bits : block_counts_) count += bits;
  count_ = static_cast<std::int32_t>(count);
  Invalidate(first_block + 1);
}

void TRecordsBitmap::EnsurePrefix(std::size_t block) const {
  // Guards against a prefix array shorter than BlockCount() + 1 before it is indexed up to block.
  if (prefix_.size() < BlockCount() + 1) prefix_.resize(BlockCount() + 1, 0);
  if (prefix_valid_ == 0) {
    prefix_[0] = 0;
    prefix_valid_ = 1;
  }
  // Extends the valid prefix entries one block at a time up to `block`. Entries already valid are
  // not rebuilt.
  for (std::size_t b = prefix_valid_; b <= block; ++b)
    prefix_[b] = prefix_[b - 1] + block_counts_[b - 1];
  prefix_valid_ = std::max(prefix_valid_, block + 1);
}

}  // namespace tarn
