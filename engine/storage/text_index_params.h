// Parameters of the full-text word index (slot 32): the stop words and the
// two 256-bit character sets that split a field's text into words (bit c
// stands for character c, least significant bit first).
//
// Stored form (the raw-page chain of slot 32, see TIndexFile): an int32 word
// count; per stop word an int32 length (at most 4083) and its characters; an
// int32 32 and the 32 bytes of the separator set; an int32 32 and the 32
// bytes of the word-character set. No item straddles a page: an item that
// would reach byte 4083 of a page's payload starts the next page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

using TCharSet = std::array<std::uint8_t, 32>;

inline bool CharSetHas(const TCharSet& set, unsigned char c) noexcept {
  return (set[c >> 3] >> (c & 7)) & 1;
}
inline void CharSetAdd(TCharSet& set, unsigned char c) noexcept {
  set[c >> 3] = static_cast<std::uint8_t>(set[c >> 3] | (1u << (c & 7)));
}

struct TTextIndexParams {
  std::vector<std::string> stop_words;
  TCharSet separators{};
  TCharSet word_chars{};

  bool operator==(const TTextIndexParams&) const = default;
};

// Codes 1 to 32, 42 to 47, 58 to 62, 92 and 96.
TCharSet DefaultSeparatorSet();
// A..Z, a..z, the digits, '_' and codes 128 to 254.
TCharSet DefaultWordCharSet();
// "A", "AN", "AND", ... "WILL" (22 words).
std::vector<std::string> DefaultStopWords();
// The defaults above together.
TTextIndexParams DefaultTextIndexParams();

}  // namespace tarn
