// `cmake --install` into a scratch prefix: the installed files, the menu
// entry, the manual page against the installed tool's own help, and the
// bash completion run in a real bash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

// Result of one Shell call; exit_code stays -1 when the shell did not end by a normal exit, for
// instance when a signal killed it.
struct CommandRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Wraps a word in single quotes so the shell takes it as one literal word; each single quote
// inside becomes '\'' (close the quote, an escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command line with standard input from /dev/null.
CommandRun Shell(const std::string& command_line) {
  // The output goes to two files in a fresh scratch directory, which must outlive the reads below.
  // The command runs in a subshell so the redirections cover every part of a compound command
  // line.
  const ScratchDir capture;
  const std::string command = "( " + command_line + " ) </dev/null >" + Quote(capture.File("out")) +
                              " 2>" + Quote(capture.File("err"));
  // std::system gives a wait status, not an exit code; WEXITSTATUS means something only when
  // WIFEXITED holds, hence the -1 otherwise.
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(capture.File("out")),
          ReadFileBytes(capture.File("err"))};
}

// Tells by the exit status of `command -v` whether a program is on PATH, so tests can skip
// optional checkers that are not installed.
bool HaveProgram(const std::string& name) {
  return Shell("command -v " + Quote(name)).exit_code == 0;
}

// Splits on newlines with getline: a final newline adds no empty last line, and empty text gives
// no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One installation shared by the tests of this file.
class InstallTest : public ::testing::Test {
 protected:
  // The install runs once for the whole suite into a fresh prefix. Its result is kept rather than
  // asserted here, so that SetUp can fail each test with the install's output.
  static void SetUpTestSuite() {
    prefix_ = new ScratchDir();
    install_ = new CommandRun(Shell(Quote(TARN_CMAKE) + " --install " + Quote(TARN_BUILD_DIR) +
                                    " --prefix " + Quote(prefix_->Path())));
  }
  // Deletes in the reverse order of creation, after every test of the suite has run.
  static void TearDownTestSuite() {
    delete install_;
    delete prefix_;
  }
  // A failed install stops each test at once with its output, rather than letting every file check
  // fail on its own.
  void SetUp() override { ASSERT_EQ(install_->exit_code, 0) << install_->out << install_->err; }

  static std::string Installed(const std::string& relative) { return prefix_->File(relative); }
  // Runs the installed binary under the prefix, not the one in the build tree. The arguments are
  // pasted in unquoted, so callers quote the words themselves, as Tarn("help " + Quote(name))
  // does.
  static CommandRun Tarn(const std::string& args) {
    return Shell(Quote(Installed("bin/tarn")) + " " + args);
  }

  // Static raw pointers, because one install is shared by every test. They are set in
  // SetUpTestSuite and freed in TearDownTestSuite.
  static ScratchDir* prefix_;
  static CommandRun* install_;
};

ScratchDir* InstallTest::prefix_ = nullptr;
CommandRun* InstallTest::install_ = nullptr;

// The whole set of regular files is compared, so a missing file and an unexpected extra file both
// fail.
TEST_F(InstallTest, InstallsExactlyTheProgramFiles) {
  std::set<std::string> expected = {
      "bin/tarn",
      "bin/tarnvik",
      "share/applications/tarnvik.desktop",
      "share/bash-completion/completions/tarn",
      "share/icons/hicolor/scalable/apps/tarnvik.svg",
      "share/doc/tarnvik/copyright",
      "share/man/man1/tarn.1.gz",
      "share/tarnvik/Help/Tarnlog.pdf",
  };
  // Every help page and the help index of the source tree.
  for (const auto& entry : std::filesystem::directory_iterator(TARN_SOURCE_DIR "/app/help")) {
    // directory_iterator is not recursive: only top-level entries of app/help count, and each one
    // except the build file must be installed by the same name.
    const std::string name = entry.path().filename().string();
    if (name != "CMakeLists.txt") expected.insert("share/tarnvik/Help/" + name);
  }
  std::set<std::string> installed;
  // Only regular files are collected, as paths relative to the prefix, so directories never appear
  // in the set.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix_->Path())) {
    if (entry.is_regular_file()) {
      installed.insert(std::filesystem::relative(entry.path(), prefix_->Path()).string());
    }
  }
  EXPECT_EQ(installed, expected);
  for (const char* program : {"bin/tarn", "bin/tarnvik"}) {
    struct stat info {};
    ASSERT_EQ(stat(Installed(program).c_str(), &info), 0) << program;
    // S_IXOTH is the execute bit for others, so the installed programs run for any user.
    EXPECT_NE(info.st_mode & S_IXOTH, 0u) << program;
  }
  // Rejects an empty or near-empty PDF that was installed under the right name.
  EXPECT_GT(std::filesystem::file_size(Installed("share/tarnvik/Help/Tarnlog.pdf")), 1000u);
}

