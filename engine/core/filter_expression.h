// Filter expressions: a boolean condition over the fields of a record,
// parsed from text (docs/filter_expressions.md describes the language),
// resolved against a cursor's field descriptors, and evaluated on record
// images with three-valued logic.
//
// Resolution turns the syntax into a tree of the forms an index can answer:
//   kCompare   field op constant (the field always on the left; a constant on
//              the left is moved right and the operator mirrored)
//   kNullTest  field IS NULL (negated: IS NOT NULL); "field = NULL",
//              "field <> NULL" and comparisons with an empty string, which is
//              stored as null, resolve to these
//   kPartial   a string field starts with the first prefix_length characters
//              of the constant ("field = 'abc*'"; "<> 'abc*'" is NOT of it)
//   kBetween   constants[0] <= field <= constants[1] (negated: NOT BETWEEN)
//   kIn        field equals one of the constants (negated: NOT IN); a NULL
//              in the list adds an "OR field IS NULL" (NOT IN: "AND ... IS NOT
//              NULL") around the node
//   kNot, kAnd, kOr
//   kConstant  TRUE or FALSE standing alone
// A boolean field standing alone as a condition becomes "field = TRUE".
// Every constant is already converted to its field's type: `value` holds the
// bytes the field would store (FieldValueSize of record_values.h; strings
// zero-padded to the physical size), ready for key encoding.
//
// Three-valued logic: a comparison, partial comparison, BETWEEN or IN is
// null exactly when its field is null (null tests are never null); NOT null
// is null; AND is false when either side is false, else null when either is
// null; OR is true when either side is true, else null when either is null.
// A record passes only when the whole expression is true. An optimiser that
// inverts a bitmap (NOT, <>, NOT BETWEEN, NOT IN) must therefore leave out
// the records for which the operand is null, e.g. those whose field is null.
//
// Ownership and threads: the expression owns its tree; nodes are immutable
// after creation, so one expression may be evaluated from several threads.
// Evaluation allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter/filter_syntax.h"
#include "engine/lib/field_descriptor.h"
#include "engine/storage/field_collation.h"

namespace tarn {

enum class TTriBool : std::uint8_t { kFalse, kTrue, kNull };

struct TFilterOptions {
  bool case_insensitive = false;  // string comparisons ignore letter case
  bool no_partial = false;        // a trailing '*' is an ordinary character
};

// What a filter is resolved against.
struct TFilterContext {
  std::span<const TFieldDesc> fields;  // the cursor's field descriptors
  std::size_t record_size = 0;
  TTableLocale locale;
  std::string_view table;     // for error messages
  std::string_view database;  // for error messages
};

enum class TFilterNodeKind : std::uint8_t {
  kCompare,
  kNullTest,
  kPartial,
  kBetween,
  kIn,
  kNot,
  kAnd,
  kOr,
  kConstant,
};

// How a leaf compares its field's values (fixed by the field type).
enum class TFilterValueClass : std::uint8_t {
  kInteger,  // small, integer, auto-increment, word, unsigned, large, date,
             // time, boolean (0/1), BCD (in ten-thousandths)
  kReal,     // float, money, timestamp
  kText,     // string: the table's collation, case-insensitive by option
  kBytes,    // bytes, variable bytes: unsigned bytes over the physical size
  kNone,     // blob, extended float: only null tests
};

struct TFilterField {
  std::size_t index = 0;     // position in the descriptor list
  std::uint16_t number = 0;  // field number
  std::string name;
  std::uint8_t type = 0;
  std::uint8_t subtype = 0;
  std::uint8_t size = 0;
  std::uint8_t scale = 0;
  std::uint8_t phys_size = 0;
  std::uint16_t offset = 0;  // slot offset (the indicator byte)
  bool auto_inc = false;     // the value is record bytes 5..8, never null
};

struct TFilterConstant {
  std::vector<std::uint8_t> value;  // the field's stored form
  std::int64_t integer = 0;         // evaluation form for kInteger
  double real = 0;                  // evaluation form for kReal
  std::string text;                 // evaluation form for kText (the prefix for kPartial)
};

struct TFilterNode {
  TFilterNodeKind kind = TFilterNodeKind::kConstant;
  std::uint32_t id = 0;              // 0..NodeCount()-1 in pre-order, for side tables
  std::size_t position = 0;          // 1-based position in the text, 0 when built
  TFilterOp op = TFilterOp::kEqual;  // kCompare
  bool negated = false;              // kNullTest, kBetween, kIn
  bool case_insensitive = false;     // leaves on kText fields
  bool constant_value = false;       // kConstant
  TFilterValueClass value_class = TFilterValueClass::kNone;
  TFilterField field;                      // leaves
  std::vector<TFilterConstant> constants;  // kCompare, kPartial: 1; kBetween: 2; kIn: n
  std::size_t prefix_length = 0;           // kPartial, in characters
  std::unique_ptr<TFilterNode> left;       // kNot: the operand; kAnd, kOr
  std::unique_ptr<TFilterNode> right;      // kAnd, kOr

