// The manual page and the bash completion of the `tarn` tool, written from
// its command table and help texts (tools/help_text.h), so that neither can
// drift from what `tarn help` prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn::tool {

// The manual page tarn(1) in man(7) markup. Each command's usage text is set
// verbatim (no filling), so the page shows exactly the lines of `tarn help`.
std::string ManualPage(std::string_view version);

// A bash completion script for `tarn`: command names first, then for `help`
// a command name, for the other commands their options (the --words of their
// usage text) or file names. Throws std::invalid_argument when a command
// name or option holds a character that is unsafe inside the script.
std::string BashCompletion();

// The options (--name) that a command's synopsis and help mention, each once,
// in the order of first mention.
std::vector<std::string> CommandOptions(std::string_view synopsis, std::string_view help);

}  // namespace tarn::tool
