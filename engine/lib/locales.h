// The locales a table can carry: their names, language ids and sort orders,
// the Windows ANSI code page of each language, and whether this system can
// collate in them.
//
// A table stores two ids: the language id (primary language in bits 0..9,
// sublanguage in bits 10..15; 0 = the engine's byte order) and the sort id.
// The locale identifier is sort id * 65536 + language id.
//
// Thread rules: everything here is safe to call from several threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

inline constexpr std::uint16_t kLanguageBinary = 0;         // "ANSI Standard"
inline constexpr std::uint16_t kLanguageEnglishUsa = 1033;  // case mapping of id 0
inline constexpr std::uint16_t kSortDefault = 0;
inline constexpr std::uint16_t kSortGermanPhoneBook = 1;
inline constexpr std::size_t kLocaleNameCount = 99;

inline constexpr std::string_view kSortDefaultName = "Default Order";
inline constexpr std::string_view kSortGermanPhoneBookName = "German Phone Book Order";

struct TLocaleName {
  std::string_view name;
  std::uint16_t language_id;
};

// The 99 known locales in their fixed order; entry 0 is "ANSI Standard" (id 0).
std::span<const TLocaleName> LocaleNames() noexcept;

// The entry with this name (compared ignoring ASCII letter case), or nullptr.
const TLocaleName* FindLocaleByName(std::string_view name) noexcept;

// The first entry with this language id, or nullptr.
const TLocaleName* FindLocaleById(std::uint16_t language_id) noexcept;

// The sort-order names a language offers: "Default Order" for every known
// language, and "German Phone Book Order" as well for the German entries.
// Empty for an unknown language id.
std::vector<std::string_view> SortOrderNames(std::uint16_t language_id);

// The sort id of a sort-order name for a language (names compared ignoring
// ASCII case); false when the language does not offer that order.
bool FindSortId(std::uint16_t language_id, std::string_view sort_name,
                std::uint16_t* sort_id) noexcept;

// The name of a language's sort order, or an empty view when it has none.
std::string_view SortOrderName(std::uint16_t language_id, std::uint16_t sort_id) noexcept;

inline constexpr std::uint32_t MakeLocaleId(std::uint16_t language_id,
                                            std::uint16_t sort_id) noexcept {
  return static_cast<std::uint32_t>(sort_id) * 65536u + language_id;
}

// The Windows ANSI code page of a language (1252, 1250, 1251, 1253, 1254,
// 1255, 1256, 1257, 874 or 1258); 1252 for id 0; 0 when the primary language
// is unknown.
int AnsiCodePage(std::uint16_t language_id) noexcept;

// Whether tables in this locale can be used: language id 0 always; any other
// id when ICU maps the locale identifier to a locale (for a sort id other
// than 0, one naming a collation of its own), can open a collator for it and
// has a converter for the language's ANSI code page.
bool LocaleInstalled(std::uint16_t language_id, std::uint16_t sort_id);

}  // namespace tarn
