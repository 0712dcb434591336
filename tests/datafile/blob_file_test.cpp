// The blob file: header, block cache, allocation and freeing of chains.
#include "engine/storage/blob_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "engine/lib/scrambler.h"
#include "tests/datafile/blob_fixture.h"

namespace tarn::test {
namespace {

using BlobFileTest = BlobFixture;

// Creating only marks the header as changed. The first WriteHeader writes kHeaderSize bytes:
// change counter 1, version 5, an empty free chain (0) and next block 1. It then clears the mark,
// so the second call returns false.
TEST_F(BlobFileTest, NewFileHeaderIsWrittenAtFirstFlush) {
  file = std::make_unique<TBlobFile>(host, path);
  file->CreateFile();
  EXPECT_TRUE(file->HeaderIsChanged());
  EXPECT_EQ(Raw().size(), 0u) << "creating writes no header";
  EXPECT_TRUE(file->WriteHeader(false));
  EXPECT_FALSE(file->WriteHeader(false)) << "nothing changed since";

  const std::string raw = Raw();
  ASSERT_EQ(raw.size(), blb::kHeaderSize);
  EXPECT_EQ(LoadI32(raw.data() + blb::kHdrChangeCounter), 1);
  EXPECT_EQ(raw[blb::kHdrVersion], 5);
  EXPECT_EQ(LoadI32(raw.data() + blb::kHdrFirstFree), 0);
  EXPECT_EQ(LoadI32(raw.data() + blb::kHdrNextBlock), 1);
  // The changed flag at offset kHdrChangedFlag is the mark as held while writing, so it is stored
  // as 1 even though HeaderIsChanged is false afterwards.
  EXPECT_EQ(raw[blb::kHdrChangedFlag], 1) << "the flag as held when written";
  EXPECT_EQ(raw.find_first_not_of('\0', blb::kHdrReserved18), std::string::npos);
  EXPECT_EQ(raw.substr(blb::kHdrReserved4, 4), std::string(4, '\0'));
  EXPECT_FALSE(file->HeaderIsChanged());
  EXPECT_TRUE(host.written);
}

// The cache limit in blocks is max(1, min(BlobCacheLimit, BlobCacheBytes / size)). The read-ahead
// count is max(1, 16384 / size). The cache capacity starts at the limit.
TEST_F(BlobFileTest, CacheLimitAndReadAheadFollowBlockSizeAndSettings) {
  struct Row {
    std::uint32_t stored_size;
    std::int32_t cache_bytes, cache_limit;
    std::size_t expected_limit;
    std::int32_t expected_read_ahead;
  };
  // Worked rows: 32768/512 = 64; 32768/1024 = 32 with read-ahead 16; a BlobCacheLimit of 10 caps
  // 64 at 10; 32768/65535 = 0 and 16384/65535 = 0 both rise to 1; 32768/64 = 512 with read-ahead
  // 256; BlobCacheBytes 100 gives 0, which becomes 1, while read-ahead stays 32.
  const Row rows[] = {
      {0, 32768, 8192, 64, 32},  // 0 means 512
      {512, 32768, 8192, 64, 32}, {1024, 32768, 8192, 32, 16}, {512, 32768, 10, 10, 32},
      {65535, 32768, 8192, 1, 1}, {64, 32768, 8192, 512, 256}, {512, 100, 8192, 1, 32},
  };
  for (const Row& row : rows) {
    host.settings.BlobCacheBytes = row.cache_bytes;
    host.settings.BlobCacheLimit = row.cache_limit;
    TBlobFile blob(host);
    blob.SetBlockSize(row.stored_size);
    EXPECT_EQ(blob.CacheLimit(), row.expected_limit) << row.stored_size;
    EXPECT_EQ(blob.ReadAheadCount(), row.expected_read_ahead) << row.stored_size;
    EXPECT_EQ(blob.CacheCapacity(), row.expected_limit);
  }
  TBlobFile blob(host);
  // Sizes 64 and 65535 are accepted, while 63 and 65536 raise TARN_BLOBLIMIT.
  EXPECT_EQ(ErrorOf([&] { blob.SetBlockSize(63); }), TARN_BLOBLIMIT);
  EXPECT_EQ(ErrorOf([&] { blob.SetBlockSize(65536); }), TARN_BLOBLIMIT);
}

// VerifyHeader requires version 5, next block >= 1 and a first free block that is 0 or in 1 ..
// next block - 1. CheckVersion looks only at the version, so range damage passes it with 0.
TEST_F(BlobFileTest, HeaderChecksGiveTheirCodes) {
  struct Row {
    const char* name;
    std::uint8_t version;
    std::int32_t first_free, next_block;
    TErrorCode verify, check_version;
  };
  const Row rows[] = {
      {"empty file", 5, 0, 1, 0, 0},
      {"free block inside", 5, 4, 5, 0, 0},
      {"old version", 4, 0, 1, TARN_OLDVERSION, TARN_OLDVERSION},
      {"free block in an empty file", 5, 1, 1, TARN_HEADERCORRUPT, 0},
      {"free block at next block", 5, 5, 5, TARN_HEADERCORRUPT, 0},
      {"negative free block", 5, -1, 5, TARN_HEADERCORRUPT, 0},
      {"next block 0", 5, 0, 0, TARN_HEADERCORRUPT, 0},
      {"negative next block", 5, 0, -7, TARN_HEADERCORRUPT, 0},
      {"lowest next block with a free block", 5, 3, std::numeric_limits<std::int32_t>::min(),
       TARN_HEADERCORRUPT, 0},
  };
  // Each row rewrites the header bytes on disk, and ReadHeader reloads them before both checks
  // run.
  Create();
  for (const Row& row : rows) {
    std::string raw = Raw();
    raw[blb::kHdrVersion] = static_cast<char>(row.version);
    StoreI32(raw.data() + blb::kHdrFirstFree, row.first_free);
    StoreI32(raw.data() + blb::kHdrNextBlock, row.next_block);
    WriteFileBytes(path, raw);
    file->ReadHeader();
    EXPECT_EQ(ErrorOf([&] { file->VerifyHeader(); }), row.verify) << row.name;
    EXPECT_EQ(ErrorOf([&] { file->CheckVersion(); }), row.check_version) << row.name;
  }
}

TEST_F(BlobFileTest, TruncatedHeaderFailsOpenAndLeavesHandlerClosed) {
  Create();
  // The file is closed first, since a created file is held exclusively, before its bytes are
  // replaced and a second object opens it.
  file->Close();
  WriteFileBytes(path, std::string(100, '\0'));
  TBlobFile blob(host, path);
  // 100 bytes are fewer than kHeaderSize. Open raises TARN_READERR and does not leave the file
  // open.
  EXPECT_EQ(ErrorOf([&] { blob.Open(); }), TARN_READERR);
  EXPECT_FALSE(blob.IsOpen());
}

// With encryption on, the stored version byte is not the plain 5. A single ScrambleContent call
// over the whole header restores every field, so the header is scrambled as one run from offset 0.
TEST_F(BlobFileTest, EncryptedHeaderIsScrambledAsOneRun) {
  host.encrypted = true;
  Create();
  std::string raw = Raw();
  ASSERT_EQ(raw.size(), blb::kHeaderSize);
  EXPECT_NE(raw[blb::kHdrVersion], 5);
  ScrambleContent(reinterpret_cast<std::uint8_t*>(raw.data()), raw.size());
  EXPECT_EQ(raw[blb::kHdrVersion], 5);
  EXPECT_EQ(LoadI32(raw.data() + blb::kHdrNextBlock), 1);
  EXPECT_EQ(raw.find_first_not_of('\0', blb::kHdrReserved18), std::string::npos);
  // Reading it back through Open descrambles it: verification passes and the counter is 1.
  Reopen();
  EXPECT_NO_THROW(file->VerifyHeader());
  EXPECT_EQ(file->ChangeCounter(), 1);
}

TEST_F(BlobFileTest, AnotherWritersHeaderIsTakenOverAndDropsCachedBlocks) {
  Create();
  StoreNew(3, Pattern(100, 1));
  Reopen();  // a created file is held exclusively until it is closed
  TestTableHost other_host;
  TBlobFile other(other_host, path);
  other.Open();
  // Null cursor, block 1, one block wanted, no read-ahead: this puts exactly one block in the
  // other object's cache.
  TBlock* cached = other.GetBlock(nullptr, 1, 1, false);
  other.ReleaseBlock(cached);
  EXPECT_EQ(other.CachedBlockCount(), 1u);
  // The counter on disk still matches, so nothing is refreshed and the cache is kept.
  EXPECT_FALSE(other.RefreshAfterLock());

  // Flush writes the header with a new change counter and the flag set, as the other object then
  // sees it.
  file->MarkHeaderChanged();  // a change whose header is written while still marked
  Flush();
  // The other object sees a different counter, drops its cached blocks and takes over the header
  // fields.
  EXPECT_TRUE(other.RefreshAfterLock());
  EXPECT_EQ(other.CachedBlockCount(), 0u);
  EXPECT_EQ(other.ChangeCounter(), file->ChangeCounter());
  EXPECT_TRUE(other.HeaderIsChanged()) << "offset 17 is taken over as written";
  // After taking over, the counters match again, so a second call finds nothing new.
  EXPECT_FALSE(other.RefreshAfterLock());
}

TEST_F(BlobFileTest, AllocationTakesFreeBlocksFirstThenAppends) {
  Create();
  std::vector<TBlock*> blocks;
  // The free chain is empty, so blocks 1, 2 and 3 are appended and next block becomes 4.
  for (int i = 0; i < 3; ++i) blocks.push_back(file->AllocateBlock(nullptr));
  EXPECT_EQ(blocks[2]->number, 3);
  EXPECT_EQ(file->NextBlock(), 4);
  blocks[1]->SetOwner(9);
  blocks[1]->WriteData(0, "xyz", 3);
  file->FreeBlock(blocks[1]);  // 2 heads the free chain, keeping its other fields
  file->FreeBlock(blocks[2]);  // 3 -> 2
  EXPECT_EQ(file->FirstFree(), 3);
  EXPECT_EQ(blocks[2]->Next(), 2);
  EXPECT_EQ(blocks[1]->Next(), 0);
  EXPECT_EQ(blocks[1]->Owner(), 9);
  // Each block is released before the free blocks are allocated again.
  for (TBlock* block : blocks) file->ReleaseBlock(block);

  // The free chain is last in, first out. Block 3 is taken first, and FirstFree follows its next
  // link to 2.
  TBlock* again = file->AllocateBlock(nullptr);
  EXPECT_EQ(again->number, 3);
  EXPECT_EQ(file->FirstFree(), 2);
  file->ReleaseBlock(again);
  again = file->AllocateBlock(nullptr);
  EXPECT_EQ(again->number, 2);
  EXPECT_EQ(again->Owner(), 0) << "allocation clears the block";
  EXPECT_EQ(again->Data()[0], 0);
  EXPECT_TRUE(again->dirty);
  EXPECT_EQ(file->FirstFree(), 0);
  file->ReleaseBlock(again);
  // With the free chain empty again, allocation appends at next block 4.
  EXPECT_EQ(file->AllocateBlock(nullptr)->number, 4);
}

TEST_F(BlobFileTest, DamagedFreeChainOrLimitsStopAllocation) {
  struct Row {
    const char* name;
    std::uint32_t block_size;
    std::int32_t first_free, next_block, free_link;  // free_link: next link of block 1
    bool file_holds_all;  // the file (sparse) holds blocks 1 .. next block - 1
    TErrorCode expected;
  };
  const Row rows[] = {
      {"free block beyond the file", 512, 9, 3, 0, false, TARN_MEMOCORRUPT},
      {"free link beyond the file", 512, 1, 3, 7, false, TARN_MEMOCORRUPT},
      {"free link to itself", 512, 1, 3, 1, false, TARN_MEMOCORRUPT},
      {"negative free link", 512, 1, 3, -2, false, TARN_MEMOCORRUPT},
      {"next block 0", 512, 0, 0, 0, false, TARN_MEMOCORRUPT},
      {"next block beyond the blocks in the file", 512, 0, 9, 0, false, TARN_MEMOCORRUPT},
      {"block number limit", 512, 0, 2000000001, 0, false, TARN_TABLEFULL},
      {"block ending beyond 4000000000 bytes", 65535, 0, 61037, 0, false, TARN_TABLEFULL},
      {"last block ending below 4000000000 bytes", 65535, 0, 61036, 0, true, 0},
  };
  for (const Row& row : rows) {
    Create(row.block_size);
    // Two allocations leave blocks 1 and 2 in the file and next block 3. Reopen flushes them, so
    // block 1 exists on disk to be patched.
    TBlock* block = file->AllocateBlock(nullptr);
    file->ReleaseBlock(block);
    file->AllocateBlock(nullptr);
    Reopen();
    // The header and block 1's next link are patched directly on disk. ReadHeader then takes the
    // patched header.
    PatchI32(blb::kHdrFirstFree, row.first_free);
    PatchI32(blb::kHdrNextBlock, row.next_block);
    PatchI32(BlockAt(1) + blb::kBlkNext, row.free_link);
    // Extending the file to the start of next block makes it hold every block below it, so only
    // the size limit can refuse allocation in that row.
    if (row.file_holds_all) std::filesystem::resize_file(path, BlockAt(row.next_block));
    file->ReadHeader();
    const std::int32_t next_before = file->NextBlock();
    EXPECT_EQ(ErrorOf([&] { file->AllocateBlock(nullptr); }), row.expected) << row.name;
    // A refused allocation leaves both header counters as they were.
    if (row.expected != 0) {
      EXPECT_EQ(file->FirstFree(), row.first_free) << row.name;
      EXPECT_EQ(file->NextBlock(), next_before) << row.name;
    }
  }
}

// One read covers min(read-ahead count, wanted, blocks up to the file end). Block 35 of 40 reads
// 35..40, which is 6 blocks.
TEST_F(BlobFileTest, ReadAheadIsBoundedByCountCallerAndFileEnd) {
  Create();
  for (int i = 0; i < 40; ++i) file->ReleaseBlock(file->AllocateBlock(nullptr));
  struct Row {
    std::int32_t number, wanted;
    bool read_ahead;
    std::int64_t expected_blocks;
  };
  const Row rows[] = {
      {1, 100, true, 32},  // read-ahead count 16384 div 512
      {1, 5, true, 5},     // the caller needs 5
      {35, 100, true, 6},  // blocks 35..40 are the rest of the file
      {40, 100, true, 1},  // the last block
      {7, 100, false, 1},  // no read-ahead
  };
  for (const Row& row : rows) {
    // A fresh object gives an empty cache and zeroed statistics for each row.
    ReopenFresh();
    TestCursorLink cursor;
    TBlock* block = file->GetBlock(&cursor, row.number, row.wanted, row.read_ahead);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->number, row.number);
    file->ReleaseBlock(block);
    EXPECT_EQ(file->Stats().read_calls, 1);
    EXPECT_EQ(file->Stats().blocks_read, row.expected_blocks) << row.number << "/" << row.wanted;
    EXPECT_EQ(file->CachedBlockCount(), static_cast<std::size_t>(row.expected_blocks));
    // A miss asks the cursor once before reading. The hit below is served from the cache without
    // asking it.
    EXPECT_EQ(cursor.ensure_calls, 1);
    // A hit neither reads nor asks the cursor.
    file->ReleaseBlock(file->GetBlock(&cursor, row.number, row.wanted, row.read_ahead));
    EXPECT_EQ(file->Stats().read_calls, 1);
    EXPECT_EQ(file->Stats().hits, 1);
    EXPECT_EQ(cursor.ensure_calls, 1);
  }
  EXPECT_TRUE(file->CacheInvariantsHold());
}

TEST_F(BlobFileTest, PrefetchReadsOneValidUncachedBlockUnpinned) {
  Create();
  for (int i = 0; i < 12; ++i) file->ReleaseBlock(file->AllocateBlock(nullptr));
  ReopenFresh();
  // Block 5 is cached and changed before prefetching, so its prefetch must neither read nor
  // overwrite it.
  TBlock* changed = file->GetBlock(nullptr, 5, 1, false);
  changed->WriteData(0, "new", 3);
  file->ReleaseBlock(changed);
  struct Row {
    std::int32_t number;
    bool read;
  };
  // 0 and -1 are no block numbers, and 13 and 1000 lie at or past next block 13.
  const Row rows[] = {
      {0, false}, {-1, false}, {13, false}, {1000, false},  // no block of the file
      {5, false},                                           // cached (and changed)
      {7, true},  {12, true},  {7, false},  // the last row: cached by the one before
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    const std::int64_t calls = file->Stats().read_calls;
    const std::size_t cached = file->CachedBlockCount();
    // PrefetchBlocks answers how many blocks it newly cached.
    EXPECT_EQ(file->PrefetchBlocks({row.number}), row.read ? 1 : 0);
    EXPECT_EQ(file->Stats().read_calls - calls, row.read ? 1 : 0);
    EXPECT_EQ(file->CachedBlockCount(), cached + (row.read ? 1u : 0u));
  }
  // A prefetched block is left unpinned and clean, and no neighbour is read with it.
  EXPECT_FALSE(file->PeekBlock(7)->Pinned());
  EXPECT_FALSE(file->PeekBlock(7)->dirty);
  EXPECT_EQ(file->PeekBlock(8), nullptr) << "one block, no read-ahead";
  EXPECT_EQ(std::memcmp(file->PeekBlock(5)->Data(), "new", 3), 0);
  EXPECT_EQ(file->NextBlock(), 13) << "nothing appended";

  // A block the file cuts short is left to the value's read.
  ReopenFresh();
  // The file now ends 100 bytes into block 12. A short block is not prefetched, and nothing is
  // cached for it.
  std::filesystem::resize_file(path, blb::BlockOffset(12, 512) + 100);
  EXPECT_EQ(file->PrefetchBlocks({12}), 0);
  EXPECT_EQ(file->PeekBlock(12), nullptr);
  EXPECT_TRUE(file->CacheInvariantsHold());
}

TEST_F(BlobFileTest, PrefetchOfSeveralReadsNearbyBlocksTogetherAndCachesOnlyThoseAsked) {
  Create();
  // Each block's first data byte holds the low byte of its number, so a wrong block read into a
  // slot would show.
  for (int i = 0; i < 80; ++i) {
    TBlock* block = file->AllocateBlock(nullptr);
    const auto mark = static_cast<std::uint8_t>(block->number);
    block->WriteData(0, &mark, 1);
    file->ReleaseBlock(block);
  }
  ReopenFresh();
  // 16384 / 512 = 32 blocks per read.
  ASSERT_EQ(file->ReadAheadCount(), 32);
  TBlock* changed = file->GetBlock(nullptr, 5, 1, false);
  changed->WriteData(0, "new", 3);
  file->ReleaseBlock(changed);
  const std::int64_t calls = file->Stats().read_calls;
  // 3, 5 (cached), 9 (twice) and 34 share a read; 35 starts the next with
  // 60; 0 and 81 are no blocks of the file.
  EXPECT_EQ(file->PrefetchBlocks({60, 9, 35, 3, 0, 9, 34, 5, 81}), 5);
  EXPECT_EQ(file->Stats().read_calls - calls, 2);
  for (const std::int32_t number : {3, 9, 34, 35, 60}) {
    SCOPED_TRACE(number);
    const TBlock* block = file->PeekBlock(number);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Data()[0], static_cast<std::uint8_t>(number));
    EXPECT_FALSE(block->Pinned());
    EXPECT_FALSE(block->dirty);
  }
  // Blocks between the asked ones come in with the same reads but are not kept.
  for (const std::int32_t number : {4, 10, 33, 36, 59}) {
    EXPECT_EQ(file->PeekBlock(number), nullptr) << number << ": read between, not cached";
  }
  EXPECT_EQ(std::memcmp(file->PeekBlock(5)->Data(), "new", 3), 0);
  EXPECT_TRUE(file->CacheInvariantsHold());
}

