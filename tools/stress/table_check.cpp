/*
 * Checks the Request and Event tables of a directory against a TExpectation built from the
 * writers' ledgers and collects every difference as a text in a TTableState. TChecker opens its
 * own session, reads every Request record once and sorts each into one of five cases: counter,
 * cut-off change, frozen, ledger request or uncertain. It then reads the events through the ID
 * index. Each pass ends with a sweep over the expectation for entries never seen. Reading errors
 * end the check but keep the problems already found.
 */
#include "tools/stress/table_check.h"

#include <functional>

#include "app/schema/register_schema.h"
#include "engine/lib/engine_error.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "tools/stress/register_records.h"
#include "tools/stress/stress_content.h"

namespace tarn::stress {
namespace {

namespace rq = schema::request;
namespace ev = schema::event;

// Packs the fields the checks compare, plus the memo's length and hash, into one string, so that a
// record seen in an uncertain state can later be required to stay exactly as it was.
std::string Fingerprint(const TRecordAccess& access, TImage& image) {
  const std::string memo = access.BlobValue(image, rq::kFreeText);
  return access.Text(image, rq::kName) + "|" + access.Text(image, rq::kPhone) + "|" +
         access.Text(image, rq::kPerson) + "|" + access.RequestMismatch(image) + "|" +
         std::to_string(memo.size()) + "|" + std::to_string(std::hash<std::string>{}(memo));
}

// Runs once per check: Run moves state_ out, so a second call would start from a moved-from state.
class TChecker {
 public:
  // session_ is declared before directory_, so it is built first and the directory reference taken
  // from it stays valid for the checker's lifetime.
  TChecker(const std::string& directory, const TExpectation& expectation)
      : directory_(session_.OpenDirectory("", directory)), expectation_(expectation) {}

  TTableState Run() {
    try {
      CheckRequests();
      if (expectation_.check_events) CheckEvents();
    } catch (const std::exception& error) {
      // Problems found before the failure stay in the list; for example, a failure while reading
      // events still reports every request problem already recorded.
      Problem(std::string("reading the tables failed: ") + error.what());
    }
    return std::move(state_);
  }

 private:
  void Problem(const std::string& text) { state_.problems.push_back(text); }

  void CheckRequests() {
    TDataCursor cursor(directory_);
    cursor.SetTableName(rq::kTable);
    cursor.OpenCursor();
    const TRecordAccess access(cursor);
    TImage image = access.Buffer();
    // IDs of every request record read, used by the sweeps after the loop to report missing
    // requests, frozen records and counters.
    std::set<std::int32_t> seen;
    std::set<std::string> seen_in_flight;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(image.data()) == 0) {
      ++state_.requests;
      // A record without an ID is treated as ID 0.
      const std::int32_t id = access.Int(image, rq::kID).value_or(0);
      seen.insert(id);
      const std::string owner = access.Text(image, rq::kPerson);
      const std::string label = access.Text(image, rq::kName);
      const std::string where = "Request ID " + std::to_string(id) + " (\"" + label + "\"): ";
      // Counter records are told apart by owner alone and compared only on the value kept in the
      // phone field; they never reach the ledger checks below.
      if (owner == kCounterOwner) {
        const auto counter = expectation_.counters.find(id);
        if (counter == expectation_.counters.end()) {
          Problem(where + "a counter nobody made");
        } else if (access.Text(image, rq::kPhone) != std::to_string(counter->second)) {
          Problem(where + "the counter holds " + access.Text(image, rq::kPhone) +
                  ", the ledgers add up to " + std::to_string(counter->second));
        }
        continue;
      }
      // Cut-off changes are looked up by label, not ID, before any ID lookup, because such a
      // request is not in `requests` and its ID may be new.
      if (const auto flight = expectation_.in_flight.find(label);
          flight != expectation_.in_flight.end()) {
        seen_in_flight.insert(label);
        MatchInFlight(access, image, flight->second, id, where);
        continue;
      }
      if (const auto frozen = expectation_.frozen.find(id); frozen != expectation_.frozen.end()) {
        const std::string now = Fingerprint(access, image);
        if (now != frozen->second) {
          Problem(where + "changed from [" + frozen->second + "] to [" + now + "]");
        }
        continue;
      }
      const auto expected = expectation_.requests.find(id);
      if (expected == expectation_.requests.end()) {
        // An ID no ledger knows is tolerated only when its label is uncertain; its fingerprint is
        // then handed back so a later check can freeze it.
        if (expectation_.uncertain_labels.count(label) == 1) {
          state_.uncertain[id] = {label, Fingerprint(access, image)};
        } else {
          Problem(where + "is in no ledger (owner \"" + owner + "\", version \"" +
                  access.Text(image, rq::kPhone) + "\")");
        }
        continue;
      }
      const TExpectedRequest& want = expected->second;
      // A ledger request whose label is uncertain may be in any state, so it is only recorded, not
      // compared.
      if (expectation_.uncertain_labels.count(want.label) == 1) {
        state_.uncertain[id] = {label, Fingerprint(access, image)};
        continue;
      }
      CheckRequest(access, image, want, where);
    }
    for (const auto& [id, want] : expectation_.requests) {
      // A missing request is a problem unless its label is uncertain, since its creation may not
      // have reached the table.
      if (seen.count(id) == 0 && expectation_.uncertain_labels.count(want.label) == 0) {
        Problem("Request ID " + std::to_string(id) + " (\"" + want.label + "\", version " +
                std::to_string(want.version) + ") is missing");
      }
    }
    for (const auto& [label, change] : expectation_.in_flight) {
      // An absent cut-off request is accepted only when `may_be_absent` is set.
      if (seen_in_flight.count(label) == 0 && !change.may_be_absent) {
        Problem("Request \"" + label + "\", whose change was cut off, is missing");
      }
    }
    for (const auto& [id, fingerprint] : expectation_.frozen) {
      if (seen.count(id) == 0) {
        Problem("Request ID " + std::to_string(id) + " [" + fingerprint + "] is missing");
      }
    }
    for (const auto& [id, value] : expectation_.counters) {
      if (seen.count(id) == 0) Problem("counter ID " + std::to_string(id) + " is missing");
    }
  }

