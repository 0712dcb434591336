#include "engine/cursor/blob_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tarn {
namespace {

constexpr std::size_t kMaxValueBytes = std::numeric_limits<std::int32_t>::max();
// Most bytes reserved up front for a value; beyond it the buffer grows with
// the data actually read.
constexpr std::int64_t kReserveLimit = std::int64_t{1} << 24;

}  // namespace

TBlobBuffer::TBlobBuffer(TBlobFile& file, TCursorLink* cursor, std::int32_t record_number,
                         std::uint16_t field_number, std::int32_t first_block)
    : file_(file),
      cursor_(cursor),
      record_number_(record_number),
      field_number_(field_number),
      first_block_(first_block) {}

std::size_t TBlobBuffer::Read(std::size_t offset, void* destination, std::size_t count) const {
  if (offset >= value_.size()) return 0;
  const std::size_t n = std::min(count, value_.size() - offset);
  std::memcpy(destination, value_.data() + offset, n);
  return n;
}

void TBlobBuffer::Write(std::size_t offset, const void* source, std::size_t count) {
  if (offset > kMaxValueBytes || count > kMaxValueBytes - offset) {
    file_.RaiseBlobError(TARN_INVALIDBLOBLEN);
  }
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  if (offset + count > value_.size()) {
    // Bytes past the value's end are appended, not zero-filled and then
    // overwritten; only a gap before `offset` reads as zeros.
    if (offset > value_.size()) value_.resize(offset);
    const std::size_t inside = value_.size() - offset;
    if (inside > 0) std::memcpy(value_.data() + offset, bytes, inside);
    value_.insert(value_.end(), bytes + inside, bytes + count);
  } else if (count > 0) {
    std::memcpy(value_.data() + offset, bytes, count);
  }
  modified_ = true;
}

void TBlobBuffer::ResizeValue(std::size_t size) {
  if (size > kMaxValueBytes) file_.RaiseBlobError(TARN_INVALIDBLOBLEN);
  value_.resize(size);
  modified_ = true;
}

void TBlobBuffer::SnapshotValue() { snapshot_ = value_; }

void TBlobBuffer::RestoreSnapshot() {
  value_ = snapshot_;
  modified_ = false;
}

void TBlobBuffer::Reuse(std::int32_t record_number, std::uint16_t field_number,
                        std::int32_t first_block) noexcept {
  modified_ = false;
  record_number_ = record_number;
  field_number_ = field_number;
  first_block_ = first_block;
  value_.clear();
  snapshot_.clear();
  open_count_ = 0;
  release_after_commit_ = false;
}

std::size_t TBlobBuffer::HeldBytes() const noexcept {
  return value_.capacity() + snapshot_.capacity();
}

void TBlobBuffer::LoadValue() {
  if (first_block_ == 0) {
    value_.clear();
    modified_ = false;
    return;
  }
  // The walk's state sits in one place, so that the visit below captures one
  // pointer and its std::function needs no allocation of its own.
  struct TLoad {
    TBlobFile* file = nullptr;
    const TPinnedBlocks* chain = nullptr;
    std::vector<std::uint8_t> data;
    std::int64_t total = 0;
  } load;
  load.file = &file_;
  // A buffer without a value (a new or a reused one) reads into its own
  // storage; a value it holds stays until the load has succeeded.
  if (value_.empty()) load.data.swap(value_);
  for (;;) {
    load.data.clear();
    load.total = 0;
    TPinnedBlocks chain(file_);
    load.chain = &chain;
    const auto visit = [&load](const TBlock& block) -> std::int32_t {
      TBlobFile& file = *load.file;
      std::vector<std::uint8_t>& data = load.data;
      const std::size_t data_size = file.BlockDataSize();
      if (load.chain->size() == 1) {
        load.total = block.TotalLength();
        if (load.total < 0) file.RaiseBlobError(TARN_INVALIDBLOBLEN);
        const std::int64_t chain_bytes =
            std::max<std::int64_t>(std::int64_t{file.NextBlock()} - 1, 0) *
            static_cast<std::int64_t>(data_size);
        data.reserve(static_cast<std::size_t>(std::min({load.total, chain_bytes, kReserveLimit})));
      }
      const std::int64_t missing = load.total - static_cast<std::int64_t>(data.size());
      const std::int64_t wanted =
          std::min<std::int64_t>(static_cast<std::int64_t>(data_size), missing);
      if (block.Used() > data_size) file.RaiseBlobError(TARN_INVALIDBLOBLEN);
      const std::int64_t count = std::min<std::int64_t>(wanted, block.Used());
      data.insert(data.end(), block.Data(), block.Data() + count);
      if (count < wanted || static_cast<std::int64_t>(data.size()) == load.total) return 0;
      return ReadAheadHint(
          blb::BlocksFor(load.total - static_cast<std::int64_t>(data.size()), data_size));
    };
    if (!file_.WalkChain(cursor_, first_block_, 0, TOwnerCheck::kRecordDeleted, record_number_,
                         visit, chain)) {
      continue;  // the table changed: start over from the first block
    }
    if (static_cast<std::int64_t>(load.data.size()) < load.total) {
      file_.RaiseBlobError(TARN_ENDOFBLOB);
    }
    value_ = std::move(load.data);
    modified_ = false;
    return;
  }
}

