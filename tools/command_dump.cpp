// `tarn dump DIR/TABLE [--index NAME] [--range LOW HIGH] [--filter EXPR]
// [--format csv|json]`: the records of a table, in the order of an index,
// on standard output.
#include <iostream>

#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/data_options.h"
#include "tools/open_table.h"
#include "tools/record_output.h"
#include "tools/table_wait.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// --range takes two values, LOW and HIGH, from the two following words; every other value option
// takes one.
constexpr TOptionSpec kOptions[] = {
    {"index", 1}, {"range", 2}, {"filter", 1}, {"format", 1}, kWaitOption};

int RunDump(std::span<const std::string> args) {
  const TArguments arguments("dump", args, kOptions);
  ReadWaitOption(arguments);
  arguments.ExpectPositionals(1, 1, "table DIR/TABLE");
  // Without --format the output is CSV; the format is parsed before the table is opened, so a bad
  // format fails without touching the table.
  const TOutputFormat format = ParseOutputFormat(arguments.Value("format").value_or("csv"));
  // ReadSelection reads dump's order and filter options (--index, --range, --filter), where delete
  // uses ReadRecordChoice.
  const TSelection selection = ReadSelection(arguments);
  // The table is opened for reading only.
  TOpenTable table(ParseTableRef(arguments.Positionals().front()), TOpenMode::kRead);
  const TFieldValues values(table.Cursor(), table.Codec());
  // The selection is applied to the cursor before WriteRecords walks it.
  ApplySelection(table, values, selection);
  WriteRecords(table.Cursor(), values, format, std::cout);
  // Flushing before the stream check makes a write error, such as a full disk, show up here as
  // kExitCannotRun instead of passing unnoticed.
  std::cout.flush();
  if (!std::cout) throw TToolError(kExitCannotRun, "cannot write to standard output");
  return kExitOk;
}

}  // namespace

// TARN_TOOL_WAIT_HELP and TARN_TOOL_VALUE_HELP stand beside string literals, so their text is
// joined into the help by literal concatenation.
const TCommand kDumpCommand{
    "dump", "dump DIR/TABLE [--index NAME] [--range LOW HIGH] [--filter EXPR] [--format csv|json]",
    "print a table's records as CSV or JSON",
    "Prints the table's records on standard output, in the order of an index:\n"
    "the one named by --index, else the primary index, else (a table without\n"
    "a primary key) the order they were stored in. The table is read through a\n"
    "shared, read-only cursor: other programs may go on working with it.\n\n"
    "  --index NAME        the order (an index name, any letter case)\n"
    "  --range LOW HIGH    only the records whose key lies from LOW to HIGH,\n"
    "                      both included (see KEY VALUES below); \"\" leaves a\n"
    "                      side open\n"
    "  --filter EXPR       only the records for which the filter expression is\n"
    "                      true (docs/filter_expressions.md), e.g.\n"
    "                      --filter \"Area = 'North' AND Planned\"\n"
    "  --format csv|json   csv (the default) or json\n\n" TARN_TOOL_WAIT_HELP TARN_TOOL_VALUE_HELP
    "\n"
    "CSV: a header row of field names, then one row per record; an empty cell\n"
    "is null; cells with commas, quotes, line breaks or outer blanks are in\n"
    "double quotes. Binary values are base64 in CSV as in JSON.\n"
    "JSON: an array of objects, one per record and line, members in field\n"
    "order; null, numbers and booleans as JSON has them, all else strings.\n",
    RunDump};

}  // namespace tarn::tool
