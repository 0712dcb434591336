// The counted B+-tree of one index in an index file: key insertion and
// deletion with splits, merges, redistribution and root changes, and the
// descents a cursor positions with.
//
// Tree invariants (checked by CheckIndex, index_checker.h):
//   1. keys ascend strictly by the index's key order, within pages and
//      along each level's sibling chain;
//   2. each interior entry holds its child's first key and (unless the index
//      keeps no counts) the number of leaf entries below the child;
//   3. every level's pages are linked in key order by prev/next links, the
//      first with prev 0 and the last with next 0;
//   4. all leaves lie at the same depth, at most 64;
//   5. non-root interior pages and uncompressed leaves stay at or above half
//      their capacity; compressed leaves hold at least one entry;
//   6. the root has type 0 (interior) or 3 (leaf); no other page has.
//
// Modifications (InsertKey, DeleteKey, ReplaceKey, KeyExists) run under the
// table's write lock, which already made the table current, so they read
// pages without consulting the cursor and never restart. They first descend
// without changing anything, so a damaged page found on the way raises
// TARN_INDEXCORRUPT before the tree is touched.
//
// Descents (First, Last, Seek, ToOrdinal) read through the cursor link and
// answer kRestart when a page read found the table changed; they hold one
// page at a time and hand back the pinned leaf.
//
// Errors: TARN_INDEXCORRUPT (empty or mistyped page on a path, a path
// deeper than 64, a missing sibling, a deleted key that is absent, counts
// out of range); TARN_TABLEFULL at the file limits.
#pragma once

#include <array>
#include <cstdint>
#include <new>

#include "engine/storage/index_file.h"
#include "engine/storage/key_order.h"
#include "engine/storage/page.h"

namespace tarn {

// Page numbers and 1-based entry positions from the root (level 0) down.
// Levels [0, depth) are set; the rest is left as it is (a tree is set up
// for every insert, and its path need not be cleared first).
struct TTreePath {
  int depth = 0;
  std::array<std::int32_t, idx::kMaxTreeDepth> page;
  std::array<int, idx::kMaxTreeDepth> pos;
};

// The pins along a modification's path. Only levels [0, Held()) are live
// references; the other slots stay raw storage, so a tree (set up for every
// insert) writes none of them.
class TPathRefs {
 public:
  TPathRefs() noexcept {}
  ~TPathRefs() { Release(); }
  TPathRefs(const TPathRefs&) = delete;
  TPathRefs& operator=(const TPathRefs&) = delete;

  int Held() const noexcept { return held_; }
  // Level `level` (at most Held()) takes `page`; the levels above it stay.
  void Hold(int level, TPageRef page) noexcept {
    if (level < held_) {
      slots_[level].ref = std::move(page);
      return;
    }
    new (&slots_[level].ref) TPageRef(std::move(page));
    held_ = level + 1;
  }
  TPageRef& operator[](int level) noexcept { return slots_[level].ref; }
  // Releases every pin.
  void Release() noexcept {
    for (int level = 0; level < held_; ++level) slots_[level].ref.~TPageRef();
    held_ = 0;
  }

 private:
  union TSlot {
    TSlot() noexcept {}
    ~TSlot() {}
    TPageRef ref;
  };
  std::array<TSlot, idx::kMaxTreeDepth> slots_;
  int held_ = 0;
};

enum class TDescentStatus { kOk, kEmptyIndex, kRestart };

// Where a descent ended.
struct TLeafHit {
  TDescentStatus status = TDescentStatus::kEmptyIndex;
  TPageRef leaf;             // the pinned leaf when kOk
  int slot = 0;              // 1-based entry position in the leaf
  std::int64_t ordinal = 0;  // 1-based position of that entry in the whole index
  bool found = false;        // Seek: the entry equals the key
};

class TIndexTree {
 public:
  // `order` compares keys of this index; `cursor` (may be null) is asked to
  // make the table current before descents read from disk.
  TIndexTree(TIndexFile& file, int slot, const TKeyOrder& order, TCursorLink* cursor = nullptr);

  // Inserts (key, record). The caller has checked uniqueness.
  void InsertKey(const std::uint8_t* key, std::int32_t record);
  // Deletes the entry whose key equals `key`; TARN_INDEXCORRUPT naming the
  // index when there is none.
  void DeleteKey(const std::uint8_t* key);
  // DeleteKey(old_key) then InsertKey(new_key, record).
  void ReplaceKey(const std::uint8_t* old_key, const std::uint8_t* new_key, std::int32_t record);
  // True when a leaf entry equals `key`.
  bool KeyExists(const std::uint8_t* key);
  // KeyExists by the insert's descent, which stays pinned: a following
  // InsertPrepared with the same key goes on from where it ended instead of
  // descending again. Between the two nothing may change this index; the
  // kept path is only checked against the root, and any other call on the
  // tree forgets it.
  bool PrepareInsert(const std::uint8_t* key);
  // InsertKey, from the path PrepareInsert kept when there is one.
  void InsertPrepared(const std::uint8_t* key, std::int32_t record);

  // The first (last) entry of the index.
  TLeafHit First();
  TLeafHit Last();
  // Descends by `key`: the equal entry, else (forward) the first entry above
  // it in the leaf reached, or the last entry below it (1 when all are above).
  TLeafHit Seek(const std::uint8_t* key, bool forward);
  // The entry at 1-based `ordinal`; kEmptyIndex also when it is outside
  // 1..total. Needs counts (TARN_INDEXCORRUPT on a no-counts index).
  TLeafHit ToOrdinal(std::int64_t ordinal);
  // Number of leaf entries: the root's total (0 for an empty index).
  std::int64_t EntryTotal();

  // The path of the last operation (for the cursor and tests).
  const TTreePath& Path() const noexcept { return path_; }

 private:
  // Releases the pins a modification holds along its path, also when it raises.
  struct TPathReleaser {
    TIndexTree* tree;
    ~TPathReleaser() { tree->ReleaseAll(); }
  };
  [[noreturn]] void Corrupt() const;
  TPageRef Fetch(std::int32_t number);
  // Modification descent: fills refs_/path_ from the root to the leaf.
  // `for_insert` picks FindInsertPosition (0 taken as 1), else FindInPage;
  // answers whether the leaf holds an entry equal to `key`.
  bool DescendForChange(const std::uint8_t* key, bool for_insert);
  // The insert's steps after its descent.
  void InsertAtPath(const std::uint8_t* key, std::int32_t record);
  void AdjustCounts(int delta);
  void PropagateFirstKey(int level);
  void Split(int level);
  void RemoveAt(int level, int pos);
  void Rebalance(int level);
  void CollapseRoot();
  void StoreCount(TPage& parent, int pos, std::int64_t total);
  void Unlink(TPage& page);
  void ReleaseAll() noexcept;
  // Read-only descent; `choose` picks the entry at each level and adds the
  // counts before it to the running position.
  template <class Choose>
  TLeafHit Descend(TCursorLink* cursor, Choose choose);

  TIndexFile& file_;
  int slot_;
  const TKeyOrder& order_;
  TCursorLink* cursor_;
  bool counted_;
  TTreePath path_;
  TPathRefs refs_;         // pins of the path's pages
  bool prepared_ = false;  // refs_/path_ hold PrepareInsert's descent
};

}  // namespace tarn
