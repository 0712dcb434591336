/*
 * Implements the blob file's header, block cache, allocation and chain walks. GetBlock either
 * finds a cached block, appends one at NextBlock() through AppendBlock, or reads a run of blocks
 * with ReadBlocks. Every block it returns is pinned. FlushBlocks writes dirty blocks back in runs
 * of consecutive numbers, skipping any block inside the byte range of a read in progress, which
 * TReadWindow publishes. AllocateBlock and FreeBlock keep the header's free chain. WalkChain
 * collects a value's chain into TPinnedBlocks, and FreeChain and FreeRest free blocks only after
 * the whole chain has been fetched and checked. drop_generation_ is raised on every drop, which
 * lets GetBlock and TPinnedBlocks tell live block pointers from ones the drop invalidated.
 */
#include "engine/storage/blob_file.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/scrambler.h"
#include "engine/storage/read_groups.h"

namespace tarn {
namespace {

constexpr TBufferCache<TBlock>::TPolicy kBlockCachePolicy{.recency_window = 4, .growth_step = 32};

// Longest single write of a run of consecutive blocks.
constexpr std::int64_t kMaxWriteBytes = std::int64_t{1} << 24;

// Clears the read-ahead window when a read ends, also by an error.
class TReadWindow {
 public:
  // Publishes the byte range being read, so that a flush triggered by cache evictions during the
  // read skips those blocks.
  TReadWindow(std::int64_t& start, std::int64_t& bytes, std::int64_t new_start,
              std::int64_t new_bytes)
      : start_(start), bytes_(bytes) {
    start_ = new_start;
    bytes_ = new_bytes;
  }
  // Runs on exceptions too. A zero byte count tells FlushBlocks that no read is in progress.
  ~TReadWindow() { start_ = bytes_ = 0; }
  TReadWindow(const TReadWindow&) = delete;
  TReadWindow& operator=(const TReadWindow&) = delete;

