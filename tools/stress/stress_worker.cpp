/*
 * Runs one worker process of a stress run. TWorker opens a session with three cursors on the two
 * tables. For the run's seconds it picks random operations: appending, editing, deleting and
 * reading its own requests, appending events, incrementing shared counters and browsing. Each
 * operation body runs inside Attempt, which retries on engine refusals and gives up on lock
 * timeouts. The ledger changes only after an attempt succeeds, so it lists exactly what this
 * worker committed. Reads check its own records against the ledger and throw ECheckFailure on a
 * mismatch. RunWorker writes the ledger, prints "idle" or "failed ..." and waits for a line on
 * stdin before closing.
 */
#include "tools/stress/stress_worker.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

#include "app/schema/register_schema.h"
#include "engine/lib/engine_error.h"
#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "tools/stress/ledger.h"
#include "tools/stress/register_records.h"
#include "tools/stress/stress_content.h"

namespace tarn::stress {
namespace {

namespace rq = schema::request;
namespace ev = schema::event;

using TClock = std::chrono::steady_clock;

// A read that contradicts the ledger, or a change nobody but this worker
// could have made: the run has found a fault.
class ECheckFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Above this many live requests of its own a worker deletes more than it
// appends, so the tables keep a moderate size in long runs.
constexpr std::size_t kOwnRequestTarget = 150;

constexpr std::uint16_t kLockWaitMs = 10;
constexpr std::uint8_t kLockRetries = 5;

class TWorker {
 public:
  // Members are initialised in declaration order, so session_ exists before directory_ is opened
  // from it, and the cursors before the record accessors. `options` is kept by reference and must
  // outlive the worker.
  explicit TWorker(const TWorkerOptions& options)
      : options_(options),
        owner_(OwnerName(options.worker)),
        random_(options.seed),
        directory_(session_.OpenDirectory("", options.directory)),
        requests_(directory_),
        events_(directory_),
        browse_(directory_),
        request_(requests_),
        event_(events_),
        browsed_(browse_) {
    ledger_.worker = options.worker;
    // Every counter appears in the ledger, even with no increments.
    for (const std::int32_t id : options.counter_ids) ledger_.counters[id] = 0;
    // Half of the workers take the read lock around every operation.
    session_.SetStrictChangeDetection(options.worker % 2 == 0);
    // Record locks are held for milliseconds here, not for an operator's
    // seconds: shorter waits between the tries keep the run busy. (An
    // optimistic post waits for its record lock while it holds the write
    // lock, so a record held by a pessimistic editor stalls the table until
    // one of them gives up.)
    session_.SetLockWaitTime(kLockWaitMs);
    session_.SetLockRetryCount(kLockRetries);
  }

  TLedger& Ledger() noexcept { return ledger_; }

  // Must run before Run. requests_ stays on the primary index, browse_ is switched to "Time" and
  // events_ to "ID" after opening.
  void Open() {
    for (TDataCursor* cursor : {&requests_, &browse_}) {
      cursor->SetTableName(rq::kTable);
      cursor->OpenCursor();
    }
    browse_.SetIndexName(rq::kIndexTime);
    events_.SetTableName(ev::kTable);
    events_.OpenCursor();
    events_.SetIndexName(ev::kIndexID);
  }

  void Close() {
    for (TDataCursor* cursor : {&requests_, &events_, &browse_}) cursor->CloseCursor();
  }

  void Run() {
    const auto deadline = TClock::now() + std::chrono::milliseconds(
                                              static_cast<std::int64_t>(options_.seconds * 1000));
    while (TClock::now() < deadline) Step();
  }

 private:
  // Stats whose names begin with "retries" or "gave up" are left out of the operation count the
  // parent prints.
  void Count(const std::string& name, std::int64_t n = 1) { ledger_.stats[name] += n; }

  // Returns 0..n-1 by modulo, and 0 for n == 0; Below(10) yields 0..9.
  std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : random_() % n; }

