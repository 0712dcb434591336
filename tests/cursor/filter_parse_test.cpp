/*
 * Checks that TFilterExpression::Create turns filter text into a canonical tree, or rejects it
 * with TARN_INVALIDFILTER. Each case builds a fresh TFilterContext over one fixed field list and
 * parses under a set of TFilterOptions. It then compares either ToString of the result or the
 * error's code, table and text. Further tests pin the full error message, the limit on chain
 * length, the node fields and preorder ids the tree exposes, and the quoting helpers.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/filter/filter_expression.h"
#include "engine/lib/engine_error.h"
#include "tests/cursor/field_list_fixture.h"

namespace tarn {
namespace {

using testing::TFieldList;

// Field order matters: the tree test expects Qty at index 1 and Day at number 5, so index counts
// from 0 and number counts from 1. Add takes name, type, size, subtype and scale, and returns the
// list so calls chain. The field named Date has the same spelling as the DATE keyword, and the
// parse cases rely on that.
TFieldList RequestFields() {
  TFieldList list;
  list.Add("Name", fld::kString, 10)
      .Add("Qty", fld::kInteger)
      .Add("Price", fld::kFloat)
      .Add("Amount", fld::kBcd, 0, 0, 2)
      .Add("Day", fld::kDate)
      .Add("At", fld::kTime)
      .Add("Stamp", fld::kTimestamp)
      .Add("Done", fld::kBoolean)
      .Add("Free text", fld::kString, 20)
      .Add("ID", fld::kInteger, 0, fldst::kAutoInc)
      .Add("Small", fld::kSmallInt)
      .Add("Memo", fld::kBlob, 0, fldst::kMemo)
      .Add("Code", fld::kBytes, 4)
      .Add("Date", fld::kDate);
  return list;
}

// Builds a new context on each call. The table name set here is the one errors report through
// ErrorTable and in Message.
TFilterContext Context(const TFieldList& list) {
  TFilterContext context;
  context.fields = list.Fields();
  context.record_size = list.RecordSize();
  context.table = "Request";
  context.database = "Databases";
  return context;
}

constexpr TFilterOptions kPlain{};
// ToString marks string comparisons made under this option with a trailing [ci]. Numeric
// comparisons such as Qty = 1 get no mark.
constexpr TFilterOptions kCaseInsensitive{.case_insensitive = true};
// With this option a trailing '*' stays part of the constant instead of turning = into STARTS.
constexpr TFilterOptions kNoPartial{.no_partial = true};

struct ParseCase {
  const char* text;
  TFilterOptions options;
  // The expected ToString output: field names quoted in their declared spelling, the field always
  // on the left, and constants converted to the field's type.
  const char* tree;
};

TEST(FilterParseTest, ValidTextsResolveToTheirCanonicalTree) {
  // Rules these cases pin down: a constant on the left mirrors the operator, so 5 >= qty becomes
  // "Qty" <= 5. Trailing blanks are cut, so an empty or blank string becomes an IS NULL test. '*'
  // makes a prefix test only after = or <>, not after > or inside IN. A NULL in an IN list is
  // split off into IS NULL joined by OR, or into IS NOT NULL joined by AND for NOT IN. A bare
  // boolean field means = TRUE. AND binds tighter than OR, and both group to the left.
  const ParseCase cases[] = {
      {"Qty > 5", kPlain, "\"Qty\" > 5"},
      {"5 < Qty", kPlain, "\"Qty\" > 5"},
      {"5 >= qty", kPlain, "\"Qty\" <= 5"},
      {"-5 <> QTY", kPlain, "\"Qty\" <> -5"},
      {"'abc' <= Name", kPlain, "\"Name\" >= 'abc'"},
      {"\"Free text\" = 'x'", kPlain, "\"Free text\" = 'x'"},
      {"Name = 'O''Brien'", kPlain, "\"Name\" = 'O''Brien'"},
      {"Name = 'trailing   '", kPlain, "\"Name\" = 'trailing'"},
      {"name = 'x'", kCaseInsensitive, "\"Name\" = 'x' [ci]"},
      {"Qty = 1", kCaseInsensitive, "\"Qty\" = 1"},
      {"Name = 'ab*'", kPlain, "\"Name\" STARTS 'ab'"},
      {"Name = 'ab*'", kCaseInsensitive, "\"Name\" STARTS 'ab' [ci]"},
      {"Name = 'ab*'", kNoPartial, "\"Name\" = 'ab*'"},
      {"Name <> 'ab*'", kPlain, "NOT (\"Name\" STARTS 'ab')"},
      {"Name = '*'", kPlain, "\"Name\" STARTS ''"},
      {"Name > 'ab*'", kPlain, "\"Name\" > 'ab*'"},
      {"Name IN ('ab*')", kPlain, "\"Name\" IN ('ab*')"},
      {"Qty IS NULL", kPlain, "\"Qty\" IS NULL"},
      {"Qty is not null", kPlain, "\"Qty\" IS NOT NULL"},
      {"Qty = NULL", kPlain, "\"Qty\" IS NULL"},
      {"NULL <> Qty", kPlain, "\"Qty\" IS NOT NULL"},
      {"Name = ''", kPlain, "\"Name\" IS NULL"},
      {"Name <> '  '", kPlain, "\"Name\" IS NOT NULL"},
      {"Memo IS NOT NULL", kPlain, "\"Memo\" IS NOT NULL"},
      {"Qty BETWEEN 1 AND 5", kPlain, "\"Qty\" BETWEEN 1 AND 5"},
      {"Qty NOT BETWEEN -1 AND +5", kPlain, "\"Qty\" NOT BETWEEN -1 AND 5"},
      {"Name between 'a' and 'b'", kCaseInsensitive, "\"Name\" BETWEEN 'a' AND 'b' [ci]"},
      {"Qty IN (1, 2, 3)", kPlain, "\"Qty\" IN (1, 2, 3)"},
      {"Qty NOT IN (1)", kPlain, "\"Qty\" NOT IN (1)"},
      {"Qty IN (1, NULL)", kPlain, "(\"Qty\" IN (1) OR \"Qty\" IS NULL)"},
      {"Qty NOT IN (NULL, 2)", kPlain, "(\"Qty\" NOT IN (2) AND \"Qty\" IS NOT NULL)"},
      {"Qty IN (NULL)", kPlain, "\"Qty\" IS NULL"},
      {"Done", kPlain, "\"Done\" = TRUE"},
      {"NOT Done", kPlain, "NOT (\"Done\" = TRUE)"},
      {"Done = 'false'", kPlain, "\"Done\" = FALSE"},
      {"TRUE", kPlain, "TRUE"},
      {"not false", kPlain, "NOT (FALSE)"},
      {"Qty = 1 AND Qty = 2 OR Qty = 3", kPlain, "((\"Qty\" = 1 AND \"Qty\" = 2) OR \"Qty\" = 3)"},
      {"Qty = 1 OR Qty = 2 AND Qty = 3", kPlain, "(\"Qty\" = 1 OR (\"Qty\" = 2 AND \"Qty\" = 3))"},
      {"(Qty = 1 OR Qty = 2) AND NOT Qty = 3", kPlain,
       "((\"Qty\" = 1 OR \"Qty\" = 2) AND NOT (\"Qty\" = 3))"},
      {"Qty = 1 AND Qty = 2 AND Qty = 3", kPlain,
       "((\"Qty\" = 1 AND \"Qty\" = 2) AND \"Qty\" = 3)"},
      {"qty between 1 and 2 and not done", kPlain,
       "(\"Qty\" BETWEEN 1 AND 2 AND NOT (\"Done\" = TRUE))"},
      {"((Qty = (7)))", kPlain, "\"Qty\" = 7"},
      {"Day = DATE '2024-03-07'", kPlain, "\"Day\" = DATE '2024-03-07'"},
      {"Day >= '2024-3-7'", kPlain, "\"Day\" >= DATE '2024-03-07'"},
      {"Date = date '2024-03-07'", kPlain, "\"Date\" = DATE '2024-03-07'"},
      {"Date IS NULL", kPlain, "\"Date\" IS NULL"},
      {"At = TIME '10:30:15.5'", kPlain, "\"At\" = TIME '10:30:15.500'"},
      {"At < '2:05 pm'", kPlain, "\"At\" < TIME '14:05:00.000'"},
      {"Stamp < TIMESTAMP '2024-03-07T10:30'", kPlain,
       "\"Stamp\" < TIMESTAMP '2024-03-07 10:30:00.000'"},
      {"Stamp < DATE '2024-03-07'", kPlain, "\"Stamp\" < TIMESTAMP '2024-03-07 00:00:00.000'"},
      {"Stamp >= '2024-03-07 08:00:01.250'", kPlain,
       "\"Stamp\" >= TIMESTAMP '2024-03-07 08:00:01.250'"},
      {"Price >= 2.5e1", kPlain, "\"Price\" >= 25"},
      {"Price < -.5", kPlain, "\"Price\" < -0.5"},
      {"Price = '3'", kPlain, "\"Price\" = 3"},
      {"Amount = 12.5", kPlain, "\"Amount\" = 12.50"},
      {"Amount > -1.25", kPlain, "\"Amount\" > -1.25"},
      {"Code = 'AB'", kPlain, "\"Code\" = X'41420000'"},
      {"ID > 3", kPlain, "\"ID\" > 3"},
      {"Small >= -32768", kPlain, "\"Small\" >= -32768"},
      {"Qty\t=\r\n1", kPlain, "\"Qty\" = 1"},
  };
  const TFieldList list = RequestFields();
  for (const ParseCase& c : cases) {
    // Tags any failure with the input text, so a broken case can be told apart from the others.
    SCOPED_TRACE(c.text);
    // An exception becomes a failure carrying its message, so one bad case does not stop the
    // remaining cases from running.
    try {
      const auto expression = TFilterExpression::Create(c.text, Context(list), c.options);
      EXPECT_EQ(expression->ToString(), c.tree);
    } catch (const ETarnEngineError& error) {
      ADD_FAILURE() << error.Message();
    }
  }
}

// Builds the very long inputs for the nesting cases below.
std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The text is a std::string rather than a C string, so that a case can hold an embedded zero byte.
struct ErrorCase {
  std::string text;
  const char* message;
};

TEST(FilterParseTest, InvalidTextsRaiseInvalidFilterWithThePosition) {
  // Positions count characters from 1 and point at the offending token. In "Qty > 5)" the ')' is
  // the 8th character, and a text that ends too early reports one past its end: 6 for the
  // five-character "Qty >". The zero byte follows the nine characters of "Name = 'a", so it is at
  // 10. Both nesting cases fail at the same depth. The 513th '(' is at 513, and the 513th "NOT "
  // starts at 4 × 512 + 1 = 2049. A '*' is stripped before the length check, so 'abcdefghijk*' is
  // measured as 11 characters.
  const ErrorCase cases[] = {
      {"", "filter expression is empty"},
      {" \t ", "filter expression is empty"},
      {"Name", "filter expression must be a boolean expression"},
      {"(12)", "filter expression must be a boolean expression"},
      {"NULL", "filter expression must be a boolean expression"},
      {"Qty > 5)", "unexpected ')' at position 8"},
      {"Qty >", "unexpected end of the expression at position 6"},
      {"(Qty > 5", "unexpected end of the expression at position 9"},
      {"Qty > 5 Qty", "unexpected 'Qty' at position 9"},
      {"Qty IN ()", "unexpected ')' at position 9"},
      {"Qty IS 5", "unexpected '5' at position 8"},
      {"Qty BETWEEN 1 OR 2", "unexpected 'OR' at position 15"},
      {"Qty ! 1", "unexpected character '!' at position 5"},
      {"Qty = - Qty", "unexpected 'Qty' at position 9"},
      {"AND Qty = 1", "unexpected 'AND' at position 1"},
      {"Name = 'x", "unterminated string constant at position 8"},
      {"\"Free text = 1", "unterminated field name at position 1"},
      {"\"\" = 1", "empty field name at position 1"},
      {"Nope = 1", "unknown field \"Nope\" at position 1"},
      {"Qty = 1 AND \"Free\" = 'x'", "unknown field \"Free\" at position 13"},
      {"Qty = 'abc'", "'abc' is not a valid integer for the field \"Qty\" at position 7"},
      {"Qty = 1.5", "'1.5' is not a valid integer for the field \"Qty\" at position 7"},
      {"Small = 40000",
       "'40000' is not a valid small integer for the field \"Small\" at position 9"},
      {"Done = 1",
       "a number constant cannot be compared with the boolean field \"Done\" at position 8"},
      {"Name = 5",
       "a number constant cannot be compared with the string field \"Name\" at position 8"},
      {"Day = TIME '10:00'",
       "a time constant cannot be compared with the date field \"Day\" at position 7"},
      {"Day = '2024-02-30'",
       "'2024-02-30' is not a valid date for the field \"Day\" at position 7"},
      {"Day = DATE '2024-02-30'", "'2024-02-30' is not a valid date at position 7"},
      {"At = TIME 'noon'", "'noon' is not a valid time at position 6"},
      {"Name = 'abcdefghijk'",
       "'abcdefghijk' is longer than the field \"Name\" (10 characters) at position 8"},
      {"Name = 'abcdefghijk*'",
       "'abcdefghijk' is longer than the field \"Name\" (10 characters) at position 8"},
      {"Code = 'ABCDE'", "'ABCDE' is longer than the field \"Code\" (4 bytes) at position 8"},
      {"Amount = 1.005", "'1.005' has more decimals than the field \"Amount\" (2) at position 10"},
      {"Qty = 1 AND Name", "boolean expression expected at position 13"},
      {"NOT Qty", "boolean expression expected at position 5"},
      {"Qty = Price", "a field can only be compared with a constant at position 5"},
      {"1 = 1", "a comparison needs a field and a constant at position 3"},
      {"(Qty = 1) = TRUE", "a comparison needs a field and a constant at position 11"},
      {"Qty < NULL", "an empty or NULL constant can only be compared with = or <> at position 5"},
      {"Name > ''", "an empty or NULL constant can only be compared with = or <> at position 6"},
      {"Memo = 'x'", "the field \"Memo\" cannot be compared at position 6"},
      {"Memo IN ('x')", "the field \"Memo\" cannot be compared at position 6"},
      {"5 IS NULL", "IS NULL needs a field on its left at position 3"},
      {"1 BETWEEN Qty AND 2", "BETWEEN needs a field on its left at position 3"},
      {"Qty BETWEEN Small AND 2", "BETWEEN needs constants as its bounds at position 13"},
      {"Qty BETWEEN NULL AND 2", "a BETWEEN bound cannot be empty or NULL at position 13"},
      {"Qty IN (1, Small)", "an IN list can only hold constants at position 12"},
      {std::string("Name = 'a") + '\0' + "b'", "unexpected character 0x00 at position 10"},
      {Repeat("(", 600) + "Qty = 1" + Repeat(")", 600),
       "filter expression is nested too deeply at position 513"},
      {Repeat("NOT ", 600) + "Done", "filter expression is nested too deeply at position 2049"},
  };
  const TFieldList list = RequestFields();
  for (const ErrorCase& c : cases) {
    // Only the first 60 characters go into the trace, because the nesting texts run to thousands
    // of characters.
    SCOPED_TRACE(c.text.substr(0, 60));
    try {
      // Every error case is parsed with the plain options.
      TFilterExpression::Create(c.text, Context(list), kPlain);
      ADD_FAILURE() << "accepted";
    } catch (const ETarnEngineError& error) {
      // Code, table and text are checked separately. ErrorText holds only the detail, without the
      // prefix that Message adds (see the next test).
      EXPECT_EQ(error.ErrorCode(), TARN_INVALIDFILTER);
      EXPECT_EQ(error.ErrorTable(), "Request");
      EXPECT_EQ(error.ErrorText(), c.message);
    }
  }
}

// Message puts the error number and the context's table name in front of the detail text.
TEST(FilterParseTest, ErrorMessageNamesTheTable) {
  const TFieldList list = RequestFields();
  try {
    TFilterExpression::Create("Qty > 5)", Context(list), kPlain);
    ADD_FAILURE() << "accepted";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.Message(),
              "Tarn Engine Error # 10051 Filter error for the table 'Request' - unexpected ')' at "
              "position 8");
  }
}

TEST(FilterParseTest, LongChainsWithinTheDepthLimitAreAccepted) {
  const TFieldList list = RequestFields();
  std::string text = "Qty = 0";
  // Joins 500 comparisons, Qty = 0 through Qty = 499, with 499 ORs.
  for (int i = 1; i < 500; ++i) text += " OR Qty = " + std::to_string(i);
  const auto expression = TFilterExpression::Create(text, Context(list), kPlain);
  // Each comparison and each OR is one node: 500 + 499 = 999.
  EXPECT_EQ(expression->NodeCount(), 999u);
  std::string too_long = text;
  // Twenty more terms make 520 comparisons under 519 ORs, which Create must refuse.
  for (int i = 500; i < 520; ++i) too_long += " OR Qty = " + std::to_string(i);
  EXPECT_THROW(TFilterExpression::Create(too_long, Context(list), kPlain), ETarnEngineError);
}

TEST(FilterParseTest, TreeExposesTheNodeFormsForTheOptimiser) {
  const TFieldList list = RequestFields();
  // AND groups to the left, so the root is AND(AND(5 < Qty, OR(prefix, IN)), Day IS NULL).
  const auto expression = TFilterExpression::Create(
      "5 < Qty AND (Name = 'ab*' OR Amount IN (1, 2.5)) AND Day IS NULL", Context(list), kPlain);
  const TFilterNode& root = expression->Root();
  ASSERT_EQ(root.kind, TFilterNodeKind::kAnd);
  // Ids follow preorder: root 0, inner AND 1, the Qty comparison 2, OR 3, the prefix test 4, IN 5
  // and the null test 6. That gives the seven nodes counted below.
  EXPECT_EQ(root.id, 0u);
  const TFilterNode& day = *root.right;
  EXPECT_EQ(day.kind, TFilterNodeKind::kNullTest);
  // Day is the fifth field in RequestFields, so number counts from 1.
  EXPECT_EQ(day.field.number, 5);
  const TFilterNode& qty = *root.left->left;
  EXPECT_EQ(qty.kind, TFilterNodeKind::kCompare);
  // The constant was on the left of <, so the stored operator is the mirrored >.
  EXPECT_EQ(qty.op, TFilterOp::kGreater);
  EXPECT_EQ(qty.field.name, "Qty");
  // Qty is the second field in RequestFields, so index counts from 0.
  EXPECT_EQ(qty.field.index, 1u);
  // The integer constant is held as its four record bytes, lowest byte first.
  EXPECT_EQ(qty.constants[0].value, (std::vector<std::uint8_t>{5, 0, 0, 0}));
  const TFilterNode& prefix = *root.left->right->left;
  EXPECT_EQ(prefix.kind, TFilterNodeKind::kPartial);
  // Only the two characters before the '*' take part in the prefix test.
  EXPECT_EQ(prefix.prefix_length, 2u);
  EXPECT_EQ(prefix.constants[0].value.size(), 11u);  // the physical size, zero-padded
  EXPECT_EQ(prefix.constants[0].value[0], 'a');
  EXPECT_EQ(prefix.constants[0].value[2], 0);
  const TFilterNode& in = *root.left->right->right;
  EXPECT_EQ(in.kind, TFilterNodeKind::kIn);
  ASSERT_EQ(in.constants.size(), 2u);
  EXPECT_EQ(in.constants[1].value.size(), 34u);  // a packed decimal with two decimals
  // This byte carries the field's two decimal places. The record test shows a negative value
  // setting a sign bit in the same byte, as 0x82.
  EXPECT_EQ(in.constants[1].value[1], 2);
  // 2.5 in ten-thousandths is 2.5 × 10000 = 25000.
  EXPECT_EQ(in.constants[1].integer, 25000);  // ten-thousandths
  EXPECT_EQ(expression->NodeCount(), 7u);
  EXPECT_EQ(in.id, 5u);
  EXPECT_EQ(day.id, 6u);
}

TEST(FilterParseTest, QuotingHelpersRoundTrip) {
  const TFieldList list = RequestFields();
  // The name holds a blank and the string holds both kinds of quote, so each helper must escape
  // what it wraps.
  const std::string text = QuoteFilterName("Free text") + " = " + QuoteFilterString("it's \"x\"");
  const auto expression = TFilterExpression::Create(text, Context(list), kPlain);
  // The parsed constant's text is the original string with all quoting removed.
  EXPECT_EQ(expression->Root().constants[0].text, "it's \"x\"");
  // An embedded double quote is written twice inside the surrounding quotes.
  EXPECT_EQ(QuoteFilterName("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace tarn