TEST_F(BlobFileTest, ChangedTableAnswersRestartBeforeReading) {
  Create();
  file->ReleaseBlock(file->AllocateBlock(nullptr));
  ReopenFresh();
  TestCursorLink cursor;
  cursor.report_change = true;
  // A cursor that reports a change makes GetBlock answer null before any read, so its caller must
  // start over.
  EXPECT_EQ(file->GetBlock(&cursor, 1, 1, false), nullptr);
  EXPECT_EQ(file->Stats().read_calls, 0);
  // The second request reads the block. The cursor was asked on both requests.
  EXPECT_NE(file->GetBlock(&cursor, 1, 1, false), nullptr);
  EXPECT_EQ(cursor.ensure_calls, 2);

  ReopenFresh();
  host.settings.StrictChangeDetection = true;  // the cursor holds the lock already
  TestCursorLink not_asked;
  not_asked.report_change = true;
  // Under strict change detection the cursor is not asked, and the block is read.
  EXPECT_NE(file->GetBlock(&not_asked, 1, 1, false), nullptr);
  EXPECT_EQ(not_asked.ensure_calls, 0);
}

TEST_F(BlobFileTest, ReadAheadKeepsDirtyAndPinnedBlocks) {
  Create();
  for (int i = 0; i < 12; ++i) file->ReleaseBlock(file->AllocateBlock(nullptr));
  Reopen();
  TBlock* dirty = file->GetBlock(nullptr, 5, 1, false);
  dirty->WriteData(0, "new", 3);
  file->ReleaseBlock(dirty);
  TBlock* pinned = file->GetBlock(nullptr, 6, 1, false);
  pinned->SetOwner(77);
  pinned->dirty = false;                                     // a change not to be lost while pinned
  // Reading 3..12 covers the cached blocks 5 and 6. Their cached contents are kept instead of
  // being replaced by the bytes on disk.
  file->ReleaseBlock(file->GetBlock(nullptr, 3, 10, true));  // reads 3..12 over both
  EXPECT_EQ(std::memcmp(file->PeekBlock(5)->Data(), "new", 3), 0);
  EXPECT_EQ(file->PeekBlock(6)->Owner(), 77);
  EXPECT_NE(file->PeekBlock(12), nullptr) << "the rest was read ahead";
  file->ReleaseBlock(pinned);
}

