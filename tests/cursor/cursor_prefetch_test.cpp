// What a cursor reads into the record cache beyond the record it shows: the
// records of the next entries of its leaf after a read from disk (inside a
// range, in the walk's direction), and no neighbours for a look-up once the
// cache is full.
#include <algorithm>
#include <map>

#include "engine/lib/byte_order.h"
#include "tests/cursor/cursor_fixture.h"

namespace tarn::test {
namespace {

constexpr std::int32_t kCodes = 101;

class CursorPrefetch : public CursorFixture {
 protected:
  // People whose record numbers are scattered over the Code order: record
  // i + 1 has code (37 * i) mod 101, so no two neighbours in Code order are
  // neighbours in the file. Opened again, so the cache starts empty.
  void SetUp() override {
    Create("People", PeopleRequest());
    {
      auto writer = Open("People");
      const std::uint16_t memo = FieldNumber(*writer, "Memo");
      for (std::int32_t i = 0; i < kCodes; ++i) {
        const std::int32_t code = 37 * i % kCodes;
        std::vector<std::uint8_t> image = Person(*writer, code, "N" + std::to_string(code));
        const std::string text = "memo " + std::to_string(code);
        writer->OpenBlob(memo, image.data(), TBlobOpenMode::kWrite);
        writer->PutBlob(memo, image.data(), 0, static_cast<std::uint32_t>(text.size()),
                        text.data());
        writer->AppendRecord(image.data());
        writer->FreeBlob(memo, image.data());
      }
    }
    cursor = Open("People");  // the primary index: Code
    std::vector<std::uint8_t> image(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(image.data()) == 0) {
      record_of[*GetInt(*cursor, image, "Code")] = cursor->CurrentRecordNumber();
    }
    ASSERT_EQ(record_of.size(), static_cast<std::size_t>(kCodes));
    Reopen();
  }

  // A new cursor over an empty record cache (opening reads its first record).
  void Reopen() {
    cursor.reset();
    cursor = Open("People");
    cursor->Table().DataFile().DropRecords();
    cursor->Table().BlobFile().DropBlocks();
    ASSERT_EQ(Data().CachedRecordCount(), 0u);
  }

  const TDataFile& Data() const { return cursor->Table().DataFile(); }
  bool Cached(std::int32_t code) const { return Data().PeekRecord(record_of.at(code)) != nullptr; }
  // Whether the first block of the memo of a cached record is cached.
  bool MemoCached(std::int32_t code) const {
    const TRecord* record = Data().PeekRecord(record_of.at(code));
    const std::int32_t first = LoadI32(record->Image() + Field(*cursor, "Memo").offset + 1);
    return cursor->Table().BlobFile().PeekBlock(first) != nullptr;
  }
  // Reads the memo of the current record.
  std::string Memo(std::vector<std::uint8_t>& image) {
    const std::uint16_t memo = FieldNumber(*cursor, "Memo");
    const std::uint32_t size = cursor->OpenBlob(memo, image.data(), TBlobOpenMode::kRead);
    std::string text(size, '\0');
    std::uint32_t copied = 0;
    cursor->GetBlob(memo, image.data(), 0, size, text.data(), copied);
    cursor->FreeBlob(memo, image.data());
    return text;
  }
  std::vector<std::uint8_t> Key(std::int32_t code) {
    std::vector<std::uint8_t> image = Person(*cursor, code, "");
    std::vector<std::uint8_t> key(cursor->KeyLength());
    cursor->BuildKey(image.data(), key.data());
    return key;
  }

