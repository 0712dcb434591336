// Differential test of filters and ranges: random filter expressions (and
// now and then a callback filter) over a random table with nulls and free
// slots, in every index order with random ranges and in natural order. The
// filtered cursor must visit exactly the records that a plain cursor with
// the same index and range visits and tests one by one, in the same order,
// forward and backward, with the same count - under each evaluation plan
// (cost-based, indexes wherever possible, record by record), and still after
// the filtered cursor appends, changes and deletes records.
//
// The seed is printed; TARN_CURSOR_FILTER_SEED=<n> repeats a run.
#include <cstdlib>
#include <iostream>
#include <random>

#include "engine/lib/value_text.h"
#include "tests/cursor/cursor_fixture.h"
#include "tests/cursor/table_builder.h"

namespace tarn::test {
namespace {

// Stock: Id, Code (the primary key when keyed), Name, City, Qty, Price, Note
// (no index), Flag (no index), Day.
TCreateTableRequest StockRequest(bool keyed) {
  TableBuilder builder(1033);
  builder.Field("Id", fld::kInteger, 0, fldst::kAutoInc)
      .Field("Code", fld::kInteger)
      .Field("Name", fld::kString, 8)
      .Field("City", fld::kString, 6)
      .Field("Qty", fld::kSmallInt)
      .Field("Price", fld::kFloat)
      .Field("Note", fld::kString, 6)
      .Field("Flag", fld::kBoolean)
      .Field("Day", fld::kDate);
  // Field numbers here count from 1 in the order declared: 2 is Code, 3 Name, 4 and 5 City and
  // Qty, 6 Price, 9 Day. With keyed false no primary key is set.
  if (keyed) builder.Primary({2});
  // Only Name, City, Qty, Price and Day appear in an index, so conditions on Note or Flag can
  // never be answered from an index and need record tests; Name is indexed twice, once
  // case-insensitive and once descending.
  builder.Index("ByNameCI", {3}, {.case_insensitive = true})
      .Index("ByNameDesc", {3}, {.descending = true})
      .Index("ByCityQty", {4, 5}, {.descending_fields = {1}})
      .Index("ByQty", {5})
      .Index("ByPriceDesc", {6}, {.descending = true})
      .Index("ByDay", {9, 3}, {.unique = false});
  return builder.Request();
}

// Small pools with case variants and empty texts make duplicates common, so equality,
// case-insensitive matches and prefixes hit several records at once; kPrices holds a negative
// value and zero.
const char* const kNames[] = {"", "ab", "Ab", "AB", "abc", "Abd", "b", "B", "ba", "Bob", "c", "zz"};
const char* const kCities[] = {"", "osl", "Osl", "ber", "Ber", "t"};
const char* const kNotes[] = {"", "x", "y", "X"};
const double kPrices[] = {-2.5, 0.0, 1.25, 3.0, 7.5, 10.0};

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // Returns a uniform value from 0 to n - 1; n must be at least 1.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    // N comes from the array type, so every entry of a fixed array is equally likely.
    return items[static_cast<std::size_t>(Below(static_cast<int>(N)))];
  }

 private:
  std::mt19937_64 engine_;
};