TEST_F(InstallTest, DesktopEntryStartsTheProgramFromTheOfficeMenu) {
  const std::string path = Installed("share/applications/tarnvik.desktop");
  const std::vector<std::string> lines = Lines(ReadFileBytes(path));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[Desktop Entry]");
  std::map<std::string, std::string> keys;
  for (const std::string& line : lines) {
    // Splits at the first '=', so values may contain '='. Lines without one, such as the group
    // header, are skipped, and a repeated key keeps its last value.
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // operator[] inserts an empty value for an absent key, so a missing key fails as a mismatch with
  // the empty string.
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Name"], "Tarnvik");
  EXPECT_FALSE(keys["Comment"].empty());
  EXPECT_EQ(keys["Exec"], "tarnvik --menu");
  EXPECT_EQ(keys["Categories"], "Office;Database;");
  EXPECT_EQ(keys["Terminal"], "false");
  // Icon names the icon without its extension, so it must match the installed svg file's base
  // name.
  EXPECT_TRUE(std::filesystem::exists(
      Installed("share/icons/hicolor/scalable/apps/" + keys["Icon"] + ".svg")));
  if (HaveProgram("desktop-file-validate")) {
    const CommandRun validate = Shell("desktop-file-validate " + Quote(path));
    EXPECT_EQ(validate.exit_code, 0) << validate.out << validate.err;
    // The validator must print nothing at all, so warnings fail the test as well as errors.
    EXPECT_EQ(validate.out + validate.err, "");
  }
}

// The manual page as plain text: request lines dropped except the argument
// of `.B`, the escapes the page uses undone.
std::string PlainManualText(const std::string& page) {
  std::string plain;
  for (std::string line : Lines(page)) {
    // rfind with position 0 is a prefix test. For a `.B` line, one pair of enclosing double quotes
    // is stripped, so .B "tarn dump" gives tarn dump.
    if (line.rfind(".B ", 0) == 0) {
      line = line.substr(3);
      if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
        line = line.substr(1, line.size() - 2);
      }
    } else if (!line.empty() && line.front() == '.') {
      continue;
    }
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A backslash and the character after it become a backslash for \e, a hyphen for \-, and
      // nothing otherwise; a backslash at the very end of a line is kept as it is. For example,
      // \-\-help gives --help.
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char escape = line[++i];
        if (escape == 'e') text += '\\';
        if (escape == '-') text += '-';
        continue;  // "\&" stands for nothing
      }
      text += line[i];
    }
    plain += text + '\n';
  }
  return plain;
}

