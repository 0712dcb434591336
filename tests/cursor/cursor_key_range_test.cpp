// Key ranges given by bound values: master-detail ranges over a longer key,
// empty ranges, the current record when a range is set or removed, bounds
// left open, and natural order (no ranges).
#include "tests/cursor/cursor_fixture.h"
#include "tests/cursor/table_builder.h"

namespace tarn::test {
namespace {

// Lines: Id (auto-increment), OrderNo, Line (the primary key is OrderNo,
// Line), Item; ByItem (not unique), ByOrderDesc (OrderNo descending, not
// unique).
TCreateTableRequest LinesRequest() {
  return TableBuilder()
      .Field("Id", fld::kInteger, 0, fldst::kAutoInc)
      .Field("OrderNo", fld::kInteger)
      .Field("Line", fld::kInteger)
      .Field("Item", fld::kString, 10)
      .Primary({2, 3})
      .Index("ByItem", {4})
      .Index("ByOrderDesc", {2}, {.descending = true})
      .Request();
}

struct LineRow {
  std::int32_t order;
  std::int32_t line;
};

class CursorKeyRange : public CursorFixture {
 protected:
  void SetUp() override {
    Create("Lines", LinesRequest());
    cursor = Open("Lines");
    // Order 3 has no lines; lines are appended out of order.
    const LineRow rows[] = {{2, 3}, {1, 1}, {4, 1}, {2, 1}, {5, 2}, {2, 2},
                            {4, 3}, {1, 2}, {5, 1}, {4, 2}, {2, 4}};
    for (const LineRow& row : rows) {
      std::vector<std::uint8_t> image = Line(row.order, row.line);
      cursor->AppendRecord(image.data());
    }
  }
  std::vector<std::uint8_t> Line(std::int32_t order, std::int32_t line = 0) {
    std::vector<std::uint8_t> image = NewImage(*cursor);
    SetInt(*cursor, image, "OrderNo", order);
    SetInt(*cursor, image, "Line", line);
    SetText(*cursor, image, "Item", "I" + std::to_string(order) + "." + std::to_string(line));
    return image;
  }
  // order * 10 + line of every visible record, in the cursor's order.
  std::vector<std::int32_t> Visible(bool forward = true) {
    std::vector<std::int32_t> out;
    std::vector<std::uint8_t> image(cursor->RecordSize());
    if (forward) {
      cursor->SetToBegin();
      while (cursor->GetNextRecord(image.data()) == 0) out.push_back(Of(image));
    } else {
      cursor->SetToEnd();
      while (cursor->GetPriorRecord(image.data()) == 0) out.push_back(Of(image));
    }
    return out;
  }
  std::int32_t Of(const std::vector<std::uint8_t>& image) {
    return *GetInt(*cursor, image, "OrderNo") * 10 + *GetInt(*cursor, image, "Line");
  }
  std::int32_t Current() {
    std::vector<std::uint8_t> image(cursor->RecordSize());
    return cursor->GetCurRecord(image.data()) == 0 ? Of(image) : -1;
  }
  // A master-detail range: the lines of one order.
  void Master(std::int32_t order) {
    const std::vector<std::uint8_t> master = Line(order);
    cursor->SetRange(false, master.data(), 1, master.data(), 1);
  }

