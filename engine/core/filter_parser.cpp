/*
 * Turns a filter text into a syntax tree in two passes. Tokenize splits the whole text into tokens
 * and always ends the list with one end token. TParser then descends over that list with one
 * method per grammar level and builds TSyntaxNode trees. Every error raises EFilterSyntaxError
 * with a 1-based position, so no partial tree is ever returned. Depth is bounded twice: Join
 * checks each new operator node against kMaxFilterDepth, and TNestingGuard counts the parentheses
 * and NOTs still open on the call stack. Typed DATE, TIME and TIMESTAMP constants are checked and
 * converted here; field names are not.
 */
#include "engine/filter/filter_parser.h"

#include <string>
#include <vector>

#include "engine/lib/value_text.h"

namespace tarn {
namespace {

// Keywords are not told apart from names at this stage: they stay kName tokens and are recognised
// later by IsWord.
enum class TTokenKind {
  kEnd,
  kName,        // bare name or keyword
  kQuotedName,  // "..."
  kString,      // '...'
  kNumber,
  kOperator,  // = <> < > <= >=
  kSign,      // + -
  kLeftParen,
  kRightParen,
  kComma,
};

// `source` views the caller's text, so a token is valid only while that text is. For strings and
// quoted names it includes the quotes and is used in error messages, while `text` is what goes
// into the tree.
struct TToken {
  TTokenKind kind = TTokenKind::kEnd;
  std::string text;          // unescaped for strings and quoted names
  std::string_view source;   // as written
  std::size_t position = 0;  // 1-based
};

// Suffix for error messages; callers pass a 1-based position.
std::string At(std::size_t position) { return " at position " + std::to_string(position); }

[[noreturn]] void Fail(const std::string& message) { throw EFilterSyntaxError(message); }

// A character for a message: 'c', or its code when it does not print.
std::string CharText(char c) {
  // Control bytes and 127 are shown by their code, e.g. a NUL as "0x00". Every other byte,
  // 128..255 included, is shown as itself.
  const auto code = static_cast<unsigned char>(c);
  if (code >= 32 && code != 127) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[code >> 4] + kHex[code & 15];
}

bool IsNameStart(unsigned char c) noexcept {
  // Bytes 128..254 count as letters, so a name written in an 8-bit code page reads as one name.
  // Byte 255 does not, and it ends up as an unexpected character.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads a quoted run starting at text[pos] (the opening quote); the quote
// character doubled stands for itself.
std::string ReadQuoted(std::string_view text, std::size_t& pos, const char* what) {
  const char quote = text[pos];
  const std::size_t start = pos++;
  std::string value;
  // On return, pos is just past the closing quote, e.g. 'it''s' gives it's. If the text ends
  // before a lone closing quote, the error points at the opening quote.
  for (;;) {
    if (pos >= text.size()) Fail(std::string("unterminated ") + what + At(start + 1));
    if (text[pos] == quote) {
      if (pos + 1 < text.size() && text[pos + 1] == quote) {
        value.push_back(quote);
        pos += 2;
        continue;
      }
      ++pos;
      return value;
    }
    // A NUL byte is rejected even inside quotes.
    if (text[pos] == '\0') Fail("unexpected character " + CharText('\0') + At(pos + 1));
    value.push_back(text[pos++]);
  }
}

// Scans left to right, skipping blanks before each token. The list always ends with a kEnd token
// positioned one past the end of the text, which Peek and Take rely on.
std::vector<TToken> Tokenize(std::string_view text) {
  std::vector<TToken> tokens;
  std::size_t pos = 0;
  while (true) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    TToken token;
    token.position = pos + 1;
    const std::size_t start = pos;
    if (pos >= text.size()) {
      token.kind = TTokenKind::kEnd;
      tokens.push_back(std::move(token));
      return tokens;
    }
    const char c = text[pos];
    if (c == '\'') {
      token.kind = TTokenKind::kString;
      token.text = ReadQuoted(text, pos, "string constant");
    } else if (c == '"') {
      token.kind = TTokenKind::kQuotedName;
      token.text = ReadQuoted(text, pos, "field name");
      // An empty quoted name is rejected here. An empty string constant passes on, and the
      // resolver reads it as null.
      if (token.text.empty()) Fail("empty field name" + At(token.position));
    } else if (IsNameStart(static_cast<unsigned char>(c))) {
      token.kind = TTokenKind::kName;
      while (pos < text.size() &&
             (IsNameStart(static_cast<unsigned char>(text[pos])) || IsDigit(text[pos]))) {
        ++pos;
      }
      token.text = std::string(text.substr(start, pos - start));
    } else if (IsDigit(c) || (c == '.' && pos + 1 < text.size() && IsDigit(text[pos + 1]))) {
      token.kind = TTokenKind::kNumber;
      while (pos < text.size() && IsDigit(text[pos])) ++pos;
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && IsDigit(text[pos])) ++pos;
      }
      // The exponent is taken only when digits follow its optional sign. "1e5" and "2E-3" are
      // single numbers, while in "1e" or "1e+" the number ends at "1" and the rest is read as new
      // tokens ("e" as a name).
      if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t exponent = pos + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
          ++exponent;
        }
        if (exponent < text.size() && IsDigit(text[exponent])) {
          pos = exponent;
          while (pos < text.size() && IsDigit(text[pos])) ++pos;
        }
      }
      token.text = std::string(text.substr(start, pos - start));
    } else if (c == '<' || c == '>' || c == '=') {
      token.kind = TTokenKind::kOperator;
      ++pos;
      // Longest match wins: "<>", "<=" and ">=" are single operators. "=<" gives two operators,
      // and the parser then fails on the second one.
      if (c == '<' && pos < text.size() && (text[pos] == '>' || text[pos] == '=')) ++pos;
      if (c == '>' && pos < text.size() && text[pos] == '=') ++pos;
      token.text = std::string(text.substr(start, pos - start));
    } else if (c == '+' || c == '-') {
      token.kind = TTokenKind::kSign;
      token.text = std::string(1, c);
      ++pos;
    } else if (c == '(' || c == ')' || c == ',') {
      token.kind = c == '('   ? TTokenKind::kLeftParen
                   : c == ')' ? TTokenKind::kRightParen
                              : TTokenKind::kComma;
      token.text = std::string(1, c);
      ++pos;
    } else {
      // Any other byte, e.g. "!" or ";", is an error.
      Fail("unexpected character " + CharText(c) + At(token.position));
    }
    token.source = text.substr(start, pos - start);
    tokens.push_back(std::move(token));
  }
}

