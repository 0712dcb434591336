#include "engine/storage/buffer_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace tarn {
namespace {

struct TestItem : TCacheItem {
  int payload = -1;
  int recycled = 0;
  void Recycle(std::int32_t n) {
    number = n;
    payload = 0;
    dirty = false;
    pins = 0;
    ++recycled;
  }
};

struct CacheFixture : ::testing::Test {
  TItemPool<TestItem> pool{4, [] { return std::make_unique<TestItem>(); }};
  TBufferCache<TestItem> cache{{.recency_window = 4, .growth_step = 64}, pool};
};

TEST_F(CacheFixture, VictimIsLeastRecentlyUsedCleanUnpinnedItem) {
  cache.SetCapacity(3);
  TestItem* a = cache.Take(10, nullptr);
  TestItem* b = cache.Take(20, nullptr);
  cache.Take(30, nullptr);
  a->dirty = true;  // oldest, but dirty
  b->Pin();         // next oldest, but pinned
  cache.Take(40, nullptr);
  EXPECT_EQ(cache.Peek(30), nullptr) << "30 was the only clean unpinned item";
  EXPECT_EQ(cache.RecencyOrder(), (std::vector<std::int32_t>{40, 20, 10}));
  EXPECT_TRUE(cache.CheckInvariants());
}

TEST_F(CacheFixture, FindMovesHitToHeadAndKeepsEveryItem) {
  cache.SetCapacity(8);
  for (int n : {5, 1, 9, 3, 7}) cache.Take(n, nullptr);
  ASSERT_NE(cache.Find(1), nullptr);  // beyond the recency window of 4: found in the table
  EXPECT_EQ(cache.RecencyOrder().front(), 1);
  EXPECT_EQ(cache.Find(2), nullptr);
  std::vector<std::int32_t> sorted;
  cache.ForEach([&](const TestItem& item) { sorted.push_back(item.number); });
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::int32_t>{1, 3, 5, 7, 9}));
  EXPECT_TRUE(cache.CheckInvariants());
}

TEST_F(CacheFixture, WithoutVictimFlushRunsOnceThenCapacityGrows) {
  cache.SetCapacity(2);
  cache.Take(1, nullptr)->dirty = true;
  cache.Take(2, nullptr)->dirty = true;
  int flushes = 0;
  const auto flush_all = [&] {
    ++flushes;
    cache.ForEach([](const TestItem& item) { const_cast<TestItem&>(item).dirty = false; });
  };
  cache.Take(3, flush_all);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(cache.Peek(1), nullptr);

  // Inside a transaction nothing may be written: no flush function, so the cache grows.
  cache.Peek(2)->dirty = true;
  cache.Peek(3)->dirty = true;
  cache.Take(4, nullptr);
  EXPECT_EQ(cache.Capacity(), 2u + 64u);
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_TRUE(cache.CheckInvariants());
}

TEST_F(CacheFixture, ColdDirtyItemsComeLeastRecentlyUsedFirstUpToTheCount) {
  cache.SetCapacity(8);
  for (int n : {6, 2, 8, 4, 1}) cache.Take(n, nullptr);  // recency: 1 4 8 2 6 (6 coldest)
  for (int n : {6, 8, 4, 1}) cache.Peek(n)->dirty = true;
  cache.Peek(8)->Pin();  // changed but in use: never written back from here
  const auto numbers = [](const std::vector<TestItem*>& items) {
    std::vector<std::int32_t> out;
    for (const TestItem* item : items) out.push_back(item->number);
    return out;
  };
  EXPECT_EQ(numbers(cache.ColdDirtyItems(2)), (std::vector<std::int32_t>{6, 4}));
  EXPECT_EQ(numbers(cache.ColdDirtyItems(10)), (std::vector<std::int32_t>{6, 4, 1}));
  EXPECT_TRUE(cache.ColdDirtyItems(0).empty());

  // A write-back of the cold half frees a victim at the cold end.
  cache.SetCapacity(5);
  cache.Peek(2)->dirty = true;
  const auto write_cold_half = [&] {
    for (TestItem* item : cache.ColdDirtyItems(cache.Count() / 2)) item->dirty = false;
  };
  cache.Take(9, write_cold_half);
  EXPECT_EQ(cache.Peek(6), nullptr) << "6 was written back and, coldest, taken";
  EXPECT_TRUE(cache.Peek(1)->dirty) << "the warm changed item stays changed";
  EXPECT_TRUE(cache.CheckInvariants());
}

