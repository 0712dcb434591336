// TBlobFile: the blob file of a table (".BLB"). It owns the 512-byte header,
// block allocation with the file-wide free chain, and the cache of blocks
// (TBlock) with read-ahead and write-back in runs of consecutive numbers.
// The byte layout is blob_file_format.h; a value's chain of blocks is read
// and written by TBlobBuffer (blob_buffer.h).
//
// Block numbers: a block n is valid when 1 <= n < NextBlock(). Every number
// read from the file (header, chain and free links) is checked before it is
// used; a bad one raises TARN_MEMOCORRUPT.
//
// Restart protocol: a cache miss first asks the calling cursor whether the
// table is still current (TCursorLink::EnsureTableCurrent, skipped with the
// session's StrictChangeDetection). When the cursor reports a change, the
// caches may have been dropped: every block pointer the caller holds is then
// invalid, and the operation answers "changed" (null / false) without having
// changed anything, so the caller starts over. TPinnedBlocks forgets its
// blocks in that case instead of unpinning dropped ones.
//
// Errors (ETarnEngineError with the table and database names):
//   TARN_MEMOCORRUPT     a block number out of range, a chain that loops, an
//                        owner mismatch while freeing without repair, a
//                        block missing after its read, a free chain that
//                        points into a block in use;
//   TARN_TABLEFULL       a block number above 2000000000 or a file beyond
//                        4000000000 bytes;
//   TARN_OLDVERSION, TARN_HEADERCORRUPT  VerifyHeader / CheckVersion;
//   TARN_BLOBLIMIT       a block size outside 64..65535;
//   file errors (TARN_READERR, TARN_WRITEERR, TARN_OS*) from TFileHandler.
//
// Thread rules: one table object, and so one session, uses a blob file at a
// time. Seek-and-transfer pairs hold the shared file's critical section.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "engine/lib/byte_buffer.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/file_handler.h"
#include "engine/storage/blob_file_format.h"
#include "engine/storage/block.h"
#include "engine/storage/buffer_cache.h"
#include "engine/storage/table_host.h"

namespace tarn {

// Cache statistics: kept, never reported.
struct TBlobStats {
  std::int64_t hits = 0;
  std::int64_t blocks_read = 0;
  std::int64_t read_calls = 0;
  std::int64_t write_calls = 0;
};

// What a chain walk checks in each block's owner field.
enum class TOwnerCheck : std::uint8_t {
  kNone,           // owners are not looked at (repair, rewriting a value)
  kRecordDeleted,  // a different owner raises TARN_KEYORRECDELETED (reading a value)
  kCorrupt,        // a different owner raises TARN_MEMOCORRUPT (freeing without repair)
};

class TPinnedBlocks;

// A read-ahead count for `remaining` blocks: at least 1, at most int32.
inline std::int32_t ReadAheadHint(std::int64_t remaining) noexcept {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(remaining, 1, std::numeric_limits<std::int32_t>::max()));
}

class TBlobFile : public TFileHandler {
 public:
  explicit TBlobFile(TTableHost& host, std::string_view file_name = {});
  ~TBlobFile() override;

  // --- file and header -----------------------------------------------------
  // The block size B as stored in the data file header (0 means 512). Set
  // while the file is closed. Raises TARN_BLOBLIMIT outside 64..65535.
  void SetBlockSize(std::uint32_t stored_size);
  std::uint32_t BlockSize() const noexcept { return block_size_; }
  std::size_t BlockDataSize() const noexcept { return block_size_ - blb::kBlockHeaderSize; }

  // Opens the file, reads the header and sizes the cache. A failure closes
  // the handler again and passes the error on.
  void Open() override;
  // Drops every cached block (dirty contents are lost: the table writes back
  // before closing) and closes the file. Never raises.
  void Close() override;
  // Creates the file and sizes the cache. Writes nothing: the header in
  // memory is version 5, first free 0, next block 1, change counter 0, and
  // marked changed, so the table's first flush writes it.
  void CreateFile() override;
  // Drops every cached block and deletes the (closed) file.
  void DeleteFile() override;