  // A request whose change was cut off must be whole in one of its states.
  void MatchInFlight(const TRecordAccess& access, TImage& image, const TInFlightChange& change,
                     std::int32_t id, const std::string& where) {
    std::vector<std::string> kept;
    kept.swap(state_.problems);
    std::string reasons;
    for (const TExpectedRequest& want : change.states) {
      state_.problems.clear();
      CheckRequest(access, image, want, where);
      if (state_.problems.empty()) {
        state_.problems.swap(kept);
        state_.settled[id] = want;
        return;
      }
      for (const std::string& problem : state_.problems) reasons += "\n      " + problem;
    }
    state_.problems.swap(kept);
    Problem(where +
            "its change was cut off, and it is in none of the states before and after:" + reasons);
  }

  void CheckRequest(const TRecordAccess& access, TImage& image, const TExpectedRequest& want,
                    const std::string& where) {
    const std::string label = access.Text(image, rq::kName);
    const std::string version = access.Text(image, rq::kPhone);
    // A wrong label or owner makes the other comparisons meaningless, so the check stops after one
    // problem; the same holds for a wrong version.
    if (label != want.label || access.Text(image, rq::kPerson) != want.owner) {
      Problem(where + "expected \"" + want.label + "\" of \"" + want.owner + "\"");
      return;
    }
    if (version != std::to_string(want.version)) {
      Problem(where + "has version " + version + ", the ledger says " +
              std::to_string(want.version));
      return;
    }
    if (const std::string mismatch = access.RequestMismatch(image); !mismatch.empty()) {
      Problem(where + "fields differ:" + mismatch);
    }
    const std::string memo = access.BlobValue(image, rq::kFreeText);
    // The memo is regenerated from label, memo version and length and compared byte for byte.
    if (memo != MemoText(want.label, want.memo_version, want.memo_length)) {
      Problem(where + "memo of " + std::to_string(memo.size()) + " bytes differs from the " +
              std::to_string(want.memo_length) + " bytes written");
    }
  }

  // Events are matched only against `requests` and uncertain labels. An event whose text does not
  // parse, whose serial is not in the ledger, or which appears twice is reported.
  void CheckEvents() {
    TDataCursor cursor(directory_);
    cursor.SetTableName(ev::kTable);
    cursor.OpenCursor();
    cursor.SetIndexName(ev::kIndexID);
    const TRecordAccess access(cursor);
    TImage image = access.Buffer();
    std::map<std::int32_t, std::set<std::int32_t>> seen;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(image.data()) == 0) {
      ++state_.events;
      const std::int32_t id = access.Int(image, ev::kID).value_or(0);
      const std::string text = access.BlobValue(image, ev::kEvent);
      const std::optional<TEventTag> tag = ParseEventText(text);
      const std::string where = "Event of request " + std::to_string(id) + " (\"" +
                                text.substr(0, std::min<std::size_t>(text.size(), 24)) + "\"): ";
      if (!tag) {
        Problem(where + "not an event text");
        continue;
      }
      const auto request = expectation_.requests.find(id);
      if (request == expectation_.requests.end() ||
          expectation_.uncertain_labels.count(tag->label) == 1) {
        if (expectation_.uncertain_labels.count(tag->label) == 0) {
          Problem(where + "belongs to no request of a ledger");
        }
        continue;
      }
      const TExpectedRequest& want = request->second;
      const auto length = want.events.find(tag->serial);
      if (tag->label != want.label || length == want.events.end()) {
        Problem(where + "is in no ledger");
        continue;
      }
      // seen[id] keeps the serials met so far for that request; a second insert of the same serial
      // fails and marks a duplicate.
      if (!seen[id].insert(tag->serial).second) Problem(where + "appears twice");
      if (text != EventText(want.label, tag->serial, length->second)) {
        Problem(where + "text differs from the one written");
      }
      if (access.Text(image, ev::kPerson) != want.owner) Problem(where + "owner differs");
    }
    // Every serial in a ledger's events map must have been met, except for uncertain requests.
    for (const auto& [id, want] : expectation_.requests) {
      if (expectation_.uncertain_labels.count(want.label) == 1) continue;
      for (const auto& [serial, length] : want.events) {
        if (seen[id].count(serial) == 0) {
          Problem("Event #" + std::to_string(serial) + " of request " + std::to_string(id) +
                  " (\"" + want.label + "\") is missing");
        }
      }
    }
  }

  TDataSession session_;
  TDataDirectory& directory_;
  const TExpectation& expectation_;
  TTableState state_;
};

}  // namespace

TTableState CheckTables(const std::string& directory, const TExpectation& expectation) {
  return TChecker(directory, expectation).Run();
}

}  // namespace tarn::stress