class CursorFilterRandom : public CursorFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // Every Day value and every Day constant is an offset in days from this base.
    ParseDateText("2024-03-01", base_day_);
    Create("Stock", StockRequest(GetParam()));
    // Both cursors read the same table: cursor_ carries the filters and makes the changes, while
    // reference_ never gets a filter and is scanned with each record tested in code.
    cursor_ = Open("Stock");
    reference_ = Open("Stock");
  }

  // ---- records -----------------------------------------------------------------------
  std::vector<std::uint8_t> RandomRecord(Random& random) {
    // A fresh image leaves fields null; Qty, Price and Day are set with 85 percent chance and Flag
    // with 80, and Id is left to the auto-increment.
    std::vector<std::uint8_t> image = NewImage(*cursor_);
    const auto field = [&](const char* name) -> const TFieldDesc& { return Field(*cursor_, name); };
    const std::size_t size = image.size();
    std::uint8_t* p = image.data();
    // Code rises by one per call, so codes are unique, as the primary key needs when the table is
    // keyed.
    SetFieldInt32(p, size, field("Code"), ++next_code_);
    SetFieldString(p, size, field("Name"), random.Pick(kNames), cursor_->Locale());
    SetFieldString(p, size, field("City"), random.Pick(kCities), cursor_->Locale());
    if (!random.Chance(15)) {
      // Below(12) - 3 gives -3 to 8.
      SetFieldInt16(p, size, field("Qty"), static_cast<std::int16_t>(random.Below(12) - 3));
    }
    if (!random.Chance(15)) SetFieldDouble(p, size, field("Price"), random.Pick(kPrices));
    SetFieldString(p, size, field("Note"), random.Pick(kNotes), cursor_->Locale());
    if (!random.Chance(20)) SetFieldBool(p, size, field("Flag"), random.Chance(50));
    // Days 0 to 5 after base_day_.
    if (!random.Chance(15)) SetFieldDate(p, size, field("Day"), base_day_ + random.Below(6));
    return image;
  }

  // ---- filter texts ------------------------------------------------------------------
  std::string Constant(Random& random, const std::string& field, bool allow_empty = true) {
    // Below(next_code_ + 5) - 2 spans -2 to next_code_ + 2, reaching past both ends of the codes
    // in use; with next_code_ at 260 that is -2 to 262.
    if (field == "Code" || field == "Id") return std::to_string(random.Below(next_code_ + 5) - 2);
    // Qty constants run -4 to 9, one past each end of the stored -3 to 8.
    if (field == "Qty") return std::to_string(random.Below(14) - 4);
    // Three price constants in ten are moved 0.5 off the stored values, so 3.0 becomes 3.5, which
    // no record holds.
    if (field == "Price") return FormatNumber(random.Pick(kPrices) + (random.Chance(30) ? 0.5 : 0));
    // Offsets -1 to 6 against stored 0 to 5 reach one day outside on each side.
    if (field == "Day") return "DATE '" + FormatDate(base_day_ + random.Below(8) - 1) + "'";
    if (field == "Flag") return random.Chance(50) ? "TRUE" : "FALSE";
    // With allow_empty the first pick is kept; without it picks repeat until the text is not
    // empty, so BETWEEN bounds are never ''.
    const char* text = "";
    while (*text == '\0') {
      text = field == "Name"   ? random.Pick(kNames)
             : field == "City" ? random.Pick(kCities)
                               : random.Pick(kNotes);
      if (allow_empty) break;
    }
    return QuoteFilterString(text);
  }
  std::string Leaf(Random& random) {
    // Name, City and Qty appear twice, so each is picked with chance 2/12 against 1/12 for the
    // others.
    static const char* const kFields[] = {"Code", "Id",   "Name", "City", "Qty",  "Price",
                                          "Note", "Flag", "Day",  "Name", "City", "Qty"};
    const std::string field = random.Pick(kFields);
    const bool text = field == "Name" || field == "City" || field == "Note";
    // Cases 0 to 2 give null tests, BETWEEN and IN; case 3 gives a prefix only for text fields and
    // otherwise falls through; case 4 gives = NULL or <> NULL one time in five and otherwise falls
    // through; cases 5 to 8 and every fall-through reach a plain comparison.
    switch (random.Below(9)) {
      case 0:
        return field + (random.Chance(50) ? " IS NULL" : " IS NOT NULL");
      case 1: {
        std::string low = Constant(random, field, false);
        std::string high = Constant(random, field, false);
        return field + (random.Chance(30) ? " NOT" : "") + " BETWEEN " + low + " AND " + high;
      }
      case 2: {
        std::string list = Constant(random, field);
        // n starts at 0 to 2 and the loop runs n + 1 times, so a list holds 2 to 4 items, each
        // added one possibly NULL.
        for (int n = random.Below(3); n >= 0; --n) {
          list += ", " + (random.Chance(15) ? std::string("NULL") : Constant(random, field));
        }
        return field + (random.Chance(30) ? " NOT IN (" : " IN (") + list + ")";
      }
      case 3:
        if (text) {
          std::string prefix = random.Pick(kNames);
          // The prefix is 0 to 2 leading characters of a name, so 'Bob' can give 'Bo*', 'B*' or
          // just '*'.
          prefix = prefix.substr(0, static_cast<std::size_t>(random.Below(3)));
          return field + (random.Chance(30) ? " <> " : " = ") + QuoteFilterString(prefix + "*");
        }
        [[fallthrough]];
      case 4:
        if (random.Chance(20)) return field + (random.Chance(50) ? " = NULL" : " <> NULL");
        [[fallthrough]];
      default: {
        static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
        const std::string constant = Constant(random, field);
        // An empty text constant or any Flag condition only gets = or <>.
        if (constant == "''" || field == "Flag") {
          return field + (random.Chance(50) ? " = " : " <> ") + constant;
        }
        // Now and then the constant stands on the left, so reversed comparisons are parsed and
        // evaluated too.
        if (random.Chance(15)) return constant + " " + random.Pick(kOps) + " " + field;
        return field + " " + random.Pick(kOps) + " " + constant;
      }
    }
  }
  std::string Expression(Random& random, int depth) {
    // A leaf at depth 0 or with 35 percent chance, 3 percent of leaves a bare TRUE or FALSE; inner
    // nodes are NOT with chance 1/5, AND 2/5 and OR 2/5, each child one level shallower.
    if (depth == 0 || random.Chance(35)) {
      if (random.Chance(3)) return random.Chance(50) ? "TRUE" : "FALSE";
      return Leaf(random);
    }
    switch (random.Below(5)) {
      case 0:
        return "NOT (" + Expression(random, depth - 1) + ")";
      case 1:
      case 2:
        return "(" + Expression(random, depth - 1) + ") AND (" + Expression(random, depth - 1) +
               ")";
      default:
        return "(" + Expression(random, depth - 1) + ") OR (" + Expression(random, depth - 1) + ")";
    }
  }

  // ---- orders and ranges ---------------------------------------------------------------
  void RandomOrder(Random& random) {
    static const char* const kIndexes[] = {"",      "ByNameCI",    "ByNameDesc", "ByCityQty",
                                           "ByQty", "ByPriceDesc", "ByDay"};
    // Without a primary key the cursor stays in natural order with index ''; otherwise '' is one
    // of seven picks.
    const std::string index = GetParam() ? random.Pick(kIndexes) : "";
    cursor_->SetIndexName(index);
    reference_->SetIndexName(index);
    // Natural order takes no range, and 40 percent of index orders go without one.
    if (cursor_->NaturalOrder() || random.Chance(40)) return;
    std::vector<std::uint8_t> low = RandomRecord(random);
    std::vector<std::uint8_t> high = RandomRecord(random);
    // The two RandomRecord calls each raised next_code_; this undoes them so later records keep
    // consecutive codes.
    next_code_ -= 2;
    // Bound codes fall from 0 to next_code_ + 1.
    SetInt(*cursor_, low, "Code", random.Below(next_code_ + 2));
    SetInt(*cursor_, high, "Code", random.Below(next_code_ + 2));
    if (random.Chance(50)) {
      // Bounds near each other: the same values, or a span of codes.
      high = low;
      SetInt(*cursor_, high, "Code", *GetInt(*cursor_, low, "Code") + random.Below(60));
    }
    // How many index fields each bound uses is drawn from 0 to 2, independently for each end.
    const int low_fields = random.Below(3);
    const int high_fields = random.Below(3);
    // One bound in ten is left out, giving an open end.
    const std::uint8_t* low_bound = random.Chance(10) ? nullptr : low.data();
    const std::uint8_t* high_bound = random.Chance(10) ? nullptr : high.data();
    // Both cursors get the same range, so the reference scan covers exactly the records the
    // filtered cursor may show.
    cursor_->SetRange(false, low_bound, low_fields, high_bound, high_fields);
    reference_->SetRange(false, low_bound, low_fields, high_bound, high_fields);
  }

  // ---- walks ---------------------------------------------------------------------------
  std::vector<std::int32_t> Walk(TDataCursor& cursor, bool forward,
                                 const std::function<bool(const std::uint8_t*)>& keep) {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> image(cursor.RecordSize());
    // GetNextRecord and GetPriorRecord return 0 while a record was read; each kept record adds its
    // Id.
    if (forward) {
      cursor.SetToBegin();
      while (cursor.GetNextRecord(image.data()) == 0) {
        if (keep(image.data())) ids.push_back(*GetInt(cursor, image, "Id"));
      }
    } else {
      cursor.SetToEnd();
      while (cursor.GetPriorRecord(image.data()) == 0) {
        if (keep(image.data())) ids.push_back(*GetInt(cursor, image, "Id"));
      }
      // The backward list is reversed, so both directions yield the same list when the order is
      // consistent.
      std::reverse(ids.begin(), ids.end());
    }
    return ids;
  }
  std::vector<std::int32_t> Visible(TDataCursor& cursor, bool forward = true) {
    // Keeps everything: on the filtered cursor the filters alone decide.
    return Walk(cursor, forward, [](const std::uint8_t*) { return true; });
  }

  // One random change through the filtered cursor.
  void RandomChange(Random& random) {
    std::vector<std::uint8_t> image(cursor_->RecordSize());
    const int what = random.Below(3);
    // Appends one time in three, and always when the count is 0, which Below could not take and
    // which leaves nothing to change or delete.
    if (what == 0 || cursor_->GetRecordCount() == 0) {
      std::vector<std::uint8_t> record = RandomRecord(random);
      cursor_->AppendRecord(record.data());
      return;
    }
    cursor_->SetToBegin();
    // Stepping from the start 1 to count times lands on a record the cursor shows, so with a
    // filter active only visible records are changed or deleted.
    for (int steps = random.Below(cursor_->GetRecordCount()) + 1; steps > 0; --steps) {
      cursor_->GetNextRecord(image.data());
    }
    if (what == 1) {
      std::vector<std::uint8_t> record = RandomRecord(random);
      // The new record keeps the current record's Code, and this undoes the increment RandomRecord
      // made, so the key does not change and codes stay consecutive.
      --next_code_;
      SetInt(*cursor_, record, "Code", *GetInt(*cursor_, image, "Code"));
      cursor_->ModifyRecord(record.data());
    } else {
      cursor_->DeleteRecord(image.data());
    }
  }

  std::int32_t base_day_ = 0;
  std::int32_t next_code_ = 0;
  std::unique_ptr<TDataCursor> cursor_;
  std::unique_ptr<TDataCursor> reference_;
};