  // 30% no memo, 50% 1..480 bytes, 20% 480..3479 bytes.
  std::uint32_t RandomMemoLength() {
    const std::uint32_t kind = Below(10);
    if (kind < 3) return 0;
    if (kind < 8) return 1 + Below(480);  // one block
    return 480 + Below(3000);             // a chain of blocks
  }

  void SetProtocol(bool pessimistic) {
    session_.SetLockProtocol(pessimistic ? TLockProtocol::lpPessimistic
                                         : TLockProtocol::lpOptimistic);
  }

  // Needs a non-empty ledger: Step appends whenever it is empty. The walk is linear in the number
  // of own requests.
  std::int32_t RandomOwn() {
    auto it = ledger_.requests.begin();
    std::advance(it, Below(static_cast<std::uint32_t>(ledger_.requests.size())));
    return it->first;
  }

  // Leaves the cursor out of any edit, with no blob buffers open.
  static void Cleanup(TDataCursor& cursor) {
    try {
      cursor.FreeAllBlobs(true);
      cursor.CancelRecord();
      cursor.ClearRange();
    } catch (const std::exception&) {
      // The next attempt starts from a fresh position all the same.
    }
  }

  // Runs `body` until it returns, handling the engine's refusals as the
  // register does: a locked record is tried again, a record changed by
  // another user is re-read and tried again (for a record of its own that is
  // a fault: nobody else changes it), a lock timeout gives up. False when
  // it gave up; other errors pass on.
  template <class Body>
  bool Attempt(const char* what, int tries, TDataCursor& cursor, bool own, Body&& body) {
    // With tries 5 the body runs at most five times and then counts "gave up: <what>". A lock
    // timeout gives up at once, whatever the count. A lock timeout during the Refresh is swallowed
    // and the loop tries again. ECheckFailure and other non-engine errors skip Cleanup and end the
    // run.
    for (int attempt = 1;; ++attempt) {
      try {
        body();
        return true;
      } catch (const ETarnEngineError& error) {
        Cleanup(cursor);
        switch (error.ErrorCode()) {
          case TARN_RECLOCKFAILED:
            Count("retries: record locked");
            break;
          case TARN_KEYORRECDELETED:
            if (own) throw ECheckFailure(std::string(what) + ": " + error.Message());
            Count("retries: record changed by another process");
            try {
              cursor.Refresh();
            } catch (const ETarnEngineError& refresh) {
              if (refresh.ErrorCode() != TARN_LOCKTIMEOUT) throw;
            }
            break;
          case TARN_LOCKTIMEOUT:
            Count("gave up: lock timeout");
            return false;
          default:
            throw;
        }
        if (attempt >= tries) {
          Count(std::string("gave up: ") + what);
          return false;
        }
      }
    }
  }

  // Not crowded: 18% append, 12% pessimistic edit, 10% optimistic edit, 20% counter, 6% event, 8%
  // delete, 16% read, 10% browse. Crowded: no appends, and deletes take picks 0..29 and 66..73, or
  // 38%.
  void Step() {
    const bool crowded = ledger_.requests.size() > kOwnRequestTarget;
    const std::uint32_t pick = Below(100);
    if (ledger_.requests.empty() || (!crowded && pick < 18)) return AppendRequest();
    if (pick < 30) return crowded ? DeleteOwn() : EditOwn(true, Below(2) == 0);
    if (pick < 40) return EditOwn(false, Below(2) == 0);
    if (pick < 60) return IncrementCounter(Below(2) == 0);
    if (pick < 66) return AppendEvent(RandomOwn());
    if (pick < 74) return DeleteOwn();
    if (pick < 90) return ReadOwn();
    return Browse();
  }

