// The order of one index's keys, as the pages and the tree operations see
// it. A key is the index's key length in bytes (see index_file_format.h);
// Compare answers < 0, 0 or > 0 as a sorts before, equal to or after b.
//
// TBinaryKeyOrder is the byte order of binary collation: unsigned bytes over
// the whole key, negated for a descending index. Pages recognise it
// (AsBinary) and search with it without a virtual call per comparison. The
// cursor adapts the locale-aware comparison to this interface for tables
// with a language.
//
// Thread rules: implementations are immutable after construction and may be
// shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/lib/byte_order.h"

namespace tarn {

class TBinaryKeyOrder;

class TKeyOrder {
 public:
  virtual ~TKeyOrder() = default;
  virtual int Compare(const std::uint8_t* a, const std::uint8_t* b) const = 0;
  // This order as a binary order, or null.
  virtual const TBinaryKeyOrder* AsBinary() const noexcept { return nullptr; }
};

class TBinaryKeyOrder final : public TKeyOrder {
 public:
  TBinaryKeyOrder(int key_length, bool descending) noexcept
      : key_length_(static_cast<std::size_t>(key_length)),
        words_(key_length_ / 8),
        descending_(descending) {}

  int Compare(const std::uint8_t* a, const std::uint8_t* b) const override {
    return CompareInline(a, b);
  }
  const TBinaryKeyOrder* AsBinary() const noexcept override { return this; }

  // Unsigned byte order, eight bytes at a time. A tail shorter than eight
  // bytes is read as one word too: the last eight bytes of the key when the
  // key has them (bytes shared with the words before are equal by then), or
  // the first and last four bytes when the key has four to seven.
  int CompareInline(const std::uint8_t* a, const std::uint8_t* b) const noexcept {
    for (std::size_t w = 0; w < words_; ++w) {
      const std::uint64_t x = LoadBE<std::uint64_t>(a + 8 * w);
      const std::uint64_t y = LoadBE<std::uint64_t>(b + 8 * w);
      if (x != y) return Sign(x < y);
    }
    const std::size_t k = key_length_;
    if (k % 8 == 0) return 0;
    std::uint64_t x;
    std::uint64_t y;
    if (k > 8) {
      x = LoadBE<std::uint64_t>(a + k - 8);
      y = LoadBE<std::uint64_t>(b + k - 8);
    } else if (k >= 4) {
      x = static_cast<std::uint64_t>(LoadBE<std::uint32_t>(a)) << 32 |
          LoadBE<std::uint32_t>(a + k - 4);
      y = static_cast<std::uint64_t>(LoadBE<std::uint32_t>(b)) << 32 |
          LoadBE<std::uint32_t>(b + k - 4);
    } else {
      for (std::size_t i = 0; i < k; ++i) {
        if (a[i] != b[i]) return Sign(a[i] < b[i]);
      }
      return 0;
    }
    return x == y ? 0 : Sign(x < y);
  }

 private:
  int Sign(bool below) const noexcept { return below != descending_ ? -1 : 1; }

  std::size_t key_length_;
  std::size_t words_;
  bool descending_;
};

}  // namespace tarn
