// Random filter expressions over a few fields, evaluated by the engine on
// record images and by a plain reference evaluator on the same values; both
// must agree on every record. Set TARN_FILTER_SEED to replay a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/filter/filter_expression.h"
#include "engine/storage/record_values.h"
#include "tests/cursor/field_list_fixture.h"

namespace tarn {
namespace {

using testing::TFieldList;

// kFieldCount is the number of fields. Pick(3) draws only Qty, Name or Price, so Flag appears only
// in null tests and as a bare flag.
enum Field { kQty, kName, kPrice, kFlag, kFieldCount };
// Indexed by Field, in the same spelling as the field list the test builds for the engine.
const char* const kFieldNames[] = {"Qty", "Name", "Price", "Flag"};

// One record as the reference sees it. An empty optional is a null field, and the test leaves that
// field unset in the record image.
struct Row {
  std::optional<int> qty;
  std::optional<std::string> name;
  std::optional<double> price;
  std::optional<bool> flag;
};

// A constant as the test knows it: its text in the expression and its value.
struct Constant {
  std::string text;
  bool is_null = false;  // NULL, or an empty or blank string
  // Used only for Qty constants.
  int integer = 0;
  // Used only for Price constants.
  double real = 0;
  std::string string;  // trailing blanks removed
};

// kFlag is a bare boolean field, kConst is a TRUE or FALSE literal, and kPrefix is a Name test
// with a trailing '*'.
enum class Kind { kCompare, kIsNull, kBetween, kIn, kPrefix, kFlag, kConst, kNot, kAnd, kOr };
// The order matters: the operators up to kNe are the equality ones, which RandomExpr detects with
// op <= kNe.
enum Op { kEq, kNe, kLt, kGt, kLe, kGe };
const char* const kOpText[] = {"=", "<>", "<", ">", "<=", ">="};
// The operator that keeps the meaning when the constant moves to the left. kMirror[kLt] is kGt,
// since Qty < 5 reads as 5 > Qty.
const Op kMirror[] = {kEq, kNe, kGt, kLt, kGe, kLe};

// Which members are used depends on kind. Comparisons and prefixes use field and op. Null tests,
// BETWEEN and IN use negated. kConst uses value, NOT uses a, and AND and OR use a and b.
struct Expr {
  Kind kind = Kind::kConst;
  Field field = kQty;
  Op op = kEq;
  bool negated = false;
  bool value = false;
  std::vector<Constant> constants;
  std::unique_ptr<Expr> a;
  std::unique_ptr<Expr> b;
};

// SQL-style three-valued result. kNull is the unknown outcome of comparing a null field.
enum class Tri { kFalse, kTrue, kNull };

Tri FromBool(bool v) { return v ? Tri::kTrue : Tri::kFalse; }

// Casting to unsigned char keeps std::toupper defined for bytes above 127.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class Generator {
 public:
  // All randomness comes from this one engine, so a seed replays the rows, expressions, spellings
  // and options alike.
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // Uniform over 0 to n - 1, so n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // Each field is null one time in four. Qty takes -3..3, and Name and Price come from the lists
  // below.
  Row RandomRow() {
    Row row;
    if (!Chance(25)) row.qty = Pick(7) - 3;
    if (!Chance(25)) row.name = kNames[Pick(std::size(kNames))];
    if (!Chance(25)) row.price = kPrices[Pick(std::size(kPrices))];
    if (!Chance(25)) row.flag = Chance(50);
    return row;
  }

