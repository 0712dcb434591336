/*
 * Pins down the bytes EncodeKeyField writes for each field type, so that unsigned byte comparison
 * of keys matches value order. The helpers build a field's record image (a null flag byte followed
 * by little-endian data) and encode it into a buffer of KeyFieldWidth bytes. The tests cover the
 * elementary integer, double and BCD forms, every field type's key part, descending inversion,
 * case folding in a locale, an unknown type, and a randomized check that memcmp order equals value
 * order.
 */
#include "engine/lib/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/bcd_value.h"
#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A descriptor with a fixed name; size is set here only for the string and byte fields, and
// subtype selects variants such as money or auto-increment.
TFieldDesc Field(std::uint8_t type, std::uint8_t size = 0, std::uint8_t subtype = 0) {
  TFieldDesc desc;
  desc.name = "F";
  desc.type = type;
  desc.size = size;
  desc.subtype = subtype;
  return desc;
}

// A field's place in a record: the null flag and the little-endian data.
Bytes Value(const Bytes& data) {
  // Byte 0 is 1, meaning present; the data follows from byte 1.
  Bytes value(data.size() + 1, 1);
  std::copy(data.begin(), data.end(), value.begin() + 1);
  return value;
}

// A null field: flag 0 followed by zeroed data of the given size.
Bytes Null(std::size_t size) { return Bytes(size + 1, 0); }

template <typename T>
Bytes LittleEndian(T v) {
  Bytes data(sizeof v);
  StoreLE(data.data(), v);
  return data;
}

// A double's record image is its IEEE bit pattern stored little-endian.
Bytes DoubleData(double v) { return LittleEndian(std::bit_cast<std::uint64_t>(v)); }

// Holds scaled / 10^scale in kBcdSize bytes; for example (125, 1) is 12.5.
Bytes BcdData(std::int64_t scaled, int scale) {
  Bytes data(kBcdSize);
  ScaledToBcd(scaled, scale, data.data());
  return data;
}

Bytes Encode(const TFieldDesc& desc, const Bytes& value, bool descending = false,
             bool case_insensitive = false, std::uint16_t language = 0) {
  // Filled with 0xCC so that any byte the encoder leaves unwritten shows up when the key is
  // compared with the expected bytes.
  Bytes key(static_cast<std::size_t>(KeyFieldWidth(desc)), 0xCC);
  EncodeKeyField(desc, value.data(), key.data(), language, 0, descending, case_insensitive);
  return key;
}

TEST(KeyEncodingTest, ElementaryFormsOfTheEdgeCases) {
  std::uint8_t out[8];
  const auto bytes = [&](std::size_t n) { return Bytes(out, out + n); };
  // Signed 32-bit values become big-endian with the sign bit flipped: -1 = 0xFFFFFFFF becomes
  // 0x7FFFFFFF and 0 becomes 0x80000000, so negative values sort below positive ones.
  KeyFormInt32(-1, out);
  EXPECT_EQ(bytes(4), (Bytes{0x7F, 0xFF, 0xFF, 0xFF}));
  KeyFormInt32(0, out);
  EXPECT_EQ(bytes(4), (Bytes{0x80, 0x00, 0x00, 0x00}));
  KeyFormInt32(1, out);
  EXPECT_EQ(bytes(4), (Bytes{0x80, 0x00, 0x00, 0x01}));
  EXPECT_EQ(KeyFormToInt32(out), 1);

  // For doubles, a negative value has all 64 bits inverted and a non-negative one only gains the
  // sign bit, so more negative values get lower keys.
  const std::uint64_t minus_one = std::bit_cast<std::uint64_t>(-1.0);
  const std::uint64_t plus_one = std::bit_cast<std::uint64_t>(1.0);
  KeyFormDouble(-1.0, out);
  EXPECT_EQ(LoadBE<std::uint64_t>(out), ~minus_one);
  EXPECT_EQ(KeyFormToDouble(out), -1.0);
  KeyFormDouble(1.0, out);
  EXPECT_EQ(LoadBE<std::uint64_t>(out), plus_one | (std::uint64_t{1} << 63));
  EXPECT_EQ(KeyFormToDouble(out), 1.0);
  Bytes zero_key(8), negative_zero_key(8);
  KeyFormDouble(0.0, zero_key.data());
  KeyFormDouble(-0.0, negative_zero_key.data());
  EXPECT_EQ(zero_key, negative_zero_key);  // equal values share one key
}