TEST_F(BlobFileTest, ReadAheadNeverEvictsTheRequestedBlock) {
  host.settings.BlobCacheLimit = 4;
  Create();
  for (int i = 0; i < 12; ++i) file->ReleaseBlock(file->AllocateBlock(nullptr));
  ReopenFresh();
  std::vector<TBlock*> held;
  // Blocks 1..3 stay pinned, which leaves one slot under the limit of 4.
  for (std::int32_t n = 1; n <= 3; ++n) held.push_back(file->GetBlock(nullptr, n, 1, false));
  // One free slot: the blocks read after block 5 must not push it out.
  TBlock* block = nullptr;
  // Reading 5 with 8 wanted overfills the cache. The block asked for must stay, and it is answered
  // pinned.
  EXPECT_EQ(ErrorOf([&] { block = file->GetBlock(nullptr, 5, 8, true); }), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->number, 5);
  EXPECT_TRUE(block->Pinned());
  file->ReleaseBlock(block);
  for (TBlock* h : held) file->ReleaseBlock(h);
  EXPECT_TRUE(file->CacheInvariantsHold());
}

TEST_F(BlobFileTest, FlushWritesRunsOfConsecutiveBlocksAndSkipsPinnedOnes) {
  Create();
  std::vector<TBlock*> blocks;
  // Six appended blocks are all dirty. Each is given owner number*10 so the bytes on disk can be
  // checked.
  for (int i = 0; i < 6; ++i) blocks.push_back(file->AllocateBlock(nullptr));
  for (TBlock* block : blocks) block->SetOwner(block->number * 10);
  for (int i : {0, 1, 2, 4, 5}) file->ReleaseBlock(blocks[i]);  // block 4 stays pinned
  EXPECT_TRUE(file->FlushBlocks());
  // The pinned block 4 splits the dirty blocks into two consecutive runs, each written with one
  // call.
  EXPECT_EQ(file->Stats().write_calls, 2) << "runs 1..3 and 5..6";
  EXPECT_TRUE(blocks[3]->dirty);
  EXPECT_FALSE(blocks[4]->dirty);
  // Only the pinned block is still dirty, so there is nothing to write and the call answers false.
  EXPECT_FALSE(file->FlushBlocks());
  file->ReleaseBlock(blocks[3]);
  // Once released, block 4 is written by a third call.
  EXPECT_TRUE(file->FlushBlocks());
  EXPECT_EQ(file->Stats().write_calls, 3);
  for (std::int32_t n = 1; n <= 6; ++n) EXPECT_EQ(RawI32(BlockAt(n) + blb::kBlkOwner), n * 10);
}

