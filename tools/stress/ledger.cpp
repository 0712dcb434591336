/*
 * Turns a worker's ledger into line-oriented text and back, in the format the header lays out.
 * WriteLedger emits the worker line, then each request followed by its own event lines, then
 * counters, stats and an optional failure. ReadLedger rebuilds the maps line by line and relies on
 * that order, because an event line is only accepted after the request line of its ID.
 */
#include "tools/stress/ledger.h"

#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace tarn::stress {

void WriteLedger(const TLedger& ledger, std::ostream& out) {
  out << "worker " << ledger.worker << '\n';
  for (const auto& [id, request] : ledger.requests) {
    out << "request " << id << ' ' << request.version << ' ' << request.memo_version << ' '
        << request.memo_length << ' ' << request.next_event << ' ' << request.label << '\n';
    for (const auto& [serial, length] : request.events) {
      out << "event " << id << ' ' << serial << ' ' << length << '\n';
    }
  }
  for (const auto& [id, increments] : ledger.counters) {
    out << "counter " << id << ' ' << increments << '\n';
  }
  // The value goes before the name so that the name, read back as the rest of the line, may hold
  // spaces.
  for (const auto& [name, value] : ledger.stats) out << "stat " << value << ' ' << name << '\n';
  if (!ledger.failure.empty()) out << "failure " << ledger.failure << '\n';
}

TLedger ReadLedger(std::istream& in) {
  TLedger ledger;
  std::string line;
  // number is the 1-based line number quoted in the error text.
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    bool ok = true;
    if (kind == "worker") {
      ok = static_cast<bool>(words >> ledger.worker);
    } else if (kind == "request") {
      TOwnRequest request;
      ok = static_cast<bool>(words >> request.id >> request.version >> request.memo_version >>
                             request.memo_length >> request.next_event >> request.label);
      // A second request line with the same ID replaces the whole entry, including any events read
      // for it so far.
      if (ok) ledger.requests[request.id] = request;
    } else if (kind == "event") {
      std::int32_t id = 0;
      std::int32_t serial = 0;
      std::uint32_t length = 0;
      ok = static_cast<bool>(words >> id >> serial >> length) && ledger.requests.count(id) == 1;
      if (ok) ledger.requests[id].events[serial] = length;
    } else if (kind == "counter") {
      std::int32_t id = 0;
      std::int64_t increments = 0;
      ok = static_cast<bool>(words >> id >> increments);
      if (ok) ledger.counters[id] = increments;
    } else if (kind == "stat") {
      std::int64_t value = 0;
      std::string name;
      ok = static_cast<bool>(words >> value) && std::getline(words >> std::ws, name);
      if (ok) ledger.stats[name] = value;
    } else if (kind == "failure") {
      // The failure text is the rest of the line and is never rejected.
      std::getline(words >> std::ws, ledger.failure);
    } else {
      ok = false;
    }
    // An unknown kind, a blank line, a field that does not parse, or an event whose request is not
    // yet known raises here.
    if (!ok) throw std::runtime_error("ledger line " + std::to_string(number) + ": " + line);
  }
  return ledger;
}

}  // namespace tarn::stress
