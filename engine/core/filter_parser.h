// Parsing of filter expression texts into syntax trees.
//
// Grammar (keywords in any letter case; blanks, tabs and line breaks
// separate tokens):
//   expression := or
//   or         := and { OR and }
//   and        := not { AND not }
//   not        := NOT not | predicate
//   predicate  := operand [ compare-op operand
//                         | IS [NOT] NULL
//                         | [NOT] BETWEEN operand AND operand
//                         | [NOT] IN "(" operand { "," operand } ")" ]
//   operand    := field | constant | "(" expression ")"
//   compare-op := "=" | "<>" | "<" | ">" | "<=" | ">="
//   field      := bare-name | '"' characters with "" for a quote '"'
//   constant   := "'" characters with '' for a quote "'"
//               | [ "+" | "-" ] number | TRUE | FALSE | NULL
//               | DATE string | TIME string | TIMESTAMP string
// A bare name starts with a letter, "_" or a character 128..254 and goes on
// with those and digits. AND, OR, NOT, IS, NULL, BETWEEN, IN, TRUE and FALSE
// are reserved; DATE, TIME and TIMESTAMP are keywords only when a string
// constant follows, so fields of those names need no quotes.
//
// The parser checks only the syntax and the form of typed date and time
// constants; field names and types are checked when the tree is resolved.
#pragma once

#include <memory>
#include <string_view>

#include "engine/filter/filter_syntax.h"

namespace tarn {

// Deepest nesting of a tree (parentheses, NOT and chains of AND / OR all
// count), so that evaluating a hostile text cannot exhaust the stack.
inline constexpr int kMaxFilterDepth = 512;

// Parses a text. Null for a text that holds only blanks. Raises
// EFilterSyntaxError for a text that is not an expression, e.g.
// "unexpected ')' at position 12".
std::unique_ptr<TSyntaxNode> ParseFilterText(std::string_view text);

// The text of a timestamp constant: a date and a time separated by blanks or
// by "T" ("2024-03-07T14:30"), or a date alone (midnight).
bool ParseFilterTimestamp(std::string_view text, double& timestamp);

}  // namespace tarn
