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

TEST(ByteDifference, FindsTheFirstAndLastChangedByteAsAWalkDoes) {
  const std::uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int trial = 0; trial < 2000; ++trial) {
    const auto size = static_cast<std::int32_t>(random() % 5000);
    std::vector<std::uint8_t> a(static_cast<std::size_t>(size));
    for (auto& byte : a) byte = static_cast<std::uint8_t>(random() % 3);  // many equal words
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

}  // namespace
}  // namespace tarn::test
