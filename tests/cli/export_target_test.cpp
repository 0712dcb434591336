// `tarn export` onto whatever FILE names: the table's own files are refused,
// a regular file is replaced whole keeping its mode and owner, and a link, a
// FIFO, a device or standard output is written straight, never replaced;
// a failed write is an error, never a success.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/cli/data_tables.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

// The header plus the single record SetUp inserts. The autoinc field gives it ID 1, null fields
// are left empty and lines end in CRLF.
const std::string kCsv = "ID,Name,Area,Qty,Price,Day,Done,Memo,Data\r\n1,Ann,North,,,,,,\r\n";

class ExportTargetTest : public ::testing::Test {
 protected:
  // Every test starts from Notes holding exactly one record.
  void SetUp() override {
    MakeEmptyNotes(dir_.Path());
    ASSERT_EQ(RunTarn({"insert", dir_.File("Notes"), "Name=Ann", "Area=North"}).exit_code, 0);
  }
  ToolRun Export(const std::string& target) {
    return RunTarn({"export", dir_.File("Notes"), target});
  }
  // Uses lstat rather than stat, so a link is reported as the link itself; the S_ISLNK and device
  // checks depend on this.
  static struct stat LinkStat(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
  }

  ScratchDir dir_;
};

// All four targets resolve to a file of the table: its data file, its blob file, a link to its
// index, and the data file reached through a "./" segment. Each must be refused with exit code 2,
// leave the directory unchanged and leave the table passing verify.
TEST_F(ExportTargetTest, TheTablesOwnFilesAreRefused) {
  std::filesystem::create_symlink(dir_.File("Notes.IDX"), dir_.File("link.csv"));
  const auto before = DirectoryState(dir_.Path());
  for (const std::string& target : {dir_.File("Notes.DAT"), dir_.File("Notes.BLB"),
                                    dir_.File("link.csv"), dir_.Path() + "./Notes.DAT"}) {
    SCOPED_TRACE(target);
    const ToolRun run = Export(target);
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.err.find("is the table's own file"), std::string::npos) << run.err;
  }
  EXPECT_EQ(DirectoryState(dir_.Path()), before);
  EXPECT_EQ(RunTarn({"verify", dir_.File("Notes")}).exit_code, 0);
}

TEST_F(ExportTargetTest, ARegularFileIsReplacedKeepingItsModeAndOwner) {
  const std::string target = dir_.File("out.csv");
  WriteFileBytes(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  // Handing the file to other IDs needs root, so the owner is checked only then; otherwise only
  // the mode is checked.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
  }
  const ToolRun run = Export(target);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(FileBytes(target), kCsv);
  const struct stat info = LinkStat(target);
  // The mask keeps the permission and special bits and drops the file-type bits, so a regular file
  // compares as 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
  }
  // No temporary file is left beside it: only the table's own files (its
  // journal among them) and the export.
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    const std::string name = entry.path().filename().string();
    // rfind with start 0 is a prefix test, so every name starting with "Notes." counts as the
    // table's own.
    if (name.rfind("Notes.", 0) != 0) others.push_back(name);
  }
  EXPECT_EQ(others, std::vector<std::string>{"out.csv"});
}

TEST_F(ExportTargetTest, ALinkIsFollowedAndStaysALink) {
  const std::string real = dir_.File("real.csv");
  WriteFileBytes(real, "old");
  std::filesystem::create_symlink(real, dir_.File("link.csv"));
  const ToolRun run = Export(dir_.File("link.csv"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(S_ISLNK(LinkStat(dir_.File("link.csv")).st_mode));
  EXPECT_EQ(FileBytes(real), kCsv);
}

// Opening a FIFO for writing blocks until a reader opens it, so the reader thread must start
// before Export. It reads until the writer closes, and is joined before its result is checked.
TEST_F(ExportTargetTest, AFifoIsWrittenStraight) {
  const std::string fifo = dir_.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    received = text.str();
  });
  const ToolRun run = Export(fifo);
  reader.join();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(received, kCsv);
  EXPECT_TRUE(S_ISFIFO(LinkStat(fifo).st_mode));
}

// With "-", the CSV goes to standard output and the summary to standard error. /dev/null must
// accept the data and stay a device; writes to /dev/full fail, so that run must exit 1, name the
// path and print nothing on standard output.
TEST_F(ExportTargetTest, StandardOutputAndDevices) {
  const ToolRun out = Export("-");
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, kCsv);
  EXPECT_EQ(out.err, "exported 1 record of Notes to -\n");

  const ToolRun null = Export("/dev/null");
  EXPECT_EQ(null.exit_code, 0) << null.err;
  EXPECT_TRUE(S_ISCHR(LinkStat("/dev/null").st_mode)) << "the device is still a device";

  const ToolRun full = Export("/dev/full");
  EXPECT_EQ(full.exit_code, 1) << full.out;
  EXPECT_NE(full.err.find("/dev/full"), std::string::npos) << full.err;
  EXPECT_EQ(full.out, "") << "no success is reported";
}

}  // namespace
}  // namespace tarn::test
