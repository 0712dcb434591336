// Which records a data command works on, and in which order: an index, a
// range of keys on it, and a filter expression.
//
// Order: the named index (any letter case), else the primary index, else,
// for a table without a primary key, natural order (the order records were
// stored in).
//
// Key values (--range bounds, --key): the values of the index's leading key
// fields in key order, separated by commas and converted by each field's
// type as field_values.h describes; a value holding a comma or a quote is
// written in double quotes with quotes doubled, as in CSV ("Smith, J",7).
// An empty value between commas is null. A bound with fewer values than
// the index has fields covers every key starting with them. Both bounds of
// a range are inclusive; an empty bound ("") leaves that side open.
//
// Filter: the engine's filter expression language
// (docs/filter_expressions.md), text in UTF-8.
//
// Errors: TToolError (exit 1) for an unknown index, a range or key without
// an index, too many values and values that do not convert; the engine's
// TARN_INVALIDFILTER for a filter it cannot parse.
#pragma once

#include <optional>
#include <string>

#include "tools/field_values.h"
#include "tools/open_table.h"

namespace tarn::tool {

struct TSelection {
  std::optional<std::string> index;  // UTF-8 index name
  bool ranged = false;               // low and high hold a range
  std::string low;                   // key values, "" = open
  std::string high;
  std::optional<std::string> filter;  // expression in UTF-8
  // What the range came from, for messages ("--range", "--key").
  std::string range_option = "--range";
};

// Selects the index, sets the range and activates the filter on the
// table's cursor, and stands before the first selected record.
void ApplySelection(TOpenTable& table, const TFieldValues& values, const TSelection& selection);

}  // namespace tarn::tool
