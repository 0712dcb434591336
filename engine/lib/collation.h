// Text comparison and case mapping in a table's locale, and the per-locale
// character rank maps.
//
// Texts are bytes in the locale's Windows ANSI code page, as table files hold
// them. Language id 0 compares raw bytes (case-insensitively through the
// Windows-1252 upper-case mapping); any other language id decodes the code
// page and compares with the locale's ICU collator, always ignoring accents
// and ignoring letter case when asked (see locale_collation.h for the ICU
// settings).
//
// Errors: every function that needs a locale other than id 0 raises
// TARN_CANNOTLOADLDDRV when the locale is not installed (LocaleInstalled).
//
// Thread rules: all functions are safe to call from several threads; the
// character map cache is guarded by its own mutex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

// Compares two texts in the locale and returns -1, 0 or 1.
// length 0: both texts are zero-terminated. Otherwise `length` bytes of each
// text are read: language id 0 compares all of them as bytes (after
// upper-casing when case-insensitive); a locale compares each text up to its
// first zero byte within them.
int CompareLocaleText(std::uint16_t language_id, std::uint16_t sort_id, const char* text1,
                      const char* text2, std::size_t length, bool case_insensitive);

// The same for two texts of any length, each ending at its end or at its
// first zero byte; language id 0 compares them as byte strings (a text that
// is a prefix of the other sorts first).
int CompareLocaleText(std::uint16_t language_id, std::uint16_t sort_id, std::string_view text1,
                      std::string_view text2, bool case_insensitive);

// Compares two single characters case-sensitively, ignoring accents (a
// locale), or as bytes after upper-casing (language id 0). -1, 0 or 1.
int CompareChar(std::uint16_t language_id, std::uint16_t sort_id, std::uint8_t char1,
                std::uint8_t char2);

// Sign of the first differing byte as unsigned values (bytes1 - bytes2) over
// `count` bytes, 0 when equal, negated when `reverse` is set. A missing
// (null) bytes1 counts as greater, a missing bytes2 as smaller; two missing
// ones are equal.
int CompareBytes(const std::uint8_t* bytes1, const std::uint8_t* bytes2, std::size_t count,
                 bool reverse) noexcept;

// Case-map `length` bytes in place: Windows-1252 (English (USA)) for language
// id 0, otherwise the locale's code page. A byte without a single-byte result
// stays unchanged.
void LocaleUpper(std::uint16_t language_id, std::uint16_t sort_id, std::uint8_t* bytes,
                 std::size_t length);
void LocaleLower(std::uint16_t language_id, std::uint16_t sort_id, std::uint8_t* bytes,
                 std::size_t length);
void LocaleUpper(std::uint16_t language_id, std::uint16_t sort_id, std::string& text);
void LocaleLower(std::uint16_t language_id, std::uint16_t sort_id, std::string& text);

// 256 bytes: entry r is the byte value ranking r-th among single characters
// (CompareChar, ties kept in byte order). The identity for language id 0.
using TCharMap = std::array<std::uint8_t, 256>;

// The character map of a locale, copied from the process-wide cache (built
// and added at first use).
TCharMap GetCharMap(std::uint16_t language_id, std::uint16_t sort_id);

// True when both lists are missing, or both are present with the same count
// and case-insensitively equal items pairwise.
bool CompareTextLists(std::uint16_t language_id, std::uint16_t sort_id,
                      const std::vector<std::string>* list1, const std::vector<std::string>* list2);

// The process-wide cache of character maps, one map per (language id, sort
// id), guarded by its own mutex. Maps are never removed.
class TLanguageCharMapsList {
 public:
  static TLanguageCharMapsList& Instance();

  // The map for the two ids, built and added when missing.
  TCharMap Get(std::uint16_t language_id, std::uint16_t sort_id);
  std::size_t Count();

 private:
  struct TEntry {
    std::uint16_t language_id;
    std::uint16_t sort_id;
    TCharMap map;
  };
  TLanguageCharMapsList() { maps_.reserve(256); }

  std::mutex mutex_;
  std::vector<TEntry> maps_;
};

}  // namespace tarn
