// `tarn repair DIR/TABLE`: rebuilds a damaged table's indexes and chains
// from its records (table_repair.h).
#include <iostream>

#include "engine/maintenance/table_repair.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/password.h"
#include "tools/schema_json.h"
#include "tools/table_creation.h"
#include "tools/table_ref.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

constexpr TOptionSpec kOptions[] = {{"schema", 1}};

// The index definitions for a lost index file: the schema file given, or
// the register's own definitions for one of its seven tables.
// A lost or damaged index file is made anew from --schema FILE.json or, for
// the register's tables, from the register's own definitions.
maintenance::TRepairOptions ReadRepairOptions(const TArguments& arguments, const TTableRef& table) {
  maintenance::TRepairOptions options;
  options.password = ReadPasswordAsTyped;
  std::optional<TSchema> schema;
  if (const std::optional<std::string> path = arguments.Value("schema")) {
    schema = ParseSchema(ReadSchemaFile(*path), *path);
    options.schema_source = "the schema " + *path;
  } else if (const schema::TTableDef* def = schema::FindRegisterTable(table.name)) {
    schema = SchemaFromRegister(*def);
    options.schema_source = "the register's definition of " + std::string(def->name);
  }
  if (schema) {
    options.make_table = [schema = *schema](const TTableRef& made, bool encrypted,
                                            const std::string& password) {
      TSchema copy = schema;
      copy.encrypted = encrypted;
      TTableDefinition definition = BuildDefinition(copy, made.name, made.directory, password);
      CreateTableFiles(made, definition);
      return definition;
    };
  }
  return options;
}

int RunRepair(std::span<const std::string> args) {
  const TArguments arguments("repair", args, kOptions);
  arguments.ExpectPositionals(1, 1, "a table DIR/TABLE");
  const TTableRef table = ParseTableRef(arguments.Positionals()[0]);
  const maintenance::TRepairResult result =
      maintenance::RepairTable(table, ReadRepairOptions(arguments, table));
  for (const std::string& backup : result.backups) std::cout << "backup: " << backup << '\n';
  for (const std::string& action : result.actions) std::cout << action << '\n';
  std::cout << table.directory << table.StoredName() << ": repaired\n";
  return kExitOk;
}

}  // namespace

const TCommand kRepairCommand{
    "repair", "repair DIR/TABLE [--schema FILE.json]",
    "rebuild a damaged table's indexes from its records",
    "Opens the table alone (no other program may have it open), copies its\n"
    "files to TABLE.DBK, TABLE.IBK and TABLE.BBK beside them, and then:\n"
    "  - rebuilds the data file's free-slot chain when it is broken, and\n"
    "    raises the last auto-increment value to the highest one in use;\n"
    "  - sets to null every blob value whose chain of blocks is broken, and\n"
    "    rebuilds the blob file's free-block chain when it is broken;\n"
    "  - empties every index and rebuilds it from the live records, keeping\n"
    "    the index definitions (the word index starts empty).\n"
    "The index definitions live only in the index file. When it is missing\n"
    "or its header is damaged, they are taken from --schema FILE.json (the\n"
    "form of `tarn create`) or, for the register's seven tables, from the\n"
    "register's own definitions; the schema's fields must be the table's.\n\n"
    "  --schema FILE.json   the table's schema, for a lost index file\n\n"
    "Everything is written and flushed before the files close; when a step\n"
    "fails, the files are put back from the copies.\n\n"
    "Prints the backups and one line per change (\"FILE: what was done\").\n"
    "Run `tarn verify` afterwards.\n\n"
    "Exit status: 0 repaired; 1 the table cannot be repaired (a damaged data\n"
    "file header, a missing or damaged index file header and no schema, a\n"
    "schema whose fields differ from the table's, two records with\n"
    "equal keys in a unique index); nothing was changed; 2 the table could\n"
    "not be opened (missing, in use, wrong password).\n",
    RunRepair};

}  // namespace tarn::tool
