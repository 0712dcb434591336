/*
 * Checks that TKeyComparator orders encoded index keys the way the index definition asks. The
 * Index helper describes a two-field index, builds a comparator from it and builds keys through
 * EncodeKeyField and EncodeRecordIdentity, so the comparator and the encoder are tested together.
 * The cases cover binary and German collation, case folding, a descending index, descending
 * fields, partial-length compares, a field-less binary comparator and a language that cannot be
 * loaded.
 */
#include "engine/lib/key_comparator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/lib/byte_order.h"
#include "engine/lib/collation.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/key_encoding.h"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An index over (name string(10), n integer), not unique: key length
// 12 + 5 + 4 = 21.
struct Index {
  // Language id handed both to the comparator and to EncodeKeyField; the cases named binary leave
  // it 0, while 1031 and 1053 select a locale's collation.
  std::uint16_t language = 0;
  // Whole-index descending flag; when set, Key no longer passes the per-field descending flags to
  // the encoder (see field_flag).
  bool index_descending = false;
  // Per-field descending flags, for Name and then N, in field order.
  std::array<bool, 2> field_descending{};
  bool case_insensitive = false;

  // Name is a 10-character string whose key part takes 12 bytes (a null flag, ten characters and a
  // terminator); N is a four-byte integer whose key part takes 5 bytes.
  std::vector<TFieldDesc> Fields() const {
    TFieldDesc name;
    name.name = "Name";
    name.type = fld::kString;
    name.size = 10;
    TFieldDesc n;
    n.name = "N";
    n.type = fld::kInteger;
    return {name, n};
  }

  // Rebuilt on each call from the current flags; key_length 21 covers both field parts plus the
  // 4-byte identity that Key writes at offset 17.
  TKeyComparator Comparator() const {
    const auto fields = Fields();
    return TKeyComparator(fields, field_descending,
                          {.language_id = language,
                           .sort_id = 0,
                           .index_descending = index_descending,
                           .case_insensitive = case_insensitive,
                           .key_length = 21});
  }

  // Null name when `name` is nullptr.
  Bytes Key(const char* name, std::int32_t n, std::int32_t identity) const {
    const auto fields = Fields();
    // The whole key, filled part by part: the name at bytes 0..11, the number at 12..16 and the
    // identity at 17..20.
    Bytes key(21, 0);
    // The record image of Name: a flag byte plus 11 data bytes. Unwritten bytes stay 0, so names
    // of up to 10 characters stay terminated, and a null name is all zeros.
    Bytes name_value(12, 0);
    if (name != nullptr) {
      name_value[0] = 1;
      std::memcpy(name_value.data() + 1, name, std::strlen(name));
    }
    // Filled with 1 so that byte 0, the null flag, marks N as present; StoreI32 then overwrites
    // bytes 1..4.
    Bytes n_value(5, 1);
    StoreI32(n_value.data() + 1, n);
    // A field is encoded inverted only when it is descending and the index is not. With a
    // descending index the cases expect the comparator to negate instead, so both flags together
    // negate only once, as the last case expects.
    const auto field_flag = [&](std::size_t i) { return field_descending[i] && !index_descending; };
    EncodeKeyField(fields[0], name_value.data(), key.data(), language, 0, field_flag(0),
                   case_insensitive);
    EncodeKeyField(fields[1], n_value.data(), key.data() + 12, language, 0, field_flag(1),
                   case_insensitive);
    // The record number goes last, so keys that are equal in both fields are ordered by identity.
    EncodeRecordIdentity(identity, key.data() + 17);
    return key;
  }
};

// One comparison: two (name, number, identity) triples under one index, and the expected sign of
// comparing the first key with the second.
struct CompareCase {
  const char* what;
  Index index;
  const char* name1;
  std::int32_t n1;
  std::int32_t id1;
  const char* name2;
  std::int32_t n2;
  std::int32_t id2;
  int expected;
};