// Only bare names can be keywords, so a quoted "AND" is always a field name.
bool IsWord(const TToken& token, std::string_view word) {
  return token.kind == TTokenKind::kName && IsKeywordText(token.text, word);
}

// DATE, TIME and TIMESTAMP are not listed here, so they can still be used as field names (see
// NameOperand).
bool IsReserved(const TToken& token) {
  static constexpr std::string_view kReserved[] = {"AND",     "OR", "NOT",  "IS",   "NULL",
                                                   "BETWEEN", "IN", "TRUE", "FALSE"};
  for (std::string_view word : kReserved) {
    if (IsWord(token, word)) return true;
  }
  return false;
}

// Counts the nodes on the longest path down from `node`, where a leaf counts 1. It walks the whole
// subtree on every call.
int Depth(const TSyntaxNode& node) {
  int depth = 0;
  for (const auto& child : node.children) depth = std::max(depth, Depth(*child));
  return depth + 1;
}

class TParser {
 public:
  explicit TParser(std::vector<TToken> tokens) : tokens_(std::move(tokens)) {}

  // The top level is an OR chain. Any token left over after it, such as a stray ")", is an error.
  std::unique_ptr<TSyntaxNode> ParseAll() {
    auto root = ParseOr();
    if (Peek().kind != TTokenKind::kEnd) Unexpected(Peek());
    return root;
  }

