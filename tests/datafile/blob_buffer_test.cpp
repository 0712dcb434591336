// Blob values: loading, storing, rewriting and clearing chains of blocks,
// and what damaged chains give.
#include "engine/cursor/blob_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/scrambler.h"
#include "tests/datafile/blob_fixture.h"

namespace tarn::test {
namespace {

using BlobBufferTest = BlobFixture;

// Decoded header fields of one block plus its whole data area; only the first `used` bytes of data
// belong to the value.
struct StoredBlock {
  std::int32_t prev, next;
  std::uint16_t used;
  std::int32_t owner, total;
  std::string data;
};

// Block n as stored, unscrambling header and data area as separate runs when
// `encrypted`.
StoredBlock ReadStoredBlock(const std::string& raw, std::int64_t offset, std::size_t block_size,
                            bool encrypted) {
  std::string header = raw.substr(offset, blb::kBlockHeaderSize);
  std::string data = raw.substr(offset + blb::kBlockHeaderSize, block_size - blb::kBlockHeaderSize);
  if (encrypted) {
    ScrambleContent(reinterpret_cast<std::uint8_t*>(header.data()), header.size());
    ScrambleContent(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
  }
  return {LoadI32(header.data() + blb::kBlkPrev),        LoadI32(header.data() + blb::kBlkNext),
          LoadU16(header.data() + blb::kBlkUsed),        LoadI32(header.data() + blb::kBlkOwner),
          LoadI32(header.data() + blb::kBlkTotalLength), data};
}

// Copies n bytes starting at `from` into a string, so value slices compare directly with raw file
// slices; from + n must lie within v.
std::string Bytes(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(v.data()) + from, n);
}

// A block carries B - 18 = 494 data bytes, so 1000 bytes take 494 + 494 + 12.
TEST_F(BlobBufferTest, ThousandBytesFillBlocksOf494DataBytes) {
  // Both layouts must give the same links and data; only the bytes on disk differ.
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    host.encrypted = encrypted;
    Create(512);
    const std::vector<std::uint8_t> value = Pattern(1000, 11);
    EXPECT_EQ(StoreNew(7, value), 1);
    Flush();
    const std::string raw = Raw();
    // One block-sized file header followed by three blob blocks: 512 + 3 * 512 = 2048 bytes.
    ASSERT_EQ(raw.size(), 512u + 3 * 512u);
    // Rows are prev, next, used, owner, total. Links use 0 for none, only the first block carries
    // the total 1000, and the last block holds 1000 - 2 * 494 = 12 bytes.
    const std::vector<std::int32_t> expected[] = {
        {0, 2, 494, 7, 1000}, {1, 3, 494, 7, 0}, {2, 0, 12, 7, 0}};
    for (std::int32_t n = 1; n <= 3; ++n) {
      const StoredBlock block = ReadStoredBlock(raw, BlockAt(n), 512, encrypted);
      EXPECT_EQ(
          (std::vector<std::int32_t>{block.prev, block.next, block.used, block.owner, block.total}),
          expected[n - 1])
          << "block " << n;
      // Block n holds the value from byte (n - 1) * 494; block 3, for example, starts at 988.
      EXPECT_EQ(block.data.substr(0, block.used), Bytes(value, (n - 1) * 494u, block.used));
    }
    if (encrypted) {
      // The first data byte is at block offset 18 (512 - 494), and scrambled data there must not
      // equal the plain value.
      EXPECT_NE(raw.substr(BlockAt(1) + 18, 494), Bytes(value, 0, 494));
    }
    // Reopening makes Load read the blocks back from the file rather than from what was just
    // written.
    Reopen();
    EXPECT_EQ(Load(7, 1), value);
  }
}

TEST_F(BlobBufferTest, ShortenedValueFreesItsTailWhichTheNextAllocationReuses) {
  Create(512);
  // Arguments are file, cursor, record 7, field 1 and first block 0, meaning no chain yet, so
  // StoreValue allocates one.
  TBlobBuffer buffer(*file, nullptr, 7, 1, 0);
  buffer.Write(0, Pattern(1000, 1).data(), 1000);
  buffer.StoreValue();
  Reopen();
  // The buffer keeps its 1000 bytes across Reopen, so shrinking needs no LoadValue first.
  buffer.ResizeValue(100);
  EXPECT_TRUE(buffer.Modified());
  buffer.StoreValue();
  EXPECT_FALSE(buffer.Modified());
  EXPECT_EQ(buffer.FirstBlock(), 1);
  EXPECT_EQ(file->FirstFree(), 3) << "blocks 2 and 3 freed in chain order";
  Reopen();
  EXPECT_EQ(RawI32(BlockAt(1) + blb::kBlkNext), 0);
  EXPECT_EQ(RawI32(BlockAt(1) + blb::kBlkTotalLength), 100);
  EXPECT_EQ(RawU16(BlockAt(1) + blb::kBlkUsed), 100);
  // Freed blocks are pushed onto the head of the free chain: first 2, then 3, so the head 3 links
  // to 2.
  EXPECT_EQ(RawI32(BlockAt(3) + blb::kBlkNext), 2);
  EXPECT_EQ(RawI32(BlockAt(2) + blb::kBlkNext), 0) << "the free chain was empty";
  EXPECT_EQ(Load(7, 1), Pattern(100, 1));

  // The new one-block value takes the head of the free chain, block 3, and block 2 becomes the new
  // head.
  EXPECT_EQ(StoreNew(8, Pattern(10, 2)), 3);
  EXPECT_EQ(file->FirstFree(), 2);
  EXPECT_EQ(file->NextBlock(), 4) << "nothing appended";
  EXPECT_EQ(CheckStructure({{7, 1}, {8, 3}}), "");
}

TEST_F(BlobBufferTest, RewritingUnchangedLengthAllocatesNothingAndGrowingReusesFirst) {
  Create(512);
  // Record 3 takes block 1, so record 7's 1000 bytes (494 + 494 + 12) go into blocks 2 to 4.
  const std::int32_t other = StoreNew(3, Pattern(300, 9));  // block 1
  TBlobBuffer buffer(*file, nullptr, 7, 1, 0);
  buffer.Write(0, Pattern(1000, 1).data(), 1000);
  buffer.StoreValue();  // blocks 2, 3, 4
  Reopen();
  buffer.Write(0, Pattern(1000, 5).data(), 1000);
  buffer.StoreValue();
  EXPECT_FALSE(file->HeaderIsChanged()) << "no block allocated or freed";
  EXPECT_EQ(buffer.FirstBlock(), 2);

  // 1500 = 3 * 494 + 18 bytes needs a fourth block. It is appended as block 5, making NextBlock 6,
  // and the chain still starts at block 2.
  buffer.Write(1000, Pattern(500, 6).data(), 500);  // 1500 bytes: one block more
  buffer.StoreValue();
  EXPECT_EQ(file->NextBlock(), 6);
  Reopen();
  std::vector<std::uint8_t> expected = Pattern(1000, 5);
  const std::vector<std::uint8_t> tail = Pattern(500, 6);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(Load(7, 2), expected);
  EXPECT_EQ(Load(3, other), Pattern(300, 9));
  EXPECT_EQ(CheckStructure({{3, other}, {7, 2}}), "");
}

TEST_F(BlobBufferTest, ClearValueFreesTheChainAndEmptyStoreClears) {
  Create(512);
  TBlobBuffer buffer(*file, nullptr, 7, 1, 0);
  // 1200 = 494 + 494 + 212 bytes in blocks 1 to 3. Freeing them in chain order leaves block 3 at
  // the head of the free chain.
  buffer.Write(0, Pattern(1200, 1).data(), 1200);
  buffer.StoreValue();
  buffer.ResizeValue(0);
  buffer.StoreValue();  // an empty value is cleared, not written
  EXPECT_EQ(buffer.FirstBlock(), 0);
  EXPECT_EQ(file->FirstFree(), 3);
  EXPECT_EQ(CheckStructure({}), "");
  buffer.LoadValue();
  EXPECT_EQ(buffer.Size(), 0u);
}

TEST_F(BlobBufferTest, BufferEditsSnapshotAndLimits) {
  Create(512);
  TBlobBuffer buffer(*file, nullptr, 7, 2, 0);
  EXPECT_FALSE(buffer.Modified());
  // Writing at offset 3 into an empty value grows it to 6 bytes, with zeros before the written
  // bytes.
  buffer.Write(3, "abc", 3);
  EXPECT_EQ(buffer.Size(), 6u);
  EXPECT_EQ(Bytes(buffer.Value(), 0, 6), std::string("\0\0\0abc", 6));
  buffer.SnapshotValue();
  buffer.Write(0, "xy", 2);
  char out[8] = {};
  // Reads stop at the value's end: from offset 4 of a 6-byte value only 2 bytes come back, and
  // from offset 6 none.
  EXPECT_EQ(buffer.Read(4, out, 8), 2u);
  EXPECT_EQ(std::string(out, 2), "bc");
  EXPECT_EQ(buffer.Read(6, out, 8), 0u);
  buffer.RestoreSnapshot();
  EXPECT_FALSE(buffer.Modified());
  EXPECT_EQ(Bytes(buffer.Value(), 0, 6), std::string("\0\0\0abc", 6));

  const std::size_t too_long = std::size_t{std::numeric_limits<std::int32_t>::max()} + 1;
  EXPECT_EQ(ErrorOf([&] { buffer.ResizeValue(too_long); }), TARN_INVALIDBLOBLEN);
  // too_long - 1 is INT32_MAX, so a 2-byte write would end past the largest length; it is refused
  // like the resize and leaves the size at 6.
  EXPECT_EQ(ErrorOf([&] { buffer.Write(too_long - 1, "ab", 2); }), TARN_INVALIDBLOBLEN);
  EXPECT_EQ(buffer.Size(), 6u);

  buffer.IncOpenCount();
  // The open count stops at zero: a second decrement still reports 0.
  EXPECT_EQ(buffer.DecOpenCount(), 0);
  EXPECT_EQ(buffer.DecOpenCount(), 0);
}

// Writes inside the value, across its end and past it (leaving a gap of
// zeros) give what a zero-filled value overwritten in place holds.
TEST_F(BlobBufferTest, WritesAcrossAndPastTheEndMatchAZeroFilledModel) {
  Create(512);
  TBlobBuffer buffer(*file, nullptr, 7, 2, 0);
  std::vector<std::uint8_t> model;
  struct WriteRow {
    std::size_t offset;
    std::size_t count;
  };
  // Sizes after each row are 5, 9, 13, 23 (zeros at 13..19), 23, 32, then 40. The zero-length
  // write at 40 still extends the value with zeros, and the one at 32 changes nothing.
  const WriteRow rows[] = {{0, 5}, {3, 6}, {9, 4}, {20, 3}, {2, 2}, {22, 10}, {40, 0}, {32, 0}};
  std::uint8_t next = 1;
  for (const WriteRow& row : rows) {
    SCOPED_TRACE("offset " + std::to_string(row.offset) + " count " + std::to_string(row.count));
    std::vector<std::uint8_t> bytes(row.count);
    // Bytes are numbered on from 1 across all writes, so each written byte can be told apart;
    // there are 30 in all.
    for (std::uint8_t& b : bytes) b = next++;
    buffer.Write(row.offset, bytes.data(), bytes.size());
    if (row.offset + row.count > model.size()) model.resize(row.offset + row.count);
    std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(row.offset));
    EXPECT_EQ(buffer.Value(), model);
  }
  EXPECT_TRUE(buffer.Modified());
}

