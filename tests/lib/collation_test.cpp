/*
 * Tests locale-aware text comparison by language id and sort id. Id 0 means byte order, and sort 1
 * gives the German phone book order per the cases. Each comparison is checked in both argument
 * orders and through the string overload. The file also covers length limits, single-character and
 * raw byte comparison, and case mapping per code page. It checks the 256-entry character map that
 * GetCharMap builds and caches, comparison of text lists, the error for an unavailable locale, and
 * consistent results across threads.
 */
#include "engine/lib/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/lib/engine_error.h"

namespace tarn {
namespace {

// Test strings are the bytes a table holds, in the locale's code page.
struct TextCase {
  std::uint16_t language;
  std::uint16_t sort;
  std::string a;
  std::string b;
  bool case_insensitive;
  // The sign of the comparison: -1, 0 or 1.
  int expected;
  const char* why;
};

TEST(CollationTest, CompareLocaleTextFollowsEachLocale) {
  const TextCase cases[] = {
      // Language id 0: bytes, upper-cased by Windows-1252 when case-insensitive.
      {0, 0, "abc", "ABC", true, 0, "binary, case ignored"},
      {0, 0, "ABC", "abc", false, -1, "binary: upper-case bytes first"},
      {0, 0, "\xE5", "\xC5", true, 0, "binary: a-ring folds to A-ring"},
      {0, 0, "\xE5", "z", false, 1, "binary: byte order, not alphabet"},
      {0, 0, "ab", "abc", false, -1, "binary: prefix first"},
      // English (USA), Windows-1252.
      {1033, 0, "r\xE9sum\xE9", "resume", false, 0, "accents ignored"},
      {1033, 0, "Resume", "resume", false, 1, "lower case first"},
      {1033, 0, "Resume", "resume", true, 0, "case ignored"},
      {1033, 0, "apple", "Banana", false, -1, "alphabet before case"},
      {1033, 0, "co-op", "coop", false, -1, "hyphen is a symbol (string sort)"},
      // Swedish: a-ring, a-umlaut, o-umlaut are letters after z.
      {1053, 0, "\xC4rlig", "Zebra", false, 1, "Swedish: A-umlaut after Z"},
      {1053, 0, "\xE5", "\xE4", false, -1, "Swedish: a-ring before a-umlaut"},
      {1053, 0, "\xE4", "\xF6", false, -1, "Swedish: a-umlaut before o-umlaut"},
      {1053, 0, "\xE5sa", "\xC5SA", true, 0, "Swedish: case ignored"},
      // German: a-umlaut sorts with a; phone book order reads it as ae.
      {1031, 0, "\xC4rger", "Arzt", false, -1, "German: A-umlaut with A"},
      {1031, 0, "M\xFCller", "Mueller", true, 1, "German: u-umlaut is u"},
      {1031, 1, "M\xFCller", "Mueller", true, 0, "phone book: u-umlaut is ue"},
      {1031, 1,
       "M\xFC"
       "ck",
       "Mudd", true, 1, "phone book: Mueck after Mudd"},
      {1031, 0,
       "M\xFC"
       "ck",
       "Mudd", true, -1, "German: Muck before Mudd"},
      // Czech in Windows-1250: c-caron and ch are letters of their own.
      {1029, 0, "chata", "hrad", false, 1, "Czech: ch after h"},
      {1033, 0, "chata", "hrad", false, -1, "English: ch is c"},
      {1029, 0,
       "\xE8"
       "aj",
       "cukr", false, 1, "Czech: c-caron after c"},
      {1045, 0,
       "\xE8"
       "aj",
       "cukr", false, -1, "Polish: c-caron sorts as c"},
      // Russian in Windows-1251: yo is ye with a diaeresis.
      {1049, 0, "\xB8\xE6", "\xE5\xE6", false, 0, "Russian: yo equals ye, accents ignored"},
      {1049, 0, "\xFF\xE1\xEB\xEE\xEA\xEE", "\xE0\xF0\xE1\xF3\xE7", false, 1,
       "Russian: ya after a"},
      {1049, 0, "\xC6", "\xE6", true, 0, "Russian: case ignored"},
      {1049, 0, "\xC6", "\xE6", false, 1, "Russian: lower case first"},
  };
  // The swapped call must give the negated result, so an order that is not antisymmetric fails. A
  // length of 0 compares whole strings, as the "ab" before "abc" case shows.
  for (const TextCase& c : cases) {
    EXPECT_EQ(
        CompareLocaleText(c.language, c.sort, c.a.c_str(), c.b.c_str(), 0, c.case_insensitive),
        c.expected)
        << c.why;
    EXPECT_EQ(
        CompareLocaleText(c.language, c.sort, c.b.c_str(), c.a.c_str(), 0, c.case_insensitive),
        -c.expected)
        << c.why << " (swapped)";
    EXPECT_EQ(CompareLocaleText(c.language, c.sort, c.a, c.b, c.case_insensitive), c.expected)
        << c.why << " (views)";
  }
}

TEST(CollationTest, GivenLengthLimitsTheComparison) {
  const char a[] = "abcX";
  const char b[] = "abcY";
  for (const std::uint16_t language : {0, 1053}) {
    // A length of 3 stops before the differing X and Y, giving 0; a length of 4 includes them.
    EXPECT_EQ(CompareLocaleText(language, 0, a, b, 3, false), 0) << language;
    EXPECT_EQ(CompareLocaleText(language, 0, a, b, 4, false), -1) << language;
  }
  // Language id 0 compares all given bytes; a locale stops at the terminator.
  const char c[] = "ab\0x";
  const char d[] = "ab\0y";
  // With id 0, the bytes after the embedded terminator decide the result; with a locale, the
  // terminator ends the text, so both read as "ab".
  EXPECT_EQ(CompareLocaleText(0, 0, c, d, 4, false), -1);
  EXPECT_EQ(CompareLocaleText(1053, 0, c, d, 4, false), 0);
}

TEST(CollationTest, CompareCharAndCompareBytes) {
  EXPECT_EQ(CompareChar(0, 0, 'a', 'A'), 0);  // upper-cased first
  EXPECT_EQ(CompareChar(0, 0, 'a', 'B'), -1);
  // With a locale, case is not folded, and lower case sorts first.
  EXPECT_EQ(CompareChar(1033, 0, 'a', 'A'), -1);
  EXPECT_EQ(CompareChar(1033, 0, 0xE9, 'e'), 0);  // accent ignored
  EXPECT_EQ(CompareChar(1053, 0, 0xF6, 'z'), 1);

  const std::uint8_t x[] = {1, 2, 0x80};
  const std::uint8_t y[] = {1, 2, 0x7F};
  // Without the flag, 0x80 sorts above 0x7F; with it the order flips, as when bytes are read as
  // signed. A null pointer sorts after data without the flag and before it with the flag.
  EXPECT_EQ(CompareBytes(x, y, 3, false), 1);
  EXPECT_EQ(CompareBytes(x, y, 3, true), -1);
  EXPECT_EQ(CompareBytes(x, y, 2, false), 0);
  EXPECT_EQ(CompareBytes(nullptr, y, 3, false), 1);
  EXPECT_EQ(CompareBytes(x, nullptr, 3, false), -1);
  EXPECT_EQ(CompareBytes(nullptr, y, 3, true), -1);
}

TEST(CollationTest, CaseMappingPerCodePage) {
  struct Row {
    std::uint16_t language;
    std::string lower;
    std::string upper;
  };
  const Row rows[] = {
      {0,
       "\xE5"
       "bc\xFF\x9A\x9C",
       "\xC5"
       "BC\x9F\x8A\x8C"},  // a-ring, y-umlaut, s-caron, oe
      {1053, "\xE5\xE4\xF6", "\xC5\xC4\xD6"},
      {1029, "\x9A\xE8\xF8", "\x8A\xC8\xD8"},          // s-, c-, r-caron in 1250
      {1049, "\xE0\xE1\xB8\xFF", "\xC0\xC1\xA8\xDF"},  // a, be, yo, ya in 1251
      {1032, "\xE1\xE2", "\xC1\xC2"},                  // alpha, beta in 1253
  };
  for (const Row& row : rows) {
    std::string text = row.lower;
    // Each row is written in its own language's code page. Upper-casing, then lower-casing, must
    // give back the original bytes.
    LocaleUpper(row.language, 0, text);
    EXPECT_EQ(text, row.upper) << row.language;
    LocaleLower(row.language, 0, text);
    EXPECT_EQ(text, row.lower) << row.language;
  }
  // Characters without a single-byte partner stay: sharp s, micro sign.
  std::string text = "\xDF\xB5";
  LocaleUpper(0, 0, text);
  EXPECT_EQ(text, "\xDF\xB5");
}

TEST(CollationTest, UnavailableLocaleRaisesCannotLoadLanguageDriver) {
  try {
    // A language id with no loadable driver must throw ETarnEngineError; if the call returns, FAIL
    // ends the test.
    CompareLocaleText(0x0411, 0, "a", "b", 0, false);
    FAIL() << "no error raised";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TARN_CANNOTLOADLDDRV);
  }
}

TEST(CollationTest, CharMapIsIdentityForBinaryAndAlphabeticForSwedish) {
  const TCharMap binary = GetCharMap(0, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(binary[static_cast<std::size_t>(i)], i);

  const TCharMap swedish = GetCharMap(1053, 0);
  std::array<int, 256> rank{};
  // rank inverts the map: rank[byte] is that byte's position in collation order.
  for (int r = 0; r < 256; ++r) rank[swedish[static_cast<std::size_t>(r)]] = r;
  EXPECT_EQ(swedish[0], 0);  // the lowest character pads fill-low keys
  // Digits, then letters, then the three Swedish letters after z must rise in rank.
  const std::string order = "0123456789abcdefghijklmnopqrstuvwxyz\xE5\xE4\xF6";
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_LT(rank[static_cast<std::uint8_t>(order[i - 1])],
              rank[static_cast<std::uint8_t>(order[i])])
        << order[i - 1] << " before " << order[i];
  }
  // Lower case comes just before its upper case, and both come before the next letter.
  EXPECT_LT(rank['a'], rank['A']);
  EXPECT_LT(rank['A'], rank['b']);
  // Each byte appears once, and the map is sorted by CompareChar.
  std::vector<std::uint8_t> sorted(swedish.begin(), swedish.end());
  // Sorting the map yields 0 to 255 exactly, so it is a permutation of all bytes.
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 256; ++i) EXPECT_EQ(sorted[static_cast<std::size_t>(i)], i);
  for (std::size_t r = 1; r < 256; ++r)
    EXPECT_LE(CompareChar(1053, 0, swedish[r - 1], swedish[r]), 0);

