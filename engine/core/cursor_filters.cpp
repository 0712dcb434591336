// TDataCursor: record filters - the filter list, activation and
// deactivation, the filters' result bitmaps and the cursor's side of the
// filter optimiser (indexes, counted descents, index and record scans).
#include <algorithm>
#include <utility>

#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/filter_optimizer.h"
#include "engine/storage/record.h"

namespace tarn {

// What the filter optimiser reaches of the cursor.
class TDataCursor::TFilterAccess final : public TFilterSource {
 public:
  // The optimiser reaches the cursor only through this adapter; every call forwards to the cursor,
  // which holds the indexes, counts and records.
  explicit TFilterAccess(TDataCursor& cursor) : cursor_(cursor) {}

  // Picks an index that can answer a condition on the leaf's field: its pages must keep counts,
  // its first key part must be that field, and a text comparison needs matching casing. Among
  // those the shortest key wins, the first found on a tie; null means no index qualifies.
  const TCursorIndex* IndexFor(const TFilterNode& leaf) override {
    const TCursorIndex* best = nullptr;
    for (const int slot : cursor_.MaintainedIndexes()) {
      const TCursorIndex& index = cursor_.IndexInfo(slot);
      if (index.PageSettings().no_counts || index.Parts().empty()) continue;
      if (index.Parts().front().field.number != leaf.field.number) continue;
      // A string comparison needs keys cased as it compares.
      if (leaf.kind != TFilterNodeKind::kNullTest && leaf.value_class == TFilterValueClass::kText &&
          index.CaseInsensitive() != leaf.case_insensitive) {
        continue;
      }
      // Under a language, case is compared only after the whole text's
      // letters, so the texts starting with a case-sensitive prefix ("Ab")
      // are not one run of keys: "AB" and "abc" sort between "Ab" and "Abd".
      if (leaf.kind == TFilterNodeKind::kPartial && !leaf.case_insensitive &&
          cursor_.locale_.language_id != 0) {
        continue;
      }
      if (best == nullptr || index.KeyLength() < best->KeyLength()) best = &index;
    }
    return best;
  }
  std::int64_t CountBelow(const TCursorIndex& index, const std::uint8_t* key) override {
    return cursor_.CountBelow(index, key);
  }
  std::int64_t CountNotAbove(const TCursorIndex& index, const std::uint8_t* key) override {
    return cursor_.CountNotAbove(index, key);
  }
  std::int64_t EntryTotal(const TCursorIndex& index) override { return cursor_.EntryTotal(index); }
  void MarkInterval(const TCursorIndex& index, std::int64_t first, std::int64_t last,
                    TRecordsBitmap& bits) override {
    cursor_.MarkInterval(index, first, last, bits);
  }
  void MarkEntries(const TCursorIndex& index, std::int64_t first, std::int64_t last,
                   TRecordsBitmap& bits) override {
    cursor_.MarkEntries(index, first, last, bits);
  }
  void SieveRecords(TRecordsBitmap& bits,
                    const std::function<bool(const std::uint8_t* image)>& keep) override {
    // The record number SieveRecords passes is dropped; the optimiser's test sees only the image.
    cursor_.SieveRecords(bits,
                         [&](const std::uint8_t* image, std::int32_t) { return keep(image); });
  }
  std::int32_t SlotCount() override {
    // A negative record count gives zero slots.
    return std::max(cursor_.table_->DataFile().RecordCount(), 0);
  }
  std::size_t RecordSize() const override { return cursor_.record_size_; }