// A buffer reused for another value (a cursor keeps its last freed one)
// starts as a new buffer would, loads into the storage it kept, and after a
// failed load holds no value.
TEST_F(BlobBufferTest, AReusedBufferLoadsTheNextValueAsANewOneWould) {
  Create(512);
  // 1400 = 494 + 494 + 412 bytes in blocks 1 to 3, so record 8's one-block value gets block 4.
  ASSERT_EQ(StoreNew(7, Pattern(1400, 1)), 1);  // blocks 1..3
  ASSERT_EQ(StoreNew(8, Pattern(100, 2)), 4);
  TBlobBuffer buffer(*file, nullptr, 7, 2, 1);
  buffer.LoadValue();
  buffer.Write(0, "x", 1);
  buffer.SnapshotValue();
  buffer.SetReleaseAfterCommit(true);
  buffer.IncOpenCount();

  // Arguments are record, field and first block. Everything set up above (edit, snapshot, release
  // flag, open count) must be reset.
  buffer.Reuse(8, 3, 4);
  EXPECT_EQ(buffer.RecordNumber(), 8);
  EXPECT_EQ(buffer.FieldNumber(), 3);
  EXPECT_EQ(buffer.FirstBlock(), 4);
  EXPECT_FALSE(buffer.Modified());
  EXPECT_FALSE(buffer.ReleaseAfterCommit());
  EXPECT_EQ(buffer.OpenCount(), 0);
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_TRUE(buffer.Snapshot().empty());
  EXPECT_GE(buffer.HeldBytes(), 1400u) << "the storage stays for the next value";
  buffer.LoadValue();
  EXPECT_EQ(buffer.Value(), Pattern(100, 2));

  // Block 4 belongs to record 8: read for record 7 it is refused, and the
  // buffer holds nothing (not a piece of the refused value).
  buffer.Reuse(7, 3, 4);
  EXPECT_EQ(ErrorOf([&] { buffer.LoadValue(); }), TARN_KEYORRECDELETED);
  EXPECT_EQ(buffer.Size(), 0u);
  // Each Reuse needs its own LoadValue; first block 0 loads an empty value.
  buffer.Reuse(7, 3, 1);
  buffer.LoadValue();
  EXPECT_EQ(buffer.Value(), Pattern(1400, 1));
  buffer.Reuse(7, 3, 0);
  buffer.LoadValue();
  EXPECT_EQ(buffer.Size(), 0u);
}

