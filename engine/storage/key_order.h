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
      : key_length_(static_cast<std::size_t>(key_length)), descending_(descending) {}

  int Compare(const std::uint8_t* a, const std::uint8_t* b) const override {
    return CompareInline(a, b);
  }
  const TBinaryKeyOrder* AsBinary() const noexcept override { return this; }

  // Unsigned byte order, eight bytes at a time.
  int CompareInline(const std::uint8_t* a, const std::uint8_t* b) const noexcept {
    std::size_t i = 0;
    for (; i + 8 <= key_length_; i += 8) {
      const std::uint64_t x = LoadBE<std::uint64_t>(a + i);
      const std::uint64_t y = LoadBE<std::uint64_t>(b + i);
      if (x != y) return (x < y) != descending_ ? -1 : 1;
    }
    for (; i < key_length_; ++i) {
      if (a[i] != b[i]) return (a[i] < b[i]) != descending_ ? -1 : 1;
    }
    return 0;
  }

 private:
  std::size_t key_length_;
  bool descending_;
};

}  // namespace tarn