 private:
  TDataCursor& cursor_;
};

// ---- evaluation --------------------------------------------------------------------------

bool TDataCursor::AnyActiveFilter() const noexcept {
  // Together with natural order this decides whether the cursor runs in bitmap mode.
  return std::any_of(filters_.begin(), filters_.end(),
                     [](const auto& filter) { return filter->active_; });
}

void TDataCursor::SieveRecords(TRecordsBitmap& bits,
                               const std::function<bool(const std::uint8_t*, std::int32_t)>& keep) {
  // Reads only records whose bit is set, in ascending record numbers, with
  // read-ahead over runs of set bits; no index page is pinned meanwhile.
  struct TScanMark {
    // The mark points scan_bitmap_ at the scanned bits and its destructor restores the earlier
    // value, also when a TRestart or an index error leaves the loop.
    TDataCursor& cursor;
    const TRecordsBitmap* previous;
    ~TScanMark() { cursor.scan_bitmap_ = previous; }
  } mark{*this, std::exchange(scan_bitmap_, &bits)};
  TDataFile& data = table_->DataFile();
  // Next gives the set bit after its argument and 0 when none is left, so record 0 is never
  // visited and ends the loop.
  for (std::int32_t record = bits.Next(0); record != 0; record = bits.Next(record)) {
    // A set bit at or past the data file's next record number names a record that cannot exist and
    // is reported against the live-record index.
    if (record >= data.NextRecordNumber()) {
      table_->IndexFile().RaiseIndexError(TARN_INDEXCORRUPT, idx::kDeletedSlot);
    }
    TRecordPin pin = data.GetRecord(this, record, TReadDirection::kForward, true, true);
    // A record that cannot be pinned throws TRestart out of the scan; bits already cleared stay
    // cleared.
    if (!pin) throw TRestart{};
    // Deleted and rejected records lose their bit, so the bitmap ends as its input cut to the live
    // records that pass.
    if (pin->Deleted() || !keep(pin->Image(), record)) bits.Clear(record);
  }
}

// An expression filter tests its condition on the image; a callback filter calls its function with
// its owner.
bool TDataCursor::TestRecord(const TFilter& filter, const std::uint8_t* image,
                             std::int32_t record) {
  if (filter.kind_ == TFilterKind::kCallback) {
    return filter.callback_(filter.owner_, *this, image, record);
  }
  return filter.expression_->Passes(image);
}

// Recomputes one filter's result from scratch. It starts from the live records, cut to the range
// when one is set outside natural order. An evaluate-last filter below full level is then cut to
// the results of the active filters before it. Example: with active expression A at position 0 and
// callback C at 1, C starts from live ∩ range ∩ A's result.
void TDataCursor::BuildFilterResult(std::size_t position) {
  TFilter& filter = *filters_.at(position);
  const std::int32_t slots = std::max(table_->DataFile().RecordCount(), 0);
  TRecordsBitmap& result = filter.result_;
  result = live_bitmap_;
  result.Resize(slots);
  if (range_active_ && !natural_) result.Intersect(range_bitmap_);
  if (filter.evaluate_last_ && filter.level_ != kFilterLevelFull) {
    for (std::size_t before = 0; before < position; ++before) {
      if (filters_[before]->active_) result.Intersect(filters_[before]->result_);
    }
  }
  // An empty start needs no callback calls and no optimiser run.
  if (result.IsEmpty()) return;
  if (filter.kind_ == TFilterKind::kCallback) {
    SieveRecords(result, [&](const std::uint8_t* image, std::int32_t record) {
      return filter.callback_(filter.owner_, *this, image, record);
    });
    return;
  }
  TFilterAccess access(*this);
  // The optimiser narrows the result in place by index intervals or record reads, as the cursor's
  // filter plan allows.
  TFilterOptimizer(*filter.expression_, access, filter_plan_).Restrict(result);
}

void TDataCursor::RebuildDependentFilters(std::size_t from) {
  // Filters evaluated last were asked only about records that passed the
  // active filters before them; once one of those is gone they must be
  // asked about the records it had hidden.
  for (std::size_t position = from; position < filters_.size(); ++position) {
    // Positions are rebuilt in ascending order, so each rebuilt filter intersects the already
    // rebuilt results of those before it.
    const TFilter& filter = *filters_[position];
    if (filter.active_ && filter.evaluate_last_ && filter.level_ != kFilterLevelFull) {
      BuildFilterResult(position);
    }
  }
}

// ---- the filter list ----------------------------------------------------------------------

std::size_t TDataCursor::FilterPosition(const TFilter* filter) const {
  // Matches by pointer identity; a pointer this cursor does not hold, such as a dropped filter's,
  // raises TARN_NOSUCHFILTER.
  for (std::size_t position = 0; position < filters_.size(); ++position) {
    if (filters_[position].get() == filter) return position;
  }
  Raise(TARN_NOSUCHFILTER);
}

// Keeps evaluate-last filters as the tail of the list: any other filter goes before the first of
// them. Example: list [E1, C1] plus a new expression E2 gives [E1, E2, C1]. An expression's level
// is fixed here against the indexes the cursor maintains now.
TFilter* TDataCursor::InsertFilter(std::unique_ptr<TFilter> filter) {
  if (filters_.size() >= kMaxFilters) Raise(TARN_INTERNALLIMIT);
  filter->cursor_ = this;
  if (filter->kind_ == TFilterKind::kExpression) {
    TFilterAccess access(*this);
    filter->level_ = TFilterOptimizer::Level(filter->expression_->Root(), access);
  }
  auto place = filters_.end();
  if (!filter->evaluate_last_) {
    place = std::find_if(filters_.begin(), filters_.end(),
                         [](const auto& other) { return other->evaluate_last_; });
  }
  // The vector holds unique_ptrs, so the returned pointer stays valid as the vector grows.
  return filters_.insert(place, std::move(filter))->get();
}

TFilter* TDataCursor::AddFilter(std::string_view text, TFilterOptions options) {
  if (!open_) Raise(TARN_NOCURRREC);
  // Checked before compiling, so a full list costs no parse.
  if (filters_.size() >= kMaxFilters) Raise(TARN_INTERNALLIMIT);
  TFilterContext context;
  context.fields = fields_;
  context.record_size = record_size_;
  context.locale = locale_;
  context.table = table_name_;
  context.database = directory_.DatabaseName();
  return AddFilter(TFilterExpression::Create(text, context, options));
}

TFilter* TDataCursor::AddFilter(std::unique_ptr<TFilterExpression> expression) {
  if (!open_) Raise(TARN_NOCURRREC);
  if (filters_.size() >= kMaxFilters) Raise(TARN_INTERNALLIMIT);
  // An expression compiled for another record size does not fit this cursor's record images.
  if (expression == nullptr || expression->RecordSize() != record_size_) {
    RaiseEngineError(TARN_INVALIDFILTER, {}, {}, directory_.DatabaseName(), table_name_, {}, {},
                     "filter expression is invalid");
  }
  std::unique_ptr<TFilter> filter(new TFilter());
  filter->kind_ = TFilterKind::kExpression;
  filter->expression_ = std::move(expression);
  TFilter* added = nullptr;
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    added = InsertFilter(std::move(filter));
  });
  access.Leave();
  return added;
}

