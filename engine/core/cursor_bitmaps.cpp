// TDataCursor: range bounds and the record bitmaps of bitmap mode.
//
// Bitmap mode holds in natural order (and whenever record filters are
// active). Three bitmaps over the record slots:
//   live-record bitmap  records not deleted (from the live-record index);
//   range bitmap        records whose key lies in the active range (empty
//                       without a range);
//   navigation bitmap   the records the cursor may stop on: live, in the
//                       range when one is active, and - once filters exist -
//                       passing every active filter. CombineBitmaps is the
//                       one place that makes it, FollowWrittenRecord and
//                       FollowDeletedRecord keep it current per record.
#include <algorithm>

#include "engine/core/cursor_internal.h"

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

// ---- range bounds --------------------------------------------------------------------

void TDataCursor::RecomputeRangeBounds() {
  if (!range_active_ || natural_) {
    range_first_ = 1;
    range_last_ = std::max(table_->IndexFile().RecordCount(), 0);
    return;
  }
  if (index_->Compare(low_key_.data(), high_key_.data()) > 0) {
    range_first_ = range_last_ = 0;
    return;
  }
  std::int64_t below = 0;
  {
    TSpot spot = DescendSeek(*index_, low_key_.data(), true);
    if (spot.Empty()) {
      range_first_ = range_last_ = 0;
      return;
    }
    // The descent stops on the first entry not below the low key, or on the
    // last entry of a leaf all of whose entries are below it.
    below = spot.ordinal - 1 + (index_->Compare(spot.Key(), low_key_.data()) < 0 ? 1 : 0);
  }
  std::int64_t not_above = 0;
  {
    TSpot spot = DescendSeek(*index_, high_key_.data(), false);
    if (spot.Empty()) {
      range_first_ = range_last_ = 0;
      return;
    }
    not_above = spot.ordinal - 1 + (index_->Compare(spot.Key(), high_key_.data()) <= 0 ? 1 : 0);
  }
  range_first_ = below + 1;
  range_last_ = not_above;
}

// ---- building ---------------------------------------------------------------------------

void TDataCursor::BuildBitmaps() {
  const std::int32_t slots = table_->DataFile().RecordCount();
  if (slots <= 0) {
    nav_bitmap_.Empty();
    range_bitmap_.Empty();
    live_bitmap_.Empty();
    return;
  }
  BuildRangeBitmap(slots);
  BuildLiveBitmap(slots);
  CombineBitmaps();
}

void TDataCursor::BuildRangeBitmap(std::int32_t slots) {
  if (!range_active_ || natural_) {
    range_bitmap_.Empty();
    return;
  }
  range_bitmap_.Resize(slots);
  range_bitmap_.ClearAll();
  if (range_first_ == 0) return;
  const int slot = index_number_;
  ScanEntries(*index_, low_key_.data(), [&](const std::uint8_t* key, std::int32_t record) {
    if (index_->Compare(key, high_key_.data()) > 0) return false;
    if (record < 1 || record > slots) {
      table_->IndexFile().RaiseIndexError(TARN_INDEXCORRUPT, slot);
    }
    range_bitmap_.Set(record);
    return true;
  });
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

void TDataCursor::CombineBitmaps() {
  nav_bitmap_ = live_bitmap_;
  if (range_active_ && !natural_) nav_bitmap_.Intersect(range_bitmap_);
}

// ---- following this cursor's own changes ----------------------------------------------------

void TDataCursor::FollowWrittenRecord(std::int32_t record, const std::uint8_t* image) {
  if (!bitmap_mode_) return;
  live_bitmap_.Set(record);
  bool visible = true;
  if (range_active_ && !natural_) {
    std::array<std::uint8_t, kMaxKeyBytes> key{};
    index_->BuildKey(image, key.data());
    const bool inside = !BelowLow(key.data()) && !AboveHigh(key.data());
    if (inside) {
      range_bitmap_.Set(record);
    } else {
      range_bitmap_.Clear(record);
    }
    visible = inside;
  }
  if (nav_bitmap_.Size() < live_bitmap_.Size()) nav_bitmap_.Resize(live_bitmap_.Size());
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
}

// ---- ranges -------------------------------------------------------------------------------

void TDataCursor::ApplyRange(const std::uint8_t* low, const std::uint8_t* high) {
  if (!open_) Raise(TARN_NOCURRREC);
  if (natural_) return;
  const std::vector<std::uint8_t> image = record_;
  const bool was_bof = bof_;
  const bool was_eof = eof_;
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    const std::size_t length = static_cast<std::size_t>(index_->KeyLength());
    low_key_.fill(0);
    high_key_.fill(0);
    std::copy(low, low + length, low_key_.begin());
    std::copy(high, high + length, high_key_.begin());
    range_active_ = true;
    RecomputeRangeBounds();
    if (bitmap_mode_) BuildBitmaps();
    std::array<std::uint8_t, kMaxKeyBytes> key{};
    index_->BuildKey(image.data(), key.data());
    bof_ = was_bof;
    eof_ = was_eof;
    SeekKey(key.data(), true, true);
    ReadCurrentRecord(true);
  });
  access.Leave();
}

void TDataCursor::ClearRange() {
  if (!open_) Raise(TARN_NOCURRREC);
  if (!range_active_) return;
  const std::vector<std::uint8_t> image = record_;
  const bool was_bof = bof_;
  const bool was_eof = eof_;
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    range_active_ = false;
    low_key_.fill(0x00);
    high_key_.fill(0xFF);
    RecomputeRangeBounds();
    if (bitmap_mode_) BuildBitmaps();
    std::array<std::uint8_t, kMaxKeyBytes> key{};
    index_->BuildKey(image.data(), key.data());
    bof_ = was_bof;
    eof_ = was_eof;
    SeekKey(key.data(), true, true);
    ReadCurrentRecord(true);
  });
  access.Leave();
}

}  // namespace tarn