TEST(KeyEncodingTest, KeyPartPerFieldType) {
  struct Row {
    const char* what;
    TFieldDesc desc;
    Bytes value;
    Bytes key;
  };
  // Worked values: date 738000 = 0x000B42D0 gives 80 0B 42 D0; float 2.0 = 0x4000000000000000
  // gains the top bit; money -2.0 = 0xC000... inverts to 3F FF...; BCD 12.5 is 125000
  // ten-thousandths = 0x1E848 with the top bit set. Word and boolean are not flipped, and a null
  // is a 0 flag followed by the key of zero.
  const Row rows[] = {
      {"integer -1",
       Field(fld::kInteger),
       Value(LittleEndian<std::int32_t>(-1)),
       {1, 0x7F, 0xFF, 0xFF, 0xFF}},
      {"null integer", Field(fld::kInteger), Null(4), {0, 0x80, 0, 0, 0}},
      {"date",
       Field(fld::kDate),
       Value(LittleEndian<std::int32_t>(738000)),
       {1, 0x80, 0x0B, 0x42, 0xD0}},
      {"time",
       Field(fld::kTime),
       Value(LittleEndian<std::int32_t>(3600000)),
       {1, 0x80, 0x36, 0xEE, 0x80}},
      {"small integer -2",
       Field(fld::kSmallInt),
       Value(LittleEndian<std::int16_t>(-2)),
       {1, 0x7F, 0xFE}},
      {"word", Field(fld::kWord), Value(LittleEndian<std::uint16_t>(0xABCD)), {1, 0xAB, 0xCD}},
      {"boolean true",
       Field(fld::kBoolean),
       Value(LittleEndian<std::uint16_t>(1)),
       {1, 0x00, 0x01}},
      {"large integer",
       Field(fld::kLargeInt),
       Value(LittleEndian<std::int64_t>(-2)),
       {1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"float 2.0", Field(fld::kFloat), Value(DoubleData(2.0)), {1, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {"money -2.0",
       Field(fld::kFloat, 0, fldst::kMoney),
       Value(DoubleData(-2.0)),
       {1, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"null timestamp", Field(fld::kTimestamp), Null(8), {0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"BCD 12.5",
       Field(fld::kBcd),
       Value(BcdData(125, 1)),
       {1, 0x80, 0, 0, 0, 0, 0x01, 0xE8, 0x48}},
      {"BCD -0.0001",
       Field(fld::kBcd),
       Value(BcdData(-1, 4)),
       {1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"null BCD", Field(fld::kBcd), Null(kBcdSize), {0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"string",
       Field(fld::kString, 5),
       Value({'a', 'b', 'c', 0, 0, 0}),
       {1, 'a', 'b', 'c', 0, 0, 0}},
      {"null string", Field(fld::kString, 3), Null(4), {0, 0, 0, 0, 0}},
      {"bytes", Field(fld::kBytes, 3), Value({0xFF, 0x00, 0x7F}), {1, 0xFF, 0x00, 0x7F}},
      {"null bytes", Field(fld::kVarBytes, 2), Null(2), {0, 0, 0}},
      {"blob reference kept as bytes",
       Field(fld::kBlob),
       Value({1, 2, 3, 4, 0, 0, 0, 0}),
       {1, 1, 2, 3, 4, 0, 0, 0, 0}},
  };
  // Each row also checks the width, so the flag byte plus the data width must equal the expected
  // key length.
  for (const Row& row : rows) {
    EXPECT_EQ(KeyFieldWidth(row.desc), static_cast<int>(row.key.size())) << row.what;
    EXPECT_EQ(Encode(row.desc, row.value), row.key) << row.what;
  }
}

TEST(KeyEncodingTest, HandBuiltBcdImageUsesItsPrecisionAndPlaces) {
  // precision 5, two places, digits 1 2 3 4 5: 123.45 = 1234500 ten-thousandths
  Bytes bcd(kBcdSize, 0);
  bcd[0] = 5;
  bcd[1] = 0x80 | 2;
  bcd[2] = 0x12;
  bcd[3] = 0x34;
  bcd[4] = 0x50;
  std::uint8_t out[8];
  KeyFormBcd(bcd.data(), out);
  EXPECT_EQ(static_cast<std::int64_t>(LoadBE<std::uint64_t>(out) ^ (std::uint64_t{1} << 63)),
            -1234500);
  bcd[4] = 0x5A;  // a nibble above 9 inside the precision: not a BCD value, encoded as 0
  // Raising the precision to 6 brings the 0xA nibble into range, and the key becomes that of zero:
  // the top bit alone.
  bcd[0] = 6;
  KeyFormBcd(bcd.data(), out);
  EXPECT_EQ(LoadBE<std::uint64_t>(out), std::uint64_t{1} << 63);
}

TEST(KeyEncodingTest, AutoIncrementFieldReadsItsFourBytesAndIsNeverNull) {
  const TFieldDesc desc = Field(fld::kInteger, 0, fldst::kAutoInc);
  const Bytes data = LittleEndian<std::int32_t>(7);
  // This record image has no flag byte: the encoder reads the four data bytes directly and still
  // writes flag 1.
  EXPECT_EQ(Encode(desc, data), (Bytes{1, 0x80, 0, 0, 7}));
  std::uint8_t identity[kRecordIdentitySize];
  // The record identity uses the same sign-flipped big-endian form as an integer key part, without
  // a flag.
  EncodeRecordIdentity(7, identity);
  EXPECT_EQ(Bytes(identity, identity + 4), (Bytes{0x80, 0, 0, 7}));
}

TEST(KeyEncodingTest, DescendingInvertsOnlyUnderBinaryCollation) {
  const TFieldDesc integer = Field(fld::kInteger);
  const Bytes five = Encode(integer, Value(LittleEndian<std::int32_t>(5)), true);
  const Bytes four = Encode(integer, Value(LittleEndian<std::int32_t>(4)), true);
  // Descending inverts every byte: {1, 80, 0, 0, 5} becomes {FE, 7F, FF, FF, FA}, so under memcmp
  // 5 comes before 4.
  EXPECT_EQ(five, (Bytes{0xFE, 0x7F, 0xFF, 0xFF, 0xFA}));
  EXPECT_LT(std::memcmp(five.data(), four.data(), five.size()), 0);  // 5 sorts before 4
  // A descending null inverts to FF..., so nulls sort last in descending order.
  EXPECT_EQ(Encode(integer, Null(4), true), (Bytes{0xFF, 0x7F, 0xFF, 0xFF, 0xFF}));
  // With a language nothing is inverted; the comparison negates instead.
  EXPECT_EQ(Encode(integer, Value(LittleEndian<std::int32_t>(5)), true, false, 1053),
            (Bytes{1, 0x80, 0, 0, 5}));

  // A string keeps its last data byte: the null flag and the declared size are inverted.
  const TFieldDesc text = Field(fld::kString, 3);
  // 'a' (0x61) inverts to 0x9E, 'b' (0x62) to 0x9D and the zero byte to 0xFF; the fifth byte, past
  // the declared size 3, stays 0x00.
  EXPECT_EQ(Encode(text, Value({'a', 'b', 0, 0}), true), (Bytes{0xFE, 0x9E, 0x9D, 0xFF, 0x00}));
}

TEST(KeyEncodingTest, CaseInsensitiveStringsAreUpperCasedInTheLocale) {
  const TFieldDesc text = Field(fld::kString, 4);
  // Case folding makes lower-case and upper-case text encode to the same bytes.
  EXPECT_EQ(Encode(text, Value({'a', 'b', 'c', 0, 0}), false, true),
            Encode(text, Value({'A', 'B', 'C', 0, 0}), false, true));
  const Bytes upper = Encode(text, Value({'A', 'B', 'C', 0, 0}));
  const Bytes lower = Encode(text, Value({'a', 'b', 'c', 0, 0}));
  EXPECT_LT(std::memcmp(upper.data(), lower.data(), upper.size()), 0);  // "ABC" before "abc"
  // Russian in Windows-1251: ya becomes YA.
  EXPECT_EQ(Encode(text, Value({0xFF, 0xE0, 0, 0, 0}), false, true, 1049),
            (Bytes{1, 0xDF, 0xC0, 0, 0, 0}));
  // Bytes after the terminator are not carried into the key.
  EXPECT_EQ(Encode(text, Value({'a', 0, 'x', 'y', 0})), (Bytes{1, 'a', 0, 0, 0, 0}));
  // A record whose text lacks its terminator still yields a terminated key.
  EXPECT_EQ(Encode(text, Value({'a', 'b', 'c', 'd', 'e'})), (Bytes{1, 'a', 'b', 'c', 'd', 0}));
}

TEST(KeyEncodingTest, UnknownFieldTypeRaisesInvalidFieldType) {
  const TFieldDesc desc = Field(42);
  // KeyFieldWidth reports an unknown type as -1 without throwing; only encoding raises.
  EXPECT_EQ(KeyFieldWidth(desc), -1);
  std::uint8_t key[16] = {};
  const Bytes value(16, 1);
  try {
    EncodeKeyField(desc, value.data(), key, 0, 0, false, false);
    FAIL() << "no error raised";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TARN_INVALIDFLDTYPE);
  }
}

// Byte order of key parts is value order, nulls first, reversed when descending.
TEST(KeyEncodingTest, ByteOrderOfKeysIsValueOrderForRandomValues) {
  // Seeded from the device and traced, so a failure reports its seed.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);
  const auto sign = [](auto x, auto y) { return (x > y) - (x < y); };
  // memcmp over the full key, reduced to -1, 0 or 1 to match sign.
  const auto key_order = [](const Bytes& a, const Bytes& b) {
    const int r = std::memcmp(a.data(), b.data(), a.size());
    return (r > 0) - (r < 0);
  };
  for (int i = 0; i < 2000; ++i) {
    const auto a = static_cast<std::int32_t>(random());
    // About one pair in seven is equal, so the 0 result is exercised.
    const auto b = static_cast<std::int32_t>(random() % 7 == 0 ? a : random());
    const TFieldDesc integer = Field(fld::kInteger);
    const Bytes ka = Encode(integer, Value(LittleEndian(a)));
    const Bytes kb = Encode(integer, Value(LittleEndian(b)));
    ASSERT_EQ(key_order(ka, kb), sign(a, b)) << a << " " << b;
    ASSERT_EQ(key_order(Encode(integer, Value(LittleEndian(a)), true),
                        Encode(integer, Value(LittleEndian(b)), true)),
              -sign(a, b));
    // A null key is below every present integer key because its flag byte is 0.
    ASSERT_LT(key_order(Encode(integer, Null(4)), ka), 0);

    // x is an int64 scaled by 2^-40 and y one scaled by 2^-30, so magnitudes differ and signs are
    // mixed; one y in five is -x, to cover opposite values.
    const double x = std::ldexp(static_cast<double>(static_cast<std::int64_t>(random())), -40);
    const double y =
        random() % 5 == 0
            ? -x
            : std::ldexp(static_cast<double>(static_cast<std::int64_t>(random())), -30);
    const TFieldDesc real = Field(fld::kFloat);
    ASSERT_EQ(key_order(Encode(real, Value(DoubleData(x))), Encode(real, Value(DoubleData(y)))),
              sign(x, y))
        << x << " " << y;

    const std::int64_t p = static_cast<std::int64_t>(random() % 2000000) - 1000000;
    const std::int64_t q = static_cast<std::int64_t>(random() % 2000000) - 1000000;
    const TFieldDesc bcd = Field(fld::kBcd);
    // p has two places and q has four, so both are compared in ten-thousandths: p * 100 against q,
    // with values within ±1,000,000.
    ASSERT_EQ(key_order(Encode(bcd, Value(BcdData(p, 2))), Encode(bcd, Value(BcdData(q, 4)))),
              sign(p * 100, q))
        << p << " " << q;
  }
  // The int64 extremes in ascending order must give strictly ascending keys, which checks the sign
  // flip at both ends of the range.
  const std::int64_t extremes[] = {std::numeric_limits<std::int64_t>::min(), -1, 0, 1,
                                   std::numeric_limits<std::int64_t>::max()};
  const TFieldDesc large = Field(fld::kLargeInt);
  for (std::size_t i = 1; i < std::size(extremes); ++i) {
    EXPECT_LT(key_order(Encode(large, Value(LittleEndian(extremes[i - 1]))),
                        Encode(large, Value(LittleEndian(extremes[i])))),
              0);
  }
}

}  // namespace
}  // namespace tarn
