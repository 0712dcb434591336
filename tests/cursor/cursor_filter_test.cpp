// Record filters on a cursor: the filter list and its limits, activation and
// deactivation, callback filters asked last, null semantics of inversions,
// optimisation levels and index use, and the bitmaps following this
// cursor's changes.
#include <set>

#include "tests/cursor/cursor_fixture.h"
#include "tests/cursor/table_builder.h"

namespace tarn::test {
namespace {

class CursorFilter : public CursorFixture {
 protected:
  void SetUp() override {
    Create("People", PeopleRequest());
    cursor = Open("People");
    // Code, name, city, age (-1: null).
    const std::tuple<std::int32_t, const char*, const char*, std::int32_t> rows[] = {
        {1, "Ann", "Oslo", 30},   {2, "Bob", "Bergen", 41}, {3, "Cid", "oslo", -1},
        {4, "Dan", "", 30},       {5, "Eve", "Oslo", 25},   {6, "Fay", "Tromso", 41},
        {7, "Gus", "Bergen", -1}, {8, "Hal", "OSLO", 52},
    };
    for (const auto& [code, name, city, age] : rows) {
      std::vector<std::uint8_t> image = Person(*cursor, code, name, city, age);
      cursor->AppendRecord(image.data());
    }
    // Eight people: Oslo, oslo and OSLO test case handling; Dan's empty city and the null ages of
    // Cid and Gus test null handling.
    cursor->SetToBegin();
  }
  static std::vector<std::int32_t> Sorted(std::vector<std::int32_t> codes) {
    std::sort(codes.begin(), codes.end());
    return codes;
  }

  std::unique_ptr<TDataCursor> cursor;
};

TEST_F(CursorFilter, AFilterHidesTheRecordsItDoesNotKeep) {
  TFilter* filter = cursor->AddFilter("Age >= 30 AND City = 'Oslo'", {.case_insensitive = true});
  EXPECT_FALSE(filter->Active());
  EXPECT_EQ(cursor->GetRecordCount(), 8) << "a new filter is inactive";
  cursor->ActivateFilter(filter);
  EXPECT_TRUE(cursor->BitmapMode());
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 8}));
  EXPECT_EQ(Codes(*cursor, false), (std::vector<std::int32_t>{8, 1}));
  // In ByCityAge both are Oslo, and Age descending puts Hal (52) before Ann (30).
  cursor->SetIndexName("ByCityAge");
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{8, 1})) << "City, then Age descending";
  cursor->SetIndexName("");
  // Deactivating brings back all eight without dropping the filter.
  cursor->DeactivateFilter(filter);
  EXPECT_EQ(cursor->GetRecordCount(), 8);
}

// An unknown index name removes the range (as a known one does) and raises;
// the filter's navigation bitmap then covers the whole index again, not the
// old range.
TEST_F(CursorFilter, AnUnknownIndexNameLeavesNoRangeInTheBitmap) {
  TFilter* filter = cursor->AddFilter("Age >= 30");
  cursor->ActivateFilter(filter);
  // Age >= 30 keeps 1, 2, 4, 6 and 8; 3 and 7 are null and 5 is 25.
  ASSERT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 2, 4, 6, 8}));
  const std::vector<std::uint8_t> low = Person(*cursor, 2, "", "", -1);
  const std::vector<std::uint8_t> high = Person(*cursor, 5, "", "", -1);
  // Bounds with Code 2 and 5 and no further fields; among codes 2 to 5 only 2 and 4 pass.
  cursor->SetRange(false, low.data(), 0, high.data(), 0);
  ASSERT_EQ(Codes(*cursor), (std::vector<std::int32_t>{2, 4}));
  // The name is refused, yet the range is gone: all five passing records are back in both
  // directions.
  EXPECT_EQ(CodeOf([&] { cursor->SetIndexName("Nope"); }), TARN_INVALIDINDEXNAME);
  EXPECT_EQ(cursor->GetRecordCount(), 5);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 2, 4, 6, 8}));
  EXPECT_EQ(Codes(*cursor, false), (std::vector<std::int32_t>{8, 6, 4, 2, 1}));
}

