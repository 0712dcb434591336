#include "engine/lib/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace tarn {
namespace {

std::vector<std::uint8_t> Bytes(const TByteBuffer& buffer) {
  return {buffer.data(), buffer.data() + buffer.size()};
}

std::vector<std::uint8_t> Counting(std::size_t count, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Growing past the storage, shrinking and growing back within it: the bytes
// already written keep their values every time.
TEST(ByteBuffer, ResizeKeepsTheBytesBelowTheOldSize) {
  TByteBuffer buffer;
  EXPECT_EQ(buffer.size(), 0u);
  const std::vector<std::uint8_t> first = Counting(100, 1);
  buffer.assign(first.data(), first.data() + first.size());
  buffer.resize(5000);
  ASSERT_EQ(buffer.size(), 5000u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.data(), buffer.data() + 100), first);

  buffer.resize(10);
  EXPECT_EQ(Bytes(buffer), Counting(10, 1));
  buffer.data()[9] = 0xEE;
  buffer.resize(100);
  std::vector<std::uint8_t> expected = first;
  expected[9] = 0xEE;
  EXPECT_EQ(Bytes(buffer), expected);
}

TEST(ByteBuffer, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
  const std::vector<std::uint8_t> bytes = Counting(300, 7);
  TByteBuffer original;
  original.assign(bytes.data(), bytes.data() + bytes.size());

  TByteBuffer copy = original;
  copy.data()[0] = 0;
  EXPECT_EQ(Bytes(original), bytes);
  TByteBuffer assigned;
  assigned.resize(4);
  assigned = original;
  EXPECT_EQ(Bytes(assigned), bytes);

  TByteBuffer moved = std::move(original);
  EXPECT_EQ(Bytes(moved), bytes);
  EXPECT_EQ(original.size(), 0u);  // NOLINT(bugprone-use-after-move): the state is defined
  original.assign(bytes.data(), bytes.data() + 3);
  EXPECT_EQ(Bytes(original), Counting(3, 7));

  // A shorter assignment into a larger buffer holds only the new bytes.
  moved.assign(bytes.data() + 10, bytes.data() + 20);
  EXPECT_EQ(Bytes(moved), Counting(10, 17));
}

}  // namespace
}  // namespace tarn
