#include "app/schema/colour_text.h"

#include <array>
#include <charconv>

#include "app/schema/register_schema.h"

namespace tarn::schema {
namespace {

struct TNamedColour {
  std::string_view name;
  std::uint32_t value;
};

// The standard colour names a colour text may use, with their values
// (red in the low byte).
constexpr std::array<TNamedColour, 22> kNamedColours{{
    {"clBlack", 0x000000},      {"clMaroon", 0x000080},  {"clGreen", 0x008000},
    {"clOlive", 0x008080},      {"clNavy", 0x800000},    {"clPurple", 0x800080},
    {"clTeal", 0x808000},       {"clGray", 0x808080},    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},        {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},       {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},      {"clLtGray", 0xC0C0C0},  {"clDkGray", 0x808080},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
}};

// Parses the whole text as an integer in `base`, with an optional sign for
// base 10. nullopt when anything is left over or the value is no colour.
std::optional<std::uint32_t> ParseNumber(std::string_view text, int base) noexcept {
  bool negative = false;
  if (base == 10 && !text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc() || stop != end) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  if (value > kMaxColourValue) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::string_view TrimBlanks(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string ColourText(std::uint32_t value) { return std::to_string(value & kMaxColourValue); }

std::uint32_t GridColour(std::string_view text) noexcept {
  return ParseNumber(text, 10).value_or(0);
}

std::optional<std::uint32_t> ParseColourText(std::string_view text) noexcept {
  text = TrimBlanks(text);
  for (const TNamedColour& colour : kNamedColours) {
    if (SameName(colour.name, text)) return colour.value;
  }
  if (!text.empty() && text.front() == '$') return ParseNumber(text.substr(1), 16);
  return ParseNumber(text, 10);
}

}  // namespace tarn::schema
