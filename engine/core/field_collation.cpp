#include "engine/core/field_collation.h"

#include <array>
#include <cstring>

namespace tarn {
namespace {

// Windows-1252 case pairs beyond ASCII: Š/š, Œ/œ, Ž/ž, Ÿ/ÿ and the Latin-1
// letters 0xC0..0xDE / 0xE0..0xFE except the multiplication and division
// signs.
struct TCaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};

TCaseTables MakeCaseTables() {
  TCaseTables tables;
  for (int c = 0; c < 256; ++c) {
    tables.upper[c] = static_cast<unsigned char>(c);
    tables.lower[c] = static_cast<unsigned char>(c);
  }
  auto pair = [&](int upper, int lower) {
    tables.upper[lower] = static_cast<unsigned char>(upper);
    tables.lower[upper] = static_cast<unsigned char>(lower);
  };
  for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
  for (int c = 0xC0; c <= 0xDE; ++c) {
    if (c != 0xD7) pair(c, c + 32);
  }
  pair(0x8A, 0x9A);
  pair(0x8C, 0x9C);
  pair(0x8E, 0x9E);
  pair(0x9F, 0xFF);
  return tables;
}

const TCaseTables& CaseTables() {
  static const TCaseTables tables = MakeCaseTables();
  return tables;
}

int CompareBytesUpTo(const char* a, const char* b, std::size_t count, bool case_insensitive) {
  const auto& upper = CaseTables().upper;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (case_insensitive) {
      x = upper[x];
      y = upper[y];
    }
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

}  // namespace

int CompareFieldText(const TTableLocale& /*locale*/, const char* a, const char* b,
                     bool case_insensitive) {
  return CompareBytesUpTo(a, b, static_cast<std::size_t>(-1), case_insensitive);
}

int CompareFieldTextPrefix(const TTableLocale& /*locale*/, const char* text, const char* prefix,
                           std::size_t length, bool case_insensitive) {
  if (std::strlen(text) < length) return std::strcmp(text, prefix) < 0 ? -1 : 1;
  return CompareBytesUpTo(text, prefix, length, case_insensitive);
}

void UpperFieldText(const TTableLocale& /*locale*/, std::string& text) {
  const auto& upper = CaseTables().upper;
  for (char& c : text) c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
}

void LowerFieldText(const TTableLocale& /*locale*/, std::string& text) {
  const auto& lower = CaseTables().lower;
  for (char& c : text) c = static_cast<char>(lower[static_cast<unsigned char>(c)]);
}

}  // namespace tarn