TEST_F(BlobFileTest, SpareBlocksOfASmallerBlockSizeHoldALargerBlockWhole) {
  Create(512);
  for (int i = 0; i < 4; ++i) file->ReleaseBlock(file->AllocateBlock(nullptr));
  // The four blocks are dropped: their objects, made for 512-byte blocks,
  // wait in the pool and serve the next blocks of 4096 bytes.
  file->FlushBlocks();
  file->Close();
  // The block size is changed while closed, and CreateFile starts a new empty file with it.
  file->SetBlockSize(4096);
  file->CreateFile();
  file->WriteHeader(false);
  // 12000 bytes need several 4096-byte blocks.
  const std::vector<std::uint8_t> value = Pattern(3 * 4000, 5);
  const std::int32_t first = StoreNew(1, value);
  EXPECT_EQ(Load(1, first), value);
  ReopenFresh();
  EXPECT_EQ(Load(1, first), value);
  const std::string raw = Raw();
  // Byte 4000 of the value is expected at data offset 4000 of the first block, past 512 bytes. A
  // reused object therefore holds a whole 4096-byte block.
  ASSERT_GE(raw.size(), static_cast<std::size_t>(BlockAt(first) + 4096));
  EXPECT_EQ(static_cast<std::uint8_t>(raw[BlockAt(first) + blb::kBlockHeaderSize + 4000]),
            value[4000]);
}

