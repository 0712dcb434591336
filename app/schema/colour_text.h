// Colour texts of the register: how a display colour is stored in the
// "Colour" fields (at most 10 characters) and how it is read back.
//
// A colour value is a 24-bit RGB value with red in the low byte:
// value = red + 256 * green + 65536 * blue. It is stored either as its
// decimal text ("255" is red, "16711680" blue) or as the colour name
// "clBlack" (value 0), which the list editors write for entries that have
// no colour.
//
// There are two readers, and they differ on purpose:
//  - GridColour: the grids accept a decimal number only; any other text
//    (empty, "clBlack", a name, garbage) draws black.
//  - ParseColourText: the pick lists accept a colour name or a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::schema {

// Longest colour text a "Colour" field holds.
inline constexpr std::size_t kColourTextMaxLength = 10;
// Stored for entries without a colour.
inline constexpr std::string_view kBlackColourName = "clBlack";
// Largest colour value (white).
inline constexpr std::uint32_t kMaxColourValue = 0xFFFFFF;

// The colour value of three 0..255 components.
constexpr std::uint32_t ColourValue(std::uint8_t red, std::uint8_t green,
                                    std::uint8_t blue) noexcept {
  return red + 256u * green + 65536u * blue;
}
constexpr std::uint8_t RedOf(std::uint32_t value) noexcept { return value & 0xFF; }
constexpr std::uint8_t GreenOf(std::uint32_t value) noexcept { return (value >> 8) & 0xFF; }
constexpr std::uint8_t BlueOf(std::uint32_t value) noexcept { return (value >> 16) & 0xFF; }

// The stored text of a colour value: its decimal digits (at most 8, so it
// always fits the field). Only the low 24 bits of `value` are used.
std::string ColourText(std::uint32_t value);

// The grids' reading: the whole text as a decimal integer (an optional
// leading '+' or '-', then digits) in the range 0..0xFFFFFF, else 0 (black).
std::uint32_t GridColour(std::string_view text) noexcept;

// The pick lists' reading: a colour name (e.g. "clBlack", "clRed",
// "clMoneyGreen"; letter case ignored), a decimal integer, or a hexadecimal
// integer written "$00FF00". Blanks around the text are ignored. Answers
// nullopt for any other text, for an empty text and for numbers outside
// 0..0xFFFFFF, so the caller decides how such an item is drawn.
std::optional<std::uint32_t> ParseColourText(std::string_view text) noexcept;

}  // namespace tarn::schema