void TBlobBuffer::StoreValue() {
  if (value_.empty()) {
    ClearValue();
    return;
  }
  if (value_.size() > kMaxValueBytes) file_.RaiseBlobError(TARN_INVALIDBLOBLEN);
  const std::size_t data_size = file_.BlockDataSize();
  const std::size_t length = value_.size();
  const auto needed =
      static_cast<std::size_t>(blb::BlocksFor(static_cast<std::int64_t>(length), data_size));
  for (;;) {
    TPinnedBlocks chain(file_);
    // 1. The old chain, fetched and checked as a whole before anything changes.
    if (first_block_ != 0) {
      std::int64_t old_blocks = 0;
      const auto visit = [&](const TBlock& block) {
        if (chain.size() == 1) old_blocks = blb::BlocksFor(block.TotalLength(), data_size);
        return ReadAheadHint(old_blocks - static_cast<std::int64_t>(chain.size()));
      };
      if (!file_.WalkChain(cursor_, first_block_, 0, TOwnerCheck::kNone, 0, visit, chain)) {
        continue;  // the table changed: nothing was written yet
      }
    }
    // 2. New blocks for a longer value. This runs inside the table's write
    // bracket, where the table is current, so the cursor is not asked; a
    // failure gives the new blocks back to the free chain.
    const std::size_t old_count = chain.size();
    try {
      while (chain.size() < needed) chain.Add(file_.AllocateBlock(nullptr));
    } catch (...) {
      for (std::size_t i = chain.size(); i-- > old_count;) file_.FreeBlock(chain[i]);
      throw;
    }
    // 3. Fill and link the blocks.
    for (std::size_t i = 0; i < needed; ++i) {
      TBlock* block = chain[i];
      const std::size_t offset = i * data_size;
      const std::size_t count = std::min(data_size, length - offset);
      if (i == 0) {
        block->SetPrev(0);
        block->SetTotalLength(static_cast<std::int32_t>(length));
      } else {
        chain[i - 1]->SetNext(block->number);
        block->SetPrev(chain[i - 1]->number);
        block->SetTotalLength(0);
      }
      block->SetOwner(record_number_);
      block->WriteData(0, value_.data() + offset, count);
      block->SetUsed(static_cast<std::uint16_t>(count));
    }
    // 4. The old blocks beyond the value go to the free chain, in chain order.
    chain[needed - 1]->SetNext(0);
    for (std::size_t i = needed; i < chain.size(); ++i) file_.FreeBlock(chain[i]);
    first_block_ = chain[0]->number;
    modified_ = false;
    return;
  }
}

void TBlobBuffer::ClearValue() {
  while (!file_.FreeChain(cursor_, first_block_, false, record_number_)) {
    // the table changed before anything was freed: start over
  }
  value_.clear();
  modified_ = false;
}

}  // namespace tarn
