// Reading and writing the register's Request and Event records through an
// engine cursor, by field name, as the stress and crash runs need it:
// filling a request from its label and version (stress_content.h), blob
// values, finding a request by its ID and the events of a request through a
// key range on the Event table's "ID" index.
//
// Errors: the cursor's engine errors pass on; an unknown field name raises
// std::out_of_range. Thread rules: those of the cursor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace tarn::stress {

using TImage = std::vector<std::uint8_t>;

class TRecordAccess {
 public:
  // `cursor` is open and outlives this object.
  explicit TRecordAccess(TDataCursor& cursor) : cursor_(cursor) {}

  TDataCursor& Cursor() const noexcept { return cursor_; }
  // A blank image with the fields' defaults.
  TImage NewImage() const;
  // A zeroed buffer of the record size.
  TImage Buffer() const { return TImage(cursor_.RecordSize()); }

  void SetText(TImage& image, std::string_view field, std::string_view text) const;
  // A null field reads as "".
  std::string Text(const TImage& image, std::string_view field) const;
  void SetInt(TImage& image, std::string_view field, std::int32_t value) const;
  std::optional<std::int32_t> Int(const TImage& image, std::string_view field) const;
  void SetDate(TImage& image, std::string_view field, std::int32_t day) const;
  std::optional<std::int32_t> Date(const TImage& image, std::string_view field) const;
  void SetTime(TImage& image, std::string_view field, std::int32_t ms) const;
  std::optional<std::int32_t> Time(const TImage& image, std::string_view field) const;
  void SetBool(TImage& image, std::string_view field, bool value) const;
  std::optional<bool> Bool(const TImage& image, std::string_view field) const;

  // Replaces the blob value of `field` in the cursor's blob buffer that the
  // image then names (written at the next post; free it with FreeBlobs).
  void PutBlobValue(TImage& image, std::string_view field, std::string_view bytes) const;
  // The stored blob value of `field` (opened, read and freed again).
  std::string BlobValue(TImage& image, std::string_view field) const;
  void FreeBlobs() const { cursor_.FreeAllBlobs(true); }

  // Request: "Name" label, "Phone" version, "Person" owner and the derived
  // values (RequestValues).
  void FillRequest(TImage& image, std::string_view label, std::int32_t version,
                   std::string_view owner) const;
  // Empty when the image's fields are those FillRequest writes for its own
  // "Name" and "Phone"; otherwise what differs.
  std::string RequestMismatch(const TImage& image) const;

  // Moves to the record whose auto-increment value is `id` through the
  // current index, which must be the primary index of a table keyed on its
  // auto-increment field (Request). False when there is no such record.
  bool SeekId(std::int32_t id) const;

  // Restricts the current index (Event's "ID") to the records whose first
  // key field equals `id` and stands before the first of them.
  void RangeOfId(std::int32_t id) const;

 private:
  const TFieldDesc& Field(std::string_view name) const;

  TDataCursor& cursor_;
};

}  // namespace tarn::stress
