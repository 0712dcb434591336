// Where two buffers differ, against a plain byte-by-byte walk, over random
// buffers of every length and differences at random places (the seed is
// printed with a failure).
#include "engine/storage/byte_difference.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tarn::test {
namespace {

std::int32_t FirstByWalk(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                         std::int32_t from) {
  auto i = static_cast<std::size_t>(from);
  while (i < a.size() && a[i] == b[i]) ++i;
  return static_cast<std::int32_t>(i);
}

std::int32_t LastEndByWalk(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t end = a.size();
  while (end > 0 && a[end - 1] == b[end - 1]) --end;
  return static_cast<std::int32_t>(end);
}

// Random buffers from a fresh seed, printed with any failure.
class ByteDifference : public ::testing::Test {
 protected:
  // Bytes of three values only, so that many eight-byte words are equal.
  std::vector<std::uint8_t> MostlyEqualBytes(std::int32_t size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() % 3);
    return bytes;
  }

  const std::uint32_t seed_ = std::random_device{}();
  std::mt19937 random{seed_};
  ::testing::ScopedTrace seed_trace_{__FILE__, __LINE__, "seed " + std::to_string(seed_)};
};

TEST_F(ByteDifference, FindsTheFirstAndLastChangedByteAsAWalkDoes) {
  for (int trial = 0; trial < 2000; ++trial) {
    const auto size = static_cast<std::int32_t>(random() % 5000);
    const std::vector<std::uint8_t> a = MostlyEqualBytes(size);  // many equal words
    std::vector<std::uint8_t> b = a;
    const int changes = size == 0 ? 0 : static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) b[random() % static_cast<std::uint32_t>(size)] ^= 0x80;
    const std::int32_t from = size == 0 ? 0 : static_cast<std::int32_t>(random() % size);
    ASSERT_EQ(FirstDifference(a.data(), b.data(), from, size), FirstByWalk(a, b, from))
        << "size " << size << ", from " << from;
    ASSERT_EQ(LastDifferenceEnd(a.data(), b.data(), size), LastEndByWalk(a, b)) << "size " << size;
    const std::int32_t first = FirstDifference(a.data(), b.data(), 0, size);
    if (first == size) continue;
    // The run from the first changed byte ends at a changed byte, and only
    // equal bytes lie between it and the next equal eight-byte word.
    const std::int32_t end = EndOfDifference(a.data(), b.data(), first + 1, size);
    ASSERT_GT(end, first);
    ASSERT_NE(a[static_cast<std::size_t>(end - 1)], b[static_cast<std::size_t>(end - 1)]);
  }
}

// The runs the journal saves: every changed byte lies in a
// run, each run starts and ends on a changed byte, runs ascend without
// touching, and the near look-up finds what the block compare finds. The
// runs are those the chained FirstDifference / EndOfDifference steps give.
TEST_F(ByteDifference, ChangedRunsCoverEveryChangedByte) {
  for (int trial = 0; trial < 2000; ++trial) {
    const auto size = static_cast<std::int32_t>(random() % 5000);
    const std::vector<std::uint8_t> a = MostlyEqualBytes(size);
    std::vector<std::uint8_t> b = a;
    // Scattered changes, or a moved stretch as an inserted entry leaves it.
    if (size > 16 && random() % 2 == 0) {
      const auto from = static_cast<std::size_t>(random() % static_cast<std::uint32_t>(size / 2));
      const std::size_t shift = 1 + random() % 14;
      for (std::size_t i = from + shift; i < b.size(); ++i) b[i] = a[i - shift];
    } else {
      const int changes = size == 0 ? 0 : static_cast<int>(random() % 40);
      for (int c = 0; c < changes; ++c) b[random() % static_cast<std::uint32_t>(size)] ^= 0x40;
    }
    const std::int32_t from = size == 0 ? 0 : static_cast<std::int32_t>(random() % size);
    ASSERT_EQ(NearDifference(a.data(), b.data(), from, size), FirstByWalk(a, b, from));
    std::vector<bool> covered(a.size(), false);
    std::int32_t last_end = -1;
    std::int32_t expected = FirstDifference(a.data(), b.data(), 0, size);
    ForEachChangedRun(a.data(), b.data(), size, [&](std::int32_t run_from, std::int32_t run_to) {
      ASSERT_EQ(run_from, expected);
      ASSERT_GT(run_from, last_end);
      ASSERT_LT(run_from, run_to);
      ASSERT_LE(run_to, size);
      ASSERT_NE(a[static_cast<std::size_t>(run_from)], b[static_cast<std::size_t>(run_from)]);
      ASSERT_NE(a[static_cast<std::size_t>(run_to - 1)], b[static_cast<std::size_t>(run_to - 1)]);
      ASSERT_EQ(run_to, EndOfDifference(a.data(), b.data(), run_from + 1, size));
      for (std::int32_t i = run_from; i < run_to; ++i) covered[static_cast<std::size_t>(i)] = true;
      last_end = run_to;
      expected = FirstDifference(a.data(), b.data(), run_to, size);
    });
    ASSERT_EQ(expected, size);
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) {
        ASSERT_TRUE(covered[i]) << "byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace tarn::test