TEST_F(CacheFixture, DirtyItemsSkipPinnedAndFilteredAndComeInOrder) {
  cache.SetCapacity(8);
  for (int n : {4, 2, 3, 1}) cache.Take(n, nullptr)->dirty = true;
  cache.Peek(3)->Pin();
  const auto dirty = cache.DirtyItems([](const TestItem& item) { return item.number != 4; });
  ASSERT_EQ(dirty.size(), 2u);
  EXPECT_EQ(dirty[0]->number, 1);
  EXPECT_EQ(dirty[1]->number, 2);
}

TEST_F(CacheFixture, TrimEvictsDownToTargetAndDropRecyclesThroughPool) {
  cache.SetCapacity(2);
  for (int n = 1; n <= 6; ++n) cache.Take(n, nullptr)->Pin();  // pinned: forces growth
  for (int n = 1; n <= 6; ++n) cache.Peek(n)->Unpin();
  cache.Peek(6)->dirty = true;
  cache.Trim(2, nullptr);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_NE(cache.Peek(6), nullptr) << "dirty items survive a trim";
  EXPECT_EQ(cache.Capacity(), 2u);
  cache.Drop();
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(pool.SpareCount(), 4u) << "the pool keeps at most its spare limit";
  TestItem* reused = cache.Take(7, nullptr);
  EXPECT_GT(reused->recycled, 1) << "a spare from the pool is reused";
}

TEST_F(CacheFixture, DropKeepingPinnedHandsPinnedItemsToTheCaller) {
  cache.SetCapacity(8);
  for (int n : {1, 2, 3}) cache.Take(n, nullptr);
  cache.Peek(2)->Pin();
  auto kept = cache.DropKeepingPinned();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->number, 2);
  EXPECT_EQ(kept[0]->older, nullptr);
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(pool.SpareCount(), 2u);
  EXPECT_TRUE(cache.CheckInvariants());
}

TEST_F(CacheFixture, RandomOperationsKeepInvariantsAgainstModel) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  cache.SetCapacity(16);
  std::map<std::int32_t, int> model;  // number -> payload
  for (int step = 0; step < 20000; ++step) {
    const std::int32_t n = static_cast<std::int32_t>(rng() % 64);
    if (TestItem* item = cache.Find(n)) {
      ASSERT_EQ(model.at(n), item->payload);
      if (rng() % 3 == 0) {
        item->payload = static_cast<int>(rng() % 1000);
        model[n] = item->payload;
      }
    } else {
      model.erase(n);
      TestItem* fresh = cache.Take(n, nullptr);
      fresh->payload = static_cast<int>(rng() % 1000);
      model[n] = fresh->payload;
    }
    // Items no longer cached leave the model.
    for (auto it = model.begin(); it != model.end();) {
      it = cache.Peek(it->first) == nullptr ? model.erase(it) : std::next(it);
    }
    if (step % 997 == 0) {
      ASSERT_TRUE(cache.CheckInvariants());
    }
  }
  EXPECT_LE(cache.Count(), cache.Capacity());
  EXPECT_TRUE(cache.CheckInvariants());
}

// Numbers that differ by multiples of 64 (and so of any small power of two)
// compete for the same places in a fast look-up in front of the table;
// whatever is evicted, removed, re-keyed or dropped, Find must give the item
// of the number asked for, or null when that number is not cached.
TEST_F(CacheFixture, FindGivesTheItemOfItsNumberWhenNumbersCollide) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  cache.SetCapacity(6);
  for (int step = 0; step < 20000; ++step) {
    const std::int32_t n = static_cast<std::int32_t>(rng() % 3 + 64 * (rng() % 12));
    const bool cached = cache.Peek(n) != nullptr;
    TestItem* item = cache.Find(n);
    ASSERT_EQ(item != nullptr, cached) << n;
    if (item == nullptr) {
      item = cache.Take(n, nullptr);
      item->payload = n * 7;
    }
    ASSERT_EQ(item->number, n);
    ASSERT_EQ(item->payload, n * 7);
    switch (rng() % 16) {
      case 0:
        cache.Remove(item);
        ASSERT_EQ(cache.Find(n), nullptr);
        break;
      case 1:
        cache.Trim(rng() % 4, nullptr);
        break;
      case 2:
        if (rng() % 8 == 0) cache.Drop();
        break;
      default:
        break;
    }
    ASSERT_TRUE(cache.CheckInvariants()) << step;
  }
}

