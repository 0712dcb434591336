// Sample content of a register for `tarn create-register --demo`: the
// reference lists with their colours, a few hundred service requests spread
// over the months before a given day, and their events, with names in their
// Swedish spelling and line breaks as the program stores them (CR LF). Texts
// are UTF-8 and hold only characters of Windows-1252.
//
// Deterministic: the same seed and the same last day give the same content
// on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample/register_content.h"

namespace tarn::sample {

// One entry of a reference list: its name and colour text.
struct TListEntry {
  std::string name;
  std::string colour;
};

struct TDemoContent {
  std::vector<TListEntry> areas;
  std::vector<TListEntry> problems;
  std::vector<TListEntry> priorities;
  std::vector<TListEntry> event_types;
  std::vector<TListEntry> services;
  // In the order they were recorded (date and time rising); a request's ID
  // is its 1-based position.
  std::vector<TRequestRow> requests;
  // In the order they were recorded, none after the last day.
  std::vector<TEventRow> events;
};

inline constexpr int kDemoRequestCount = 300;
inline constexpr int kDemoDays = 180;

// The content for `seed`, with requests on the kDemoDays days that end
// with `last_day` (a day number).
TDemoContent MakeDemoContent(std::uint32_t seed, std::int32_t last_day);

}  // namespace tarn::sample
