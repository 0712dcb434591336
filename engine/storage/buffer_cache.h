// The buffer cache shared by the three kinds of cached file items: records
// of a data file, pages of one index, blocks of a blob file.
//
// A cache keeps its items in a table keyed by item number (constant-time
// look-up, whatever the cache's size; an open-addressing table that
// allocates nothing per item, item_table.h) and in a most-recently-used
// chain through the same items. The cache owns its items. Whoever needs
// items in number order (write-back in runs of consecutive numbers) gets
// them sorted. Spare item objects live in a pool and are recycled instead
// of freed.
//
// Write-back does not scan the whole cache: an item can only be changed by
// a holder that got it from Find or Take, so the cache lists the numbers it
// handed out since the last write-back ("touched") and DirtyItems looks only
// at those. Items still pinned, or still dirty, stay listed for the next
// round. With large caches and one small change per commit (shared tables
// write back after every change) this keeps the commit's cost independent
// of the cache size. Debug builds check the result against a full scan.
//
// The victim search does not rescan either. The cache remembers how far
// from the least recently used end it has seen only dirty or pinned items
// (the "blocked run"); the next search resumes after it. Each item carries
// a recency stamp so the cache can tell whether it lies inside the run, and
// the run is cut back when one of its items may have become a victim: when
// it is unpinned (Unpin tells the cache), when it is handed out for write-
// back, or after a flush. Without this, a cache full of changed items (a
// large transaction) rescanned every item on every new item: quadratic.
// Debug builds check each victim against a full scan.
//
// Invariants (checked by CheckInvariants in debug builds and tests):
//   1. the table holds each cached item once, under its own number;
//   2. the chain links exactly the items of the table, head = most
//      recently used, tail = least recently used;
//   3. Count() <= Capacity() except while the cache grows because no victim
//      exists (then Capacity() is raised first);
//   4. a pinned item is never chosen as a victim, never evicted and never
//      handed out for write-back; a dirty item is never chosen as a victim;
//   5. every cached item that is dirty or pinned is listed as touched
//      (touched_ holds its number and its `listed` flag is set);
//   6. every item from the least recently used end up to the end of the
//      blocked run is dirty or pinned, and stamps grow towards the head;
//   7. every entry of the memo is null or an item of the table.
//
// The memo is a small direct-mapped array in front of the table: slot
// number % kMemoSize holds the item last found or taken under a number of
// that residue. A hit costs one load and one compare; the recency window
// and the table's probe are left for the misses. The pages near
// a tree's root and the latest leaves, found on every change, stay in it.
//
// Thread rules: none of its own. A cache belongs to one table object, which
// one session uses at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/item_table.h"

namespace tarn {

struct TCacheItem;

// The blocked run of one cache: `last` is the most recently used item of the
// run of dirty or pinned items at the least recently used end (null: none
// known). Items point at it so that unpinning one can cut the run short.
struct TBlockedRun {
  TCacheItem* last = nullptr;

  // `item` may have become a victim: the run ends before it if it was inside.
  inline void Reopen(const TCacheItem& item) noexcept;
};

// The part of a cached item that the cache manages.
struct TCacheItem {
  std::int32_t number = 0;
  std::uint16_t pins = 0;
  bool dirty = false;
  bool listed = false;          // its number is in its cache's touched list
  TCacheItem* older = nullptr;  // towards the least recently used end
  TCacheItem* newer = nullptr;  // towards the most recently used end
  std::uint64_t stamp = 0;      // when it last became the most recently used
  TBlockedRun* run = nullptr;   // its cache's blocked run while cached

  void Pin() noexcept { ++pins; }
  void Unpin() noexcept {
    if (pins == 0) return;
    if (--pins == 0 && run != nullptr) run->Reopen(*this);
  }
  bool Pinned() const noexcept { return pins > 0; }
};

void TBlockedRun::Reopen(const TCacheItem& item) noexcept {
  if (last != nullptr && item.stamp <= last->stamp) last = item.older;
}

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
  void SetCapacity(std::size_t capacity) noexcept {
    capacity_ = std::max<std::size_t>(capacity, 1);
  }

