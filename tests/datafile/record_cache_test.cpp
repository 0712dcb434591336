// The record cache: limits, read-ahead, pinning, dirty records, write-back
// in runs, the cursor's change check, short reads.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/lib/byte_order.h"
#include "engine/storage/data_file_format.h"
#include "tests/datafile/data_file_fixture.h"

namespace tarn::test {
namespace {

// Record i holds the byte i in its first field, truncated to 8 bits, so record 300 holds 44.
constexpr std::int32_t kRecords = 300;

// R = 9 + (90 + 1) = 100.
class RecordCache : public DataFileFixture {
 protected:
  // Three hundred records of 100 bytes each. host.written is cleared after the setup's own writes,
  // so the short-read cases start from a table that has not written. After Reopen the cache is
  // empty, which the read-ahead counts below rely on.
  void SetUp() override {
    Create({MakeField("Data", fld::kBytes, 90)});
    AppendRecords(kRecords);
    Flush();
    host.written = false;
    Reopen();
  }

  // PeekRecord returns null for an uncached record, so this may only be called for records already
  // known to be cached.
  std::uint8_t FirstFieldByte(std::int32_t number) const {
    return file->PeekRecord(number)->Image()[dat::kRecFirstField];
  }

  // Overwrites every field byte, that is the record size minus its header, with the value through
  // CopyFields. The flush tests show this leaves the record dirty.
  void Modify(TRecord& record, std::uint8_t value) {
    std::vector<std::uint8_t> fields(record.Size() - kRecordHeaderSize, value);
    record.CopyFields(fields.data());
  }

  // The first field byte of slot n as the file holds it.
  std::uint8_t FileByte(std::int32_t number) const {
    // RecordOffset takes the field count 1 and the record size 100.
    return static_cast<std::uint8_t>(
        Bytes()[dat::RecordOffset(1, 100, number) + dat::kRecFirstField]);
  }

