// TDataCursor: the record bitmaps of bitmap mode.
//
// Bitmap mode holds in natural order and whenever a filter is active. Three
// bitmaps over the record slots, and one result bitmap per active filter:
//   live-record bitmap  records not deleted (from the live-record index);
//   range bitmap        records whose key lies in the active range (empty
//                       without a range; cursor_ranges.cpp builds it);
//   filter results      the live records in the range that pass the filter
//                       (cursor_filters.cpp);
//   navigation bitmap   the records the cursor may stop on: live, in the
//                       range, passing every active filter. CombineBitmaps
//                       is the one place that makes it; FollowWrittenRecord
//                       and FollowDeletedRecord keep every bitmap current
//                       per record after this cursor's own changes.
#include <algorithm>

#include "engine/cursor/cursor_internal.h"

namespace tarn {

void TDataCursor::SetBitmapMode(bool on) {
  if (bitmap_mode_ == on) return;
  bitmap_mode_ = on;
  if (!on) {
    nav_bitmap_.Empty();
    range_bitmap_.Empty();
    live_bitmap_.Empty();
  }
}

// ---- building ---------------------------------------------------------------------------

void TDataCursor::BuildBitmaps() {
  if (building_bitmaps_) {
    // A re-synchronisation inside a build: the build in progress answers
    // restart, and the next check rebuilds everything.
    needs_resync_ = true;
    return;
  }
  TBuildMark mark(*this);
  const std::int32_t slots = table_->DataFile().RecordCount();
  if (slots <= 0) {
    nav_bitmap_.Empty();
    range_bitmap_.Empty();
    live_bitmap_.Empty();
    for (const auto& filter : filters_) filter->result_.Empty();
    return;
  }
  nav_bitmap_.Resize(slots);
  BuildRangeBitmap(slots);
  BuildLiveBitmap(slots);
  for (std::size_t position = 0; position < filters_.size(); ++position) {
    if (filters_[position]->active_) BuildFilterResult(position);
  }
  CombineBitmaps();
}

void TDataCursor::BuildLiveBitmap(std::int32_t slots) {
  if (table_->IndexFile().RecordCount() == slots) {
    live_bitmap_.SetAll(slots);
    return;
  }
  // Fewer live records than slots: mark the deleted slots (status 1, any
  // identity; they sort after every live one) and invert.
  live_bitmap_.Resize(slots);
  live_bitmap_.ClearAll();
  std::array<std::uint8_t, idx::kDeletedKeyLength> from{};
  from[0] = 1;
  const TCursorIndex& live = IndexInfo(idx::kDeletedSlot);
  ScanEntries(live, from.data(), [&](const std::uint8_t* key, std::int32_t record) {
    if (key[0] != 1 || record < 1 || record > slots) {
      table_->IndexFile().RaiseIndexError(TARN_INDEXCORRUPT, idx::kDeletedSlot);
    }
    live_bitmap_.Set(record);
    return true;
  });
  live_bitmap_.Invert();
}

void TDataCursor::ResizeBitmaps(std::int32_t slots) {
  if (nav_bitmap_.Size() < slots) nav_bitmap_.Resize(slots);
  if (live_bitmap_.Size() < slots) live_bitmap_.Resize(slots);
  if (range_active_ && !natural_ && range_bitmap_.Size() < slots) range_bitmap_.Resize(slots);
  for (const auto& filter : filters_) {
    if (filter->active_ && filter->result_.Size() < slots) filter->result_.Resize(slots);
  }
}

void TDataCursor::CombineBitmaps() {
  nav_bitmap_ = live_bitmap_;
  if (range_active_ && !natural_) nav_bitmap_.Intersect(range_bitmap_);
  for (const auto& filter : filters_) {
    if (filter->active_) nav_bitmap_.Intersect(filter->result_);
  }
}

// ---- following this cursor's own changes ----------------------------------------------------

void TDataCursor::FollowWrittenRecord(std::int32_t record, const std::uint8_t* image) {
  if (!bitmap_mode_) return;
  ResizeBitmaps(std::max(table_->DataFile().RecordCount(), record));
  live_bitmap_.Set(record);
  bool inside = true;
  if (range_active_ && !natural_) {
    std::array<std::uint8_t, kMaxKeyBytes> key{};
    index_->BuildKey(image, key.data());
    inside = !BelowLow(key.data()) && !AboveHigh(key.data());
    if (inside) {
      range_bitmap_.Set(record);
    } else {
      range_bitmap_.Clear(record);
    }
  }
  // Each active filter tests the record; a filter evaluated last only sees
  // records that passed the filters before it.
  bool visible = inside;
  for (const auto& filter : filters_) {
    if (!filter->active_) continue;
    const bool asked =
        inside && (visible || !filter->evaluate_last_ || filter->level_ == kFilterLevelFull);
    const bool passes = asked && TestRecord(*filter, image, record);
    if (passes) {
      filter->result_.Set(record);
    } else {
      filter->result_.Clear(record);
    }
    visible = visible && passes;
  }
  if (visible) {
    nav_bitmap_.Set(record);
  } else {
    nav_bitmap_.Clear(record);
  }
}

void TDataCursor::FollowDeletedRecord(std::int32_t record) {
  if (!bitmap_mode_) return;
  live_bitmap_.Clear(record);
  range_bitmap_.Clear(record);
  nav_bitmap_.Clear(record);
  for (const auto& filter : filters_) filter->result_.Clear(record);
}

}  // namespace tarn