TEST_F(CursorFilter, AFilterThatMatchesNothingLeavesNoRecord) {
  for (const TFilterPlan plan :
       {TFilterPlan::kCostBased, TFilterPlan::kIndexes, TFilterPlan::kRecords}) {
    // Each plan gets a fresh filter that is dropped at the end, so filters do not pile up.
    cursor->SetFilterPlan(plan);
    TFilter* filter = cursor->AddFilter("Code > 100 OR Name = 'Nobody'");
    cursor->ActivateFilter(filter);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    cursor->SetToBegin();
    // No code exceeds 100 and no name is Nobody, so the first step already reaches the end and no
    // current record exists.
    EXPECT_EQ(cursor->GetNextRecord(nullptr), TARN_EOF);
    EXPECT_EQ(cursor->GetCurRecord(nullptr), TARN_NOCURRREC);
    cursor->DropFilter(filter);
  }
}

TEST_F(CursorFilter, ACallbackIsAskedOnlyAboutRecordsThatPassedTheExpression) {
  std::set<std::int32_t> asked;
  // Added before the expression, yet asked after it, as EvaluateLast reports.
  TFilter* callback = cursor->AddFilter(
      [&](void* owner, TDataCursor& c, const std::uint8_t* image, std::int32_t record) {
        // The last argument to AddFilter, this, comes back as owner.
        EXPECT_EQ(owner, this);
        EXPECT_EQ(&c, cursor.get());
        const std::vector<std::uint8_t> copy(image, image + c.RecordSize());
        EXPECT_EQ(*GetInt(c, copy, "Id"), record) << "appended in order: identity = slot";
        const std::int32_t code = *GetInt(c, copy, "Code");
        asked.insert(code);
        return code % 2 == 0;
      },
      this);
  // Passes 1 and 4 (age 30) and 2 and 7 (Bergen); only these reach the callback, which keeps the
  // even codes 2 and 4.
  TFilter* expression = cursor->AddFilter("City = 'Bergen' OR Age = 30");
  EXPECT_TRUE(callback->EvaluateLast());
  // With no argument every filter is activated, the callback included.
  cursor->ActivateFilter();
  EXPECT_EQ(asked, (std::set<std::int32_t>{1, 2, 4, 7}));
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{2, 4}));

  // Without the expression the callback decides alone: it is asked about
  // every record now, also those the expression had hidden.
  asked.clear();
  cursor->DeactivateFilter(expression);
  EXPECT_EQ(asked, (std::set<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{2, 4, 6, 8}));
  asked.clear();
  cursor->DropFilter(expression);
  EXPECT_TRUE(asked.empty()) << "an inactive filter hid nothing";
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{2, 4, 6, 8}));
}