  // Reads the 512-byte header into memory and clears the changed flag.
  void ReadHeader();
  // Reads the header from the file; when its change counter differs from the
  // one in memory, takes it as it is (changed flag included) and answers
  // true. The cached blocks are left alone (see RefreshAfterLock).
  bool HeaderChanged();
  // The blob part of the table's check for changes after a lock: when the
  // header changed, drops every cached block. True when it did.
  bool RefreshAfterLock();
  // Unless `force` or the header is marked changed, nothing (false).
  // Otherwise raises the change counter, writes the header (scrambled when
  // the table is encrypted), marks the table written, clears the flag: true.
  bool WriteHeader(bool force);
  // Inside a transaction: raises the change counter in memory, marks the
  // header changed and the table written, without writing.
  void MarkHeaderChanged();
  // Truncates the file after the header (fdatasync with ForceBufferFlush),
  // drops the cached blocks; then version 5, first free 0, next block 1,
  // header changed.
  void EmptyFile();
  // Version 5 (else TARN_OLDVERSION); first free 0 when the next block is 1,
  // otherwise 0 .. next block - 1 (else TARN_HEADERCORRUPT).
  void VerifyHeader() const;
  // Version 5 only.
  void CheckVersion() const;

  std::int32_t ChangeCounter() const noexcept;
  std::uint8_t Version() const noexcept { return header_[blb::kHdrVersion]; }
  std::int32_t FirstFree() const noexcept;
  std::int32_t NextBlock() const noexcept;
  bool HeaderIsChanged() const noexcept { return header_[blb::kHdrChangedFlag] != 0; }
  const std::array<std::uint8_t, blb::kHeaderSize>& HeaderBytes() const noexcept { return header_; }
  bool ValidBlockNumber(std::int32_t number) const noexcept {
    return number >= 1 && number < NextBlock();
  }

  // --- block cache ---------------------------------------------------------
  // Pins and returns block `number`. The next block number appends a new
  // zero-filled block (TARN_TABLEFULL beyond the limits; TARN_MEMOCORRUPT
  // when the block before it is neither in the file nor cached, i.e. the
  // header's next block number lies beyond the file; the header is marked
  // changed). Any other number outside 1 .. next block - 1 raises
  // TARN_MEMOCORRUPT. A miss reads, with `read_ahead`, min(read-ahead
  // count, `wanted`, next block - number) blocks forward in one read; cached
  // blocks that are pinned or dirty keep their contents. Null when the
  // cursor reported a change before the read (see the restart protocol).
  TBlock* GetBlock(TCursorLink* cursor, std::int32_t number, std::int32_t wanted, bool read_ahead);
  void ReleaseBlock(TBlock* block) noexcept;
  // Reads the blocks `numbers` (any order, repeats allowed) into the cache,
  // unpinned, skipping those cached already and those that are not valid
  // block numbers. For a walk that reads values next: the caller must have
  // made the table current for this read. Blocks within ReadAheadCount()
  // blocks of each other come in one read; the blocks between them are read
  // but not cached. A block the file does not hold in full is left for the
  // value's own read to report. Returns how many blocks were read into the
  // cache.
  std::int32_t PrefetchBlocks(std::vector<std::int32_t> numbers);
  // The same over the caller's list, which it leaves sorted and without the
  // numbers not read (so a caller can keep its storage for the next list).
  std::int32_t PrefetchBlocksIn(std::vector<std::int32_t>& numbers);
  // Writes every dirty, unpinned block outside the read in progress, runs of
  // consecutive numbers with one write each. True when something was written.
  bool FlushBlocks();
  // Gives every cached block back to the pool; dirty contents are lost.
  void DropBlocks();
  // Shrinks the cache to its limit, writing back when no clean block is left
  // (not inside a transaction).
  void TrimBlocks();

  // --- allocation ----------------------------------------------------------
  // A pinned, zero-filled, dirty block: the first free block, or a new block
  // at the end when the free chain is empty. Null when the cursor reported a
  // change (nothing allocated).
  TBlock* AllocateBlock(TCursorLink* cursor);
  // Puts the block at the head of the free chain. Its other header fields
  // and its data stay as they were.
  void FreeBlock(TBlock* block);
  // Frees the value whose first block is `first_block` and sets it to 0.
  // Nothing for 0. The whole chain is fetched and checked before anything is
  // freed: a link out of range or a loop raises TARN_MEMOCORRUPT, and so does
  // an owner other than `owner` unless `repair` (which then sets the owner).
  // False when the cursor reported a change (nothing freed).
  bool FreeChain(TCursorLink* cursor, std::int32_t& first_block, bool repair, std::int32_t owner);
  // Frees the blocks that follow `block` (pinned by the caller) in its chain,
  // checked as in FreeChain, and sets its next link to 0. `count` is the
  // number of blocks expected to follow (read-ahead). False when the cursor
  // reported a change: nothing was freed, and `block` may be gone.
  bool FreeRest(TCursorLink* cursor, TBlock& block, bool repair, std::int32_t owner,
                std::int32_t count);

