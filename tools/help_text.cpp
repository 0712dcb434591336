/*
 * Builds the text of `tarn help` from the shared description, the command table and the exit
 * codes, and builds the usage text of a single command.
 */
#include "tools/help_text.h"

namespace tarn::tool {

const std::string_view kToolDescription =
    "Looks after the table files of a Tarnvik installation. A table is named\n"
    "DIR/TABLE: the directory and the table name (any letter case, with or\n"
    "without .DAT). Text on the command line and in files is UTF-8.\n";

const std::string_view kExitCodes =
    "Exit status: 0 success; 1 the command failed (verify: problems found); 2 the\n"
    "command could not run (a usage error, or a table that is missing, locked or\n"
    "unreadable). Failures are one line on standard error.\n";

std::string OverviewText() {
  std::string text = "usage: tarn COMMAND [ARGS]\n\n";
  text += kToolDescription;
  text += "\nCommands:\n";
  // Summaries start at column 39: two spaces, a synopsis padded to 36, then one space. A synopsis
  // longer than 36 is followed by a newline and 38 spaces, which with the separating space puts
  // its summary at the same column on the next line. The length test runs before the padding, so
  // such a synopsis is not padded.
  constexpr std::size_t kColumn = 36;
  for (const TCommand* command : Commands()) {
    std::string synopsis(command->synopsis);
    // A long synopsis gets a line of its own, the summary the next one.
    if (synopsis.size() > kColumn) synopsis += "\n" + std::string(kColumn + 2, ' ');
    if (synopsis.size() < kColumn) synopsis.resize(kColumn, ' ');
    text += "  " + synopsis + ' ' + std::string(command->summary) + '\n';
  }
  text += "\n'tarn help COMMAND' shows the details of one command.\n";
  text += kExitCodes;
  return text;
}

std::string UsageText(const TCommand& command) {
  return "usage: tarn " + std::string(command.synopsis) + "\n\n" + std::string(command.help);
}

}  // namespace tarn::tool
