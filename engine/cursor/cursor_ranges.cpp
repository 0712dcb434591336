// TDataCursor: key ranges on the current index. Bound keys are prepared
// from keys or record images (partial bounds completed to the smallest or
// largest key with their prefix), the range's first and last logical
// positions come from two counted descents, and in bitmap mode the range
// bitmap holds the records of the entries inside.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/cursor/cursor_internal.h"
#include "engine/storage/btree.h"

namespace tarn {

// ---- counting and marking entries ------------------------------------------------------

std::int64_t TDataCursor::CountBelow(const TCursorIndex& index, const std::uint8_t* key) {
  TSpot spot = DescendSeek(index, key, true);
  if (spot.Empty()) return 0;
  // The descent stops on the first entry not below the key, or on the last
  // entry of a leaf all of whose entries are below it.
  return spot.ordinal - 1 + (index.Compare(spot.Key(), key) < 0 ? 1 : 0);
}

std::int64_t TDataCursor::CountNotAbove(const TCursorIndex& index, const std::uint8_t* key) {
  TSpot spot = DescendSeek(index, key, false);
  if (spot.Empty()) return 0;
  // The last entry not above the key, or the first of a leaf whose entries
  // are all above it.
  return spot.ordinal - 1 + (index.Compare(spot.Key(), key) <= 0 ? 1 : 0);
}

std::int64_t TDataCursor::EntryTotal(const TCursorIndex& index) {
  TIndexTree tree(table_->IndexFile(), index.Slot(), index.Order(), this);
  const std::int64_t total = tree.EntryTotal();
  if (total < 0) throw TRestart{};
  return total;
}

void TDataCursor::MarkEntries(const TCursorIndex& index, std::int64_t first, std::int64_t last,
                              TRecordsBitmap& bits) {
  first = std::max<std::int64_t>(first, 1);
  if (last < first) return;
  TSpot spot = DescendOrdinal(index, first);
  if (spot.Empty()) return;
  const std::int32_t slots = bits.Size();
  for (std::int64_t ordinal = first;; ++ordinal) {
    const std::int32_t record = spot.Record();
    if (record < 1 || record > slots)
      table_->IndexFile().RaiseIndexError(TARN_INDEXCORRUPT, index.Slot());
    bits.Set(record);
    if (ordinal >= last || !StepNext(spot)) return;
  }
}

void TDataCursor::MarkInterval(const TCursorIndex& index, std::int64_t first, std::int64_t last,
                               TRecordsBitmap& bits) {
  const std::int32_t slots = std::max(table_->DataFile().RecordCount(), 0);
  bits.Resize(slots);
  bits.ClearAll();
  first = std::max<std::int64_t>(first, 1);
  if (last < first || slots == 0) return;
  const std::int64_t total = EntryTotal(index);
  last = std::min(last, total);
  // Under binary collation an interval holding more than half of the
  // entries is found faster through the entries outside it. The inverted
  // bitmap also holds free slots, which every user intersects away with the
  // live records.
  if (index.Order().AsBinary() != nullptr && (last - first + 1) * 2 > total) {
    MarkEntries(index, 1, first - 1, bits);
    MarkEntries(index, last + 1, total, bits);
    bits.Invert();
    return;
  }
  MarkEntries(index, first, last, bits);
}

// ---- range bounds and the range bitmap -------------------------------------------------------

void TDataCursor::RecomputeRangeBounds(TSpot* low_spot) {
  range_counted_ = false;
  ComputeRangeBounds(low_spot);
  range_counters_ = table_->ChangeCounters();
  range_counted_ = true;
}

void TDataCursor::ComputeRangeBounds(TSpot* low_spot) {
  if (!range_active_ || natural_) {
    range_first_ = 1;
    range_last_ = std::max(table_->IndexFile().RecordCount(), 0);
    return;
  }
  if (index_->Compare(low_key_.data(), high_key_.data()) > 0) {
    range_first_ = range_last_ = 0;
    return;
  }
  // An empty range gives first = last + 1.
  TSpot spot = DescendSeek(*index_, low_key_.data(), true);
  if (spot.Empty()) {
    range_first_ = 1;
    range_last_ = 0;
    return;
  }
  const bool below = index_->Compare(spot.Key(), low_key_.data()) < 0;
  range_first_ = spot.ordinal + (below ? 1 : 0);
  const std::int64_t within = CountNotAboveInLeaf(spot, high_key_.data());
  range_last_ = within >= 0 ? within : CountNotAbove(*index_, high_key_.data());
  if (low_spot != nullptr) *low_spot = std::move(spot);
}

std::int64_t TDataCursor::CountNotAboveInLeaf(const TSpot& spot, const std::uint8_t* key) const {
  // The spot is the first entry not below the low bound (every entry before
  // it is below the low bound, so not above `key`). When the leaf ends with
  // an entry above `key`, the last entry not above it lies in this leaf and
  // the high bound needs no descent of its own. -1: it may lie further on.
  const TPage& page = *spot.page;
  const int count = page.Count();
  if (spot.slot < 1 || spot.slot > count || index_->Compare(page.Key(count), key) <= 0) return -1;
  // The last entry is above `key`, so the first one above it is in the leaf.
  const int above = FirstSlotPast(page, spot.slot, key, false);
  return spot.ordinal + (above - spot.slot) - 1;
}

void TDataCursor::BuildRangeBitmap(std::int32_t slots) {
  if (!range_active_ || natural_) {
    range_bitmap_.Empty();
    return;
  }
  if (range_first_ == 0 || range_last_ < range_first_) {
    range_bitmap_.Resize(slots);
    range_bitmap_.ClearAll();
    return;
  }
  MarkInterval(*index_, range_first_, range_last_, range_bitmap_);
}

// ---- preparing bound and search keys -----------------------------------------------------------

int TDataCursor::PrepareKey(bool is_key, const std::uint8_t* value, int field_count,
                            int partial_length, bool fill_high, std::uint8_t* key) const {
  const int length = index_->KeyLength();
  if (value == nullptr) {
    // No bound: no limit on that side.
    index_->CompleteKey(key, 0, fill_high);
    return 0;
  }
  if (is_key) {
    std::memcpy(key, value, static_cast<std::size_t>(length));
  } else {
    index_->BuildKey(value, key);
  }
  const int fields = static_cast<int>(index_->Parts().size());
  partial_length = std::max(partial_length, 0);
  const bool partial = (field_count > 0 && field_count < fields) || !index_->Unique() ||
                       (field_count <= 0 && partial_length > 0);
  if (!partial || index_->IsLiveRecordIndex()) return -1;
  // Without a partial length a field count of 0 means every key field.
  if (field_count <= 0 && partial_length == 0) field_count = fields;
  const int prefix = index_->PrefixLength(std::max(field_count, 0), partial_length);
  index_->CompleteKey(key, prefix, fill_high);
  return prefix;
}

// ---- setting and removing ranges ---------------------------------------------------------------

void TDataCursor::SetRange(bool is_key, const std::uint8_t* low, int low_fields,
                           const std::uint8_t* high, int high_fields) {
  if (!open_) Raise(TARN_NOCURRREC);
  if (natural_) return;
  std::array<std::uint8_t, kMaxKeyBytes> low_key{};
  std::array<std::uint8_t, kMaxKeyBytes> high_key{};
  if (!is_key && low != nullptr && low == high) {
    // One record image for both bounds (a master's key): its key is built
    // once and completed to either end.
    std::array<std::uint8_t, kMaxKeyBytes> key{};
    index_->BuildKey(low, key.data());
    PrepareKey(true, key.data(), low_fields, 0, false, low_key.data());
    PrepareKey(true, key.data(), high_fields, 0, true, high_key.data());
  } else {
    PrepareKey(is_key, low, low_fields, 0, false, low_key.data());
    PrepareKey(is_key, high, high_fields, 0, true, high_key.data());
  }
  ApplyRange(low_key.data(), high_key.data());
}

void TDataCursor::ResetRange() { ClearRange(); }

void TDataCursor::ApplyRange(const std::uint8_t* low, const std::uint8_t* high) {
  if (!open_) Raise(TARN_NOCURRREC);
  if (natural_) return;
  const std::size_t length = static_cast<std::size_t>(index_->KeyLength());
  std::array<std::uint8_t, kMaxKeyBytes> low_copy{};
  std::array<std::uint8_t, kMaxKeyBytes> high_copy{};
  std::memcpy(low_copy.data(), low, length);
  std::memcpy(high_copy.data(), high, length);
  ChangeKeepingRecord([&] {
    low_key_.fill(0);
    high_key_.fill(0);
    std::copy_n(low_copy.begin(), length, low_key_.begin());
    std::copy_n(high_copy.begin(), length, high_key_.begin());
    range_active_ = true;
    {
      // Standing on the low bound's leaf lets the reposition below, and a
      // walk from the range's first record, start there without descending.
      TSpot low_spot;
      RecomputeRangeBounds(&low_spot);
      if (!low_spot.Empty()) Commit(low_spot, bof_, eof_);
    }
    if (bitmap_mode_) BuildBitmaps();
  });
}

void TDataCursor::ClearRange() {
  if (!open_) Raise(TARN_NOCURRREC);
  if (!range_active_) return;
  ChangeKeepingRecord([&] {
    range_active_ = false;
    low_key_.fill(0x00);
    high_key_.fill(0xFF);
    RecomputeRangeBounds();
    if (bitmap_mode_) BuildBitmaps();
  });
}

void TDataCursor::RepositionOnRecord(const std::vector<std::uint8_t>& image, std::int32_t record,
                                     bool was_bof, bool was_eof) {
  landed_after_ = false;
  if (was_bof && was_eof) {
    // No current record before: stand before the first one now visible.
    GoToCrack(true);
    return;
  }
  if (natural_) {
    if (was_bof || was_eof || record == 0) {
      GoToCrack(!was_eof);
    } else {
      SeekRecordNumber(record, true);
    }
    return;
  }
  std::array<std::uint8_t, kMaxKeyBytes> key{};
  index_->BuildKey(image.data(), key.data());
  bof_ = was_bof;
  eof_ = was_eof;
  SeekKey(key.data(), true, true);
}

}  // namespace tarn
