// The buffer cache shared by the three kinds of cached file items: records
// of a data file, pages of one index, blocks of a blob file.
//
// A cache keeps its items in a table keyed by item number (constant-time
// look-up, whatever the cache's size) and in a most-recently-used chain
// through the same items. Whoever needs items in number order (write-back
// in runs of consecutive numbers) gets them sorted. Spare item objects live
// in a pool and are recycled instead of freed.
//
// Invariants (checked by CheckInvariants in debug builds and tests):
//   1. the table holds each cached item once, under its own number;
//   2. the chain links exactly the items of the table, head = most
//      recently used, tail = least recently used;
//   3. Count() <= Capacity() except while the cache grows because no victim
//      exists (then Capacity() is raised first);
//   4. a pinned item is never chosen as a victim, never evicted and never
//      handed out for write-back; a dirty item is never chosen as a victim.
//
// Thread rules: none of its own. A cache belongs to one table object, which
// one session uses at a time.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tarn {

// The part of a cached item that the cache manages.
struct TCacheItem {
  std::int32_t number = 0;
  std::uint16_t pins = 0;
  bool dirty = false;
  TCacheItem* older = nullptr;  // towards the least recently used end
  TCacheItem* newer = nullptr;  // towards the most recently used end

  void Pin() noexcept { ++pins; }
  void Unpin() noexcept {
    if (pins > 0) --pins;
  }
  bool Pinned() const noexcept { return pins > 0; }
};

// A pool of spare items. Taking reuses the most recently stored spare, or
// makes a new item; giving one back keeps it unless the pool is full.
// Item must derive from TCacheItem and offer Recycle(number), which clears
// its content for the new number and leaves it clean and unpinned.
template <class Item>
class TItemPool {
 public:
  using Factory = std::function<std::unique_ptr<Item>()>;

  TItemPool(std::size_t spare_limit, Factory factory)
      : spare_limit_(spare_limit), factory_(std::move(factory)) {}

  std::unique_ptr<Item> Take() {
    if (spares_.empty()) return factory_();
    std::unique_ptr<Item> item = std::move(spares_.back());
    spares_.pop_back();
    return item;
  }

  void GiveBack(std::unique_ptr<Item> item) {
    if (spares_.size() < spare_limit_) spares_.push_back(std::move(item));
  }

  std::size_t SpareCount() const noexcept { return spares_.size(); }

 private:
  std::size_t spare_limit_;
  Factory factory_;
  std::vector<std::unique_ptr<Item>> spares_;
};

template <class Item>
class TBufferCache {
 public:
  struct TPolicy {
    std::size_t recency_window;  // most recent items compared before bisection
    std::size_t growth_step;     // capacity added when no victim exists
  };
  // Writes back dirty items; called when no victim exists and flushing is allowed.
  using FlushFn = std::function<void()>;

  TBufferCache(TPolicy policy, TItemPool<Item>& pool) : policy_(policy), pool_(pool) {}
  ~TBufferCache() { Drop(); }
  TBufferCache(const TBufferCache&) = delete;
  TBufferCache& operator=(const TBufferCache&) = delete;

  std::size_t Count() const noexcept { return items_.size(); }
  std::size_t Capacity() const noexcept { return capacity_; }
  void SetCapacity(std::size_t capacity) noexcept { capacity_ = std::max<std::size_t>(capacity, 1); }

  // The cached item with this number, or null. A hit becomes the most
  // recently used item. The most recent items are looked at first, so
  // repeated access to the same few items skips the table look-up.
  Item* Find(std::int32_t number) {
    std::size_t looked = 0;
    for (TCacheItem* item = head_; item != nullptr && looked < policy_.recency_window;
         item = item->older, ++looked) {
      if (item->number == number) {
        MoveToHead(item);
        return static_cast<Item*>(item);
      }
    }
    const auto it = items_.find(number);
    if (it == items_.end()) return nullptr;
    MoveToHead(it->second.get());
    return it->second.get();
  }

  // Whether an item is cached, without touching the recency chain.
  Item* Peek(std::int32_t number) const {
    const auto it = items_.find(number);
    return it == items_.end() ? nullptr : it->second.get();
  }

  // Takes a cache slot for `number`, which must not be cached: a new item
  // from the pool while below capacity, otherwise the least recently used
  // item that is neither dirty nor pinned. Without such a victim, `flush`
  // runs once (when given) and the search repeats; failing that, the capacity
  // grows by the policy's step. The returned item is recycled for `number`
  // and is the most recently used item.
  Item* Take(std::int32_t number, const FlushFn& flush) {
    assert(Peek(number) == nullptr);
    if (items_.size() >= capacity_) {
      if (TCacheItem* victim = FindVictimFlushingOnce(flush)) {
        // Re-key the victim's table entry: no allocation on the hot path.
        auto node = items_.extract(victim->number);
        Unlink(victim);
        node.key() = number;
        node.mapped()->Recycle(number);
        Item* raw = node.mapped().get();
        items_.insert(std::move(node));
        LinkAtHead(raw);
        return raw;
      }
      capacity_ += policy_.growth_step;
    }
    std::unique_ptr<Item> item = pool_.Take();
    item->Recycle(number);
    Item* raw = item.get();
    items_.emplace(number, std::move(item));
    LinkAtHead(raw);
    return raw;
  }

