// Another process writes the same index file: the cached pages of this
// process go stale, and the change counter in the header is what tells.
#include <gtest/gtest.h>

#include "engine/storage/btree.h"
#include "engine/storage/index_checker.h"
#include "tests/index/index_test_util.h"
#include "tests/support/peer_process.h"

namespace tarn {
namespace {

class IndexPeerTest : public test::IndexFileFixture {};

std::vector<std::uint8_t> Key8(std::uint32_t value) {
  std::vector<std::uint8_t> key(8, 0);
  StoreBE(key.data(), value);
  return key;
}

TEST_F(IndexPeerTest, PagesWrittenByAnotherProcessAreSeenAfterTheChangeCheck) {
  CreateFile();
  const auto fields = test::FieldsForWidth(8);
  const int slot = file_->AddIndex(test::IndexOver(fields, "Ix", true, 0), fields);
  const TBinaryKeyOrder order(8, false);
  TIndexTree(*file_, slot, order).InsertKey(Key8(5).data(), 5);
  FlushAndClose();
  Reopen();
  TIndexTree tree(*file_, slot, order);
  ASSERT_TRUE(tree.KeyExists(Key8(5).data()));  // the root leaf is now cached

  test::PeerProcess peer;
  ASSERT_EQ(peer.Call("index_insert " + Path() + " " + std::to_string(slot) + " 1000 2000"),
            "ok 3");

  EXPECT_FALSE(tree.KeyExists(Key8(1500).data())) << "the cached root leaf is stale";
  EXPECT_TRUE(file_->CheckForChanges());
  EXPECT_EQ(file_->GetRoot(slot), 3);
  EXPECT_TRUE(tree.KeyExists(Key8(1500).data()));
  EXPECT_EQ(tree.EntryTotal(), 2001);
  const TIndexCheckReport report = CheckIndex(*file_, slot, order);
  EXPECT_TRUE(report.Sound());
  EXPECT_FALSE(file_->CheckForChanges());
}

}  // namespace
}  // namespace tarn
