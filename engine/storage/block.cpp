/*
 * Implements the in-memory blob block: a single allocation holding the object and its data area,
 * decoding and encoding of the stored B bytes, and setters that mark the block dirty. Decode and
 * Recycle size the data area from the owning file's BlockDataSize, so a block made for a smaller
 * size moves its data to grown_.
 */
#include "engine/storage/block.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/lib/byte_order.h"
#include "engine/lib/scrambler.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/blob_file_format.h"

namespace tarn {

// The object and `capacity` data bytes share one raw allocation, and placement new builds the
// object at its start with data_ pointing just past it; TBlock's operator delete frees it as one
// piece. For example, B = 512 gives 494 data bytes after the object.
std::unique_ptr<TBlock> TBlock::Make(const TBlobFile& file, std::size_t capacity) {
  void* memory = ::operator new(sizeof(TBlock) + capacity);
  auto* data = static_cast<std::uint8_t*>(memory) + sizeof(TBlock);
  return std::unique_ptr<TBlock>(::new (memory) TBlock(file, data, capacity));
}

std::unique_ptr<TBlock> TBlockStack::MakeBlock(const TBlobFile& file) {
  return TBlock::Make(file, file.BlockDataSize());
}

// The area only grows. Shrinking lowers size_ and keeps the capacity. grown_ is zero-filled and
// the old bytes are not copied, which is harmless here because Recycle and Decode overwrite the
// whole area afterwards.
void TBlock::Resize(std::size_t size) {
  if (capacity_ < size) {
    grown_.assign(size, 0);
    data_ = grown_.data();
    capacity_ = size;
  }
  size_ = size;
}

void TBlock::Recycle(std::int32_t new_number) {
  number = new_number;
  pins = 0;
  dirty = false;
  prev_ = next_ = owner_ = total_length_ = 0;
  used_ = 0;
  Resize(file_->BlockDataSize());
  std::memset(data_, 0, size_);
}

void TBlock::Clear() {
  prev_ = next_ = owner_ = total_length_ = 0;
  used_ = 0;
  std::memset(data_, 0, size_);
  dirty = true;
}

// The header is unscrambled in a local copy, so the caller's stored bytes stay unchanged. The two
// runs, header and then data area, are the same runs Encode scrambles.
void TBlock::Decode(const std::uint8_t* stored, bool encrypted) {
  std::uint8_t header[blb::kBlockHeaderSize];
  std::memcpy(header, stored, sizeof header);
  Resize(file_->BlockDataSize());
  std::memcpy(data_, stored + blb::kBlockHeaderSize, size_);
  if (encrypted) {
    ScrambleContent(header, sizeof header);
    ScrambleContent(data_, size_);
  }
  prev_ = LoadI32(header + blb::kBlkPrev);
  next_ = LoadI32(header + blb::kBlkNext);
  used_ = LoadU16(header + blb::kBlkUsed);
  owner_ = LoadI32(header + blb::kBlkOwner);
  total_length_ = LoadI32(header + blb::kBlkTotalLength);
  dirty = false;
}

// `stored` must hold 18 + size_ bytes. Every field is written before scrambling, so each run
// covers its final plain bytes.
void TBlock::Encode(std::uint8_t* stored, bool encrypted) const {
  StoreI32(stored + blb::kBlkPrev, prev_);
  StoreI32(stored + blb::kBlkNext, next_);
  StoreU16(stored + blb::kBlkUsed, used_);
  StoreI32(stored + blb::kBlkOwner, owner_);
  StoreI32(stored + blb::kBlkTotalLength, total_length_);
  std::uint8_t* data = stored + blb::kBlockHeaderSize;
  std::memcpy(data, data_, size_);
  if (encrypted) {
    ScrambleContent(stored, blb::kBlockHeaderSize);
    ScrambleContent(data, size_);
  }
}

void TBlock::SetPrev(std::int32_t block) noexcept {
  prev_ = block;
  dirty = true;
}
void TBlock::SetNext(std::int32_t block) noexcept {
  next_ = block;
  dirty = true;
}
void TBlock::SetUsed(std::uint16_t bytes) noexcept {
  used_ = bytes;
  dirty = true;
}
void TBlock::SetOwner(std::int32_t record) noexcept {
  owner_ = record;
  dirty = true;
}
void TBlock::SetTotalLength(std::int32_t bytes) noexcept {
  total_length_ = bytes;
  dirty = true;
}

void TBlock::WriteData(std::size_t offset, const void* source, std::size_t count) {
  // The test is written this way so `size_ - offset` never wraps. For example, with size 494,
  // offset 490 and count 5, 5 > 4 raises. A zero count at offset == size_ passes and still marks
  // the block dirty.
  if (offset > size_ || count > size_ - offset) {
    file_->RaiseBlobError(TARN_INVALIDBLOBLEN);
  }
  if (count > 0) std::memcpy(data_ + offset, source, count);
  dirty = true;
}

}  // namespace tarn
