/*
 * Streams bytes in and out of one blob field's cursor working copy, with a position kept in
 * position_. The constructor finds the record buffer for the dataset's state and opens the blob
 * through the dataset's cursor. Read, Write, Size and Truncate then pass that buffer and the field
 * number to the cursor's blob calls. The destructor decides whether the working copy stays open
 * for the coming post or is freed, and reports a write to the dataset. Every engine error is
 * re-raised with the field's name in its context.
 */
#include "engine/components/tarn_blob_stream.h"

#include <algorithm>
#include <limits>

#include "engine/components/tarn_dataset.h"
#include "engine/lib/component_messages.h"
#include "engine/table/data_directory.h"

namespace tarn {
namespace {

// A blob stream needs the engine dataset's cursor and buffers, so a field of any other dataset
// kind is refused with the not-editing error.
TTarnDataSet& EngineDataSet(TField& field) {
  auto* dataset = dynamic_cast<TTarnDataSet*>(&field.DataSet());
  if (dataset == nullptr) DatabaseError(messages::kNotEditing);
  return *dataset;
}

// Positions and lengths are capped at the int32 maximum so that every offset and length cast to
// uint32 for the cursor keeps its value.
constexpr std::int64_t kMaxBlobBytes = std::numeric_limits<std::int32_t>::max();

}  // namespace

TTarnBlobStream::TTarnBlobStream(TField& field, TDataSet::TBlobStreamMode mode)
    : field_(field), dataset_(EngineDataSet(field)), mode_(mode) {
  bool retry_allowed = true;
  for (;;) {
    // Re-read on each pass, because the refresh on the retry path can replace the record buffer.
    buffer_ = dataset_.CurrentRecordBuffer();
    // No buffer or no cursor (such as an empty dataset in browse state) leaves opened_ false, so
    // every later call returns 0 or does nothing.
    if (buffer_ == nullptr || dataset_.Handle() == nullptr) return;
    const TDataSetState state = dataset_.State();
    // A field already modified in this edit has its blob open in the working copy from an earlier
    // stream; opening it again is skipped and that copy is used as it is.
    if (state != TDataSetState::dsFilter && state != TDataSetState::dsOldValue &&
        field_.Modified()) {
      opened_ = true;
      break;
    }
    TBlobOpenMode open_mode = TBlobOpenMode::kRead;
    if (mode_ != TDataSet::TBlobStreamMode::bmRead) {
      if (field_.ReadOnly()) DatabaseError(messages::kFieldReadOnly, field_.DisplayName());
      if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) {
        DatabaseError(messages::kNotEditing);
      }
      open_mode = TBlobOpenMode::kReadWrite;
    }
    try {
      Cursor().OpenBlob(FieldNumber(), buffer_, open_mode);
    } catch (const std::exception& error) {
      // Only a read open retries, and only once: a record deleted or changed under it triggers one
      // Refresh, then the loop fetches the new buffer and opens again; a second failure raises.
      if (mode_ == TDataSet::TBlobStreamMode::bmRead && retry_allowed &&
          EngineErrorCode(error) == TARN_KEYORRECDELETED) {
        retry_allowed = false;
        dataset_.Refresh();
        continue;
      }
      RaiseWithField(error);
    }
    opened_ = true;
    break;
  }
  // Write mode starts empty: position 0, then Truncate cuts the value to zero bytes and marks the
  // stream modified even if nothing is written.
  if (mode_ == TDataSet::TBlobStreamMode::bmWrite) {
    position_ = 0;
    Truncate();
  }
}

TTarnBlobStream::~TTarnBlobStream() {
  if (!opened_) return;
  try {
    // Marking the field modified first makes the check below keep a written working copy open, so
    // the post can store it instead of it being freed here.
    if (modified_) field_.SetModified(true);
    const TDataSetState state = dataset_.State();
    // The copy is freed only when nothing in this edit changed the field, or when the stream read
    // the filter or old-value image.
    if (state == TDataSetState::dsFilter || state == TDataSetState::dsOldValue ||
        !field_.Modified()) {
      Cursor().FreeBlob(FieldNumber(), buffer_);
    }
    if (modified_) dataset_.BlobFieldChanged(field_);
  } catch (...) {
    // Destructors do not raise; the cursor releases its blob buffers when the
    // edit ends or the cursor closes.
  }
}

