// The options the data commands share: reading a selection from the
// command line, FIELD=VALUE assignments, and the help text on value forms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/arguments.h"
#include "tools/record_selection.h"

namespace tarn::tool {

// The value forms and key syntax, appended to the help of every data
// command (a literal, so it joins the commands' help texts).
#define TARN_TOOL_VALUE_HELP                                                         \
  "VALUES are UTF-8 text, converted to the table's code page; a character the\n"     \
  "code page cannot hold, a text longer than its field or a value that does\n"       \
  "not convert is an error, never changed silently. By field type:\n"                \
  "  string, memo             the text (an empty text is null)\n"                    \
  "  binary blob, bytes       base64\n"                                              \
  "  boolean                  true or false (any letter case)\n"                     \
  "  integers, auto-increment decimal, within the type's range\n"                    \
  "  float, money, BCD        decimal number (BCD: at most its decimal places)\n"    \
  "  date, time, timestamp    2024-03-07, 14:30[:05[.250]], 2024-03-07 14:30\n"      \
  "KEY VALUES are the values of an index's leading key fields in key order,\n"       \
  "separated by commas, each converted by its field's type; a value with a\n"        \
  "comma or a quote is written in double quotes as in CSV (\"Smith, J\",7). Fewer\n" \
  "values than the index has fields cover every key that starts with them.\n"

// --index, --range LOW HIGH and --filter (dump, export).
TSelection ReadSelection(const TArguments& arguments);

// --key VALUES, --where EXPR and --index (update, delete): at least one of
// --key and --where is required (TUsageError). --key needs the primary
// index or the one named by --index.
TSelection ReadRecordChoice(const TArguments& arguments);

// One FIELD=VALUE word: the field name up to the first '=', the value after
// it ("" = null). TUsageError for a word without '=' or an empty name.
struct TAssignment {
  std::string field;
  std::string value;
};
std::vector<TAssignment> ReadAssignments(const std::vector<std::string>& words);

}  // namespace tarn::tool
