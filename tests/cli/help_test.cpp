// `tarn help`, `tarn help COMMAND` and `tarn error CODE`.
#include <gtest/gtest.h>

#include "tests/cli/cli_support.h"
#include "tools/command.h"

namespace tarn::test {
namespace {

TEST(HelpTest, ListsEveryCommandAndShowsEachUsage) {
  const ToolRun overview = RunTarn({"help"});
  EXPECT_EQ(overview.exit_code, 0);
  EXPECT_EQ(RunTarn({}).out, overview.out);
  for (const tool::TCommand* command : tool::Commands()) {
    SCOPED_TRACE(std::string(command->name));
    // The synopsis starts a line; the summary follows after blanks (on the
    // next line when the synopsis is long).
    const std::size_t at = overview.out.find("\n  " + std::string(command->synopsis));
    ASSERT_NE(at, std::string::npos);
    const std::size_t after = at + 3 + command->synopsis.size();
    const std::size_t summary = overview.out.find_first_not_of(" \n", after);
    EXPECT_EQ(overview.out.compare(summary, command->summary.size(), command->summary), 0);
    const ToolRun usage = RunTarn({"help", std::string(command->name)});
    EXPECT_EQ(usage.exit_code, 0);
    EXPECT_EQ(usage.out, "usage: tarn " + std::string(command->synopsis) + "\n\n" +
                             std::string(command->help));
    EXPECT_GT(std::string(command->help).size(), 40u);
    for (const std::string& line : Lines(std::string(command->help))) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

TEST(HelpTest, ErrorShowsTheMessageOfACode) {
  const ToolRun run = RunTarn({"error", "13060"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "13060 TARN_TABLEEXISTS: The table '<table>' already exists\n");
}

}  // namespace
}  // namespace tarn::test
