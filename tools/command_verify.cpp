// `tarn verify DIR/TABLE...`: checks tables without trusting their files
// (table_verifier.h) and without changing them (table_snapshot.h).
#include <iostream>

#include "engine/maintenance/table_verifier.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/tool_error.h"

namespace tarn::tool {
namespace {

// Each table is checked on its own. The exit status ends as 2 if any table could not be checked,
// otherwise 1 if any had problems. For example, A with problems and then B unopenable gives 2, and
// B unopenable then A with problems also stays 2.
int RunVerify(std::span<const std::string> args) {
  const TArguments arguments("verify", args, {});
  arguments.ExpectPositionals(1, SIZE_MAX, "table DIR/TABLE");
  std::vector<TTableRef> tables;
  // All references are parsed before any table is checked, so one malformed argument stops the run
  // before any output.
  for (const std::string& word : arguments.Positionals()) tables.push_back(ParseTableRef(word));
  int exit_code = kExitOk;
  for (const TTableRef& table : tables) {
    try {
      TTableSnapshot snapshot(table);
      const std::vector<std::string> problems = VerifyTable(snapshot);
      for (const std::string& line : problems) std::cout << line << '\n';
      if (problems.empty()) {
        std::cout << table.directory << table.name << ": sound\n";
      } else if (exit_code == kExitOk) {
        exit_code = kExitFailed;
      }
    } catch (const TToolError& error) {
      // Stdout is flushed before stderr is written, so the problem lines and the error message
      // appear in order.
      std::cout << std::flush;
      std::cerr << "tarn verify: " << OneLine(error.what()) << '\n';
      exit_code = kExitCannotRun;
    }
  }
  return exit_code;
}

}  // namespace

const TCommand kVerifyCommand{
    "verify", "verify DIR/TABLE...", "check tables for damage, changing nothing",
    "Checks each table without trusting its files: the data file's header,\n"
    "descriptors, record slots and free-slot chain; every index's B-tree (key\n"
    "order, counts, sibling links, free pages), that every live record is in\n"
    "every index exactly once under its key and no deleted one is, and the\n"
    "index header's record count; the blob chains (owners, lengths, loops) and\n"
    "the free-block chain; and that no page or block is used twice.\n\n"
    "Prints one line per problem (\"FILE: what is wrong\"), or \"TABLE: sound\".\n"
    "The files are copied under a shared lock through read-only descriptors and\n"
    "never changed; a table being written is waited for about three seconds.\n\n"
    "Exit status: 0 every table is sound; 1 problems were found; 2 a table\n"
    "could not be checked (missing, locked, wrong password).\n",
    RunVerify};

}  // namespace tarn::tool
