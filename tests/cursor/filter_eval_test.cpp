/*
 * Tests of three-valued filter evaluation (true, false, null) over three hand-built records. The
 * fixture lays out fields with TFieldList and fills records through the record-value setters so
 * that every field is null in at least one record. It compiles filter text through
 * TFilterExpression::Create with a context holding the fields, the record size, the table name
 * and, in one test, a locale. Results turns the per-record outcome into a string such as "TNF", so
 * each case fits on one line. Further tests cover collation, evaluating single nodes, damaged
 * packed decimals, and strings that fill their whole field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/filter/filter_expression.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/value_text.h"
#include "engine/storage/record_values.h"
#include "tests/cursor/field_list_fixture.h"

namespace tarn {
namespace {

using testing::TFieldList;
using Record = std::vector<std::uint8_t>;

class FilterEvalTest : public ::testing::Test {
 protected:
  FilterEvalTest() {
    // ID is auto-increment, so TFieldList gives it the fixed auto-increment offset and it adds
    // nothing to the record size. Stamp is never set, which is why "Stamp IS NULL" gives TTT.
    list_.Add("Name", fld::kString, 10)
        .Add("Qty", fld::kInteger)
        .Add("Price", fld::kFloat)
        .Add("Done", fld::kBoolean)
        .Add("Day", fld::kDate)
        .Add("Amount", fld::kBcd, 0, 0, 2)
        .Add("Stamp", fld::kTimestamp)
        .Add("Code", fld::kBytes, 4)
        .Add("ID", fld::kInteger, 0, fldst::kAutoInc);
    // Three records; every field is null in at least one of them.
    records_.assign(3, list_.NewRecord());
    // Every record starts as a blank NewRecord. A field left unset reads as null, so record 3 has
    // a null Name and record 2 a null Qty.
    Set(0, "Name", "Alice");
    Set(1, "Name", "bob");
    SetInt(0, "Qty", 5);
    SetInt(2, "Qty", 10);
    SetFieldDouble(At(0), Size(), list_["Price"], 2.5);
    SetFieldDouble(At(2), Size(), list_["Price"], 7.25);
    SetFieldBool(At(0), Size(), list_["Done"], true);
    SetFieldBool(At(1), Size(), list_["Done"], false);
    // The two days differ by one, so "Day > '2024-03-07'" passes only record 3.
    SetFieldDate(At(0), Size(), list_["Day"], EncodeDayNumber(2024, 3, 7));
    SetFieldDate(At(2), Size(), list_["Day"], EncodeDayNumber(2024, 3, 8));
    // Amount was added with scale 2, so "12.5" and "-1.25" fit it exactly.
    SetFieldBcdText(At(0), Size(), list_["Amount"], "12.5");
    SetFieldBcdText(At(1), Size(), list_["Amount"], "-1.25");
    const std::uint8_t ab[] = {'A', 'B'};
    const std::uint8_t b[] = {'B'};
    // Bytes compare in order, so record 3's single 'B' sorts after "AB" and passes "Code > 'AB'".
    SetFieldBytes(At(0), Size(), list_["Code"], ab);
    SetFieldBytes(At(2), Size(), list_["Code"], b);
    // IDs run from 1 to 3, which is why "ID >= 2" gives FTT.
    for (std::int32_t i = 0; i < 3; ++i) SetInt(i, "ID", i + 1);
  }

  // Returns a writable pointer into record i. Every setter is also given the record size as its
  // bound.
  std::uint8_t* At(std::size_t i) { return records_[i].data(); }
  std::size_t Size() const { return list_.RecordSize(); }
  void Set(std::size_t i, const char* field, const char* text) {
    SetFieldString(At(i), Size(), list_[field], text, {});
  }
  void SetInt(std::size_t i, const char* field, std::int32_t value) {
    SetFieldInt32(At(i), Size(), list_[field], value);
  }

  std::unique_ptr<TFilterExpression> Make(const std::string& text, TFilterOptions options) {
    TFilterContext context;
    context.fields = list_.Fields();
    context.record_size = list_.RecordSize();
    // The table name given here is the one that engine errors report, as the damaged-decimal test
    // checks.
    context.table = "Request";
    return TFilterExpression::Create(text, context, options);
  }

  // One letter per record: T true, F false, N null.
  std::string Results(const TFilterExpression& expression) {
    std::string out;
    for (const Record& record : records_) {
      // Each record is evaluated on its own. Null maps to N, so a result string has one letter per
      // record in record order.
      const TTriBool result = expression.Evaluate(record.data());
      out += result == TTriBool::kTrue ? 'T' : result == TTriBool::kFalse ? 'F' : 'N';
    }
    return out;
  }

  TFieldList list_;
  std::vector<Record> records_;
};

struct EvalCase {
  const char* text;
  TFilterOptions options;
  const char* results;
};

constexpr TFilterOptions kPlain{};
// Designated initialisers leave every other option at its default. kPlain keeps all of them.
constexpr TFilterOptions kCi{.case_insensitive = true};
constexpr TFilterOptions kNoPartial{.no_partial = true};

TEST_F(FilterEvalTest, ThreeValuedResultsPerRecord) {
  // Records: 1 Alice/5/2.5/true, 2 bob/null/null/false, 3 null/10/7.25/null.
  const EvalCase cases[] = {
      {"Qty = 5", kPlain, "TNF"},
      {"Qty <> 5", kPlain, "FNT"},
      {"NOT (Qty = 5)", kPlain, "FNT"},
      {"NOT (Qty <> 5)", kPlain, "TNF"},
      {"Qty > 5", kPlain, "FNT"},
      {"7 < Qty", kPlain, "FNT"},
      {"Qty <= 5", kPlain, "TNF"},
      {"Qty IS NULL", kPlain, "FTF"},
      {"Qty IS NOT NULL", kPlain, "TFT"},
      {"Qty = NULL", kPlain, "FTF"},
      {"Qty = 5 OR Done", kPlain, "TNN"},
      {"Qty = 5 AND Done", kPlain, "TFF"},
      {"Qty <> 5 OR Done", kPlain, "TNT"},
      {"Qty <> 5 AND Done", kPlain, "FFN"},
      {"NOT (Qty > 1 AND Done)", kPlain, "FTN"},
      {"NOT (Qty > 1 OR Done)", kPlain, "FNF"},
      {"Qty IS NULL OR Qty > 7", kPlain, "FTT"},
      {"Qty BETWEEN 5 AND 9", kPlain, "TNF"},
      {"Qty NOT BETWEEN 5 AND 9", kPlain, "FNT"},
      {"Qty BETWEEN 9 AND 5", kPlain, "FNF"},
      {"Qty IN (10, 5)", kPlain, "TNT"},
      {"Qty NOT IN (10)", kPlain, "TNF"},
      {"Qty IN (10, NULL)", kPlain, "FTT"},
      {"Qty NOT IN (10, NULL)", kPlain, "TFF"},
      {"Name = 'Al*'", kPlain, "TFN"},
      {"Name = 'Al*'", kNoPartial, "FFN"},
      {"Name <> 'Al*'", kPlain, "FTN"},
      {"Name = 'Alice*'", kPlain, "TFN"},
      {"Name = 'Alicex*'", kPlain, "FFN"},
      {"Name = '*'", kPlain, "TTN"},
      {"Name = 'ALICE'", kPlain, "FFN"},
      {"Name = 'ALICE'", kCi, "TFN"},
      {"Name = 'B*'", kPlain, "FFN"},
      {"Name = 'B*'", kCi, "FTN"},
      {"Name > 'B'", kPlain, "FTN"},
      {"Name < 'b'", kCi, "TFN"},
      {"Name BETWEEN 'A' AND 'Az'", kPlain, "TFN"},
      {"Name BETWEEN 'a' AND 'az'", kCi, "TFN"},
      {"Name <> ''", kPlain, "TTF"},
      {"Name IN ('bob', 'x')", kPlain, "FTN"},
      {"Name IN ('BOB', 'x')", kCi, "FTN"},
      {"Done", kPlain, "TFN"},
      {"NOT Done", kPlain, "FTN"},
      {"Done = FALSE", kPlain, "FTN"},
      {"TRUE", kPlain, "TTT"},
      {"FALSE", kPlain, "FFF"},
      {"NOT FALSE OR Qty = 1", kPlain, "TTT"},
      {"FALSE AND Qty = 1", kPlain, "FFF"},
      {"Price >= 2.5", kPlain, "TNT"},
      {"Amount < 0", kPlain, "FTN"},
      {"Amount = 12.5", kPlain, "TFN"},
      {"Amount BETWEEN -1.25 AND 0", kPlain, "FTN"},
      {"Day = DATE '2024-03-07'", kPlain, "TNF"},
      {"Day > '2024-03-07'", kPlain, "FNT"},
      {"ID >= 2", kPlain, "FTT"},
      {"Code = 'AB'", kPlain, "TNF"},
      {"Code > 'AB'", kPlain, "FNT"},
      {"Stamp IS NULL", kPlain, "TTT"},
  };
  for (const EvalCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto expression = Make(c.text, c.options);
    EXPECT_EQ(Results(*expression), c.results);
    // Passes() is true exactly for the T records.
    for (std::size_t i = 0; i < records_.size(); ++i) {
      // Passes accepts only T, so a null result filters a record out just as false does.
      EXPECT_EQ(expression->Passes(At(i)), c.results[i] == 'T');
    }
  }
}

TEST_F(FilterEvalTest, StringsCompareInTheTablesLocale) {
  // Byte order puts "apple" after "B"; an English collation before it.
  Set(1, "Name", "apple");
  // The Name of record 2 is replaced by "apple" for this test only; the fixture is rebuilt for
  // each test.
  struct Row {
    TTableLocale locale;
    const char* text;
    const char* results;
  };
  const Row rows[] = {
      {{0, 0}, "Name < 'B'", "TFN"},
      {{1033, 0}, "Name < 'B'", "TTN"},
      {{1033, 0}, "Name = 'APPLE'", "FFN"},
      {{1033, 0}, "Name BETWEEN 'a' AND 'b'", "TTN"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The context is built here rather than through Make because the locale must be set.
    TFilterContext context;
    context.fields = list_.Fields();
    context.record_size = list_.RecordSize();
    context.locale = row.locale;
    context.table = "Request";
    const auto expression = TFilterExpression::Create(row.text, context, kPlain);
    EXPECT_EQ(Results(*expression), row.results);
  }
}

TEST_F(FilterEvalTest, NodesEvaluateOnTheirOwn) {
  const auto expression = Make("Qty = 5 OR Name = 'bob'", kPlain);
  const TFilterNode& root = expression->Root();
  std::string left;
  std::string right;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    // EvaluateNode evaluates one subtree of the OR against a record. The left side holds only for
    // Qty 5 in record 1, and the right side only for bob in record 2.
    left += expression->EvaluateNode(*root.left, At(i)) == TTriBool::kTrue ? 'T' : '-';
    right += expression->EvaluateNode(*root.right, At(i)) == TTriBool::kTrue ? 'T' : '-';
  }
  EXPECT_EQ(left, "T--");
  EXPECT_EQ(right, "-T-");
}

TEST_F(FilterEvalTest, DamagedPackedDecimalRaisesFileCorrupt) {
  const auto expression = Make("Amount > 0", kPlain);
  // Each field's data starts one byte after its offset, so this damages a data byte inside Amount.
  At(0)[list_["Amount"].offset + 3] = 0xFA;  // a nibble above 9
  try {
    expression->Evaluate(At(0));
    ADD_FAILURE() << "no error";
  } catch (const ETarnEngineError& error) {
    // The decode error surfaces as TARN_FILECORRUPT and names the table from the context.
    EXPECT_EQ(error.ErrorCode(), TARN_FILECORRUPT);
    EXPECT_EQ(error.ErrorTable(), "Request");
  }
}

TEST_F(FilterEvalTest, StringWithoutTerminatorIsReadWithinItsField) {
  // A damaged record whose string fills all its bytes: the value is cut at
  // the field's end, never read beyond it.
  const TFieldDesc& name = list_["Name"];
  // The data bytes run from offset + 1 for phys_size bytes. Filling all of them with 'z' leaves no
  // terminator.
  std::fill(At(0) + name.offset + 1, At(0) + name.offset + 1 + name.phys_size, 'z');
  // Nine z's followed by a star match as a prefix, so the value read ends at the field's last
  // byte.
  const auto expression = Make("Name = 'zzzzzzzzz*'", kPlain);
  EXPECT_EQ(expression->Evaluate(At(0)), TTriBool::kTrue);
}

}  // namespace
}  // namespace tarn
