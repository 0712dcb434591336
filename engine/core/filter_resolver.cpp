/*
 * Binds a parsed syntax tree to a table's fields and turns it into filter nodes for evaluation.
 * TResolver walks the tree from Condition. Logical nodes keep their shape, and each predicate is
 * resolved through Field, which finds the field by upper-cased name, and Convert, which turns each
 * constant into the field's stored bytes plus an integer, real or text value for comparison.
 * Several forms are rewritten along the way: a lone boolean field, a constant on the left of a
 * comparison, a string ending in "*", NULL or empty constants, and IN lists containing NULL.
 * Errors raise EFilterSyntaxError with the position of the syntax node at fault.
 */
#include "engine/filter/filter_resolver.h"

#include <limits>
#include <string>

#include "engine/filter/filter_parser.h"
#include "engine/lib/bcd_value.h"
#include "engine/lib/byte_order.h"
#include "engine/lib/value_text.h"
#include "engine/storage/record_values.h"

namespace tarn {
namespace {

// For example, for a field of scale 2, "3.25" is parsed as 325 and then multiplied by 100 to give
// 32500.
constexpr int kEvaluationBcdScale = 4;  // BCD values compare in ten-thousandths

std::string At(std::size_t position) { return " at position " + std::to_string(position); }

[[noreturn]] void Fail(const std::string& message) { throw EFilterSyntaxError(message); }

// auto_inc is tested before the type, so an auto-increment field is reported as such whatever its
// stored type.
const char* TypeName(const TFilterField& field) {
  if (field.auto_inc) return "auto-increment";
  switch (field.type) {
    case fld::kString:
      return "string";
    case fld::kDate:
      return "date";
    case fld::kBlob:
      return "blob";
    case fld::kBoolean:
      return "boolean";
    case fld::kSmallInt:
      return "small integer";
    case fld::kInteger:
      return "integer";
    case fld::kFloat:
      return "float";
    case fld::kBcd:
      return "BCD";
    case fld::kBytes:
      return "bytes";
    case fld::kTime:
      return "time";
    case fld::kTimestamp:
      return "timestamp";
    case fld::kWord:
      return "word";
    case fld::kUnsigned:
      return "unsigned integer";
    case fld::kExtended:
      return "extended float";
    case fld::kVarBytes:
      return "variable bytes";
    case fld::kLargeInt:
      return "large integer";
    default:
      return "unknown";
  }
}

// Returns "NULL" both for kNull and for any value outside the enum.
const char* ConstantKindName(TConstantKind kind) {
  switch (kind) {
    case TConstantKind::kBoolean:
      return "boolean";
    case TConstantKind::kString:
      return "string";
    case TConstantKind::kNumber:
      return "number";
    case TConstantKind::kDate:
      return "date";
    case TConstantKind::kTime:
      return "time";
    case TConstantKind::kTimestamp:
      return "timestamp";
    case TConstantKind::kNull:
      break;
  }
  return "NULL";
}

// The class decides how values are compared: text, reals (float and timestamp), bytes, or
// integers, which include dates, times, booleans and scaled BCD. Fields of class kNone are
// rejected by every comparison, though NullTest still accepts them.
TFilterValueClass ClassOf(const TFilterField& field) {
  switch (field.type) {
    case fld::kString:
      return TFilterValueClass::kText;
    case fld::kFloat:
    case fld::kTimestamp:
      return TFilterValueClass::kReal;
    case fld::kBytes:
    case fld::kVarBytes:
      return TFilterValueClass::kBytes;
    case fld::kDate:
    case fld::kBoolean:
    case fld::kSmallInt:
    case fld::kInteger:
    case fld::kBcd:
    case fld::kTime:
    case fld::kWord:
    case fld::kUnsigned:
    case fld::kLargeInt:
      return TFilterValueClass::kInteger;
    default:
      return TFilterValueClass::kNone;
  }
}

std::string Quoted(const std::string& name) { return QuoteFilterName(name); }

class TResolver {
 public:
  TResolver(const TFilterContext& context, TFilterOptions options)
      : context_(context), options_(options) {}