TFilter* TDataCursor::AddFilter(TFilterCallback callback, void* owner) {
  if (!open_) Raise(TARN_NOCURRREC);
  if (filters_.size() >= kMaxFilters) Raise(TARN_INTERNALLIMIT);
  if (!callback) {
    RaiseEngineError(TARN_INVALIDFILTER, {}, {}, directory_.DatabaseName(), table_name_, {}, {},
                     "filter expression is invalid");
  }
  std::unique_ptr<TFilter> filter(new TFilter());
  filter->kind_ = TFilterKind::kCallback;
  filter->callback_ = std::move(callback);
  filter->owner_ = owner;
  // Evaluate-last places the callback at the tail; no level is computed for it, so it stays 0.
  filter->evaluate_last_ = true;
  return InsertFilter(std::move(filter));
}

int TDataCursor::GetFilterOptimizeLevel(const TFilter* filter) const {
  if (!open_) Raise(TARN_NOCURRREC);
  return filters_.at(FilterPosition(filter))->level_;
}

// ---- activation -------------------------------------------------------------------------------

void TDataCursor::ActivateFilter(TFilter* filter) {
  if (!open_) Raise(TARN_NOCURRREC);
  // The position is resolved before any change, so an unknown filter raises with nothing altered;
  // null stands for every filter.
  const std::size_t position = filter != nullptr ? FilterPosition(filter) : 0;
  ChangeKeepingRecord([&] {
    if (filter == nullptr) {
      for (const auto& each : filters_) each->active_ = true;
    } else {
      filters_[position]->active_ = true;
    }
    const bool was_bitmap_mode = bitmap_mode_;
    SetBitmapMode(natural_ || AnyActiveFilter());
    if (!bitmap_mode_) return;
    // Activating all filters, or entering bitmap mode just now, needs every bitmap built;
    // otherwise only this filter is new.
    if (filter == nullptr || !was_bitmap_mode) {
      BuildBitmaps();
      return;
    }
    // During a bitmap build the work is left to the resync flag rather than nesting another build.
    if (building_bitmaps_) {
      needs_resync_ = true;
      return;
    }
    // Only the newly active filter is evaluated; the live-record and range
    // bitmaps are current in bitmap mode.
    TBuildMark mark(*this);
    ResizeBitmaps(std::max(table_->DataFile().RecordCount(), 0));
    BuildFilterResult(position);
    // Later evaluate-last filters were cut to the earlier results, which now include this
    // filter's, so they are rebuilt before combining.
    RebuildDependentFilters(position + 1);
    CombineBitmaps();
  });
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
  if (!open_) Raise(TARN_NOCURRREC);
  const std::size_t position = filter != nullptr ? FilterPosition(filter) : 0;
  // Read before the change: an already inactive filter hid nothing, so no dependent filter needs
  // rebuilding.
  const bool was_active = filter == nullptr || filter->active_;
  ChangeKeepingRecord([&] {
    for (std::size_t each = 0; each < filters_.size(); ++each) {
      if (filter != nullptr && each != position) continue;
      filters_[each]->active_ = false;
      filters_[each]->result_.Empty();
    }
    SetBitmapMode(natural_ || AnyActiveFilter());
    if (!bitmap_mode_) return;
    // From the filter's position on covers every filter that had been cut to its result; null
    // gives 0, covering all.
    if (was_active) RebuildDependentFilters(position);
    CombineBitmaps();
  });
}

