// What the dataset layer asks of a cursor beyond single records: the current
// index's description and block reads.
#include <algorithm>

#include "engine/cursor/cursor_index.h"
#include "engine/cursor/data_cursor.h"

namespace tarn {

// Returns a default-built info while closed, in natural order or without an index. Otherwise the
// field count is the smaller of the index's key fields and the room in `info.fields`, so key
// fields beyond that room are dropped.
TCurrentIndexInfo TDataCursor::CurrentIndexInfo() const {
  TCurrentIndexInfo info;
  if (!open_ || natural_ || index_ == nullptr) return info;
  const std::vector<std::uint16_t> fields = index_->Descriptor().KeyFields();
  info.field_count = static_cast<int>(std::min(fields.size(), info.fields.size()));
  std::copy_n(fields.begin(), info.field_count, info.fields.begin());
  info.case_insensitive = index_->CaseInsensitive();
  info.key_size = index_->KeyLength();
  info.name = index_name_;
  return info;
}

// The sign of `direction` picks the next, prior or current record. On failure `record_number` and
// `bookmark` are left untouched.
TErrorCode TDataCursor::FetchRecord(int direction, std::uint8_t* buffer,
                                    std::int32_t& record_number, std::uint8_t* bookmark) {
  const TErrorCode status = direction > 0   ? GetNextRecord(buffer)
                            : direction < 0 ? GetPriorRecord(buffer)
                                            : GetCurRecord(buffer);
  if (status != TARN_NONE) return status;
  record_number = RecNoNow();
  BookmarkNow(bookmark);
  return TARN_NONE;
}

// Reads up to `capacity` records forward into consecutive `record_size_` slots of `buffer`;
// `count` is how many were read before a failure. For example, with capacity 3 and a third read
// that fails, count is 2 and that read's status is returned. A capacity of zero or less returns
// success with count 0. `read_ahead_hint_` holds `capacity` during the loop, and THint's
// destructor puts back the old value on every exit, exceptions included.
TErrorCode TDataCursor::GetNextRecords(std::uint8_t* buffer, std::int32_t capacity,
                                       std::int32_t& count) {
  count = 0;
  if (capacity <= 0) return TARN_NONE;
  struct THint {
    TDataCursor& cursor;
    std::int32_t saved;
    ~THint() { cursor.read_ahead_hint_ = saved; }
  } hint{*this, std::exchange(read_ahead_hint_, capacity)};
  while (count < capacity) {
    const TErrorCode status =
        GetNextRecord(buffer + static_cast<std::size_t>(count) * record_size_);
    if (status != TARN_NONE) return status;
    ++count;
  }
  return TARN_NONE;
}

}  // namespace tarn
