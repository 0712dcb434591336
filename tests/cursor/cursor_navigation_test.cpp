// Walking a table: cracks and status codes, index switches, record numbers,
// position records and cursors following each other.
#include <algorithm>

#include "tests/cursor/cursor_fixture.h"

namespace tarn::test {
namespace {

// Every test starts from an empty People table, which this fixture creates with PeopleRequest
// before each test.
class CursorNavigation : public CursorFixture {
 protected:
  void SetUp() override { Create("People", PeopleRequest()); }
};

TEST_F(CursorNavigation, AnEmptyTableAnswersWithStatusCodes) {
  auto cursor = Open("People");
  // The buffer starts full of 0xAB so that the next check proves a read at EOF clears the buffer
  // to zeros rather than leaving it untouched.
  std::vector<std::uint8_t> image(cursor->RecordSize(), 0xAB);
  cursor->SetToBegin();
  EXPECT_EQ(cursor->GetNextRecord(image.data()), TARN_EOF);
  EXPECT_EQ(image, std::vector<std::uint8_t>(cursor->RecordSize(), 0));
  // After the failed read on an empty table there is no current record, so the answer is
  // TARN_NOCURRREC, not TARN_EOF.
  EXPECT_EQ(cursor->GetCurRecord(image.data()), TARN_NOCURRREC);
  cursor->SetToEnd();
  EXPECT_EQ(cursor->GetPriorRecord(nullptr), TARN_BOF);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_EQ(cursor->GetRecNo(), 0);
  // An empty table has no record 1, so the call reports false.
  EXPECT_FALSE(cursor->SetToRecNo(1));
}

TEST_F(CursorNavigation, WalksBothWaysAndOffBothEnds) {
  auto cursor = Open("People");
  // The records are appended out of order. The default index sorts them by Code, and the walk with
  // false yields the same list reversed.
  AppendCodes(*cursor, {30, 10, 20});
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{10, 20, 30}));
  EXPECT_EQ(Codes(*cursor, false), (std::vector<std::int32_t>{30, 20, 10}));

  std::vector<std::uint8_t> image(cursor->RecordSize());
  cursor->SetToBegin();
  // SetToBegin leaves the cursor on the crack before the first record, which GetCurRecord reports
  // as TARN_BOF.
  EXPECT_EQ(cursor->GetCurRecord(image.data()), TARN_BOF);
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*cursor, image, "Code"), 10);
  // Stepping back from the first record returns to BOF, and the next forward step yields that same
  // first record again instead of skipping it.
  EXPECT_EQ(cursor->GetPriorRecord(image.data()), TARN_BOF);
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*cursor, image, "Code"), 10) << "the first record again after BOF";

  cursor->SetToEnd();
  EXPECT_EQ(cursor->GetCurRecord(nullptr), TARN_EOF);
  ASSERT_EQ(cursor->GetPriorRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*cursor, image, "Code"), 30);
  // The buffer is refilled with a non-zero byte so that the EOF check below again proves the
  // buffer is cleared.
  std::fill(image.begin(), image.end(), 0x5A);
  EXPECT_EQ(cursor->GetNextRecord(image.data()), TARN_EOF);
  EXPECT_EQ(image, std::vector<std::uint8_t>(cursor->RecordSize(), 0));
  ASSERT_EQ(cursor->GetPriorRecord(image.data()), 0);
  EXPECT_EQ(*GetInt(*cursor, image, "Code"), 30) << "the last record again after EOF";
}

