// The words sample register content is made of: people, places, the
// register's reference lists and the texts operators write. Every generator
// of sample content (the demo register, the benchmarks, the stress runs)
// draws from these lists, so they all look like one organisation's register.
//
// Names are spelt in ASCII; NativeSpelling() gives them their Swedish
// letters where a register should show them (the demo register), while the
// benchmarks keep the ASCII forms, which both engines store alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarn::sample {

// A reference list entry with its colour text (a decimal RGB value or a
// colour name, as the register stores colours).
struct TColouredName {
  std::string_view name;
  std::string_view colour;
};

std::span<const std::string_view> FirstNames();
std::span<const std::string_view> LastNames();
std::span<const std::string_view> Streets();
std::span<const std::string_view> Towns();
std::span<const std::string_view> SubPlaces();
std::span<const std::string_view> Operators();
std::span<const std::string_view> Words();

// The reference lists, each entry with its colour.
std::span<const TColouredName> Areas();
std::span<const TColouredName> Problems();
std::span<const TColouredName> Priorities();  // most urgent first
std::span<const int> PriorityWeights();       // in percent, one per priority
std::span<const TColouredName> Services();
std::span<const TColouredName> EventTypes();

// `text` with every listed ASCII spelling of a name replaced by the name's
// Swedish spelling ("Sjoberg, Ringvagen 4" -> "Sjöberg, Ringvägen 4"). UTF-8.
std::string NativeSpelling(std::string_view text);

}  // namespace tarn::sample