  // Labels like "p3-17" are unique per run. serial_ advances even when the append gives up, so
  // that label is never used.
  void AppendRequest() {
    const std::string label =
        "p" + std::to_string(options_.worker) + "-" + std::to_string(++serial_);
    const std::uint32_t memo_length = RandomMemoLength();
    std::int32_t id = 0;
    const bool done = Attempt("append", 5, requests_, false, [&] {
      TImage image = request_.NewImage();
      request_.FillRequest(image, label, 1, owner_);
      if (memo_length > 0) {
        request_.PutBlobValue(image, rq::kFreeText, MemoText(label, 1, memo_length));
      }
      requests_.AppendRecord(image.data());
      request_.FreeBlobs();
      id = request_.Int(image, rq::kID).value_or(0);
    });
    if (!done) return;
    // The ledger learns the request only once the append succeeded, with the ID read back from the
    // image.
    TOwnRequest& own = ledger_.requests[id];
    own.id = id;
    own.label = label;
    own.memo_length = memo_length;
    Count("appends of a request");
    // The register records the first event of every new request.
    AppendEvent(id);
  }

  // The serial is taken even if the append gives up, so serials may have gaps. Length is 20..2019
  // one time in four, else 20..319.
  void AppendEvent(std::int32_t id) {
    TOwnRequest& own = ledger_.requests.at(id);
    const std::int32_t serial = own.next_event++;
    const std::uint32_t length = 20 + Below(Below(4) == 0 ? 2000 : 300);
    const bool done = Attempt("append event", 5, events_, false, [&] {
      TImage image = event_.NewImage();
      event_.SetInt(image, ev::kID, id);
      event_.SetText(image, ev::kPerson, owner_);
      const TRequestValues values = RequestValues(own.label, serial);
      event_.SetDate(image, ev::kDate, values.date);
      event_.SetTime(image, ev::kTime, values.time);
      event_.PutBlobValue(image, ev::kEvent, EventText(own.label, serial, length));
      events_.AppendRecord(image.data());
      event_.FreeBlobs();
    });
    if (!done) return;
    // The stored length is the text's real size, because EventText never cuts below its prefix.
    own.events[serial] = static_cast<std::uint32_t>(EventText(own.label, serial, length).size());
    Count("appends of an event");
  }

  // Positions `requests_` on own request `own` and reads it into `image`,
  // checking it against the ledger.
  void ReadOwnRequest(const TOwnRequest& own, TImage& image, bool with_memo) {
    // Throws ECheckFailure on any mismatch. The memo is compared with its memo_version, not the
    // record's version, since an edit without the memo leaves the older memo text.
    if (!request_.SeekId(own.id)) {
      throw ECheckFailure("own request " + std::to_string(own.id) + " (" + own.label +
                          ") cannot be found");
    }
    if (requests_.GetCurRecord(image.data()) != 0) {
      throw ECheckFailure("own request " + std::to_string(own.id) + " cannot be read");
    }
    const std::string where = "own request " + std::to_string(own.id) + " (" + own.label + "): ";
    const std::string version = request_.Text(image, rq::kPhone);
    if (request_.Text(image, rq::kName) != own.label || version != std::to_string(own.version)) {
      throw ECheckFailure(where + "read \"" + request_.Text(image, rq::kName) + "\" version " +
                          version + ", ledger version " + std::to_string(own.version));
    }
    if (const std::string mismatch = request_.RequestMismatch(image); !mismatch.empty()) {
      throw ECheckFailure(where + mismatch);
    }
    if (with_memo) {
      const std::string memo = request_.BlobValue(image, rq::kFreeText);
      if (memo != MemoText(own.label, own.memo_version, own.memo_length)) {
        throw ECheckFailure(where + "memo of " + std::to_string(memo.size()) +
                            " bytes differs from the " + std::to_string(own.memo_length) +
                            " bytes written");
      }
    }
  }