  // `root` only changes the error message when the whole expression is not a condition. A
  // non-boolean operand further down reports its position instead.
  std::unique_ptr<TFilterNode> Condition(const TSyntaxNode& syntax, bool root) {
    switch (syntax.kind) {
      case TSyntaxKind::kAnd:
      case TSyntaxKind::kOr: {
        auto node =
            Make(syntax.kind == TSyntaxKind::kAnd ? TFilterNodeKind::kAnd : TFilterNodeKind::kOr,
                 syntax.position);
        node->left = Condition(*syntax.children[0], false);
        node->right = Condition(*syntax.children[1], false);
        return node;
      }
      case TSyntaxKind::kNot: {
        auto node = Make(TFilterNodeKind::kNot, syntax.position);
        node->left = Condition(*syntax.children[0], false);
        return node;
      }
      case TSyntaxKind::kCompare:
        return Compare(syntax);
      case TSyntaxKind::kIsNull: {
        const TSyntaxNode& operand = *syntax.children[0];
        if (operand.kind != TSyntaxKind::kField) {
          Fail("IS NULL needs a field on its left" + At(syntax.position));
        }
        return NullTest(Field(operand), syntax.negated, syntax.position);
      }
      case TSyntaxKind::kBetween:
        return Between(syntax);
      case TSyntaxKind::kIn:
        return In(syntax);
      case TSyntaxKind::kField: {
        TFilterField field = Field(syntax);
        // A boolean field on its own means field = TRUE. The built constant lives only for the
        // Leaf call, which reads its flag through Convert.
        if (field.type == fld::kBoolean) {
          TSyntaxNode true_constant;
          true_constant.kind = TSyntaxKind::kConstant;
          true_constant.constant_kind = TConstantKind::kBoolean;
          true_constant.boolean_value = true;
          true_constant.position = syntax.position;
          return Leaf(std::move(field), TFilterOp::kEqual, true_constant, syntax.position);
        }
        // Other fields, and number, string, date or NULL constants, are not conditions and fall
        // through to the error below.
        break;
      }
      case TSyntaxKind::kConstant:
        if (syntax.constant_kind == TConstantKind::kBoolean) {
          auto node = Make(TFilterNodeKind::kConstant, syntax.position);
          node->constant_value = syntax.boolean_value;
          return node;
        }
        break;
    }
    // Fail never returns, so both paths end here.
    if (root) Fail("filter expression must be a boolean expression");
    Fail("boolean expression expected" + At(syntax.position));
  }

 private:
  static std::unique_ptr<TFilterNode> Make(TFilterNodeKind kind, std::size_t position) {
    auto node = std::make_unique<TFilterNode>();
    node->kind = kind;
    node->position = position;
    return node;
  }

  TFilterField Field(const TSyntaxNode& syntax) const {
    std::string wanted = syntax.text;
    // Both names are upper-cased with the default locale, so matching ignores letter case. The
    // first matching descriptor wins.
    UpperFieldText(TTableLocale{}, wanted);
    for (std::size_t i = 0; i < context_.fields.size(); ++i) {
      const TFieldDesc& desc = context_.fields[i];
      std::string name = desc.name;
      UpperFieldText(TTableLocale{}, name);
      if (name != wanted) continue;
      // The descriptor is checked against the record size before any of it is used.
      CheckFieldInRecord(desc, context_.record_size);
      TFilterField field;
      field.index = i;
      field.number = desc.number;
      field.name = desc.name;
      field.type = desc.type;
      field.subtype = desc.subtype;
      field.size = desc.size;
      field.scale = desc.scale;
      field.phys_size = desc.phys_size;
      // Auto-increment fields are read at kAutoIncOffset rather than at the descriptor's offset.
      field.offset = desc.IsAutoInc() ? static_cast<std::uint16_t>(kAutoIncOffset) : desc.offset;
      field.auto_inc = desc.IsAutoInc();
      return field;
    }
    // Fail never returns, so an unmatched name ends here.
    Fail("unknown field " + Quoted(syntax.text) + At(syntax.position));
  }