TEST_F(CursorFilter, InversionsNeverLetInNulls) {
  struct Case {
    const char* text;
    std::vector<std::int32_t> codes;
  };
  // String comparisons ignore case, so City conditions use ByCityAge; Age
  // conditions have no index.
  const Case cases[] = {
      {"City <> 'oslo'", {2, 6, 7}},
      {"NOT (City = 'oslo')", {2, 6, 7}},
      {"City NOT IN ('bergen', 'tromso')", {1, 3, 5, 8}},
      {"City NOT BETWEEN 'C' AND 'P'", {2, 6, 7}},
      {"NOT (City > 'P' OR Age = 30)", {2, 5, 8}},
      {"City = ''", {4}},
      {"City <> NULL", {1, 2, 3, 5, 6, 7, 8}},
      {"Age <> 30", {2, 5, 6, 8}},
      {"NOT (Age = 30)", {2, 5, 6, 8}},
      {"Age NOT BETWEEN 30 AND 41", {5, 8}},
      {"Age NOT IN (30, 52)", {2, 5, 6}},
      {"NOT (Age > 30 OR City = 'Bergen')", {1, 5}},
      {"NOT (Age < 40 AND City = 'Bergen')", {1, 2, 3, 5, 6, 8}},
      {"Age = NULL", {3, 7}},
      {"Age <> NULL AND City <> ''", {1, 2, 5, 6, 8}},
      {"Age IN (25, NULL)", {3, 5, 7}},
      {"Age NOT IN (25, NULL)", {1, 2, 4, 6, 8}},
  };
  // Dan's empty City behaves as null here: = '' finds him, <> NULL leaves him out, and no
  // inversion lets him in, like the null ages of Cid and Gus. For instance NOT (Age > 30 OR City =
  // 'Bergen') keeps Ann (30) and Eve (25) but not Cid or Dan. Both plans must give the same lists.
  for (const TFilterPlan plan : {TFilterPlan::kIndexes, TFilterPlan::kRecords}) {
    cursor->SetFilterPlan(plan);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      // Case-insensitive, so 'oslo' matches Oslo and OSLO.
      TFilter* filter = cursor->AddFilter(c.text, {.case_insensitive = true});
      cursor->ActivateFilter(filter);
      EXPECT_EQ(Codes(*cursor), c.codes);
      cursor->DropFilter(filter);
    }
  }
}

TEST_F(CursorFilter, AppendedAndChangedRecordsFollowTheActiveFilter) {
  cursor->ActivateFilter(cursor->AddFilter("Age > 40"));
  // Bob and Fay (41) and Hal (52).
  ASSERT_EQ(cursor->GetRecordCount(), 3);
  std::vector<std::uint8_t> failing = Person(*cursor, 20, "Old", "Oslo", 12);
  cursor->AppendRecord(failing.data());
  EXPECT_EQ(cursor->GetRecordCount(), 3) << "a record that fails stays hidden";
  std::vector<std::uint8_t> passing = Person(*cursor, 21, "New", "Oslo", 77);
  cursor->AppendRecord(passing.data());
  // The passing append is shown and becomes the current record.
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  EXPECT_EQ(CurrentCode(*cursor), 21);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{2, 6, 8, 21}));

  // A change that makes the current record fail hides it. (Record numbers
  // are positions in the index, visible or not.)
  ASSERT_TRUE(cursor->SetToRecNo(2));
  std::vector<std::uint8_t> image(cursor->RecordSize());
  ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);
  ASSERT_EQ(*GetInt(*cursor, image, "Code"), 2);
  // Age 40 fails Age > 40, so Bob is hidden right after ModifyRecord.
  SetInt(*cursor, image, "Age", 40);
  cursor->ModifyRecord(image.data());
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{6, 8, 21}));
  EXPECT_FALSE(cursor->SetToRecNo(1)) << "code 1 is hidden: the next visible record";
  // Position 1 is Ann, hidden, and Bob is hidden now too; Cid, Dan and Eve fail, so Fay is the
  // next visible record.
  ASSERT_EQ(cursor->GetCurRecord(image.data()), 0);
  ASSERT_EQ(*GetInt(*cursor, image, "Code"), 6);
  // Deleting Fay leaves Hal and the appended 21.
  cursor->DeleteRecord(image.data());
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{8, 21}));
}

TEST_F(CursorFilter, TheSixtyFifthFilterIsRefused) {
  // Expressions and callbacks alternate: both kinds count toward the limit of 64.
  for (std::size_t i = 0; i < TDataCursor::kMaxFilters; ++i) {
    if (i % 2 == 0) {
      cursor->AddFilter("Code > " + std::to_string(i));
    } else {
      cursor->AddFilter([](void*, TDataCursor&, const std::uint8_t*, std::int32_t) { return true; },
                        nullptr);
    }
  }
  EXPECT_EQ(cursor->FilterCount(), 64u);
  try {
    cursor->AddFilter("Code > 0");
    FAIL() << "no error";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TARN_INTERNALLIMIT);
  }
  // Dropping all frees the list for new filters.
  cursor->DropFilter();
  EXPECT_EQ(cursor->FilterCount(), 0u);
  EXPECT_NO_THROW(cursor->AddFilter("Code > 0"));
}

