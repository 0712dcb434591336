// Byte-range locks and exclusive opening between two real processes on one
// file: this test process and a peer driven through PeerProcess.
#include <gtest/gtest.h>

#include "engine/lib/file_handler.h"
#include "tests/lib/file_test_helpers.h"
#include "tests/support/peer_process.h"
#include "tests/support/scratch_dir.h"

namespace tarn::test {
namespace {

// The fixture starts with a file holding "request data" and one peer process. Open asks the peer
// to open that file in a named slot, with a final 1 or 0 for exclusive, and returns the peer's
// reply text.
class TwoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("Request.DAT");
    WriteFileBytes(path_, "request data");
  }
  std::string Open(const std::string& slot, bool exclusive) {
    return peer_.Call("lib_open " + slot + " " + path_ + (exclusive ? " 1" : " 0"));
  }

  ScratchDir dir_;
  std::string path_;
  PeerProcess peer_;
};

TEST_F(TwoProcessTest, LockHeldByOneProcessRefusesOverlapsInTheOther) {
  TFileHandler mine(path_);
  mine.Open();
  ASSERT_EQ(Open("t", false), "ok 1 0 0");
  ASSERT_TRUE(mine.LockRange(4294967193, 10));  // bytes ...193 .. ...202
  // The locked range covers ...193 through ...202. Rows touching its first or last byte fail,
  // while a range ending at ...192 or starting at ...203 succeeds, so overlap is decided byte by
  // byte.
  const struct {
    std::int64_t offset;
    std::int64_t length;
    const char* expected;
  } tries[] = {
      {4294967193, 10, "fail"}, {4294967198, 10, "fail"}, {4294967190, 4, "fail"},
      {4294967203, 1, "ok"},    {4294967189, 4, "ok"},
  };
  for (const auto& t : tries) {
    EXPECT_EQ(peer_.Call("lib_lock t " + std::to_string(t.offset) + " " + std::to_string(t.length)),
              t.expected)
        << t.offset << "," << t.length;
  }
  EXPECT_FALSE(mine.LockRange(4294967203, 1)) << "the peer's lock refuses this process too";
  ASSERT_TRUE(mine.UnlockRange(4294967193, 10));
  // Once this process unlocks, the peer can take the same range. A second unlock of it by the peer
  // then fails.
  EXPECT_EQ(peer_.Call("lib_lock t 4294967193 10"), "ok");
  EXPECT_EQ(peer_.Call("lib_unlock t 4294967193 10"), "ok");
  EXPECT_EQ(peer_.Call("lib_unlock t 4294967193 10"), "fail") << "no longer held";

  // The write range over all read slots, held by a process that then dies.
  ASSERT_EQ(peer_.Call("lib_unlock t 4294967203 1"), "ok");
  ASSERT_EQ(peer_.Call("lib_unlock t 4294967189 4"), "ok");
  // 65536 bytes from 4294901759 end at 4294967294, so they cover the byte this process tries next.
  ASSERT_EQ(peer_.Call("lib_lock t 4294901759 65536"), "ok");
  EXPECT_FALSE(mine.LockRange(4294967294, 1));
  peer_.Kill();
  // Killing the peer releases its lock without any unlock call, so the same lock now succeeds.
  EXPECT_TRUE(mine.LockRange(4294967294, 1));
}

// Whether the peer opens first, the exclusive flags of the first and second opener, and whether
// the second open must succeed.
struct ExclusiveCase {
  bool peer_first;
  bool first_exclusive;
  bool second_exclusive;
  bool second_opens;
};

TEST_F(TwoProcessTest, ExclusiveOpenKeepsTheOtherProcessOutInBothOrders) {
  const ExclusiveCase cases[] = {
      {false, false, false, true}, {false, true, false, false}, {false, false, true, false},
      {false, true, true, false},  {true, false, false, true},  {true, true, false, false},
      {true, false, true, false},  {true, true, true, false},
  };
  for (const ExclusiveCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "peer first " << c.peer_first << ", exclusive "
                                      << c.first_exclusive << "/" << c.second_exclusive);
    // This handler takes the exclusive flag of whichever role this process plays in the row.
    TFileHandler mine(path_, false, c.peer_first ? c.second_exclusive : c.first_exclusive);
    if (c.peer_first) {
      ASSERT_EQ(Open("t", c.first_exclusive), "ok 1 0 0");
      // Only when neither side is exclusive does the second open succeed. Otherwise this process
      // raises TARN_OSEACCES, and the peer reports the same code as "error" followed by the
      // number.
      EXPECT_EQ(RaisedCode([&] { mine.Open(); }), c.second_opens ? TARN_NONE : TARN_OSEACCES);
    } else {
      mine.Open();
      EXPECT_EQ(Open("t", c.second_exclusive),
                c.second_opens ? "ok 1 0 0" : "error " + std::to_string(TARN_OSEACCES));
    }
    mine.Close();
    EXPECT_EQ(peer_.Call("lib_close t"), "ok");
  }
}

TEST_F(TwoProcessTest, CreateNeverEmptiesAFileOpenInAnotherProcess) {
  ASSERT_EQ(Open("t", false), "ok 1 0 0");
  TFileHandler creator(path_);
  // CreateFile is refused with an access error while the peer has the file open, and the file's
  // bytes stay as they were.
  EXPECT_EQ(RaisedCode([&] { creator.CreateFile(); }), TARN_OSEACCES);
  EXPECT_EQ(ReadFileBytes(path_), "request data");
  ASSERT_EQ(peer_.Call("lib_close t"), "ok");

  creator.CreateFile();  // held exclusively until closed
  EXPECT_EQ(Open("t", false), "error " + std::to_string(TARN_OSEACCES));
  creator.Close();
  // After this process closes, the peer can open the file again and finds it emptied.
  EXPECT_EQ(Open("t", false), "ok 1 0 0");
  EXPECT_EQ(ReadFileBytes(path_), "");
}

}  // namespace
}  // namespace tarn::test
