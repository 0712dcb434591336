// The syntax tree of a filter expression as parsed, before field references
// are resolved and constants converted (see filter_expression.h for the
// resolved tree that cursors use, and docs/filter_expressions.md for the
// language).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn {

// A syntax or resolution error: the message already ends with
// "at position N" (1-based character position in the text) where a position
// applies. The filter layer turns it into TARN_INVALIDFILTER.
class EFilterSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TFilterOp : std::uint8_t {
  kEqual,
  kNotEqual,
  kLess,
  kGreater,
  kLessEqual,
  kGreaterEqual
};

// The operator seen from the other side: a < b is b > a.
constexpr TFilterOp MirrorFilterOp(TFilterOp op) noexcept {
  switch (op) {
    case TFilterOp::kLess:
      return TFilterOp::kGreater;
    case TFilterOp::kGreater:
      return TFilterOp::kLess;
    case TFilterOp::kLessEqual:
      return TFilterOp::kGreaterEqual;
    case TFilterOp::kGreaterEqual:
      return TFilterOp::kLessEqual;
    default:
      return op;
  }
}

const char* FilterOpText(TFilterOp op) noexcept;

enum class TSyntaxKind : std::uint8_t {
  kField,     // text = field name
  kConstant,  // constant_kind and its value
  kCompare,   // children: left, right
  kIsNull,    // children: operand; negated = IS NOT NULL
  kBetween,   // children: operand, low, high; negated = NOT BETWEEN
  kIn,        // children: operand, items...; negated = NOT IN
  kNot,       // children: operand
  kAnd,       // children: left, right
  kOr,        // children: left, right
};

enum class TConstantKind : std::uint8_t {
  kNull,
  kBoolean,    // boolean_value
  kString,     // text = the characters, quotes removed and '' unescaped
  kNumber,     // text = the number as written, with its sign
  kDate,       // DATE '...': integer = day number, text = the quoted text
  kTime,       // TIME '...': integer = milliseconds
  kTimestamp,  // TIMESTAMP '...': real = the timestamp
};

struct TSyntaxNode {
  TSyntaxKind kind = TSyntaxKind::kConstant;
  std::size_t position = 0;  // 1-based; of the operator for operator nodes
  std::string text;
  TConstantKind constant_kind = TConstantKind::kNull;
  bool boolean_value = false;
  std::int64_t integer = 0;
  double real = 0;
  TFilterOp op = TFilterOp::kEqual;
  bool negated = false;
  std::vector<std::unique_ptr<TSyntaxNode>> children;
};

}  // namespace tarn
