#include "engine/storage/byte_difference.h"

#include <cstring>

namespace tarn {

// Most of a page a change writes is as it was: equal stretches are passed
// 256 bytes at a time, then 32, then eight.
std::int32_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::int32_t from,
                             std::int32_t count) noexcept {
  std::int32_t i = from;
  // The library's memcmp passes long equal stretches fastest.
  constexpr std::int32_t kBlock = 256;
  while (i + kBlock <= count && std::memcmp(a + i, b + i, kBlock) == 0) i += kBlock;
  for (; i + 32 <= count; i += 32) {
    std::uint64_t x[4];
    std::uint64_t y[4];
    std::memcpy(x, a + i, 32);
    std::memcpy(y, b + i, 32);
    if (((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) != 0) break;
  }
  for (; i + 8 <= count; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (i < count && a[i] == b[i]) ++i;
  return i;
}

// Runs of changed bytes (a page whose entries moved) are passed a word at a
// time.
std::int32_t EndOfDifference(const std::uint8_t* a, const std::uint8_t* b, std::int32_t from,
                             std::int32_t count) noexcept {
  std::int32_t i = from;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x == y) break;
  }
  if (i + 8 > count) i = count;
  while (i > from && a[i - 1] == b[i - 1]) --i;
  return i;
}

std::int32_t LastDifferenceEnd(const std::uint8_t* a, const std::uint8_t* b,
                               std::int32_t count) noexcept {
  constexpr std::int32_t kBlock = 256;
  std::int32_t end = count;
  while (end >= kBlock && std::memcmp(a + end - kBlock, b + end - kBlock, kBlock) == 0) {
    end -= kBlock;
  }
  for (; end >= 8; end -= 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + end - 8, 8);
    std::memcpy(&y, b + end - 8, 8);
    if (x != y) break;
  }
  while (end > 0 && a[end - 1] == b[end - 1]) --end;
  return end;
}

}  // namespace tarn
