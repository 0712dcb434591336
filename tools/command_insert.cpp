// `tarn insert DIR/TABLE FIELD=VALUE...`: one new record, through a shared
// cursor with the table's checks and locks.
#include <iostream>

#include "engine/storage/record_values.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/data_options.h"
#include "tools/record_changes.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// The record image is built from the defaults by InitRecord. The assignments are written into it,
// and then it is appended in one call, so a failed check leaves the table unchanged.
int RunInsert(std::span<const std::string> args) {
  const TArguments arguments("insert", args, {});
  arguments.ExpectPositionals(1, SIZE_MAX, "table DIR/TABLE");
  const std::vector<std::string> words(arguments.Positionals().begin() + 1,
                                       arguments.Positionals().end());
  const std::vector<TAssignment> assignments = ReadAssignments(words);
  TOpenTable table(ParseTableRef(arguments.Positionals().front()), TOpenMode::kWrite);
  TDataCursor& cursor = table.Cursor();
  const TFieldValues values(cursor, table.Codec());
  const std::vector<TFieldAssignment> resolved = ResolveAssignments(values, assignments, true);
  // This finds the auto-increment field only to report the value the new record got. If several
  // fields qualify, the last one wins.
  const TFieldDesc* auto_inc = nullptr;
  for (const TFieldDesc& desc : cursor.FieldDescs()) {
    if (desc.IsAutoInc()) auto_inc = &desc;
  }
  // This is set only when the auto-increment field is assigned a non-null value. "FIELD=" (null)
  // still lets the table assign the number.
  bool keeps_auto_inc = false;
  for (const TFieldAssignment& assignment : resolved) {
    if (assignment.desc->IsAutoInc() && assignment.value) keeps_auto_inc = true;
  }
  std::vector<std::uint8_t> image(cursor.RecordSize());
  cursor.InitRecord(image.data());
  // Suppression is set before AppendRecord so that a given auto-increment value is stored rather
  // than replaced.
  cursor.SuppressAutoInc(keeps_auto_inc);
  try {
    ApplyAssignments(values, resolved, image.data());
    cursor.AppendRecord(image.data(), true);
  } catch (...) {
    cursor.FreeAllBlobs(true);
    throw;
  }
  cursor.FreeAllBlobs(true);
  // The table is closed before the message, so "inserted" is printed only after the close has
  // succeeded.
  table.Close();
  std::cout << "inserted 1 record into " << table.Name();
  // The value is read back from the image after AppendRecord, so it is the number the table
  // assigned or the one given.
  if (auto_inc != nullptr) {
    std::cout << " (" << values.NameOf(*auto_inc) << ' '
              << *GetFieldInt32(image.data(), image.size(), *auto_inc) << ')';
  }
  std::cout << '\n';
  return kExitOk;
}

}  // namespace

const TCommand kInsertCommand{
    "insert", "insert DIR/TABLE FIELD=VALUE...", "add one record",
    "Adds one record with the given field values; the other fields get their\n"
    "defaults (or stay null). FIELD is a field name in any letter case (the\n"
    "name ends at the first '='; quote names with blanks for the shell:\n"
    "\"Free text=...\"); FIELD= with nothing after it sets null. An\n"
    "auto-increment field is assigned by the table unless a value is given;\n"
    "the value the record got is printed.\n\n"
    "The table is opened shared, as the program opens it: the record goes in\n"
    "under the table's write lock and with its checks (required fields,\n"
    "minimum and maximum values, unique keys), and other workstations see it\n"
    "at once. A check that fails changes nothing.\n\n" TARN_TOOL_VALUE_HELP,
    RunInsert};

}  // namespace tarn::tool
