/*
 * Keeps one data-file slot's image in memory and moves it between the file's bytes and that image.
 * Make puts the object and its image buffer in one allocation. Resize moves the image to grown_
 * when a larger record size no longer fits. The header setters and CopyFields mark the record
 * dirty, while Clear, Recycle and LoadFromFile leave it clean. A live image always carries its own
 * number in the link bytes: Clear, LoadFromFile and Renumber each write it there.
 */
#include "engine/storage/record.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/lib/byte_order.h"
#include "engine/lib/scrambler.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_file_format.h"

namespace tarn {
namespace {
constexpr std::size_t kImageStep = 64;

// Rounds up to a multiple of kImageStep and never below the header size; for example, a record
// size of 100 gives (100 + 63) / 64 * 64 = 128 bytes.
std::size_t ImageCapacity(std::size_t size) {
  return (std::max(size, kRecordHeaderSize) + kImageStep - 1) / kImageStep * kImageStep;
}
}  // namespace

std::unique_ptr<TRecord> TRecord::Make(TDataFile& owner, std::size_t capacity) {
  // One block holds the object followed by `capacity` image bytes; TRecord's operator delete hands
  // the whole block back to ::operator delete.
  void* memory = ::operator new(sizeof(TRecord) + capacity);
  auto* image = static_cast<std::uint8_t*>(memory) + sizeof(TRecord);
  return std::unique_ptr<TRecord>(::new (memory) TRecord(owner, image, capacity));
}

std::unique_ptr<TRecord> TRecordStack::MakeRecord(TDataFile& owner) {
  return TRecord::Make(owner, ImageCapacity(owner.RecordSize()));
}

bool TRecord::Deleted() const noexcept { return image_[dat::kRecDeleted] != 0; }

void TRecord::SetDeleted(bool deleted) noexcept {
  image_[dat::kRecDeleted] = deleted ? 1 : 0;
  dirty = true;
}

std::int32_t TRecord::Link() const noexcept {
  // A live record's link bytes hold its own number, so the link is read only for a deleted record.
  return Deleted() ? LoadI32(&image_[dat::kRecLink]) : 0;
}

void TRecord::SetLink(std::int32_t link) noexcept {
  StoreI32(&image_[dat::kRecLink], link);
  dirty = true;
}

std::int32_t TRecord::AutoInc() const noexcept { return LoadI32(&image_[dat::kRecAutoInc]); }

void TRecord::SetAutoInc(std::int32_t value) noexcept {
  StoreI32(&image_[dat::kRecAutoInc], value);
  dirty = true;
}

void TRecord::CopyFields(const std::uint8_t* fields) noexcept {
  std::memcpy(&image_[dat::kRecFirstField], fields, size_ - dat::kRecFirstField);
  dirty = true;
}

void TRecord::Renumber(std::int32_t new_number) noexcept {
  number = new_number;
  // A deleted image keeps its free-chain link; the number change does not mark the record dirty.
  if (!Deleted()) StoreI32(&image_[dat::kRecLink], new_number);
}

void TRecord::Clear(bool assign_auto_inc) {
  // Resize comes first so that the memset and the header offsets use the owner's current record
  // size.
  Resize(owner_.RecordSize());
  std::memset(image_, 0, size_);
  if (assign_auto_inc) StoreI32(&image_[dat::kRecAutoInc], owner_.NextAutoInc());
  // Restores the rule that a live image carries its own number, after the zero fill.
  StoreI32(&image_[dat::kRecLink], number);
  dirty = false;
}

void TRecord::Recycle(std::int32_t new_number) {
  number = new_number;
  // A reused record starts unpinned whatever pins it had before.
  pins = 0;
  Clear(false);
}

void TRecord::LoadFromFile(const std::uint8_t* bytes) {
  std::memcpy(image_, bytes, size_);
  // Unscrambled in the image, after the copy, so the deleted flag below is read in plain form.
  if (owner_.Encrypted()) ScrambleContent(image_, size_);
  if (!Deleted()) StoreI32(&image_[dat::kRecLink], number);
  dirty = false;
}

void TRecord::StoreToFile(std::uint8_t* bytes) const {
  std::memcpy(bytes, image_, size_);
  // Only the output copy is scrambled; the image stays plain.
  if (owner_.Encrypted()) ScrambleContent(bytes, size_);
}

bool TRecord::SameImage(const std::uint8_t* other) const noexcept {
  return std::memcmp(image_, other, size_) == 0;
}

void TRecord::Resize(std::size_t size) {
  // The record header always exists, so the fixed offsets stay inside.
  if (size < kRecordHeaderSize) size = kRecordHeaderSize;
  if (capacity_ < size) {
    // The new buffer starts zeroed and the old bytes are not carried over; Clear, the only caller
    // here, zero-fills right after.
    grown_.assign(ImageCapacity(size), 0);
    image_ = grown_.data();
    capacity_ = grown_.size();
  }
  size_ = size;
}

}  // namespace tarn