  std::unique_ptr<Expr> RandomExpr(int depth) {
    auto e = std::make_unique<Expr>();
    // At depth 0 only leaves (choices 0 to 6) are drawn, so RandomExpr(4) nests at most four
    // operators deep. Choices 0 and 1 both give a comparison, which makes it twice as likely as
    // any other leaf.
    const int choice = depth <= 0 ? Pick(7) : Pick(10);
    switch (choice) {
      case 0:
      case 1:
        e->kind = Kind::kCompare;
        e->field = static_cast<Field>(Pick(3));
        e->op = static_cast<Op>(Pick(6));
        // A NULL or empty constant is allowed only for = and <>, the only operators the engine
        // accepts with one.
        e->constants.push_back(RandomConstant(e->field, e->op <= kNe));
        break;
      case 2:
        e->kind = Kind::kIsNull;
        e->field = static_cast<Field>(Pick(kFieldCount));
        e->negated = Chance(50);
        break;
      case 3:
        e->kind = Kind::kBetween;
        e->field = static_cast<Field>(Pick(3));
        e->negated = Chance(30);
        // BETWEEN bounds may not be null or empty. The two bounds can come out reversed, and then
        // the reference finds no value in range.
        e->constants.push_back(RandomConstant(e->field, false));
        e->constants.push_back(RandomConstant(e->field, false));
        break;
      case 4: {
        e->kind = Kind::kIn;
        e->field = static_cast<Field>(Pick(3));
        e->negated = Chance(40);
        const int count = 1 + Pick(4);
        for (int i = 0; i < count; ++i) e->constants.push_back(RandomConstant(e->field, true));
        break;
      }
      case 5:
        e->kind = Kind::kPrefix;
        e->field = kName;
        e->op = Chance(70) ? kEq : kNe;
        e->constants.emplace_back();
        // Only string is set. Text writes the prefix itself and adds the '*'.
        e->constants.back().string = kPrefixes[Pick(std::size(kPrefixes))];
        break;
      case 6:
        e->kind = Chance(70) ? Kind::kFlag : Kind::kConst;
        e->value = Chance(50);
        break;
      case 7:
        e->kind = Kind::kNot;
        // Children get depth - 1, which bounds the recursion.
        e->a = RandomExpr(depth - 1);
        break;
      default:
        e->kind = choice == 8 ? Kind::kAnd : Kind::kOr;
        e->a = RandomExpr(depth - 1);
        e->b = RandomExpr(depth - 1);
        break;
    }
    return e;
  }

  // The text of an expression, with random spelling: letter case of names
  // and keywords, quoted names, constants on the left.
  std::string Text(const Expr& e) {
    switch (e.kind) {
      case Kind::kCompare:
        // Three times in ten the constant goes first with the mirrored operator, which the engine
        // has to flip back.
        if (Chance(30)) {
          return e.constants[0].text + " " + kOpText[kMirror[e.op]] + " " + Name(e.field);
        }
        return Name(e.field) + " " + kOpText[e.op] + " " + e.constants[0].text;
      case Kind::kIsNull:
        return Name(e.field) + Word(" IS ") + (e.negated ? Word("NOT ") : "") + Word("NULL");
      case Kind::kBetween:
        return Name(e.field) + (e.negated ? Word(" NOT") : "") + Word(" BETWEEN ") +
               e.constants[0].text + Word(" AND ") + e.constants[1].text;
      case Kind::kIn: {
        std::string text = Name(e.field) + (e.negated ? Word(" NOT") : "") + Word(" IN (");
        for (std::size_t i = 0; i < e.constants.size(); ++i) {
          text += (i > 0 ? ", " : "") + e.constants[i].text;
        }
        return text + ")";
      }
      case Kind::kPrefix:
        // An empty prefix gives '*', which matches every non-null name unless no_partial is set.
        return Name(kName) + " " + kOpText[e.op] + " '" + e.constants[0].string + "*'";
      case Kind::kFlag:
        return Name(kFlag);
      case Kind::kConst:
        return Word(e.value ? "TRUE" : "FALSE");
      case Kind::kNot:
        // NOT and the binary operators always wrap their operands in parentheses, so the parsed
        // grouping matches the tree whatever the precedence.
        return Word("NOT") + " (" + Text(*e.a) + ")";
      case Kind::kAnd:
      case Kind::kOr:
        return "(" + Text(*e.a) + Word(e.kind == Kind::kAnd ? " AND " : " OR ") + Text(*e.b) + ")";
    }
    return "";
  }