TEST_F(BlobFileTest, FullCacheGrowsInsideTransactionInsteadOfWriting) {
  host.settings.BlobCacheLimit = 2;
  Create();
  host.in_transaction = true;
  // Inside a transaction nothing is written, so the full cache grows once by 32 blocks instead. 2
  // + 32 holds all 5.
  for (int i = 0; i < 5; ++i) file->ReleaseBlock(file->AllocateBlock(nullptr));
  EXPECT_EQ(file->Stats().write_calls, 0);
  EXPECT_EQ(file->CacheCapacity(), 2u + 32u);
  host.in_transaction = false;
  Flush();
  // After the flush outside the transaction, trimming evicts down to the limit of 2 and shrinks
  // the capacity back.
  file->TrimBlocks();
  EXPECT_EQ(file->CachedBlockCount(), 2u);
  EXPECT_EQ(file->CacheCapacity(), 2u);
}

TEST_F(BlobFileTest, EmptyFileTruncatesAfterHeaderAndResetsCounters) {
  Create();
  StoreNew(1, Pattern(2000, 3));
  Flush();
  const std::int32_t counter = file->ChangeCounter();
  // EmptyFile truncates to the header, resets next block to 1 and the free chain to 0, and drops
  // the cache. It marks the header changed but keeps the change counter.
  file->EmptyFile();
  EXPECT_EQ(Raw().size(), blb::kHeaderSize);
  EXPECT_EQ(file->NextBlock(), 1);
  EXPECT_EQ(file->FirstFree(), 0);
  EXPECT_EQ(file->CachedBlockCount(), 0u);
  EXPECT_TRUE(file->HeaderIsChanged());
  EXPECT_EQ(file->ChangeCounter(), counter);
}

