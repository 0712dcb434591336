#include "engine/storage/item_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace tarn {
namespace {

struct TNumbered {
  std::int32_t number = 0;
};

// The table against a std::map under random inserts and erases of numbers
// from a small range, so that many share a home slot, runs wrap around the
// array's end and erasing from the middle of a run must shift the rest.
TEST(ItemTable, MatchesAMapUnderRandomInsertsAndErases) {
  for (const std::uint32_t seed : {1u, 2u, 3u, 20261216u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<std::unique_ptr<TNumbered>> storage;
    std::map<std::int32_t, TNumbered*> model;
    TItemTable<TNumbered> table;
    const std::vector<std::int32_t> extremes = {0, -1, INT32_MIN, INT32_MAX, 1 << 20};
    for (int step = 0; step < 6000; ++step) {
      std::int32_t number = static_cast<std::int32_t>(random() % 97) - 10;
      if (random() % 50 == 0) number = extremes[random() % extremes.size()];
      // Grow towards 60 items, then shrink, then grow again: the array
      // doubles while the run lengths vary.
      const bool grow_phase = (step / 1500) % 2 == 0;
      const bool insert = random() % 100 < (grow_phase ? 70u : 30u);
      if (insert && model.count(number) == 0) {
        storage.push_back(std::make_unique<TNumbered>(TNumbered{number}));
        table.Insert(storage.back().get());
        model[number] = storage.back().get();
      } else {
        const auto it = model.find(number);
        EXPECT_EQ(table.Erase(number), it == model.end() ? nullptr : it->second);
        if (it != model.end()) model.erase(it);
      }
      ASSERT_TRUE(table.CheckInvariants()) << "step " << step;
      ASSERT_EQ(table.size(), model.size());
      for (std::int32_t probe = -12; probe < 90; probe += 7) {
        const auto it = model.find(probe);
        ASSERT_EQ(table.Find(probe), it == model.end() ? nullptr : it->second)
            << "step " << step << ", number " << probe;
      }
    }
    for (const auto& [number, item] : model) EXPECT_EQ(table.Find(number), item);
    std::size_t visited = 0;
    table.ForEach([&](TNumbered* item) {
      ++visited;
      EXPECT_EQ(model.at(item->number), item);
    });
    EXPECT_EQ(visited, model.size());
  }
}

TEST(ItemTable, ClearForgetsEveryItemAndTheTableCanBeFilledAgain) {
  std::vector<TNumbered> items(100);
  TItemTable<TNumbered> table;
  EXPECT_EQ(table.Find(5), nullptr);
  EXPECT_EQ(table.Erase(5), nullptr);
  for (int i = 0; i < 100; ++i) {
    items[i].number = i * 1000;
    table.Insert(&items[i]);
  }
  EXPECT_EQ(table.size(), 100u);
  table.Clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.Find(0), nullptr);
  EXPECT_EQ(table.Find(99000), nullptr);
  EXPECT_TRUE(table.CheckInvariants());
  table.Insert(&items[7]);
  EXPECT_EQ(table.Find(7000), &items[7]);
  EXPECT_EQ(table.Erase(7000), &items[7]);
  EXPECT_TRUE(table.empty());
}

}  // namespace
}  // namespace tarn
