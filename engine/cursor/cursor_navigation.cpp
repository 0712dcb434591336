// TDataCursor: positioning and navigation over the counted B-tree (index
// order) or the navigation bitmap (natural order), reading the current
// record, counting and numbering records, position records.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/cursor/cursor_internal.h"
#include "engine/lib/byte_order.h"
#include "engine/storage/btree.h"

namespace tarn {
namespace {

constexpr int kMaxReadRestarts = 16;

// Marks the reads of one step of a walk (GetNextRecord, GetPriorRecord).
class TStepping {
 public:
  explicit TStepping(bool& flag) noexcept : flag_(flag) { flag_ = true; }
  ~TStepping() { flag_ = false; }
  TStepping(const TStepping&) = delete;
  TStepping& operator=(const TStepping&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// ---- counts and tests ----------------------------------------------------------------

std::int32_t TDataCursor::VisitableCount() const {
  if (bitmap_mode_) return nav_bitmap_.Count();
  if (!range_active_) return std::max(table_->IndexFile().RecordCount(), 0);
  if (range_first_ > 0 && range_last_ >= range_first_) {
    return static_cast<std::int32_t>(range_last_ - range_first_ + 1);
  }
  return 0;
}

bool TDataCursor::Visitable(std::int32_t record) const {
  return !bitmap_mode_ || nav_bitmap_.Test(record);
}

bool TDataCursor::AboveHigh(const std::uint8_t* key) const {
  return range_active_ && index_->Compare(key, high_key_.data()) > 0;
}

bool TDataCursor::BelowLow(const std::uint8_t* key) const {
  return range_active_ && index_->Compare(key, low_key_.data()) < 0;
}

std::int32_t TDataCursor::CurrentRecordNumber() const noexcept {
  if (!open_) return 0;
  if (natural_) return record_number_;
  if (leaf_ == nullptr || slot_ < 1 || slot_ > leaf_->Count()) return 0;
  return leaf_->EntryValue(slot_);
}

// ---- descents and steps -------------------------------------------------------------

// Converts a descent's answer into a spot; a restart leaves the operation.
#define TARN_SPOT_FROM(hit_expression)                            \
  TSpot spot;                                                     \
  spot.index_slot = index.Slot();                                 \
  {                                                               \
    TLeafHit hit = (hit_expression);                              \
    if (hit.status == TDescentStatus::kRestart) throw TRestart{}; \
    if (hit.status == TDescentStatus::kOk) {                      \
      spot.pin = std::move(hit.leaf);                             \
      spot.page = spot.pin.get();                                 \
      spot.slot = hit.slot;                                       \
      spot.ordinal = hit.ordinal;                                 \
    }                                                             \
  }                                                               \
  return spot

TDataCursor::TSpot TDataCursor::DescendFirst(const TCursorIndex& index) {
  TIndexTree tree(table_->IndexFile(), index.Slot(), index.Order(), this);
  TARN_SPOT_FROM(tree.First());
}

TDataCursor::TSpot TDataCursor::DescendLast(const TCursorIndex& index) {
  TIndexTree tree(table_->IndexFile(), index.Slot(), index.Order(), this);
  TARN_SPOT_FROM(tree.Last());
}

TDataCursor::TSpot TDataCursor::DescendSeek(const TCursorIndex& index, const std::uint8_t* key,
                                            bool forward) {
  TIndexTree tree(table_->IndexFile(), index.Slot(), index.Order(), this);
  TARN_SPOT_FROM(tree.Seek(key, forward));
}

TDataCursor::TSpot TDataCursor::DescendOrdinal(const TCursorIndex& index, std::int64_t ordinal) {
  TIndexTree tree(table_->IndexFile(), index.Slot(), index.Order(), this);
  TARN_SPOT_FROM(tree.ToOrdinal(ordinal));
}

#undef TARN_SPOT_FROM

void TDataCursor::FetchSibling(TSpot& spot, std::int32_t number) {
  TIndexFile& file = table_->IndexFile();
  // Sibling links that run in a circle would walk forever.
  if (++spot.hops > file.NextPage()) file.RaiseIndexError(TARN_INDEXCORRUPT, spot.index_slot);
  spot.pin.Reset();  // no pin across a read that may drop the cache
  spot.page = nullptr;
  TPage* page = file.GetPage(this, spot.index_slot, number, false);
  if (page == nullptr) throw TRestart{};
  spot.pin = TPageRef(&file, page);
  spot.page = page;
  if (!page->IsLeaf() || page->Count() == 0) {
    file.RaiseIndexError(TARN_INDEXCORRUPT, spot.index_slot);
  }
}

bool TDataCursor::StepNext(TSpot& spot) {
  if (spot.slot < spot.page->Count()) {
    ++spot.slot;
    ++spot.ordinal;
    return true;
  }
  const std::int32_t next = spot.page->Next();
  if (next == 0) return false;
  FetchSibling(spot, next);
  spot.slot = 1;
  ++spot.ordinal;
  return true;
}

bool TDataCursor::StepPrior(TSpot& spot) {
  if (spot.slot > 1) {
    --spot.slot;
    --spot.ordinal;
    return true;
  }
  const std::int32_t prior = spot.page->Prev();
  if (prior == 0) return false;
  FetchSibling(spot, prior);
  spot.slot = spot.page->Count();
  --spot.ordinal;
  return true;
}

TDataCursor::TSpot TDataCursor::StartSpot(int& relation) {
  relation = 0;
  TSpot spot;
  spot.index_slot = index_->Slot();
  if (leaf_->Count() == 0) return spot;
  if (table_->ChangeCounters() == leaf_counters_) {
    // Nothing was written since the copy was taken: it equals the shared page.
    spot.page = leaf_.get();
    spot.slot = std::clamp(slot_, 1, leaf_->Count());
    spot.ordinal = position_;
    return spot;
  }
  // The table was written since (by this cursor, or by a clone of an
  // exclusive one): find the current key again.
  std::array<std::uint8_t, kMaxKeyBytes> key{};
  std::memcpy(key.data(), leaf_->Key(std::clamp(slot_, 1, leaf_->Count())),
              static_cast<std::size_t>(index_->KeyLength()));
  spot = DescendSeek(*index_, key.data(), true);
  if (!spot.Empty()) relation = index_->Compare(spot.Key(), key.data());
  return spot;
}

TDataCursor::TSpot TDataCursor::RangeEnd(bool low_end) {
  const std::uint8_t* bound = low_end ? low_key_.data() : high_key_.data();
  const int count = leaf_ == nullptr ? 0 : leaf_->Count();
  const TChangeCounters now = table_->ChangeCounters();
  if (count > 0 && range_counted_ && now == range_counters_ && now == leaf_counters_ &&
      range_first_ >= 1 && range_last_ >= range_first_) {
    // Nothing was written since the range was counted and the leaf copied:
    // the end's ordinal places it in the copy without a search when it lies
    // there.
    const int current = std::clamp(slot_, 1, count);
    const std::int64_t slot = current + ((low_end ? range_first_ : range_last_) - position_);
    if (slot >= 1 && slot <= count) {
      TSpot spot;
      spot.index_slot = index_->Slot();
      spot.page = leaf_.get();
      spot.slot = static_cast<int>(slot);
      spot.ordinal = position_ - current + spot.slot;
      return spot;
    }
  }
  // Only a copy equal to the shared page (nothing written since it was
  // taken) and with a neighbour on the far side of the bound will do: the
  // first entry not below the low bound is then known to follow an entry
  // below it in this very leaf (the last not above the high bound, to
  // precede one above it). Otherwise a descent finds the end.
  if (count < 2 || now != leaf_counters_) {
    return DescendSeek(*index_, bound, low_end);
  }
  const int past = FirstSlotPast(*leaf_, 1, bound, low_end);
  const int slot = low_end ? past : past - 1;
  if (low_end ? (slot < 2 || slot > count) : (slot < 1 || slot >= count)) {
    return DescendSeek(*index_, bound, low_end);
  }
  TSpot spot;
  spot.index_slot = index_->Slot();
  spot.page = leaf_.get();
  spot.slot = slot;
  spot.ordinal = position_ - std::clamp(slot_, 1, count) + slot;
  return spot;
}

int TDataCursor::FirstSlotPast(const TPage& page, int from, const std::uint8_t* key,
                               bool or_equal) const {
  int lo = from;
  int hi = page.Count() + 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int relation = index_->Compare(page.Key(mid), key);
    if (or_equal ? relation >= 0 : relation > 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

void TDataCursor::Commit(TSpot& spot, bool bof, bool eof) {
  if (spot.page != leaf_.get()) {
    leaf_->CopyContentFrom(*spot.page);
    leaf_->number = spot.page->number;
  }
  slot_ = spot.slot;
  position_ = spot.ordinal;
  bof_ = bof;
  eof_ = eof;
  landed_after_ = false;
  leaf_counters_ = table_->ChangeCounters();
}

void TDataCursor::NoCurrent() {
  position_ = 0;
  record_number_ = 0;
  bof_ = eof_ = true;
  landed_after_ = false;
  if (leaf_ != nullptr) leaf_->Clear();
  slot_ = 0;
}

// ---- first, last, moving --------------------------------------------------------------

void TDataCursor::GoFirst() {
  if (VisitableCount() == 0) {
    NoCurrent();
    return;
  }
  if (natural_) {
    const std::int32_t first = nav_bitmap_.Next(0);
    if (first == 0) {
      NoCurrent();
      return;
    }
    record_number_ = first;
    bof_ = eof_ = false;
    landed_after_ = false;
    return;
  }
  TSpot spot = range_active_ ? RangeEnd(true) : DescendFirst(*index_);
  if (spot.Empty() || (BelowLow(spot.Key()) && !StepNext(spot))) {
    NoCurrent();
    return;
  }
  for (;;) {
    if (AboveHigh(spot.Key())) {
      NoCurrent();
      return;
    }
    if (Visitable(spot.Record())) break;
    if (!StepNext(spot)) {
      NoCurrent();
      return;
    }
  }
  Commit(spot, false, false);
}

void TDataCursor::GoLast() {
  if (VisitableCount() == 0) {
    NoCurrent();
    return;
  }
  if (natural_) {
    const std::int32_t last = nav_bitmap_.Prior(nav_bitmap_.Size() + 1);
    if (last == 0) {
      NoCurrent();
      return;
    }
    record_number_ = last;
    bof_ = eof_ = false;
    landed_after_ = false;
    return;
  }
  TSpot spot = range_active_ ? RangeEnd(false) : DescendLast(*index_);
  if (spot.Empty() || (AboveHigh(spot.Key()) && !StepPrior(spot))) {
    NoCurrent();
    return;
  }
  for (;;) {
    if (BelowLow(spot.Key())) {
      NoCurrent();
      return;
    }
    if (Visitable(spot.Record())) break;
    if (!StepPrior(spot)) {
      NoCurrent();
      return;
    }
  }
  Commit(spot, false, false);
}

void TDataCursor::MoveNatural(std::int32_t n) {
  if (n > 0) {
    const std::int32_t next = nav_bitmap_.StepForward(record_number_, n);
    if (next != 0) {
      record_number_ = next;
      bof_ = eof_ = false;
    } else {
      const std::int32_t last = nav_bitmap_.Prior(nav_bitmap_.Size() + 1);
      if (last > record_number_) record_number_ = last;
      eof_ = true;
      bof_ = false;
    }
  } else {
    const std::int32_t prior = nav_bitmap_.StepBackward(record_number_, -n);
    if (prior != 0) {
      record_number_ = prior;
      bof_ = eof_ = false;
    } else {
      const std::int32_t first = nav_bitmap_.Next(0);
      if (first != 0 && (record_number_ == 0 || first < record_number_)) record_number_ = first;
      bof_ = true;
      eof_ = false;
    }
  }
  landed_after_ = false;
}

void TDataCursor::MoveBy(std::int32_t n) {
  if (n == 0) return;
  if (VisitableCount() == 0) {
    NoCurrent();
    return;
  }
  if (natural_) {
    MoveNatural(n);
    return;
  }
  if (leaf_->Count() == 0) {
    // No current entry to step from: the first step reaches an end record.
    if (n > 0) {
      GoFirst();
    } else {
      GoLast();
    }
    return;
  }
  int relation = 0;
  TSpot spot = StartSpot(relation);
  if (spot.Empty()) {
    NoCurrent();
    return;
  }
  const bool forward = n > 0;
  std::int64_t remaining = forward ? n : -static_cast<std::int64_t>(n);
  // When the current key has gone, the spot already lies beyond it in one
  // direction; that entry is then the first one reached.
  bool on_candidate = forward ? relation > 0 : relation < 0;
  bool at_end = false;
  while (remaining > 0) {
    if (!on_candidate && !(forward ? StepNext(spot) : StepPrior(spot))) {
      at_end = true;
      break;
    }
    on_candidate = false;
    if (forward ? AboveHigh(spot.Key()) : BelowLow(spot.Key())) {
      at_end = true;
      break;
    }
    if (Visitable(spot.Record())) --remaining;
  }
  if (!at_end) {
    Commit(spot, false, false);
    return;
  }
  if (!bitmap_mode_) {
    Commit(spot, !forward, forward);
    return;
  }
  // Back to the last (first) visitable entry inside the range.
  for (;;) {
    const bool outside = forward ? AboveHigh(spot.Key()) : BelowLow(spot.Key());
    if (!outside && Visitable(spot.Record())) break;
    if (!(forward ? StepPrior(spot) : StepNext(spot)) ||
        (forward ? BelowLow(spot.Key()) : AboveHigh(spot.Key()))) {
      NoCurrent();
      return;
    }
  }
  Commit(spot, !forward, forward);
}

void TDataCursor::GoToCrack(bool bof) {
  if (bof) {
    GoFirst();
    if (!(bof_ && eof_)) MoveBy(-1);
  } else {
    GoLast();
    if (!(bof_ && eof_)) MoveBy(+1);
  }
}

void TDataCursor::CommitNearestVisitable(TSpot& spot) {
  for (;;) {
    if (AboveHigh(spot.Key())) break;
    if (Visitable(spot.Record())) {
      Commit(spot, false, false);
      return;
    }
    if (!StepNext(spot)) break;
  }
  for (;;) {
    if (BelowLow(spot.Key())) break;
    if (!AboveHigh(spot.Key()) && Visitable(spot.Record())) {
      Commit(spot, false, true);
      return;
    }
    if (!StepPrior(spot)) break;
  }
  NoCurrent();
}

// ---- seeking -----------------------------------------------------------------------------

bool TDataCursor::SeekKey(const std::uint8_t* key, bool nearest, bool keep_crack) {
  const bool was_bof = bof_;
  const bool was_eof = eof_;
  if (VisitableCount() == 0) {
    NoCurrent();
    return false;
  }
  bool found = false;
  if (BelowLow(key)) {
    GoFirst();
  } else if (AboveHigh(key)) {
    GoLast();
  } else {
    TSpot spot = DescendSeek(*index_, key, true);
    if (spot.Empty()) {
      NoCurrent();
      return false;
    }
    found = index_->Compare(spot.Key(), key) == 0 && Visitable(spot.Record());
    if (!found && !nearest) return false;
    if (found) {
      Commit(spot, false, false);
    } else {
      // The search stopped after the last entry of its leaf: the next entry
      // lies in the next leaf, or nowhere.
      bool past_end = index_->Compare(spot.Key(), key) < 0 && !StepNext(spot);
      if (!past_end && !bitmap_mode_ && AboveHigh(spot.Key())) past_end = true;
      if (past_end) {
        GoLast();
        if (!(bof_ && eof_)) eof_ = true;
      } else if (bitmap_mode_) {
        CommitNearestVisitable(spot);
      } else {
        Commit(spot, false, false);
      }
    }
  }
  if (keep_crack) KeepCrack(was_bof, was_eof);
  return found;
}

void TDataCursor::KeepCrack(bool was_bof, bool was_eof) {
  if (bof_ && eof_) return;
  if (was_bof && !was_eof) {
    MoveBy(-1);
    if (!bof_) MoveBy(+1);
  } else if (was_eof && !was_bof) {
    MoveBy(+1);
    if (!eof_) MoveBy(-1);
  } else {
    bof_ = eof_ = false;
  }
}

bool TDataCursor::SeekRecordNumber(std::int32_t record, bool nearest) {
  if (VisitableCount() == 0) {
    NoCurrent();
    return false;
  }
  const std::int32_t slots = std::max(table_->DataFile().RecordCount(), 1);
  record = std::clamp(record, 1, slots);
  if (Visitable(record)) {
    record_number_ = record;
    bof_ = eof_ = false;
    landed_after_ = false;
    return true;
  }
  if (!nearest) return false;
  std::int32_t target = nav_bitmap_.Next(record);
  if (target == 0) target = nav_bitmap_.Prior(record);
  if (target == 0) {
    NoCurrent();
    return false;
  }
  record_number_ = target;
  bof_ = eof_ = false;
  landed_after_ = false;
  return false;
}

// ---- reading the current record ----------------------------------------------------------

void TDataCursor::ReadCurrentRecord(bool forward, bool read_ahead) {
  if (stepping_ && walk_forward_ == forward) {
    if (walk_steps_ < std::numeric_limits<std::int32_t>::max()) ++walk_steps_;
  } else {
    walk_steps_ = 0;
  }
  walk_forward_ = forward;
  TDataFile& data = table_->DataFile();
  const TReadDirection direction = forward ? TReadDirection::kForward : TReadDirection::kBackward;
  for (int attempt = 0;; ++attempt) {
    const bool has_entry = natural_ ? record_number_ != 0 : slot_ >= 1 && slot_ <= leaf_->Count();
    if (!has_entry) {
      std::fill(record_.begin(), record_.end(), 0);
      return;
    }
    const std::int32_t number = CurrentRecordNumber();
    const int slot = natural_ ? idx::kDeletedSlot : index_number_;
    // An entry must name an existing slot; the next number would append one.
    if (number < 1 || number >= data.NextRecordNumber()) {
      table_->IndexFile().RaiseIndexError(TARN_INDEXCORRUPT, slot);
    }
    const std::int64_t reads_before = data.Stats().block_reads;
    nearby_record_ = 0;
    TRecordPin record = data.GetRecord(this, number, direction, true, read_ahead);
    if (!record) {
      if (attempt >= kMaxReadRestarts) Raise(TARN_LOCKTIMEOUT);
      continue;  // re-synchronised: the current record may be another one
    }
    if (record->Deleted()) table_->IndexFile().RaiseIndexError(TARN_INDEXCORRUPT, slot);
    std::memcpy(record_.data(), record->Image(), record_size_);
    ++records_shown_;
    record.Release();
    if (read_ahead && data.Stats().block_reads != reads_before) PrefetchLeafRecords(forward);
    return;
  }
}

std::int32_t TDataCursor::WalkRunLimit() const noexcept {
  const std::int32_t first =
      std::max<std::int32_t>(kFirstRunBytes / std::max<std::int32_t>(record_size_, 1), 1);
  return std::max(first, walk_steps_);
}

void TDataCursor::LeafReadAhead(bool forward, std::vector<std::int32_t>* shown,
                                std::vector<std::int32_t>& read) const {
  if (natural_ || bitmap_mode_ || leaf_ == nullptr) return;
  const TDataFile& data = table_->DataFile();
  // No more than the read-ahead of a run, and a small part of the cache, so
  // that what the walk reads next never pushes out what it reads now.
  std::int64_t limit = std::min<std::int64_t>(data.ReadAheadCount(),
                                              static_cast<std::int64_t>(data.CacheLimit() / 4));
  if (read_ahead_hint_ > 0) limit = std::min<std::int64_t>(limit, read_ahead_hint_);
  if (shown != nullptr) {
    shown->reserve(shown->size() + static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
  }
  read.reserve(read.size() + static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
  // The entries in the walk's direction first. A range is usually walked
  // whole, and a cursor placed into one may stand at its far end: its
  // entries on the other side follow, with what the limit leaves. The entry
  // just outside each end is read as well: a cursor on the crack before the
  // first or after the last record holds that entry's record.
  const auto take = [&](int step) {
    for (int slot = slot_ + step; limit > 0 && slot >= 1 && slot <= leaf_->Count();
         slot += step, --limit) {
      bool outside = false;
      if (range_active_) {
        const int relation =
            index_->Compare(leaf_->Key(slot), step > 0 ? high_key_.data() : low_key_.data());
        outside = step > 0 ? relation > 0 : relation < 0;
      }
      read.push_back(leaf_->EntryValue(slot));
      if (outside) return;  // the range ends here
      if (shown != nullptr) shown->push_back(leaf_->EntryValue(slot));
    }
  };
  take(forward ? 1 : -1);
  if (range_active_) take(forward ? -1 : 1);
}

void TDataCursor::NearbyRecords(std::int32_t record, bool forward,
                                std::vector<std::int32_t>& records) {
  // A filter's scan reads records of its bitmap, not the leaf's.
  if (natural_ || bitmap_mode_ || scan_bitmap_ != nullptr || leaf_ == nullptr || slot_ < 1 ||
      slot_ > leaf_->Count() || leaf_->EntryValue(slot_) != record) {
    return;
  }
  nearby_shown_.assign(1, record);
  LeafReadAhead(forward, &nearby_shown_, records);
  nearby_record_ = record;
}

void TDataCursor::PrefetchLeafRecords(bool forward) {
  if (natural_ || bitmap_mode_ || leaf_ == nullptr) return;
  // The records shown next: the list NearbyRecords made, or a new one in its
  // storage.
  std::vector<std::int32_t>& records = nearby_shown_;
  if (nearby_record_ == 0 || nearby_record_ != CurrentRecordNumber()) {
    // The miss did not read them with the current record (NearbyRecords):
    // they come here, in one read per group of nearby slots.
    records.assign(1, CurrentRecordNumber());
    std::vector<std::int32_t> wanted;
    LeafReadAhead(forward, &records, wanted);
    // Without a range the window holds only entries in the walk's direction.
    // When they follow the current record slot by slot, the miss read them
    // with it as one run, up to the run's length; the one the window holds
    // past the run begins the next run, which the next miss reads whole.
    // Reading it alone here would cost a read per run for nothing.
    const int window = static_cast<int>(wanted.size()) + 1;
    if (range_active_ || leaf_->ConsecutiveRecords(slot_, forward, window) < window) {
      table_->DataFile().PrefetchRecords(std::move(wanted));
    }
  }
  nearby_record_ = 0;
  if (blob_loads_ > 0 && 2 * blob_loads_ >= records_shown_) PrefetchBlobBlocks(records);
}

void TDataCursor::CopyOut(std::uint8_t* buffer) const {
  if (buffer != nullptr) std::memcpy(buffer, record_.data(), record_size_);
}

TErrorCode TDataCursor::CrackStatus() const noexcept {
  if (bof_ && eof_) return TARN_NOCURRREC;
  if (bof_) return TARN_BOF;
  if (eof_) return TARN_EOF;
  return 0;
}

// ---- public navigation --------------------------------------------------------------------

void TDataCursor::SetToBegin() {
  if (!open_) Raise(TARN_NOCURRREC);
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    GoToCrack(true);
    ReadCurrentRecord(true);
  });
  access.Leave();
}

void TDataCursor::SetToEnd() {
  if (!open_) Raise(TARN_NOCURRREC);
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    GoToCrack(false);
    ReadCurrentRecord(false);
  });
  access.Leave();
}

TErrorCode TDataCursor::GetNextRecord(std::uint8_t* buffer) {
  if (!open_) Raise(TARN_NOCURRREC);
  const TStepping stepping(stepping_);
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    if (landed_after_) {
      // A re-synchronisation replaced the gone current record by the one
      // that followed it: that one is the next record.
      landed_after_ = false;
    } else if (bof_) {
      GoFirst();
    } else {
      MoveBy(+1);
    }
    if (!eof_) ReadCurrentRecord(true);
    // A re-synchronisation during the read replaced a gone record by the
    // one that followed it: that is the next record, now delivered.
    landed_after_ = false;
  });
  access.Leave();
  if (eof_) {
    if (buffer != nullptr) std::memset(buffer, 0, record_size_);
    return TARN_EOF;
  }
  CopyOut(buffer);
  return 0;
}

TErrorCode TDataCursor::GetPriorRecord(std::uint8_t* buffer) {
  if (!open_) Raise(TARN_NOCURRREC);
  const TStepping stepping(stepping_);
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    landed_after_ = false;
    if (eof_) {
      GoLast();
    } else {
      MoveBy(-1);
    }
    // A record that went meanwhile is replaced by the one after it; the
    // prior record lies before that.
    for (int attempt = 0; !bof_; ++attempt) {
      ReadCurrentRecord(false);
      if (!std::exchange(landed_after_, false)) break;
      if (attempt >= kMaxReadRestarts) Raise(TARN_LOCKTIMEOUT);
      MoveBy(-1);
    }
  });
  access.Leave();
  if (bof_) {
    if (buffer != nullptr) std::memset(buffer, 0, record_size_);
    return TARN_BOF;
  }
  CopyOut(buffer);
  return 0;
}

