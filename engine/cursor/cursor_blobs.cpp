// TDataCursor: blob values edited in the cursor's blob buffers, their commit
// at post, and copying the current record for a new one.
//
// A blob field's data is 8 bytes: the value's first block (its stored
// reference, 0 for none) and a change number. While the field is open in a
// buffer of this cursor, the first 4 bytes hold the negative handle of that
// buffer instead (buffer slot i has handle -(i + 1)). Every post that writes
// a value stores the field's previous change number + 1 (2147483647 is
// followed by 1), so rewriting a blob always changes the record image.
#include <cstring>
#include <limits>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/lib/byte_order.h"

namespace tarn {
namespace {

constexpr std::size_t kChangeNumberOffset = 5;  // from the null indicator

std::int32_t BlobValue(const TFieldDesc& desc, const std::uint8_t* image) {
  return LoadI32(image + desc.offset + 1);
}

std::int32_t NextChangeNumber(std::int32_t previous) {
  return previous <= 0 || previous == std::numeric_limits<std::int32_t>::max() ? 1 : previous + 1;
}

}  // namespace

const TFieldDesc& TDataCursor::BlobField(std::uint16_t field) const {
  const TFieldDesc& desc = FieldDescriptor(field);
  if (!desc.IsBlob() || !table_->HasBlobs()) {
    RaiseFieldError(TARN_NOTABLOB, desc.name, table_name_, directory_.DatabaseName());
  }
  return desc;
}

TBlobBuffer* TDataCursor::BufferOf(std::uint16_t field, const std::uint8_t* image,
                                   TErrorCode missing) const {
  const std::int32_t value = BlobValue(BlobField(field), image);
  if (value < 0) {
    const std::size_t slot = static_cast<std::size_t>(-(static_cast<std::int64_t>(value) + 1));
    if (slot < blobs_.size() && blobs_[slot] && blobs_[slot]->FieldNumber() == field) {
      return blobs_[slot].get();
    }
  }
  if (missing != 0) Raise(missing);
  return nullptr;
}

std::size_t TDataCursor::OpenBlobCount() const noexcept {
  std::size_t count = 0;
  for (const auto& buffer : blobs_) count += buffer ? 1 : 0;
  return count;
}

std::int32_t TDataCursor::AddBlobBuffer(std::unique_ptr<TBlobBuffer> buffer) {
  if (OpenBlobCount() >= kMaxOpenBlobs) Raise(TARN_OPENBLOBLIMIT);
  std::size_t slot = 0;
  while (slot < blobs_.size() && blobs_[slot]) ++slot;
  if (slot == blobs_.size()) {
    blobs_.push_back(std::move(buffer));
  } else {
    blobs_[slot] = std::move(buffer);
  }
  return -static_cast<std::int32_t>(slot + 1);
}

std::unique_ptr<TBlobBuffer> TDataCursor::NewBlobBuffer(std::int32_t owner, std::uint16_t field,
                                                        std::int32_t reference) {
  TBlobFile& file = table_->BlobFile();
  if (spare_blob_ && &spare_blob_->File() == &file) {
    spare_blob_->Reuse(owner, field, reference);
    return std::move(spare_blob_);
  }
  return std::make_unique<TBlobBuffer>(file, this, owner, field, reference);
}

void TDataCursor::ReleaseBlobSlot(std::size_t slot) noexcept {
  if (slot < blobs_.size()) blobs_[slot].reset();
  while (!blobs_.empty() && !blobs_.back()) blobs_.pop_back();
}

void TDataCursor::SetBlobHandle(const TFieldDesc& desc, std::uint8_t* image, std::int32_t value,
                                bool has_data) const {
  image[desc.offset] = has_data ? 1 : 0;
  StoreI32(image + desc.offset + 1, value);
}

void TDataCursor::PrefetchBlobBlocks(const std::vector<std::int32_t>& records) {
  TBlobFile& blobs = table_->BlobFile();
  if (!blobs.IsOpen()) return;
  const TDataFile& data = table_->DataFile();
  // A small part of the block cache, as for the records.
  auto limit = static_cast<std::int64_t>(blobs.CacheLimit() / 4);
  std::vector<std::int32_t>& first_blocks = prefetch_blocks_;
  first_blocks.clear();
  for (const std::int32_t number : records) {
    const TRecord* record = data.PeekRecord(number);
    if (record == nullptr || record->Deleted()) continue;
    for (const TFieldDesc& desc : fields_) {
      if (!desc.IsBlob()) continue;
      if (limit-- <= 0) break;
      first_blocks.push_back(BlobValue(desc, record->Image()));
    }
  }
  // A number outside the file is skipped; the value's read reports it.
  blobs.PrefetchBlocksIn(first_blocks);
}

// ---- the blob calls -----------------------------------------------------------------------

std::uint32_t TDataCursor::OpenBlob(std::uint16_t field, std::uint8_t* image,
                                    TBlobOpenMode /*mode*/) {
  if (!open_) Raise(TARN_NOCURRREC);
  const TFieldDesc& desc = BlobField(field);
  if (TBlobBuffer* open = BufferOf(field, image, 0)) {
    return static_cast<std::uint32_t>(open->Size());
  }
  const std::int32_t reference = BlobValue(desc, image);
  if (reference < 0) Raise(TARN_INVALIDBLOBOFFSET);
  if (OpenBlobCount() >= kMaxOpenBlobs) Raise(TARN_OPENBLOBLIMIT);
  // The owner written into the blocks: the record the image was read from
  // (its own number), none for a new image.
  const std::int32_t owner = image[0] == 0 ? LoadI32(image + 1) : 0;
  std::unique_ptr<TBlobBuffer> buffer = NewBlobBuffer(owner, field, reference);
  if (reference > 0) {
    ++blob_loads_;
    TAccess access(*this, false);
    Restartable([&] {
      access.Check();
      buffer->LoadValue();
    });
    access.Leave();
  }
  const std::size_t size = buffer->Size();
  const std::int32_t handle = AddBlobBuffer(std::move(buffer));
  SetBlobHandle(desc, image, handle, size != 0);
  return static_cast<std::uint32_t>(size);
}

TErrorCode TDataCursor::GetBlob(std::uint16_t field, const std::uint8_t* image,
                                std::uint32_t offset, std::uint32_t length, void* destination,
                                std::uint32_t& copied) {
  if (!open_) Raise(TARN_NOCURRREC);
  const TBlobBuffer& buffer = *BufferOf(field, image, TARN_INVALIDBLOBHANDLE);
  const std::uint64_t size = buffer.Size();
  copied = static_cast<std::uint32_t>(buffer.Read(offset, destination, length));
  return static_cast<std::uint64_t>(offset) + length <= size ? 0 : TARN_ENDOFBLOB;
}

void TDataCursor::PutBlob(std::uint16_t field, std::uint8_t* image, std::uint32_t offset,
                          std::uint32_t length, const void* source) {
  if (!open_) Raise(TARN_NOCURRREC);
  TBlobBuffer& buffer = *BufferOf(field, image, TARN_INVALIDBLOBHANDLE);
  buffer.Write(offset, source, length);
  const TFieldDesc& desc = FieldDescriptor(field);
  SetBlobHandle(desc, image, BlobValue(desc, image), buffer.Size() != 0);
}

void TDataCursor::TruncateBlob(std::uint16_t field, std::uint8_t* image, std::uint32_t size) {
  if (!open_) Raise(TARN_NOCURRREC);
  TBlobBuffer& buffer = *BufferOf(field, image, TARN_INVALIDBLOBHANDLE);
  buffer.ResizeValue(size);
  const TFieldDesc& desc = FieldDescriptor(field);
  SetBlobHandle(desc, image, BlobValue(desc, image), size != 0);
}

std::uint32_t TDataCursor::GetBlobSize(std::uint16_t field, const std::uint8_t* image) {
  if (!open_) Raise(TARN_NOCURRREC);
  return static_cast<std::uint32_t>(BufferOf(field, image, TARN_INVALIDBLOBHANDLE)->Size());
}

void TDataCursor::FreeBlob(std::uint16_t field, std::uint8_t* image) {
  if (!open_) Raise(TARN_NOCURRREC);
  const TFieldDesc& desc = BlobField(field);
  TBlobBuffer* buffer = BufferOf(field, image, TARN_INVALIDBLOBHANDLE);
  const std::int32_t reference = buffer->FirstBlock();
  const auto slot =
      static_cast<std::size_t>(-(static_cast<std::int64_t>(BlobValue(desc, image)) + 1));
  // Kept for the next value unless it holds much storage.
  if (buffer->HeldBytes() <= kSpareBlobBytes) spare_blob_ = std::move(blobs_[slot]);
  ReleaseBlobSlot(slot);
  SetBlobHandle(desc, image, reference, reference > 0);
}

void TDataCursor::FreeAllBlobs(bool all) {
  for (std::size_t slot = 0; slot < blobs_.size(); ++slot) {
    if (blobs_[slot] && (all || blobs_[slot]->ReleaseAfterCommit())) blobs_[slot].reset();
  }
  while (!blobs_.empty() && !blobs_.back()) blobs_.pop_back();
}

// ---- commit at post -------------------------------------------------------------------------

void TDataCursor::CheckBlobsForPost(const std::uint8_t* image, std::int32_t record) const {
  if (!table_->HasBlobs()) return;
  for (const TFieldDesc& desc : fields_) {
    if (!desc.IsBlob() || BlobValue(desc, image) >= 0) continue;
    const TBlobBuffer* buffer = BufferOf(desc.number, image, TARN_INVALIDBLOBHANDLE);
    // A buffer read from another record's value would make two records
    // share one chain of blocks.
    if (buffer->RecordNumber() != 0 && buffer->RecordNumber() != record) Raise(TARN_MEMOCORRUPT);
  }
}

bool TDataCursor::CommitBlobs(std::uint8_t* image, std::uint8_t* target,
                              const std::uint8_t* previous, std::int32_t record) {
  bool wrote = false;
  for (const TFieldDesc& desc : fields_) {
    if (!desc.IsBlob() || BlobValue(desc, image) >= 0) continue;
    TBlobBuffer& buffer = *BufferOf(desc.number, image, TARN_INVALIDBLOBHANDLE);
    std::int32_t change =
        previous != nullptr ? LoadI32(previous + desc.offset + kChangeNumberOffset) : 0;
    buffer.SetRecordNumber(record);
    if (buffer.Modified()) {
      if (buffer.Size() == 0) {
        buffer.ClearValue();
      } else {
        buffer.StoreValue();
      }
      change = NextChangeNumber(change);
      wrote = true;
    }
    SetBlobHandle(desc, target, buffer.FirstBlock(), buffer.FirstBlock() > 0);
    StoreI32(target + desc.offset + kChangeNumberOffset, change);
    // The caller's image learns the new change number, and the reference
    // itself where the buffer is released now, so it equals the stored
    // record once its blobs are freed.
    StoreI32(image + desc.offset + kChangeNumberOffset, change);
    if (buffer.ReleaseAfterCommit()) {
      SetBlobHandle(desc, image, buffer.FirstBlock(), buffer.FirstBlock() > 0);
    }
  }
  FreeAllBlobs(false);
  return wrote;
}

bool TDataCursor::ClearRecordBlobs(std::uint8_t* target, std::int32_t record) {
  bool wrote = false;
  for (const TFieldDesc& desc : fields_) {
    if (!desc.IsBlob()) continue;
    const std::int32_t reference = BlobValue(desc, target);
    if (reference <= 0) continue;
    TBlobBuffer buffer(table_->BlobFile(), nullptr, record, desc.number, reference);
    buffer.ClearValue();
    const std::int32_t change = LoadI32(target + desc.offset + kChangeNumberOffset);
    SetBlobHandle(desc, target, 0, false);
    StoreI32(target + desc.offset + kChangeNumberOffset, NextChangeNumber(change));
    wrote = true;
  }
  return wrote;
}

// ---- copying the current record ---------------------------------------------------------------

TErrorCode TDataCursor::CloneCurRecord(std::uint8_t* image) {
  if (!open_) Raise(TARN_NOCURRREC);
  TErrorCode status = 0;
  TAccess access(*this, false);
  Restartable([&] {
    access.Check();
    status = CrackStatus() != 0 ? TARN_NOCURRREC : 0;
    if (status != 0) return;
    ReadCurrentRecord(true);
    const std::int32_t number = CurrentRecordNumber();
    // Read the blob values first: a re-synchronisation while reading them
    // starts the copy over.
    const TChangeCounters counters = snapshot_;
    std::vector<std::pair<const TFieldDesc*, std::unique_ptr<TBlobBuffer>>> copies;
    for (const TFieldDesc& desc : fields_) {
      if (!desc.IsBlob() || record_[desc.offset] == 0) continue;
      const std::int32_t reference = BlobValue(desc, record_.data());
      if (reference <= 0) continue;
      TBlobBuffer source(table_->BlobFile(), this, number, desc.number, reference);
      source.LoadValue();
      auto copy = std::make_unique<TBlobBuffer>(table_->BlobFile(), this, 0, desc.number, 0);
      if (source.Size() > 0) copy->Write(0, source.Value().data(), source.Size());
      copy->SetReleaseAfterCommit(true);
      copies.emplace_back(&desc, std::move(copy));
    }
    if (!(counters == snapshot_)) throw TRestart{};
    if (OpenBlobCount() + copies.size() > kMaxOpenBlobs) Raise(TARN_OPENBLOBLIMIT);
    std::memset(image, 0, record_size_);
    if (suppress_auto_inc_) {
      std::memcpy(image + kAutoIncOffset, record_.data() + kAutoIncOffset, sizeof(std::int32_t));
    }
    for (const TFieldDesc& desc : fields_) {
      if (desc.IsAutoInc() || desc.IsBlob() || !desc.HasSlot()) continue;
      if (record_[desc.offset] == 0) continue;
      std::memcpy(image + desc.offset, record_.data() + desc.offset, desc.phys_size + 1u);
    }
    for (auto& [desc, copy] : copies) {
      const bool has_data = copy->Size() != 0;
      SetBlobHandle(*desc, image, AddBlobBuffer(std::move(copy)), has_data);
    }
  });
  access.Leave();
  return status;
}

}  // namespace tarn
