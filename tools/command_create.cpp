// `tarn create DIR/TABLE --schema FILE.json`: a new table from a JSON schema
// (docs/tarn_schema.md).
#include <iostream>

#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/password.h"
#include "tools/schema_json.h"
#include "tools/table_creation.h"
#include "tools/table_ref.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// The one option, --schema, takes one value: the schema file path.
constexpr TOptionSpec kOptions[] = {{"schema", 1}};

int RunCreate(std::span<const std::string> args) {
  const TArguments arguments("create", args, kOptions);
  arguments.ExpectPositionals(1, 1, "table DIR/TABLE");
  const std::optional<std::string> schema_path = arguments.Value("schema");
  // The parser lets any option be left out, so the required --schema is checked here.
  if (!schema_path) throw TUsageError("missing option '--schema FILE.json'");
  const TTableRef table = ParseTableRef(arguments.Positionals().front());
  // The table reference and its directory are checked before the schema file is read and parsed.
  RequireDirectoryExists(table);
  const TSchema schema = ParseSchema(ReadSchemaFile(*schema_path), *schema_path);
  // The password is asked for only after the schema has parsed and only for an encrypted table;
  // otherwise BuildDefinition gets an empty string.
  const std::string password =
      schema.encrypted ? ReadPassword("for the new table '" + table.name + "'") : std::string();
  const TTableDefinition definition =
      BuildDefinition(schema, table.name, table.directory, password);
  // The whole definition is built before any file is written.
  CreateTableFiles(table, definition);
  std::cout << "created " << table.directory << table.name << '\n';
  return kExitOk;
}

}  // namespace

// The help text is what `tarn help create` prints after the synopsis.
const TCommand kCreateCommand{
    "create", "create DIR/TABLE --schema FILE.json", "create a table from a JSON schema",
    "Creates the table's files from the schema in FILE.json: fields with type,\n"
    "size, required, min, max, default and character case; indexes with their\n"
    "fields and options; locale, blob block size, description, encryption.\n"
    "The format is described in docs/tarn_schema.md; 'tarn info --json' prints\n"
    "the schema of an existing table in the same form. An existing table is\n"
    "never replaced.\n\n"
    "  --schema FILE.json   the schema (UTF-8)\n\n"
    "An encrypted table takes its password from TARN_PASSWORD or a prompt on the\n"
    "terminal, never from the schema file or the command line.\n",
    RunCreate};

}  // namespace tarn::tool
