// How string field values are cased and compared in a table's locale. Record
// values (character-case option, validity checks) and filter expressions go
// through these few functions only, so they always agree with each other.
//
// They are the engine's collation (collation.h): language id 0 is byte order,
// with English (USA) case mapping over Windows-1252 for case conversion and
// case-insensitive comparison; any other language id uses its locale. A
// locale that is not installed raises TARN_CANNOTLOADLDDRV.
//
// Safe to call from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

// The locale of a table: the language id and sort id of its data file header.
struct TTableLocale {
  std::uint16_t language_id = 0;
  std::uint16_t sort_id = 0;
};

// Compares two zero-terminated texts: -1, 0 or 1.
int CompareFieldText(const TTableLocale& locale, const char* a, const char* b,
                     bool case_insensitive);

// Compares the first `length` characters of `text` with `prefix` (which has
// at least `length` characters): 0 when `text` starts with them. A text
// shorter than `length` never matches.
int CompareFieldTextPrefix(const TTableLocale& locale, const char* text, const char* prefix,
                           std::size_t length, bool case_insensitive);

// Converts a text to upper or lower case in place.
void UpperFieldText(const TTableLocale& locale, std::string& text);
void LowerFieldText(const TTableLocale& locale, std::string& text);

}  // namespace tarn