  std::unique_ptr<TDataCursor> cursor;
};

TEST_F(CursorKeyRange, AMasterDetailRangeShowsEveryLineOfItsOrderInKeyOrder) {
  struct Case {
    std::int32_t order;
    std::vector<std::int32_t> lines;
  };
  const Case cases[] = {{1, {11, 12}},     {2, {21, 22, 23, 24}}, {3, {}},
                        {4, {41, 42, 43}}, {5, {51, 52}},         {9, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    Master(c.order);
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(c.lines.size()));
    EXPECT_EQ(Visible(), c.lines);
    EXPECT_EQ(Visible(false), std::vector<std::int32_t>(c.lines.rbegin(), c.lines.rend()));
    if (!c.lines.empty()) {
      ASSERT_TRUE(cursor->SetToRecNo(2));
      EXPECT_EQ(Current(), c.lines[1]) << "record numbers count from the range's start";
    }
  }
  cursor->ResetRange();
  EXPECT_EQ(cursor->GetRecordCount(), 11);
}

TEST_F(CursorKeyRange, ARangeOnANonUniqueIndexByWholeKeysCoversEveryIdentity) {
  cursor->SetIndexName("ByOrderDesc");
  const std::vector<std::uint8_t> order2 = Line(2);
  const std::vector<std::uint8_t> order4 = Line(4);
  // Descending index: the range runs from 4 down to 2; field count 0 means
  // the whole key, which on a non-unique index still spans all identities.
  cursor->SetRange(false, order4.data(), 0, order2.data(), 0);
  EXPECT_EQ(cursor->GetRecordCount(), 7);
  std::vector<std::int32_t> orders;
  for (const std::int32_t line : Visible()) orders.push_back(line / 10);
  EXPECT_EQ(orders, (std::vector<std::int32_t>{4, 4, 4, 2, 2, 2, 2}));
}

TEST_F(CursorKeyRange, RangesWithoutMatchingKeysAreEmpty) {
  struct Case {
    const char* what;
    std::int32_t low_order, low_line, high_order, high_line;
    int fields;
  };
  const Case cases[] = {
      {"no key has the value", 3, 0, 3, 0, 1}, {"no key has the full value", 2, 9, 2, 9, 0},
      {"low above high", 4, 0, 2, 0, 1},       {"low above high within a key", 2, 3, 2, 2, 0},
      {"beyond every key", 7, 0, 9, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cursor->ResetRange();
    ASSERT_TRUE(cursor->SetToRecNo(3));
    const std::vector<std::uint8_t> low = Line(c.low_order, c.low_line);
    const std::vector<std::uint8_t> high = Line(c.high_order, c.high_line);
    cursor->SetRange(false, low.data(), c.fields, high.data(), c.fields);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_EQ(cursor->GetRecNo(), 0);
    EXPECT_EQ(cursor->GetCurRecord(nullptr), TARN_NOCURRREC);
    cursor->SetToBegin();
    EXPECT_EQ(cursor->GetNextRecord(nullptr), TARN_EOF);
    cursor->SetToEnd();
    EXPECT_EQ(cursor->GetPriorRecord(nullptr), TARN_BOF);
  }
}

TEST_F(CursorKeyRange, SettingARangeKeepsTheCurrentRecordOrMovesToTheNearerEnd) {
  struct Case {
    std::int32_t current;  // order * 10 + line
    std::int32_t order;    // the range
    std::int32_t now;
  };
  const Case cases[] = {
      {22, 2, 22},  // inside: stays
      {12, 2, 21},  // before: the range's first record
      {41, 2, 24},  // after: its last
      {24, 2, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    cursor->ResetRange();
    const std::vector<std::uint8_t> key = Line(c.current / 10, c.current % 10);
    ASSERT_TRUE(cursor->Find(false, key.data(), nullptr, 0, false, 0));
    Master(c.order);
    EXPECT_EQ(Current(), c.now);
    // Removing the range keeps whatever is current.
    cursor->ResetRange();
    EXPECT_EQ(Current(), c.now);
    EXPECT_EQ(cursor->GetRecordCount(), 11);
  }
}

TEST_F(CursorKeyRange, AnOpenBoundSetsNoLimitOnItsSide) {
  const std::vector<std::uint8_t> order2 = Line(2);
  const std::vector<std::uint8_t> order4 = Line(4);
  cursor->SetRange(false, order4.data(), 1, nullptr, 0);
  EXPECT_EQ(Visible(), (std::vector<std::int32_t>{41, 42, 43, 51, 52}));
  cursor->SetRange(false, nullptr, 0, order2.data(), 1);
  EXPECT_EQ(Visible(), (std::vector<std::int32_t>{11, 12, 21, 22, 23, 24}));
  // The same on a descending index, whose smallest key has the largest value.
  cursor->SetIndexName("ByOrderDesc");
  cursor->SetRange(false, nullptr, 0, order4.data(), 1);
  EXPECT_EQ(cursor->GetRecordCount(), 5);
  cursor->SetRange(false, order2.data(), 1, nullptr, 0);
  EXPECT_EQ(cursor->GetRecordCount(), 6);
}

TEST_F(CursorKeyRange, BoundsGivenAsKeysActLikeBoundsGivenAsImages) {
  std::vector<std::uint8_t> key(cursor->KeyLength());
  const std::vector<std::uint8_t> order4 = Line(4);
  cursor->BuildKey(order4.data(), key.data());
  cursor->SetRange(true, key.data(), 1, key.data(), 1);
  EXPECT_EQ(Visible(), (std::vector<std::int32_t>{41, 42, 43}));
}

// Ranges over an index of many leaves: bounds that share a leaf, bounds in
// different leaves, and ranges ending on or next to a leaf's first or last
// entry must count, number and walk exactly the entries between their
// bounds, from either end.
TEST_F(CursorKeyRange, RangesOverManyLeavesCountAndNumberExactly) {
  // Orders 10..909 hold order % 7 lines each (multiples of 7 none): about
  // 2,700 entries, many leaves of the primary and the descending index.
  constexpr std::int32_t kFirst = 10;
  constexpr std::int32_t kLast = 909;
  std::vector<std::int32_t> lines_of(kLast + 2, 0);
  for (std::int32_t order = kFirst; order <= kLast; ++order) {
    lines_of[order] = order % 7;
    for (std::int32_t line = 1; line <= lines_of[order]; ++line) {
      std::vector<std::uint8_t> image = Line(order, line);
      cursor->AppendRecord(image.data());
    }
  }
  const auto lines_between = [&](std::int32_t low, std::int32_t high) {
    std::int32_t total = 0;
    for (std::int32_t order = std::max(low, kFirst); order <= std::min(high, kLast); ++order) {
      total += lines_of[order];
    }
    return total;
  };
  const auto first_with_lines = [&](std::int32_t low, std::int32_t step) {
    for (std::int32_t order = low;; order += step) {
      if (lines_of[order] > 0) return order;
    }
  };
  struct Case {
    std::int32_t low;
    std::int32_t high;
  };
  std::vector<Case> cases;
  for (std::int32_t order = kFirst; order <= kLast; ++order) cases.push_back({order, order});
  for (std::int32_t order = kFirst; order + 40 <= kLast; order += 13) {
    cases.push_back({order, order + 1});
    cases.push_back({order, order + 40});
  }
  cases.push_back({kFirst, kLast});
  cases.push_back({kLast, kLast + 50});
  for (const char* index : {"", "ByOrderDesc"}) {
    cursor->SetIndexName(index);
    const bool descending = index[0] != 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(index) + " " + std::to_string(c.low) + ".." +
                   std::to_string(c.high));
      const std::vector<std::uint8_t> low = Line(descending ? c.high : c.low);
      const std::vector<std::uint8_t> high = Line(descending ? c.low : c.high);
      cursor->SetRange(false, low.data(), 1, high.data(), 1);
      const std::int32_t count = lines_between(c.low, c.high);
      ASSERT_EQ(cursor->GetRecordCount(), count);
      if (count == 0) {
        EXPECT_FALSE(cursor->SetToRecNo(1));
        continue;
      }
      // The first and last positions hold the range's end records.
      const std::int32_t top = std::min(c.high, kLast);
      const std::int32_t first_order =
          descending ? first_with_lines(top, -1) : first_with_lines(c.low, 1);
      const std::int32_t last_order =
          descending ? first_with_lines(c.low, 1) : first_with_lines(top, -1);
      std::vector<std::uint8_t> image(cursor->RecordSize());
      cursor->SetToBegin();
      ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
      EXPECT_EQ(Of(image) / 10, first_order);
      EXPECT_EQ(cursor->GetRecNo(), 1);
      cursor->SetToEnd();
      ASSERT_EQ(cursor->GetPriorRecord(image.data()), 0);
      EXPECT_EQ(Of(image) / 10, last_order);
      EXPECT_EQ(cursor->GetRecNo(), count);
      ASSERT_TRUE(cursor->SetToRecNo(1));
      EXPECT_EQ(Current() / 10, first_order);
      ASSERT_TRUE(cursor->SetToRecNo(count));
      EXPECT_EQ(Current() / 10, last_order);
      EXPECT_EQ(cursor->GetRecNo(), count);
    }
  }
}

TEST_F(CursorKeyRange, NaturalOrderHasNoRangesAndNoKeySearch) {
  Create("Loose", TableBuilder()
                      .Field("Id", fld::kInteger, 0, fldst::kAutoInc)
                      .Field("OrderNo", fld::kInteger)
                      .Field("Line", fld::kInteger)
                      .Field("Item", fld::kString, 10)
                      .Request());
  cursor = Open("Loose");
  ASSERT_TRUE(cursor->NaturalOrder());
  for (std::int32_t order = 1; order <= 4; ++order) {
    std::vector<std::uint8_t> image = Line(order, 1);
    cursor->AppendRecord(image.data());
  }
  ASSERT_TRUE(cursor->SetToRecNo(2));
  const std::vector<std::uint8_t> order3 = Line(3, 1);
  cursor->SetRange(false, order3.data(), 1, order3.data(), 1);
  EXPECT_FALSE(cursor->RangeActive());
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  std::vector<std::uint8_t> found(cursor->RecordSize(), 0xAB);
  EXPECT_FALSE(cursor->Find(false, order3.data(), found.data(), 0, true, 0));
  EXPECT_EQ(found, std::vector<std::uint8_t>(cursor->RecordSize(), 0xAB)) << "nothing copied";
  EXPECT_EQ(Current(), 21);
  cursor->ResetRange();
  EXPECT_EQ(Current(), 21);
  EXPECT_EQ(cursor->GetRecNo(), 2);
}

}  // namespace
}  // namespace tarn::test