  // The cached item with this number, or null. A hit becomes the most
  // recently used item. The most recent items are looked at first, so
  // repeated access to the same few items skips the table look-up.
  Item* Find(std::int32_t number) {
    if (Item* memo = memo_[MemoSlot(number)]; memo != nullptr && memo->number == number) {
      MoveToHead(memo);
      Touch(memo);
      return memo;
    }
    return FindBeyondMemo(number);
  }

  // Whether an item is cached, without touching the recency chain. Callers
  // only read or refresh a clean, unpinned item found this way; to change
  // one they Find it (see invariant 5).
  Item* Peek(std::int32_t number) const { return items_.Find(number); }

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
        // Re-key the victim: the table's room is already there.
        Item* raw = static_cast<Item*>(victim);
        Forget(raw);
        items_.Erase(raw->number);
        Unlink(raw);
        raw->Recycle(number);
        raw->listed = false;  // a number it was listed under is stale now
        items_.Insert(raw);
        LinkAtHead(raw);
        Touch(raw);
        memo_[MemoSlot(number)] = raw;
        return raw;
      }
      capacity_ += policy_.growth_step;
    }
    std::unique_ptr<Item> item = pool_.Take();
    item->Recycle(number);
    item->listed = false;
    items_.Insert(item.get());  // may throw: the item then goes with `item`
    Item* raw = item.release();
    LinkAtHead(raw);
    Touch(raw);
    memo_[MemoSlot(number)] = raw;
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
    items_.ForEach([this](Item* item) {
      item->older = item->newer = nullptr;
      item->listed = false;
      item->run = nullptr;
      pool_.GiveBack(std::unique_ptr<Item>(item));
    });
    items_.Clear();
    memo_.fill(nullptr);
    touched_.clear();
    head_ = tail_ = nullptr;
    run_.last = nullptr;
  }

  // Like Drop, but a pinned item is not recycled: it leaves the cache and is
  // handed back to the caller, because its holder still uses it. The caller
  // gives it to the pool once it is unpinned.
  std::vector<std::unique_ptr<Item>> DropKeepingPinned() {
    std::vector<std::unique_ptr<Item>> pinned;
    pinned.reserve(touched_.size());  // the pinned items are listed (invariant 5)
    items_.ForEach([this, &pinned](Item* item) {
      item->older = item->newer = nullptr;
      item->listed = false;
      item->run = nullptr;  // unpinned later, outside this cache
      if (item->Pinned()) {
        pinned.emplace_back(item);
      } else {
        pool_.GiveBack(std::unique_ptr<Item>(item));
      }
    });
    items_.Clear();
    memo_.fill(nullptr);
    touched_.clear();
    head_ = tail_ = nullptr;
    run_.last = nullptr;
    return pinned;
  }

  // Removes one item (which must not be pinned) and gives it to the pool.
  void Remove(Item* target) {
    assert(Peek(target->number) == target);
    Forget(target);
    items_.Erase(target->number);
    Unlink(target);
    target->listed = false;  // its entry in touched_ is skipped as stale
    target->run = nullptr;
    pool_.GiveBack(std::unique_ptr<Item>(target));
  }

  // The dirty, unpinned items accepted by `filter`, in ascending number order.
  // Looks only at the touched items (invariant 5); the ones that are clean
  // and unpinned leave the list, the others stay listed.
  template <class Filter>
  std::vector<Item*> DirtyItems(Filter filter) {
    PruneTouched();
    std::vector<Item*> result;
    for (const std::int32_t number : touched_) {
      Item* item = Peek(number);
      if (item->dirty && !item->Pinned() && filter(*item)) result.push_back(item);
    }
    std::sort(result.begin(), result.end(),
              [](const Item* a, const Item* b) { return a->number < b->number; });
    assert(SameAsFullScan(result, filter));
    // The caller writes them and clears their dirty flags: they may be victims then.
    for (const Item* item : result) run_.Reopen(*item);
    return result;
  }

  // Up to `count` dirty, unpinned items, least recently used first: what a
  // cache full of changed items writes back to free room without writing the
  // ones in use.
  std::vector<Item*> ColdDirtyItems(std::size_t count) {
    std::vector<Item*> result;
    for (TCacheItem* item = tail_; item != nullptr && result.size() < count; item = item->newer) {
      if (item->dirty && !item->Pinned()) result.push_back(static_cast<Item*>(item));
    }
    // The caller writes them and clears their dirty flags: they may be victims then.
    for (const Item* item : result) run_.Reopen(*item);
    return result;
  }

  // Visits every cached item, in no particular order.
  template <class Visitor>
  void ForEach(Visitor visit) const {
    items_.ForEach([&visit](Item* item) { visit(*item); });
  }

  // The item numbers from most to least recently used (for tests).
  std::vector<std::int32_t> RecencyOrder() const {
    std::vector<std::int32_t> order;
    for (TCacheItem* item = head_; item != nullptr; item = item->older)
      order.push_back(item->number);
    return order;
  }

  // Checks invariants 1, 2, 5, 6 and 7; true when they hold.
  bool CheckInvariants() const {
    if (!items_.CheckInvariants()) return false;
    for (const Item* memo : memo_) {
      if (memo != nullptr && Peek(memo->number) != memo) return false;
    }
    bool listed = true;
    items_.ForEach([this, &listed](const Item* item) {
      if ((item->dirty || item->Pinned()) && !Listed(*item)) listed = false;
    });
    if (!listed) return false;
    std::size_t chained = 0;
    const TCacheItem* newer = nullptr;
    bool in_run = false;  // walking from the head, the run starts at run_.last
    for (const TCacheItem* item = head_; item != nullptr; item = item->older) {
      if (item->newer != newer || ++chained > items_.size() || Peek(item->number) != item)
        return false;
      if (newer != nullptr && newer->stamp <= item->stamp) return false;
      if (item->run != &run_) return false;
      in_run = in_run || item == run_.last;
      if (in_run && !item->dirty && !item->Pinned()) return false;
      newer = item;
    }
    if (run_.last != nullptr && !in_run) return false;
    return chained == items_.size() && tail_ == newer;
  }

 private:
  static constexpr std::size_t kMemoSize = 64;  // a power of two

  static std::size_t MemoSlot(std::int32_t number) noexcept {
    return static_cast<std::uint32_t>(number) & (kMemoSize - 1);
  }

  // Find's look-up past the memo: the most recent items first, then the
  // table. Kept out of line so that Find's memo hit stays small enough to
  // be inlined where pages and records are fetched.
  [[gnu::noinline]] Item* FindBeyondMemo(std::int32_t number) {
    std::size_t looked = 0;
    for (TCacheItem* item = head_; item != nullptr && looked < policy_.recency_window;
         item = item->older, ++looked) {
      if (item->number == number) {
        MoveToHead(item);
        Touch(item);
        return static_cast<Item*>(item);
      }
    }
    Item* found = items_.Find(number);
    if (found == nullptr) return nullptr;
    MoveToHead(found);
    Touch(found);
    memo_[MemoSlot(number)] = found;
    return found;
  }

  // Clears the memo's slot of an item that leaves the table (invariant 7).
  void Forget(const Item* item) noexcept {
    Item*& memo = memo_[MemoSlot(item->number)];
    if (memo == item) memo = nullptr;
  }

  // The least recently used clean, unpinned item, running `flush` once when
  // none exists. Null when none.
  TCacheItem* FindVictimFlushingOnce(const FlushFn& flush) {
    TCacheItem* victim = FindVictim();
    if (victim == nullptr && flush) {
      flush();
      // A flush may clean any item: the search starts again at the end.
      run_.last = nullptr;
      victim = FindVictim();
    }
    return victim;
  }

  // Adds an item handed out to a holder to the touched list. A list grown
  // well beyond the cache (reads without write-backs) is pruned, so it stays
  // within a small multiple of the cache's size.
  void Touch(TCacheItem* item) {
    if (item->listed) return;
    // Pruned before `item` is listed: its holder has not pinned it yet.
    if (touched_.size() >= 2 * items_.size() + 64) PruneTouched();
    item->listed = true;
    touched_.push_back(item->number);
  }

  // Leaves in touched_, once each, the numbers of the cached items that are
  // dirty or pinned; the others are unlisted. Numbers can repeat (an item
  // removed and cached again) or be stale (an item removed, or recycled
  // under another number): an entry counts only while its item is listed,
  // and the first entry of an item unlists it, so a repeat is skipped. The
  // kept items are listed again afterwards. Linear in the list's length:
  // a read-only walk through a large cache prunes often.
  void PruneTouched() {
    std::size_t kept = 0;
    for (const std::int32_t number : touched_) {
      TCacheItem* item = Peek(number);
      if (item == nullptr || !item->listed) continue;
      item->listed = false;
      if (item->dirty || item->Pinned()) touched_[kept++] = number;
    }
    touched_.resize(kept);
    for (const std::int32_t number : touched_) Peek(number)->listed = true;
  }

  bool Listed(const TCacheItem& item) const {
    return item.listed &&
           std::find(touched_.begin(), touched_.end(), item.number) != touched_.end();
  }

  // The answer of a scan of every cached item, for the debug check of
  // DirtyItems.
  template <class Filter>
  bool SameAsFullScan(const std::vector<Item*>& found, Filter& filter) const {
    std::vector<Item*> all;
    items_.ForEach([&all, &filter](Item* item) {
      if (item->dirty && !item->Pinned() && filter(*item)) all.push_back(item);
    });
    std::sort(all.begin(), all.end(),
              [](const Item* a, const Item* b) { return a->number < b->number; });
    return all == found;
  }

  // The least recently used clean, unpinned item, or null. Resumes after
  // the blocked run and extends the run over the items it passes, so that
  // each item is passed once until something cuts the run back.
  TCacheItem* FindVictim() {
    TCacheItem* item = run_.last != nullptr ? run_.last->newer : tail_;
    while (item != nullptr && (item->dirty || item->Pinned())) {
      run_.last = item;
      item = item->newer;
    }
    assert(item == ScanForVictim());
    return item;
  }

  // The victim by a scan of the whole chain, for the debug check.
  TCacheItem* ScanForVictim() const {
    for (TCacheItem* item = tail_; item != nullptr; item = item->newer) {
      if (!item->dirty && !item->Pinned()) return item;
    }
    return nullptr;
  }

  void Unlink(TCacheItem* item) {
    if (item == run_.last) run_.last = item->older;
    (item->older != nullptr ? item->older->newer : tail_) = item->newer;
    (item->newer != nullptr ? item->newer->older : head_) = item->older;
    item->older = item->newer = nullptr;
  }

  void LinkAtHead(TCacheItem* item) {
    item->stamp = ++clock_;
    item->run = &run_;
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
  TItemTable<Item> items_;  // owns nothing; the cache owns the items in it
  std::array<Item*, kMemoSize> memo_{};
  std::vector<std::int32_t> touched_;  // numbers handed out since written back
  TCacheItem* head_ = nullptr;
  TCacheItem* tail_ = nullptr;
  std::size_t capacity_ = 1;
  std::uint64_t clock_ = 0;  // the last recency stamp given
  TBlockedRun run_;
};

}  // namespace tarn
