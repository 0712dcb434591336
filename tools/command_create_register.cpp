// `tarn create-register DIR [--demo [--seed N] [--today DATE]]`: the
// register's seven tables, exactly as the shared schema definitions
// (app/schema) describe them, empty or with sample content.
#include <sys/stat.h>

#include <iostream>

#include "app/schema/register_schema.h"
#include "engine/lib/value_text.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/demo_writer.h"
#include "tools/table_creation.h"
#include "tools/table_ref.h"
#include "tools/table_schema.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// --seed and --today take one value each; ReadDemoOptions accepts them only together with --demo.
constexpr TOptionSpec kOptions[] = {{"demo", 0}, {"seed", 1}, {"today", 1}};

// The demo settings: seed defaults to 1, and last_day is a day number taken from the local date
// unless --today gives one.
struct TDemoRequestOptions {
  bool demo = false;
  std::uint32_t seed = 1;
  std::int32_t last_day = 0;
};

TDemoRequestOptions ReadDemoOptions(const TArguments& arguments) {
  TDemoRequestOptions options;
  options.demo = arguments.Flag("demo");
  // --seed or --today without --demo is refused before either value is parsed.
  if (!options.demo && (arguments.Flag("seed") || arguments.Flag("today"))) {
    throw TUsageError("--seed and --today go with --demo");
  }
  if (const auto seed = arguments.Value("seed")) {
    std::int64_t value = 0;
    // The accepted range is exactly that of uint32, so the cast below never wraps.
    if (!ParseIntegerText(*seed, 0, 4294967295LL, value)) {
      throw TUsageError("--seed takes a number from 0 to 4294967295, not '" + *seed + "'");
    }
    options.seed = static_cast<std::uint32_t>(value);
  }
  // Today's local day is the default; a valid --today replaces it.
  options.last_day = CurrentLocalDateTime().day_number;
  if (const auto today = arguments.Value("today")) {
    if (!ParseDateText(*today, options.last_day)) {
      throw TUsageError("--today takes a date YYYY-MM-DD, not '" + *today + "'");
    }
  }
  return options;
}

// A trailing '/' is appended so table paths can be built by joining, e.g. "run/Databases" becomes
// "run/Databases/".
std::string DirectoryOf(std::string argument) {
  if (argument.empty()) throw TUsageError("missing directory DIR");
  if (argument.back() != '/') argument += '/';
  return argument;
}

// An existing directory is used as it is; a path that exists but is no directory, or a failed
// mkdir, ends the run with kExitCannotRun. mkdir makes only the last path component.
void EnsureDirectory(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw TToolError(kExitCannotRun, "'" + path + "' is no directory");
    return;
  }
  // The mode 0777 is narrowed by the process umask.
  if (mkdir(path.c_str(), 0777) != 0) {
    throw TToolError(kExitCannotRun, "cannot create the directory '" + path + "'");
  }
}

int RunCreateRegister(std::span<const std::string> args) {
  const TArguments arguments("create-register", args, kOptions);
  arguments.ExpectPositionals(1, 1, "directory DIR");
  const TDemoRequestOptions demo = ReadDemoOptions(arguments);
  const std::string directory = DirectoryOf(arguments.Positionals().front());
  std::vector<std::pair<TTableRef, TTableDefinition>> tables;
  // Every definition is built before anything touches the disk, so a definition error leaves
  // nothing created; the register tables get no password.
  for (const schema::TTableDef& def : schema::RegisterTables()) {
    TTableRef table;
    table.directory = directory;
    table.name = std::string(def.name);
    table.argument = directory + table.name;
    tables.emplace_back(table, BuildDefinition(SchemaFromRegister(def), table.name, directory, {}));
  }
  struct stat info {};
  // All tables are checked before the directory is made; when the directory is missing no table
  // can exist, so its .DAT files are not looked up.
  const bool directory_exists = stat(directory.c_str(), &info) == 0;
  for (const auto& [table, definition] : tables) {
    // A table counts as existing when its .DAT file exists.
    if (directory_exists && stat(table.FilePath(".DAT").c_str(), &info) == 0) {
      throw TToolError(kExitFailed, "the table '" + table.name + "' already exists in '" +
                                        directory + "'; nothing was created");
    }
  }
  EnsureDirectory(directory);
  std::size_t created = 0;
  TDemoCounts counts;
  // On any failure while creating files or writing demo content, the first `created` tables are
  // removed and the exception passes on; the directory itself stays.
  try {
    for (const auto& [table, definition] : tables) {
      CreateTableFiles(table, definition);
      ++created;
    }
    // Demo content is written only after every table exists; a failure here removes all of them.
    if (demo.demo) counts = WriteDemoRegister(directory, demo.seed, demo.last_day);
  } catch (...) {
    for (std::size_t i = 0; i < created; ++i) RemoveTableFiles(tables[i].first);
    throw;
  }
  // The number printed is tables.size(), the count of definitions RegisterTables answers.
  std::cout << "created the register's " << tables.size() << " tables in " << directory << '\n';
  if (demo.demo) {
    std::cout << "sample content (seed " << demo.seed << ", up to " << FormatDate(demo.last_day)
              << "): " << counts.requests << " requests, " << counts.events << " events, "
              << counts.areas << " areas, " << counts.problems << " problems, " << counts.priorities
              << " priorities, " << counts.event_types << " event types, " << counts.services
              << " services\n";
  }
  return kExitOk;
}

}  // namespace

const TCommand kCreateRegisterCommand{
    "create-register", "create-register DIR [--demo [--seed N] [--today DATE]]",
    "create the register's seven tables, empty or with sample content",
    "Creates the register's tables Request, Event, Areas, Services, Priorities,\n"
    "Problem and EventTypes in DIR (made when missing), with exactly the fields\n"
    "and indexes the program expects. Refuses, creating nothing, when any of\n"
    "them exists already; when filling them fails, the tables made are removed.\n\n"
    "  --demo         sample content as well: the reference lists with their\n"
    "                 colours, a few hundred requests spread over the last six\n"
    "                 months with their events (\"---Service request recorded---\"\n"
    "                 or \"---Planned event recorded---\" first, then follow-ups)\n"
    "                 and free texts; the counts are printed\n"
    "  --seed N       the sample for seed N (default 1): the same seed and day\n"
    "                 give the same content\n"
    "  --today DATE   the day the sample ends on, YYYY-MM-DD (default today)\n\n"
    "The run command of the README (scripts/run.sh) makes its register this\n"
    "way, with --demo, when run/Databases holds none of the tables yet.\n",
    RunCreateRegister};

}  // namespace tarn::tool