  // Writes the first field byte of slot n behind the cache's back.
  void PatchFile(std::int32_t number, std::uint8_t value) {
    // Opening with in | out keeps the file's contents; an fstream opened for output alone would
    // truncate it.
    std::fstream out(Path(), std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(dat::RecordOffset(1, 100, number) + dat::kRecFirstField);
    out.put(static_cast<char>(value));
  }

  // Counts reads from the file, and one read-ahead block counts as one read however many slots it
  // covers.
  std::int64_t Reads() const { return file->Stats().block_reads; }
  std::int64_t Writes() const { return file->Stats().block_writes; }
};

TEST_F(RecordCache, LimitsFollowRecordSize) {
  EXPECT_EQ(file->RecordSize(), 100);
  // The cache limit is 16384 / 100 = 163 records, and a read-ahead covers 8192 / 100 = 81.
  EXPECT_EQ(file->CacheLimit(), 163u) << "16384 div 100";
  EXPECT_EQ(file->CacheCapacity(), 163u);
  EXPECT_EQ(file->ReadAheadCount(), 81) << "8192 div 100";
}

// A forward miss at 1 reads 1..81. At 300 only one slot remains before the next number 301. A
// backward miss at 100 reads 20..100, and one at 5 stops at slot 1, reading 1..5.
TEST_F(RecordCache, MissReadsAheadUpToTheEndOfTheFile) {
  ASSERT_TRUE(file->GetRecord(nullptr, 1, TReadDirection::kForward, false, true));
  EXPECT_EQ(file->CachedRecordCount(), 81u);
  EXPECT_NE(file->PeekRecord(81), nullptr);
  EXPECT_EQ(file->PeekRecord(82), nullptr);
  EXPECT_EQ(FirstFieldByte(81), 81);

  file->DropRecords();
  ASSERT_TRUE(file->GetRecord(nullptr, kRecords, TReadDirection::kForward, false, true));
  EXPECT_EQ(file->CachedRecordCount(), 1u) << "min(81, next - n) = 1 at the last record";

  file->DropRecords();
  ASSERT_TRUE(file->GetRecord(nullptr, 100, TReadDirection::kBackward, false, true));
  EXPECT_EQ(file->CachedRecordCount(), 81u);
  EXPECT_NE(file->PeekRecord(20), nullptr) << "a backward read ends with the record asked for";
  EXPECT_EQ(file->PeekRecord(101), nullptr);

  file->DropRecords();
  ASSERT_TRUE(file->GetRecord(nullptr, 5, TReadDirection::kBackward, false, true));
  EXPECT_EQ(file->CachedRecordCount(), 5u) << "never before slot 1";
}

// A forward scan misses at 1, 82, 163 and 244. The last read stops at 300 instead of 324, and
// eviction keeps the cache at 163 records or fewer.
TEST_F(RecordCache, ForwardScanStaysWithinTheLimit) {
  const std::int64_t reads_before = Reads();
  for (std::int32_t n = 1; n <= kRecords; ++n) {
    TRecordPin record = file->GetRecord(nullptr, n, TReadDirection::kForward, false, true);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->Image()[dat::kRecFirstField], static_cast<std::uint8_t>(n));
    ASSERT_LE(file->CachedRecordCount(), 163u);
  }
  EXPECT_EQ(Reads() - reads_before, 4) << "1, 82, 163 and 244 miss";
}

// The cursor's consecutive count sets how many slots are read: 5 gives 10..14. The count of 1000
// is capped at 81, giving 100..180.
TEST_F(RecordCache, CursorChoosesTheReadAheadCount) {
  TestCursorLink cursor;
  cursor.consecutive = 5;
  ASSERT_TRUE(file->GetRecord(&cursor, 10, TReadDirection::kForward, true, true));
  EXPECT_EQ(cursor.count_calls, 1);
  EXPECT_EQ(file->CachedRecordCount(), 5u);
  cursor.consecutive = 1000;
  ASSERT_TRUE(file->GetRecord(&cursor, 100, TReadDirection::kForward, true, true));
  EXPECT_EQ(file->CachedRecordCount(), 5u + 81u) << "at most the read-ahead count";
}

// On a miss the cursor is asked to make sure the data is current. A reported change makes
// GetRecord return null before any read, so the caller restarts. Under StrictChangeDetection the
// miss on 6 does not ask again.
TEST_F(RecordCache, ReportedChangeMakesAMissRestart) {
  TestCursorLink cursor;
  cursor.report_change = true;
  EXPECT_FALSE(file->GetRecord(&cursor, 5));
  EXPECT_EQ(cursor.ensure_calls, 1);
  EXPECT_EQ(Reads(), 0) << "nothing was read";

  ASSERT_TRUE(file->GetRecord(&cursor, 5));
  EXPECT_EQ(cursor.ensure_calls, 2);
  ASSERT_TRUE(file->GetRecord(&cursor, 5));
  EXPECT_EQ(cursor.ensure_calls, 2) << "a hit does not ask";

  host.settings.StrictChangeDetection = true;
  cursor.report_change = true;
  EXPECT_TRUE(file->GetRecord(&cursor, 6)) << "the cursor checked before the operation";
  EXPECT_EQ(cursor.ensure_calls, 2);
}

// A pinned dirty record is skipped by FlushRecords, which returns false when nothing was written.
// After Release, the next flush writes byte 0xAB to the file.
TEST_F(RecordCache, PinnedDirtyRecordSurvivesAFlushAndGoesWithTheNext) {
  TRecordPin record = file->GetRecord(nullptr, 5);
  Modify(*record, 0xAB);
  EXPECT_FALSE(file->FlushRecords());
  EXPECT_TRUE(record->dirty);
  EXPECT_EQ(FileByte(5), 5);
  record.Release();
  EXPECT_TRUE(file->FlushRecords());
  EXPECT_FALSE(file->PeekRecord(5)->dirty);
  EXPECT_EQ(FileByte(5), 0xAB);
}

TEST_F(RecordCache, PrefetchReadsOneSlotThatIsNeitherCachedNorOutside) {
  TRecordPin changed = file->GetRecord(nullptr, 7);
  Modify(*changed, 0xAB);
  changed.Release();
  struct Case {
    std::int32_t number;
    bool read;
  };
  // 0, -3 and 301 are not slots. Record 7 is cached and dirty, so it is left alone. Slot 50 is
  // read once and counts nothing the second time.
  const Case cases[] = {
      {0, false}, {-3, false},      {kRecords + 1, false},  // no slot before the next number
      {7, false},                                           // cached (and changed)
      {50, true}, {kRecords, true}, {50, false},            // cached by the case before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const std::size_t cached = file->CachedRecordCount();
    const std::int64_t reads = Reads();
    EXPECT_EQ(file->PrefetchRecords({c.number}), c.read ? 1 : 0);
    EXPECT_EQ(Reads() - reads, c.read ? 1 : 0);
    EXPECT_EQ(file->CachedRecordCount(), cached + (c.read ? 1u : 0u));
  }
  EXPECT_EQ(FirstFieldByte(50), 50);
  EXPECT_EQ(FirstFieldByte(kRecords), static_cast<std::uint8_t>(kRecords));
  EXPECT_FALSE(file->PeekRecord(50)->dirty);
  EXPECT_FALSE(file->PeekRecord(50)->Pinned());
  EXPECT_EQ(file->PeekRecord(49), nullptr) << "one slot, no read-ahead";
  EXPECT_EQ(FirstFieldByte(7), 0xAB) << "a changed record keeps its change";
  EXPECT_EQ(file->NextRecordNumber(), kRecords + 1) << "nothing appended";
}

// The file is cut 40 bytes into slot 300, so that slot is incomplete and not taken, while slot 299
// still lies whole in the file.
TEST_F(RecordCache, PrefetchLeavesASlotTheFileCutsShortToTheRead) {
  std::filesystem::resize_file(Path(), dat::RecordOffset(1, 100, kRecords) + 40);
  EXPECT_EQ(file->PrefetchRecords({kRecords}), 0);
  EXPECT_EQ(file->PeekRecord(kRecords), nullptr);
  EXPECT_EQ(file->PrefetchRecords({kRecords - 1}), 1);
  EXPECT_EQ(FirstFieldByte(kRecords - 1), static_cast<std::uint8_t>(kRecords - 1));
}

TEST_F(RecordCache, PrefetchOfSeveralReadsNearbySlotsTogetherAndCachesOnlyThoseAsked) {
  // 8192 / 100 = 81 slots per read.
  ASSERT_EQ(file->ReadAheadCount(), 81);
  TRecordPin changed = file->GetRecord(nullptr, 30);
  Modify(*changed, 0xAB);
  changed.Release();
  const std::size_t cached = file->CachedRecordCount();
  const std::int64_t reads = Reads();
  // 10, 20 (twice), 30 (cached) and 90 share a read (90 - 10 < 81); 91 is
  // one slot too far and starts the next with 150; 0 and kRecords + 1 are
  // no slots.
  EXPECT_EQ(file->PrefetchRecords({150, 20, 91, 10, 30, 20, 0, 90, kRecords + 1}), 5);
  // The first read spans 10..90, and the second spans 91..150, since 150 − 91 = 59 < 81.
  EXPECT_EQ(Reads() - reads, 2);
  // Five new records are cached: 10, 20, 90, 91 and 150. The duplicate 20 counts once and 30 was
  // already cached.
  EXPECT_EQ(file->CachedRecordCount(), cached + 5);
  for (const std::int32_t number : {10, 20, 90, 91, 150}) {
    SCOPED_TRACE(number);
    ASSERT_NE(file->PeekRecord(number), nullptr);
    EXPECT_EQ(FirstFieldByte(number), static_cast<std::uint8_t>(number));
    EXPECT_FALSE(file->PeekRecord(number)->dirty);
    EXPECT_FALSE(file->PeekRecord(number)->Pinned());
  }
  for (const std::int32_t number : {11, 89, 92, 149}) {
    EXPECT_EQ(file->PeekRecord(number), nullptr) << number << ": read between, not cached";
  }
  EXPECT_EQ(FirstFieldByte(30), 0xAB) << "a changed record keeps its change";

  // The slots the file holds in full before a cut are taken, the rest left.
  std::filesystem::resize_file(Path(), dat::RecordOffset(1, 100, kRecords) + 40);
  // Only 298 is taken, because slot 300 is cut short; an empty list reads nothing and returns 0.
  EXPECT_EQ(file->PrefetchRecords({kRecords, kRecords - 2}), 1);
  EXPECT_NE(file->PeekRecord(kRecords - 2), nullptr);
  EXPECT_EQ(file->PeekRecord(kRecords), nullptr);
  EXPECT_EQ(file->PrefetchRecords({}), 0);
}

// What a read-ahead block does to records already cached in its range.
struct OverlapCase {
  // Record 10's state before a read-ahead covers it, and whether it then takes the bytes from the
  // file.
  const char* name;
  bool dirty;
  bool pinned;
  bool replaced;
};

class ReadAheadOverCachedRecord : public RecordCache,
                                  public ::testing::WithParamInterface<OverlapCase> {};

// Record 10 is cached, the file's byte for it is changed to 0x77 behind the cache, and a forward
// miss at 1 then reads 1..81 over it. A clean unpinned copy takes 0x77, a dirty one keeps 0xCD,
// and a pinned clean one keeps 10.
TEST_P(ReadAheadOverCachedRecord, OnlyCleanUnpinnedRecordsTakeTheFileBytes) {
  const OverlapCase& c = GetParam();
  TRecordPin record = file->GetRecord(nullptr, 10);
  if (c.dirty) Modify(*record, 0xCD);
  if (!c.pinned) record.Release();
  PatchFile(10, 0x77);
  ASSERT_TRUE(file->GetRecord(nullptr, 1, TReadDirection::kForward, false, true));
  const std::uint8_t expected = c.replaced ? 0x77 : (c.dirty ? 0xCD : 10);
  EXPECT_EQ(FirstFieldByte(10), expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(States, ReadAheadOverCachedRecord,
                         ::testing::Values(OverlapCase{"clean", false, false, true},
                                           OverlapCase{"dirty", true, false, false},
                                           OverlapCase{"pinned", false, true, false},
                                           OverlapCase{"pinned dirty", true, true, false}));

// The dirty records 3, 4, 5, 9, 11 and 12 form the runs 3..5, 9 and 11..12, so there are three
// writes. Record 10 is not written, and the host is told that the table has written.
TEST_F(RecordCache, WriteBackGroupsConsecutiveNumbersIntoOneWriteEach) {
  for (std::int32_t n : {3, 4, 5, 9, 11, 12}) Modify(*file->GetRecord(nullptr, n), 0xEE);
  EXPECT_TRUE(file->FlushRecords());
  EXPECT_EQ(Writes(), 3) << "runs 3..5, 9, 11..12";
  for (std::int32_t n : {3, 4, 5, 9, 11, 12}) EXPECT_EQ(FileByte(n), 0xEE) << n;
  EXPECT_EQ(FileByte(10), 10);
  EXPECT_GT(host.mark_written_calls, 0);
  EXPECT_FALSE(file->FlushRecords()) << "nothing dirty any more";
}

// Inside a transaction nothing is written, so the capacity grows from 163 to 227 to hold the 200
// dirty records. After the commit, 1..200 go out as one run and TrimRecords brings both the record
// count and the capacity back to 163.
TEST_F(RecordCache, TransactionGrowsTheCacheInsteadOfWriting) {
  host.in_transaction = true;
  for (std::int32_t n = 1; n <= 200; ++n) Modify(*file->GetRecord(nullptr, n), 0x11);
  EXPECT_EQ(Writes(), 0);
  EXPECT_EQ(file->CacheCapacity(), 163u + 64u);
  EXPECT_EQ(file->CachedRecordCount(), 200u);
  EXPECT_FALSE(file->EvictOne()) << "every record is dirty and nothing may be written";

  host.in_transaction = false;  // commit
  EXPECT_TRUE(file->FlushRecords());
  EXPECT_EQ(Writes(), 1) << "records 1..200 are one run";
  file->TrimRecords();
  EXPECT_EQ(file->CachedRecordCount(), 163u);
  EXPECT_EQ(file->CacheCapacity(), 163u);
}

// Without a transaction, dirty records are written back once the 163-record cache is full, and the
// capacity never grows.
TEST_F(RecordCache, OutsideATransactionAFullCacheWritesBack) {
  for (std::int32_t n = 1; n <= 200; ++n) Modify(*file->GetRecord(nullptr, n), 0x22);
  EXPECT_GT(Writes(), 0);
  EXPECT_EQ(file->CacheCapacity(), 163u);
  EXPECT_EQ(FileByte(1), 0x22);
}

// DropRecords empties the cache, but a pinned record keeps its image until Release, and a later
// GetRecord reads the record again.
TEST_F(RecordCache, RecordDroppedWhilePinnedStaysUsableUntilReleased) {
  TRecordPin record = file->GetRecord(nullptr, 7);
  file->DropRecords();
  EXPECT_EQ(file->CachedRecordCount(), 0u);
  EXPECT_EQ(record->Image()[dat::kRecFirstField], 7) << "the holder still reads its record";
  record.Release();
  TRecordPin again = file->GetRecord(nullptr, 7);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Image()[dat::kRecFirstField], 7);
}

// Reads past the end of the file: allowed short only when the table is
// exclusive or in a transaction and has written.
struct ShortReadCase {
  // Whether the table is opened exclusive, is inside a transaction, and has written, together with
  // the code expected for a read-ahead that runs past the end of the file.
  const char* name;
  bool exclusive;
  bool in_transaction;
  bool written;
  TErrorCode code;
};

class ShortReads : public RecordCache, public ::testing::WithParamInterface<ShortReadCase> {};

// A count of 50 from record 290 reaches past record 300. The short read is accepted only when the
// table has written and is exclusive or in a transaction; otherwise it fails with TARN_READERR.
// Asking for record 305 fails either way, with TARN_FILECORRUPT when short reads are allowed and
// TARN_READERR when they are not.
TEST_P(ShortReads, PastTheEnd) {
  const ShortReadCase& c = GetParam();
  Reopen(c.exclusive);
  host.in_transaction = c.in_transaction;
  host.written = c.written;
  TestCursorLink cursor;
  cursor.consecutive = 50;
  // Record 290 exists; the cursor's count reaches past the file's end.
  EXPECT_EQ(CodeOf([&] { file->GetRecord(&cursor, 290, TReadDirection::kForward, true, true); }),
            c.code)
      << c.name;
  // A record beyond the end never arrives.
  const TErrorCode beyond = c.code == 0 ? TARN_FILECORRUPT : TARN_READERR;
  EXPECT_EQ(CodeOf([&] { file->GetRecord(nullptr, kRecords + 5); }), beyond) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ShortReads,
    ::testing::Values(ShortReadCase{"shared", false, false, true, TARN_READERR},
                      ShortReadCase{"exclusive, not written", true, false, false, TARN_READERR},
                      ShortReadCase{"exclusive, written", true, false, true, 0},
                      ShortReadCase{"transaction, written", false, true, true, 0}));

// SetAutoInc marks the record dirty. Renumber(8) writes 8 into the image's link bytes at kRecLink,
// and after SetDeleted, SetLink(3) is read back by Link.
TEST_F(RecordCache, RecordOperationsMarkDirtyAndRenumberKeepsLinks) {
  TRecordPin record = file->GetRecord(nullptr, 8);
  EXPECT_FALSE(record->dirty);
  EXPECT_EQ(record->Link(), 0) << "a live record has no link";
  record->SetAutoInc(42);
  EXPECT_TRUE(record->dirty);
  EXPECT_EQ(record->AutoInc(), 42);
  record->Renumber(8);
  EXPECT_EQ(LoadI32(record->Image() + dat::kRecLink), 8);
  record->SetDeleted(true);
  record->SetLink(3);
  EXPECT_EQ(record->Link(), 3);
}

}  // namespace
}  // namespace tarn::test
