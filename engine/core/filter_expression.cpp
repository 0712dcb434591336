/*
 * Turns a filter text into a resolved tree of nodes, evaluates that tree on record images with
 * three-valued logic, and prints it back as one canonical line. Create runs the parser and then
 * the resolver, turns an EFilterSyntaxError from either step into an engine error, and numbers the
 * nodes in pre-order so other code can keep per-node tables indexed by id. EvaluateNode recurses
 * through NOT, AND and OR. At a leaf it reads the field's indicator byte and value from the
 * record, then compares the value with each constant through EvaluateLeafWith and OpHolds.
 * ToString walks the same tree through AppendNode and AppendConstant.
 */
#include "engine/filter/filter_expression.h"

#include <cstring>

#include "engine/filter/filter_parser.h"
#include "engine/filter/filter_resolver.h"
#include "engine/lib/bcd_value.h"
#include "engine/lib/byte_order.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/value_text.h"

namespace tarn {
namespace {

constexpr int kUnordered = 2;  // a comparison with NaN: neither below, equal nor above
// BCD fields are compared as integers in ten-thousandths, so a stored 12.5 is compared as 125000
// against constants in that same scale.
constexpr int kEvaluationBcdScale = 4;

// Maps a comparison result to the operator's truth. kUnordered (a NaN) satisfies kNotEqual only,
// because every other case requires exactly -1, 0 or 1.
bool OpHolds(TFilterOp op, int c) noexcept {
  switch (op) {
    case TFilterOp::kEqual:
      return c == 0;
    case TFilterOp::kNotEqual:
      return c != 0;
    case TFilterOp::kLess:
      return c == -1;
    case TFilterOp::kGreater:
      return c == 1;
    case TFilterOp::kLessEqual:
      return c == -1 || c == 0;
    case TFilterOp::kGreaterEqual:
      return c == 1 || c == 0;
  }
  // Reached only for an operator value outside the listed enumerators.
  return false;
}

TTriBool FromBool(bool value) noexcept { return value ? TTriBool::kTrue : TTriBool::kFalse; }

// Visits a node, then its left subtree, then its right, so next ends as the node count. For (A AND
// B), AND gets 0, A gets 1 and B gets 2.
void AssignIds(TFilterNode& node, std::uint32_t& next) {
  node.id = next++;
  if (node.left) AssignIds(*node.left, next);
  if (node.right) AssignIds(*node.right, next);
}

// Evaluates one leaf with a comparison of the field's value against a
// constant: -1, 0, 1 or kUnordered.
template <typename Compare>
TTriBool EvaluateLeafWith(const TFilterNode& node, Compare compare) {
  const auto& constants = node.constants;
  switch (node.kind) {
    case TFilterNodeKind::kCompare:
      return FromBool(OpHolds(node.op, compare(constants[0])));
    case TFilterNodeKind::kBetween: {
      const int low = compare(constants[0]);
      const int high = compare(constants[1]);
      // Inside means at or above the low constant and at or below the high one. A field of 5
      // between 3 and 7 compares as 1 and -1, so it is inside. A NaN on either side counts as
      // outside, so NOT BETWEEN is true for it, and no value is inside when low exceeds high.
      const bool inside = (low == 0 || low == 1) && (high == 0 || high == -1);
      return FromBool(inside != node.negated);
    }
    case TFilterNodeKind::kIn: {
      bool found = false;
      // An empty list finds nothing, so IN is false and NOT IN is true.
      for (const TFilterConstant& constant : constants) {
        if (compare(constant) == 0) {
          found = true;
          break;
        }
      }
      return FromBool(found != node.negated);
    }
    // Null tests and partial leaves are answered by EvaluateNode before it gets here, so they
    // never reach this switch.
    default:
      return TTriBool::kNull;
  }
}

template <typename T>
int Sign(T a, T b) noexcept {
  // Only < and == are used, so for doubles a NaN on either side fails all three tests and yields
  // kUnordered, while integers always give -1, 0 or 1.
  if (a < b) return -1;
  if (b < a) return 1;
  if (a == b) return 0;
  return kUnordered;
}

void AppendConstant(std::string& out, const TFilterNode& node, const TFilterConstant& constant) {
  // The constant is read from whichever member its field type fills: text for strings, stored
  // bytes for byte fields and BCD, real for timestamps and floats, and integer otherwise.
  switch (node.field.type) {
    case fld::kString:
      out += QuoteFilterString(constant.text);
      return;
    case fld::kBytes:
    case fld::kVarBytes: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "X'";
      // Each byte becomes two upper-case hex digits, high nibble first, so 0x0A prints as 0A.
      for (std::uint8_t byte : constant.value) {
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
      }
      out += "'";
      return;
    }
    case fld::kBoolean:
      out += constant.integer != 0 ? "TRUE" : "FALSE";
      return;
    case fld::kDate:
      out += "DATE '" + FormatDate(static_cast<std::int32_t>(constant.integer)) + "'";
      return;
    case fld::kTime:
      out += "TIME '" + FormatTime(static_cast<std::int32_t>(constant.integer)) + "'";
      return;
    case fld::kTimestamp:
      out += "TIMESTAMP '" + FormatTimestamp(constant.real) + "'";
      return;
    case fld::kFloat:
      out += FormatNumber(constant.real);
      return;
    case fld::kBcd: {
      std::string text;
      BcdToText(constant.value.data(), text);
      out += text;
      return;
    }
    default:
      out += std::to_string(constant.integer);
      return;
  }
}

void AppendNode(std::string& out, const TFilterNode& node) {
  // The marker is appended after the constant at the end of a leaf, as in "Name" = 'x' [ci]. A
  // null test returns before that point, so it never carries the marker.
  const std::string ci =
      node.value_class == TFilterValueClass::kText && node.case_insensitive ? " [ci]" : "";
  switch (node.kind) {
    case TFilterNodeKind::kConstant:
      out += node.constant_value ? "TRUE" : "FALSE";
      return;
    case TFilterNodeKind::kNot:
      out += "NOT (";
      AppendNode(out, *node.left);
      out += ")";
      return;
    case TFilterNodeKind::kAnd:
    case TFilterNodeKind::kOr:
      // Every AND and OR is wrapped in parentheses, so the tree's nesting reads back without
      // relying on operator precedence.
      out += "(";
      AppendNode(out, *node.left);
      out += node.kind == TFilterNodeKind::kAnd ? " AND " : " OR ";
      AppendNode(out, *node.right);
      out += ")";
      return;
    default:
      break;
  }
  out += QuoteFilterName(node.field.name);
  switch (node.kind) {
    case TFilterNodeKind::kNullTest:
      out += node.negated ? " IS NOT NULL" : " IS NULL";
      return;
    case TFilterNodeKind::kCompare:
      out += " ";
      out += FilterOpText(node.op);
      out += " ";
      AppendConstant(out, node, node.constants[0]);
      break;
    case TFilterNodeKind::kPartial:
      out += " STARTS ";
      // The prefix prints with STARTS rather than in the '=' with trailing '*' form used in filter
      // texts.
      out += QuoteFilterString(node.constants[0].text);
      break;
    case TFilterNodeKind::kBetween:
      out += node.negated ? " NOT BETWEEN " : " BETWEEN ";
      AppendConstant(out, node, node.constants[0]);
      out += " AND ";
      AppendConstant(out, node, node.constants[1]);
      break;
    case TFilterNodeKind::kIn:
      out += node.negated ? " NOT IN (" : " IN (";
      for (std::size_t i = 0; i < node.constants.size(); ++i) {
        if (i > 0) out += ", ";
        AppendConstant(out, node, node.constants[i]);
      }
      out += ")";
      break;
    default:
      break;
  }
  out += ci;
}

// Doubles each embedded quote character, so Quote("it's", '\'') yields 'it''s'.
std::string Quote(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out += c;
    if (c == quote) out += c;
  }
  out += quote;
  return out;
}

}  // namespace

