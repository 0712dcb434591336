// Key ranges on the current index, given as complete keys: counts, record
// numbers relative to the range, walking off its ends, keeping the current
// record.
#include <limits>

#include "tests/cursor/cursor_fixture.h"

namespace tarn::test {
namespace {

class CursorRange : public CursorFixture {
 protected:
  void SetUp() override {
    Create("People", PeopleRequest());
    cursor = Open("People");
    AppendCodes(*cursor, {1, 2, 3, 4, 5, 6, 7, 8});
  }
  // The current index's key of a record with this code and name and the
  // given identity.
  std::vector<std::uint8_t> Key(std::int32_t code, const std::string& name = "",
                                std::int32_t id = 0) {
    std::vector<std::uint8_t> image = Person(*cursor, code, name);
    SetInt(*cursor, image, "Id", id);
    std::vector<std::uint8_t> key(cursor->KeyLength());
    cursor->BuildKey(image.data(), key.data());
    return key;
  }

  std::unique_ptr<TDataCursor> cursor;
};

TEST_F(CursorRange, ARangeLimitsCountsNumbersAndWalks) {
  ASSERT_TRUE(cursor->SetToRecNo(5));
  cursor->ApplyRange(Key(3).data(), Key(6).data());
  EXPECT_EQ(CurrentCode(*cursor), 5) << "inside the range: still current";
  EXPECT_EQ(cursor->GetRecNo(), 3);
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(Codes(*cursor, false), (std::vector<std::int32_t>{6, 5, 4, 3}));
  EXPECT_TRUE(cursor->SetToRecNo(1));
  EXPECT_EQ(CurrentCode(*cursor), 3);
  EXPECT_FALSE(cursor->SetToRecNo(5));
  EXPECT_EQ(cursor->GetCurRecord(nullptr), TARN_EOF);
  EXPECT_EQ(cursor->GetPriorRecord(nullptr), 0);
  EXPECT_EQ(CurrentCode(*cursor), 6);

  // A new record inside the range is counted; one outside is not visited.
  std::vector<std::uint8_t> image = Person(*cursor, 9, "N9");
  cursor->AppendRecord(image.data());
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{3, 4, 5, 6}));

  ASSERT_TRUE(cursor->SetToRecNo(2));
  cursor->ClearRange();
  EXPECT_EQ(CurrentCode(*cursor), 4);
  EXPECT_EQ(cursor->GetRecNo(), 4);
  EXPECT_EQ(cursor->GetRecordCount(), 9);
}

TEST_F(CursorRange, TheCurrentRecordOutsideMovesToTheNearerEnd) {
  struct Case {
    std::int32_t current;
    std::int32_t low;
    std::int32_t high;
    std::int32_t now;  // -1: no record
    std::int32_t count;
  };
  const Case cases[] = {
      {1, 3, 5, 3, 3},   // before the range: its first record
      {8, 3, 5, 5, 3},   // after: its last record
      {4, 6, 3, -1, 0},  // low above high: empty
      {4, 10, 20, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    cursor->ClearRange();
    ASSERT_TRUE(cursor->SetToRecNo(c.current));
    cursor->ApplyRange(Key(c.low).data(), Key(c.high).data());
    EXPECT_EQ(CurrentCode(*cursor), c.now);
    EXPECT_EQ(cursor->GetRecordCount(), c.count);
    cursor->SetToBegin();
    EXPECT_EQ(cursor->GetNextRecord(nullptr), c.count == 0 ? TARN_EOF : 0);
  }
}

TEST_F(CursorRange, ARangeOnANonUniqueIndexSpansItsIdentities) {
  cursor->SetIndexName("ByName");
  const std::int32_t most = std::numeric_limits<std::int32_t>::max();
  cursor->ApplyRange(Key(0, "N2", std::numeric_limits<std::int32_t>::min()).data(),
                     Key(0, "N4", most).data());
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{2, 3, 4}));
  cursor->SetIndexName("");
  EXPECT_FALSE(cursor->RangeActive()) << "an index change removes the range";
  EXPECT_EQ(cursor->GetRecordCount(), 8);
}

}  // namespace
}  // namespace tarn::test
