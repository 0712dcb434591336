// Pieces of TDataCursor shared by its implementation files: the walk spot,
// the operation bracket and the restart loop. Not for use outside the
// cursor.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "engine/cursor/cursor_index.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/storage/index_file.h"
#include "engine/table/data_directory.h"
#include "engine/table/table_brackets.h"

namespace tarn {

// A place in the leaves during a walk. `page` is the cursor's own leaf copy
// or the pinned page held by `pin`; no pin is held while another page is
// fetched (a fetch may drop the cache).
struct TDataCursor::TSpot {
  const TPage* page = nullptr;
  TPageRef pin;
  int index_slot = 0;  // the index walked
  int slot = 0;
  std::int64_t ordinal = 0;
  // Sibling hops so far; more than the file has pages means a cycle.
  std::int64_t hops = 0;

  bool Empty() const noexcept { return page == nullptr; }
  const std::uint8_t* Key() const noexcept { return page->Key(slot); }
  std::int32_t Record() const noexcept { return page->EntryValue(slot); }
};

// The operation bracket: the table's read-lock bracket for the duration of
// one operation (taken at once in the strict form or with the session's
// StrictChangeDetection, else lazily by a disk read), and the change check
// that re-synchronises the cursor. Check runs inside the restart loop, so a
// re-synchronisation that itself had to restart is simply repeated.
class TDataCursor::TAccess {
 public:
  TAccess(TDataCursor& cursor, bool strict)
      : cursor_(cursor),
        bracket_(*cursor.table_, (strict || cursor.table_->Settings().StrictChangeDetection) &&
                                     !cursor.no_locking_) {
    pending_ = bracket_.Changed();
  }
  TAccess(const TAccess&) = delete;
  TAccess& operator=(const TAccess&) = delete;

  // True when it re-synchronised.
  bool Check() {
    if (!pending_ && !cursor_.needs_resync_ && !cursor_.ChangeTest()) return false;
    pending_ = false;
    cursor_.Resync();
    return true;
  }
  // Ends the bracket, raising an unlock error.
  void Leave() { bracket_.Leave(); }

 private:
  TDataCursor& cursor_;
  TReadBracket bracket_;
  bool pending_ = false;
};

// Marks the cursor as building its bitmaps for the life of the object. A
// build left by an exception (a restart or an error) is half done: the
// cursor then re-synchronises at its next check, which builds them anew.
class TDataCursor::TBuildMark {
 public:
  explicit TBuildMark(TDataCursor& cursor)
      : cursor_(cursor), exceptions_(std::uncaught_exceptions()) {
    cursor_.building_bitmaps_ = true;
  }
  TBuildMark(const TBuildMark&) = delete;
  TBuildMark& operator=(const TBuildMark&) = delete;
  ~TBuildMark() {
    cursor_.building_bitmaps_ = false;
    if (std::uncaught_exceptions() > exceptions_) cursor_.needs_resync_ = true;
  }

 private:
  TDataCursor& cursor_;
  int exceptions_;
};

// Restarts allowed per operation; each restart took the read lock, so a
// second one is already unexpected.
inline constexpr int kMaxCursorRestarts = 16;

template <class Body>
void TDataCursor::Restartable(Body&& body) {
  for (int attempt = 0;; ++attempt) {
    try {
      body();
      return;
    } catch (const TRestart&) {
      if (attempt >= kMaxCursorRestarts) Raise(TARN_LOCKTIMEOUT);
    }
  }
}

template <class Change>
void TDataCursor::ChangeKeepingRecord(Change&& change) {
  // The image goes into the cursor's kept storage, handed back at the end
  // (a nested change finds it taken and allocates its own).
  std::vector<std::uint8_t> image = std::move(kept_image_);
  image.assign(record_.begin(), record_.end());
  struct TGiveBack {
    std::vector<std::uint8_t>& image;
    std::vector<std::uint8_t>& kept;
    ~TGiveBack() { kept = std::move(image); }
  } give_back{image, kept_image_};
  const std::int32_t record = CurrentRecordNumber();
  const bool was_bof = bof_;
  const bool was_eof = eof_;
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    change();
    RepositionOnRecord(image, record, was_bof, was_eof);
    ReadCurrentRecord(true);
  });
  access.Leave();
}

// Visits the entries of `index` in key order from the first key not below
// `from` (null: from the first entry) while `visit(key, record)` answers
// true. Holds at most one page pinned and never across a visit that reads
// records (visits must not read through the data file).
template <class Visit>
void TDataCursor::ScanEntries(const TCursorIndex& index, const std::uint8_t* from, Visit&& visit) {
  TSpot spot = from != nullptr ? DescendSeek(index, from, true) : DescendFirst(index);
  if (spot.Empty()) return;
  if (from != nullptr && index.Compare(spot.Key(), from) < 0 && !StepNext(spot)) return;
  do {
    if (!visit(spot.Key(), spot.Record())) return;
  } while (StepNext(spot));
}

}  // namespace tarn
