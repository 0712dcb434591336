// TDataCursor: change detection, re-synchronisation, Refresh, and the two
// calls the data file makes into the cursor (TCursorLink).
#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/cursor/cursor_internal.h"

namespace tarn {

bool TDataCursor::ChangeTest() const noexcept {
  if (!open_ || no_locking_) return false;
  // An exclusive cursor alone on its table object cannot be overtaken; once
  // a clone shares the table, either of them may change it.
  if (exclusive_ && !shares_exclusive_ && table_->CursorCount() <= 1) return false;
  return !(table_->ChangeCounters() == snapshot_);
}

void TDataCursor::TakeSnapshot() noexcept { snapshot_ = table_->ChangeCounters(); }

TDataCursor::TSavedPosition TDataCursor::SavePosition() const {
  TSavedPosition saved;
  saved.bof = bof_;
  saved.eof = eof_;
  if (natural_) {
    saved.record = record_number_;
  } else if (leaf_ != nullptr && slot_ >= 1 && slot_ <= leaf_->Count() && index_ != nullptr) {
    std::memcpy(saved.key.data(), leaf_->Key(slot_),
                static_cast<std::size_t>(leaf_->Settings().key_length));
    saved.record = leaf_->EntryValue(slot_);
  }
  return saved;
}

void TDataCursor::Resync() {
  needs_resync_ = false;
  // A re-synchronisation left by an exception (a restart or an error) may
  // have moved part of the state: the next operation re-synchronises again.
  struct TRetryOnThrow {
    TDataCursor& cursor;
    int exceptions = std::uncaught_exceptions();
    ~TRetryOnThrow() {
      if (std::uncaught_exceptions() > exceptions) cursor.needs_resync_ = true;
    }
  } retry{*this};
  if (index_lost_) {
    // The current index could not be described after its definitions
    // changed: try again; without an index there is no position to keep.
    TakeSnapshot();
    ReloadIndexInfo();
    RecomputeRangeBounds();
    if (bitmap_mode_) BuildBitmaps();
    GoToCrack(true);
    return;
  }
  // An opening cursor checks for changes before it selects its first index:
  // it has no position to keep yet, only the new state to take in.
  if (!natural_ && index_ == nullptr) {
    TakeSnapshot();
    if (IndexDefinitions() != index_definitions_) {
      for (auto& cached : index_cache_) cached.reset();
      index_definitions_ = IndexDefinitions();
    }
    return;
  }
  const TSavedPosition saved = SavePosition();
  const int key_length =
      natural_ ? 0 : (leaf_ != nullptr ? leaf_->Settings().key_length : index_->KeyLength());
  TakeSnapshot();
  if (IndexDefinitions() != index_definitions_) ReloadIndexInfo();
  RecomputeRangeBounds();
  if (bitmap_mode_) BuildBitmaps();
  // A saved key of another length (the index was redefined meanwhile)
  // cannot be sought: start from the beginning.
  if (!natural_ && key_length != index_->KeyLength() && !saved.bof && !saved.eof) {
    GoToCrack(true);
  } else {
    Reposition(saved);
  }
  ReadCurrentRecord(true);
}

void TDataCursor::Reposition(const TSavedPosition& saved) {
  landed_after_ = false;
  if (saved.bof && saved.eof) {
    NoCurrent();
    return;
  }
  // A crack stays a crack: before the first record, after the last.
  if (saved.bof || saved.eof) {
    GoToCrack(saved.bof);
    return;
  }
  if (natural_) {
    const bool found = SeekRecordNumber(saved.record, true);
    landed_after_ = !found && !bof_ && !eof_ && record_number_ > saved.record;
    return;
  }
  const bool found = SeekKey(saved.key.data(), true, true);
  landed_after_ = !found && !bof_ && !eof_ && leaf_->Count() > 0 &&
                  index_->Compare(leaf_->Key(slot_), saved.key.data()) > 0;
}

void TDataCursor::Refresh() {
  if (!open_) Raise(TARN_NOCURRREC);
  TAccess access(*this, true);
  Restartable([&] {
    // The strict bracket re-synchronises when it found a change; otherwise
    // re-synchronise all the same.
    if (!access.Check()) Resync();
  });
  access.Leave();
}

bool TDataCursor::EnsureTableCurrent() {
  if (!open_ || no_locking_) return false;
  if (table_->ReadLockHeld() || table_->QueryReadLockHeld() || table_->WriteLockHeld() ||
      table_->TransactionLockHeld()) {
    return false;
  }
  const bool changed = table_->ReadLock();
  if (!changed && !ChangeTest()) return false;
  try {
    Resync();
  } catch (const TRestart&) {
    // A read inside the re-synchronisation found yet another change and
    // re-synchronised itself; the position stands.
  }
  return true;
}

std::int32_t TDataCursor::ConsecutiveRecordCount(std::int32_t record, bool forward,
                                                 std::int32_t limit) {
  if (read_ahead_hint_ > 0) limit = std::min(limit, read_ahead_hint_);
  // A filter's scan reads its bitmap's records in one pass: always long runs.
  if (scan_bitmap_ == nullptr) limit = std::min(limit, WalkRunLimit());
  limit = std::max(limit, 1);
  std::int32_t run = 1;
  if (scan_bitmap_ != nullptr) {
    // A filter scan reads the records of its bitmap in ascending order.
    run = scan_bitmap_->RunLength(record, forward, limit);
  } else if (natural_) {
    run = nav_bitmap_.RunLength(record, forward, limit);
  } else {
    if (leaf_ == nullptr || leaf_->Count() == 0) {
      table_->IndexFile().RaiseIndexError(TARN_INDEXCORRUPT, index_number_);
    }
    const int slot = std::clamp(slot_, 1, leaf_->Count());
    if (leaf_->EntryValue(slot) == record) run = leaf_->ConsecutiveRecords(slot, forward, limit);
  }
  return std::clamp(run, 1, limit);
}

}  // namespace tarn