TEST_F(CursorNavigation, SwitchingTheIndexKeepsTheRecord) {
  auto cursor = Open("People");
  const std::vector<std::vector<std::uint8_t>> people = {
      Person(*cursor, 1, "Zed", "Oslo", 40), Person(*cursor, 2, "Amy", "bergen", 30),
      Person(*cursor, 3, "Bob", "Bergen", 50), Person(*cursor, 4, "Cid", "", -1)};
  // Each image is copied out of the const vector, so AppendRecord is handed a non-const buffer.
  for (std::vector<std::uint8_t> image : people) cursor->AppendRecord(image.data());

  // In default Code order, record number 2 is code 2, which is Amy.
  ASSERT_TRUE(cursor->SetToRecNo(2));
  EXPECT_EQ(CurrentCode(*cursor), 2);
  // The lowercase name still selects the index, and IndexName reports the index's own spelling.
  cursor->SetIndexName("byname");
  EXPECT_EQ(cursor->IndexName(), "ByName");
  EXPECT_EQ(CurrentCode(*cursor), 2);
  // The cursor keeps Amy, but its record number is now counted in name order: Amy, Bob, Cid, Zed.
  EXPECT_EQ(cursor->GetRecNo(), 1) << "Amy is first by name";
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{2, 3, 4, 1}));

  // City ignoring case, then Age descending; the empty city (null) first.
  cursor->SetIndexName("ByCityAge");
  // Cid's empty city sorts first. Bergen and bergen tie when case is ignored, so Age descending
  // puts Bob (50) before Amy (30), and Oslo comes last.
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{4, 3, 2, 1}));
  cursor->SetIndexName("BySerial");
  // BySerial lists the last appended record first.
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{4, 3, 2, 1}));
  // An empty name returns the cursor to the default Code order.
  cursor->SetIndexName("");
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(CursorNavigation, SameIndexNameDoesNothingAndAnUnknownOneIsRefused) {
  auto cursor = Open("People");
  AppendCodes(*cursor, {5, 6, 7});
  cursor->SetIndexName("ByName");
  ASSERT_TRUE(cursor->SetToRecNo(2));
  // The name differs from the current index only in case, so nothing is switched and the record
  // number stays 2.
  cursor->SetIndexName("BYNAME");
  EXPECT_EQ(cursor->GetRecNo(), 2);
  // ErrorOf hands back the thrown engine error. The refused switch keeps both the old index and
  // the current record.
  const ETarnEngineError error = ErrorOf([&] { cursor->SetIndexName("NoSuchIndex"); });
  EXPECT_EQ(error.ErrorCode(), TARN_INVALIDINDEXNAME);
  EXPECT_EQ(error.ErrorIndex(), "NoSuchIndex");
  EXPECT_EQ(cursor->IndexName(), "ByName");
  EXPECT_EQ(CurrentCode(*cursor), 6);
}