// Damaged files. Base layout (B = 512): record 7 holds 1400 bytes in blocks
// 1 -> 2 -> 3 (494 + 494 + 412), record 8 holds 100 bytes in block 4.
struct Patch {
  std::int32_t block;  // 0: the header
  // Byte offset inside that block or header, given as one of the kBlk or kHdr field offsets.
  std::size_t offset;
  std::int32_t value;
  // Set for the 16-bit used count; every other patched field is written as 32 bits.
  bool u16 = false;
};

struct DamageRow {
  const char* name;
  std::vector<Patch> patches;
  // The block the buffer is told the value starts at, which may point outside record 7's chain.
  std::int32_t first_block;
  TErrorCode expected;
};

TEST_F(BlobBufferTest, DamagedChainsGiveTheirCodes) {
  using namespace blb;
  // In the "last block looping to the first" row, block 3 is made full and the total raised to
  // 2000, so 3 * 494 = 1482 bytes do not complete the value and the walk follows the link back to
  // block 1. In "header promises blocks", link 7 lies below the patched NextBlock 9 but past the
  // four blocks in the file.
  const DamageRow rows[] = {
      {"intact", {}, 1, 0},
      {"first block owned by another record", {{1, kBlkOwner, 99}}, 1, TARN_KEYORRECDELETED},
      {"later block owned by another record", {{3, kBlkOwner, 8}}, 1, TARN_KEYORRECDELETED},
      {"reference to another record's block", {}, 4, TARN_KEYORRECDELETED},
      {"next link back into the chain", {{2, kBlkNext, 1}}, 1, TARN_MEMOCORRUPT},
      {"next link to itself", {{2, kBlkNext, 2}}, 1, TARN_MEMOCORRUPT},
      {"last block looping to the first",
       {{3, kBlkNext, 1}, {3, kBlkUsed, 494, true}, {1, kBlkTotalLength, 2000}},
       1,
       TARN_MEMOCORRUPT},
      {"next link beyond the file", {{2, kBlkNext, 5}}, 1, TARN_MEMOCORRUPT},
      {"negative next link", {{1, kBlkNext, -3}}, 1, TARN_MEMOCORRUPT},
      {"reference beyond the file", {}, 9, TARN_MEMOCORRUPT},
      {"reference to the next block number", {}, 5, TARN_MEMOCORRUPT},
      {"negative reference", {}, -1, TARN_MEMOCORRUPT},
      {"header promises blocks the file lacks",
       {{0, kHdrNextBlock, 9}, {2, kBlkNext, 7}},
       1,
       TARN_MEMOCORRUPT},
      {"total length beyond the chain", {{1, kBlkTotalLength, 1500}}, 1, TARN_ENDOFBLOB},
      {"absurd total length", {{1, kBlkTotalLength, 2147483647}}, 1, TARN_ENDOFBLOB},
      {"short inner block", {{2, kBlkUsed, 100, true}}, 1, TARN_ENDOFBLOB},
      {"negative total length", {{1, kBlkTotalLength, -1}}, 1, TARN_INVALIDBLOBLEN},
      {"used count above the data area", {{2, kBlkUsed, 495, true}}, 1, TARN_INVALIDBLOBLEN},
  };
  for (const DamageRow& row : rows) {
    SCOPED_TRACE(row.name);
    Create(512);
    ASSERT_EQ(StoreNew(7, Pattern(1400, 1)), 1);
    ASSERT_EQ(StoreNew(8, Pattern(100, 2)), 4);
    Flush();
    // Patches go straight into the closed file so no cached block hides them.
    file->Close();
    for (const Patch& patch : row.patches) {
      const std::int64_t at = (patch.block == 0 ? 0 : BlockAt(patch.block)) + patch.offset;
      if (patch.u16) {
        PatchU16(at, static_cast<std::uint16_t>(patch.value));
      } else {
        PatchI32(at, patch.value);
      }
    }
    file->Open();
    const std::int32_t next_block = file->NextBlock();
    TBlobBuffer buffer(*file, nullptr, 7, 1, row.first_block);
    // A known 3-byte content shows whether a failed load leaves the buffer as it was.
    buffer.Write(0, "old", 3);
    EXPECT_EQ(ErrorOf([&] { buffer.LoadValue(); }), row.expected);
    if (row.expected == 0) {
      EXPECT_EQ(buffer.Value(), Pattern(1400, 1));
      continue;
    }
    EXPECT_EQ(Bytes(buffer.Value(), 0, buffer.Size()), "old") << "the buffer is unchanged";
    EXPECT_EQ(file->NextBlock(), next_block) << "nothing appended";
    // After a failed load no block of the file may stay pinned in the cache.
    for (std::int32_t n = 1; n <= 4; ++n) {
      const TBlock* block = file->PeekBlock(n);
      EXPECT_TRUE(block == nullptr || !block->Pinned()) << n;
    }
    EXPECT_TRUE(file->CacheInvariantsHold());
  }
}

