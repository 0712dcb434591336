/*
 * Tests TLanguageStringList, a sorted string list that orders its items by a locale's collation
 * without regard to case. It covers re-sorting when the locale changes, the ignore and accept
 * modes for duplicates, the index Find returns whether or not an item matches, and Find limited to
 * a prefix length.
 */
#include "engine/lib/language_string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

TEST(LanguageStringListTest, KeepsItemsSortedInTheLocaleIgnoringCase) {
  TLanguageStringList list(1053, 0);
  // Upper-case "Bil" and "Zebra" land among the lower-case words, showing case is ignored; Swedish
  // order puts the two accented words after Z.
  for (const char* word : {"\xF6l", "Zebra", "apa", "\xE5sna", "Bil"}) list.Add(word);
  const std::vector<std::string> expected = {"apa", "Bil", "Zebra", "\xE5sna", "\xF6l"};
  EXPECT_EQ(list.Items(), expected);

  list.SetLocale(1031, 0);  // German: the umlauts sort with their base letters
  const std::vector<std::string> german = {"apa", "\xE5sna", "Bil", "\xF6l", "Zebra"};
  EXPECT_EQ(list.Items(), german);
}

TEST(LanguageStringListTest, IgnoredDuplicatesAreNotAdded) {
  TLanguageStringList list(0, 0, TDuplicates::kIgnore);
  EXPECT_EQ(list.Add("THE"), 0u);
  EXPECT_EQ(list.Add("a"), 0u);
  // Adding "a" returned 0 because it went in before "THE"; "the" then matches "THE" ignoring case,
  // so Add returns that item's index, 1, and adds nothing.
  EXPECT_EQ(list.Add("the"), 1u);  // equal ignoring case: the existing index
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[1], "THE");
}

TEST(LanguageStringListTest, FindReturnsTheFirstOfSeveralEqualItems) {
  TLanguageStringList list(1033, 0, TDuplicates::kAccept);
  for (const char* word : {"and", "THE", "the", "The", "was", "a"}) list.Add(word);
  ASSERT_EQ(list.Count(), 6u);
  // Accept mode let THE, the and The all in; switching to ignore afterwards keeps them for the
  // Find probes.
  list.SetDuplicates(TDuplicates::kIgnore);
  for (const char* probe : {"the", "THE", "tHe"}) {
    std::size_t index = 99;
    EXPECT_TRUE(list.Find(probe, &index)) << probe;
    // Whichever spelling is probed, the first of the three equal items is returned, at index 2
    // after "a" and "and".
    EXPECT_EQ(index, 2u) << probe;
  }
  std::size_t index = 99;
  EXPECT_FALSE(list.Find("is", &index));
  EXPECT_EQ(index, 2u);  // insertion point between "and" and "THE"
  EXPECT_FALSE(list.Find("zoo", &index));
  // A miss past the last item gives Count(), here 6.
  EXPECT_EQ(index, 6u);
}

TEST(LanguageStringListTest, AcceptedDuplicatesFindTheInsertionPointBeforeEqualItems) {
  TLanguageStringList list(0, 0, TDuplicates::kAccept);
  for (const char* word : {"b", "a", "b", "c"}) list.Add(word);
  std::size_t index = 99;
  EXPECT_TRUE(list.Find("B", &index));
  // With equal items present, both Find and Add use the slot before them, so "B" goes in at 1,
  // ahead of both "b".
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(list.Add("B"), 1u);
  EXPECT_EQ(list.Count(), 5u);
  const std::vector<std::string> expected = {"a", "B", "b", "b", "c"};
  EXPECT_EQ(list.Items(), expected);
}

TEST(LanguageStringListTest, PrefixFindComparesOnlyTheFirstCharacters) {
  TLanguageStringList list(1053, 0);
  for (const char* word : {"bil", "Bilar", "bok", "\xE4ng"}) list.Add(word);
  std::size_t index = 99;
  // Only the first 3 characters are compared, ignoring case, so "BILxyz" matches both "bil" and
  // "Bilar" and returns the first, 0.
  EXPECT_TRUE(list.Find("BILxyz", 3, &index));
  EXPECT_EQ(index, 0u);
  EXPECT_TRUE(list.Find("bo", 2, &index));
  EXPECT_EQ(index, 2u);
  EXPECT_FALSE(list.Find("bu", 2, &index));
  // A miss returns the insertion point, here 3, before the accented word.
  EXPECT_EQ(index, 3u);
  // Case folding covers accented letters too: the upper-case form matches the lower-case entry at
  // 3.
  EXPECT_TRUE(list.Find("\xC4NGEL", 3, &index));
  EXPECT_EQ(index, 3u);
}

}  // namespace
}  // namespace tarn