  bool IsLeaf() const noexcept {
    return kind != TFilterNodeKind::kNot && kind != TFilterNodeKind::kAnd &&
           kind != TFilterNodeKind::kOr && kind != TFilterNodeKind::kConstant;
  }
};

class TFilterExpression {
 public:
  // Parses `text` and resolves it against the context with the options.
  // Raises TARN_INVALIDFILTER naming the context's table, with the text
  //   "filter expression is empty" for a text of blanks only,
  //   "filter expression must be a boolean expression" when the whole text is
  //   not a condition ("Name", "12"),
  //   the parser's message for a syntax error ("unexpected ')' at position 12"),
  //   or a resolution message with its position: unknown field, a constant
  //   that does not convert to its field's type, a comparison without a field
  //   on one side, a blob compared with a value, ...
  static std::unique_ptr<TFilterExpression> Create(std::string_view text,
                                                   const TFilterContext& context,
                                                   TFilterOptions options);

  TFilterExpression(const TFilterExpression&) = delete;
  TFilterExpression& operator=(const TFilterExpression&) = delete;
  ~TFilterExpression();

  const TFilterNode& Root() const noexcept { return *root_; }
  std::size_t NodeCount() const noexcept { return node_count_; }
  const std::string& Text() const noexcept { return text_; }
  TFilterOptions Options() const noexcept { return options_; }
  const TTableLocale& Locale() const noexcept { return locale_; }
  // Bytes a record image must have for evaluation: the record size the
  // expression was resolved against.
  std::size_t RecordSize() const noexcept { return record_size_; }

  // Evaluates the whole expression, or one node of its tree, on a record
  // image of at least RecordSize() bytes. A malformed packed decimal in the
  // record raises TARN_FILECORRUPT naming the table.
  TTriBool Evaluate(const std::uint8_t* record) const;
  TTriBool EvaluateNode(const TFilterNode& node, const std::uint8_t* record) const;
  // Evaluate() == kTrue.
  bool Passes(const std::uint8_t* record) const { return Evaluate(record) == TTriBool::kTrue; }

  // The resolved tree in one canonical line, e.g.
  //   ("Qty" > 5 AND NOT ("Name" STARTS 'ab' [ci]))
  // Fields in double quotes; strings in single quotes; dates, times and
  // timestamps as DATE '2024-03-07', TIME '14:30:00.000',
  // TIMESTAMP '2024-03-07 14:30:00.000'; bytes as X'0A0B'; [ci] marks a
  // case-insensitive string comparison.
  std::string ToString() const;

 private:
  TFilterExpression() = default;

  std::unique_ptr<TFilterNode> root_;
  std::size_t node_count_ = 0;
  std::string text_;
  TFilterOptions options_;
  TTableLocale locale_;
  std::size_t record_size_ = 0;
  std::string table_;
  std::string database_;
};

// Quoting helpers for code that builds filter texts: a field name in double
// quotes and a string constant in single quotes, each with its quote doubled.
std::string QuoteFilterName(std::string_view name);
std::string QuoteFilterString(std::string_view text);

}  // namespace tarn
