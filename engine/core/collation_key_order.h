// TCollationKeyOrder: the key order of an index of a table with a language,
// as the pages and the tree operations see it (TKeyOrder). It wraps the
// locale-aware TKeyComparator, which compares string key fields by the
// locale's collation and every other byte as unsigned bytes.
//
// Thread rules: immutable after construction.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/lib/key_comparator.h"
#include "engine/storage/key_order.h"

namespace tarn {

class TCollationKeyOrder final : public TKeyOrder {
 public:
  explicit TCollationKeyOrder(TKeyComparator comparator) : comparator_(std::move(comparator)) {}

  int Compare(const std::uint8_t* a, const std::uint8_t* b) const override {
    return comparator_.Compare(a, b);
  }
  const TKeyComparator& Comparator() const noexcept { return comparator_; }

 private:
  TKeyComparator comparator_;
};

}  // namespace tarn
