// `tarn delete DIR/TABLE (--key VALUES [--index NAME] | --where EXPR)`:
// deletes the chosen records, each under its record lock.
#include <iostream>

#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/data_options.h"
#include "tools/record_changes.h"
#include "tools/table_ref.h"
#include "tools/table_wait.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// kWaitOption is the shared wait option, read by ReadWaitOption.
constexpr TOptionSpec kOptions[] = {{"key", 1}, {"index", 1}, {"where", 1}, kWaitOption};

int RunDelete(std::span<const std::string> args) {
  const TArguments arguments("delete", args, kOptions);
  // The wait option is read before the positional check and before the table is opened.
  ReadWaitOption(arguments);
  arguments.ExpectPositionals(1, 1, "table DIR/TABLE");
  // The record choice (--key with --index, or --where) is read before the table is opened for
  // writing, so a bad choice fails without opening it.
  const TSelection selection = ReadRecordChoice(arguments);
  TOpenTable table(ParseTableRef(arguments.Positionals().front()), TOpenMode::kWrite);
  TDataCursor& cursor = table.Cursor();
  const TFieldValues values(cursor, table.Codec());
  ApplySelection(table, values, selection);
  // The chosen records are collected in full first; deletion then works from this list, not from
  // the cursor's walk.
  std::vector<TSelectedRecord> records = CollectSelected(cursor);
  // An empty choice ends with kExitFailed, and the table is left unchanged.
  if (records.empty()) {
    throw TToolError(kExitFailed, "no record of '" + table.Name() + "' matches; nothing changed");
  }
  // ChangeEach runs the lambda for each collected record and answers how many it finished; the
  // lambda deletes using the record image it is handed.
  const std::int64_t done = ChangeEach(
      table, records, "deleted",
      [&](std::vector<std::uint8_t>& image) { cursor.DeleteRecord(image.data(), true); });
  // The table is closed before the summary line is printed.
  table.Close();
  std::cout << "deleted " << done << (done == 1 ? " record" : " records") << " of " << table.Name()
            << '\n';
  return kExitOk;
}

}  // namespace

const TCommand kDeleteCommand{
    "delete", "delete DIR/TABLE (--key VALUES [--index NAME] | --where EXPR)",
    "delete chosen records",
    "Deletes every chosen record, with its memo and blob values. The records\n"
    "are chosen as for update:\n"
    "  --key VALUES    key values of the primary index, or of the index named\n"
    "                  by --index NAME (see KEY VALUES below)\n"
    "  --where EXPR    a filter expression (docs/filter_expressions.md)\n"
    "Choosing no record is a failure (exit 1). Nothing else is deleted with a\n"
    "record: deleting a request leaves its events (delete them with\n"
    "tarn delete DIR/Event --index ID --key N).\n\n"
    "Each record is deleted under its record lock; a record another program\n"
    "holds locked is tried for about half a second, then reported (exit 1);\n"
    "the message says how many records had been deleted before.\n\n" TARN_TOOL_WAIT_HELP
        TARN_TOOL_VALUE_HELP,
    RunDelete};

}  // namespace tarn::tool