TEST_F(CursorFilter, DeactivatingTheOnlyFilterLeavesBitmapModeOnTheSameRecord) {
  // In ByName order the people run Ann to Hal, matching codes 1 to 8.
  cursor->SetIndexName("ByName");
  // Age >= 41 keeps Bob, Fay and Hal.
  TFilter* filter = cursor->AddFilter("Age >= 41");
  cursor->ActivateFilter(filter);
  ASSERT_TRUE(cursor->SetToRecNo(6)) << "Fay is the sixth name";
  ASSERT_EQ(CurrentCode(*cursor), 6);
  cursor->DeactivateFilter(filter);
  // With the last active filter gone the cursor leaves bitmap mode, but stays on Fay and counts
  // all eight.
  EXPECT_FALSE(cursor->BitmapMode());
  EXPECT_EQ(CurrentCode(*cursor), 6);
  EXPECT_EQ(cursor->GetRecordCount(), 8);
  // Activating hides the current record: the next visible one takes over.
  ASSERT_TRUE(cursor->SetToRecNo(5));  // Eve, 25
  cursor->ActivateFilter(filter);
  EXPECT_EQ(CurrentCode(*cursor), 6);
}

TEST_F(CursorFilter, UnknownFiltersAndBadTextsRaise) {
  TFilter* filter = cursor->AddFilter("Code = 1");
  // The pointer is kept after the drop, so each later call names an unknown filter.
  cursor->DropFilter(filter);
  struct Case {
    const char* what;
    std::function<void()> call;
    TErrorCode code;
  };
  const Case cases[] = {
      {"activate a dropped filter", [&] { cursor->ActivateFilter(filter); }, TARN_NOSUCHFILTER},
      {"deactivate", [&] { cursor->DeactivateFilter(filter); }, TARN_NOSUCHFILTER},
      {"drop", [&] { cursor->DropFilter(filter); }, TARN_NOSUCHFILTER},
      {"level", [&] { cursor->GetFilterOptimizeLevel(filter); }, TARN_NOSUCHFILTER},
      {"empty text", [&] { cursor->AddFilter("  "); }, TARN_INVALIDFILTER},
      {"not a condition", [&] { cursor->AddFilter("Code"); }, TARN_INVALIDFILTER},
      {"no tree", [&] { cursor->AddFilter(std::unique_ptr<TFilterExpression>()); },
       TARN_INVALIDFILTER},
      {"no callback", [&] { cursor->AddFilter(TFilterCallback(), nullptr); }, TARN_INVALIDFILTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const ETarnEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), c.code);
    }
  }
  // None of the refused calls left a filter behind.
  EXPECT_EQ(cursor->FilterCount(), 0u);
}