  std::unique_ptr<TFilterNode> NullTest(TFilterField field, bool negated, std::size_t position) {
    auto node = Make(TFilterNodeKind::kNullTest, position);
    node->negated = negated;
    node->value_class = ClassOf(field);
    node->field = std::move(field);
    return node;
  }

  std::unique_ptr<TFilterNode> Compare(const TSyntaxNode& syntax) {
    const TSyntaxNode* left = syntax.children[0].get();
    const TSyntaxNode* right = syntax.children[1].get();
    TFilterOp op = syntax.op;
    // Two fields cannot be compared with each other. A constant on the left is swapped to the
    // right and the operator mirrored, e.g. 5 < x becomes x > 5.
    if (left->kind == TSyntaxKind::kField && right->kind == TSyntaxKind::kField) {
      Fail("a field can only be compared with a constant" + At(syntax.position));
    }
    if (left->kind == TSyntaxKind::kConstant && right->kind == TSyntaxKind::kField) {
      std::swap(left, right);
      op = MirrorFilterOp(op);
    }
    // Anything else fails, such as two constants, or a parenthesised condition used as an operand.
    if (left->kind != TSyntaxKind::kField || right->kind != TSyntaxKind::kConstant) {
      Fail("a comparison needs a field and a constant" + At(syntax.position));
    }
    return Leaf(Field(*left), op, *right, syntax.position);
  }

  // field op constant, with the prefix and null forms made explicit.
  std::unique_ptr<TFilterNode> Leaf(TFilterField field, TFilterOp op, const TSyntaxNode& constant,
                                    std::size_t position) {
    const TFilterValueClass value_class = ClassOf(field);
    if (value_class == TFilterValueClass::kNone) {
      Fail("the field " + Quoted(field.name) + " cannot be compared" + At(position));
    }
    const bool equality = op == TFilterOp::kEqual || op == TFilterOp::kNotEqual;
    // The prefix form applies only to text fields, with = or <>, a non-empty string constant
    // ending in '*', and when options_.no_partial is off. "x = 'AB*'" becomes a prefix node for
    // "AB", and "x <> 'AB*'" becomes NOT of that node. The star is tested on the raw text, before
    // Convert trims blanks.
    if (value_class == TFilterValueClass::kText && equality && !options_.no_partial &&
        constant.constant_kind == TConstantKind::kString && !constant.text.empty() &&
        constant.text.back() == '*') {
      auto node = Partial(std::move(field), constant, position);
      if (op == TFilterOp::kEqual) return node;
      auto negation = Make(TFilterNodeKind::kNot, position);
      negation->left = std::move(node);
      return negation;
    }
    bool is_null = false;
    TFilterConstant value = Convert(field, constant, is_null);
    // "= NULL" becomes IS NULL and "<> NULL" becomes IS NOT NULL, while "< NULL" fails. The same
    // holds for '' and, on string fields, for strings of blanks.
    if (is_null) {
      if (!equality) {
        Fail("an empty or NULL constant can only be compared with = or <>" + At(position));
      }
      return NullTest(std::move(field), op == TFilterOp::kNotEqual, position);
    }
    auto node = Make(TFilterNodeKind::kCompare, position);
    node->op = op;
    node->value_class = value_class;
    // Case folding only matters for text, so other classes keep it false.
    node->case_insensitive = value_class == TFilterValueClass::kText && options_.case_insensitive;
    node->field = std::move(field);
    node->constants.push_back(std::move(value));
    return node;
  }

  std::unique_ptr<TFilterNode> Partial(TFilterField field, const TSyntaxNode& constant,
                                       std::size_t position) {
    // Drops the trailing '*'. A lone '*' leaves an empty prefix with prefix_length 0.
    const std::string prefix = constant.text.substr(0, constant.text.size() - 1);
    CheckTextFits(field, prefix, constant.position);
    auto node = Make(TFilterNodeKind::kPartial, position);
    node->value_class = TFilterValueClass::kText;
    node->case_insensitive = options_.case_insensitive;
    node->prefix_length = prefix.size();
    TFilterConstant value;
    value.text = prefix;
    // CheckTextFits above guarantees the prefix fits this zero-filled buffer of phys_size bytes.
    value.value.assign(field.phys_size, 0);
    std::copy(prefix.begin(), prefix.end(), value.value.begin());
    node->field = std::move(field);
    node->constants.push_back(std::move(value));
    return node;
  }

