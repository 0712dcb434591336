// The counted B+-tree: splits, merges and redistribution at their exact
// thresholds, compressed leaves, root changes, descents, damaged trees, and
// a randomized model test against a sorted in-memory map in every mode.
#include "engine/storage/btree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <random>

#include "engine/lib/byte_order.h"
#include "engine/storage/index_checker.h"
#include "tests/index/index_test_util.h"

namespace tarn {
namespace {

using test::CodeOf;
using Bytes = std::vector<std::uint8_t>;

// Stores value big-endian at the front of an 8-byte zeroed key, so that byte-by-byte order follows
// numeric order; the tests rely on this when they reason about which leaf holds which value.
Bytes Key8(std::uint32_t value) {
  Bytes key(8, 0);
  StoreBE(key.data(), value);
  return key;
}

// Call Start before any other helper: order_ and tree_ stay null until it runs. Helpers take keys
// of length 8 through Key8, so they suit only trees started with k = 8.
class BTreeTest : public test::IndexFileFixture {
 protected:
  // Creates the file with one secondary index of key length k and opens a
  // tree over it.
  void Start(int k, bool unique, std::uint8_t mode, bool descending = false,
             bool no_counts = false) {
    CreateFile();
    // A non-unique key ends in a 4-byte record identity (see MakeKey), so its fields cover only k
    // - 4 bytes; a unique key uses all k.
    const auto fields = test::FieldsForWidth(unique ? k : k - 4);
    TIndexDesc desc = test::IndexOver(fields, "Ix", unique, mode);
    desc.descending = descending;
    desc.no_counts = no_counts;
    slot_ = file_->AddIndex(desc, fields);
    // The tree keeps references to *file_ and *order_, so both must outlive tree_. order_ is
    // declared before tree_ and is destroyed after it.
    order_ = std::make_unique<TBinaryKeyOrder>(k, descending);
    tree_ = std::make_unique<TIndexTree>(*file_, slot_, *order_);
  }

  // Each key v is stored with record value v + 1; for example, key 5 carries 6, as the first test
  // checks.
  void Insert(std::uint32_t v) {
    tree_->InsertKey(Key8(v).data(), static_cast<std::int32_t>(v) + 1);
  }
  void Delete(std::uint32_t v) { tree_->DeleteKey(Key8(v).data()); }

  // Returns a counted reference to page number of this index; holding it past a change keeps the
  // page pinned, which some tests check for.
  TPageRef Page(std::int32_t number) { return file_->GetPageRef(nullptr, slot_, number); }

  TIndexCheckReport Check() { return CheckIndex(*file_, slot_, *order_); }

  // Reports every problem from the checker as a separate non-fatal failure, so a damaged tree
  // shows all its faults at once.
  void ExpectSound() {
    const TIndexCheckReport report = Check();
    for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
    EXPECT_EQ(report.underfull_pages, 0);
  }