TEST_F(CursorNavigation, SetToRecNoLandsOnOrdinalsAndCracks) {
  auto cursor = Open("People");
  AppendCodes(*cursor, {40, 10, 30, 20});
  // Each case names a record number to go to, the expected result of SetToRecNo, the code expected
  // there, and the status GetCurRecord then reports.
  struct Case {
    std::int32_t n;
    bool found;
    std::int32_t code;  // -1: a crack
    TErrorCode status;  // of GetCurRecord
  };
  // Sorted, the codes are 10, 20, 30, 40. Number 0 and negative numbers land on the BOF crack, and
  // 5, past the four records, lands on the EOF crack. All cases run on one cursor, in the order
  // listed.
  const Case cases[] = {
      {1, true, 10, 0},         {4, true, 40, 0},         {3, true, 30, 0},
      {0, false, -1, TARN_BOF}, {5, false, -1, TARN_EOF}, {-3, false, -1, TARN_BOF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(cursor->SetToRecNo(c.n), c.found);
    EXPECT_EQ(cursor->GetCurRecord(nullptr), c.status);
    // The code and record number are checked only when the cursor stands on a record.
    if (c.code >= 0) {
      EXPECT_EQ(CurrentCode(*cursor), c.code);
      EXPECT_EQ(cursor->GetRecNo(), c.n);
    }
  }
}

TEST_F(CursorNavigation, BookmarksFindTheirRecordUntilItsKeyChanges) {
  auto cursor = Open("People");
  AppendCodes(*cursor, {1, 2, 3});
  cursor->SetIndexName("ByName");
  ASSERT_TRUE(cursor->SetToRecNo(2));
  std::vector<std::uint8_t> mark(cursor->BookmarkSize());
  cursor->GetBookmark(mark.data());
  cursor->SetToBegin();
  // Passing false asks for an exact match, which succeeds here because the record is unchanged.
  EXPECT_TRUE(cursor->SetToBookmark(mark.data(), false));
  EXPECT_EQ(CurrentCode(*cursor), 2);

  std::vector<std::uint8_t> first(cursor->BookmarkSize());
  ASSERT_TRUE(cursor->SetToRecNo(1));
  cursor->GetBookmark(first.data());
  // CompareBookmarks orders by position in the current index: record 1 comes before record 2.
  EXPECT_EQ(cursor->CompareBookmarks(first.data(), mark.data()), -1);
  EXPECT_EQ(cursor->CompareBookmarks(mark.data(), first.data()), 1);
  EXPECT_EQ(cursor->CompareBookmarks(mark.data(), mark.data()), 0);

  // Another cursor renames record 2: its old position record finds nothing,
  // and the cursor stays where it was.
  auto other = Open("People");
  ASSERT_TRUE(other->SetToRecNo(2));
  std::vector<std::uint8_t> image(other->RecordSize());
  ASSERT_EQ(other->GetCurRecord(image.data()), 0);
  // The second read passes true, which locks the record before the change is posted.
  ASSERT_EQ(other->GetCurRecord(image.data(), true), 0);
  SetText(*other, image, "Name", "Zz");
  other->ModifyRecord(image.data());
  // The renamed key no longer matches the position record, so the exact lookup fails and the
  // cursor stays on record 1, where SetToRecNo(1) left it.
  EXPECT_FALSE(cursor->SetToBookmark(mark.data(), false));
  EXPECT_EQ(CurrentCode(*cursor), 1);
  EXPECT_TRUE(cursor->SetToBookmark(mark.data(), true));
  EXPECT_EQ(CurrentCode(*cursor), 3) << "nearest: the following key";
}

TEST_F(CursorNavigation, SetToCursorFollowsAnotherIndex) {
  auto cursor = Open("People");
  AppendCodes(*cursor, {7, 8, 9});
  auto other = Open("People");
  other->SetIndexName("BySerial");
  ASSERT_TRUE(other->SetToRecNo(1));  // the highest Id: code 9
  // The other cursor's record is found in this cursor's Code order. Code 9 is third of 7, 8, 9, so
  // its record number here is 3.
  EXPECT_EQ(cursor->SetToCursor(*other), 0);
  EXPECT_EQ(CurrentCode(*cursor), 9);
  EXPECT_EQ(cursor->GetRecNo(), 3);
  other->SetToBegin();
  EXPECT_EQ(cursor->SetToCursor(*other), 0) << "BOF still holds the first record's image";
}

TEST_F(CursorNavigation, ACloneStandsWhereItsOriginalStands) {
  auto cursor = Open("People");
  AppendCodes(*cursor, {3, 1, 2});
  cursor->SetIndexName("ByName");
  ASSERT_TRUE(cursor->SetToRecNo(2));
  // The clone is a new cursor that the caller owns. It copies the original's index and position.
  std::unique_ptr<TDataCursor> clone = cursor->CloneCursor();
  EXPECT_EQ(clone->IndexName(), "ByName");
  EXPECT_EQ(CurrentCode(*clone), 2);
  EXPECT_EQ(clone->GetRecNo(), 2);
  cursor->SetToEnd();
  // A clone taken at the end copies the EOF crack as well.
  std::unique_ptr<TDataCursor> at_end = cursor->CloneCursor();
  EXPECT_EQ(at_end->GetCurRecord(nullptr), TARN_EOF);
}

TEST_F(CursorNavigation, NaturalOrderWalksRecordNumbers) {
  Create("Log", PeopleRequest(false));
  auto cursor = Open("Log");
  EXPECT_TRUE(cursor->NaturalOrder());
  AppendCodes(*cursor, {50, 40, 30, 20});
  // In natural order the walk follows append order, not Code order.
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{50, 40, 30, 20}));
  EXPECT_EQ(Codes(*cursor, false), (std::vector<std::int32_t>{20, 30, 40, 50}));
  EXPECT_TRUE(cursor->SetToRecNo(3));
  EXPECT_EQ(CurrentCode(*cursor), 30);
  EXPECT_EQ(cursor->GetRecNo(), 3);
  // Only four records exist, so number 9 fails and leaves the cursor at EOF.
  EXPECT_FALSE(cursor->SetToRecNo(9));
  EXPECT_EQ(cursor->GetCurRecord(nullptr), TARN_EOF);
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  std::vector<std::uint8_t> mark(cursor->BookmarkSize());
  ASSERT_EQ(mark.size(), 4u);
  ASSERT_TRUE(cursor->SetToRecNo(2));
  cursor->GetBookmark(mark.data());
  cursor->SetToBegin();
  EXPECT_TRUE(cursor->SetToBookmark(mark.data(), false));
  EXPECT_EQ(CurrentCode(*cursor), 40);
  // The secondary indexes of a table without a primary key still work.
  cursor->SetIndexName("ByName");
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{20, 30, 40, 50}));
}

