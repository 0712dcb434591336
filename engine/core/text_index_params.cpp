/*
 * Builds the default full-text word-index parameters: a set of separator bytes, a set of
 * word-character bytes and an uppercase stop-word list, which DefaultTextIndexParams bundles in
 * that order into one TTextIndexParams.
 */
#include "engine/storage/text_index_params.h"

namespace tarn {

TCharSet DefaultSeparatorSet() {
  TCharSet set{};
  // Byte 0 is added neither to this set nor to the word-character set.
  for (int c = 1; c <= 32; ++c) CharSetAdd(set, static_cast<unsigned char>(c));
  for (int c = 42; c <= 47; ++c) CharSetAdd(set, static_cast<unsigned char>(c));
  for (int c = 58; c <= 62; ++c) CharSetAdd(set, static_cast<unsigned char>(c));
  CharSetAdd(set, 92);
  CharSetAdd(set, 96);
  return set;
}

TCharSet DefaultWordCharSet() {
  TCharSet set{};
  for (int c = 'A'; c <= 'Z'; ++c) CharSetAdd(set, static_cast<unsigned char>(c));
  for (int c = 'a'; c <= 'z'; ++c) CharSetAdd(set, static_cast<unsigned char>(c));
  for (int c = '0'; c <= '9'; ++c) CharSetAdd(set, static_cast<unsigned char>(c));
  CharSetAdd(set, '_');
  // The range stops at 254, so byte 255 is not a word character.
  for (int c = 128; c <= 254; ++c) CharSetAdd(set, static_cast<unsigned char>(c));
  return set;
}

std::vector<std::string> DefaultStopWords() {
  return {"A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
          "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
}

TTextIndexParams DefaultTextIndexParams() {
  return {DefaultStopWords(), DefaultSeparatorSet(), DefaultWordCharSet()};
}

}  // namespace tarn