  // The slot AddIndex handed out; GetRoot, GetFreeHead and the checker are all keyed by it.
  int slot_ = 0;
  std::unique_ptr<TBinaryKeyOrder> order_;
  std::unique_ptr<TIndexTree> tree_;
};

// Root 0 means the index has no pages. The first insert takes page 1 as a root leaf, and the
// file's next page becomes 2.
TEST_F(BTreeTest, FirstKeyMakesPageOneARootLeaf) {
  Start(8, true, idx::kCompressNone);
  EXPECT_EQ(file_->GetRoot(slot_), 0);
  Insert(5);
  EXPECT_EQ(file_->GetRoot(slot_), 1);
  TPageRef page = Page(1);
  EXPECT_EQ(page->Type(), idx::kPageRootLeaf);
  ASSERT_EQ(page->Count(), 1);
  EXPECT_EQ(page->EntryValue(1), 6);
  EXPECT_EQ(file_->NextPage(), 2);
}

// 340 entries of key length 8 fill a leaf; the 341st splits it into 171 and
// 170 under a new root. Deleting below 170 redistributes (340 together is
// not below the capacity), deleting once more merges and collapses the root.
TEST_F(BTreeTest, SplitAtCapacityThenRedistributeThenMerge) {
  Start(8, true, idx::kCompressNone);
  for (std::uint32_t v = 0; v < 340; ++v) Insert(v);
  EXPECT_EQ(Page(1)->Count(), 340);
  EXPECT_EQ(Page(1)->Type(), idx::kPageRootLeaf);
  // The 341st key splits page 1. Keys 0..170 (171 entries) stay, keys 171..340 (170) go to new
  // page 2, and page 3 becomes the new root.
  Insert(340);
  ASSERT_EQ(file_->GetRoot(slot_), 3);
  {
    TPageRef root = Page(3);
    EXPECT_EQ(root->Type(), idx::kPageRootInterior);
    ASSERT_EQ(root->Count(), 2);
    EXPECT_EQ(root->EntryValue(1), 1);
    EXPECT_EQ(root->EntryCount(1), 171);
    EXPECT_EQ(root->EntryValue(2), 2);
    EXPECT_EQ(root->EntryCount(2), 170);
    // The root's second entry is keyed by the first key of page 2, which is 171.
    EXPECT_EQ(Bytes(root->Key(2), root->Key(2) + 8), Key8(171));
    EXPECT_EQ(Page(1)->Type(), idx::kPageLeaf);
    EXPECT_EQ(Page(1)->Next(), 2);
    EXPECT_EQ(Page(2)->Prev(), 1);
  }
  ExpectSound();

  Delete(340);  // page 2: 169 < 170; with page 1 (171) 340 entries, not below 340
  {
    TPageRef root = Page(3);
    EXPECT_EQ(root->EntryCount(1), 170);
    EXPECT_EQ(root->EntryCount(2), 170);
    // Page 1 handed its last key, 170, to page 2, so each leaf now holds 170 and the separator
    // moves down to 170.
    EXPECT_EQ(Bytes(root->Key(2), root->Key(2) + 8), Key8(170));
  }
  ExpectSound();

  Delete(339);  // 169 + 170 = 339 < 340: merge into page 1, root collapses
  EXPECT_EQ(file_->GetRoot(slot_), 1);
  EXPECT_EQ(Page(1)->Type(), idx::kPageRootLeaf);
  EXPECT_EQ(Page(1)->Count(), 339);
  // Next is 0 because page 1 is again the only leaf.
  EXPECT_EQ(Page(1)->Next(), 0);
  EXPECT_EQ(file_->GetFreeHead(slot_), 3);
  EXPECT_EQ(Page(3)->Next(), 2) << "page 2 was freed first, then the old root";
  ExpectSound();
}

// In DupBytes mode a leaf that falls below half is left alone; only a leaf that is emptied is
// freed and unlinked from its neighbours.
TEST_F(BTreeTest, CompressedLeafKeepsItsEntriesUntilEmpty) {
  Start(8, true, idx::kCompressDupBytes);
  // 3000 keys 0, 7, 14, ... span several leaves, so the first leaf has a right neighbour.
  for (std::uint32_t v = 0; v < 3000; ++v) Insert(v * 7);
  TLeafHit first = tree_->First();
  ASSERT_EQ(first.status, TDescentStatus::kOk);
  const std::int32_t leaf = first.leaf->number;
  const std::int32_t second = first.leaf->Next();
  const int count = first.leaf->Count();
  const int second_count = Page(second)->Count();
  // Drops the held reference before the deletes change that leaf.
  first.leaf.Reset();
  ASSERT_GT(count, 2);
  // The first leaf holds the smallest keys, 0, 7, ..., (count - 1) * 7. This deletes all of them
  // except 0.
  for (int i = 1; i < count; ++i) Delete(static_cast<std::uint32_t>(i) * 7);
  EXPECT_EQ(Page(leaf)->Count(), 1) << "no merge, no redistribution";
  EXPECT_EQ(Page(second)->Count(), second_count);
  ExpectSound();
  // Removing the last entry frees the leaf to the head of the free chain. The second leaf loses
  // its Prev link and becomes the first.
  Delete(0);
  EXPECT_EQ(file_->GetFreeHead(slot_), leaf);
  EXPECT_EQ(Page(second)->Prev(), 0);
  EXPECT_EQ(tree_->First().leaf->number, second);
  ExpectSound();
}

// Removing an entry from a compressed leaf codes the next entry against a new
// neighbour; with a shorter shared prefix it grows, and a nearly full leaf
// must then split instead of holding more than a page can store. The leaf is
// the root, or under an interior page.
class CompressedRemoval : public BTreeTest, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr int kKeyLength = 64;
  // A key of kKeyLength bytes that is zero except for bytes 0, 1 and the last byte.
  static std::vector<std::uint8_t> Key(int first, int second, std::uint8_t last) {
    std::vector<std::uint8_t> bytes(kKeyLength, 0);
    bytes[0] = static_cast<std::uint8_t>(first);
    bytes[1] = static_cast<std::uint8_t>(second);
    bytes[kKeyLength - 1] = last;
    return bytes;
  }
};

TEST_P(CompressedRemoval, ThatGrowsTheLeafSplitsIt) {
  const bool under_interior = GetParam();
  Start(kKeyLength, true, idx::kCompressFull);
  std::int32_t record = 0;
  // Fills the tree with keys from 0x40 upwards until the root becomes interior. In ascending byte
  // order these keys sort above a, b, c and the fillers below, so those later keys share one leaf
  // under an interior page.
  if (under_interior) {
    int j = 0;
    do {
      tree_->InsertKey(Key(0x40 + j / 256, j % 256, 0).data(), ++record);
      ++j;
    } while (!Page(file_->GetRoot(slot_))->IsInterior());
  }
  // b shares nothing with a but all its bytes except the last with c:
  // removing b leaves c coded against a, 62 bytes longer.
  const auto a = Key(0x04, 0, 0), b = Key(0x05, 0, 0), c = Key(0x05, 0, 1);
  for (const auto* key : {&a, &b, &c}) tree_->InsertKey(key->data(), ++record);
  // Returns the page number of the leaf a forward seek for b lands in; the page reference is
  // dropped at the end of the expression.
  const auto leaf_of_b = [&] { return tree_->Seek(b.data(), true).leaf->number; };
  const std::int32_t leaf = leaf_of_b();
  // Stops within 30 bytes of the payload limit. That is less than the 62 bytes c grows by when b
  // is removed, so the removal cannot fit in this leaf.
  for (int j = 0; Page(leaf)->UsedBytes() < static_cast<int>(idx::kPgPayload) - 30; ++j) {
    tree_->InsertKey(Key(0x06 + j / 256, j % 256, 0).data(), ++record);
    ASSERT_EQ(leaf_of_b(), leaf) << "the leaf split before it was full";
  }
  // The file's page count before the removal, so the test can tell how many pages the split added.
  const std::int32_t pages = file_->NextPage();
  tree_->DeleteKey(b.data());
  // Under an interior page the split adds only a leaf. When the leaf is the root it also adds a
  // new root: 2 pages.
  EXPECT_EQ(file_->NextPage(), pages + (under_interior ? 1 : 2)) << "a new leaf (and a root)";
  ExpectSound();
  FlushAndClose();
  Reopen();
  // A new tree over the reopened file, so the second check reads the pages back from disk.
  tree_ = std::make_unique<TIndexTree>(*file_, slot_, *order_);
  ExpectSound();
  // record counts every insert, so after removing b the tree should hold record - 1 entries.
  EXPECT_EQ(Check().entries, record - 1);
  EXPECT_TRUE(tree_->Seek(c.data(), true).found);
  EXPECT_FALSE(tree_->Seek(b.data(), true).found);
}

// false keeps the leaf as the root; true builds an interior root first.
INSTANTIATE_TEST_SUITE_P(RootOrNot, CompressedRemoval, ::testing::Bool());

TEST_F(BTreeTest, EmptiedIndexReusesItsPagesBeforeTheFileGrows) {
  Start(8, true, idx::kCompressNone);
  // A fixed seed, so the shuffled deletion order is the same on every run.
  std::mt19937 rng(3);
  std::vector<std::uint32_t> values(5000);
  for (std::uint32_t i = 0; i < values.size(); ++i) values[i] = i * 3;
  for (std::uint32_t v : values) Insert(v);
  const std::int32_t next = file_->NextPage();
  std::shuffle(values.begin(), values.end(), rng);
  for (std::uint32_t v : values) Delete(v);
  EXPECT_EQ(file_->GetRoot(slot_), 0);
  // Tree pages are numbered 1..next - 1, so next - 1 free pages means every one of them was
  // returned.
  EXPECT_EQ(Check().free_pages, next - 1) << "every page went back to the free chain";
  std::sort(values.begin(), values.end());
  for (std::uint32_t v : values) Insert(v);
  // All 5000 keys fit again without growing the file: every page came from the free chain.
  EXPECT_EQ(file_->NextPage(), next);
  ExpectSound();
}

TEST_F(BTreeTest, DeletingAnAbsentKeyRaisesAndChangesNothing) {
  Start(8, true, idx::kCompressNone);
  for (std::uint32_t v = 0; v < 1000; v += 2) Insert(v);
  // Key 501 is odd and so was never inserted; the delete must raise and leave all 500 even keys in
  // place.
  EXPECT_EQ(CodeOf([&] { Delete(501); }), TARN_INDEXCORRUPT);
  EXPECT_EQ(tree_->EntryTotal(), 500);
  ExpectSound();
  EXPECT_FALSE(tree_->KeyExists(Key8(501).data()));
  EXPECT_TRUE(tree_->KeyExists(Key8(500).data()));
  // Moves the entry from key 500 to key 501 with record 77 in one call.
  tree_->ReplaceKey(Key8(500).data(), Key8(501).data(), 77);
  EXPECT_TRUE(tree_->KeyExists(Key8(501).data()));
  EXPECT_FALSE(tree_->KeyExists(Key8(500).data()));
  TIndexTree empty_tree(*file_, 31, *order_);
  // A delete on the tree named empty_tree raises the same code as a delete of an absent key.
  EXPECT_EQ(CodeOf([&] { empty_tree.DeleteKey(Key8(1).data()); }), TARN_INDEXCORRUPT);
}

// The duplicate check's descent kept for the insert: it answers as
// KeyExists, its insert lands where InsertKey's would, and a kept path that
// no longer starts at the root is not used.
TEST_F(BTreeTest, APreparedInsertGoesOnFromTheCheckedPath) {
  Start(8, true, idx::kCompressNone);
  {
    // On an empty index the check reports no duplicate, and its kept path still inserts the first
    // key.
    TIndexTree empty(*file_, slot_, *order_);
    EXPECT_FALSE(empty.PrepareInsert(Key8(10).data()));
    empty.InsertPrepared(Key8(10).data(), 11);
  }
  // The even keys 0..678 without 10 number 339; with the 10 inserted above they make the 340
  // entries that fill a leaf of key length 8.
  for (std::uint32_t v = 0; v < 680; v += 2) {
    if (v != 10) Insert(v);
  }
  ASSERT_EQ(Page(1)->Count(), 340) << "one full root leaf";
  // Keys at the start, a middle key and the last key are all reported present.
  for (const std::uint32_t v : {0u, 10u, 338u, 678u}) {
    TIndexTree check(*file_, slot_, *order_);
    EXPECT_TRUE(check.PrepareInsert(Key8(v).data())) << v;
  }
  {
    TIndexTree check(*file_, slot_, *order_);
    ASSERT_FALSE(check.PrepareInsert(Key8(11).data()));
    // Key 11 is absent, so this insert lands in the full root leaf and must split it.
    check.InsertPrepared(Key8(11).data(), 12);  // splits the root leaf
  }
  ExpectSound();
  EXPECT_TRUE(tree_->KeyExists(Key8(11).data()));
  // Another tree splits the root while a path is kept.
  for (std::uint32_t v = 681; tree_->Path().depth < 3; v += 2) {
    TIndexTree check(*file_, slot_, *order_);
    ASSERT_FALSE(check.PrepareInsert(Key8(1).data()));
    const std::int32_t root = file_->GetRoot(slot_);
    while (file_->GetRoot(slot_) == root) Insert(v += 2);
    check.InsertPrepared(Key8(1).data(), 2);
    ExpectSound();
    ASSERT_TRUE(tree_->KeyExists(Key8(1).data()));
    Delete(1);
    // Leaves the loop at the first failure instead of repeating it every round.
    if (HasFailure()) return;
  }
  // By now every check tree is destroyed, so no cached page in any slot may still be pinned by a
  // kept path.
  for (int slot = 0; slot < idx::kSlotCount; ++slot) {
    file_->Cache(slot).ForEach([](const TPage& page) { EXPECT_FALSE(page.Pinned()); });
  }
}

TEST_F(BTreeTest, DescentsKnowEveryEntrysOrdinal) {
  Start(8, true, idx::kCompressNone);
  // A descent on an index with no entries reports kEmptyIndex rather than a leaf.
  EXPECT_EQ(tree_->First().status, TDescentStatus::kEmptyIndex);
  for (std::uint32_t v = 0; v < 1000; ++v) Insert(v * 10);
  TLeafHit first = tree_->First();
  EXPECT_EQ(first.ordinal, 1);
  EXPECT_EQ(first.leaf->EntryValue(first.slot), 1);
  TLeafHit last = tree_->Last();
  EXPECT_EQ(last.ordinal, 1000);
  EXPECT_EQ(Bytes(last.leaf->Key(last.slot), last.leaf->Key(last.slot) + 8), Key8(9990));
  // The keys are 0, 10, ..., 9990. Key 5000 is entry 5000 / 10 + 1 = 501.
  TLeafHit hit = tree_->Seek(Key8(5000).data(), true);
  EXPECT_TRUE(hit.found);
  EXPECT_EQ(hit.ordinal, 501);
  // Key 5005 is absent. A forward seek stops at 5010 (entry 502) and a backward seek at 5000
  // (entry 501).
  hit = tree_->Seek(Key8(5005).data(), true);
  EXPECT_FALSE(hit.found);
  EXPECT_EQ(hit.ordinal, 502) << "forward: the next entry above";
  hit = tree_->Seek(Key8(5005).data(), false);
  EXPECT_EQ(hit.ordinal, 501) << "backward: the last entry below";
  // Entry 777 holds key (777 - 1) * 10 = 7760.
  hit = tree_->ToOrdinal(777);
  EXPECT_EQ(Bytes(hit.leaf->Key(hit.slot), hit.leaf->Key(hit.slot) + 8), Key8(7760));
  // Ordinals are 1-based up to the 1000 entries; both 0 and 1001 fall outside.
  EXPECT_EQ(tree_->ToOrdinal(0).status, TDescentStatus::kEmptyIndex);
  EXPECT_EQ(tree_->ToOrdinal(1001).status, TDescentStatus::kEmptyIndex);
}

// Outside 1..total is no entry, whether the root is a leaf or not; a sound
// one-page tree is not reported damaged.
TEST_F(BTreeTest, OrdinalsPastTheEndAreNoEntryAtEveryDepth) {
  Start(8, true, idx::kCompressNone);
  for (const std::uint32_t total : {1u, 3u, 340u, 341u, 2000u}) {
    while (tree_->EntryTotal() < total) Insert(static_cast<std::uint32_t>(tree_->EntryTotal()));
    const bool one_page = Page(file_->GetRoot(slot_))->IsLeaf();
    // A leaf of key length 8 holds 340 entries, so totals of 340 and below keep a single root
    // leaf, and 341 forces a split.
    EXPECT_EQ(one_page, total <= 340) << total;
    EXPECT_EQ(tree_->ToOrdinal(total).status, TDescentStatus::kOk) << total;
    EXPECT_EQ(tree_->ToOrdinal(total).ordinal, total) << total;
    EXPECT_EQ(tree_->ToOrdinal(total + 1).status, TDescentStatus::kEmptyIndex) << total;
    EXPECT_EQ(tree_->ToOrdinal(total + 1000).status, TDescentStatus::kEmptyIndex) << total;
  }
}

TEST_F(BTreeTest, DescentRestartsWhenTheCursorFoundTheTableChanged) {
  Start(8, true, idx::kCompressNone);
  for (std::uint32_t v = 0; v < 1000; ++v) Insert(v);
  // Writes the pages out, so that dropping the cache later loses nothing.
  file_->FlushPages(false);
  test::TestCursorLink cursor;
  TIndexTree tree(*file_, slot_, *order_, &cursor);
  EXPECT_EQ(tree.First().status, TDescentStatus::kOk);
  // First is served from cached pages, so it never asks the cursor to check the table.
  EXPECT_EQ(cursor.ensure_calls, 0) << "cached pages need no check";
  // With the cache dropped, the next descent must read pages again and consults the cursor. The
  // cursor reports a change, so the seek returns kRestart after one check. The retried seek then
  // succeeds.
  file_->DropAllPages();
  cursor.report_change = true;
  EXPECT_EQ(tree.Seek(Key8(10).data(), true).status, TDescentStatus::kRestart);
  EXPECT_EQ(cursor.ensure_calls, 1);
  EXPECT_EQ(tree.Seek(Key8(10).data(), true).status, TDescentStatus::kOk);
}

// --- damaged trees ------------------------------------------------------------------

// A two-level tree: root page 3 over leaves 1 (171 entries) and 2 (229).
class DamagedTree : public BTreeTest {
 protected:
  // 400 keys give the two-leaf tree described above. Closing the file makes the later patches act
  // on its bytes.
  void Build() {
    Start(8, true, idx::kCompressNone);
    for (std::uint32_t v = 0; v < 400; ++v) Insert(v);
    FlushAndClose();
  }
  void Reload() {
    Reopen();
    tree_ = std::make_unique<TIndexTree>(*file_, slot_, *order_);
  }
  // Byte position of offset inside page page in the file. For example, At(3, 0) = 3 *
  // idx::kPageSize.
  static std::size_t At(std::int32_t page, std::size_t offset) {
    return static_cast<std::size_t>(page) * idx::kPageSize + offset;
  }
};

TEST_F(DamagedTree, EveryDamageIsIndexCorruptNeverACrashOrHang) {
  struct Case {
    const char* what;
    std::function<void(DamagedTree&)> damage;
    std::function<void(TIndexTree&)> action;
  };
  // Writes child into root page 3 at idx::kPgEntries + 8.
  const auto child_of_root = [](std::int32_t child) {
    return [=](DamagedTree& t) { t.PatchI32(At(3, idx::kPgEntries + 8), child); };
  };
  const auto exists = [](std::uint32_t v) {
    return [=](TIndexTree& tree) { tree.KeyExists(Key8(v).data()); };
  };
  const Case cases[] = {
      {"child beyond the file", child_of_root(99), exists(5)},
      {"child that is the root", child_of_root(3), exists(5)},
      {"leaf retyped as interior (garbage children)",
       [](DamagedTree& t) { t.Patch(At(1, idx::kPgType), {idx::kPageInterior}); }, exists(5)},
      {"empty leaf on the path",
       [](DamagedTree& t) {
         // Leaf 2 holds keys 171..399, so the seek for 300 must pass through the emptied page.
         t.Patch(At(2, idx::kPgEntryCount), {0, 0});
       },
       [](TIndexTree& tree) { tree.Seek(Key8(300).data(), true); }},
      {"entry count beyond the page",
       [](DamagedTree& t) {
         t.Patch(At(1, idx::kPgEntryCount), {0x55, 0x01});
       },
       [](TIndexTree& tree) { tree.InsertKey(Key8(5).data(), 1); }},
      {"sibling link that disagrees with the parent",
       [](DamagedTree& t) { t.PatchI32(At(2, idx::kPgPrev), 0); },
       [](TIndexTree& tree) {
         // A hundred deletes take leaf 2 from 229 entries to 129, below the 170 that triggers
         // rebalancing, and rebalancing meets the patched Prev link.
         for (std::uint32_t v = 399; v >= 300; --v) tree.DeleteKey(Key8(v).data());
       }},
      {"interior count that promises more entries",
       [](DamagedTree& t) { t.PatchI32(At(3, idx::kPgEntries + 12), 500); },
       [](TIndexTree& tree) { tree.ToOrdinal(450); }},
  };
  // Each case rebuilds a clean file, so damage from one case never reaches the next; Close at the
  // end makes way for the next Build.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build();
    c.damage(*this);
    Reload();
    EXPECT_EQ(CodeOf([&] { c.action(*tree_); }), TARN_INDEXCORRUPT);
    // The checker must also find the damage, not only the operation.
    EXPECT_FALSE(Check().Sound());
    file_->Close();
  }
}

