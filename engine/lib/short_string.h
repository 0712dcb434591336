// Length-prefixed "short strings" of table files: a short string of n takes
// n + 1 bytes, a length byte (0..n) and n character bytes of which only the
// first `length` count; the rest are zero when written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarn {

// Reads a short string of capacity n at p. A length byte above n (a damaged
// file) is taken as n, so the read never leaves the field.
inline std::string ReadShortString(const std::uint8_t* p, std::size_t n) {
  const std::size_t length = std::min<std::size_t>(p[0], n);
  return std::string(reinterpret_cast<const char*>(p + 1), length);
}

// The raw length byte, for checks of damaged files.
inline std::size_t ShortStringLength(const std::uint8_t* p) { return p[0]; }

// Writes a short string of capacity n at p (n + 1 bytes), cutting the text
// to n characters and zero-filling the rest.
inline void WriteShortString(std::uint8_t* p, std::size_t n, std::string_view text) {
  const std::size_t length = std::min(text.size(), n);
  p[0] = static_cast<std::uint8_t>(length);
  std::memcpy(p + 1, text.data(), length);
  std::memset(p + 1 + length, 0, n - length);
}

}  // namespace tarn