TEST_F(BlobBufferTest, StoreChecksTheOldChainBeforeWritingAnything) {
  Create(512);
  ASSERT_EQ(StoreNew(7, Pattern(1400, 1)), 1);
  Flush();
  file->Close();
  // Block 3 links back to block 1, so walking the old chain to free its surplus finds a loop.
  PatchI32(BlockAt(3) + blb::kBlkNext, 1);
  file->Open();
  TBlobBuffer buffer(*file, nullptr, 7, 1, 1);
  // 600 bytes need only two blocks, so storing would free part of the damaged old chain.
  buffer.Write(0, Pattern(600, 4).data(), 600);
  EXPECT_EQ(ErrorOf([&] { buffer.StoreValue(); }), TARN_MEMOCORRUPT);
  EXPECT_FALSE(file->HeaderIsChanged());
  EXPECT_FALSE(file->FlushBlocks()) << "no block was changed";
  EXPECT_TRUE(buffer.Modified());
}

TEST_F(BlobBufferTest, FailedAllocationGivesNewBlocksBack) {
  Create(512);
  ASSERT_EQ(StoreNew(7, Pattern(400, 1)), 1);
  StoreNew(8, Pattern(400, 2));
  std::int32_t freed = 2;
  // Frees record 8's chain, which is block 2 alone, so the free chain holds just block 2.
  file->FreeChain(nullptr, freed, false, 8);  // block 2 is free
  Flush();
  file->Close();
  PatchI32(blb::kHdrNextBlock, 2000000001);  // nothing can be appended after block 2
  file->Open();
  TBlobBuffer buffer(*file, nullptr, 7, 1, 1);
  // 1400 bytes need three blocks: block 1 is reused, block 2 comes from the free chain, and the
  // third would have to be appended, which the patched NextBlock prevents.
  buffer.Write(0, Pattern(1400, 3).data(), 1400);  // needs blocks 1, 2 and one more
  EXPECT_EQ(ErrorOf([&] { buffer.StoreValue(); }), TARN_TABLEFULL);
  EXPECT_EQ(file->FirstFree(), 2) << "block 2 is back on the free chain";
  EXPECT_EQ(buffer.FirstBlock(), 1);
  EXPECT_EQ(Load(7, 1), Pattern(400, 1)) << "the stored value is untouched";
}