  std::unique_ptr<TDataCursor> cursor;
  std::map<std::int32_t, std::int32_t> record_of;  // code -> record number
};

TEST_F(CursorPrefetch, TheFirstReadOfARangeReadsTheRestOfItsEntries) {
  struct Case {
    const char* name;
    bool forward;
    std::int32_t first;  // the code the walk reads first
  };
  const Case cases[] = {{"forward", true, 10}, {"backward", false, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    cursor->ApplyRange(Key(10).data(), Key(19).data());
    std::vector<std::uint8_t> image(cursor->RecordSize());
    if (c.forward) {
      cursor->SetToBegin();
      cursor->Table().DataFile().DropRecords();  // what placing the cursor read
      ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
    } else {
      cursor->SetToEnd();
      cursor->Table().DataFile().DropRecords();
      ASSERT_EQ(cursor->GetPriorRecord(image.data()), 0);
    }
    ASSERT_EQ(*GetInt(*cursor, image, "Code"), c.first);
    for (std::int32_t code = 10; code <= 19; ++code) EXPECT_TRUE(Cached(code)) << code;
    // The records a cursor on the range's cracks holds, and no more.
    EXPECT_TRUE(Cached(9));
    EXPECT_TRUE(Cached(20));
    EXPECT_FALSE(Cached(8)) << "before the range";
    EXPECT_FALSE(Cached(21)) << "after the range";
    EXPECT_FALSE(MemoCached(11)) << "the cursor has read no memo";

    // The rest of the walk is answered from the cache, in order.
    const std::int64_t reads = Data().Stats().block_reads;
    std::vector<std::int32_t> codes{c.first};
    while ((c.forward ? cursor->GetNextRecord(image.data())
                      : cursor->GetPriorRecord(image.data())) == 0) {
      codes.push_back(*GetInt(*cursor, image, "Code"));
    }
    EXPECT_EQ(Data().Stats().block_reads, reads);
    std::vector<std::int32_t> expected;
    for (std::int32_t code = 10; code <= 19; ++code) expected.push_back(code);
    if (!c.forward) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(codes, expected);
  }
}

TEST_F(CursorPrefetch, ACursorThatReadsMemosReadsTheMemosAheadWithTheRecords) {
  std::vector<std::uint8_t> image(cursor->RecordSize());
  // A first range walked with its memos: the cursor reads a memo per record.
  cursor->ApplyRange(Key(10).data(), Key(19).data());
  cursor->SetToBegin();
  while (cursor->GetNextRecord(image.data()) == 0) {
    ASSERT_EQ(Memo(image), "memo " + std::to_string(*GetInt(*cursor, image, "Code")));
  }
  cursor->ApplyRange(Key(30).data(), Key(39).data());
  cursor->SetToBegin();
  cursor->Table().DataFile().DropRecords();
  cursor->Table().BlobFile().DropBlocks();
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  for (std::int32_t code = 30; code <= 39; ++code) EXPECT_TRUE(MemoCached(code)) << code;
  EXPECT_FALSE(MemoCached(29)) << "a crack's record is no value the walk reads";
  EXPECT_FALSE(MemoCached(40));

  // The walk's memos come from the cache.
  const std::int64_t block_reads = cursor->Table().BlobFile().Stats().read_calls;
  std::vector<std::string> memos{Memo(image)};
  while (cursor->GetNextRecord(image.data()) == 0) memos.push_back(Memo(image));
  EXPECT_EQ(cursor->Table().BlobFile().Stats().read_calls, block_reads);
  ASSERT_EQ(memos.size(), 10u);
  EXPECT_EQ(memos.front(), "memo 30");
  EXPECT_EQ(memos.back(), "memo 39");
}

TEST_F(CursorPrefetch, RecordsAndMemosLyingCloseInTheFilesComeInFewReads) {
  std::vector<std::uint8_t> image(cursor->RecordSize());
  // Codes 2..7 and the cracks' 1 and 8 lie in records 12..94, scattered but
  // within one read-ahead span: the first read of the range takes them all
  // in one read.
  std::int32_t low = kCodes;
  std::int32_t high = 0;
  for (std::int32_t code = 1; code <= 8; ++code) {
    low = std::min(low, record_of.at(code));
    high = std::max(high, record_of.at(code));
  }
  ASSERT_LT(high - low, Data().ReadAheadCount());
  // A cursor that reads memos (see above), then a new range from empty caches.
  cursor->ApplyRange(Key(10).data(), Key(19).data());
  cursor->SetToBegin();
  while (cursor->GetNextRecord(image.data()) == 0) Memo(image);
  cursor->ApplyRange(Key(2).data(), Key(7).data());
  cursor->SetToBegin();
  cursor->Table().DataFile().DropRecords();
  cursor->Table().BlobFile().DropBlocks();
  const std::int64_t record_reads = Data().Stats().block_reads;
  const std::int64_t block_reads = cursor->Table().BlobFile().Stats().read_calls;
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  EXPECT_EQ(Data().Stats().block_reads - record_reads, 1);
  for (std::int32_t code = 1; code <= 8; ++code) EXPECT_TRUE(Cached(code)) << code;
  // One-block memos in blocks of 512 bytes, 32 blocks per read: the six
  // memos, scattered over 83 blocks, take at most three reads, not six.
  const std::int64_t memo_reads = cursor->Table().BlobFile().Stats().read_calls - block_reads;
  EXPECT_GE(memo_reads, 1);
  EXPECT_LE(memo_reads, 3);
  for (std::int32_t code = 2; code <= 7; ++code) EXPECT_TRUE(MemoCached(code)) << code;
  std::vector<std::string> memos{Memo(image)};
  while (cursor->GetNextRecord(image.data()) == 0) memos.push_back(Memo(image));
  EXPECT_EQ(memos.size(), 6u);
  EXPECT_EQ(memos.front(), "memo 2");
  EXPECT_EQ(memos.back(), "memo 7");
  EXPECT_EQ(Data().Stats().block_reads - record_reads, 1) << "the walk reads nothing more";
  EXPECT_EQ(cursor->Table().BlobFile().Stats().read_calls - block_reads, memo_reads);
}

TEST_F(CursorPrefetch, AWalkWithoutRangeReadsAtMostAQuarterOfTheCacheAhead) {
  std::vector<std::uint8_t> image(cursor->RecordSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  const std::size_t limit = Data().CacheLimit();
  ASSERT_LT(limit / 4, static_cast<std::size_t>(kCodes)) << "the table must outgrow the bound";
  EXPECT_EQ(Data().CachedRecordCount(), 1 + limit / 4);
  EXPECT_TRUE(Cached(1));
  EXPECT_TRUE(Cached(static_cast<std::int32_t>(limit / 4)));
  EXPECT_FALSE(Cached(static_cast<std::int32_t>(limit / 4) + 1));
}

TEST_F(CursorPrefetch, AWalkOverConsecutiveRecordsReadsEachRecordOnceInRunsThatGrowWithTheWalk) {
  // Records appended in Code order: the Code index walks the file slot by
  // slot. The first miss of a walk reads a look-up's run; each later miss lands
  // right after the last run and reads as many records as the walk has shown
  // so far, up to a walk's run. No record is read twice.
  // A cache that holds the table many times over: the leaf read-ahead's
  // window, a quarter of the cache, is then as long as a short run.
  const TSessionSettings& settings = session.Settings();
  session.SetCacheSettings(1 << 20, settings.RecordCacheLimit, settings.IndexCacheBytes,
                           settings.BlobCacheBytes, settings.BlobCacheLimit);
  Create("Ordered", PeopleRequest());
  auto writer = Open("Ordered");
  const TDataFile& written = writer->Table().DataFile();
  const std::int32_t first = TDataCursor::kFirstRunBytes / writer->RecordSize();
  const std::int32_t walk = written.WalkReadAheadCount();
  const std::int32_t written_run = written.ReadAheadCount();
  ASSERT_GT(first, 1);
  ASSERT_LE(first, written_run) << "a walk's first run is no longer than a look-up's";
  ASSERT_GE(static_cast<std::int64_t>(written.CacheLimit() / 4), walk);
  const std::int32_t count = 3 * walk + 5;
  std::vector<std::int32_t> appended(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) appended[static_cast<std::size_t>(i)] = i;
  AppendCodes(*writer, appended);
  writer.reset();

  // Without leaf ends: first, first + 1, 2 * first + 2, ... records, then
  // runs of `walk`. A run also ends with its leaf, so a walk makes a few
  // more reads than this, never many.
  std::vector<std::int32_t> runs{first};
  for (std::int32_t read = first; read < count;) {
    runs.push_back(std::min({read + 1, walk, count - read}));
    read += runs.back();
  }

  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    auto ordered = Open("Ordered");
    std::vector<std::uint8_t> image(ordered->RecordSize());
    TDataFile& data = ordered->Table().DataFile();
    data.DropRecords();
    const auto step = [&] {
      return forward ? ordered->GetNextRecord(image.data()) : ordered->GetPriorRecord(image.data());
    };
    const std::int64_t reads = data.Stats().block_reads;
    forward ? ordered->SetToBegin() : ordered->SetToEnd();
    std::vector<std::int32_t> codes;
    std::size_t cached = 0;
    std::int32_t longest = 0;
    while (step() == 0) {
      codes.push_back(*GetInt(*ordered, image, "Code"));
      if (data.CachedRecordCount() == cached) continue;
      // A miss: the run read holds the record shown and those after it.
      const auto run = static_cast<std::int32_t>(data.CachedRecordCount() - cached);
      const auto shown = static_cast<std::int32_t>(codes.size());
      cached = data.CachedRecordCount();
      if (shown == 1) {
        EXPECT_EQ(run, first) << "a walk's first run is a look-up's";
      }
      EXPECT_LE(run, std::min(walk, std::max(first, shown))) << "after " << shown << " records";
      longest = std::max(longest, run);
    }
    ASSERT_EQ(codes.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(codes.front(), forward ? 0 : count - 1);
    EXPECT_EQ(codes.back(), forward ? count - 1 : 0);
    EXPECT_GT(longest, written_run) << "a long walk reaches runs longer than a look-up's";
    EXPECT_GE(data.Stats().block_reads - reads, static_cast<std::int64_t>(runs.size()));
    EXPECT_LE(data.Stats().block_reads - reads, static_cast<std::int64_t>(runs.size()) + 3);
    EXPECT_EQ(data.CachedRecordCount(), static_cast<std::size_t>(count)) << "none read twice";

    // A new placement starts a new walk: its first miss reads a look-up's run.
    data.DropRecords();
    forward ? ordered->SetToBegin() : ordered->SetToEnd();
    ASSERT_EQ(step(), 0);
    EXPECT_EQ(data.CachedRecordCount(), static_cast<std::size_t>(first));
  }
}

TEST_F(CursorPrefetch, ALookUpReadsAheadOnlyWhileTheCacheHasRoom) {
  std::vector<std::uint8_t> search = Person(*cursor, 96, "");
  std::vector<std::uint8_t> image(cursor->RecordSize());
  ASSERT_TRUE(cursor->Find(false, search.data(), image.data(), 0, false, 0));
  EXPECT_TRUE(Cached(96));
  EXPECT_TRUE(Cached(97)) << "an empty cache takes the entries that follow";

  // Fill the cache with the records of other codes until a read-ahead would
  // no longer fit, then look the code up again.
  Reopen();
  TDataFile& data = cursor->Table().DataFile();
  for (const auto& [code, record] : record_of) {
    if (data.CachedRecordCount() + data.ReadAheadCount() > data.CacheCapacity()) break;
    if (code < 90) data.PrefetchRecords({record});
  }
  ASSERT_GT(data.CachedRecordCount() + data.ReadAheadCount(), data.CacheCapacity())
      << "the table must outgrow the cache";
  ASSERT_FALSE(Cached(96));
  ASSERT_TRUE(cursor->Find(false, search.data(), image.data(), 0, false, 0));
  EXPECT_EQ(*GetInt(*cursor, image, "Code"), 96);
  EXPECT_TRUE(Cached(96));
  EXPECT_FALSE(Cached(97)) << "a full cache takes the record alone";
}

}  // namespace
}  // namespace tarn::test