// In natural order a position record whose record is gone (or not
// visitable) leads to the next visitable record, also without nearest; only
// the answer says that it was not found.
TEST_F(CursorNavigation, NaturalOrderMissesMoveToTheNextVisitableRecord) {
  Create("Log", PeopleRequest(false));
  auto cursor = Open("Log");
  AppendCodes(*cursor, {50, 40, 30, 20});
  ASSERT_TRUE(cursor->SetToRecNo(2));
  std::vector<std::uint8_t> mark(cursor->BookmarkSize());
  cursor->GetBookmark(mark.data());
  auto other = Open("Log");
  ASSERT_TRUE(other->SetToRecNo(2));
  std::vector<std::uint8_t> image(other->RecordSize());
  ASSERT_EQ(other->GetCurRecord(image.data()), 0);
  // The peer-less second cursor deletes code 40, the record the bookmark points to.
  other->DeleteRecord(image.data());
  cursor->SetToBegin();
  // The lookup reports a miss, yet the cursor stands on code 30, the next visitable record.
  EXPECT_FALSE(cursor->SetToBookmark(mark.data(), false));
  EXPECT_EQ(cursor->GetCurRecord(nullptr), 0);
  EXPECT_EQ(CurrentCode(*cursor), 30);

  // The other cursor stands on a record this cursor's filter hides.
  ASSERT_TRUE(other->SetToRecNo(2));
  ASSERT_EQ(CurrentCode(*other), 30);
  // The filter hides code 30, which is where the other cursor stands.
  TFilter* filter = cursor->AddFilter("Code <> 30");
  cursor->ActivateFilter(filter);
  cursor->SetToBegin();
  // The answer reports the miss, but the cursor moves on to code 20, the next record it can see.
  EXPECT_EQ(cursor->SetToCursor(*other), TARN_RECNOTFOUND);
  EXPECT_EQ(CurrentCode(*cursor), 20);
}

// In bitmap mode a record number whose entry and every later one are
// filtered out leaves the cursor on the previous visitable record, not at
// the end.
TEST_F(CursorNavigation, SetToRecNoInBitmapModeStaysOnThePreviousVisitableRecord) {
  auto cursor = Open("People");
  AppendCodes(*cursor, {1, 2, 3, 4});
  // Only codes 1 and 2 pass the filter, so just two record numbers are visible.
  TFilter* filter = cursor->AddFilter("Code <= 2");
  cursor->ActivateFilter(filter);
  ASSERT_TRUE(cursor->BitmapMode());
  // Record number 3 lies past the two visible records. The cursor therefore stays on code 2
  // (record 2), and the next read hits EOF.
  EXPECT_FALSE(cursor->SetToRecNo(3));
  EXPECT_EQ(cursor->GetCurRecord(nullptr), 0) << "on a record, not at the end";
  EXPECT_EQ(CurrentCode(*cursor), 2);
  EXPECT_EQ(cursor->GetRecNo(), 2);
  std::vector<std::uint8_t> image(cursor->RecordSize());
  EXPECT_EQ(cursor->GetNextRecord(image.data()), TARN_EOF);
}

TEST_F(CursorNavigation, ATableWithALanguageSortsByItsCollation) {
  TCreateTableRequest request = PeopleRequest();
  request.language_id = 1033;  // English (United States)
  Create("Words", request);
  auto cursor = Open("Words");
  // Codes are assigned in list order: cherry 1, Banana 2, apple 3, banana 4, Apple 5. Each name is
  // also used as the city.
  const char* const names[] = {"cherry", "Banana", "apple", "banana", "Apple"};
  std::int32_t code = 0;
  for (const char* name : names) {
    std::vector<std::uint8_t> image = Person(*cursor, ++code, name, name);
    cursor->AppendRecord(image.data());
  }
  // Alphabet before letter case (lower case first); equal names by identity.
  cursor->SetIndexName("ByName");
  // In name order, apple (3) comes before Apple (5) and banana (4) before Banana (2), with cherry
  // (1) last.
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{3, 5, 4, 2, 1}));
  // A case-insensitive index: equal texts, so identity order.
  cursor->SetIndexName("ByCityAge");
  // Ignoring case, apple and Apple tie and fall back to codes 3 then 5; banana and Banana tie and
  // fall back to codes 2 then 4.
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{3, 5, 2, 4, 1}));
  EXPECT_EQ(Codes(*cursor, false), (std::vector<std::int32_t>{1, 4, 2, 5, 3}));
  // Record 3 in this order is code 2. The bookmark must tell it apart from code 4, whose city key
  // is equal.
  ASSERT_TRUE(cursor->SetToRecNo(3));
  std::vector<std::uint8_t> mark(cursor->BookmarkSize());
  cursor->GetBookmark(mark.data());
  cursor->SetToBegin();
  EXPECT_TRUE(cursor->SetToBookmark(mark.data(), false));
  EXPECT_EQ(CurrentCode(*cursor), 2);
}

}  // namespace
}  // namespace tarn::test
