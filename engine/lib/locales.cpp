/*
 * Holds the fixed table of the 99 known locales and answers lookups on it. Locales can be found by
 * name or by language id with a linear scan, returning the first match. The file also lists the
 * sort orders a language offers: "Default Order" for every listed id, plus the phone book order
 * for listed German ids. It maps a language to its ANSI code page, mostly by primary language
 * alone. Whether a locale is installed is decided by the process-wide collation cache, which uses
 * AnsiCodePage when it builds a locale.
 */
#include "engine/lib/locales.h"

#include <array>

#include "engine/lib/locale_collation.h"

namespace tarn {
namespace {

// Puts the primary language in bits 0..9 and the sublanguage in bits 10..15. For example,
// Lang(0x09, 1) = 9 + 1024 = 1033, which is kLanguageEnglishUsa, and Lang(0x07, 2) = 7 + 2048 =
// 2055.
constexpr std::uint16_t Lang(std::uint16_t primary, std::uint16_t sub) {
  return static_cast<std::uint16_t>(primary | (sub << 10));
}

// LocaleNames returns this order as it stands, and the lookups return the first match, so the
// order matters. An initializer list longer than kLocaleNameCount does not compile. A shorter one
// leaves entries with an empty name and id 0, which FindLocaleById never reaches because entry 0
// also has id 0.
constexpr std::array<TLocaleName, kLocaleNameCount> kLocales = {{
    {"ANSI Standard", 0},
    {"Afrikaans", Lang(0x36, 1)},
    {"Albanian", Lang(0x1c, 1)},
    {"Arabic (Saudi Arabia)", Lang(0x01, 1)},
    {"Arabic (Iraq)", Lang(0x01, 2)},
    {"Arabic (Egypt)", Lang(0x01, 3)},
    {"Arabic (Libya)", Lang(0x01, 4)},
    {"Arabic (Algeria)", Lang(0x01, 5)},
    {"Arabic (Morocco)", Lang(0x01, 6)},
    {"Arabic (Tunisia)", Lang(0x01, 7)},
    {"Arabic (Oman)", Lang(0x01, 8)},
    {"Arabic (Yemen)", Lang(0x01, 9)},
    {"Arabic (Syria)", Lang(0x01, 10)},
    {"Arabic (Jordan)", Lang(0x01, 11)},
    {"Arabic (Lebanon)", Lang(0x01, 12)},
    {"Arabic (Kuwait)", Lang(0x01, 13)},
    {"Arabic (U.A.E)", Lang(0x01, 14)},
    {"Arabic (Bahrain)", Lang(0x01, 15)},
    {"Arabic (Qatar)", Lang(0x01, 16)},
    {"Basque", Lang(0x2d, 1)},
    {"Belarusian", Lang(0x23, 1)},
    {"Bulgarian", Lang(0x02, 1)},
    {"Catalan", Lang(0x03, 1)},
    {"Croatian", Lang(0x1a, 1)},
    {"Czech", Lang(0x05, 1)},
    {"Danish", Lang(0x06, 1)},
    {"Dutch (Standard)", Lang(0x13, 1)},
    {"Dutch (Belgian)", Lang(0x13, 2)},
    {"English (USA)", Lang(0x09, 1)},
    {"English (UK)", Lang(0x09, 2)},
    {"English (Australian)", Lang(0x09, 3)},
    {"English (Canadian)", Lang(0x09, 4)},
    {"English (New Zealand)", Lang(0x09, 5)},
    {"English (Irish)", Lang(0x09, 6)},
    {"English (South Africa)", Lang(0x09, 7)},
    {"English (Jamaica)", Lang(0x09, 8)},
    {"English (Caribbean)", Lang(0x09, 9)},
    {"English (Belize)", Lang(0x09, 10)},
    {"English (Trinidad)", Lang(0x09, 11)},
    {"Estonian", Lang(0x25, 1)},
    {"Faeroese", Lang(0x38, 1)},
    {"Farsi", Lang(0x29, 1)},
    {"Finnish", Lang(0x0b, 1)},
    {"French (Standard)", Lang(0x0c, 1)},
    {"French (Belgian)", Lang(0x0c, 2)},
    {"French (Canadian)", Lang(0x0c, 3)},
    {"French (Swiss)", Lang(0x0c, 4)},
    {"French (Luxembourg)", Lang(0x0c, 5)},
    {"German (Standard)", Lang(0x07, 1)},
    {"German (Swiss)", Lang(0x07, 2)},
    {"German (Austrian)", Lang(0x07, 3)},
    {"German (Luxembourg)", Lang(0x07, 4)},
    {"German (Liechtenstein)", Lang(0x07, 5)},
    {"Greek", Lang(0x08, 1)},
    {"Hebrew", Lang(0x0d, 1)},
    {"Hungarian", Lang(0x0e, 1)},
    {"Icelandic", Lang(0x0f, 1)},
    {"Indonesian", Lang(0x21, 1)},
    {"Italian (Standard)", Lang(0x10, 1)},
    {"Italian (Swiss)", Lang(0x10, 2)},
    {"Latvian", Lang(0x26, 1)},
    {"Lithuanian", Lang(0x27, 1)},
    {"Norwegian (Bokmal)", Lang(0x14, 1)},
    {"Norwegian (Nynorsk)", Lang(0x14, 2)},
    {"Polish", Lang(0x15, 1)},
    {"Portuguese (Standard)", Lang(0x16, 2)},
    {"Portuguese (Brazilian)", Lang(0x16, 1)},
    {"Romanian", Lang(0x18, 1)},
    {"Russian", Lang(0x19, 1)},
    {"Serbian (Latin)", Lang(0x1a, 2)},
    {"Serbian (Cyrillic)", Lang(0x1a, 3)},
    {"Slovak", Lang(0x1b, 1)},
    {"Slovenian", Lang(0x24, 1)},
    {"Spanish (Castilian)", Lang(0x0a, 1)},
    {"Spanish (Mexican)", Lang(0x0a, 2)},
    {"Spanish (Modern)", Lang(0x0a, 3)},
    {"Spanish (Guatemala)", Lang(0x0a, 4)},
    {"Spanish (Costa Rica)", Lang(0x0a, 5)},
    {"Spanish (Panama)", Lang(0x0a, 6)},
    {"Spanish (Dominican Republic)", Lang(0x0a, 7)},
    {"Spanish (Venezuela)", Lang(0x0a, 8)},
    {"Spanish (Colombia)", Lang(0x0a, 9)},
    {"Spanish (Peru)", Lang(0x0a, 10)},
    {"Spanish (Argentina)", Lang(0x0a, 11)},
    {"Spanish (Ecuador)", Lang(0x0a, 12)},
    {"Spanish (Chile)", Lang(0x0a, 13)},
    {"Spanish (Uruguay)", Lang(0x0a, 14)},
    {"Spanish (Paraguay)", Lang(0x0a, 15)},
    {"Spanish (Bolivia)", Lang(0x0a, 16)},
    {"Spanish (El Salvador)", Lang(0x0a, 17)},
    {"Spanish (Honduras)", Lang(0x0a, 18)},
    {"Spanish (Nicaragua)", Lang(0x0a, 19)},
    {"Spanish (Puerto Rico)", Lang(0x0a, 20)},
    {"Swedish (Standard)", Lang(0x1d, 1)},
    {"Swedish (Finland)", Lang(0x1d, 2)},
    {"Thai", Lang(0x1e, 1)},
    {"Turkish", Lang(0x1f, 1)},
    {"Ukranian", Lang(0x22, 1)},
    {"Vietnamese", Lang(0x2a, 1)},
}};

constexpr std::uint16_t kPrimaryGerman = 0x07;

// These invert Lang: 2055 & 0x3ff = 7, and 2055 >> 10 = 2.
std::uint16_t Primary(std::uint16_t language_id) { return language_id & 0x3ff; }
std::uint16_t Sub(std::uint16_t language_id) { return language_id >> 10; }

// Only ASCII a..z are folded, so bytes outside ASCII must match exactly. For example, "default
// order" equals "Default Order", while strings of different lengths never match.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The full language id must be listed as well, so a German primary language with an unlisted
// sublanguage offers no phone book order.
bool OffersPhoneBook(std::uint16_t language_id) {
  return Primary(language_id) == kPrimaryGerman && FindLocaleById(language_id) != nullptr;
}

}  // namespace

std::span<const TLocaleName> LocaleNames() noexcept { return kLocales; }

// Both lookups scan the 99 entries linearly.
const TLocaleName* FindLocaleByName(std::string_view name) noexcept {
  for (const TLocaleName& locale : kLocales) {
    if (EqualsIgnoringAsciiCase(locale.name, name)) return &locale;
  }
  return nullptr;
}

const TLocaleName* FindLocaleById(std::uint16_t language_id) noexcept {
  for (const TLocaleName& locale : kLocales) {
    if (locale.language_id == language_id) return &locale;
  }
  return nullptr;
}

// Id 0 is listed in the table, so it gets "Default Order" and nothing else.
std::vector<std::string_view> SortOrderNames(std::uint16_t language_id) {
  std::vector<std::string_view> names;
  if (FindLocaleById(language_id) == nullptr) return names;
  names.push_back(kSortDefaultName);
  if (OffersPhoneBook(language_id)) names.push_back(kSortGermanPhoneBookName);
  return names;
}

// "Default Order" is accepted for every listed language. On false, *sort_id is left untouched.
bool FindSortId(std::uint16_t language_id, std::string_view sort_name,
                std::uint16_t* sort_id) noexcept {
  if (FindLocaleById(language_id) == nullptr) return false;
  if (EqualsIgnoringAsciiCase(sort_name, kSortDefaultName)) {
    *sort_id = kSortDefault;
    return true;
  }
  if (OffersPhoneBook(language_id) &&
      EqualsIgnoringAsciiCase(sort_name, kSortGermanPhoneBookName)) {
    *sort_id = kSortGermanPhoneBook;
    return true;
  }
  return false;
}

// Returns an empty view for an unlisted language, for sort id 1 outside the German entries, and
// for any other sort id.
std::string_view SortOrderName(std::uint16_t language_id, std::uint16_t sort_id) noexcept {
  if (FindLocaleById(language_id) == nullptr) return {};
  if (sort_id == kSortDefault) return kSortDefaultName;
  if (sort_id == kSortGermanPhoneBook && OffersPhoneBook(language_id)) {
    return kSortGermanPhoneBookName;
  }
  return {};
}

int AnsiCodePage(std::uint16_t language_id) noexcept {
  // Id 0 must be tested first: its primary bits are 0, which the switch would send to the default
  // case and so return 0.
  if (language_id == kLanguageBinary) return 1252;
  switch (Primary(language_id)) {
    case 0x01:
      return 1256;  // Arabic
    case 0x29:
      return 1256;  // Farsi
    case 0x02:
      return 1251;  // Bulgarian
    case 0x19:
      return 1251;  // Russian
    case 0x22:
      return 1251;  // Ukrainian
    case 0x23:
      return 1251;  // Belarusian
    case 0x05:
      return 1250;  // Czech
    case 0x0e:
      return 1250;  // Hungarian
    case 0x15:
      return 1250;  // Polish
    case 0x18:
      return 1250;  // Romanian
    case 0x1b:
      return 1250;  // Slovak
    case 0x1c:
      return 1250;  // Albanian
    case 0x24:
      return 1250;  // Slovenian
    case 0x1a:
      // This is the only primary language for which the sublanguage matters. Sublanguage 3 gives
      // 1251 and every other sublanguage gives 1250, so Lang(0x1a, 3) = 26 + 3072 = 3098 gives
      // 1251.
      return Sub(language_id) == 3 ? 1251 : 1250;  // Croatian, Serbian
    case 0x08:
      return 1253;  // Greek
    case 0x1f:
      return 1254;  // Turkish
    case 0x0d:
      return 1255;  // Hebrew
    case 0x25:
      return 1257;  // Estonian
    case 0x26:
      return 1257;  // Latvian
    case 0x27:
      return 1257;  // Lithuanian
    case 0x1e:
      return 874;  // Thai
    case 0x2a:
      return 1258;  // Vietnamese
    case 0x03:      // Catalan
    case 0x06:      // Danish
    case 0x07:      // German
    case 0x09:      // English
    case 0x0a:      // Spanish
    case 0x0b:      // Finnish
    case 0x0c:      // French
    case 0x0f:      // Icelandic
    case 0x10:      // Italian
    case 0x13:      // Dutch
    case 0x14:      // Norwegian
    case 0x16:      // Portuguese
    case 0x1d:      // Swedish
    case 0x21:      // Indonesian
    case 0x2d:      // Basque
    case 0x36:      // Afrikaans
    case 0x38:      // Faeroese
      return 1252;
    default:
      // A code page of 0 makes the collation cache refuse the locale.
      return 0;
  }
}

bool LocaleInstalled(std::uint16_t language_id, std::uint16_t sort_id) {
  if (language_id == kLanguageBinary) return true;
  // The answer comes from the process-wide collation cache, so after the first call it stays the
  // same for the life of the process, failures included.
  return FindLocaleCollation(language_id, sort_id) != nullptr;
}

}  // namespace tarn