 private:
  // Row values for Name. The mixed case makes case-insensitive runs differ from plain ones, and
  // none is longer than Name's declared size of 6.
  static constexpr const char* kNames[] = {"a", "ab", "abc", "B", "b", "ba", "Ab"};
  // The first seven are the row values. The last three are a string with a trailing blank, an
  // empty string, and one above every row value. They are drawn only where a null constant is
  // allowed, because the blank and empty ones count as null.
  static constexpr const char* kStrings[] = {"a",  "ab", "abc", "B", "b",
                                             "ba", "Ab", "a ",  "",  "zz"};
  // "abcd" is longer than every row value, so it never matches as a prefix. "" matches every
  // non-null name.
  static constexpr const char* kPrefixes[] = {"", "a", "A", "ab", "b", "abcd"};
  static constexpr double kPrices[] = {-1.5, 0, 0.25, 2};
  // Parallel to kPriceValues. The texts cover a leading dot, a trailing decimal zero and an
  // exponent.
  static constexpr const char* kPriceTexts[] = {"-1.5", "0", ".25", "2.0", "1e0"};
  static constexpr double kPriceValues[] = {-1.5, 0, 0.25, 2, 1};

  Constant RandomConstant(Field field, bool null_allowed) {
    Constant c;
    // One time in ten, where a null constant is permitted.
    if (null_allowed && Chance(10)) {
      c.text = Word("NULL");
      c.is_null = true;
      return c;
    }
    switch (field) {
      case kQty:
        c.integer = Pick(9) - 4;
        c.text = std::to_string(c.integer);
        // Quoted numbers are accepted for numeric fields and must convert to the same integer.
        if (Chance(20)) c.text = "'" + c.text + "'";
        break;
      case kPrice: {
        const int i = Pick(std::size(kPriceTexts));
        c.text = kPriceTexts[i];
        c.real = kPriceValues[i];
        break;
      }
      default: {
        // Without null allowed only the first seven strings are drawn, so no blank or empty
        // constant reaches BETWEEN or an ordering operator.
        std::string s = kStrings[Pick(null_allowed ? std::size(kStrings) : 7)];
        c.text = "'" + s + "'";
        while (!s.empty() && s.back() == ' ') s.pop_back();
        c.is_null = s.empty();
        c.string = s;
        break;
      }
    }
    return c;
  }

  std::string Name(Field field) {
    const std::string name = kFieldNames[field];
    // One time in four the name is quoted, one in four it is upper-cased, and otherwise it is as
    // declared. The engine must resolve all three.
    switch (Pick(4)) {
      case 0:
        return "\"" + name + "\"";
      case 1:
        return Upper(name);
      default:
        return name;
    }
  }

  std::string Word(const std::string& word) {
    // Half the time the word is kept as given, in upper case; otherwise it is lower-cased.
    if (Chance(50)) return word;
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }

  std::mt19937_64 random_;
};

// The documented semantics, written plainly.
class Reference {
 public:
  // Holds a reference to the row, so a Reference must not outlive it. The test builds one per row
  // and evaluates it at once.
  Reference(const Row& row, TFilterOptions options) : row_(row), options_(options) {}

