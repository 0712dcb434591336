/*
 * Thin wrappers that pass a table locale's language and sort ids to the locale library for
 * comparing, prefix matching and case-converting field text.
 */
#include "engine/storage/field_collation.h"

#include <cstring>

#include "engine/lib/collation.h"

namespace tarn {

int CompareFieldText(const TTableLocale& locale, const char* a, const char* b,
                     bool case_insensitive) {
  return CompareLocaleText(locale.language_id, locale.sort_id, a, b, 0, case_insensitive);
}

int CompareFieldTextPrefix(const TTableLocale& locale, const char* text, const char* prefix,
                           std::size_t length, bool case_insensitive) {
  // A text shorter than the prefix length never matches: e.g. text "AB", prefix "ABC", length 3
  // gives strcmp < 0, so -1; text "AB" with prefix "AB", length 3 gives 1.
  if (std::strlen(text) < length) return std::strcmp(text, prefix) < 0 ? -1 : 1;
  // A zero-length prefix matches every text.
  if (length == 0) return 0;
  return CompareLocaleText(locale.language_id, locale.sort_id, text, prefix, length,
                           case_insensitive);
}

void UpperFieldText(const TTableLocale& locale, std::string& text) {
  LocaleUpper(locale.language_id, locale.sort_id, text);
}

void LowerFieldText(const TTableLocale& locale, std::string& text) {
  LocaleLower(locale.language_id, locale.sort_id, text);
}

}  // namespace tarn
