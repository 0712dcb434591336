// `tarn repair DIR/TABLE`: rebuilds a damaged table's indexes and chains
// from its records (table_repair.h).
#include <iostream>

#include "engine/maintenance/table_repair.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// RepairTable does all the work, including the backups and the rollback. The command only prints
// its results, and any exception passes to the caller to set the exit status.
int RunRepair(std::span<const std::string> args) {
  const TArguments arguments("repair", args, {});
  arguments.ExpectPositionals(1, 1, "a table DIR/TABLE");
  // The reference is parsed before anything is opened, so a malformed DIR/TABLE fails without
  // touching any file.
  const TTableRef table = ParseTableRef(arguments.Positionals()[0]);
  const TRepairResult result = RepairTable(table);
  // The backups are printed first, then one line per action, then the final "repaired" line.
  for (const std::string& backup : result.backups) std::cout << "backup: " << backup << '\n';
  for (const std::string& action : result.actions) std::cout << action << '\n';
  std::cout << table.directory << table.StoredName() << ": repaired\n";
  return kExitOk;
}

}  // namespace

const TCommand kRepairCommand{
    "repair", "repair DIR/TABLE", "rebuild a damaged table's indexes from its records",
    "Opens the table alone (no other program may have it open), copies its\n"
    "files to TABLE.DBK, TABLE.IBK and TABLE.BBK beside them, and then:\n"
    "  - rebuilds the data file's free-slot chain when it is broken, and\n"
    "    raises the last auto-increment value to the highest one in use;\n"
    "  - sets to null every blob value whose chain of blocks is broken, and\n"
    "    rebuilds the blob file's free-block chain when it is broken;\n"
    "  - empties every index and rebuilds it from the live records, keeping\n"
    "    the index definitions (the word index starts empty).\n"
    "Everything is written and flushed before the files close; when a step\n"
    "fails, the files are put back from the copies.\n\n"
    "Prints the backups and one line per change (\"FILE: what was done\").\n"
    "Run `tarn verify` afterwards.\n\n"
    "Exit status: 0 repaired; 1 the table cannot be repaired (a damaged data\n"
    "file header, a missing or damaged index file header, two records with\n"
    "equal keys in a unique index); nothing was changed; 2 the table could\n"
    "not be opened (missing, in use, wrong password).\n",
    RunRepair};

}  // namespace tarn::tool
