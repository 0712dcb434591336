/*
 * Renders the command table into two build outputs: a man page whose texts are escaped line by
 * line for roff, and a bash completion function. The completion's options are taken from each
 * command's synopsis and help. Every word placed in the script must pass CheckedWord, or
 * generation throws.
 */
#include "tools/docs/tool_docs.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "tools/command.h"
#include "tools/help_text.h"

namespace tarn::tool {
namespace {

// One line of text as man(7) shows it literally: backslashes and minus signs
// escaped, and a line starting with a control character guarded.
std::string RoffLine(std::string_view line) {
  std::string out;
  // A line starting with '.' or '\'' would be read as a roff request, so \& is put in front of it;
  // a line such as "-x\y" becomes "\-x\ey".
  if (!line.empty() && (line.front() == '.' || line.front() == '\'')) out += "\\&";
  for (const char c : line) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// A block of lines set as they stand.
std::string RoffVerbatim(std::string_view text) {
  std::string out = ".nf\n";
  std::istringstream in{std::string(text)};
  // getline drops each newline and one is added back, so a last line without a newline still ends
  // before .fi.
  for (std::string line; std::getline(in, line);) out += RoffLine(line) + '\n';
  return out + ".fi\n";
}

bool IsWordCharacter(char c) {
  // Only lowercase letters, digits and '-' count, so an uppercase letter ends an option and
  // "--Foo" is never collected.
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Command names and options go into the script unquoted; only plain words
// may.
const std::string& CheckedWord(const std::string& word) {
  if (word.empty() || !std::all_of(word.begin(), word.end(), IsWordCharacter)) {
    throw std::invalid_argument("unsafe word for the completion script: '" + word + "'");
  }
  return word;
}

}  // namespace

std::string ManualPage(std::string_view version) {
  std::string page;
  page += ".TH TARN 1 \"\" \"Tarnvik " + RoffLine(version) + "\" \"Tarnvik\"\n";
  page += ".SH NAME\ntarn \\- look after the table files of a Tarnvik installation\n";
  page += ".SH SYNOPSIS\n.B tarn\n.I COMMAND\n.RI [ ARGS ]\n";
  page += ".SH DESCRIPTION\n" + RoffVerbatim(kToolDescription);
  page += ".PP\n.B tarn \\-\\-help\nshows the list of commands.\n";
  page += ".SH COMMANDS\n";
  for (const TCommand* command : Commands()) {
    page += ".TP\n.B \"tarn " + RoffLine(command->synopsis) + "\"\n";
    page += RoffLine(command->summary) + '\n';
    page += ".RS\n" + RoffVerbatim(command->help) + ".RE\n";
  }
  page += ".SH EXIT STATUS\n" + RoffVerbatim(kExitCodes);
  page += ".SH SEE ALSO\n.BR tarnvik (1)\n";
  return page;
}

std::vector<std::string> CommandOptions(std::string_view synopsis, std::string_view help) {
  std::vector<std::string> options;
  const std::string text = std::string(synopsis) + '\n' + std::string(help);
  for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    // A "--" preceded by a word character lies inside a word, such as the second pair of "----",
    // and is skipped.
    if (at > 0 && IsWordCharacter(text[at - 1])) continue;
    std::size_t end = at + 2;
    while (end < text.size() && IsWordCharacter(text[end])) ++end;
    // "--" alone, or a dash rule, is no option.
    if (end == at + 2 || text[at + 2] == '-') continue;
    // Trailing dashes are trimmed, so "--key-" gives "--key", and "--range LOW HIGH" gives
    // "--range".
    std::string option = text.substr(at, end - at);
    while (option.back() == '-') option.pop_back();
    // Options keep the order of their first appearance, and repeats are dropped.
    if (std::find(options.begin(), options.end(), option) == options.end()) {
      options.push_back(option);
    }
  }
  return options;
}

std::string BashCompletion() {
  std::string names;
  std::string cases;
  for (const TCommand* command : Commands()) {
    // Names and options are checked because they are written into case patterns and double-quoted
    // word lists with no further escaping.
    const std::string name = CheckedWord(std::string(command->name));
    if (!names.empty()) names += ' ';
    names += name;
    std::string options;
    for (const std::string& option : CommandOptions(command->synopsis, command->help)) {
      if (!options.empty()) options += ' ';
      options += "--" + CheckedWord(option.substr(2));
    }
    cases += "    " + name + ") options=\"" + options + "\" ;;\n";
  }
  std::string script;
  script += "# bash completion for tarn, written from its command table at build time\n";
  script += "_tarn() {\n";
  script += "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" options=\"\"\n";
  script += "  local commands=\"" + names + "\"\n";
  // The first word completes command names or --help, and after "help" the second word completes a
  // command name. Otherwise the case arm sets the command's options, which are offered when the
  // word starts with '-'; any other word completes file names.
  script += "  if [[ $COMP_CWORD -eq 1 ]]; then\n";
  script += "    COMPREPLY=($(compgen -W \"$commands --help\" -- \"$cur\"))\n";
  script += "    return\n";
  script += "  fi\n";
  script += "  if [[ ${COMP_WORDS[1]} == help ]]; then\n";
  script += "    [[ $COMP_CWORD -eq 2 ]] && COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n";
  script += "    return\n";
  script += "  fi\n";
  script += "  case ${COMP_WORDS[1]} in\n" + cases + "  esac\n";
  script += "  if [[ $cur == -* ]]; then\n";
  script += "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
  script += "  else\n";
  // Errors from compopt are discarded so that a shell without it still completes file names.
  script += "    compopt -o filenames 2>/dev/null\n";
  script += "    COMPREPLY=($(compgen -f -- \"$cur\"))\n";
  script += "  fi\n";
  script += "}\n";
  script += "complete -F _tarn tarn\n";
  return script;
}

}  // namespace tarn::tool