TFilterExpression::~TFilterExpression() = default;

std::unique_ptr<TFilterExpression> TFilterExpression::Create(std::string_view text,
                                                             const TFilterContext& context,
                                                             TFilterOptions options) {
  // The constructor is private, so the object is created with new rather than std::make_unique.
  std::unique_ptr<TFilterExpression> expression(new TFilterExpression());
  try {
    const std::unique_ptr<TSyntaxNode> syntax = ParseFilterText(text);
    // A null syntax tree is reported as an empty expression through the same catch as parser and
    // resolver errors.
    if (!syntax) throw EFilterSyntaxError("filter expression is empty");
    expression->root_ = ResolveFilterSyntax(*syntax, context, options);
  } catch (const EFilterSyntaxError& error) {
    RaiseEngineError(TARN_INVALIDFILTER, {}, {}, context.database, context.table, {}, {},
                     error.what());
  }
  // Ids are assigned after resolution so they match the final tree, running 0..NodeCount()-1.
  std::uint32_t count = 0;
  AssignIds(*expression->root_, count);
  expression->node_count_ = count;
  expression->text_ = std::string(text);
  expression->options_ = options;
  expression->locale_ = context.locale;
  expression->record_size_ = context.record_size;
  // The context holds only string views, so the table and database names are copied for later
  // error messages.
  expression->table_ = std::string(context.table);
  expression->database_ = std::string(context.database);
  return expression;
}

TTriBool TFilterExpression::Evaluate(const std::uint8_t* record) const {
  return EvaluateNode(*root_, record);
}

