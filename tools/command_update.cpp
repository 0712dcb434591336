// `tarn update DIR/TABLE (--key VALUES [--index NAME] | --where EXPR)
// FIELD=VALUE...`: changes field values of the chosen records, each under its
// record lock.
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

// Key, index and where each take one value; the wait option is shared with the other waiting
// commands.
constexpr TOptionSpec kOptions[] = {{"key", 1}, {"index", 1}, {"where", 1}, kWaitOption};

int RunUpdate(std::span<const std::string> args) {
  const TArguments arguments("update", args, kOptions);
  // The wait option is read before the positionals and the selection are checked.
  ReadWaitOption(arguments);
  arguments.ExpectPositionals(1, SIZE_MAX, "table DIR/TABLE");
  // The record choice is read from the options before the table opens, so a bad combination fails
  // without touching the table.
  const TSelection selection = ReadRecordChoice(arguments);
  const std::vector<std::string> words(arguments.Positionals().begin() + 1,
                                       arguments.Positionals().end());
  // At least one assignment is required, unlike insert, which accepts none.
  if (words.empty()) throw TUsageError("missing FIELD=VALUE assignments");
  const std::vector<TAssignment> assignments = ReadAssignments(words);
  TOpenTable table(ParseTableRef(arguments.Positionals().front()), TOpenMode::kWrite);
  TDataCursor& cursor = table.Cursor();
  const TFieldValues values(cursor, table.Codec());
  // Assignments are resolved against the fields before any record is chosen or written, so a bad
  // field name or value changes nothing.
  const std::vector<TFieldAssignment> resolved = ResolveAssignments(values, assignments, false);
  // All matching records are collected before the first change, so changing one record cannot
  // alter which records are chosen.
  ApplySelection(table, values, selection);
  std::vector<TSelectedRecord> records = CollectSelected(cursor);
  if (records.empty()) {
    // Zero matches is a failure (exit 1) rather than a success with nothing done.
    throw TToolError(kExitFailed, "no record of '" + table.Name() + "' matches; nothing changed");
  }
  // ChangeEach calls the lambda once per selected record with that record's image and returns how
  // many records were changed.
  const std::int64_t done =
      ChangeEach(table, records, "updated", [&](std::vector<std::uint8_t>& image) {
        ApplyAssignments(values, resolved, image.data());
        // The new values are written into the image, then ModifyRecord applies the record under
        // the table's checks.
        cursor.ModifyRecord(image.data(), true, true);
      });
  // The table is closed before the message, so the count is printed only after a successful close.
  table.Close();
  std::cout << "updated " << done << (done == 1 ? " record" : " records") << " of " << table.Name()
            << '\n';
  return kExitOk;
}

}  // namespace

const TCommand kUpdateCommand{
    "update", "update DIR/TABLE (--key VALUES [--index NAME] | --where EXPR) FIELD=VALUE...",
    "change field values of chosen records",
    "Sets the given fields of every chosen record (FIELD=VALUE as for insert;\n"
    "FIELD= sets null). The records are chosen by\n"
    "  --key VALUES    key values of the primary index, or of the index named\n"
    "                  by --index NAME (see KEY VALUES below): the records whose\n"
    "                  key is, or starts with, those values\n"
    "  --where EXPR    a filter expression (docs/filter_expressions.md), e.g.\n"
    "                  --where \"Service = 'Heating' AND Date < '2024-01-01'\"\n"
    "Both together choose the records that satisfy both. A table without a\n"
    "primary key is changed with --where or --index NAME --key. The record's\n"
    "auto-increment value cannot be changed. Choosing no record is a failure\n"
    "(exit 1).\n\n"
    "Values are checked before anything is written. Each record is then\n"
    "changed as the program changes it: under its record lock, with the\n"
    "table's checks (required, minimum, maximum, unique keys). A record\n"
    "another program holds locked is tried for about half a second, then\n"
    "reported (\"... is in use by another user\", exit 1); the message says how\n"
    "many records had been changed before.\n\n" TARN_TOOL_WAIT_HELP TARN_TOOL_VALUE_HELP,
    RunUpdate};

}  // namespace tarn::tool
