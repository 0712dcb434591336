// `tarn create-register DIR`: the register's seven empty tables, exactly as
// the shared schema definitions (app/schema) describe them.
#include <sys/stat.h>

#include <iostream>

#include "app/schema/register_schema.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/table_creation.h"
#include "tools/table_schema.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

constexpr TOptionSpec kOptions[] = {{"demo", 0}};

std::string DirectoryOf(std::string argument) {
  if (argument.empty()) throw TUsageError("missing directory DIR");
  if (argument.back() != '/') argument += '/';
  return argument;
}

void EnsureDirectory(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw TToolError(kExitCannotRun, "'" + path + "' is no directory");
    return;
  }
  if (mkdir(path.c_str(), 0777) != 0) {
    throw TToolError(kExitCannotRun, "cannot create the directory '" + path + "'");
  }
}

int RunCreateRegister(std::span<const std::string> args) {
  const TArguments arguments("create-register", args, kOptions);
  arguments.ExpectPositionals(1, 1, "directory DIR");
  if (arguments.Flag("demo")) {
    throw TToolError(kExitFailed, "--demo (sample content) is not available in this build yet");
  }
  const std::string directory = DirectoryOf(arguments.Positionals().front());
  std::vector<std::pair<TTableRef, TTableDefinition>> tables;
  for (const schema::TTableDef& def : schema::RegisterTables()) {
    TTableRef table;
    table.directory = directory;
    table.name = std::string(def.name);
    table.argument = directory + table.name;
    tables.emplace_back(table, BuildDefinition(SchemaFromRegister(def), table.name, directory, {}));
  }
  struct stat info {};
  const bool directory_exists = stat(directory.c_str(), &info) == 0;
  for (const auto& [table, definition] : tables) {
    if (directory_exists && stat(table.FilePath(".DAT").c_str(), &info) == 0) {
      throw TToolError(kExitFailed, "the table '" + table.name + "' already exists in '" +
                                        directory + "'; nothing was created");
    }
  }
  EnsureDirectory(directory);
  std::size_t created = 0;
  try {
    for (const auto& [table, definition] : tables) {
      CreateTableFiles(table, definition);
      ++created;
    }
  } catch (...) {
    for (std::size_t i = 0; i < created; ++i) RemoveTableFiles(tables[i].first);
    throw;
  }
  std::cout << "created the register's " << tables.size() << " tables in " << directory << '\n';
  return kExitOk;
}

}  // namespace

const TCommand kCreateRegisterCommand{
    "create-register", "create-register DIR", "create the register's seven empty tables",
    "Creates the register's tables Request, Event, Areas, Services, Priorities,\n"
    "Problem and EventTypes in DIR (made when missing), with exactly the fields\n"
    "and indexes the program expects. Refuses, creating nothing, when any of\n"
    "them exists already.\n\n"
    "  --demo   sample content as well: not yet available in this build\n",
    RunCreateRegister};

}  // namespace tarn::tool