// The command names of `tarn --help`: the first word of each line of its
// command list.
std::vector<std::string> CommandNames(const std::string& overview) {
  std::vector<std::string> names;
  bool in_list = false;
  for (const std::string& line : Lines(overview)) {
    // The list starts after a line that is exactly "Commands:" and ends at the first empty line
    // after it.
    if (line == "Commands:") {
      in_list = true;
    } else if (in_list && line.empty()) {
      break;
    } else if (in_list && line.size() > 2 && line[2] != ' ') {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return names;
}

TEST_F(InstallTest, ManualPageSaysWhatTheInstalledToolsHelpSays) {
  // Installed compressed, as manual pages are; gzip -dc gives the page back.
  const CommandRun unpacked = Shell("gzip -dc " + Quote(Installed("share/man/man1/tarn.1.gz")));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  const std::string page = unpacked.out;
  const std::string plain = PlainManualText(page);
  const CommandRun overview = Tarn("--help");
  ASSERT_EQ(overview.exit_code, 0);
  const std::vector<std::string> names = CommandNames(overview.out);
  // A floor on the count, so a broken command list cannot pass the checks below with nothing to
  // compare.
  ASSERT_GE(names.size(), 10u);

  // The description and the exit codes of the overview, line for line.
  const std::size_t description = overview.out.find("\n\n") + 2;
  const std::size_t commands = overview.out.find("\nCommands:");
  EXPECT_NE(plain.find(overview.out.substr(description, commands - description)),
            std::string::npos);
  // The exit status section runs to the end of the overview and must also appear verbatim.
  const std::size_t exit_codes = overview.out.find("Exit status:");
  ASSERT_NE(exit_codes, std::string::npos);
  EXPECT_NE(plain.find(overview.out.substr(exit_codes)), std::string::npos);

  // Each command: its usage line, then its help text verbatim, in the order
  // of the command list; and no command that the tool does not know.
  std::size_t previous = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const CommandRun usage = Tarn("help " + Quote(name));
    ASSERT_EQ(usage.exit_code, 0);
    // `help NAME` prints "usage: SYNOPSIS", then a blank line, then the help text. line_end + 2
    // skips the newline and the blank line.
    const std::size_t line_end = usage.out.find('\n');
    const std::string synopsis =
        usage.out.substr(std::string("usage: ").size(), line_end - std::string("usage: ").size());
    const std::string help = usage.out.substr(line_end + 2);
    // The synopsis must stand as a whole line of its own, and each one must come after the
    // previous, so the page keeps the order of the command list.
    const std::size_t at = plain.find("\n" + synopsis + "\n");
    ASSERT_NE(at, std::string::npos) << synopsis;
    EXPECT_GT(at, previous);
    // The help is searched only from its synopsis on, so text matching some other command's entry
    // does not count.
    EXPECT_NE(plain.find(help, at), std::string::npos);
    previous = at;
  }
  std::size_t entries = 0;
  // Counts `.B "tarn ` entries in the raw page. Together with the per-name checks, an equal count
  // means the page documents no command that the tool lacks.
  for (const std::string& line : Lines(page)) entries += line.rfind(".B \"tarn ", 0) == 0;
  EXPECT_EQ(entries, names.size());

  if (HaveProgram("groff")) {
    const CommandRun check =
        Shell("gzip -dc " + Quote(Installed("share/man/man1/tarn.1.gz")) + " | groff -man -ww -z");
    EXPECT_EQ(check.exit_code, 0);
    EXPECT_EQ(check.err, "");
  }
}

struct CompletionCase {
  std::string words;  // the command line so far, the last word being completed
  // COMPREPLY joined with single spaces, in the order the completion function produced it.
  std::string expected;
};

TEST_F(InstallTest, BashCompletionOffersCommandsAndTheirOptions) {
  const CommandRun overview = Tarn("--help");
  std::string all_commands;
  // Built from the installed tool's own help with a trailing space, so the first case expects
  // every command, then --help.
  for (const std::string& name : CommandNames(overview.out)) all_commands += name + " ";
  const CompletionCase cases[] = {
      {"tarn ''", all_commands + "--help"},
      {"tarn cr", "create-register create"},
      {"tarn help ver", "verify"},
      {"tarn help verify ''", ""},
      {"tarn dump DIR/T --f", "--filter --format"},
      {"tarn create-register DIR --", "--demo --seed --today"},
      {"tarn update DIR/T --w", "--where --wait"},
  };
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(c.words);
    // --norc keeps user startup files out. The script sources the installed completion file and
    // sets COMP_WORDS by shell word splitting of the case text, so '' makes an empty last word. It
    // points COMP_CWORD at that last word, calls _tarn directly, prints the reply, then prints the
    // registration, which gives exactly two lines.
    const CommandRun run =
        Shell("bash --norc -c " +
              Quote("source " + Quote(Installed("share/bash-completion/completions/tarn")) +
                    "; COMP_WORDS=(" + c.words +
                    "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                    "_tarn; echo \"${COMPREPLY[*]}\"; complete -p tarn"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], c.expected);
    EXPECT_EQ(lines[1], "complete -F _tarn tarn");
  }
}

}  // namespace
}  // namespace tarn::test