// A cursor that lets another writer change the table at its n-th check.
class ChangingCursor : public TCursorLink {
 public:
  // Counts every EnsureTableCurrent call; change runs on the call whose number equals change_at.
  int calls = 0;
  int change_at = 0;
  std::function<void()> change;

  // Returns true only on the change_at-th call, after running change, which reports the table as
  // changed since it was last checked.
  bool EnsureTableCurrent() override {
    if (++calls != change_at) return false;
    change();
    return true;
  }
  std::int32_t ConsecutiveRecordCount(std::int32_t, bool, std::int32_t) override { return 1; }
};

TEST_F(BlobBufferTest, LoadStartsOverWhenAnotherWriterChangedTheTable) {
  Create(512);
  // 40 full blocks, 1 to 40.
  const std::size_t length = 40 * 494;
  ASSERT_EQ(StoreNew(7, Pattern(length, 1)), 1);
  ReopenFresh();
  TestTableHost other_host;
  TBlobFile other(other_host, path);
  other.Open();

  ChangingCursor cursor;
  cursor.change_at = 2;  // after block 1 was read, before blocks 2..33 are
  cursor.change = [&] {
    // A second file object on the same path rewrites record 7 at the same length in place with a
    // new pattern; RefreshAfterLock then lets the first file see the rewrite.
    TBlobBuffer writer(other, nullptr, 7, 1, 1);
    writer.Write(0, Pattern(length, 2).data(), length);
    writer.StoreValue();
    other.FlushBlocks();
    other.WriteHeader(true);  // a commit writes the header of a written blob file
    file->RefreshAfterLock();
  };
  EXPECT_EQ(Load(7, 1, &cursor), Pattern(length, 2));
  EXPECT_EQ(cursor.calls, 5) << "misses: 1, 2 (changed), then 1, 2..33, 34..40";
  // Reads of block 1, block 1 again, blocks 2..33 and blocks 34..40; the read-ahead planned before
  // the change never reaches the file.
  EXPECT_EQ(file->Stats().read_calls, 4);
}