TEST_F(DamagedTree, PathDeeperThan64LevelsIsRefused) {
  Start(8, true, idx::kCompressNone);
  FlushAndClose();
  // Pages 1..65 are interior pages with one entry each, page 66 a leaf.
  const TPageSettings settings = file_->PageSettingsFor(slot_);
  // Each interior page's single entry points to page n + 1, so the chain from root 1 to leaf 66 is
  // 66 levels deep.
  for (std::int32_t n = 1; n <= 66; ++n) {
    TPage page;
    page.Configure(settings);
    page.Recycle(n);
    page.SetType(n == 1 ? idx::kPageRootInterior : n == 66 ? idx::kPageLeaf : idx::kPageInterior);
    page.InsertEntry(1, Key8(0).data(), n == 66 ? 1 : n + 1, 1);
    std::vector<std::uint8_t> bytes(idx::kPageSize);
    page.Encode(bytes.data());
    Patch(At(n, 0), bytes);
  }
  // Sets the index's root in its descriptor to page 1. The next line puts the next page at 67, so
  // pages 1..66 lie inside the file.
  PatchI32(idx::kHdrDescriptors + idx::kDescSize * slot_ + idx::kDescRoot, 1);
  PatchI32(idx::kHdrNextPage, 67);
  Reload();
  EXPECT_EQ(CodeOf([&] { tree_->KeyExists(Key8(0).data()); }), TARN_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { tree_->InsertKey(Key8(1).data(), 2); }), TARN_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { tree_->First(); }), TARN_INDEXCORRUPT);
  const TIndexCheckReport report = Check();
  ASSERT_FALSE(report.Sound());
  // The depth limit must be the last problem reported.
  EXPECT_EQ(report.problems.back(), "the tree is deeper than 64 levels");
}