 private:
  std::int64_t& start_;
  std::int64_t& bytes_;
};

// Adds through unsigned arithmetic, so the change counter wraps from the largest int32 to the
// smallest instead of overflowing signed arithmetic.
std::int32_t Increment(std::int32_t counter) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

}  // namespace

// --- TPinnedBlocks -----------------------------------------------------------

void TPinnedBlocks::Add(TBlock* block) {
  // Only the first Add records the drop generation. Every block of one operation is judged against
  // the cache as it was at that first pin.
  if (first_ == nullptr) {
    generation_ = file_.DropGeneration();
    first_ = block;
    return;
  }
  more_.push_back(block);
}

void TPinnedBlocks::Release() noexcept {
  // After a drop the pointers refer to blocks given back to the pool, so they are forgotten rather
  // than unpinned. Both paths clear, so a second Release (the destructor after an explicit call)
  // does nothing.
  if (first_ != nullptr && file_.DropGeneration() == generation_) {
    file_.ReleaseBlock(first_);
    for (TBlock* block : more_) file_.ReleaseBlock(block);
  }
  first_ = nullptr;
  more_.clear();
}

// --- file and header ---------------------------------------------------------

TBlobFile::TBlobFile(TTableHost& host, std::string_view file_name)
    : TFileHandler(file_name), host_(host), pool_(*this), cache_(kBlockCachePolicy, pool_) {
  ResetHeader();
  // ResetHeader marks the header changed. A handler that is only constructed starts unmarked, and
  // CreateFile and EmptyFile mark it again.
  header_[blb::kHdrChangedFlag] = 0;
  SizeCache();
}

// Drops without writing back, so dirty blocks still cached are lost.
TBlobFile::~TBlobFile() { cache_.Drop(); }

void TBlobFile::RaiseBlobError(TErrorCode code) const {
  RaiseEngineError(code, host_.TableName(), host_.DatabaseName());
}

void TBlobFile::SetBlockSize(std::uint32_t stored_size) {
  const std::uint32_t size = stored_size == 0 ? blb::kDefaultBlockSize : stored_size;
  // Checked before anything changes, so a bad size leaves the cache and the old size in place.
  if (size < blb::kMinBlockSize || size > blb::kMaxBlockSize) RaiseBlobError(TARN_BLOBLIMIT);
  // Cached blocks have the old size, so they are dropped before the new size is set.
  DropBlocks();
  block_size_ = size;
  SizeCache();
}

void TBlobFile::SizeCache() {
  cache_.SetCapacity(CacheLimit());
  read_ahead_count_ = ReadAheadCount();
}

std::size_t TBlobFile::CacheLimit() const noexcept {
  const TSessionSettings& settings = host_.Settings();
  // Example: BlobCacheBytes 1048576 with B = 512 gives 2048; a BlobCacheLimit of 1000 then yields
  // 1000. Negative bytes count as 0, and the result is raised to 1.
  const std::int64_t by_bytes =
      std::max<std::int64_t>(settings.BlobCacheBytes, 0) / static_cast<std::int64_t>(block_size_);
  const std::int64_t limit = std::min<std::int64_t>(by_bytes, settings.BlobCacheLimit);
  return static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
}

std::int32_t TBlobFile::ReadAheadCount() const noexcept {
  // Example with the 16384-byte read-ahead: B = 512 gives 32 blocks; B = 65535 gives 0, raised to
  // 1.
  return std::max<std::int32_t>(blb::kReadAheadBytes / static_cast<std::int32_t>(block_size_), 1);
}

void TBlobFile::Open() {
  TFileHandler::Open();
  try {
    DropBlocks();
    ReadHeader();
    SizeCache();
  } catch (...) {
    // Closing again leaves no half-open handler behind the error.
    Close();
    throw;
  }
}

void TBlobFile::Close() {
  DropBlocks();
  TFileHandler::Close();
}

void TBlobFile::CreateFile() {
  DropBlocks();
  TFileHandler::CreateFile();
  ResetHeader();
  SizeCache();
}

void TBlobFile::DeleteFile() {
  DropBlocks();
  TFileHandler::DeleteFile();
}

void TBlobFile::ResetHeader() {
  // The fill also zeroes the change counter and the changed flag before the fields are set.
  header_.fill(0);
  header_[blb::kHdrVersion] = blb::kFormatVersion;
  StoreI32(header_.data() + blb::kHdrFirstFree, 0);
  StoreI32(header_.data() + blb::kHdrNextBlock, 1);
  MarkChanged();
}

std::int32_t TBlobFile::ChangeCounter() const noexcept {
  return LoadI32(header_.data() + blb::kHdrChangeCounter);
}
std::int32_t TBlobFile::FirstFree() const noexcept {
  return LoadI32(header_.data() + blb::kHdrFirstFree);
}
std::int32_t TBlobFile::NextBlock() const noexcept {
  return LoadI32(header_.data() + blb::kHdrNextBlock);
}

void TBlobFile::SetFirstFree(std::int32_t block) {
  // Setting the same head again does not mark the header changed.
  if (block == FirstFree()) return;
  StoreI32(header_.data() + blb::kHdrFirstFree, block);
  MarkChanged();
}

void TBlobFile::SetNextBlock(std::int32_t block) {
  StoreI32(header_.data() + blb::kHdrNextBlock, block);
  MarkChanged();
}

void TBlobFile::ReadHeaderBytes(std::uint8_t* bytes) {
  ReadAt(0, bytes, static_cast<std::int32_t>(blb::kHeaderSize), false);
  if (host_.Encrypted()) ScrambleContent(bytes, blb::kHeaderSize);
}

void TBlobFile::ReadHeader() {
  std::array<std::uint8_t, blb::kHeaderSize> bytes;
  ReadHeaderBytes(bytes.data());
  // WriteHeader stores header_ while its changed flag is still set, so the byte read back is
  // usually 1 and is cleared here.
  header_ = bytes;
  header_[blb::kHdrChangedFlag] = 0;
}

bool TBlobFile::HeaderChanged() {
  std::array<std::uint8_t, blb::kHeaderSize> bytes;
  ReadHeaderBytes(bytes.data());
  // Only the change counter is compared. WriteHeader and MarkHeaderChanged raise it on every
  // change.
  if (LoadI32(bytes.data() + blb::kHdrChangeCounter) == ChangeCounter()) return false;
  header_ = bytes;
  return true;
}

bool TBlobFile::RefreshAfterLock() {
  if (!HeaderChanged()) return false;
  // Other writers may have changed blocks as well, so none of the cached ones can be trusted.
  DropBlocks();
  return true;
}

bool TBlobFile::WriteHeader(bool force) {
  if (!force && !HeaderIsChanged()) return false;
  // Raised before the copy, so the stored header carries the new counter.
  StoreI32(header_.data() + blb::kHdrChangeCounter, Increment(ChangeCounter()));
  std::array<std::uint8_t, blb::kHeaderSize> stored = header_;
  // Only the copy is scrambled; header_ stays plain.
  if (host_.Encrypted()) ScrambleContent(stored.data(), stored.size());
  {
    TFileGuard guard(*this);
    Seek(kSeekBegin, 0);
    WriteBuffer(stored.data(), static_cast<std::int32_t>(stored.size()));
  }
  host_.MarkWritten();
  // Cleared only after the write, so a failed write leaves the header marked changed.
  header_[blb::kHdrChangedFlag] = 0;
  return true;
}

void TBlobFile::MarkHeaderChanged() {
  StoreI32(header_.data() + blb::kHdrChangeCounter, Increment(ChangeCounter()));
  MarkChanged();
  host_.MarkWritten();
}

void TBlobFile::EmptyFile() {
  {
    TFileGuard guard(*this);
    Seek(kSeekBegin, static_cast<std::int64_t>(blb::kHeaderSize));
    // Writing zero bytes at the header's end truncates the file there.
    WriteBuffer(header_.data(), 0);
  }
  if (host_.Settings().ForceBufferFlush) FlushToDisk();
  DropBlocks();
  // Unlike ResetHeader, this keeps the change counter and the other header bytes.
  header_[blb::kHdrVersion] = blb::kFormatVersion;
  StoreI32(header_.data() + blb::kHdrNextBlock, 1);
  StoreI32(header_.data() + blb::kHdrFirstFree, 0);
  MarkChanged();
}

void TBlobFile::CheckVersion() const {
  if (Version() != blb::kFormatVersion) RaiseBlobError(TARN_OLDVERSION);
}

void TBlobFile::VerifyHeader() const {
  CheckVersion();
  const std::int32_t next = NextBlock();
  const std::int32_t first_free = FirstFree();
  // Example: next block 1 allows first free 0 only; next block 5 allows 0 to 4.
  const bool ok = next >= 1 && (next == 1 ? first_free == 0 : first_free >= 0 && first_free < next);
  if (!ok) RaiseBlobError(TARN_HEADERCORRUPT);
}

// --- block cache -------------------------------------------------------------

std::int64_t TBlobFile::BlocksInFile() {
  const std::int64_t size = GetSize();
  const auto header = static_cast<std::int64_t>(blb::kHeaderSize);
  // Example: 512 + 1300 bytes with B = 512 gives 2 whole blocks; the partial tail is not counted.
  return size > header ? (size - header) / block_size_ : 0;
}

TBufferCache<TBlock>::FlushFn TBlobFile::FlushForVictim() {
  // Inside a transaction, evictions get no flush function, so dirty blocks are not written back
  // before the transaction ends.
  if (host_.InTransaction()) return {};
  return [this] { FlushBlocks(); };
}

TBlock* TBlobFile::AppendBlock(std::int32_t number) {
  // Computed in int64, so the product of number and block size cannot overflow.
  if (number > blb::kMaxBlockNumber || static_cast<std::int64_t>(blb::kHeaderSize) +
                                               static_cast<std::int64_t>(number) * block_size_ >
                                           blb::kMaxFileBytes) {
    RaiseBlobError(TARN_TABLEFULL);
  }
  // The block before must exist, in the file or appended and still cached. A
  // next block number beyond that comes from a damaged header; appending
  // there would grow the file by the whole gap.
  if (number > 1 && cache_.Peek(number - 1) == nullptr && number - 1 > BlocksInFile()) {
    RaiseBlobError(TARN_MEMOCORRUPT);
  }
  if (TBlock* stale = cache_.Peek(number)) {
    // Left from a longer file whose header has since been taken over.
    if (stale->Pinned()) RaiseBlobError(TARN_MEMOCORRUPT);
    cache_.Remove(stale);
  }
  TBlock* block = cache_.Take(number, FlushForVictim());
  block->Pin();
  // The new block is pinned before NextBlock moves on, which also marks the header changed.
  SetNextBlock(number + 1);
  return block;
}

TBlock* TBlobFile::GetBlock(TCursorLink* cursor, std::int32_t number, std::int32_t wanted,
                            bool read_ahead) {
  // The append case comes first because NextBlock() itself is not a valid number. Appending never
  // consults the cursor, so it never answers null.
  if (number >= 1 && number == NextBlock()) return AppendBlock(number);
  if (!ValidBlockNumber(number)) RaiseBlobError(TARN_MEMOCORRUPT);
  if (TBlock* hit = cache_.Find(number)) {
    ++stats_.hits;
    hit->Pin();
    return hit;
  }
  if (cursor != nullptr && !host_.Settings().StrictChangeDetection) {
    // Taken before the call, so a drop during EnsureTableCurrent is noticed even when it answers
    // false.
    const std::uint64_t generation = drop_generation_;
    // Blocks dropped on the way invalidate the caller's pointers as well.
    if (cursor->EnsureTableCurrent() || drop_generation_ != generation) return nullptr;
  }
  // The header may have been taken over while the table was made current.
  if (!ValidBlockNumber(number)) RaiseBlobError(TARN_MEMOCORRUPT);
  std::int32_t count = 1;
  if (read_ahead) {
    // Example: read-ahead 32, wanted 5, and 3 blocks left before the next block number gives 3. A
    // wanted of 0 counts as 1.
    count = std::min({read_ahead_count_, std::max(wanted, 1), NextBlock() - number});
  }
  ReadBlocks(number, count);
  TBlock* block = cache_.Find(number);
  // A short read caches no complete copy of `number`, so it is absent or unpinned here.
  if (block == nullptr || !block->Pinned()) RaiseBlobError(TARN_MEMOCORRUPT);
  return block;
}

// Reads `count` blocks from `number` on and caches every complete one. Block
// `number` is pinned as soon as it is loaded, so that taking cache slots for
// the blocks after it cannot evict it.
void TBlobFile::ReadBlocks(std::int32_t number, std::int32_t count) {
  const std::int64_t offset = blb::BlockOffset(number, block_size_);
  const std::int64_t bytes = static_cast<std::int64_t>(count) * block_size_;
  io_buffer_.resize(static_cast<std::size_t>(bytes));
  // Without the window, an eviction flush could write back a dirty block in this range and mark it
  // clean. The block would then pass the check at 369 and be decoded from the older bytes read
  // here.
  TReadWindow window(read_window_start_, read_window_bytes_, offset, bytes);
  const std::int32_t got =
      ReadAt(offset, io_buffer_.data(), static_cast<std::int32_t>(bytes), true);
  ++stats_.read_calls;
  const bool encrypted = host_.Encrypted();
  // Example: 1300 bytes read with B = 512 gives 2 complete blocks; the partial third is ignored.
  const std::int32_t complete = got / static_cast<std::int32_t>(block_size_);
  for (std::int32_t i = 0; i < complete; ++i) {
    const std::int32_t m = number + i;
    const std::uint8_t* stored = io_buffer_.data() + static_cast<std::size_t>(i) * block_size_;
    TBlock* block = cache_.Peek(m);
    if (block != nullptr) {
      // Clean, unpinned copies are refreshed from the file. Pinned or dirty ones keep what is in
      // memory.
      if (!block->Pinned() && !block->dirty) block->Decode(stored, encrypted);
    } else {
      block = cache_.Take(m, FlushForVictim());
      block->Decode(stored, encrypted);
      ++stats_.blocks_read;
    }
    if (m == number) block->Pin();
  }
}

std::int32_t TBlobFile::PrefetchBlocks(std::vector<std::int32_t> numbers) {
  // Takes the list by value and forwards it, so the caller's vector is left alone.
  return PrefetchBlocksIn(numbers);
}

std::int32_t TBlobFile::PrefetchBlocksIn(std::vector<std::int32_t>& numbers) {
  const bool encrypted = host_.Encrypted();
  // Computed once, since the transaction state does not change during the prefetch.
  const auto flush = FlushForVictim();
  const std::int64_t b = block_size_;
  std::int32_t loaded = 0;
  const auto usable = [this](std::int32_t number) {
    return ValidBlockNumber(number) && cache_.Peek(number) == nullptr;
  };
  ForEachReadGroup(numbers, read_ahead_count_, usable, [&](std::span<const std::int32_t> group) {
    // The read spans the gaps between blocks. Example: group 10, 12, 13 reads 4 blocks, and block
    // 11 is not cached.
    const std::int64_t bytes = (group.back() - group.front() + 1) * b;
    io_buffer_.resize(static_cast<std::size_t>(bytes));
    const std::int32_t got = ReadAt(blb::BlockOffset(group.front(), block_size_), io_buffer_.data(),
                                    static_cast<std::int32_t>(bytes), true);
    ++stats_.read_calls;
    for (const std::int32_t number : group) {
      const std::int64_t at = (number - group.front()) * b;
      // The offset grows with each later number in the group, so every later block is short as
      // well.
      if (at + b > got) break;  // a block the file does not hold in full is left to the value
      // Taking a slot may write back dirty blocks; none of these is among
      // them (none was cached), so the bytes just read stay current.
      cache_.Take(number, flush)
          ->Decode(io_buffer_.data() + static_cast<std::size_t>(at), encrypted);
      ++stats_.blocks_read;
      ++loaded;
    }
  });
  return loaded;
}

void TBlobFile::ReleaseBlock(TBlock* block) noexcept {
  // Tolerates null, so callers may release a block they never got.
  if (block != nullptr) block->Unpin();
}

bool TBlobFile::FlushBlocks() {
  const std::int64_t window_start = read_window_start_;
  const std::int64_t window_end = read_window_start_ + read_window_bytes_;
  const auto outside_window = [&](const TBlock& block) {
    if (read_window_bytes_ == 0) return true;
    const std::int64_t start = blb::BlockOffset(block.number, block_size_);
    // Example: window at 1024 for 1024 bytes with B = 512. A block at 512 ends at 1024 and is
    // written; a block starting at 1024 is held back.
    return start + block_size_ <= window_start || start >= window_end;
  };
  const std::vector<TBlock*> dirty = cache_.DirtyItems(outside_window);
  if (dirty.empty()) return false;

  // Example: B = 512 gives runs of up to 32768 blocks, B = 65535 runs of up to 256.
  const std::size_t max_run =
      static_cast<std::size_t>(std::max<std::int64_t>(kMaxWriteBytes / block_size_, 1));
  const bool encrypted = host_.Encrypted();
  TByteBuffer& buffer = write_buffer_;
  for (std::size_t first = 0; first < dirty.size();) {
    std::size_t end = first + 1;
    // Only neighbours in the list with numbers one apart join a run. Example: 7, 8, 9, 12 gives
    // one write for 7 to 9 and one for 12.
    while (end < dirty.size() && end - first < max_run &&
           dirty[end]->number == dirty[end - 1]->number + 1) {
      ++end;
    }
    // TBlock::Encode writes all block_size_ bytes of each block.
    buffer.resize((end - first) * block_size_);
    for (std::size_t i = first; i < end; ++i) {
      assert(dirty[i]->DataSize() + blb::kBlockHeaderSize == static_cast<std::size_t>(block_size_));
      dirty[i]->Encode(buffer.data() + (i - first) * block_size_, encrypted);
    }
    {
      // Holds the shared file's critical section across the seek and the write.
      TFileGuard guard(*this);
      Seek(kSeekBegin, blb::BlockOffset(dirty[first]->number, block_size_));
      WriteBuffer(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    }
    ++stats_.write_calls;
    host_.MarkWritten();
    // Clean only once written: a failed write keeps the blocks dirty.
    for (std::size_t i = first; i < end; ++i) dirty[i]->dirty = false;
    first = end;
  }
  return true;
}

void TBlobFile::DropBlocks() {
  cache_.Drop();
  // Tells TPinnedBlocks and GetBlock's restart check that earlier block pointers are gone.
  ++drop_generation_;
}

void TBlobFile::TrimBlocks() { cache_.Trim(CacheLimit(), FlushForVictim()); }

// --- allocation --------------------------------------------------------------

TBlock* TBlobFile::AllocateBlock(TCursorLink* cursor) {
  const std::int32_t candidate = FirstFree();
  TBlock* block = nullptr;
  if (candidate == 0) {
    // The next block number takes GetBlock's append path, which never answers null.
    block = GetBlock(cursor, NextBlock(), 1, false);
  } else {
    if (!ValidBlockNumber(candidate)) RaiseBlobError(TARN_MEMOCORRUPT);
    block = GetBlock(cursor, candidate, 1, false);
    if (block == nullptr) return nullptr;
    const std::int32_t after = block->Next();
    // A free block still pinned by someone is in use; a free link must stay
    // in the file and must not point back at the block itself.
    if (block->pins > 1 || (after != 0 && (!ValidBlockNumber(after) || after == candidate))) {
      ReleaseBlock(block);
      RaiseBlobError(TARN_MEMOCORRUPT);
    }
    // The free link is read and unlinked before Clear zeroes the block.
    SetFirstFree(after);
  }
  block->Clear();
  return block;
}

void TBlobFile::FreeBlock(TBlock* block) {
  // Example: first free 7, freeing block 12 sets 12's next link to 7 and the first free to 12.
  block->SetNext(FirstFree());
  SetFirstFree(block->number);
}

bool TBlobFile::WalkChain(TCursorLink* cursor, std::int32_t first, std::int32_t first_ahead,
                          TOwnerCheck check, std::int32_t owner,
                          const std::function<std::int32_t(const TBlock&)>& visit,
                          TPinnedBlocks& chain) {
  assert(chain.empty());
  std::int32_t number = first;
  // With a first_ahead of 0, the first block is fetched alone. Every later fetch reads ahead by
  // the count visit returned.
  std::int32_t ahead = std::max(first_ahead, 1);
  bool read_ahead = first_ahead > 0;
  for (;;) {
    if (!ValidBlockNumber(number)) RaiseBlobError(TARN_MEMOCORRUPT);
    TBlock* block = GetBlock(cursor, number, ahead, read_ahead);
    if (block == nullptr) {
      // Unpins what was collected, so `chain` is empty as the restart protocol requires.
      chain.Release();
      return false;
    }
    // Added before the checks, so a raise below still leaves the block in `chain`, whose owner
    // unpins it.
    chain.Add(block);
    if (check != TOwnerCheck::kNone && block->Owner() != owner) {
      RaiseBlobError(check == TOwnerCheck::kRecordDeleted ? TARN_KEYORRECDELETED
                                                          : TARN_MEMOCORRUPT);
    }
    // Each fetch adds one pin, so a block met a second time in the same walk holds two.
    if (block->pins > 1) RaiseBlobError(TARN_MEMOCORRUPT);  // reached twice: the chain loops
    ahead = visit(*block);
    if (ahead <= 0 || block->Next() == 0) return true;
    number = block->Next();
    read_ahead = true;
  }
}

bool TBlobFile::FreeChain(TCursorLink* cursor, std::int32_t& first_block, bool repair,
                          std::int32_t owner) {
  if (first_block == 0) return true;
  TPinnedBlocks chain(*this);
  std::int64_t expected = 0;
  const auto visit = [&](const TBlock& block) {
    // The total length is known only once the first block is read; that is why the walk starts
    // with no read-ahead.
    if (chain.size() == 1) expected = blb::BlocksFor(block.TotalLength(), BlockDataSize());
    // The hint is the number of blocks still expected after those fetched, at least 1.
    return ReadAheadHint(expected - static_cast<std::int64_t>(chain.size()));
  };
  const TOwnerCheck check = repair ? TOwnerCheck::kNone : TOwnerCheck::kCorrupt;
  if (!WalkChain(cursor, first_block, 0, check, owner, visit, chain)) return false;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // Only with `repair` can an owner differ here; without it the walk has already raised.
    if (chain[i]->Owner() != owner) chain[i]->SetOwner(owner);
    FreeBlock(chain[i]);
  }
  // Zeroed only after every block is on the free chain. A restart returns earlier, with nothing
  // changed.
  first_block = 0;
  return true;
}

bool TBlobFile::FreeRest(TCursorLink* cursor, TBlock& block, bool repair, std::int32_t owner,
                         std::int32_t count) {
  const std::int32_t first = block.Next();
  if (first == 0) return true;
  TPinnedBlocks chain(*this);
  const auto visit = [&](const TBlock&) {
    return ReadAheadHint(static_cast<std::int64_t>(count) -
                         static_cast<std::int64_t>(chain.size()));
  };
  const TOwnerCheck check = repair ? TOwnerCheck::kNone : TOwnerCheck::kCorrupt;
  // `count` serves as the read-ahead of the first fetch, since the caller already knows how many
  // blocks follow.
  if (!WalkChain(cursor, first, std::max(count, 1), check, owner, visit, chain)) return false;
  // Cut only after the whole rest was fetched and checked, so a restart or error leaves the chain
  // intact.
  block.SetNext(0);
  for (std::size_t i = 0; i < chain.size(); ++i) FreeBlock(chain[i]);
  return true;
}

}  // namespace tarn