  // Evicts the least recently used clean, unpinned item back to the pool,
  // running `flush` once when none exists. False when nothing could go.
  bool EvictOne(const FlushFn& flush) {
    TCacheItem* victim = FindVictimFlushingOnce(flush);
    if (victim == nullptr) return false;
    Remove(static_cast<Item*>(victim));
    return true;
  }

  // Shrinks the cache towards `target` items, then sets the capacity to the
  // larger of the count and the target.
  void Trim(std::size_t target, const FlushFn& flush) {
    while (items_.size() > target && EvictOne(flush)) {
    }
    capacity_ = std::max(items_.size(), std::max<std::size_t>(target, 1));
  }

  // Gives every item back to the pool. Dirty contents are lost: used only
  // where the file is known to be newer, or to roll back.
  void Drop() {
    for (auto& [number, item] : items_) {
      item->older = item->newer = nullptr;
      pool_.GiveBack(std::move(item));
    }
    items_.clear();
    head_ = tail_ = nullptr;
  }

  // Like Drop, but a pinned item is not recycled: it leaves the cache and is
  // handed back to the caller, because its holder still uses it. The caller
  // gives it to the pool once it is unpinned.
  std::vector<std::unique_ptr<Item>> DropKeepingPinned() {
    std::vector<std::unique_ptr<Item>> pinned;
    for (auto& [number, item] : items_) {
      item->older = item->newer = nullptr;
      if (item->Pinned()) {
        pinned.push_back(std::move(item));
      } else {
        pool_.GiveBack(std::move(item));
      }
    }
    items_.clear();
    head_ = tail_ = nullptr;
    return pinned;
  }

  // Removes one item (which must not be pinned) and gives it to the pool.
  void Remove(Item* target) {
    const auto it = items_.find(target->number);
    assert(it != items_.end() && it->second.get() == target);
    Unlink(target);
    pool_.GiveBack(std::move(it->second));
    items_.erase(it);
  }

  // The dirty, unpinned items accepted by `filter`, in ascending number order.
  template <class Filter>
  std::vector<Item*> DirtyItems(Filter filter) const {
    std::vector<Item*> result;
    for (const auto& [number, item] : items_) {
      if (item->dirty && !item->Pinned() && filter(*item)) result.push_back(item.get());
    }
    std::sort(result.begin(), result.end(),
              [](const Item* a, const Item* b) { return a->number < b->number; });
    return result;
  }

  // Visits every cached item, in no particular order.
  template <class Visitor>
  void ForEach(Visitor visit) const {
    for (const auto& [number, item] : items_) visit(*item);
  }

  // The item numbers from most to least recently used (for tests).
  std::vector<std::int32_t> RecencyOrder() const {
    std::vector<std::int32_t> order;
    for (TCacheItem* item = head_; item != nullptr; item = item->older) order.push_back(item->number);
    return order;
  }

  // Checks invariants 1 and 2; true when they hold.
  bool CheckInvariants() const {
    for (const auto& [number, item] : items_) {
      if (item->number != number) return false;
    }
    std::size_t chained = 0;
    const TCacheItem* newer = nullptr;
    for (const TCacheItem* item = head_; item != nullptr; item = item->older) {
      if (item->newer != newer || ++chained > items_.size() || Peek(item->number) != item) return false;
      newer = item;
    }
    return chained == items_.size() && tail_ == newer;
  }

 private:
  // The least recently used clean, unpinned item, running `flush` once when
  // none exists. Null when none.
  TCacheItem* FindVictimFlushingOnce(const FlushFn& flush) {
    TCacheItem* victim = FindVictim();
    if (victim == nullptr && flush) {
      flush();
      victim = FindVictim();
    }
    return victim;
  }

  TCacheItem* FindVictim() const {
    for (TCacheItem* item = tail_; item != nullptr; item = item->newer) {
      if (!item->dirty && !item->Pinned()) return item;
    }
    return nullptr;
  }

  void Unlink(TCacheItem* item) {
    (item->older != nullptr ? item->older->newer : tail_) = item->newer;
    (item->newer != nullptr ? item->newer->older : head_) = item->older;
    item->older = item->newer = nullptr;
  }

  void LinkAtHead(TCacheItem* item) {
    item->older = head_;
    item->newer = nullptr;
    if (head_ != nullptr) head_->newer = item;
    head_ = item;
    if (tail_ == nullptr) tail_ = item;
  }

  void MoveToHead(TCacheItem* item) {
    if (item == head_) return;
    Unlink(item);
    LinkAtHead(item);
  }

  TPolicy policy_;
  TItemPool<Item>& pool_;
  std::unordered_map<std::int32_t, std::unique_ptr<Item>> items_;
  TCacheItem* head_ = nullptr;
  TCacheItem* tail_ = nullptr;
  std::size_t capacity_ = 1;
};

}  // namespace tarn