std::int32_t TDataCursor::GetRecordCount() {
  if (!open_) Raise(TARN_NOCURRREC);
  TAccess access(*this, false);
  Restartable([&] { access.Check(); });
  access.Leave();
  if (bitmap_mode_) return nav_bitmap_.Count();
  if (natural_ || !range_active_) return std::max(table_->IndexFile().RecordCount(), 0);
  return VisitableCount();
}

std::int32_t TDataCursor::GetRecNo() {
  if (!open_) Raise(TARN_NOCURRREC);
  TAccess access(*this, false);
  Restartable([&] { access.Check(); });
  access.Leave();
  return RecNoNow();
}

std::int32_t TDataCursor::RecNoNow() const {
  if (natural_) return record_number_ == 0 ? 0 : nav_bitmap_.Rank(record_number_);
  if (position_ == 0) return 0;
  const std::int64_t number = position_ - (range_active_ ? range_first_ : 1) + 1;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(number, 0, std::numeric_limits<std::int32_t>::max()));
}

bool TDataCursor::SetToRecNo(std::int32_t n) {
  if (!open_) Raise(TARN_NOCURRREC);
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    landed_after_ = false;
    if (natural_) {
      const std::int32_t target = nav_bitmap_.Select(std::max(n, 1));
      if (target != 0) {
        record_number_ = target;
        bof_ = eof_ = false;
      } else if (nav_bitmap_.Count() == 0) {
        NoCurrent();
      } else {
        record_number_ = nav_bitmap_.Prior(nav_bitmap_.Size() + 1);
        bof_ = false;
        eof_ = true;
      }
    } else {
      const std::int64_t first = range_active_ ? range_first_ : 1;
      const std::int64_t count = range_active_ ? std::max<std::int64_t>(range_last_ - first + 1, 0)
                                               : table_->IndexFile().RecordCount();
      if (n < 1) {
        GoFirst();
        if (!(bof_ && eof_)) bof_ = true;
      } else if (n > count) {
        GoLast();
        if (!(bof_ && eof_)) eof_ = true;
      } else {
        TSpot spot = DescendOrdinal(*index_, first + n - 1);
        if (spot.Empty()) {
          NoCurrent();
        } else if (bitmap_mode_) {
          CommitNearestVisitable(spot);
          // With no visitable record after it, the previous one is current:
          // the cursor stands on it, not after it.
          if (!(bof_ && eof_)) eof_ = false;
        } else {
          Commit(spot, false, false);
        }
      }
    }
    ReadCurrentRecord(true);
  });
  access.Leave();
  if (bof_ || eof_) return false;
  if (natural_) return nav_bitmap_.Rank(record_number_) == n;
  return position_ - (range_active_ ? range_first_ : 1) + 1 == n;
}