  std::unique_ptr<TFilterNode> Between(const TSyntaxNode& syntax) {
    const TSyntaxNode& operand = *syntax.children[0];
    if (operand.kind != TSyntaxKind::kField) {
      Fail("BETWEEN needs a field on its left" + At(syntax.position));
    }
    TFilterField field = Field(operand);
    const TFilterValueClass value_class = ClassOf(field);
    if (value_class == TFilterValueClass::kNone) {
      Fail("the field " + Quoted(field.name) + " cannot be compared" + At(syntax.position));
    }
    auto node = Make(TFilterNodeKind::kBetween, syntax.position);
    // The two bounds become constants[0] and constants[1] in the order written; their order
    // against each other is not checked here.
    for (std::size_t i = 1; i <= 2; ++i) {
      const TSyntaxNode& bound = *syntax.children[i];
      if (bound.kind != TSyntaxKind::kConstant) {
        Fail("BETWEEN needs constants as its bounds" + At(bound.position));
      }
      bool is_null = false;
      node->constants.push_back(Convert(field, bound, is_null));
      if (is_null) Fail("a BETWEEN bound cannot be empty or NULL" + At(bound.position));
    }
    node->negated = syntax.negated;
    node->value_class = value_class;
    node->case_insensitive = value_class == TFilterValueClass::kText && options_.case_insensitive;
    node->field = std::move(field);
    return node;
  }

  std::unique_ptr<TFilterNode> In(const TSyntaxNode& syntax) {
    const TSyntaxNode& operand = *syntax.children[0];
    if (operand.kind != TSyntaxKind::kField) {
      Fail("IN needs a field on its left" + At(syntax.position));
    }
    TFilterField field = Field(operand);
    const TFilterValueClass value_class = ClassOf(field);
    if (value_class == TFilterValueClass::kNone) {
      Fail("the field " + Quoted(field.name) + " cannot be compared" + At(syntax.position));
    }
    auto node = Make(TFilterNodeKind::kIn, syntax.position);
    bool has_null = false;
    // NULL and empty items are left out of constants and only recorded in has_null. Duplicate
    // items are kept.
    for (std::size_t i = 1; i < syntax.children.size(); ++i) {
      const TSyntaxNode& item = *syntax.children[i];
      if (item.kind != TSyntaxKind::kConstant) {
        Fail("an IN list can only hold constants" + At(item.position));
      }
      bool is_null = false;
      TFilterConstant value = Convert(field, item, is_null);
      if (is_null) {
        has_null = true;
      } else {
        node->constants.push_back(std::move(value));
      }
    }
    node->negated = syntax.negated;
    node->value_class = value_class;
    node->case_insensitive = value_class == TFilterValueClass::kText && options_.case_insensitive;
    // A list of only NULLs becomes a plain null test: "x IN (NULL)" is x IS NULL, and "x NOT IN
    // (NULL)" is x IS NOT NULL.
    if (node->constants.empty()) return NullTest(std::move(field), syntax.negated, syntax.position);
    // The field is copied, not moved, because the null test below needs it again.
    node->field = field;
    if (!has_null) return node;
    // x IN (.., NULL) = x IN (..) OR x IS NULL; NOT IN is its negation.
    auto join =
        Make(syntax.negated ? TFilterNodeKind::kAnd : TFilterNodeKind::kOr, syntax.position);
    // For example, "x NOT IN (1, NULL)" gives AND(x NOT IN (1), x IS NOT NULL).
    join->left = std::move(node);
    join->right = NullTest(std::move(field), syntax.negated, syntax.position);
    return join;
  }

  // --- Constants ------------------------------------------------------------

  void CheckTextFits(const TFilterField& field, const std::string& text,
                     std::size_t position) const {
    // A string field holds one character fewer than its stored size, e.g. phys_size 11 allows 10
    // characters, and it holds none when phys_size is 0. Byte fields may use all phys_size bytes.
    const std::size_t capacity = field.type == fld::kString
                                     ? (field.phys_size > 0 ? field.phys_size - 1u : 0u)
                                     : field.phys_size;
    if (text.size() > capacity) {
      Fail("'" + text + "' is longer than the field " + Quoted(field.name) + " (" +
           std::to_string(capacity) + (field.type == fld::kString ? " characters)" : " bytes)") +
           At(position));
    }
  }