// --- randomized model test -----------------------------------------------------------

struct ModelCase {
  const char* name;
  std::uint8_t mode;
  bool unique;
  int key_length;
  bool descending;
  std::int32_t cache_bytes;  // RecordCacheBytes: pages per index = this div 8192
  int operations;
  bool no_counts = false;  // interior entries without counts (as in the word index)
};

std::uint32_t Seed() {
  if (const char* text = std::getenv("TARN_TEST_SEED"))
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
  return std::random_device{}();
}

class TreeModel : public BTreeTest, public ::testing::WithParamInterface<ModelCase> {
 protected:
  // Orders the model by the tree's own key order, so iterating the map follows the leaf chain,
  // descending trees included.
  struct KeyLess {
    const TKeyOrder* order;
    bool operator()(const Bytes& a, const Bytes& b) const {
      return order->Compare(a.data(), b.data()) < 0;
    }
  };

  // Keys with few distinct leading bytes and zero tails, so that prefixes
  // and trailing zeros are common; non-unique keys end with a distinct
  // identity in the 4-byte integer key form.
  Bytes MakeKey(std::mt19937& rng, int k, bool unique) {
    Bytes key(static_cast<std::size_t>(k), 0);
    const int width = unique ? k : k - 4;
    // Between 1 and 6 leading bytes are filled. The first two take only 3 values, so many keys
    // share long prefixes.
    const int filled = std::uniform_int_distribution<int>(1, std::min(width, 6))(rng);
    for (int i = 0; i < filled; ++i) {
      key[i] = static_cast<std::uint8_t>(i < 2 ? rng() % 3 : rng() % 256);
    }
    // For about one key in four with a width above 8, the last key byte is set, breaking the zero
    // tail.
    if (rng() % 4 == 0 && width > 8) key[width - 1] = static_cast<std::uint8_t>(rng());
    // identity_ grows with every key, so non-unique keys never collide; the first one ends in
    // 0x80000001, big-endian.
    if (!unique) StoreBE(key.data() + width, 0x80000000u + ++identity_);
    return key;
  }