// Write-back looks only at the items handed out since the last write-back;
// an item changed while it stayed pinned across a write-back must still be
// found afterwards.
TEST_F(CacheFixture, DirtyItemsFindsItemChangedWhilePinnedAcrossWriteBack) {
  cache.SetCapacity(8);
  TestItem* held = cache.Take(5, nullptr);
  held->Pin();
  cache.Take(6, nullptr)->dirty = true;
  const auto first = cache.DirtyItems([](const TestItem&) { return true; });
  ASSERT_EQ(first.size(), 1u);
  first[0]->dirty = false;
  held->dirty = true;  // changed by its holder, without a new Find
  held->Unpin();
  const auto second = cache.DirtyItems([](const TestItem&) { return true; });
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]->number, 5);
  EXPECT_TRUE(cache.CheckInvariants());
}

// Random finds, takes, changes, pins, removals, drops and write-backs: the
// dirty items DirtyItems answers are exactly those a scan of every cached
// item finds, in number order.
TEST_F(CacheFixture, DirtyItemsMatchesFullScanUnderRandomOperations) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  cache.SetCapacity(12);
  std::vector<TestItem*> pinned;
  const auto all_dirty = [&] {
    std::vector<std::int32_t> numbers;
    cache.ForEach([&](const TestItem& item) {
      if (item.dirty && !item.Pinned()) numbers.push_back(item.number);
    });
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  };
  const auto flush = [&] {
    for (TestItem* item : cache.DirtyItems([](const TestItem&) { return true; })) {
      item->dirty = false;
    }
  };
  for (int step = 0; step < 20000; ++step) {
    const std::int32_t n = static_cast<std::int32_t>(rng() % 40);
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2: {
        TestItem* item = cache.Find(n);
        if (item == nullptr) item = cache.Take(n, flush);
        if (rng() % 2 == 0) item->dirty = true;
        if (rng() % 5 == 0 && pinned.size() < 4) {
          item->Pin();
          pinned.push_back(item);
        }
        break;
      }
      case 3:
        if (!pinned.empty()) {
          const std::size_t i = rng() % pinned.size();
          if (rng() % 2 == 0) pinned[i]->dirty = true;  // changed by its holder
          pinned[i]->Unpin();
          pinned.erase(pinned.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
      case 4:
        if (TestItem* item = cache.Peek(n); item != nullptr && !item->Pinned()) cache.Remove(item);
        break;
      case 5:
        if (rng() % 50 == 0 && pinned.empty()) cache.Drop();
        break;
      default: {
        const std::vector<std::int32_t> expected = all_dirty();
        const auto found = cache.DirtyItems([](const TestItem&) { return true; });
        std::vector<std::int32_t> numbers;
        for (const TestItem* item : found) numbers.push_back(item->number);
        ASSERT_EQ(numbers, expected) << "step " << step;
        for (TestItem* item : found) {
          if (rng() % 4 != 0) item->dirty = false;  // some writes are left for later
        }
      }
    }
    if (step % 499 == 0) {
      ASSERT_TRUE(cache.CheckInvariants()) << "step " << step;
    }
  }
}

// The victim a plain scan of the recency chain picks: the least recently used
// item that is neither dirty nor pinned, or -1.
std::int32_t ScannedVictim(const TBufferCache<TestItem>& cache) {
  const std::vector<std::int32_t> order = cache.RecencyOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const TestItem* item = cache.Peek(*it);
    if (!item->dirty && !item->Pinned()) return *it;
  }
  return -1;
}

// The numbers cached before but not after an operation.
std::vector<std::int32_t> Gone(std::vector<std::int32_t> before, std::vector<std::int32_t> after) {
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  std::vector<std::int32_t> gone;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(gone));
  return gone;
}

