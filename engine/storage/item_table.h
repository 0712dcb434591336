// TItemTable: the cached items of one buffer cache by number.
//
// An open-addressing hash table of item pointers with linear probing over a
// power-of-two array that is at most half full. Unlike a node-based map it
// allocates nothing per item: caching a record or block costs no table
// allocation, and forgetting one frees nothing. Removal shifts the entries
// that follow back into the gap, so no tombstones build up however often
// items come and go.
//
// Ownership: none. The table holds pointers; the cache that uses it owns the
// items. Numbers are keys as given (any int32); an item is found by its
// `number` member, which must not change while the item is in the table.
//
// Invariants (CheckInvariants):
//   1. the slot count is 0 or a power of two of at least kMinSlots, and
//      size() is at most half of it;
//   2. every item lies in its home slot or after it with no empty slot in
//      between (wrapping), so a look-up ends at the first empty slot;
//   3. no number occurs twice.
//
// Thread rules: none of its own (those of the owning cache).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

template <class Item>
class TItemTable {
 public:
  static constexpr std::size_t kMinSlots = 16;

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

  // The item with this number, or null.
  Item* Find(std::int32_t number) const noexcept {
    if (slots_.empty()) return nullptr;
    for (std::size_t at = Home(number);; at = Next(at)) {
      Item* item = slots_[at];
      if (item == nullptr || item->number == number) return item;
    }
  }

  // Adds an item whose number is not in the table. May grow the array
  // (std::bad_alloc leaves the table as it was).
  void Insert(Item* item) {
    assert(item != nullptr && Find(item->number) == nullptr);
    if (2 * (count_ + 1) > slots_.size()) Grow();
    Place(item);
    ++count_;
  }

  // Removes the item with this number and returns it; null when absent.
  Item* Erase(std::int32_t number) noexcept {
    if (slots_.empty()) return nullptr;
    std::size_t gap = Home(number);
    while (slots_[gap] != nullptr && slots_[gap]->number != number) gap = Next(gap);
    Item* const removed = slots_[gap];
    if (removed == nullptr) return nullptr;
    // Shift back every later entry of the run whose home does not lie
    // between the gap and its slot: a look-up for it passes the gap.
    for (std::size_t at = Next(gap); slots_[at] != nullptr; at = Next(at)) {
      const std::size_t home = Home(slots_[at]->number);
      const bool stays = gap < at ? (gap < home && home <= at) : (gap < home || home <= at);
      if (stays) continue;
      slots_[gap] = slots_[at];
      gap = at;
    }
    slots_[gap] = nullptr;
    --count_;
    return removed;
  }

  // Forgets every item (frees nothing of theirs); keeps the array.
  void Clear() noexcept {
    if (count_ == 0) return;
    for (Item*& slot : slots_) slot = nullptr;
    count_ = 0;
  }

  // Visits every item, in no particular order. `visit` must not change the
  // table.
  template <class Visitor>
  void ForEach(Visitor&& visit) const {
    for (Item* item : slots_) {
      if (item != nullptr) visit(item);
    }
  }

  // Checks invariants 1 to 3; true when they hold.
  bool CheckInvariants() const {
    const std::size_t n = slots_.size();
    if (n != 0 && (n < kMinSlots || (n & (n - 1)) != 0)) return false;
    if (2 * count_ > n && count_ != 0) return false;
    std::size_t seen = 0;
    for (std::size_t at = 0; at < n; ++at) {
      const Item* item = slots_[at];
      if (item == nullptr) continue;
      ++seen;
      for (std::size_t probe = Home(item->number); probe != at; probe = Next(probe)) {
        if (slots_[probe] == nullptr || slots_[probe]->number == item->number) return false;
      }
    }
    return seen == count_;
  }

 private:
  std::size_t Home(std::int32_t number) const noexcept {
    // Fibonacci hashing: neighbouring numbers spread over the array, and
    // the top bits are taken, which the multiplication mixes best.
    const std::uint64_t mixed = static_cast<std::uint32_t>(number) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed >> shift_);
  }
  std::size_t Next(std::size_t at) const noexcept { return (at + 1) & (slots_.size() - 1); }

  void Place(Item* item) noexcept {
    std::size_t at = Home(item->number);
    while (slots_[at] != nullptr) at = Next(at);
    slots_[at] = item;
  }

  void Grow() {
    std::vector<Item*> old(slots_.empty() ? kMinSlots : 2 * slots_.size(), nullptr);
    old.swap(slots_);
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < slots_.size()) ++bits;
    shift_ = 64 - bits;
    for (Item* item : old) {
      if (item != nullptr) Place(item);
    }
  }

  std::vector<Item*> slots_;
  std::size_t count_ = 0;
  unsigned shift_ = 64;
};

}  // namespace tarn
