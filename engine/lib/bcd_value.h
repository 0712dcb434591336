// Packed decimal (BCD) field values, 34 bytes in a record:
//   0      precision: number of digits held (the engine writes 32)
//   1      bit 7 sign (1 = negative), bits 0..5 number of decimal places
//   2..33  decimal digits, two per byte, high nibble first, most significant
//          digit first; the first `precision` nibbles count, and the last
//          `places` of those are the decimals.
// An all-zero image (a null field) reads as 0. Images come from files, so
// every reader checks the precision, the places and each nibble.
//
// All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

inline constexpr std::size_t kBcdSize = 34;
inline constexpr int kBcdPrecision = 32;  // digits the engine writes
inline constexpr int kBcdMaxDigits = 64;  // nibbles bytes 2..33 can hold

enum class TBcdStatus { kOk, kMalformed, kOverflow };

// The value times 10^scale (0 <= scale <= 18), digits below that cut off
// toward zero. kOverflow: the result lies outside int64 and `value` is
// saturated to the nearest int64 bound. kMalformed: precision above 64,
// places above precision or a nibble above 9; `value` is 0.
TBcdStatus BcdToScaled(const std::uint8_t* bcd, int scale, std::int64_t& value) noexcept;

// Text with "." and exactly `places` decimals ("-12.50", "0", "7.000");
// leading zeros removed. False for a malformed image.
bool BcdToText(const std::uint8_t* bcd, std::string& text);

// Writes scaled / 10^scale with precision 32 and `scale` places
// (0 <= scale <= 13, so that every int64 fits the 32 digits).
void ScaledToBcd(std::int64_t scaled, int scale, std::uint8_t* bcd) noexcept;

// Parses a number text (the form of ParseNumberText in value_text.h) into
// value x 10^scale (0 <= scale <= 18), rounding half away from zero; `exact`
// tells whether no non-zero digit was rounded away. False when the text is
// not a number or the result does not fit int64.
bool ParseBcdText(std::string_view text, int scale, std::int64_t& scaled, bool& exact);

}  // namespace tarn