// Random finds, takes, pins held across other operations, changes by
// holders, write-backs (all, or the coldest), removals, trims and drops:
// every item Take and EvictOne evict is the one a scan of the whole chain
// picks, the cache grows exactly when the scan finds none, and a flush runs
// only then.
TEST_F(CacheFixture, VictimMatchesPlainScanUnderRandomOperations) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  cache.SetCapacity(10);
  std::vector<TestItem*> held;  // pinned by a holder
  int flushes = 0;
  std::int32_t after_flush = -2;  // the scan's victim right after the last flush
  const auto flush = [&] {
    ++flushes;
    for (TestItem* item : cache.DirtyItems([](const TestItem&) { return true; })) {
      if (rng() % 3 != 0) item->dirty = false;  // some writes fail or are put off
    }
    after_flush = ScannedVictim(cache);
  };
  for (int step = 0; step < 30000; ++step) {
    const std::int32_t n = static_cast<std::int32_t>(rng() % 48);
    switch (rng() % 10) {
      case 0:
      case 1:
      case 2:
      case 3: {
        TestItem* item = cache.Find(n);
        if (item == nullptr) {
          const bool full = cache.Count() >= cache.Capacity();
          const std::int32_t expected = full ? ScannedVictim(cache) : -1;
          const std::vector<std::int32_t> before = cache.RecencyOrder();
          const std::size_t capacity = cache.Capacity();
          const int flushes_before = flushes;
          const bool may_flush = rng() % 2 == 0;
          after_flush = -2;
          item = cache.Take(n, may_flush ? TBufferCache<TestItem>::FlushFn(flush) : nullptr);
          const std::vector<std::int32_t> gone = Gone(before, cache.RecencyOrder());
          std::int32_t victim = expected;
          if (full && expected == -1 && may_flush) {
            ASSERT_EQ(flushes, flushes_before + 1) << "step " << step;
            victim = after_flush;
          } else {
            ASSERT_EQ(flushes, flushes_before) << "step " << step;
          }
          if (victim == -1) {
            ASSERT_TRUE(gone.empty()) << "step " << step;
            ASSERT_EQ(cache.Capacity(), full ? capacity + 64 : capacity) << "step " << step;
          } else {
            ASSERT_EQ(gone, std::vector<std::int32_t>{victim}) << "step " << step;
            ASSERT_EQ(cache.Capacity(), capacity) << "step " << step;
          }
        }
        if (rng() % 3 == 0) item->dirty = true;
        if (rng() % 4 == 0 && held.size() < 6) {
          item->Pin();
          held.push_back(item);
        }
        break;
      }
      case 4:
        if (!held.empty()) {
          const std::size_t i = rng() % held.size();
          if (rng() % 3 == 0) held[i]->dirty = !held[i]->dirty;  // changed or refreshed
          held[i]->Unpin();
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
      case 5: {
        const auto cold = cache.ColdDirtyItems(1 + rng() % 4);
        for (TestItem* item : cold) item->dirty = false;
        break;
      }
      case 6: {
        const std::int32_t expected = ScannedVictim(cache);
        const std::vector<std::int32_t> before = cache.RecencyOrder();
        const bool evicted = cache.EvictOne(nullptr);
        ASSERT_EQ(evicted, expected != -1) << "step " << step;
        if (evicted) {
          ASSERT_EQ(Gone(before, cache.RecencyOrder()), std::vector<std::int32_t>{expected})
              << "step " << step;
        }
        break;
      }
      case 7:
        if (TestItem* item = cache.Peek(n); item != nullptr && !item->Pinned()) cache.Remove(item);
        break;
      case 8:
        if (rng() % 20 == 0) {
          cache.Trim(4 + rng() % 8, nullptr);
        } else if (rng() % 20 == 0 && held.empty()) {
          cache.Drop();
        }
        break;
      default:
        for (TestItem* item : cache.DirtyItems([](const TestItem&) { return true; })) {
          if (rng() % 2 == 0) item->dirty = false;
        }
    }
    ASSERT_TRUE(cache.CheckInvariants()) << "step " << step;
  }
}

// A transaction that changes every item it takes and may not write: each
// new item makes the cache grow by its step once the cache is full, and the
// victim search resumes after the changed items instead of passing them all
// again. A clean item among them, unpinned by its holder, is still found.
TEST_F(CacheFixture, ChangedItemsMakeTheCacheGrowAndAnUnpinnedCleanOneIsStillTheVictim) {
  cache.SetCapacity(4);
  std::vector<TestItem*> taken;
  for (int n = 0; n < 200; ++n) {
    TestItem* item = cache.Take(n, nullptr);
    item->dirty = true;
    taken.push_back(item);
  }
  EXPECT_EQ(cache.Count(), 200u);
  EXPECT_EQ(cache.Capacity(), 4u + 4 * 64) << "grown four times by the step of 64";
  TestItem* held = cache.Find(7);
  held->Pin();
  held->dirty = false;  // its change was undone while held
  cache.Peek(150)->Pin();
  cache.Peek(150)->dirty = false;
  cache.Peek(150)->Unpin();  // now the least recently used clean, unpinned item
  held->Unpin();
  while (cache.Count() < cache.Capacity())
    cache.Take(2000 + static_cast<int>(cache.Count()), nullptr)->dirty = true;
  cache.Take(5000, nullptr);
  EXPECT_EQ(cache.Peek(150), nullptr) << "150 was older than 7";
  EXPECT_NE(cache.Peek(7), nullptr);
  EXPECT_TRUE(cache.CheckInvariants());
}

}  // namespace
}  // namespace tarn