TDataCursor& TTarnBlobStream::Cursor() const { return *dataset_.Handle(); }

// Must run inside a catch handler: an error that is not an ETarnEngineError is rethrown unchanged
// by the bare throw.
void TTarnBlobStream::RaiseWithField(const std::exception& error) const {
  const auto* engine = dynamic_cast<const ETarnEngineError*>(&error);
  if (engine == nullptr) throw;
  // Rebuilds the engine error with every part kept but the field name, which becomes this stream's
  // field.
  RaiseEngineError(engine->ErrorCode(), engine->ErrorServer(), engine->ErrorUser(),
                   engine->ErrorDatabase(), engine->ErrorTable(), field_.FieldName(),
                   engine->ErrorIndex(), engine->ErrorText());
}

std::int64_t TTarnBlobStream::Read(void* destination, std::int64_t count) {
  if (!opened_ || count <= 0 || position_ >= kMaxBlobBytes) return 0;
  // The read is cut at the cap: at position 2147483640 a request for 100 bytes asks the cursor for
  // 7.
  const auto length = static_cast<std::uint32_t>(std::min(count, kMaxBlobBytes - position_));
  std::uint32_t copied = 0;
  TErrorCode status = TARN_NONE;
  try {
    status = Cursor().GetBlob(FieldNumber(), buffer_, static_cast<std::uint32_t>(position_), length,
                              destination, copied);
  } catch (const ETarnEngineError& error) {
    // An offset past the end counts as end of data, whether the cursor reports it by exception or
    // by status, so the read gives 0 bytes.
    if (error.ErrorCode() == TARN_INVALIDBLOBOFFSET) return 0;
    RaiseWithField(error);
  }
  if (status == TARN_INVALIDBLOBOFFSET) return 0;
  // TARN_ENDOFBLOB is a normal short read; the position advances by the bytes actually copied,
  // which may be fewer than asked.
  if (status != TARN_NONE && status != TARN_ENDOFBLOB) RaiseLastEngineError(status);
  position_ += copied;
  return copied;
}

std::int64_t TTarnBlobStream::Write(const void* source, std::int64_t count) {
  if (!opened_ || count <= 0) return 0;
  // A write that would carry the end past the cap is refused as a whole before anything reaches
  // the cursor.
  if (count > kMaxBlobBytes - position_) {
    RaiseEngineError(TARN_INVALIDBLOBLEN, "", "", dataset_.DatabaseNameForErrors(),
                     dataset_.TableNameForErrors(), field_.FieldName(), "", "");
  }
  try {
    Cursor().PutBlob(FieldNumber(), buffer_, static_cast<std::uint32_t>(position_),
                     static_cast<std::uint32_t>(count), source);
  } catch (const std::exception& error) {
    RaiseWithField(error);
  }
  position_ += count;
  modified_ = true;
  return count;
}

std::int64_t TTarnBlobStream::Seek(std::int64_t offset, int origin) {
  // Origin 0 counts from the start, 1 from the current position, any other value from the end:
  // with a 100-byte blob, Seek(-10, 2) gives 90.
  switch (origin) {
    case 0:
      position_ = offset;
      break;
    case 1:
      position_ += offset;
      break;
    default:
      position_ = Size() + offset;
  }
  // The result is clamped, so Seek(-5, 0) gives 0 and a seek beyond the cap stops at the cap.
  position_ = std::clamp<std::int64_t>(position_, 0, kMaxBlobBytes);
  return position_;
}

std::int64_t TTarnBlobStream::Size() {
  if (!opened_) return 0;
  try {
    return Cursor().GetBlobSize(FieldNumber(), buffer_);
  } catch (const std::exception& error) {
    RaiseWithField(error);
  }
}

void TTarnBlobStream::Truncate() {
  if (!opened_) return;
  try {
    // Cuts the value at the current position, so the bytes from position_ on are dropped.
    Cursor().TruncateBlob(FieldNumber(), buffer_, static_cast<std::uint32_t>(position_));
  } catch (const std::exception& error) {
    RaiseWithField(error);
  }
  modified_ = true;
}

}  // namespace tarn
