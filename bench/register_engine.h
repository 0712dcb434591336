// One engine holding the register's Request and Event tables, seen by the
// benchmark's workloads. Tarnvik and SQLite each implement it; the harness
// times the calls and compares their digests, so both engines provably did
// the same work with the same results.
//
// Digests: each workload folds what it read (identities, texts, counts) into
// a 64-bit value with Mix, in the order it read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sample/register_content.h"

namespace tarn::bench {

inline std::uint64_t Mix(std::uint64_t digest, std::uint64_t value) {
  digest ^= value + 0x9E3779B97F4A7C15ull + (digest << 6) + (digest >> 2);
  return digest;
}
inline std::uint64_t MixText(std::uint64_t digest, std::string_view text) {
  for (const char c : text) digest = Mix(digest, static_cast<unsigned char>(c));
  return Mix(digest, text.size());
}

class TRegisterEngine {
 public:
  virtual ~TRegisterEngine() = default;
  virtual std::string Name() const = 0;

  // Removes any earlier files and creates the empty Request and Event tables.
  virtual void Create() = 0;
  // Copies the current files into `other`'s place (the engines' own file
  // formats; `other` must be closed).
  virtual void CopyTo(TRegisterEngine& other) = 0;

  // B1: all requests in one go (Tarnvik: an exclusive table; SQLite: one
  // transaction). Answers the record count afterwards.
  virtual std::uint64_t BulkLoadRequests(const std::vector<TRequestRow>& rows) = 0;
  // Set-up for B5: the events, loaded the same way (not timed).
  virtual std::uint64_t BulkLoadEvents(const std::vector<TEventRow>& rows) = 0;
  // B2: each request appended on its own and written through (Tarnvik: a
  // shared table; SQLite: autocommit).
  virtual std::uint64_t AppendEach(const std::vector<TRequestRow>& rows) = 0;
  // B3: the requests with these IDs, read by primary key.
  virtual std::uint64_t FindByID(const std::vector<std::int32_t>& ids) = 0;
  // B4: every request in "Time" order (date, time, ID).
  virtual std::uint64_t WalkTimeOrder() = 0;
  // B5: for each request ID, the number of its events and the events.
  virtual std::uint64_t EventsOf(const std::vector<std::int32_t>& ids) = 0;
  // B6: the requests at these 1-based positions in "Time" order.
  virtual std::uint64_t JumpToPositions(const std::vector<std::int32_t>& positions) = 0;
  // B7: open the request table as the main window does at start-up and read
  // the newest `rows` rows of the grid plus the newest request's free text.
  virtual std::uint64_t OpenNewest(int rows) = 0;
};

}  // namespace tarn::bench
