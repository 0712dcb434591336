/*
 * Derives every value of a stress record from its label and version, or its serial, so a checker
 * can recompute what a record must hold without storing it. A 64-bit hash of label and version
 * picks each field, and different shifts of the hash feed different choices. Memo and event texts
 * are built from repeated patterns, and event and owner texts can be parsed back.
 */
#include "tools/stress/stress_content.h"

#include <charconv>
#include <span>

#include "sample/vocabulary.h"

namespace tarn::stress {
namespace {

// Mixes in each label byte, then the four version bytes low byte first, by xor and multiply; the
// final xor folds high bits into the low ones that the modulo picks below use.
std::uint64_t Hash(std::string_view label, std::int32_t version) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : label) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
  for (int i = 0; i < 4; ++i) {
    h = (h ^ ((static_cast<std::uint32_t>(version) >> (8 * i)) & 0xFF)) * 1099511628211ull;
  }
  return h ^ (h >> 29);
}

constexpr std::string_view kOwnerPrefix = "stress";

// The entry of `list` that `bits` choose.
template <class T>
const T& Choose(std::span<const T> list, std::uint64_t bits) {
  return list[bits % list.size()];
}

}  // namespace

TRequestValues RequestValues(std::string_view label, std::int32_t version) {
  const std::uint64_t h = Hash(label, version);
  TRequestValues v;
  // Dates cover 400 consecutive days starting at 738000.
  v.date = 738000 + static_cast<std::int32_t>(h % 400);
  // A whole minute of the day in milliseconds, at most 1439 * 60000 = 86,340,000.
  v.time = static_cast<std::int32_t>((h >> 9) % 1440) * 60000;
  v.address = std::string(Choose(sample::Streets(), h >> 17)) + " " + std::to_string(version) +
              " " + std::string(label);
  v.sub = std::string(Choose(sample::SubPlaces(), h >> 20));
  v.area = std::string(Choose(sample::Areas(), h >> 24).name);
  v.problem = std::string(Choose(sample::Problems(), h >> 28).name);
  v.priority = std::string(Choose(sample::Priorities(), h >> 32).name);
  const sample::TColouredName& service = Choose(sample::Services(), h >> 36);
  v.service = std::string(service.name);
  v.colour = std::string(service.colour);
  // The top bit of the hash decides "Planned".
  v.planned = ((h >> 63) & 1) != 0;
  return v;
}

std::string MemoText(std::string_view label, std::int32_t version, std::uint32_t length) {
  const std::string unit = std::string(label) + " v" + std::to_string(version) + " ";
  std::string text;
  text.reserve(length);
  while (text.size() < length) text += unit;
  text.resize(length);
  return text;
}

std::string EventText(std::string_view label, std::int32_t serial, std::uint32_t length) {
  std::string text = "ev " + std::string(label) + " #" + std::to_string(serial) + " ";
  // The prefix is kept whole, so a length shorter than it yields the prefix alone. Example: label
  // "x", serial 3, length 10: "ev x #3 " has 8 characters, then 'a' + 3 = 'd' and 'a' + 10 = 'k'
  // give "ev x #3 dk".
  for (std::uint32_t i = 0; text.size() < length; ++i) {
    text += static_cast<char>('a' + (i * 7 + static_cast<std::uint32_t>(serial)) % 26);
  }
  return text;
}

std::optional<TEventTag> ParseEventText(std::string_view text) {
  if (text.substr(0, 3) != "ev ") return std::nullopt;
  const std::size_t hash = text.find(" #", 3);
  if (hash == std::string_view::npos) return std::nullopt;
  TEventTag tag;
  tag.label = std::string(text.substr(3, hash - 3));
  const char* begin = text.data() + hash + 2;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(begin, end, tag.serial);
  // The serial must be followed by a space, as EventText writes it, so a text that ends right
  // after the digits is rejected.
  if (error != std::errc() || stop == end || *stop != ' ') return std::nullopt;
  return tag;
}

std::string OwnerName(int worker) { return std::string(kOwnerPrefix) + std::to_string(worker); }

int OwnerWorker(std::string_view owner) {
  if (owner.substr(0, kOwnerPrefix.size()) != kOwnerPrefix) return 0;
  int worker = 0;
  const char* begin = owner.data() + kOwnerPrefix.size();
  const char* end = owner.data() + owner.size();
  const auto [stop, error] = std::from_chars(begin, end, worker);
  // "stress3" gives 3; "stress", "stress0", "stress-1" and "stress3x" give 0.
  return error == std::errc() && stop == end && worker > 0 ? worker : 0;
}

}  // namespace tarn::stress