TEST_F(CursorFilter, OptimisationLevelsFollowTheIndexes) {
  struct Case {
    const char* text;
    bool case_insensitive;
    int level;
  };
  // In these cases 2 comes where every condition has an index matching its case handling, 1 where
  // an AND joins such conditions with one that has none, and 0 where no index helps, an OR has a
  // branch without one, or the text is a constant.
  const Case cases[] = {
      {"Code = 3", false, 2},
      {"Code <> 3", false, 2},
      {"Name >= 'B'", false, 2},
      {"Name = 'B*'", false, 2},
      {"Name = 'B*'", true, 0},  // ByName compares case-sensitively
      {"City = 'oslo'", true, 2},
      {"City = 'oslo'", false, 0},  // ByCityAge is case-insensitive
      {"Note = 'x'", false, 0},
      {"Age = 30", false, 0},  // not the first field of any index
      {"Id BETWEEN 2 AND 4", false, 2},
      {"Code IN (1, 2) AND Note = 'x'", false, 1},
      {"Note = 'x' AND Code IN (1, 2)", false, 1},
      {"Code IN (1, 2) AND Name IS NULL", false, 2},
      {"Code = 1 OR Note = 'x'", false, 0},
      {"Code = 1 OR Name IS NOT NULL", false, 2},
      {"NOT (Code = 1 AND Name < 'C')", false, 2},
      {"TRUE", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TFilter* filter = cursor->AddFilter(c.text, {.case_insensitive = c.case_insensitive});
    EXPECT_EQ(cursor->GetFilterOptimizeLevel(filter), c.level);
    cursor->DropFilter(filter);
  }
  TFilter* callback = cursor->AddFilter(
      [](void*, TDataCursor&, const std::uint8_t*, std::int32_t) { return true; }, nullptr);
  // A callback can only be asked record by record, so its level is 0.
  EXPECT_EQ(cursor->GetFilterOptimizeLevel(callback), 0);
}

TEST_F(CursorFilter, IndexedConditionsReadNoRecords) {
  // The data file's read counter shows whether evaluation had to read records.
  const TDataFileStats& stats = cursor->Table().DataFile().Stats();
  struct Case {
    const char* text;
    TFilterPlan plan;
    bool reads;  // records read beyond the current one
  };
  // Under kIndexes a tree of Code and Name conditions is answered from indexes alone; kRecords
  // reads the records; the unindexed Note forces reads even under kIndexes.
  const Case cases[] = {
      {"Code BETWEEN 2 AND 6 AND NOT (Name = 'C*' OR Code = 5)", TFilterPlan::kIndexes, false},
      {"Code BETWEEN 2 AND 6 AND NOT (Name = 'C*' OR Code = 5)", TFilterPlan::kRecords, true},
      {"Code > 1 AND Note = 'x'", TFilterPlan::kIndexes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    cursor->SetFilterPlan(c.plan);
    TFilter* filter = cursor->AddFilter(c.text);
    const std::int64_t before = stats.read_calls;
    cursor->ActivateFilter(filter);
    // The cursor reads its current record once after activation.
    EXPECT_EQ(stats.read_calls - before > 1, c.reads) << stats.read_calls - before;
    cursor->DropFilter(filter);
  }
}

TEST_F(CursorFilter, FiltersWorkInNaturalOrderAndWithRanges) {
  // Without a primary key the table is in natural order.
  Create("Loose", PeopleRequest(false));
  std::unique_ptr<TDataCursor> loose = Open("Loose");
  for (std::int32_t code = 1; code <= 12; ++code) {
    // Names are N0 to N4 by code mod 5, so N2 is codes 2, 7 and 12.
    std::vector<std::uint8_t> image = Person(*loose, code, "N" + std::to_string(code % 5));
    loose->AppendRecord(image.data());
  }
  ASSERT_TRUE(loose->NaturalOrder());
  loose->ActivateFilter(loose->AddFilter("Name = 'N2' OR Code > 10"));
  // Code > 10 adds 11 and 12, in insertion order.
  EXPECT_EQ(Codes(*loose), (std::vector<std::int32_t>{2, 7, 11, 12}));

  // A range in index order together with a filter: the range bitmap.
  cursor->SetIndexName("ByName");
  std::vector<std::uint8_t> low = Person(*cursor, 0, "Bob");
  std::vector<std::uint8_t> high = Person(*cursor, 0, "Gus");
  // One field of ByName from Bob to Gus takes codes 2 to 7; Cid and Gus have null ages, which
  // leaves 2, 4, 5 and 6.
  cursor->SetRange(false, low.data(), 1, high.data(), 1);
  TFilter* filter = cursor->AddFilter("Age IS NOT NULL");
  cursor->ActivateFilter(filter);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{2, 4, 5, 6}));
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  // A range holding most of the table, found through its complement.
  cursor->SetRange(false, nullptr, 0, high.data(), 1);
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 2, 4, 5, 6}));
  cursor->ResetRange();
  // With no range Hal (52) joins too, in name order.
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{1, 2, 4, 5, 6, 8}));
}