TTriBool TFilterExpression::EvaluateNode(const TFilterNode& node,
                                         const std::uint8_t* record) const {
  switch (node.kind) {
    case TFilterNodeKind::kAnd: {
      const TTriBool left = EvaluateNode(*node.left, record);
      if (left == TTriBool::kFalse) return TTriBool::kFalse;
      const TTriBool right = EvaluateNode(*node.right, record);
      if (right == TTriBool::kFalse) return TTriBool::kFalse;
      return left == TTriBool::kNull || right == TTriBool::kNull ? TTriBool::kNull
                                                                 : TTriBool::kTrue;
    }
    case TFilterNodeKind::kOr: {
      const TTriBool left = EvaluateNode(*node.left, record);
      if (left == TTriBool::kTrue) return TTriBool::kTrue;
      const TTriBool right = EvaluateNode(*node.right, record);
      if (right == TTriBool::kTrue) return TTriBool::kTrue;
      return left == TTriBool::kNull || right == TTriBool::kNull ? TTriBool::kNull
                                                                 : TTriBool::kFalse;
    }
    case TFilterNodeKind::kNot: {
      const TTriBool operand = EvaluateNode(*node.left, record);
      if (operand == TTriBool::kNull) return TTriBool::kNull;
      return operand == TTriBool::kTrue ? TTriBool::kFalse : TTriBool::kTrue;
    }
    case TFilterNodeKind::kConstant:
      return FromBool(node.constant_value);
    default:
      break;
  }

  const TFilterField& field = node.field;
  // An auto-increment field has no indicator byte and is never null. Any other field is null when
  // its indicator byte at offset is zero.
  const bool is_null = !field.auto_inc && record[field.offset] == 0;
  // A null test is answered from the indicator alone and is never null itself.
  if (node.kind == TFilterNodeKind::kNullTest) return FromBool(is_null != node.negated);
  // Every other leaf is null on a null field, before any value bytes are read.
  if (is_null) return TTriBool::kNull;
  // For fields with an indicator, the value starts one byte after it.
  const std::uint8_t* data = field.auto_inc ? record + field.offset : record + field.offset + 1;

  switch (node.value_class) {
    case TFilterValueClass::kInteger: {
      std::int64_t value = 0;
      // Each integer-class type is widened to 64 bits, and types not listed take the signed 32-bit
      // default.
      switch (field.type) {
        case fld::kSmallInt:
          value = LoadI16(data);
          break;
        case fld::kWord:
          value = LoadU16(data);
          break;
        case fld::kBoolean:
          // Any nonzero stored word counts as 1, so it equals a TRUE constant.
          value = LoadU16(data) != 0 ? 1 : 0;
          break;
        case fld::kUnsigned:
          value = LoadU32(data);
          break;
        case fld::kLargeInt:
          value = LoadI64(data);
          break;
        case fld::kBcd:
          // Only kMalformed raises TARN_FILECORRUPT naming the table.
          if (BcdToScaled(data, kEvaluationBcdScale, value) == TBcdStatus::kMalformed) {
            RaiseEngineError(TARN_FILECORRUPT, table_, database_);
          }
          break;
        default:
          value = LoadI32(data);
          break;
      }
      return EvaluateLeafWith(node,
                              [value](const TFilterConstant& c) { return Sign(value, c.integer); });
    }
    case TFilterValueClass::kReal: {
      const double value = LoadF64(data);
      return EvaluateLeafWith(node,
                              [value](const TFilterConstant& c) { return Sign(value, c.real); });
    }
    case TFilterValueClass::kText: {
      // The text is copied into a terminated buffer of at most 255 characters, because a value
      // that fills its physical size has no zero byte to stop at.
      char text[256];
      const std::size_t length =
          strnlen(reinterpret_cast<const char*>(data), std::min<std::size_t>(field.phys_size, 255));
      std::memcpy(text, data, length);
      text[length] = '\0';
      const bool ci = node.case_insensitive;
      // A partial leaf uses no operator: the leaf is true when the first prefix_length characters
      // compare equal.
      if (node.kind == TFilterNodeKind::kPartial) {
        return FromBool(CompareFieldTextPrefix(locale_, text, node.constants[0].text.c_str(),
                                               node.prefix_length, ci) == 0);
      }
      return EvaluateLeafWith(node, [&](const TFilterConstant& c) {
        return CompareFieldText(locale_, text, c.text.c_str(), ci);
      });
    }
    case TFilterValueClass::kBytes:
      return EvaluateLeafWith(node, [&](const TFilterConstant& c) {
        // Compares the full physical size as unsigned bytes against the constant's stored form,
        // then folds memcmp's result to -1, 0 or 1.
        const int result = std::memcmp(data, c.value.data(), field.phys_size);
        return result < 0 ? -1 : result > 0 ? 1 : 0;
      });
    // Fields of no value class, such as blobs, reach the final return and yield null.
    case TFilterValueClass::kNone:
      break;
  }
  return TTriBool::kNull;
}

std::string TFilterExpression::ToString() const {
  std::string out;
  AppendNode(out, *root_);
  return out;
}

std::string QuoteFilterName(std::string_view name) { return Quote(name, '"'); }
std::string QuoteFilterString(std::string_view text) { return Quote(text, '\''); }

}  // namespace tarn