TEST_F(BlobFileTest, FreeChainChecksOwnersUnlessRepairing) {
  Create();
  // The test expects the 1400 bytes to take three 512-byte blocks.
  std::int32_t first = StoreNew(7, Pattern(1400, 5));  // blocks 1, 2, 3
  Reopen();
  // Owner 8 differs from the chain's owner 7. Without repair this raises TARN_MEMOCORRUPT before
  // anything is freed, and first is left as 1.
  EXPECT_EQ(ErrorOf([&] { file->FreeChain(nullptr, first, false, 8); }), TARN_MEMOCORRUPT);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(file->FirstFree(), 0) << "nothing freed";

  // With repair, the chain is freed and first is set to 0. Each block is pushed on the free chain
  // head, so the last one freed, 3, heads it.
  ASSERT_TRUE(file->FreeChain(nullptr, first, true, 8));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(file->FirstFree(), 3);
  Reopen();
  const std::int32_t expected_next[] = {0, 0, 1, 2};  // free chain 3 -> 2 -> 1
  for (std::int32_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(RawI32(BlockAt(n) + blb::kBlkNext), expected_next[n]);
    EXPECT_EQ(RawI32(BlockAt(n) + blb::kBlkOwner), 8) << "repair sets the owner";
  }
  // With no values listed, every block 1..3 must be on the free chain.
  EXPECT_EQ(CheckStructure({}), "");
  std::int32_t none = 0;
  // An empty chain (first 0) frees nothing and answers true.
  EXPECT_TRUE(file->FreeChain(nullptr, none, false, 1));
}