TEST_F(BlobBufferTest, LoadReadsAheadWhatTheValueStillNeeds) {
  Create(512);
  StoreNew(7, Pattern(3 * 494, 1));   // blocks 1..3
  StoreNew(8, Pattern(37 * 494, 2));  // blocks 4..40
  ReopenFresh();
  TestCursorLink cursor;
  EXPECT_EQ(Load(7, 1, &cursor), Pattern(3 * 494, 1));
  EXPECT_EQ(file->Stats().read_calls, 2);
  // Record 8's blocks follow directly, but the read-ahead stops at block 3, the last one record 7
  // needs.
  EXPECT_EQ(file->Stats().blocks_read, 3) << "block 1, then the 2 blocks still needed";
  EXPECT_EQ(cursor.ensure_calls, 2);
}

TEST_F(BlobBufferTest, RandomEditsKeepEveryBlockAccountedFor) {
  // A fresh seed each run; the trace prints it so a failing run can be repeated.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  host.settings.BlobCacheLimit = 4;  // small: eviction and write-back happen mid-operation
  // 128-byte blocks hold 110 data bytes each, so values of up to 1999 bytes use up to 19 blocks.
  Create(128);
  std::map<std::int32_t, std::vector<std::uint8_t>> model;
  std::map<std::int32_t, std::int32_t> first;
  for (int step = 0; step < 300; ++step) {
    const std::int32_t record = 1 + static_cast<std::int32_t>(random() % 6);
    // first[record] is 0 for a record not stored yet, so the buffer starts with no chain and loads
    // an empty value.
    TBlobBuffer buffer(*file, nullptr, record, 1, first[record]);
    buffer.LoadValue();
    ASSERT_EQ(buffer.Value(), model[record]) << "step " << step;
    // About a quarter of steps clear the value; the others set a length below 2000 and overwrite
    // all of it.
    const std::size_t length = random() % 4 == 0 ? 0 : random() % 2000;
    buffer.ResizeValue(length);
    if (length > 0) {
      const std::vector<std::uint8_t> bytes = Pattern(length, static_cast<std::uint8_t>(step));
      buffer.Write(0, bytes.data(), bytes.size());
    }
    buffer.StoreValue();
    model[record] = buffer.Value();
    first[record] = buffer.FirstBlock();
    // Checked after every step with the first blocks of all records, including 0 for cleared ones.
    ASSERT_EQ(CheckStructure(first), "") << "step " << step;
    if (random() % 10 == 0) Reopen();
  }
  Reopen();
  // After a final reopen every record must load, from disk, exactly what the model holds.
  for (const auto& [record, bytes] : model) EXPECT_EQ(Load(record, first[record]), bytes);
}

}  // namespace
}  // namespace tarn::test
