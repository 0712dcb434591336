/*
 * Checks TRecordsBitmap, a set of record numbers from 1 to its size, against Model, a plain vector
 * of bools with slow but obvious queries. The random test applies mixed updates to both and after
 * each one compares size, count and every query at a random record. Further tests cover rank and
 * select on a large bitmap, and records outside the range.
 */
#include "engine/lib/records_bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace tarn {
namespace {

// The plain model: bit k of the vector is record k (index 0 unused).
class Model {
 public:
  // Slot 0 is a placeholder so that bits[k] is record k, and the size is bits.size() - 1.
  std::vector<bool> bits{false};

  std::int32_t Size() const { return static_cast<std::int32_t>(bits.size()) - 1; }
  void Resize(std::int32_t size) {
    // Negative sizes become 0; growing adds clear records.
    bits.resize(static_cast<std::size_t>(std::max(size, 0)) + 1, false);
  }
  bool Test(std::int32_t r) const {
    // Records outside 1..Size() read as clear, which the bitmap must match.
    return r >= 1 && r <= Size() && bits[static_cast<std::size_t>(r)];
  }
  std::int32_t Count() const { return Rank(Size()); }
  // Counts the set records from 1 to r inclusive; an r past the end counts all of them, and an r
  // below 1 gives 0.
  std::int32_t Rank(std::int32_t r) const {
    std::int32_t n = 0;
    for (std::int32_t k = 1; k <= std::min(r, Size()); ++k) n += Test(k);
    return n;
  }
  // First set record above r, or 0; Prior is its mirror, the last set record below r.
  std::int32_t Next(std::int32_t r) const {
    for (std::int32_t k = std::max(r + 1, 1); k <= Size(); ++k) {
      if (Test(k)) return k;
    }
    return 0;
  }
  std::int32_t Prior(std::int32_t r) const {
    for (std::int32_t k = std::min(r - 1, Size()); k >= 1; --k) {
      if (Test(k)) return k;
    }
    return 0;
  }
  // The record holding the n-th set bit, counting from 1, or 0 when fewer than n are set or n < 1.
  std::int32_t Select(std::int32_t n) const {
    for (std::int32_t k = 1; k <= Size(); ++k) {
      if (Test(k) && --n == 0) return k;
    }
    return 0;
  }
  // Moves across n set records from r, never counting r itself, and gives 0 once it runs out.
  std::int32_t Step(std::int32_t r, std::int32_t n, bool forward) const {
    for (; n > 0; --n) {
      r = forward ? Next(r) : Prior(r);
      if (r == 0) return 0;
    }
    return r;
  }
  // Counts the consecutive set records starting at r itself in the given direction, capped at
  // limit; the count is 0 when r is clear.
  std::int32_t Run(std::int32_t r, bool forward, std::int32_t limit) const {
    std::int32_t n = 0;
    while (n < limit && Test(r)) {
      ++n;
      r += forward ? 1 : -1;
    }
    return n;
  }
};

// Builds a bitmap of the same size with the same records set, giving an expected value for
// operator==.
TRecordsBitmap FromModel(const Model& model) {
  TRecordsBitmap bitmap(model.Size());
  for (std::int32_t k = 1; k <= model.Size(); ++k) {
    if (model.Test(k)) bitmap.Set(k);
  }
  return bitmap;
}

Model RandomModel(std::mt19937& random, std::int32_t size) {
  Model model;
  model.Resize(size);
  // Density is drawn per model, from 0 to 99 percent, so both sparse and dense bitmaps occur.
  const int density = static_cast<int>(random() % 100);
  for (std::int32_t k = 1; k <= size; ++k)
    model.bits[static_cast<std::size_t>(k)] = static_cast<int>(random() % 100) < density;
  return model;
}

unsigned Seed() {
  // TARN_TEST_SEED, when set, fixes the seed so that a failing run can be repeated.
  if (const char* fixed = std::getenv("TARN_TEST_SEED"))
    return static_cast<unsigned>(std::stoul(fixed));
  return std::random_device{}();
}

TEST(RecordsBitmapTest, RandomOperationsAgreeWithAPlainModel) {
  const unsigned seed = Seed();
  std::cout << "records bitmap seed " << seed << " (set TARN_TEST_SEED to repeat)" << std::endl;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto pick = [&](std::int32_t below) {
    return static_cast<std::int32_t>(random() % static_cast<unsigned>(below));
  };

  for (int round = 0; round < 12; ++round) {
    Model model;
    TRecordsBitmap bitmap;
    for (int step = 0; step < 400; ++step) {
      const std::int32_t size = model.Size();
      // r ranges from -1 to size + 1, so both ends and one record outside each end are tried.
      const std::int32_t r = pick(size + 3) - 1;  // also just outside 1..size
      switch (pick(12)) {
        case 0: {
          const std::int32_t new_size = pick(3000);
          model.Resize(new_size);
          bitmap.Resize(new_size);
          break;
        }
        case 1:
        case 2: {
          // Records go up to 69 past the end, and Set grows the bitmap to fit them; record 0
          // changes nothing in either.
          const std::int32_t record = pick(size + 70);  // may enlarge
          if (record >= 1) {
            if (record > model.Size()) model.Resize(record);
            model.bits[static_cast<std::size_t>(record)] = true;
          }
          bitmap.Set(record);
          break;
        }
        case 3:
          // Clearing outside the range changes nothing in either.
          if (model.Test(r)) model.bits[static_cast<std::size_t>(r)] = false;
          bitmap.Clear(r);
          break;
        case 4:
          if (pick(4) == 0) {
            model.bits.assign(model.bits.size(), false);
            bitmap.ClearAll();
          } else {
            model.bits.assign(model.bits.size(), true);
            bitmap.SetAll();
          }
          // assign also set the unused slot 0; putting it back to false keeps it a placeholder.
          model.bits[0] = false;
          break;
        case 5:
          // Inversion flips only records 1..size, never slot 0.
          for (std::size_t k = 1; k < model.bits.size(); ++k) model.bits[k] = !model.bits[k];
          bitmap.Invert();
          break;
        case 6: {
          const Model other = RandomModel(random, pick(3000));
          const TRecordsBitmap other_bitmap = FromModel(other);
          const int kind = pick(3);
          // Union grows to the larger size, while intersection and subtraction keep this bitmap's
          // size; records beyond the other bitmap's size count as clear in it.
          if (kind == 1 && other.Size() > model.Size()) model.Resize(other.Size());
          for (std::int32_t k = 1; k <= model.Size(); ++k) {
            const bool a = model.Test(k);
            const bool b = other.Test(k);
            model.bits[static_cast<std::size_t>(k)] = kind == 0   ? a && b
                                                      : kind == 1 ? a || b
                                                                  : a && !b;
          }
          if (kind == 0) bitmap.Intersect(other_bitmap);
          if (kind == 1) bitmap.Unite(other_bitmap);
          if (kind == 2) bitmap.Subtract(other_bitmap);
          break;
        }
        case 7: {
          const TRecordsBitmap copy = bitmap;  // copies carry bits and counts
          ASSERT_TRUE(copy == bitmap);
          // Assigning back must leave an equal bitmap, which the queries below verify.
          bitmap = copy;
          break;
        }
        default:
          break;  // queries only
      }
      ASSERT_EQ(bitmap.Size(), model.Size());
      ASSERT_EQ(bitmap.Count(), model.Count());
      // The queries use a fresh record q, also just outside the range, and a count n from 1 to 40;
      // run limits exceed n by 60.
      const std::int32_t q = pick(model.Size() + 3) - 1;
      const std::int32_t n = 1 + pick(40);
      ASSERT_EQ(bitmap.Test(q), model.Test(q)) << q;
      ASSERT_EQ(bitmap.Next(q), model.Next(q)) << q;
      ASSERT_EQ(bitmap.Prior(q), model.Prior(q)) << q;
      ASSERT_EQ(bitmap.Rank(q), model.Rank(q)) << q;
      ASSERT_EQ(bitmap.Select(n), model.Select(n)) << n;
      ASSERT_EQ(bitmap.StepForward(q, n), model.Step(q, n, true)) << q << " " << n;
      ASSERT_EQ(bitmap.StepBackward(q, n), model.Step(q, n, false)) << q << " " << n;
      ASSERT_EQ(bitmap.RunLength(q, true, n + 60), model.Run(q, true, n + 60)) << q;
      ASSERT_EQ(bitmap.RunLength(q, false, n + 60), model.Run(q, false, n + 60)) << q;
    }
    // Ends with bit-for-bit equality against a bitmap rebuilt from the model.
    ASSERT_TRUE(bitmap == FromModel(model));
  }
}

TEST(RecordsBitmapTest, LargeBitmapRankAndSelectAreInverse) {
  TRecordsBitmap bitmap;
  // SetAll with a size sets records 1 to 1,000,003; clearing the multiples of 3 removes 333,334 of
  // them, leaving 666,669.
  bitmap.SetAll(1'000'003);
  for (std::int32_t k = 3; k <= bitmap.Size(); k += 3) bitmap.Clear(k);
  const std::int32_t count = bitmap.Count();
  EXPECT_EQ(count, 1'000'003 - 1'000'003 / 3);
  // Sampling every 9,973rd rank keeps the loop short; each selected record must be set and must
  // rank back to n.
  for (std::int32_t n = 1; n <= count; n += 9973) {
    const std::int32_t record = bitmap.Select(n);
    ASSERT_TRUE(bitmap.Test(record));
    ASSERT_EQ(bitmap.Rank(record), n);
  }
  EXPECT_EQ(bitmap.Select(count), 1'000'003);  // not a multiple of 3
  EXPECT_EQ(bitmap.Select(count + 1), 0);
  // Prior of one past the end finds the last set record.
  EXPECT_EQ(bitmap.Prior(bitmap.Size() + 1), bitmap.Select(count));
  EXPECT_EQ(bitmap.Next(0), 1);
  // Records 1 and 2 are set and 3 is clear, so the run from 1 is 2.
  EXPECT_EQ(bitmap.RunLength(1, true, 100), 2);
}

TEST(RecordsBitmapTest, OutOfRangeRecordsAreNeverSet) {
  TRecordsBitmap bitmap(10);
  // Set ignores record 0 and negative records, and Clear past the size does nothing.
  bitmap.Set(0);
  bitmap.Set(-5);
  bitmap.Clear(11);
  EXPECT_EQ(bitmap.Count(), 0);
  EXPECT_FALSE(bitmap.Test(0));
  EXPECT_FALSE(bitmap.Test(11));
  bitmap.Set(100);  // a lock set grows with the record numbers it holds
  EXPECT_EQ(bitmap.Size(), 100);
  EXPECT_TRUE(bitmap.Test(100));
  // Shrinking to 99 drops record 100, the only set one.
  bitmap.Resize(99);
  EXPECT_EQ(bitmap.Count(), 0);
  bitmap.Invert();
  EXPECT_EQ(bitmap.Count(), 99);
  // After Empty the size is 0, and Next and Prior find nothing.
  bitmap.Empty();
  EXPECT_EQ(bitmap.Size(), 0);
  EXPECT_EQ(bitmap.Next(0), 0);
  EXPECT_EQ(bitmap.Prior(1), 0);
}

}  // namespace
}  // namespace tarn