  Tri Eval(const Expr& e) const {
    switch (e.kind) {
      case Kind::kConst:
        return FromBool(e.value);
      case Kind::kFlag:
        return row_.flag ? FromBool(*row_.flag) : Tri::kNull;
      case Kind::kIsNull:
        return FromBool(IsNull(e.field) != e.negated);
      case Kind::kCompare: {
        const Constant& c = e.constants[0];
        // A null constant turns = into IS NULL and <> into IS NOT NULL, so this result is never
        // kNull. The parse test's rewrite of Qty = NULL shows the same.
        if (c.is_null) return FromBool(IsNull(e.field) != (e.op == kNe));
        if (IsNull(e.field)) return Tri::kNull;
        const int cmp = Compare(e.field, c);
        switch (e.op) {
          case kEq:
            return FromBool(cmp == 0);
          case kNe:
            return FromBool(cmp != 0);
          case kLt:
            return FromBool(cmp < 0);
          case kGt:
            return FromBool(cmp > 0);
          case kLe:
            return FromBool(cmp <= 0);
          case kGe:
            return FromBool(cmp >= 0);
        }
        return Tri::kNull;
      }
      case Kind::kBetween:
        // An unknown BETWEEN stays unknown whether or not it is negated.
        if (IsNull(e.field)) return Tri::kNull;
        return FromBool((Compare(e.field, e.constants[0]) >= 0 &&
                         Compare(e.field, e.constants[1]) <= 0) != e.negated);
      case Kind::kIn: {
        const bool has_null = std::any_of(e.constants.begin(), e.constants.end(),
                                          [](const Constant& c) { return c.is_null; });
        // A null field matches a NULL in the list: true for IN, false for NOT IN, and otherwise
        // unknown. For a non-null field the NULL entries are skipped. So Qty 2 against IN (1,
        // NULL) is false, like the engine's rewrite into IN (1) OR IS NULL.
        if (IsNull(e.field)) return has_null ? FromBool(!e.negated) : Tri::kNull;
        bool found = false;
        for (const Constant& c : e.constants)
          found = found || (!c.is_null && Compare(e.field, c) == 0);
        return FromBool(found != e.negated);
      }
      case Kind::kPrefix: {
        // A null name gives kNull even for <>.
        if (!row_.name) return Tri::kNull;
        bool match = false;
        if (options_.no_partial) {
          // Names never contain '*', so under no_partial = never matches and <> always holds for a
          // non-null name.
          match = Equal(*row_.name, e.constants[0].string + "*");
        } else {
          const std::string& p = e.constants[0].string;
          // Case folding follows case_insensitive. For example, prefix A matches Ab only with that
          // option.
          match = row_.name->size() >= p.size() && Equal(row_.name->substr(0, p.size()), p);
        }
        return FromBool(match != (e.op == kNe));
      }
      case Kind::kNot: {
        const Tri a = Eval(*e.a);
        return a == Tri::kNull ? Tri::kNull : FromBool(a == Tri::kFalse);
      }
      case Kind::kAnd: {
        const Tri a = Eval(*e.a);
        const Tri b = Eval(*e.b);
        // False wins over unknown in AND, and true wins over unknown in OR below, as in SQL.
        if (a == Tri::kFalse || b == Tri::kFalse) return Tri::kFalse;
        return a == Tri::kNull || b == Tri::kNull ? Tri::kNull : Tri::kTrue;
      }
      case Kind::kOr: {
        const Tri a = Eval(*e.a);
        const Tri b = Eval(*e.b);
        if (a == Tri::kTrue || b == Tri::kTrue) return Tri::kTrue;
        return a == Tri::kNull || b == Tri::kNull ? Tri::kNull : Tri::kFalse;
      }
    }
    return Tri::kNull;
  }

 private:
  bool IsNull(Field field) const {
    switch (field) {
      case kQty:
        return !row_.qty;
      case kName:
        return !row_.name;
      case kPrice:
        return !row_.price;
      default:
        // The remaining value is kFlag.
        return !row_.flag;
    }
  }

  bool Equal(const std::string& a, const std::string& b) const {
    // Under the option both sides are upper-cased before the exact comparison.
    return options_.case_insensitive ? Upper(a) == Upper(b) : a == b;
  }

  int Compare(Field field, const Constant& c) const {
    switch (field) {
      case kQty:
        return *row_.qty < c.integer ? -1 : *row_.qty > c.integer ? 1 : 0;
      case kPrice:
        return *row_.price < c.real ? -1 : *row_.price > c.real ? 1 : 0;
      default: {
        const std::string a = options_.case_insensitive ? Upper(*row_.name) : *row_.name;
        const std::string b = options_.case_insensitive ? Upper(c.string) : c.string;
        // std::string::compare orders by character code. Without the option every upper-case
        // letter therefore sorts before every lower-case one, so B < a.
        return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
      }
    }
  }