  // Each retry reuses the same new version and reselects the protocol. Without a memo rewrite the
  // old memo length is kept.
  void EditOwn(bool pessimistic, bool with_memo) {
    TOwnRequest& own = ledger_.requests.at(RandomOwn());
    const std::int32_t version = own.version + 1;
    const std::uint32_t memo_length = with_memo ? RandomMemoLength() : own.memo_length;
    const bool done = Attempt("edit", 5, requests_, true, [&] {
      SetProtocol(pessimistic);
      TImage image = request_.Buffer();
      ReadOwnRequest(own, image, false);
      requests_.GetCurRecord(image.data(), true);
      request_.FillRequest(image, own.label, version, owner_);
      if (with_memo) {
        request_.PutBlobValue(image, rq::kFreeText, MemoText(own.label, version, memo_length));
      }
      requests_.ModifyRecord(image.data());
      request_.FreeBlobs();
    });
    if (!done) return;
    // Example: a memo written at version 2 and an edit to 3 without the memo leave memo_version 2,
    // so the memo still reads "<label> v2 ".
    own.version = version;
    if (with_memo) {
      own.memo_version = version;
      own.memo_length = memo_length;
    }
    Count(std::string("edits, ") + (pessimistic ? "pessimistic" : "optimistic") +
          (with_memo ? ", with the memo" : ""));
  }