  // A second request returns an equal map without adding a cache entry.
  const std::size_t cached = TLanguageCharMapsList::Instance().Count();
  EXPECT_EQ(GetCharMap(1053, 0), swedish);
  EXPECT_EQ(TLanguageCharMapsList::Instance().Count(), cached);
}

TEST(CollationTest, CompareTextLists) {
  const std::vector<std::string> a = {"\xC4rlig", "zebra"};
  const std::vector<std::string> b = {"\xE4RLIG", "Zebra"};
  const std::vector<std::string> c = {"\xE4RLIG"};
  // Lists match when they have the same length and every pair compares equal ignoring case. Two
  // nulls match; one null, or lists of different lengths, do not.
  EXPECT_TRUE(CompareTextLists(1053, 0, &a, &b));
  EXPECT_FALSE(CompareTextLists(1053, 0, &a, &c));
  EXPECT_FALSE(CompareTextLists(1053, 0, &a, nullptr));
  EXPECT_TRUE(CompareTextLists(1053, 0, nullptr, nullptr));
  const std::vector<std::string> d = {"arlig", "zebra"};
  EXPECT_FALSE(CompareTextLists(1053, 0, &a, &d));  // a-umlaut is its own letter in Swedish
  EXPECT_TRUE(CompareTextLists(1031, 0, &a, &b));
}

TEST(CollationTest, ConcurrentComparisonsAgree) {
  const std::vector<std::string> words = {"\xC4rger",     "Arzt",   "M\xFCller", "Mueller",
                                          "zebra",        "\xE5sa", "co-op",     "coop",
                                          "R\xE9sum\xE9", "resume"};
  // The expected results are computed on one thread first, in the same row-major order that k
  // follows below.
  std::vector<int> expected;
  for (const auto& a : words) {
    for (const auto& b : words) expected.push_back(CompareLocaleText(1031, 1, a, b, false));
  }
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // Each thread counts only into its own slot, so no two threads write the same counter. Any
    // mismatch over the 200 rounds means results depended on concurrent use.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        std::size_t k = 0;
        for (const auto& a : words) {
          for (const auto& b : words) {
            if (CompareLocaleText(1031, 1, a, b, false) != expected[k++]) ++mismatches[t];
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace tarn
