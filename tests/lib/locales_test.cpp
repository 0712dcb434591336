/*
 * Checks the locale table: its 99 entries in a fixed order, lookups by name and by platform
 * language id, each entry's ANSI code page, the sort orders offered per language, and which
 * language and sort pairs are installed.
 */
#include "engine/lib/locales.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tarn {
namespace {

TEST(LocalesTest, ListHasNinetyNineEntriesInOrderWithUniqueNamesAndIds) {
  const auto locales = LocaleNames();
  ASSERT_EQ(locales.size(), 99u);
  // Fixed positions are checked because the sort-order test relies on them, with entries 48 to 52
  // being the German ones.
  EXPECT_EQ(locales[0].name, "ANSI Standard");
  EXPECT_EQ(locales[0].language_id, 0);
  EXPECT_EQ(locales[1].name, "Afrikaans");
  EXPECT_EQ(locales[28].name, "English (USA)");
  EXPECT_EQ(locales[48].name, "German (Standard)");
  EXPECT_EQ(locales[52].name, "German (Liechtenstein)");
  EXPECT_EQ(locales[98].name, "Vietnamese");
  std::set<std::string_view> names;
  std::set<std::uint16_t> ids;
  for (const TLocaleName& locale : locales) {
    names.insert(locale.name);
    ids.insert(locale.language_id);
  }
  // Both sets reaching 99 shows that no name and no id repeats.
  EXPECT_EQ(names.size(), 99u);
  EXPECT_EQ(ids.size(), 99u);
}

TEST(LocalesTest, LanguageIdsAreThePlatformIdentifiers) {
  struct Row {
    std::string_view name;
    std::uint16_t id;
    int code_page;
  };
  const Row rows[] = {
      {"ANSI Standard", 0, 1252},
      {"English (USA)", 1033, 1252},
      {"German (Standard)", 1031, 1252},
      {"Portuguese (Standard)", 2070, 1252},
      {"Portuguese (Brazilian)", 1046, 1252},
      {"Swedish (Standard)", 1053, 1252},
      {"Swedish (Finland)", 2077, 1252},
      {"Spanish (Castilian)", 1034, 1252},
      {"Spanish (Modern)", 3082, 1252},
      {"Spanish (Puerto Rico)", 20490, 1252},
      {"Arabic (Qatar)", 16385, 1256},
      {"Farsi", 1065, 1256},
      {"Czech", 1029, 1250},
      {"Serbian (Latin)", 2074, 1250},
      {"Serbian (Cyrillic)", 3098, 1251},
      {"Russian", 1049, 1251},
      {"Ukranian", 1058, 1251},
      {"Greek", 1032, 1253},
      {"Turkish", 1055, 1254},
      {"Hebrew", 1037, 1255},
      {"Lithuanian", 1063, 1257},
      {"Thai", 1054, 874},
      {"Vietnamese", 1066, 1258},
      {"English (Trinidad)", 11273, 1252},
  };
  for (const Row& row : rows) {
    // Each lookup must round-trip: the entry found by name is the same pointer FindLocaleById
    // returns for its id, and the code page follows from the id.
    const TLocaleName* locale = FindLocaleByName(row.name);
    ASSERT_NE(locale, nullptr) << row.name;
    EXPECT_EQ(locale->language_id, row.id) << row.name;
    EXPECT_EQ(FindLocaleById(row.id), locale) << row.name;
    EXPECT_EQ(AnsiCodePage(row.id), row.code_page) << row.name;
  }
  // Name lookup ignores case.
  EXPECT_EQ(FindLocaleByName("swedish (standard)"), FindLocaleById(1053));
  EXPECT_EQ(FindLocaleByName("Klingon"), nullptr);
  EXPECT_EQ(FindLocaleById(0x0411), nullptr);
  EXPECT_EQ(AnsiCodePage(0x0411), 0);  // Japanese: no single-byte code page
}

TEST(LocalesTest, GermanEntriesAlsoOfferPhoneBookOrder) {
  // Only entries 48 through 52, the German ones, offer a second sort order; every entry lists
  // Default Order first.
  for (std::size_t i = 0; i < LocaleNames().size(); ++i) {
    const TLocaleName& locale = LocaleNames()[i];
    const auto orders = SortOrderNames(locale.language_id);
    const bool german = i >= 48 && i <= 52;
    ASSERT_EQ(orders.size(), german ? 2u : 1u) << locale.name;
    EXPECT_EQ(orders[0], "Default Order");
    if (german) {
      EXPECT_EQ(orders[1], "German Phone Book Order");
    }
  }
  std::uint16_t sort = 99;
  // 2055 accepts the phone-book order as a German entry must; sort names also match without regard
  // to case, as "default order" shows.
  EXPECT_TRUE(FindSortId(2055, "German Phone Book Order", &sort));
  EXPECT_EQ(sort, kSortGermanPhoneBook);
  EXPECT_TRUE(FindSortId(1053, "default order", &sort));
  EXPECT_EQ(sort, kSortDefault);
  EXPECT_FALSE(FindSortId(1053, "German Phone Book Order", &sort));
  EXPECT_EQ(SortOrderName(1031, 1), "German Phone Book Order");
  EXPECT_EQ(SortOrderName(1033, 1), "");
  // The locale id puts the sort id above the 16-bit language id: 1031 is 0x407, so sort 1 gives
  // 0x10407.
  EXPECT_EQ(MakeLocaleId(1031, 1), 0x10407u);
}

TEST(LocalesTest, EveryListedLocaleIsInstalledAndUnknownOnesAreNot) {
  for (const TLocaleName& locale : LocaleNames()) {
    // Every listed language must be installed with the default sort order.
    EXPECT_TRUE(LocaleInstalled(locale.language_id, kSortDefault)) << locale.name;
  }
  EXPECT_TRUE(LocaleInstalled(1031, kSortGermanPhoneBook));
  EXPECT_FALSE(LocaleInstalled(1033, 1));  // no such sort order for English
  EXPECT_FALSE(LocaleInstalled(1031, 2));
  EXPECT_FALSE(LocaleInstalled(0x0411, 0));  // multi-byte code page
  EXPECT_FALSE(LocaleInstalled(0x03ff, 0));  // no such language
}

}  // namespace
}  // namespace tarn