TEST_F(CursorFilter, AClonedCursorKeepsFiltersAndTheirState) {
  TFilter* active = cursor->AddFilter("Code <= 4");
  cursor->AddFilter("Code = 4");  // inactive
  cursor->ActivateFilter(active);
  // Codes 1 to 4 show that only the active filter applies in the clone, while the inactive Code =
  // 4 is still counted.
  std::unique_ptr<TDataCursor> clone = cursor->CloneCursor();
  EXPECT_EQ(clone->FilterCount(), 2u);
  EXPECT_EQ(Codes(*clone), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(CursorFilter, AnotherCursorsChangesBecomeSubjectToTheFilters) {
  cursor->ActivateFilter(cursor->AddFilter("City = 'Bergen'"));
  std::unique_ptr<TDataCursor> other = Open("People");
  std::vector<std::uint8_t> image = Person(*other, 30, "Ola", "Bergen", 3);
  // The other cursor's append is judged by this cursor's filter: Ola in Bergen shows after Bob and
  // Gus.
  other->AppendRecord(image.data());
  EXPECT_EQ(Codes(*cursor), (std::vector<std::int32_t>{2, 7, 30}));
}

// Under a language, case-sensitive keys order case after the letters of the
// whole text: "Ab", "AB", "abc", "Abd". The texts starting with "Ab" are not
// one run of keys, so a case-sensitive prefix is tested record by record.
TEST_F(CursorFilter, ACaseSensitivePrefixUnderALanguageIsNotAnIndexRange) {
  Create("Words", TableBuilder(1033)
                      .Field("Code", fld::kInteger)
                      .Field("Name", fld::kString, 8)
                      .Primary({1})
                      .Index("ByName", {2})
                      .Request());
  std::unique_ptr<TDataCursor> words = Open("Words");
  // Codes 1 to 5 go to these names in this order, which is also the key order described above.
  const char* const names[] = {"Ab", "AB", "abc", "Abd", "b"};
  std::int32_t code = 0;
  for (const char* name : names) {
    std::vector<std::uint8_t> image = NewImage(*words);
    SetFieldInt32(image.data(), image.size(), Field(*words, "Code"), ++code);
    SetFieldString(image.data(), image.size(), Field(*words, "Name"), name, words->Locale());
    words->AppendRecord(image.data());
  }
  struct Case {
    const char* text;
    bool case_insensitive;
    std::vector<std::int32_t> codes;
    int level;
  };
  const Case cases[] = {
      {"Name = 'Ab*'", false, {1, 4}, 0},
      {"Name <> 'Ab*'", false, {2, 3, 5}, 0},
      {"Name = 'Ab*'", true, {1, 2, 3, 4}, 0},  // no case-insensitive index on Name
      {"Name >= 'AB' AND Name < 'b'", false, {2, 3, 4}, 2},
  };
  // Case-sensitively 'Ab*' matches only Ab and Abd, which are not neighbours in the key order, so
  // the level is 0; the range from AB to below b is one run that leaves Ab out and gets level 2.
  // Sorted compares sets, since the visit order may differ.
  for (const TFilterPlan plan : {TFilterPlan::kCostBased, TFilterPlan::kIndexes}) {
    words->SetFilterPlan(plan);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      TFilter* filter = words->AddFilter(c.text, {.case_insensitive = c.case_insensitive});
      EXPECT_EQ(words->GetFilterOptimizeLevel(filter), c.level);
      words->ActivateFilter(filter);
      EXPECT_EQ(Sorted(Codes(*words)), c.codes);
      words->DropFilter(filter);
    }
  }
}

}  // namespace
}  // namespace tarn::test