void TDataCursor::DropFilter(TFilter* filter) {
  if (!open_) Raise(TARN_NOCURRREC);
  const std::size_t position = filter != nullptr ? FilterPosition(filter) : 0;
  const bool was_active = filter == nullptr || filter->active_;
  bool removed = false;
  ChangeKeepingRecord([&] {
    // The flag keeps the erase to the first run should ChangeKeepingRecord run the lambda again.
    if (!removed) {
      if (filter == nullptr) {
        filters_.clear();
      } else {
        filters_.erase(filters_.begin() + static_cast<std::ptrdiff_t>(position));
      }
      removed = true;
    }
    SetBitmapMode(natural_ || AnyActiveFilter());
    if (!bitmap_mode_) return;
    // After the erase the filters that followed the dropped one sit from its position on.
    if (was_active) RebuildDependentFilters(position);
    CombineBitmaps();
  });
}

// ---- cloning ---------------------------------------------------------------------------------

void TDataCursor::CloneFiltersInto(TDataCursor& clone) const {
  // Recreates each filter in list order, which the insertion rules reproduce: a callback copy
  // shares the function and owner, an expression is recompiled from its text and options in the
  // clone's context, and active ones are activated one at a time.
  for (const auto& filter : filters_) {
    TFilter* copy = nullptr;
    if (filter->kind_ == TFilterKind::kCallback) {
      copy = clone.AddFilter(filter->callback_, filter->owner_);
    } else {
      copy = clone.AddFilter(filter->expression_->Text(), filter->expression_->Options());
    }
    if (filter->active_) clone.ActivateFilter(copy);
  }
}

}  // namespace tarn