  void Verify(const std::map<Bytes, std::int32_t, KeyLess>& model, std::mt19937& rng) {
    const TIndexCheckReport report = Check();
    for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
    // Fatal, so that the leaf walk below never runs over a tree the checker rejected.
    ASSERT_TRUE(report.Sound());
    EXPECT_EQ(report.underfull_pages, 0);
    ASSERT_EQ(report.entries, static_cast<std::int64_t>(model.size()));
    const bool counted = !GetParam().no_counts;
    // Without interior counts the tree keeps no entry total or ordinals; those checks are skipped.
    if (counted) {
      ASSERT_EQ(tree_->EntryTotal(), static_cast<std::int64_t>(model.size()));
    }
    const int k = GetParam().key_length;
    // Every entry in order along the leaf chain.
    std::vector<const Bytes*> sorted;
    sorted.reserve(model.size());
    TLeafHit hit = tree_->First();
    if (model.empty()) {
      ASSERT_EQ(hit.status, TDescentStatus::kEmptyIndex);
      return;
    }
    ASSERT_EQ(hit.status, TDescentStatus::kOk);
    // Walks every leaf from the first through Next, matching slot i (1-based) against the next map
    // entry by key bytes and record.
    TPageRef leaf = std::move(hit.leaf);
    auto it = model.begin();
    while (true) {
      for (int i = 1; i <= leaf->Count(); ++i, ++it) {
        ASSERT_NE(it, model.end());
        ASSERT_EQ(std::memcmp(leaf->Key(i), it->first.data(), k), 0);
        ASSERT_EQ(leaf->EntryValue(i), it->second);
        sorted.push_back(&it->first);
      }
      if (leaf->Next() == 0) break;
      leaf = Page(leaf->Next());
    }
    // Releases the last leaf before the pin check below.
    leaf.Reset();
    ASSERT_EQ(it, model.end());
    // Ordinal positions both ways.
    for (int probe = 0; probe < 25; ++probe) {
      const std::size_t i = rng() % sorted.size();
      TLeafHit found = tree_->Seek(sorted[i]->data(), true);
      ASSERT_TRUE(found.found);
      ASSERT_EQ(std::memcmp(found.leaf->Key(found.slot), sorted[i]->data(), k), 0);
      if (!counted) continue;
      ASSERT_EQ(found.ordinal, static_cast<std::int64_t>(i) + 1);
      TLeafHit at = tree_->ToOrdinal(static_cast<std::int64_t>(i) + 1);
      ASSERT_EQ(at.status, TDescentStatus::kOk);
      ASSERT_EQ(std::memcmp(at.leaf->Key(at.slot), sorted[i]->data(), k), 0);
    }
    if (counted) {
      ASSERT_EQ(tree_->Last().ordinal, static_cast<std::int64_t>(model.size()));
    }
    for (int slot = 0; slot < idx::kSlotCount; ++slot) {
      file_->Cache(slot).ForEach([](const TPage& page) { ASSERT_FALSE(page.Pinned()); });
    }
  }

