/*
 * Implements locale text comparison, case mapping and character rank maps. Each call goes either
 * to byte operations through the Windows-1252 tables, when the language id is kLanguageBinary, or
 * to the collation object that GetLocaleCollation returns for the language and sort ids. Byte
 * comparisons are reduced to -1, 0 or 1 by Sign. Character maps are built once per id pair by
 * sorting the 256 byte values with the collation, and are kept in a process-wide list whose mutex
 * serialises lookup and building.
 */
#include "engine/lib/collation.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/lib/locale_collation.h"
#include "engine/lib/locales.h"

namespace tarn {
namespace {

const std::uint8_t* Bytes(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

int Sign(int value) { return (value > 0) - (value < 0); }

// Unsigned byte order over `count` bytes, optionally through the upper-case map.
int CompareMapped(const std::uint8_t* a, const std::uint8_t* b, std::size_t count,
                  bool case_insensitive) {
  // memcmp compares bytes as unsigned char, which gives unsigned order. The case-insensitive path
  // maps both bytes through the upper table before subtracting, so bytes that map to one value
  // compare equal.
  if (!case_insensitive) return Sign(std::memcmp(a, b, count));
  const auto& upper = Windows1252Tables().upper;
  for (std::size_t i = 0; i < count; ++i) {
    const int diff = upper[a[i]] - upper[b[i]];
    if (diff != 0) return Sign(diff);
  }
  return 0;
}

// Byte strings: the shorter one sorts first when it is a prefix of the other.
int CompareByteStrings(const std::uint8_t* a, std::size_t length_a, const std::uint8_t* b,
                       std::size_t length_b, bool case_insensitive) {
  const int result = CompareMapped(a, b, std::min(length_a, length_b), case_insensitive);
  if (result != 0) return result;
  // When the common prefix is equal, the shorter string sorts first: "AB" against "ABC" gives -1,
  // and equal lengths give 0.
  return (length_a > length_b) - (length_a < length_b);
}

std::size_t TextLength(std::string_view text) {
  // A string_view may carry zero bytes; the text ends at the first one, so "ab\0x" compares as
  // "ab".
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text.size() : zero;
}

}  // namespace

int CompareLocaleText(std::uint16_t language_id, std::uint16_t sort_id, const char* text1,
                      const char* text2, std::size_t length, bool case_insensitive) {
  if (language_id != kLanguageBinary) {
    // A fixed length is passed to the collation unchanged for both texts. With length 0, each text
    // is measured by strlen, so the two lengths may differ.
    const std::size_t length1 = length == 0 ? std::strlen(text1) : length;
    const std::size_t length2 = length == 0 ? std::strlen(text2) : length;
    return GetLocaleCollation(language_id, sort_id)
        .Compare(Bytes(text1), length1, Bytes(text2), length2, case_insensitive);
  }
  // A fixed length compares exactly `length` bytes, zero bytes included, with no tie-break on
  // length.
  if (length != 0) return CompareMapped(Bytes(text1), Bytes(text2), length, case_insensitive);
  // Zero-terminated: comparing the first text with its terminator stops at
  // the second text's terminator at the latest, so no byte past it is read.
  return CompareByteStrings(Bytes(text1), std::strlen(text1), Bytes(text2), std::strlen(text2),
                            case_insensitive);
}

int CompareLocaleText(std::uint16_t language_id, std::uint16_t sort_id, std::string_view text1,
                      std::string_view text2, bool case_insensitive) {
  const std::size_t length1 = TextLength(text1);
  const std::size_t length2 = TextLength(text2);
  if (language_id != kLanguageBinary) {
    return GetLocaleCollation(language_id, sort_id)
        .Compare(Bytes(text1.data()), length1, Bytes(text2.data()), length2, case_insensitive);
  }
  return CompareByteStrings(Bytes(text1.data()), length1, Bytes(text2.data()), length2,
                            case_insensitive);
}

int CompareChar(std::uint16_t language_id, std::uint16_t sort_id, std::uint8_t char1,
                std::uint8_t char2) {
  if (language_id == kLanguageBinary) {
    const auto& upper = Windows1252Tables().upper;
    // The binary path always compares upper-cased bytes, while the locale path below passes
    // case_insensitive false.
    return Sign(upper[char1] - upper[char2]);
  }
  return GetLocaleCollation(language_id, sort_id).Compare(&char1, 1, &char2, 1, false);
}

int CompareBytes(const std::uint8_t* bytes1, const std::uint8_t* bytes2, std::size_t count,
                 bool reverse) noexcept {
  int result;
  if (bytes1 == nullptr || bytes2 == nullptr) {
    // A null pointer sorts after a present one: a null bytes1 gives 1, a null bytes2 gives -1, and
    // both null give 0. In these cases `count` is ignored.
    result = (bytes1 == nullptr) - (bytes2 == nullptr);
  } else {
    result = count == 0 ? 0 : Sign(std::memcmp(bytes1, bytes2, count));
  }
  return reverse ? -result : result;
}

void LocaleUpper(std::uint16_t language_id, std::uint16_t sort_id, std::uint8_t* bytes,
                 std::size_t length) {
  const auto& upper = language_id == kLanguageBinary
                          ? Windows1252Tables().upper
                          : GetLocaleCollation(language_id, sort_id).Tables().upper;
  for (std::size_t i = 0; i < length; ++i) bytes[i] = upper[bytes[i]];
}

void LocaleLower(std::uint16_t language_id, std::uint16_t sort_id, std::uint8_t* bytes,
                 std::size_t length) {
  const auto& lower = language_id == kLanguageBinary
                          ? Windows1252Tables().lower
                          : GetLocaleCollation(language_id, sort_id).Tables().lower;
  for (std::size_t i = 0; i < length; ++i) bytes[i] = lower[bytes[i]];
}

void LocaleUpper(std::uint16_t language_id, std::uint16_t sort_id, std::string& text) {
  LocaleUpper(language_id, sort_id, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
}

void LocaleLower(std::uint16_t language_id, std::uint16_t sort_id, std::string& text) {
  LocaleLower(language_id, sort_id, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
}

TCharMap GetCharMap(std::uint16_t language_id, std::uint16_t sort_id) {
  return TLanguageCharMapsList::Instance().Get(language_id, sort_id);
}

bool CompareTextLists(std::uint16_t language_id, std::uint16_t sort_id,
                      const std::vector<std::string>* list1,
                      const std::vector<std::string>* list2) {
  // Both lists missing gives true, and exactly one missing gives false. Items are compared
  // pairwise in order through the string_view overload, so each item ends at its first zero byte
  // and case is ignored.
  if (list1 == nullptr || list2 == nullptr) return list1 == list2;
  if (list1->size() != list2->size()) return false;
  for (std::size_t i = 0; i < list1->size(); ++i) {
    if (CompareLocaleText(language_id, sort_id, (*list1)[i], (*list2)[i], true) != 0) return false;
  }
  return true;
}

TLanguageCharMapsList& TLanguageCharMapsList::Instance() {
  // The list is allocated at the first call through thread-safe local static initialisation and is
  // never deleted, so it stays valid for calls made during static destruction.
  static TLanguageCharMapsList* instance = new TLanguageCharMapsList;
  return *instance;
}

TCharMap TLanguageCharMapsList::Get(std::uint16_t language_id, std::uint16_t sort_id) {
  std::lock_guard lock(mutex_);
  for (const TEntry& entry : maps_) {
    if (entry.language_id == language_id && entry.sort_id == sort_id) return entry.map;
  }
  // A miss builds the map while the mutex is held, so concurrent first callers for the same ids
  // add only one entry. Starting from the identity and using stable_sort keeps bytes that the
  // collation ranks equal in ascending byte order. kLanguageBinary keeps the identity.
  TCharMap map;
  std::iota(map.begin(), map.end(), 0);
  if (language_id != kLanguageBinary) {
    const TLocaleCollation& collation = GetLocaleCollation(language_id, sort_id);
    std::stable_sort(map.begin(), map.end(), [&](std::uint8_t a, std::uint8_t b) {
      return collation.Compare(&a, 1, &b, 1, false) < 0;
    });
  }
  maps_.push_back({language_id, sort_id, map});
  return map;
}

std::size_t TLanguageCharMapsList::Count() {
  std::lock_guard lock(mutex_);
  return maps_.size();
}

}  // namespace tarn
