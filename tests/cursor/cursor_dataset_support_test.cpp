// What the dataset layer asks of cursors: the current index's description,
// block reads and the read-ahead hint; and closing a session or directory
// while cursors on it are still open.
#include "engine/lib/error_codes.h"
#include "tests/cursor/cursor_fixture.h"

namespace tarn::test {
namespace {

// Tests the calls the dataset layer makes on a cursor, on tables each test creates for itself.
// CurrentIndexInfo is compared with each index's known key fields. GetNextRecords and FetchRecord
// are run beside the single-record calls on a second cursor over the same data, and must answer
// the same. The last two tests free a session or close a directory while cursors on it remain
// open, then check that those cursors are orphaned and that the table files can be opened
// exclusively again.
class CursorDatasetSupportTest : public CursorFixture {};

TEST_F(CursorDatasetSupportTest, CurrentIndexInfoDescribesEachOrder) {
  Create("People", PeopleRequest());
  Create("Loose", PeopleRequest(false));
  auto cursor = Open("People");
  struct Case {
    const char* index;
    int field_count;
    bool case_insensitive;
    std::vector<std::uint16_t> fields;
  };
  // An empty name selects the primary order, over field 2. ByCityAge has two key fields and is the
  // one case-insensitive index here.
  for (const Case& c : std::vector<Case>{{"", 1, false, {2}},
                                         {"ByName", 1, false, {3}},
                                         {"ByCityAge", 2, true, {4, 5}},
                                         {"BySerial", 1, false, {1}}}) {
    SCOPED_TRACE(c.index);
    cursor->SetIndexName(c.index);
    const TCurrentIndexInfo info = cursor->CurrentIndexInfo();
    EXPECT_EQ(info.field_count, c.field_count);
    EXPECT_EQ(info.case_insensitive, c.case_insensitive);
    EXPECT_EQ(
        std::vector<std::uint16_t>(info.fields.begin(), info.fields.begin() + info.field_count),
        c.fields);
    // The reported key size must match the cursor's key length for the selected index.
    EXPECT_EQ(info.key_size, cursor->KeyLength());
    EXPECT_EQ(info.name, c.index);
  }
  auto loose = Open("Loose");
  ASSERT_TRUE(loose->NaturalOrder());
  // A table in natural order reports no key fields and key size 0.
  const TCurrentIndexInfo natural = loose->CurrentIndexInfo();
  EXPECT_EQ(natural.field_count, 0);
  EXPECT_EQ(natural.key_size, 0);
}

TEST_F(CursorDatasetSupportTest, BlockReadsGiveWhatSingleReadsGive) {
  Create("People", PeopleRequest());
  auto cursor = Open("People");
  std::vector<std::int32_t> codes;
  // 257 codes (0, 37, 74, ...), all distinct below 1000 because 37 and 1000 share no factor. 257
  // is prime, so every capacity above 1 ends on a short block.
  for (int i = 0; i < 257; ++i) codes.push_back((i * 37) % 1000);
  AppendCodes(*cursor, codes);
  cursor->SetIndexName("ByName");
  const std::vector<std::int32_t> expected = Codes(*cursor);
  for (const std::int32_t capacity : {1, 7, 64, 300}) {
    SCOPED_TRACE(capacity);
    cursor->SetReadAheadHint(3);
    cursor->SetToBegin();
    std::vector<std::uint8_t> block(static_cast<std::size_t>(capacity) * cursor->RecordSize());
    std::vector<std::int32_t> got;
    for (;;) {
      std::int32_t count = 0;
      // A full block comes with TARN_NONE. The last block, short or empty, comes with TARN_EOF,
      // which ends the loop.
      const TErrorCode status = cursor->GetNextRecords(block.data(), capacity, count);
      for (std::int32_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> image(block.begin() + i * cursor->RecordSize(),
                                        block.begin() + (i + 1) * cursor->RecordSize());
        got.push_back(*GetInt(*cursor, image, "Code"));
      }
      if (status == TARN_EOF) {
        EXPECT_LT(count, capacity);
        break;
      }
      ASSERT_EQ(status, TARN_NONE);
      EXPECT_EQ(count, capacity);
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(cursor->AtEOF());
    EXPECT_EQ(cursor->ReadAheadHint(), 3);  // the block read put the caller's hint back
  }
}

TEST_F(CursorDatasetSupportTest, FetchRecordAnswersWhatTheSeparateCallsAnswer) {
  Create("People", PeopleRequest());
  Create("Loose", PeopleRequest(false));
  for (const char* table : {"People", "Loose"}) {
    auto cursor = Open(table);
    AppendCodes(*cursor, {5, 3, 9, 1, 7, 4});
    auto check = Open(table);
    if (std::string(table) == "People") {
      cursor->SetIndexName("ByName");
      check->SetIndexName("ByName");
      std::vector<std::uint8_t> low = Person(*cursor, 0, "N3");
      std::vector<std::uint8_t> high = Person(*cursor, 0, "N7");
      // Both cursors get the same ByName range, from N3 to N7. The expected count of 4, against 6
      // for Loose, shows four of the six records fall inside it.
      cursor->SetRange(false, low.data(), 1, high.data(), 1);
      check->SetRange(false, low.data(), 1, high.data(), 1);
    }
    for (const int direction : {1, -1}) {
      SCOPED_TRACE(std::string(table) + (direction > 0 ? " forward" : " backward"));
      if (direction > 0) {
        cursor->SetToBegin();
        check->SetToBegin();
      } else {
        cursor->SetToEnd();
        check->SetToEnd();
      }
      std::vector<std::uint8_t> image(cursor->RecordSize());
      std::vector<std::uint8_t> expected(cursor->RecordSize());
      std::vector<std::uint8_t> mark(cursor->BookmarkSize());
      std::vector<std::uint8_t> expected_mark(cursor->BookmarkSize());
      int seen = 0;
      for (;;) {
        // `number` starts at -5, so a call that never sets it fails the comparison with GetRecNo.
        std::int32_t number = -5;
        // Direction 1 or -1 moves like GetNextRecord or GetPriorRecord and also gives the record
        // number and the bookmark. `check` makes those separate calls in the same order.
        const TErrorCode status = cursor->FetchRecord(direction, image.data(), number, mark.data());
        const TErrorCode reference = direction > 0 ? check->GetNextRecord(expected.data())
                                                   : check->GetPriorRecord(expected.data());
        ASSERT_EQ(status, reference);
        if (status != TARN_NONE) break;
        ++seen;
        EXPECT_EQ(image, expected);
        EXPECT_EQ(number, check->GetRecNo());
        check->GetBookmark(expected_mark.data());
        EXPECT_EQ(mark, expected_mark);
        std::int32_t current = 0;
        // Direction 0 rereads the current record without moving, so it answers the same number.
        ASSERT_EQ(cursor->FetchRecord(0, image.data(), current, mark.data()), TARN_NONE);
        EXPECT_EQ(current, number);
      }
      EXPECT_EQ(seen, std::string(table) == "People" ? 4 : 6);
    }
  }
}

TEST_F(CursorDatasetSupportTest, ClosingTheSessionWithOpenCursorsOrphansThem) {
  ScratchDir other_dir;
  auto owner = std::make_unique<TDataSession>();
  // `other` belongs to `owner`, so resetting `owner` frees it while the cursors below still refer
  // to it.
  TDataDirectory& other = owner->OpenDirectory("", other_dir.Path());
  {
    TDataCursor creator(other);
    creator.SetTableName("People");
    creator.SetExclusive(true);
    creator.CreateTable(PeopleRequest());
  }
  auto first = std::make_unique<TDataCursor>(other);
  first->SetTableName("People");
  first->OpenCursor();
  AppendCodes(*first, {1, 2, 3});
  std::unique_ptr<TDataCursor> clone = first->CloneCursor();
  // This cursor is never opened. Together with `first` and the clone it makes three cursors on
  // `other`.
  auto never_opened = std::make_unique<TDataCursor>(other);
  std::vector<std::uint8_t> image(first->RecordSize());
  ASSERT_EQ(first->GetCurRecord(image.data()), TARN_NONE);
  ASSERT_EQ(first->GetCurRecord(image.data(), true), TARN_NONE);  // holds a record lock
  EXPECT_EQ(other.CursorCount(), 3u);                             // the creator has left already

  owner.reset();  // frees the directory and its table object

  // Every cursor, open or not, must report itself orphaned and refuse to open with
  // TARN_NOTINITIALIZED.
  for (TDataCursor* cursor : {first.get(), clone.get(), never_opened.get()}) {
    EXPECT_TRUE(cursor->Orphaned());
    EXPECT_FALSE(cursor->IsOpen());
    try {
      cursor->OpenCursor();
      FAIL() << "an orphaned cursor opened";
    } catch (const ETarnEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), TARN_NOTINITIALIZED);
    }
  }
  // Destroying them in any order is safe, and the files are free again:
  // an exclusive open elsewhere succeeds and sees the three records.
  first.reset();
  // Only `first` has been destroyed. The exclusive open still succeeds while the clone and the
  // unopened cursor remain, so they hold no lock on the files.
  TDataDirectory& again = session.OpenDirectory("", other_dir.Path());
  TDataCursor exclusive(again);
  exclusive.SetTableName("People");
  exclusive.SetExclusive(true);
  exclusive.OpenCursor();
  EXPECT_EQ(exclusive.GetRecordCount(), 3);
  clone.reset();
  never_opened.reset();
}

TEST_F(CursorDatasetSupportTest, ClosingTheLastUseOfADirectoryOrphansItsCursors) {
  Create("People", PeopleRequest());
  // The path with "./" added names the same folder, yet gives a second directory object, as the
  // next check requires.
  TDataDirectory& second = session.OpenDirectory("", dir.Path() + "./");
  ASSERT_NE(&second, &directory);
  auto cursor = std::make_unique<TDataCursor>(second);
  cursor->SetTableName("People");
  cursor->OpenCursor();
  // Closes the directory while a cursor on it is still open.
  session.CloseDirectory(second);
  EXPECT_TRUE(cursor->Orphaned());
  cursor.reset();
  // An exclusive open through the fixture's own directory succeeds once the orphan is destroyed.
  auto exclusive = Open("People", true);
  EXPECT_TRUE(exclusive->IsOpen());
}

}  // namespace
}  // namespace tarn::test
