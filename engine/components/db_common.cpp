/*
 * Holds the shared helpers: the silent abort, message formatting, database errors and ASCII
 * case-insensitive name comparison.
 */
#include "engine/components/db_common.h"

namespace tarn {

void Abort() { throw EAbort(); }

std::string FormatMessage(std::string_view pattern, std::string_view arg) {
  std::string text(pattern);
  // Only the first "%s" is replaced, so a pattern with several is filled by calling this once per
  // argument, in order; a pattern without "%s" comes back unchanged.
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}

void DatabaseError(std::string_view pattern, std::string_view arg) {
  throw EDatabaseError(FormatMessage(pattern, arg));
}

bool SameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace tarn
