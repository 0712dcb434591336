/*
 * Turns parsed command-line options into a TSelection, for the listing commands through
 * ReadSelection or the changing commands through ReadRecordChoice, and splits FIELD=VALUE words
 * into assignments. Any malformed option raises TUsageError before a table is touched.
 */
#include "tools/data_options.h"

#include "tools/tool_error.h"

namespace tarn::tool {

TSelection ReadSelection(const TArguments& arguments) {
  TSelection selection;
  selection.index = arguments.Value("index");
  if (const auto range = arguments.Values("range")) {
    selection.ranged = true;
    // The first two values of --range become the bounds, and ranged marks that low and high are
    // set.
    selection.low = (*range)[0];
    selection.high = (*range)[1];
  }
  selection.filter = arguments.Value("filter");
  if (selection.filter && selection.filter->empty()) {
    throw TUsageError("--filter needs an expression");
  }
  return selection;
}

TSelection ReadRecordChoice(const TArguments& arguments) {
  TSelection selection;
  selection.index = arguments.Value("index");
  if (const auto key = arguments.Value("key")) {
    if (key->empty()) throw TUsageError("--key needs key values");
    // --key VALUES becomes a range whose low and high bounds are the same, and range_option
    // records which option produced it.
    selection.ranged = true;
    selection.low = *key;
    selection.high = *key;
    selection.range_option = "--key";
  } else if (selection.index) {
    throw TUsageError("--index chooses the index of --key; give --key VALUES");
  }
  selection.filter = arguments.Value("where");
  if (selection.filter && selection.filter->empty()) {
    throw TUsageError("--where needs an expression");
  }
  if (!selection.ranged && !selection.filter) {
    throw TUsageError("choose the records with --key VALUES or --where EXPR");
  }
  return selection;
}

std::vector<TAssignment> ReadAssignments(const std::vector<std::string>& words) {
  std::vector<TAssignment> assignments;
  for (const std::string& word : words) {
    // Only the first '=' splits the word, so "note=a=b" gives field "note" and value "a=b", and
    // "x=" gives an empty value.
    const auto eq = word.find('=');
    if (eq == std::string::npos) {
      throw TUsageError("'" + OneLine(word) + "' is no FIELD=VALUE assignment");
    }
    if (eq == 0) throw TUsageError("'" + OneLine(word) + "' names no field");
    assignments.push_back({word.substr(0, eq), word.substr(eq + 1)});
  }
  return assignments;
}

}  // namespace tarn::tool