void TDataCursor::GetBookmark(std::uint8_t* buffer) {
  if (!open_) Raise(TARN_NOCURRREC);
  TAccess access(*this, false);
  Restartable([&] { access.Check(); });
  access.Leave();
  BookmarkNow(buffer);
}

void TDataCursor::BookmarkNow(std::uint8_t* buffer) const {
  if (natural_) {
    StoreI32(buffer, record_number_);
    return;
  }
  const std::size_t length = KeyLength();
  if (leaf_->Count() == 0 || slot_ < 1 || slot_ > leaf_->Count()) {
    std::memset(buffer, 0, length);
  } else {
    std::memcpy(buffer, leaf_->Key(slot_), length);
  }
}

bool TDataCursor::SetToBookmark(const std::uint8_t* bookmark, bool nearest, bool inside_bracket) {
  if (!open_) Raise(TARN_NOCURRREC);
  const auto body = [&] {
    if (natural_) {
      const std::int32_t record = LoadI32(bookmark);
      // A record that is gone (or filtered out) gives way to the next
      // visitable one, with or without nearest; only the answer differs.
      if (record != 0) SeekRecordNumber(record, true);
    } else {
      SeekKey(bookmark, nearest, nearest);
    }
    ReadCurrentRecord(true);
  };
  if (inside_bracket) {
    Restartable(body);
  } else {
    TAccess access(*this, false);
    Restartable([&] {
      access.Check();
      body();
    });
    access.Leave();
  }
  if (nearest) return true;
  if (bof_ || eof_) return false;
  std::array<std::uint8_t, kMaxKeyBytes> current{};
  if (natural_) {
    StoreI32(current.data(), record_number_);
  } else {
    std::memcpy(current.data(), leaf_->Key(slot_), KeyLength());
  }
  return CompareBookmarks(current.data(), bookmark) == 0;
}

int TDataCursor::CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const {
  if (natural_) {
    const std::int32_t x = LoadI32(a);
    const std::int32_t y = LoadI32(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // No index while the current one cannot be described anew.
  if (index_ == nullptr) Raise(TARN_INVALIDINDEXNAME);
  return index_->Compare(a, b);
}

TErrorCode TDataCursor::SetToCursor(TDataCursor& other) {
  if (!open_) Raise(TARN_NOCURRREC);
  TErrorCode status = 0;
  const std::vector<std::uint8_t> image = other.record_;
  const std::int32_t record = other.CurrentRecordNumber();
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    status = 0;
    landed_after_ = false;
    if (record == 0 || image.size() != record_size_) {
      status = TARN_RECNOTFOUND;
    } else if (natural_) {
      if (!SeekRecordNumber(record, true)) status = TARN_RECNOTFOUND;
    } else {
      std::array<std::uint8_t, kMaxKeyBytes> key{};
      index_->BuildKey(image.data(), key.data());
      if (!SeekKey(key.data(), false, false)) status = TARN_RECNOTFOUND;
    }
    ReadCurrentRecord(true);
  });
  access.Leave();
  return status;
}

}  // namespace tarn