  // Gets 20 tries because every process contends for the same few records. Each counter must end
  // equal to the sum of the successful increments over all ledgers.
  void IncrementCounter(bool pessimistic) {
    const std::int32_t id =
        options_.counter_ids[Below(static_cast<std::uint32_t>(options_.counter_ids.size()))];
    const bool done = Attempt("counter increment", 20, requests_, false, [&] {
      SetProtocol(pessimistic);
      if (!request_.SeekId(id)) throw ECheckFailure("counter " + std::to_string(id) + " is gone");
      TImage image = request_.Buffer();
      requests_.GetCurRecord(image.data());
      requests_.GetCurRecord(image.data(), true);
      // The count is the decimal text in "Phone"; a value that is not a number makes stoll throw
      // and ends the run.
      const std::int64_t value = std::stoll(request_.Text(image, rq::kPhone));
      request_.SetText(image, rq::kPhone, std::to_string(value + 1));
      // Now and then the edit is held a little, as an operator would.
      if (pessimistic && Below(4) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + Below(5)));
      }
      requests_.ModifyRecord(image.data());
    });
    if (!done) return;
    ++ledger_.counters[id];
    Count(std::string("counter increments, ") + (pessimistic ? "pessimistic" : "optimistic"));
  }

  // If an event delete gives up, the request stays with the events still listed in the ledger. The
  // request itself is deleted only once its event list is empty.
  void DeleteOwn() {
    const std::int32_t id = RandomOwn();
    TOwnRequest& own = ledger_.requests.at(id);
    // The events first, as the register deletes a request.
    while (!own.events.empty()) {
      std::int32_t serial = 0;
      // Takes whichever event comes first in the request's ID range, and accepts it only if its
      // text names this request's label and a serial still in the ledger.
      const bool done = Attempt("delete event", 5, events_, true, [&] {
        event_.RangeOfId(id);
        TImage image = event_.Buffer();
        if (events_.GetNextRecord(image.data()) != 0) {
          throw ECheckFailure("the events of own request " + std::to_string(id) + " are gone");
        }
        const std::optional<TEventTag> tag = ParseEventText(event_.BlobValue(image, ev::kEvent));
        if (!tag || tag->label != own.label || own.events.count(tag->serial) == 0) {
          throw ECheckFailure("own request " + std::to_string(id) + " has an unknown event");
        }
        events_.DeleteRecord(image.data());
        serial = tag->serial;
        events_.ClearRange();
      });
      if (!done) return;
      own.events.erase(serial);
      Count("deletes of an event");
    }
    const bool done = Attempt("delete request", 5, requests_, true, [&] {
      TImage image = request_.Buffer();
      ReadOwnRequest(own, image, false);
      requests_.DeleteRecord(image.data());
    });
    if (!done) return;
    ledger_.requests.erase(id);
    Count("deletes of a request");
  }

  // Reads the request with its memo, then scans its whole event range. The scan is cleared on each
  // retry, so only a complete pass is compared with the ledger.
  void ReadOwn() {
    const TOwnRequest& own = ledger_.requests.at(RandomOwn());
    const bool done = Attempt("read", 3, requests_, true, [&] {
      TImage image = request_.Buffer();
      ReadOwnRequest(own, image, true);
    });
    if (!done) return;
    std::map<std::int32_t, std::uint32_t> found;
    const bool events_read = Attempt("read events", 3, events_, true, [&] {
      found.clear();
      event_.RangeOfId(own.id);
      TImage image = event_.Buffer();
      while (events_.GetNextRecord(image.data()) == 0) {
        const std::string text = event_.BlobValue(image, ev::kEvent);
        const std::optional<TEventTag> tag = ParseEventText(text);
        // A text that cannot be parsed, has another label, repeats a serial, or differs from
        // EventText rebuilt at its own size is a fault.
        if (!tag || tag->label != own.label || !found.emplace(tag->serial, text.size()).second ||
            text != EventText(own.label, tag->serial, static_cast<std::uint32_t>(text.size()))) {
          throw ECheckFailure("own request " + std::to_string(own.id) + " (" + own.label +
                              "): the range holds a wrong event \"" + text.substr(0, 30) + "\"");
        }
      }
      events_.ClearRange();
    });
    if (!events_read) return;
    if (found != own.events) {
      throw ECheckFailure("own request " + std::to_string(own.id) + " (" + own.label +
                          "): " + std::to_string(found.size()) + " events in its range, " +
                          std::to_string(own.events.size()) + " in the ledger");
    }
    Count("reads of an own request and its event range");
  }

  // Starts at a random record number in "Time" order and checks up to 25 records. Records whose
  // Person is not a worker name are skipped, which includes the counters owned by "shared".
  void Browse() {
    const bool done = Attempt("browse", 3, browse_, false, [&] {
      const std::int32_t count = browse_.GetRecordCount();
      if (count == 0) return;
      browse_.SetToRecNo(1 + static_cast<std::int32_t>(Below(static_cast<std::uint32_t>(count))));
      TImage image = browsed_.Buffer();
      for (int i = 0; i < 25 && browse_.GetNextRecord(image.data()) == 0; ++i) {
        if (OwnerWorker(browsed_.Text(image, rq::kPerson)) == 0) continue;
        if (const std::string mismatch = browsed_.RequestMismatch(image); !mismatch.empty()) {
          throw ECheckFailure("browsing read a torn request \"" + browsed_.Text(image, rq::kName) +
                              "\":" + mismatch);
        }
      }
    });
    if (done) Count("browses of 25 requests");
  }

  const TWorkerOptions& options_;
  const std::string owner_;
  std::mt19937_64 random_;
  TDataSession session_;
  TDataDirectory& directory_;
  TDataCursor requests_;  // primary index
  TDataCursor events_;    // "ID" index
  TDataCursor browse_;    // "Time" index
  TRecordAccess request_;
  TRecordAccess event_;
  TRecordAccess browsed_;
  TLedger ledger_;
  // Per-worker label serial; starts at 0, so the first label ends in "-1".
  std::int64_t serial_ = 0;
};

}  // namespace

// Any exception, including ECheckFailure, ends the run but still leaves a ledger with its failure
// text.
int RunWorker(const TWorkerOptions& options) {
  TWorker worker(options);
  std::string failure;
  try {
    worker.Open();
    worker.Run();
  } catch (const std::exception& error) {
    failure = error.what();
    worker.Ledger().failure = failure;
  }
  {
    // The file is closed before the report is printed, so the ledger is complete on disk while the
    // worker idles.
    std::ofstream out(options.ledger_path);
    WriteLedger(worker.Ledger(), out);
  }
  std::cout << (failure.empty() ? "idle" : "failed " + failure) << std::endl;
  // Idle with the tables open until the parent has looked at the locks.
  std::string line;
  // Any line, or end of input, ends the wait.
  std::getline(std::cin, line);
  try {
    worker.Close();
  } catch (const std::exception& error) {
    std::cerr << "worker " << options.worker << ": closing failed: " << error.what() << '\n';
    return 1;
  }
  // Exits 1 after a fault or a failed close, and 0 otherwise.
  return failure.empty() ? 0 : 1;
}

}  // namespace tarn::stress
