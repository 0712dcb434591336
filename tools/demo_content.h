// Sample content of a register for `tarn create-register --demo`: the
// reference lists with their colours, a few hundred service requests spread
// over the months before a given day, and their events, as an organisation
// records them. Texts are UTF-8 and hold only characters of Windows-1252.
//
// Deterministic: the same seed and the same last day give the same content
// on every machine (the random numbers come from std::mt19937, whose
// sequence the C++ standard fixes, and no library distribution is used).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::tool {

// One entry of a reference list: its name and colour text.
struct TDemoListEntry {
  std::string name;
  std::string colour;
};

struct TDemoRequest {
  std::int32_t date = 0;  // day number, 1 January 0001 = 1
  std::int32_t time = 0;  // milliseconds since midnight, whole minutes
  std::string person;
  std::string name;
  std::string address;
  std::string phone;
  std::string sub;  // may be empty (null)
  std::string area;
  std::string problem;
  std::string priority;
  std::string service;
  std::string colour;     // the colour of its service
  std::string free_text;  // may be empty (no memo); lines end with CR LF
  bool planned = false;
};

struct TDemoEvent {
  std::int32_t request = 0;  // the request's ID: its 1-based position
  std::string text;          // lines end with CR LF
  std::string person;
  std::int32_t date = 0;
  std::int32_t time = 0;
};

struct TDemoContent {
  std::vector<TDemoListEntry> areas;
  std::vector<TDemoListEntry> problems;
  std::vector<TDemoListEntry> priorities;
  std::vector<TDemoListEntry> event_types;
  std::vector<TDemoListEntry> services;
  // In the order they were recorded (date and time rising).
  std::vector<TDemoRequest> requests;
  // In the order they were recorded: each request's first event ("---Service
  // request recorded---" or "---Planned event recorded---") at the request's
  // own date and time, then up to four follow-ups, none after `last_day`.
  std::vector<TDemoEvent> events;
};

inline constexpr int kDemoRequestCount = 300;
inline constexpr int kDemoDays = 180;

// The content for `seed`, with requests on the kDemoDays days that end
// with `last_day` (a day number).
TDemoContent MakeDemoContent(std::uint32_t seed, std::int32_t last_day);

}  // namespace tarn::tool