  [[noreturn]] static void Mismatch(const TFilterField& field, const TSyntaxNode& constant) {
    Fail(std::string("a ") + ConstantKindName(constant.constant_kind) +
         " constant cannot be compared with the " + TypeName(field) + " field " +
         Quoted(field.name) + At(constant.position));
  }

  [[noreturn]] static void Invalid(const TFilterField& field, const TSyntaxNode& constant) {
    Fail("'" + constant.text + "' is not a valid " + TypeName(field) + " for the field " +
         Quoted(field.name) + At(constant.position));
  }

  // The constant in the field's type; is_null for NULL and for an empty
  // string (which every field stores as null).
  TFilterConstant Convert(const TFilterField& field, const TSyntaxNode& constant,
                          bool& is_null) const {
    TFilterConstant value;
    const TConstantKind kind = constant.constant_kind;
    // The null check comes before any type check, so an empty string is null for every field type,
    // not only for strings.
    is_null =
        kind == TConstantKind::kNull || (kind == TConstantKind::kString && constant.text.empty());
    if (is_null) return value;
    const bool textual = kind == TConstantKind::kString;
    const bool numeric = textual || kind == TConstantKind::kNumber;
    switch (field.type) {
      case fld::kString: {
        if (!textual) Mismatch(field, constant);
        std::string text = constant.text;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.empty()) {
          is_null = true;
          return value;
        }
        CheckTextFits(field, text, constant.position);
        // The text is zero-padded to phys_size, which CheckTextFits has just bounded.
        value.value.assign(field.phys_size, 0);
        std::copy(text.begin(), text.end(), value.value.begin());
        value.text = std::move(text);
        return value;
      }
      case fld::kBytes:
      case fld::kVarBytes:
        if (!textual) Mismatch(field, constant);
        // Byte constants keep trailing blanks and are zero-padded to the field's size.
        CheckTextFits(field, constant.text, constant.position);
        value.value.assign(field.phys_size, 0);
        std::copy(constant.text.begin(), constant.text.end(), value.value.begin());
        return value;
      case fld::kFloat:
        // `numeric` includes strings, so a float field accepts '2.5' as well as 2.5.
        if (!numeric) Mismatch(field, constant);
        if (!ParseNumberText(constant.text, value.real)) Invalid(field, constant);
        value.value.resize(8);
        StoreF64(value.value.data(), value.real);
        return value;
      case fld::kBcd:
        if (!numeric) Mismatch(field, constant);
        ConvertBcd(field, constant, value);
        return value;
      case fld::kBoolean: {
        // A boolean field takes TRUE/FALSE or a string that ParseBooleanText accepts; a number
        // constant is a mismatch. The value is stored as a 2-byte 0 or 1.
        bool flag = constant.boolean_value;
        if (textual) {
          if (!ParseBooleanText(constant.text, flag)) Invalid(field, constant);
        } else if (kind != TConstantKind::kBoolean) {
          Mismatch(field, constant);
        }
        value.integer = flag ? 1 : 0;
        value.value.resize(2);
        StoreU16(value.value.data(), flag ? 1 : 0);
        return value;
      }
      case fld::kDate:
      case fld::kTime: {
        const bool is_date = field.type == fld::kDate;
        std::int32_t parsed = 0;
        // A typed constant of the field's own kind arrives already parsed; a string is parsed now.
        // Anything else is a mismatch, including a number or a TIME constant for a date field.
        if (kind == (is_date ? TConstantKind::kDate : TConstantKind::kTime)) {
          parsed = static_cast<std::int32_t>(constant.integer);
        } else if (!textual) {
          Mismatch(field, constant);
        } else if (!(is_date ? ParseDateText(constant.text, parsed)
                             : ParseTimeText(constant.text, parsed))) {
          Invalid(field, constant);
        }
        value.integer = parsed;
        value.value.resize(4);
        StoreI32(value.value.data(), parsed);
        return value;
      }
      case fld::kTimestamp:
        // A timestamp field also takes a DATE constant, read as time 0 of that day, and strings in
        // the forms ParseFilterTimestamp accepts. A TIME constant is a mismatch.
        if (kind == TConstantKind::kTimestamp) {
          value.real = constant.real;
        } else if (kind == TConstantKind::kDate) {
          value.real = MakeTimestamp(static_cast<std::int32_t>(constant.integer), 0);
        } else if (!textual) {
          Mismatch(field, constant);
        } else if (!ParseFilterTimestamp(constant.text, value.real)) {
          Invalid(field, constant);
        }
        value.value.resize(8);
        StoreF64(value.value.data(), value.real);
        return value;
      default:
        break;
    }
    // The integer types.
    if (!numeric) Mismatch(field, constant);
    std::int64_t min = std::numeric_limits<std::int32_t>::min();
    std::int64_t max = std::numeric_limits<std::int32_t>::max();
    std::size_t bytes = 4;
    if (field.type == fld::kSmallInt) min = -32768, max = 32767, bytes = 2;
    if (field.type == fld::kWord) min = 0, max = 65535, bytes = 2;
    // Unsigned values stay at 4 bytes: anything up to 4294967295 fits in the low 4 bytes of the
    // 64-bit store below.
    if (field.type == fld::kUnsigned) min = 0, max = 4294967295LL;
    if (field.type == fld::kLargeInt) {
      min = std::numeric_limits<std::int64_t>::min();
      max = std::numeric_limits<std::int64_t>::max();
      bytes = 8;
    }
    // The range chosen above is passed to ParseIntegerText; a false result is reported as an
    // invalid value for the field.
    if (!ParseIntegerText(constant.text, min, max, value.integer)) Invalid(field, constant);
    std::uint8_t stored[8];
    // Only the first `bytes` bytes are kept, e.g. a word of 65535 is stored as FF FF.
    StoreI64(stored, value.integer);  // little-endian: the low bytes first
    value.value.assign(stored, stored + bytes);
    return value;
  }