 private:
  const TToken& Peek(std::size_t ahead = 0) const {
    // The index is clamped to the last slot, so reading past the end returns the end token. This
    // makes lookahead like Peek(1) never index past the vector.
    const std::size_t index = std::min(next_ + ahead, tokens_.size() - 1);
    return tokens_[index];
  }
  const TToken& Take() {
    // Once the end token is reached, Take stays on it. The returned reference stays valid because
    // tokens_ is never changed after construction.
    const TToken& token = tokens_[next_];
    if (next_ + 1 < tokens_.size()) ++next_;
    return token;
  }

  // The end token gets its own message; any other token is quoted as written, e.g. "unexpected ')'
  // at position 12".
  [[noreturn]] static void Unexpected(const TToken& token) {
    if (token.kind == TTokenKind::kEnd) {
      Fail("unexpected end of the expression" + At(token.position));
    }
    Fail("unexpected '" + std::string(token.source) + "'" + At(token.position));
  }

  void Expect(TTokenKind kind) {
    if (Peek().kind != kind) Unexpected(Peek());
    Take();
  }

  std::unique_ptr<TSyntaxNode> Make(TSyntaxKind kind, std::size_t position) {
    auto node = std::make_unique<TSyntaxNode>();
    node->kind = kind;
    node->position = position;
    return node;
  }

  // Joins children into an operator node and keeps the tree within the
  // depth limit.
  std::unique_ptr<TSyntaxNode> Join(std::unique_ptr<TSyntaxNode> node) {
    // Operator nodes are checked as they are built. In a left-deep chain like "a AND b AND c ...",
    // each link adds one level, so the chain fails as soon as it exceeds kMaxFilterDepth.
    if (Depth(*node) > kMaxFilterDepth) {
      Fail("filter expression is nested too deeply" + At(node->position));
    }
    return node;
  }

  // Parentheses create no node, so Depth cannot see "((((a))))". The guard counts each open
  // parenthesis and NOT on the call stack and fails before recursing deeper. Its destructor gives
  // the count back whether the level returns or throws.
  struct TNestingGuard {
    explicit TNestingGuard(TParser& parser, std::size_t position) : parser_(parser) {
      if (++parser_.nesting_ > kMaxFilterDepth) {
        Fail("filter expression is nested too deeply" + At(position));
      }
    }
    ~TNestingGuard() { --parser_.nesting_; }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;
    TParser& parser_;
  };

  // OR binds more loosely than AND, and both associate to the left: "a OR b OR c" becomes OR(OR(a,
  // b), c).
  std::unique_ptr<TSyntaxNode> ParseOr() {
    auto left = ParseAnd();
    while (IsWord(Peek(), "OR")) {
      auto node = Make(TSyntaxKind::kOr, Take().position);
      node->children.push_back(std::move(left));
      node->children.push_back(ParseAnd());
      left = Join(std::move(node));
    }
    return left;
  }

  std::unique_ptr<TSyntaxNode> ParseAnd() {
    auto left = ParseNot();
    while (IsWord(Peek(), "AND")) {
      auto node = Make(TSyntaxKind::kAnd, Take().position);
      node->children.push_back(std::move(left));
      node->children.push_back(ParseNot());
      left = Join(std::move(node));
    }
    return left;
  }

  std::unique_ptr<TSyntaxNode> ParseNot() {
    if (!IsWord(Peek(), "NOT")) return ParsePredicate();
    const std::size_t position = Take().position;
    // Each NOT holds a guard while its operand is parsed, so "NOT NOT ... x" counts toward the
    // nesting limit.
    TNestingGuard guard(*this, position);
    auto node = Make(TSyntaxKind::kNot, position);
    node->children.push_back(ParseNot());
    return Join(std::move(node));
  }

