// What a cursor reads into the record cache beyond the record it shows: the
// records of the next entries of its leaf after a read from disk (inside a
// range, in the walk's direction), and no neighbours for a look-up once the
// cache is full.
#include <algorithm>
#include <map>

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
      std::vector<std::int32_t> codes;
      for (std::int32_t i = 0; i < kCodes; ++i) codes.push_back(37 * i % kCodes);
      AppendCodes(*writer, codes);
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
    ASSERT_EQ(Data().CachedRecordCount(), 0u);
  }

  const TDataFile& Data() const { return cursor->Table().DataFile(); }
  bool Cached(std::int32_t code) const { return Data().PeekRecord(record_of.at(code)) != nullptr; }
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
    EXPECT_FALSE(Cached(9)) << "before the range";
    EXPECT_FALSE(Cached(20)) << "after the range";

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
    if (code < 90) data.PrefetchRecord(record);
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