  // Counter behind the identities of non-unique keys; it is never reset, so identities stay
  // distinct within a test.
  std::uint32_t identity_ = 0;
};

TEST_P(TreeModel, MatchesASortedModelAfterEveryBatch) {
  const ModelCase& c = GetParam();
  const std::uint32_t seed = Seed();
  std::cout << "[ seed     ] " << c.name << " TARN_TEST_SEED=" << seed << "\n";
  SCOPED_TRACE(::testing::Message() << "TARN_TEST_SEED=" << seed);
  // Set before Start, so the page cache is sized by it. With 16384 and the rule above, each index
  // gets 2 pages.
  host_.settings.RecordCacheBytes = c.cache_bytes;
  Start(c.key_length, c.unique, c.mode, c.descending, c.no_counts);
  std::mt19937 rng(seed);
  std::map<Bytes, std::int32_t, KeyLess> model(KeyLess{order_.get()});
  std::vector<Bytes> keys;  // the model's keys, for picking at random
  const int batches = 12;
  // For example, 24000 operations give 2000 per batch.
  const int per_batch = c.operations / batches;
  std::int32_t record = 0;
  for (int batch = 0; batch < batches; ++batch) {
    // Grow for the first two thirds, then shrink.
    const unsigned insert_percent = batch < batches * 2 / 3 ? 70 : 25;
    for (int op = 0; op < per_batch; ++op) {
      // With no keys left to pick, the step must insert.
      if (keys.empty() || rng() % 100 < insert_percent) {
        Bytes key = MakeKey(rng, c.key_length, c.unique);
        const bool present = model.count(key) != 0;
        if (rng() % 2 == 0) {
          // The append's way: the duplicate check, then the insert from
          // the path it kept.
          TIndexTree check(*file_, slot_, *order_);
          ASSERT_EQ(check.PrepareInsert(key.data()), present);
          // A duplicate key is skipped before ++record, so records stay numbered by successful
          // inserts.
          if (present) continue;
          check.InsertPrepared(key.data(), ++record);
        } else {
          if (present) continue;
          tree_->InsertKey(key.data(), ++record);
        }
        model.emplace(key, record);
        keys.push_back(std::move(key));
      } else {
        // Deletes a random key, then removes it from keys by moving the last key into its place.
        const std::size_t i = rng() % keys.size();
        tree_->DeleteKey(keys[i].data());
        model.erase(keys[i]);
        keys[i] = std::move(keys.back());
        keys.pop_back();
      }
    }
    SCOPED_TRACE(::testing::Message() << "after batch " << batch);
    Verify(model, rng);
    if (HasFatalFailure()) return;
    // After batches 3, 7 and 11 the file is closed, reopened and verified again from disk.
    if (batch % 4 == 3) {
      // Everything must also read back from the file.
      FlushAndClose();
      Reopen();
      tree_ = std::make_unique<TIndexTree>(*file_, slot_, *order_);
      Verify(model, rng);
      if (HasFatalFailure()) return;
    }
  }
}

