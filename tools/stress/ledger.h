// The ledger of one stress worker: exactly what it changed in the tables,
// kept as the changes return (a change that raised is not in it), and its
// operation counts. The worker writes it to a text file at the end; the
// parent reads every ledger and compares them with the tables.
//
// File format, one item per line:
//   worker <n>
//   request <id> <version> <memo version> <memo length> <next event serial> <label>
//   event <request id> <serial> <length>
//   counter <counter id> <increments>
//   stat <value> <name...>
//   failure <text...>
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace tarn::stress {

struct TOwnRequest {
  std::int32_t id = 0;
  std::string label;
  std::int32_t version = 1;
  // The memo is MemoText(label, memo_version, memo_length): it was last
  // written at that version.
  std::int32_t memo_version = 1;
  std::uint32_t memo_length = 0;
  std::map<std::int32_t, std::uint32_t> events;  // serial -> text length
  std::int32_t next_event = 1;
};

struct TLedger {
  int worker = 0;
  std::map<std::int32_t, TOwnRequest> requests;   // live own requests by ID
  std::map<std::int32_t, std::int64_t> counters;  // counter ID -> increments made
  std::map<std::string, std::int64_t> stats;      // operation and retry counts
  std::string failure;                            // why the worker stopped early
};

void WriteLedger(const TLedger& ledger, std::ostream& out);
// Raises std::runtime_error naming the line for a malformed ledger.
TLedger ReadLedger(std::istream& in);

}  // namespace tarn::stress