// Parsed in base 10; without the variable a fresh seed is drawn.
std::uint64_t Seed() {
  if (const char* text = std::getenv("TARN_CURSOR_FILTER_SEED")) {
    return std::strtoull(text, nullptr, 10);
  }
  return std::random_device{}();
}

TEST_P(CursorFilterRandom, FilteredCursorsVisitWhatAScanAndTestVisits) {
  const std::uint64_t seed = Seed();
  std::cout << "[ seed ] TARN_CURSOR_FILTER_SEED=" << seed << "\n";
  // Printed and recorded as a test property so a failing run can be repeated.
  RecordProperty("seed", std::to_string(seed));
  Random random(seed);

  // A table with free slots: appends, then deletions, then more appends.
  for (int i = 0; i < 220; ++i) {
    std::vector<std::uint8_t> record = RandomRecord(random);
    cursor_->AppendRecord(record.data());
  }
  // 220 appends and then 40 random changes with no filter yet; deletions among them leave free
  // slots in the table.
  for (int i = 0; i < 40; ++i) RandomChange(random);

  // The context lets a standalone expression, built from the same text and options, judge records
  // read through reference_.
  TFilterContext context;
  context.fields = cursor_->FieldDescs();
  context.record_size = cursor_->RecordSize();
  context.locale = cursor_->Locale();
  context.table = "Stock";
  const TFilterPlan plans[] = {TFilterPlan::kCostBased, TFilterPlan::kIndexes,
                               TFilterPlan::kRecords};
  for (int trial = 0; trial < 60; ++trial) {
    const std::string text = Expression(random, 3);
    const TFilterOptions options{.case_insensitive = random.Chance(50),
                                 .no_partial = random.Chance(20)};
    // A callback filter joins one trial in five.
    const bool with_callback = random.Chance(20);
    RandomOrder(random);
    const std::string where =
        "seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ", index '" +
        cursor_->IndexName() + "', filter " + text + (options.case_insensitive ? " [ci]" : "") +
        (options.no_partial ? " [no partial]" : "") + (with_callback ? " + callback" : "");
    SCOPED_TRACE(where);
    const std::unique_ptr<TFilterExpression> expression =
        TFilterExpression::Create(text, context, options);
    // Keeps records whose Id is not a multiple of 3; the image is copied into a vector because
    // GetInt reads from one.
    const auto callback_keeps = [&](const std::uint8_t* image) {
      const std::vector<std::uint8_t> copy(image, image + cursor_->RecordSize());
      return *GetInt(*cursor_, copy, "Id") % 3 != 0;
    };
    // The expected verdict: the expression and, when present, the callback.
    const auto passes = [&](const std::uint8_t* image) {
      return expression->Passes(image) && (!with_callback || callback_keeps(image));
    };

    // The callback is activated once and stays active across every plan, while the expression
    // filter is switched on and off for each plan.
    TFilter* filter = cursor_->AddFilter(text, options);
    TFilter* callback = nullptr;
    if (with_callback) {
      callback = cursor_->AddFilter([&](void*, TDataCursor&, const std::uint8_t* image,
                                        std::int32_t) { return callback_keeps(image); },
                                    nullptr);
      cursor_->ActivateFilter(callback);
    }
    // The reference scan must agree with itself in both directions before it serves as the
    // expected list.
    const std::vector<std::int32_t> expected = Walk(*reference_, true, passes);
    ASSERT_EQ(Walk(*reference_, false, passes), expected);
    for (const TFilterPlan plan : plans) {
      SCOPED_TRACE(static_cast<int>(plan));
      cursor_->SetFilterPlan(plan);
      cursor_->ActivateFilter(filter);
      ASSERT_EQ(Visible(*cursor_), expected);
      ASSERT_EQ(Visible(*cursor_, false), expected);
      // With filters active the record count is the number of visible records.
      ASSERT_EQ(cursor_->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
      cursor_->DeactivateFilter(filter);
    }
    // Changes through the filtered cursor: its bitmaps follow them.
    if (trial % 4 == 0) {
      cursor_->ActivateFilter(filter);
      for (int n = 0; n < 3; ++n) RandomChange(random);
      const std::vector<std::int32_t> now = Walk(*reference_, true, passes);
      ASSERT_EQ(Visible(*cursor_), now);
      ASSERT_EQ(cursor_->GetRecordCount(), static_cast<std::int32_t>(now.size()));
    }
    // Dropping with no argument removes every filter, so each trial starts with none.
    cursor_->DropFilter();
    cursor_->ResetRange();
    reference_->ResetRange();
  }
}

// true builds the keyed table and walks index orders; false builds it without a primary key and
// stays in natural order.
INSTANTIATE_TEST_SUITE_P(Orders, CursorFilterRandom, ::testing::Bool(), [](const auto& info) {
  return info.param ? std::string("IndexOrders") : std::string("NaturalOrder");
});

}  // namespace
}  // namespace tarn::test
