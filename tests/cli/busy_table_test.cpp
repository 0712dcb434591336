// A table another program is using: the data commands wait --wait seconds
// (not the engine's 98) for its locks and then say that the table is busy
// and which lock holds it; once the lock is gone they work again.
#include <gtest/gtest.h>

#include "tests/cli/cli_support.h"
#include "tests/cli/cli_tables.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

TEST(BusyTableTest, AWriteLockHeldElsewhereIsReportedAfterTheWait) {
  ScratchDir dir;
  MakeJobs(dir.Path());
  PeerProcess peer;
  ASSERT_EQ(peer.Call("core_settings 0 1"), "ok");
  ASSERT_EQ(peer.Call("core_open " + dir.Path() + " Jobs"), "ok");
  ASSERT_EQ(peer.Call("core_writelock Jobs"), "ok 0");
  const std::string busy =
      "table 'Jobs' is busy: another program holds its write lock (a long import or change); "
      "gave up after 1 s (--wait SECONDS waits longer)";
  const struct {
    const char* command;
    std::vector<std::string> args;
  } cases[] = {
      {"dump", {"dump", dir.File("Jobs"), "--wait", "1"}},
      {"insert", {"insert", dir.File("Jobs"), "Name=x", "--wait", "1"}},
      {"export", {"export", dir.File("Jobs"), dir.File("out.csv"), "--wait", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ToolRun run = RunTarn(c.args);
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_EQ(run.err, "tarn " + std::string(c.command) + ": " + busy + "\n");
  }
  ASSERT_EQ(peer.Call("core_writeunlock Jobs"), "ok");
  EXPECT_EQ(RunTarn({"dump", dir.File("Jobs"), "--wait", "1"}).exit_code, 0);
  EXPECT_EQ(RunTarn({"insert", dir.File("Jobs"), "Name=x"}).exit_code, 0);
}

TEST(BusyTableTest, WaitTakesWholeSeconds) {
  ScratchDir dir;
  MakeJobs(dir.Path());
  for (const char* wait : {"x", "-1", "3601", "1.5"}) {
    SCOPED_TRACE(wait);
    const ToolRun run = RunTarn({"dump", dir.File("Jobs"), "--wait", wait});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("--wait takes a number of seconds from 0 to 3600"), std::string::npos)
        << run.err;
  }
}

}  // namespace
}  // namespace tarn::test
