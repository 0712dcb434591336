// Generated register content: service requests and their events as an
// organisation records them over some months. Deterministic for a given
// seed on every machine, so the benchmarks load exactly the same rows into
// each engine and a demo register can be made again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::sample {

struct TRequestRow {
  std::int32_t date = 0;  // day number, 1 January 0001 = 1
  std::int32_t time = 0;  // milliseconds since midnight, whole minutes
  std::string person;
  std::string name;
  std::string address;
  std::string phone;
  std::string sub;  // empty for none
  std::string area;
  std::string problem;
  std::string priority;
  std::string service;
  std::string colour;     // the colour of its service
  std::string free_text;  // empty for no memo
  bool planned = false;
};

struct TEventRow {
  std::int32_t request_id = 0;  // 1-based position of its request
  std::string text;
  std::string person;
  std::int32_t date = 0;
  std::int32_t time = 0;
};

// `count` requests in the order they were recorded (date and time rising),
// spread over the `days` days that end with `last_day`.
std::vector<TRequestRow> MakeRequests(std::size_t count, std::int32_t last_day, int days,
                                      std::uint64_t seed);

// The events of the requests: the first one "---Service request recorded---"
// (or "---Planned event recorded---") at the request's own time, then 0 to 3
// more of the event types, each later than the one before (they may lie past
// the requests' last day). Ordered by date and time, as operators add them:
// the events of one request lie apart from each other. A follow-up's note
// starts on a new line ("\n").
std::vector<TEventRow> MakeEvents(const std::vector<TRequestRow>& requests, std::uint64_t seed);

// Today's day number (1 January 0001 = 1).
std::int32_t TodayDayNumber();

}  // namespace tarn::sample