TEST(KeyComparatorTest, OrdersKeysAsTheIndexDefines) {
  const Index binary{};
  const Index german{.language = 1031};
  // Under binary collation the raw byte values decide, so the A-umlaut byte sorts after 'A' and
  // upper case sorts before lower case; German collation reverses both. In the German
  // case-insensitive case the texts tie, and identity 2 against 1 gives the 1.
  const CompareCase cases[] = {
      {"binary: byte order of the text", binary, "\xC4rger", 1, 1, "Arzt", 1, 2, 1},
      {"binary: upper case first", binary, "ABC", 1, 1, "abc", 1, 2, -1},
      {"binary: second field decides", binary, "abc", 5, 1, "abc", 4, 2, 1},
      {"binary: identity decides", binary, "abc", 5, 1, "abc", 5, 2, -1},
      {"binary: null first", binary, nullptr, 9, 1, "", 0, 2, -1},
      {"binary descending index", {.index_descending = true}, "abc", 5, 1, "abc", 4, 2, -1},
      {"binary descending index, identity",
       {.index_descending = true},
       "abc",
       5,
       1,
       "abc",
       5,
       2,
       1},
      {"binary descending field: inverted key",
       {.field_descending = {false, true}},
       "abc",
       5,
       1,
       "abc",
       4,
       2,
       -1},
      {"binary case-insensitive", {.case_insensitive = true}, "ABC", 1, 1, "abc", 1, 2, -1},
      {"German: A-umlaut with A", german, "\xC4rger", 1, 1, "Arzt", 1, 2, -1},
      {"German: lower case first", german, "ABC", 1, 1, "abc", 1, 2, 1},
      {"German case-insensitive: identity decides",
       {.language = 1031, .case_insensitive = true},
       "ABC",
       1,
       2,
       "abc",
       1,
       1,
       1},
      {"German: null first", german, nullptr, 9, 1, "a", 0, 2, -1},
      {"German: descending text field",
       {.language = 1031, .field_descending = {true, false}},
       "\xC4rger",
       1,
       1,
       "Arzt",
       1,
       2,
       1},
      {"German: descending number field",
       {.language = 1031, .field_descending = {false, true}},
       "abc",
       5,
       1,
       "abc",
       4,
       2,
       -1},
      {"German: descending index negates the text",
       {.language = 1031, .index_descending = true},
       "\xC4rger",
       1,
       1,
       "Arzt",
       1,
       2,
       1},
      {"German: descending index negates the identity",
       {.language = 1031, .index_descending = true},
       "abc",
       5,
       1,
       "abc",
       5,
       2,
       1},
      {"German: both flags negate once",
       {.language = 1031, .index_descending = true, .field_descending = {true, false}},
       "\xC4rger",
       1,
       1,
       "Arzt",
       1,
       2,
       1},
  };
  // Each case is checked both ways and against itself, so Compare must return exactly -1, 0 or 1
  // and be antisymmetric.
  for (const CompareCase& c : cases) {
    const TKeyComparator comparator = c.index.Comparator();
    const Bytes key1 = c.index.Key(c.name1, c.n1, c.id1);
    const Bytes key2 = c.index.Key(c.name2, c.n2, c.id2);
    EXPECT_EQ(comparator.Compare(key1.data(), key2.data()), c.expected) << c.what;
    EXPECT_EQ(comparator.Compare(key2.data(), key1.data()), -c.expected) << c.what;
    EXPECT_EQ(comparator.Compare(key1.data(), key1.data()), 0) << c.what;
  }
}

TEST(KeyComparatorTest, ShortLengthComparesOnlyTheCoveredBytes) {
  // Both binary and Swedish collation must honour the length argument.
  for (const std::uint16_t language : {0, 1053}) {
    const Index index{.language = language};
    const TKeyComparator comparator = index.Comparator();
    const Bytes abcd = index.Key("abcd", 1, 1);
    const Bytes abcz = index.Key("abcz", 2, 2);
    // Length 4 covers only the null flag and "abc", which match even though the fourth letters,
    // the numbers and the identities differ; length 5 reaches 'd' against 'z'; length 0 compares
    // nothing.
    EXPECT_EQ(comparator.Compare(abcd.data(), abcz.data(), 4), 0) << language;
    EXPECT_EQ(comparator.Compare(abcd.data(), abcz.data(), 5), -1) << language;
    EXPECT_EQ(comparator.Compare(abcd.data(), abcz.data(), 0), 0) << language;
  }
  // A partial key padded with the locale's highest character sorts after
  // keys with that prefix, and one padded with its lowest character before.
  const Index swedish{.language = 1053};
  const TKeyComparator comparator = swedish.Comparator();
  const TCharMap map = GetCharMap(1053, 0);
  // Byte 0 is the flag and bytes 1..2 hold "ab"; bytes 3..11 are overwritten with the padding
  // character, so the whole 12-byte name part is the compared length.
  Bytes high = swedish.Key("ab", 0, 0);
  std::fill(high.begin() + 3, high.begin() + 12, map[255]);
  const Bytes key = swedish.Key("abzz\xE4", 7, 7);
  // Only the 12 name bytes are compared, so the differing numbers and identities play no part.
  EXPECT_EQ(comparator.Compare(key.data(), high.data(), 12), -1);
  Bytes low = swedish.Key("ab", 0, 0);
  std::fill(low.begin() + 3, low.begin() + 12, map[0]);
  EXPECT_EQ(comparator.Compare(key.data(), low.data(), 12), 1);
}

TEST(KeyComparatorTest, BinaryComparatorWithoutFieldsComparesBytes) {
  // With no fields and language 0 the comparator reports itself binary and compares the 5 bytes
  // raw: the first byte, 0 against 1, decides whatever follows.
  const TKeyComparator comparator({}, {}, {.key_length = 5});
  EXPECT_TRUE(comparator.IsBinary());
  const std::uint8_t live[] = {0, 0x80, 0, 0, 2};
  const std::uint8_t deleted[] = {1, 0x80, 0, 0, 1};
  EXPECT_EQ(comparator.Compare(live, deleted), -1);
  EXPECT_EQ(TKeyComparator().Compare(live, deleted), 0);  // key length 0
}

TEST(KeyComparatorTest, UninstalledLocaleRaises) {
  // Language 0x0411 is not installed (see the locales tests), so building the comparator itself
  // must throw TARN_CANNOTLOADLDDRV.
  const Index index{.language = 0x0411};
  try {
    index.Comparator();
    FAIL() << "no error raised";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TARN_CANNOTLOADLDDRV);
  }
}

}  // namespace
}  // namespace tarn
