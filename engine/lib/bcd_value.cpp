/*
 * Converts between the 34-byte packed decimal image and int64 values scaled by a power of ten,
 * renders an image as text, and parses number text into a scaled int64. Every reader validates the
 * image through ReadLayout before using a digit. All digit accumulation goes through PushDigit,
 * which keeps each magnitude at or below INT64_MAX, so applying the sign afterwards cannot
 * overflow.
 */
#include "engine/lib/bcd_value.h"

#include <cstring>
#include <limits>

namespace tarn {
namespace {

constexpr std::uint8_t kSignBit = 0x80;
constexpr std::uint8_t kPlacesMask = 0x3F;
constexpr std::uint64_t kMaxMagnitude =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Digit `index` counts from the most significant one: index 0 is the high nibble of byte 2, and
// index 3 is the low nibble of byte 3.
int Nibble(const std::uint8_t* bcd, int index) noexcept {
  const std::uint8_t byte = bcd[2 + index / 2];
  return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

struct TBcdLayout {
  int precision = 0;
  int places = 0;
  bool negative = false;
};

// Only the first `precision` nibbles are checked; later nibbles may hold anything. An all-zero
// image passes with precision 0 and so reads as 0.
bool ReadLayout(const std::uint8_t* bcd, TBcdLayout& layout) noexcept {
  layout.precision = bcd[0];
  layout.places = bcd[1] & kPlacesMask;
  layout.negative = (bcd[1] & kSignBit) != 0;
  if (layout.precision > kBcdMaxDigits || layout.places > layout.precision) return false;
  for (int i = 0; i < layout.precision; ++i) {
    if (Nibble(bcd, i) > 9) return false;
  }
  return true;
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Appends a decimal digit to a magnitude; false on overflow beyond int64.
bool PushDigit(std::uint64_t& magnitude, int digit) noexcept {
  // The test is the exact bound: with magnitude 922337203685477580, digit 7 reaches INT64_MAX and
  // is accepted, while digit 8 is refused.
  if (magnitude > (kMaxMagnitude - static_cast<std::uint64_t>(digit)) / 10) return false;
  magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit);
  return true;
}

}  // namespace

TBcdStatus BcdToScaled(const std::uint8_t* bcd, int scale, std::int64_t& value) noexcept {
  value = 0;
  TBcdLayout layout;
  if (!ReadLayout(bcd, layout)) return TBcdStatus::kMalformed;
  // Digits up to `scale` decimals count; the rest are cut off.
  const int integer_digits = layout.precision - layout.places;
  // Example: precision 32 and places 2 with digits ending in 1250 (12.50). Scale 1 uses 31 digits
  // and gives 125, cutting off the last 0. Scale 4 uses all 32 digits, giving 1250, and the loop
  // below pads two zeros to reach 125000.
  const int used = integer_digits + (scale < layout.places ? scale : layout.places);
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (int i = 0; i < used && !overflow; ++i) overflow = !PushDigit(magnitude, Nibble(bcd, i));
  for (int i = layout.places; i < scale && !overflow; ++i) {
    overflow = magnitude != 0 && !PushDigit(magnitude, 0);
  }
  if (overflow) {
    value = layout.negative ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
    return TBcdStatus::kOverflow;
  }
  const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
  value = layout.negative ? -signed_magnitude : signed_magnitude;
  return TBcdStatus::kOk;
}

bool BcdToText(const std::uint8_t* bcd, std::string& text) {
  TBcdLayout layout;
  if (!ReadLayout(bcd, layout)) return false;
  const int integer_digits = layout.precision - layout.places;
  char buffer[kBcdMaxDigits + 3];  // sign, digits, point, "0" before it
  std::size_t length = 0;
  bool nonzero = false;
  buffer[length++] = '-';
  for (int i = 0; i < integer_digits; ++i) {
    const int digit = Nibble(bcd, i);
    if (!nonzero && digit == 0) continue;
    nonzero = true;
    buffer[length++] = static_cast<char>('0' + digit);
  }
  if (!nonzero) buffer[length++] = '0';
  if (layout.places > 0) {
    buffer[length++] = '.';
    for (int i = integer_digits; i < layout.precision; ++i) {
      const int digit = Nibble(bcd, i);
      nonzero = nonzero || digit != 0;
      buffer[length++] = static_cast<char>('0' + digit);
    }
  }
  // The minus at offset 0 is kept only for a non-zero negative value. So a negative 1.25 prints as
  // "-1.25", but a negative image with all-zero digits prints as "0.00".
  const std::size_t start = (layout.negative && nonzero) ? 0 : 1;
  text.assign(buffer + start, length - start);
  return true;
}

void ScaledToBcd(std::int64_t scaled, int scale, std::uint8_t* bcd) noexcept {
  std::memset(bcd, 0, kBcdSize);
  bcd[0] = static_cast<std::uint8_t>(kBcdPrecision);
  std::uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  bcd[1] = static_cast<std::uint8_t>((scale & kPlacesMask) | (scaled < 0 ? kSignBit : 0));
  // Digits fill from nibble 31 backwards, least significant first, and stop once the magnitude is
  // used up; the memset leaves the leading nibbles zero. Example: -1250 with scale 2 sets byte 1
  // to 0x82, byte 16 to 0x12 and byte 17 to 0x50.
  for (int i = kBcdPrecision - 1; i >= 0 && magnitude != 0; --i) {
    const auto digit = static_cast<std::uint8_t>(magnitude % 10);
    magnitude /= 10;
    std::uint8_t& byte = bcd[2 + i / 2];
    byte = static_cast<std::uint8_t>(i % 2 == 0 ? (byte & 0x0F) | (digit << 4)
                                                : (byte & 0xF0) | digit);
  }
}

bool ParseBcdText(std::string_view text, int scale, std::int64_t& scaled, bool& exact) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  std::string digits;  // significant digits, leading zeros dropped
  long long exponent = 0;
  std::size_t digit_count = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos, ++digit_count) {
    // Leading zeros are left out of `digits` but still counted in digit_count. So "000" is a valid
    // number with an empty digit string, which means zero.
    if (!digits.empty() || text[pos] != '0') digits.push_back(text[pos]);
  }
  if (pos < text.size() && text[pos] == '.') {
    // Every fraction digit, kept or not, lowers the exponent: "0.05" gives digits "5" and exponent
    // -2.
    for (++pos; pos < text.size() && IsDigit(text[pos]); ++pos, ++digit_count) {
      if (!digits.empty() || text[pos] != '0') digits.push_back(text[pos]);
      --exponent;
    }
  }
  if (digit_count == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool exponent_negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponent_negative = text[pos++] == '-';
    }
    const std::size_t start = pos;
    long long written = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
      if (written < 1000000) written = written * 10 + (text[pos] - '0');
    }
    if (pos == start) return false;
    exponent += exponent_negative ? -written : written;
  }
  if (pos != text.size()) return false;

  // value = digits x 10^(exponent + scale)
  const long long shift = exponent + scale;
  std::uint64_t magnitude = 0;
  exact = true;
  if (shift >= 0) {
    // A zero value stays 0 for any positive shift, so "0e999" parses instead of overflowing.
    if (!digits.empty()) {
      for (char c : digits) {
        if (!PushDigit(magnitude, c - '0')) return false;
      }
      for (long long i = 0; i < shift; ++i) {
        if (!PushDigit(magnitude, 0)) return false;
      }
    }
  } else {
    // keep counts the significant digits that land at or above the units place of the result.
    // Example: "1.25" with scale 1 gives digits "125", exponent -2, shift -1 and keep 2. The
    // magnitude is 12; the dropped 5 clears exact and rounds the result to 13.
    const long long keep = static_cast<long long>(digits.size()) + shift;
    for (long long i = 0; i < keep; ++i) {
      if (!PushDigit(magnitude, digits[static_cast<std::size_t>(i)] - '0')) return false;
    }
    // A negative keep means the whole digit string lies below the first dropped position, so
    // nothing rounds. "0.0006" at scale 2 has keep -1 and gives an inexact 0. "0.006" has keep 0,
    // so its 6 is the first dropped digit and it rounds to 1.
    const long long first_dropped = keep < 0 ? -1 : keep;
    for (long long i = keep < 0 ? 0 : keep; i < static_cast<long long>(digits.size()); ++i) {
      if (digits[static_cast<std::size_t>(i)] != '0') exact = false;
    }
    // Round half away from zero on the first dropped digit, which exists
    // only when no dropped position lies left of the digit string.
    if (first_dropped >= 0 && first_dropped < static_cast<long long>(digits.size()) &&
        digits[static_cast<std::size_t>(first_dropped)] >= '5') {
      if (magnitude == kMaxMagnitude) return false;
      ++magnitude;
    }
  }
  const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
  scaled = negative ? -signed_magnitude : signed_magnitude;
  return true;
}

}  // namespace tarn
