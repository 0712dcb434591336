// The help texts of the `tarn` tool, built from the command table. `tarn
// help` prints them, and the build step that writes the manual page and the
// shell completion (tools/docs) reads the same texts, so the three agree.
#pragma once

#include <string>
#include <string_view>

#include "tools/command.h"

namespace tarn::tool {

// What the tool does, before the command list of `tarn help`.
extern const std::string_view kToolDescription;
// The exit codes, after the command list of `tarn help`.
extern const std::string_view kExitCodes;

// The whole text of `tarn help` (and `tarn --help`).
std::string OverviewText();
// The text of `tarn help NAME`: the usage line, a blank line, the help.
std::string UsageText(const TCommand& command);

}  // namespace tarn::tool