  const Row& row_;
  TFilterOptions options_;
};

// The environment variable, read as a decimal number, takes priority. Otherwise a fresh
// nondeterministic seed is used.
std::uint64_t Seed() {
  if (const char* text = std::getenv("TARN_FILTER_SEED")) return std::strtoull(text, nullptr, 10);
  return std::random_device{}();
}

TEST(FilterRandomTest, EngineAgreesWithThePlainReference) {
  const std::uint64_t seed = Seed();
  // The seed is printed and also recorded as a test property, so a failing run can be replayed.
  std::cout << "filter random test seed: " << seed << " (set TARN_FILTER_SEED to replay)\n";
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  Generator generator(seed);

  TFieldList list;
  // Name's declared size of 6 holds every row value and every prefix, so no constant is rejected
  // as too long.
  list.Add("Qty", fld::kInteger).Add("Name", fld::kString, 6).Add("Price", fld::kFloat);
  list.Add("Flag", fld::kBoolean);
  TFilterContext context;
  context.fields = list.Fields();
  context.record_size = list.RecordSize();
  context.table = "Random";

  constexpr int kRows = 40;
  std::vector<Row> rows;
  std::vector<std::vector<std::uint8_t>> images;
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(generator.RandomRow());
    const Row& row = rows.back();
    // Fields not set below stay null as NewRecord leaves them, which matches the empty optionals
    // in the row.
    std::vector<std::uint8_t> image = list.NewRecord();
    std::uint8_t* p = image.data();
    if (row.qty) SetFieldInt32(p, image.size(), list["Qty"], *row.qty);
    if (row.name) SetFieldString(p, image.size(), list["Name"], *row.name, {});
    if (row.price) SetFieldDouble(p, image.size(), list["Price"], *row.price);
    if (row.flag) SetFieldBool(p, image.size(), list["Flag"], *row.flag);
    images.push_back(std::move(image));
  }

  int checked = 0;
  // 3000 expressions, each checked against all 40 rows.
  for (int n = 0; n < 3000; ++n) {
    const std::unique_ptr<Expr> expr = generator.RandomExpr(4);
    const std::string text = generator.Text(*expr);
    // Options are drawn once per expression and given to both the engine and the reference.
    const TFilterOptions options{.case_insensitive = generator.Chance(50),
                                 .no_partial = generator.Chance(30)};
    std::unique_ptr<TFilterExpression> expression;
    try {
      expression = TFilterExpression::Create(text, context, options);
    } catch (const std::exception& error) {
      // The generator only produces valid text, so any refusal is a failure. FAIL ends the test
      // here.
      FAIL() << "seed " << seed << ": " << text << " refused: " << error.what();
    }
    for (int i = 0; i < kRows; ++i) {
      const Tri expected = Reference(rows[i], options).Eval(*expr);
      const TTriBool actual = expression->Evaluate(images[i].data());
      const Tri got = actual == TTriBool::kTrue    ? Tri::kTrue
                      : actual == TTriBool::kFalse ? Tri::kFalse
                                                   : Tri::kNull;
      // ASSERT stops at the first disagreement. The message holds everything needed to replay it,
      // including the engine's tree.
      ASSERT_EQ(static_cast<int>(got), static_cast<int>(expected))
          << "seed " << seed << ", expression " << text << " (ci " << options.case_insensitive
          << ", no partial " << options.no_partial << "), row " << i << "; tree "
          << expression->ToString();
      ++checked;
    }
  }
  // Confirms that every row of every expression was evaluated.
  EXPECT_EQ(checked, 3000 * kRows);
}

}  // namespace
}  // namespace tarn