  std::unique_ptr<TSyntaxNode> ParsePredicate() {
    auto operand = ParseOperand();
    // `token` refers into tokens_ and stays valid after Take, because the vector never changes.
    const TToken& token = Peek();
    if (token.kind == TTokenKind::kOperator) {
      auto node = Make(TSyntaxKind::kCompare, Take().position);
      const std::string& op = token.text;
      // The tokenizer produces only these six operator texts, so the last branch is ">=".
      node->op = op == "="    ? TFilterOp::kEqual
                 : op == "<>" ? TFilterOp::kNotEqual
                 : op == "<"  ? TFilterOp::kLess
                 : op == ">"  ? TFilterOp::kGreater
                 : op == "<=" ? TFilterOp::kLessEqual
                              : TFilterOp::kGreaterEqual;
      node->children.push_back(std::move(operand));
      node->children.push_back(ParseOperand());
      // A comparison takes exactly one operator. In "a = 1 = 2", the second "=" is left over and
      // ParseAll fails on it.
      return Join(std::move(node));
    }
    if (IsWord(token, "IS")) {
      auto node = Make(TSyntaxKind::kIsNull, Take().position);
      if (IsWord(Peek(), "NOT")) {
        Take();
        node->negated = true;
      }
      if (!IsWord(Peek(), "NULL")) Unexpected(Peek());
      Take();
      node->children.push_back(std::move(operand));
      return Join(std::move(node));
    }
    // A NOT after an operand is consumed only when BETWEEN or IN follows. Otherwise it is left in
    // place and the caller fails on it, as in "a NOT = 1".
    const bool negated =
        IsWord(token, "NOT") && (IsWord(Peek(1), "BETWEEN") || IsWord(Peek(1), "IN"));
    if (negated) Take();
    if (IsWord(Peek(), "BETWEEN")) {
      auto node = Make(TSyntaxKind::kBetween, Take().position);
      node->negated = negated;
      node->children.push_back(std::move(operand));
      node->children.push_back(ParseOperand());
      // The AND between the bounds is taken here. So "x BETWEEN 1 AND 2 AND y" is a BETWEEN
      // followed by a logical AND with y.
      if (!IsWord(Peek(), "AND")) Unexpected(Peek());
      Take();
      node->children.push_back(ParseOperand());
      return Join(std::move(node));
    }
    if (IsWord(Peek(), "IN")) {
      auto node = Make(TSyntaxKind::kIn, Take().position);
      node->negated = negated;
      node->children.push_back(std::move(operand));
      Expect(TTokenKind::kLeftParen);
      // An IN list has at least one item. Items may be any operand; the resolver later rejects
      // everything except constants.
      node->children.push_back(ParseOperand());
      while (Peek().kind == TTokenKind::kComma) {
        Take();
        node->children.push_back(ParseOperand());
      }
      Expect(TTokenKind::kRightParen);
      return Join(std::move(node));
    }
    return operand;
  }

  std::unique_ptr<TSyntaxNode> ParseOperand() {
    const TToken& token = Peek();
    switch (token.kind) {
      case TTokenKind::kLeftParen: {
        Take();
        // The parenthesised expression is returned as it is, with no node of its own, so only the
        // guard counts this level.
        TNestingGuard guard(*this, token.position);
        auto inner = ParseOr();
        Expect(TTokenKind::kRightParen);
        return inner;
      }
      case TTokenKind::kQuotedName: {
        auto node = Make(TSyntaxKind::kField, Take().position);
        node->text = token.text;
        return node;
      }
      case TTokenKind::kString:
        return Constant(TConstantKind::kString, Take());
      case TTokenKind::kNumber:
        return Constant(TConstantKind::kNumber, Take());
      case TTokenKind::kSign: {
        const TToken& sign = Take();
        // A sign must be followed directly by a number token. "+" is dropped, "-" is prefixed to
        // the number text, and the constant takes the sign's position.
        if (Peek().kind != TTokenKind::kNumber) Unexpected(Peek());
        auto node = Constant(TConstantKind::kNumber, Take());
        node->position = sign.position;
        if (sign.text == "-") node->text = "-" + node->text;
        return node;
      }
      case TTokenKind::kName:
        return NameOperand();
      default:
        // Unexpected never returns, so nothing is needed after the switch.
        Unexpected(token);
    }
  }

