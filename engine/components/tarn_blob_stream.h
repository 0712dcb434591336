// TTarnBlobStream: a stream over one blob field of the active record of a
// TTarnDataSet. It works on the cursor's working copy of the value (the
// cursor's blob buffer), which the post writes to the blob file and a cancel
// drops. All streams of one edit share that working copy: once a stream has
// written a field, later streams of the edit use the open copy as it is.
//
// Modes: read; write (the value is cut to nothing at creation); read-write.
// Writing needs the edit or insert state ("Table is not in edit or insert
// mode.") and a field that may be modified ("Field %s cannot be modified.").
// On an empty dataset in browse state the stream stays unopened: reads give
// 0 bytes, writes do nothing. Reading past the end gives 0 bytes. A read
// open that finds the record changed by another user refreshes the dataset
// once and reads the new value. Other engine failures raise
// ETarnEngineError naming the field.
#pragma once

#include <cstdint>

#include "engine/components/dataset.h"

namespace tarn {

class TTarnDataSet;
class TDataCursor;

class TTarnBlobStream final : public TBlobStream {
 public:
  TTarnBlobStream(TField& field, TDataSet::TBlobStreamMode mode);
  ~TTarnBlobStream() override;

  std::int64_t Read(void* destination, std::int64_t count) override;
  std::int64_t Write(const void* source, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t Size() override;
  void Truncate() override;
  std::int64_t Position() const noexcept { return position_; }

 private:
  std::uint16_t FieldNumber() const noexcept {
    return static_cast<std::uint16_t>(field_.FieldNo());
  }
  [[noreturn]] void RaiseWithField(const std::exception& error) const;
  TDataCursor& Cursor() const;

  TField& field_;
  TTarnDataSet& dataset_;
  TDataSet::TBlobStreamMode mode_;
  std::uint8_t* buffer_ = nullptr;
  bool opened_ = false;
  bool modified_ = false;
  std::int64_t position_ = 0;
};

}  // namespace tarn