TEST_F(BlobFileTest, FreeChainRefusesLoopsWithoutFreeingAnything) {
  Create();
  std::int32_t first = StoreNew(7, Pattern(1400, 5));
  Reopen();
  // Block 3 now links back to 2, which makes the chain loop.
  PatchI32(BlockAt(3) + blb::kBlkNext, 2);
  Reopen();
  // The loop is found before any block is freed, so FirstFree stays 0 and first stays 1.
  EXPECT_EQ(ErrorOf([&] { file->FreeChain(nullptr, first, true, 7); }), TARN_MEMOCORRUPT);
  EXPECT_EQ(file->FirstFree(), 0);
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(file->CacheInvariantsHold());
  // The blocks walked stay cached but are no longer pinned.
  for (std::int32_t n = 1; n <= 3; ++n) EXPECT_FALSE(file->PeekBlock(n)->Pinned());
}

TEST_F(BlobFileTest, FreeRestFreesTheTailAndCutsTheLink) {
  Create();
  StoreNew(7, Pattern(2000, 5));  // blocks 1..5
  ReopenFresh();
  TBlock* second = file->GetBlock(nullptr, 2, 1, false);
  // Blocks 3..5 after block 2 are freed and block 2's next link is cut. Freeing pushes each block
  // on the head, so 5 ends up first.
  ASSERT_TRUE(file->FreeRest(nullptr, *second, false, 7, 3));
  EXPECT_EQ(second->Next(), 0);
  EXPECT_EQ(file->FirstFree(), 5);
  file->ReleaseBlock(second);
  // One read for block 2, then one read-ahead read for 3..5.
  EXPECT_EQ(file->Stats().read_calls, 2) << "the tail is read with one read-ahead";
}

}  // namespace
}  // namespace tarn::test