  static void ConvertBcd(const TFilterField& field, const TSyntaxNode& constant,
                         TFilterConstant& value) {
    // The field's scale is capped at kMaxBcdScale before parsing.
    const int field_scale = std::min<int>(field.scale, kMaxBcdScale);
    std::int64_t scaled = 0;
    bool exact = true;
    if (!ParseBcdText(constant.text, field_scale, scaled, exact)) Invalid(field, constant);
    // `exact` is false when the constant has more decimals than the field's scale, e.g. "3.251"
    // for scale 2.
    if (!exact) {
      Fail("'" + constant.text + "' has more decimals than the field " + Quoted(field.name) + " (" +
           std::to_string(field_scale) + ")" + At(constant.position));
    }
    value.integer = scaled;
    // Raises value.integer from the field's scale to kEvaluationBcdScale, one multiplication by 10
    // per step, and fails before a step would overflow int64. For scale 2, 325 becomes 32500; a
    // scale already at or above kEvaluationBcdScale leaves the value unchanged.
    for (int i = field_scale; i < kEvaluationBcdScale; ++i) {
      if (value.integer > std::numeric_limits<std::int64_t>::max() / 10 ||
          value.integer < std::numeric_limits<std::int64_t>::min() / 10) {
        Invalid(field, constant);
      }
      value.integer *= 10;
    }
    value.value.resize(kBcdSize);
    // The stored bytes are built from the unraised value at the field's own scale, not from
    // value.integer.
    ScaledToBcd(scaled, field_scale, value.value.data());
  }

  const TFilterContext& context_;
  TFilterOptions options_;
};

}  // namespace

// Entry point: a new resolver per call, with root set so that a non-boolean whole expression gets
// the root message.
std::unique_ptr<TFilterNode> ResolveFilterSyntax(const TSyntaxNode& root,
                                                 const TFilterContext& context,
                                                 TFilterOptions options) {
  TResolver resolver(context, options);
  return resolver.Condition(root, true);
}

}  // namespace tarn
