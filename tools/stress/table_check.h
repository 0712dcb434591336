// Compares the register tables Request and Event in a directory with what
// the writers' ledgers say must be there (record contents follow
// stress_content.h). Reads through a session of its own, in shared mode, so
// other processes may keep the tables open meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarn::stress {

struct TExpectedRequest {
  std::string owner;
  std::string label;
  std::int32_t version = 1;
  std::int32_t memo_version = 1;  // the memo is MemoText(label, memo_version, memo_length)
  std::uint32_t memo_length = 0;
  std::map<std::int32_t, std::uint32_t> events;  // serial -> text length
};

// A change cut off by a kill: the request must be found whole in one of
// `states` (as before or as after the change), or, when `may_be_absent`,
// not at all.
struct TInFlightChange {
  std::vector<TExpectedRequest> states;
  bool may_be_absent = false;
};

struct TExpectation {
  std::map<std::int32_t, TExpectedRequest> requests;  // by ID
  std::map<std::int32_t, std::int64_t> counters;      // counter ID -> value
  // Requests whose last change may or may not have reached the table (the
  // change in flight when a writer was killed): present or not, in any
  // state. Found ones are reported in TTableState::uncertain.
  std::set<std::string> uncertain_labels;
  // Requests found earlier in an uncertain state: they must keep the
  // fingerprint they had.
  std::map<std::int32_t, std::string> frozen;  // ID -> Fingerprint
  // Requests whose change was cut off, by label (not in `requests`).
  std::map<std::string, TInFlightChange> in_flight;
  bool check_events = true;
};

struct TTableState {
  std::vector<std::string> problems;
  std::int64_t requests = 0;  // records read
  std::int64_t events = 0;
  // Records found with an uncertain label: ID -> (label, fingerprint).
  std::map<std::int32_t, std::pair<std::string, std::string>> uncertain;
  // Requests of `in_flight` found whole: ID -> the state they are in.
  std::map<std::int32_t, TExpectedRequest> settled;
};

// Reads both tables (Event only when `expectation.check_events`) and lists
// every difference: a record missing, one that should not be there, or one
// whose fields, memo or events differ. Engine errors while reading become
// problems too.
TTableState CheckTables(const std::string& directory, const TExpectation& expectation);

}  // namespace tarn::stress
