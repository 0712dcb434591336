// The order of one index's keys, as the pages and the tree operations see
// it. A key is the index's key length in bytes (see index_file_format.h);
// Compare answers < 0, 0 or > 0 as a sorts before, equal to or after b.
//
// TBinaryKeyOrder is the byte order of binary collation: unsigned bytes over
// the whole key, negated for a descending index. The cursor adapts the
// locale-aware comparison to this interface for tables with a language.
//
// Thread rules: implementations are immutable after construction and may be
// shared between threads.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarn {

class TKeyOrder {
 public:
  virtual ~TKeyOrder() = default;
  virtual int Compare(const std::uint8_t* a, const std::uint8_t* b) const = 0;
};

class TBinaryKeyOrder final : public TKeyOrder {
 public:
  TBinaryKeyOrder(int key_length, bool descending) noexcept
      : key_length_(static_cast<std::size_t>(key_length)), descending_(descending) {}

  int Compare(const std::uint8_t* a, const std::uint8_t* b) const override {
    const int result = std::memcmp(a, b, key_length_);
    return descending_ ? -result : result;
  }

 private:
  std::size_t key_length_;
  bool descending_;
};

}  // namespace tarn