  std::unique_ptr<TSyntaxNode> NameOperand() {
    const TToken& token = Peek();
    if (IsWord(token, "TRUE") || IsWord(token, "FALSE")) {
      auto node = Constant(TConstantKind::kBoolean, Take());
      node->boolean_value = IsWord(token, "TRUE");
      return node;
    }
    if (IsWord(token, "NULL")) return Constant(TConstantKind::kNull, Take());
    // Any other reserved word cannot stand as an operand, e.g. an expression that starts with
    // "AND".
    if (IsReserved(token)) Unexpected(token);
    // DATE, TIME and TIMESTAMP act as keywords only before a string token. In "DATE = 1", DATE is
    // read as a field name.
    if (Peek(1).kind == TTokenKind::kString) {
      if (IsWord(token, "DATE")) return TypedConstant(TConstantKind::kDate);
      if (IsWord(token, "TIME")) return TypedConstant(TConstantKind::kTime);
      if (IsWord(token, "TIMESTAMP")) return TypedConstant(TConstantKind::kTimestamp);
    }
    auto node = Make(TSyntaxKind::kField, Take().position);
    node->text = token.text;
    return node;
  }

  std::unique_ptr<TSyntaxNode> Constant(TConstantKind kind, const TToken& token) {
    auto node = Make(TSyntaxKind::kConstant, token.position);
    node->constant_kind = kind;
    // For strings, `text` is already unescaped; for numbers, it is the digits as written, which
    // the resolver converts later.
    node->text = token.text;
    return node;
  }

  std::unique_ptr<TSyntaxNode> TypedConstant(TConstantKind kind) {
    // Takes the keyword and then the string. The node keeps the keyword's position, so error
    // messages point at the keyword.
    const std::size_t position = Take().position;
    auto node = Constant(kind, Take());
    node->position = position;
    // The result goes into `integer` (a day number or milliseconds) or into `real` (a timestamp).
    // A text that does not parse fails, with the text quoted in the message.
    bool ok = false;
    const char* what = "date";
    if (kind == TConstantKind::kDate) {
      std::int32_t day = 0;
      ok = ParseDateText(node->text, day);
      node->integer = day;
    } else if (kind == TConstantKind::kTime) {
      std::int32_t ms = 0;
      ok = ParseTimeText(node->text, ms);
      node->integer = ms;
      what = "time";
    } else {
      ok = ParseFilterTimestamp(node->text, node->real);
      what = "timestamp";
    }
    if (!ok) Fail("'" + node->text + "' is not a valid " + what + At(position));
    return node;
  }

  std::vector<TToken> tokens_;
  // next_ is the index of the next unread token; nesting_ is the number of open parentheses and
  // NOTs, maintained by TNestingGuard.
  std::size_t next_ = 0;
  int nesting_ = 0;
};

}  // namespace

bool ParseFilterTimestamp(std::string_view text, double& timestamp) {
  // Only the first "T" or "t" is turned into a blank, so a date and time joined by "T" parse like
  // ones joined by a blank. If the text does not parse as a timestamp, it is tried as a date
  // alone, giving that day at time 0.
  std::string normal(text);
  const std::size_t t = normal.find_first_of("Tt");
  if (t != std::string::npos) normal[t] = ' ';
  if (ParseTimestampText(normal, timestamp)) return true;
  std::int32_t day = 0;
  if (!ParseDateText(normal, day)) return false;
  timestamp = MakeTimestamp(day, 0);
  return true;
}

const char* FilterOpText(TFilterOp op) noexcept {
  // Maps each operator back to the text the parser accepts for it, and returns "?" for a value
  // outside the enum.
  switch (op) {
    case TFilterOp::kEqual:
      return "=";
    case TFilterOp::kNotEqual:
      return "<>";
    case TFilterOp::kLess:
      return "<";
    case TFilterOp::kGreater:
      return ">";
    case TFilterOp::kLessEqual:
      return "<=";
    case TFilterOp::kGreaterEqual:
      return ">=";
  }
  return "?";
}

std::unique_ptr<TSyntaxNode> ParseFilterText(std::string_view text) {
  std::vector<TToken> tokens = Tokenize(text);
  // Tokenize always returns at least the end token, so a single token means the text held only
  // blanks. Tokenizer errors are raised before this check.
  if (tokens.size() == 1) return nullptr;  // only the end token: blank text
  TParser parser(std::move(tokens));
  return parser.ParseAll();
}

}  // namespace tarn