  // Fetches the chain starting at `first` into `chain` (each block pinned).
  // At each block: the owner per `check`, a second pin (a loop) raises
  // TARN_MEMOCORRUPT, then `visit` answers the read-ahead count for the next
  // block, or 0 to stop. The walk also stops at a next link of 0; a next link
  // outside 1 .. next block - 1 raises TARN_MEMOCORRUPT. `first_ahead` is
  // the read-ahead count of the first fetch (0: none). False when the cursor
  // reported a change (then `chain` is empty).
  bool WalkChain(TCursorLink* cursor, std::int32_t first, std::int32_t first_ahead,
                 TOwnerCheck check, std::int32_t owner,
                 const std::function<std::int32_t(const TBlock&)>& visit, TPinnedBlocks& chain);

  // --- sizing and state ----------------------------------------------------
  // min(BlobCacheBytes div B, BlobCacheLimit), at least 1.
  std::size_t CacheLimit() const noexcept;
  // 16384 div B, at least 1.
  std::int32_t ReadAheadCount() const noexcept;
  std::size_t CachedBlockCount() const noexcept { return cache_.Count(); }
  std::size_t CacheCapacity() const noexcept { return cache_.Capacity(); }
  // The cached block, or null; does not pin or touch the recency order.
  TBlock* PeekBlock(std::int32_t number) const { return cache_.Peek(number); }
  bool CacheInvariantsHold() const { return cache_.CheckInvariants(); }
  // Raised by one every time the cache is dropped.
  std::uint64_t DropGeneration() const noexcept { return drop_generation_; }
  const TBlobStats& Stats() const noexcept { return stats_; }
  TTableHost& Host() const noexcept { return host_; }

  [[noreturn]] void RaiseBlobError(TErrorCode code) const;

 private:
  void SizeCache();
  void ResetHeader();
  void ReadHeaderBytes(std::uint8_t* bytes);
  void SetFirstFree(std::int32_t block);
  void SetNextBlock(std::int32_t block);
  void MarkChanged() noexcept { header_[blb::kHdrChangedFlag] = 1; }
  // Whole blocks the file holds after its header.
  std::int64_t BlocksInFile();
  TBlock* AppendBlock(std::int32_t number);
  void ReadBlocks(std::int32_t number, std::int32_t count);
  TBufferCache<TBlock>::FlushFn FlushForVictim();

  TTableHost& host_;
  std::uint32_t block_size_ = blb::kDefaultBlockSize;
  std::array<std::uint8_t, blb::kHeaderSize> header_{};
  std::int32_t read_ahead_count_ = 1;
  // Byte range of the read in progress; blocks inside it are not written back.
  std::int64_t read_window_start_ = 0;
  std::int64_t read_window_bytes_ = 0;
  std::uint64_t drop_generation_ = 0;
  TBlobStats stats_;
  // Only complete blocks read are used, so growing it does not zero-fill;
  // its storage is kept for the longest read so far.
  TByteBuffer io_buffer_;
  // A run of blocks being written back. Every byte of it is encoded from a
  // block before the write, so it is not zero-filled either; a flush may run
  // in the middle of a read, so it is not io_buffer_.
  TByteBuffer write_buffer_;
  TBlockStack pool_;  // declared before the cache, which gives blocks back to it
  TBufferCache<TBlock> cache_;
};

// Blocks pinned by one operation, unpinned together when it ends. When the
// cache was dropped in the meantime (a restart), the blocks are gone and are
// only forgotten.
class TPinnedBlocks {
 public:
  explicit TPinnedBlocks(TBlobFile& file) : file_(file) {}
  ~TPinnedBlocks() { Release(); }
  TPinnedBlocks(const TPinnedBlocks&) = delete;
  TPinnedBlocks& operator=(const TPinnedBlocks&) = delete;

  // Takes over one pin of `block`.
  void Add(TBlock* block);
  void Release() noexcept;
  std::size_t size() const noexcept { return first_ == nullptr ? 0 : 1 + more_.size(); }
  bool empty() const noexcept { return first_ == nullptr; }
  TBlock* operator[](std::size_t i) const noexcept { return i == 0 ? first_ : more_[i - 1]; }
  TBlock* back() const noexcept { return more_.empty() ? first_ : more_.back(); }

 private:
  TBlobFile& file_;
  std::uint64_t generation_ = 0;
  // Most values fit one block: the first is held without an allocation.
  TBlock* first_ = nullptr;
  std::vector<TBlock*> more_;
};

}  // namespace tarn