// Non-unique cases use lengths such as 12: 8 key bytes plus the 4-byte identity. The SmallCache
// cases run with 2 cached pages per index.
INSTANTIATE_TEST_SUITE_P(
    EveryMode, TreeModel,
    ::testing::Values(
        ModelCase{"None_Unique_Short", 0, true, 8, false, 1 << 20, 24000},
        ModelCase{"DupBytes_Unique_Short", 1, true, 8, false, 1 << 20, 24000},
        ModelCase{"TrailBytes_Unique_Short", 2, true, 8, false, 1 << 20, 24000},
        ModelCase{"Full_Unique_Short", 3, true, 8, false, 1 << 20, 24000},
        ModelCase{"None_NonUnique_Short", 0, false, 12, false, 1 << 20, 24000},
        ModelCase{"DupBytes_NonUnique_Short", 1, false, 12, false, 1 << 20, 24000},
        ModelCase{"TrailBytes_NonUnique_Short", 2, false, 12, false, 1 << 20, 24000},
        ModelCase{"Full_NonUnique_Short", 3, false, 12, false, 1 << 20, 24000},
        ModelCase{"None_Unique_Long", 0, true, 300, false, 1 << 20, 6000},
        ModelCase{"DupBytes_NonUnique_Long", 1, false, 300, false, 1 << 20, 6000},
        ModelCase{"TrailBytes_Unique_Long", 2, true, 300, false, 1 << 20, 6000},
        ModelCase{"Full_NonUnique_Long", 3, false, 300, false, 1 << 20, 6000},
        ModelCase{"Full_Unique_MaxKey_SmallCache", 3, true, 522, false, 16384, 3000},
        ModelCase{"None_NonUnique_Descending_SmallCache", 0, false, 12, true, 16384, 12000},
        ModelCase{"DupBytes_Unique_SmallCache", 1, true, 8, false, 16384, 12000},
        ModelCase{"Full_NonUnique_NoCounts", 3, false, 68, false, 1 << 20, 12000, true},
        ModelCase{"None_Unique_NoCounts", 0, true, 40, false, 1 << 20, 12000, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn
