/*
 * Tests conversions between an int64 scaled by a power of ten and a fixed-size BCD image.
 * ScaledToBcd builds an image, and BcdToText and BcdToScaled read it back at any scale.
 * ParseBcdText turns number text into a scaled value with rounding and an exactness flag.
 * Malformed images and overflow are checked by hand-altered bytes, and a seeded random loop
 * requires text round trips to be exact.
 */
#include "engine/lib/bcd_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace tarn {
namespace {

using Bcd = std::array<std::uint8_t, kBcdSize>;

Bcd MakeBcd(std::int64_t scaled, int scale) {
  Bcd bcd{};
  ScaledToBcd(scaled, scale, bcd.data());
  return bcd;
}

TEST(BcdValueTest, TextAndScaledForms) {
  struct Row {
    std::int64_t scaled;
    int scale;
    const char* text;
    std::int64_t ten_thousandths;
  };
  // ten_thousandths is the value read back at scale 4: -1235 at scale 2 is -12.35, giving -123500,
  // and 7 at scale 3 is 0.007, giving 70.
  const Row rows[] = {{0, 0, "0", 0},
                      {0, 2, "0.00", 0},
                      {-1235, 2, "-12.35", -123500},
                      {7, 3, "0.007", 70},
                      {123456, 4, "12.3456", 123456},
                      {std::numeric_limits<std::int64_t>::min(), 0, "-9223372036854775808",
                       std::numeric_limits<std::int64_t>::min()}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Bcd bcd = MakeBcd(row.scaled, row.scale);
    // Byte 0 is 32 for every value and scale written here.
    EXPECT_EQ(bcd[0], 32);
    std::string text;
    ASSERT_TRUE(BcdToText(bcd.data(), text));
    EXPECT_EQ(text, row.text);
    std::int64_t value = 0;
    const TBcdStatus status = BcdToScaled(bcd.data(), 4, value);
    if (row.scaled == std::numeric_limits<std::int64_t>::min()) {
      // The minimum needs multiplying by 10^4 at scale 4 and overflows. The expected value shows
      // the result pinned at the minimum.
      EXPECT_EQ(status, TBcdStatus::kOverflow);
    } else {
      EXPECT_EQ(status, TBcdStatus::kOk);
    }
    EXPECT_EQ(value, row.ten_thousandths);
  }
  // Decimals beyond the scale asked for are cut toward zero.
  std::int64_t value = 0;
  // -1.239 read at scale 2 gives -123, not -124.
  EXPECT_EQ(BcdToScaled(MakeBcd(-1239, 3).data(), 2, value), TBcdStatus::kOk);
  EXPECT_EQ(value, -123);
  // An all-zero image (a null field) is 0.
  Bcd zero{};
  EXPECT_EQ(BcdToScaled(zero.data(), 4, value), TBcdStatus::kOk);
  EXPECT_EQ(value, 0);
}

TEST(BcdValueTest, MalformedImagesAreRefused) {
  Bcd bcd = MakeBcd(5, 0);
  std::int64_t value = 1;
  std::string text;
  bcd[0] = 65;  // more digits than the 32 bytes hold
  EXPECT_EQ(BcdToScaled(bcd.data(), 0, value), TBcdStatus::kMalformed);
  EXPECT_FALSE(BcdToText(bcd.data(), text));
  bcd = MakeBcd(5, 0);
  bcd[1] = 33;  // places above precision
  EXPECT_EQ(BcdToScaled(bcd.data(), 0, value), TBcdStatus::kMalformed);
  bcd = MakeBcd(5, 0);
  bcd[17] = 0x0C;  // a nibble above 9
  EXPECT_EQ(BcdToScaled(bcd.data(), 0, value), TBcdStatus::kMalformed);
  EXPECT_FALSE(BcdToText(bcd.data(), text));
  // 64 digits of 9: well-formed, too large for int64.
  Bcd big{};
  big[0] = 64;
  for (std::size_t i = 2; i < kBcdSize; ++i) big[i] = 0x99;
  // The overflow result is pinned at the int64 maximum, while text still renders all 64 digits.
  EXPECT_EQ(BcdToScaled(big.data(), 0, value), TBcdStatus::kOverflow);
  EXPECT_EQ(value, std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(BcdToText(big.data(), text));
  EXPECT_EQ(text, std::string(64, '9'));
}

TEST(BcdValueTest, ParsesNumberTextsWithRounding) {
  struct Row {
    const char* text;
    int scale;
    bool ok;
    std::int64_t scaled;
    bool exact;
  };
  // Rounding is half away from zero: 12.345 gives 1235 and -12.345 gives -1235, and 0.05 at scale
  // 1 gives 1. exact is true only when no nonzero digit is dropped, so 1.10 at scale 1 is exact.
  // Exponents are accepted, and a tiny value rounds to 0.
  const Row rows[] = {
      {"12.345", 2, true, 1235, false}, {"-12.345", 2, true, -1235, false},
      {"12.344", 2, true, 1234, false}, {"0.05", 1, true, 1, false},
      {"0.0006", 2, true, 0, false},    {"1.5e2", 0, true, 150, true},
      {"-0.00", 2, true, 0, true},      {"123", 4, true, 1230000, true},
      {"1.10", 1, true, 11, true},      {"abc", 2, false, 0, false},
      {"1e", 2, false, 0, false},       {"99999999999999999999", 0, false, 0, false},
      {"1e400", 0, false, 0, false},    {"1e-400", 2, true, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Both outputs start at values the row does not expect, so the checks prove each one was
    // written.
    std::int64_t scaled = -99;
    bool exact = !row.exact;
    EXPECT_EQ(ParseBcdText(row.text, row.scale, scaled, exact), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(scaled, row.scaled);
    EXPECT_EQ(exact, row.exact);
  }
}

TEST(BcdValueTest, RandomValuesRoundTripThroughText) {
  // A fixed seed keeps the 5000 cases the same on every run. Shifting by 0 to 62 bits spreads
  // magnitudes from tiny to full width, and the scale ranges over 0 to 4.
  std::mt19937_64 random(11);
  for (int i = 0; i < 5000; ++i) {
    const int scale = static_cast<int>(random() % 5);
    const auto scaled = static_cast<std::int64_t>(random()) >> (random() % 63);
    const Bcd bcd = MakeBcd(scaled, scale);
    std::string text;
    ASSERT_TRUE(BcdToText(bcd.data(), text));
    std::int64_t back = 0;
    bool exact = false;
    ASSERT_TRUE(ParseBcdText(text, scale, back, exact)) << text;
    ASSERT_EQ(back, scaled) << text;
    ASSERT_TRUE(exact);
  }
}

}  // namespace
}  // namespace tarn
