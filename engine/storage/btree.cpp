/*
 * Performs changes to the counted B+-tree and its read-only descents over pages pinned by
 * TPageRef. A modification first fills path_ and refs_ with DescendForChange, which keeps every
 * page from the root to the leaf pinned, and then works upward. Insertion adjusts the counts and
 * splits into the parent or into a new root. Removal merges or rebalances with a sibling and
 * collapses the root. TPathReleaser drops the pins when the operation returns or raises. Descend
 * serves the positioning calls through a chooser lambda that picks the entry at each level and
 * adds up the ordinal from the counts.
 */
#include "engine/storage/btree.h"

#include <limits>

namespace tarn {
namespace {

// Level 0 must hold a root page and deeper levels must hold non-root pages. A page that is neither
// leaf nor interior always fails.
bool TypeFitsLevel(const TPage& page, int level) {
  if (!page.IsLeaf() && !page.IsInterior()) return false;
  return level == 0 ? page.IsRoot() : !page.IsRoot();
}

}  // namespace

// When the page settings say no counts, StoreCount writes 0 and AdjustCounts does nothing.
TIndexTree::TIndexTree(TIndexFile& file, int slot, const TKeyOrder& order, TCursorLink* cursor)
    : file_(file),
      slot_(slot),
      order_(order),
      cursor_(cursor),
      counted_(!file.PageSettingsFor(slot).no_counts) {}

void TIndexTree::Corrupt() const { file_.TIndexFile::RaiseIndexError(TARN_INDEXCORRUPT, slot_); }

TPageRef TIndexTree::Fetch(std::int32_t number) {
  return TPageRef(&file_, file_.GetPage(nullptr, slot_, number, false));
}

void TIndexTree::ReleaseAll() noexcept {
  refs_.Release();
  prepared_ = false;
}

// The total arrives as 64-bit because PageTotal sums entries. A value outside the int32 range
// raises before anything is stored.
void TIndexTree::StoreCount(TPage& parent, int pos, std::int64_t total) {
  if (!counted_) {
    parent.SetEntryCount(pos, 0);
    return;
  }
  if (total < 0 || total > std::numeric_limits<std::int32_t>::max()) Corrupt();
  parent.SetEntryCount(pos, static_cast<std::int32_t>(total));
}

// --- modification descent ----------------------------------------------------------

bool TIndexTree::DescendForChange(const std::uint8_t* key, bool for_insert) {
  // Drops any path kept by PrepareInsert and clears prepared_ before the new descent.
  ReleaseAll();
  path_.depth = 0;
  bool found = false;
  std::int32_t number = file_.GetRoot(slot_);
  for (int level = 0;; ++level) {
    if (level >= idx::kMaxTreeDepth) Corrupt();
    TPageRef page = Fetch(number);
    // Positions are 1-based and every child supplies its first key to the parent, so an empty page
    // on the path counts as damage.
    if (!TypeFitsLevel(*page, level) || page->Count() == 0) Corrupt();
    int pos;
    if (for_insert) {
      pos = page->FindInsertPosition(order_, key, &found);
      // On an interior page, 0 means the key sorts before every entry. It is taken as 1 so the
      // descent enters the first child, and the key later lands at that child's front.
      if (page->IsInterior() && pos == 0) pos = 1;
    } else {
      pos = page->FindInPage(order_, key, &found);
      // A delete whose key is absent from the leaf raises here, before any page is changed.
      if (page->IsLeaf() && !found) Corrupt();
    }
    path_.page[level] = number;
    path_.pos[level] = pos;
    path_.depth = level + 1;
    const bool leaf = page->IsLeaf();
    refs_.Hold(level, std::move(page));
    if (leaf) return found;
    // The page was moved into refs_, so the child number is read through the held reference.
    number = refs_[level]->EntryValue(pos);
  }
}

// Uses two passes: every interior count on the path is checked first, and only then is any of them
// changed. A range failure therefore leaves all pages untouched. For example, delta -1 on a count
// of 0 gives -1 and raises.
void TIndexTree::AdjustCounts(int delta) {
  if (!counted_) return;
  const int interiors = path_.depth - 1;
  for (int level = 0; level < interiors; ++level) {
    const std::int64_t n =
        static_cast<std::int64_t>(refs_[level]->EntryCount(path_.pos[level])) + delta;
    if (n < 0 || n > std::numeric_limits<std::int32_t>::max()) Corrupt();
  }
  for (int level = 0; level < interiors; ++level) {
    TPage& page = *refs_[level];
    page.SetEntryCount(path_.pos[level], page.EntryCount(path_.pos[level]) + delta);
  }
}

// Copies the page's new first key into its parent's entry. The walk continues upward only while
// that entry is the parent's first (pos 1), because only then does the parent's own first key
// change too.
void TIndexTree::PropagateFirstKey(int level) {
  for (int l = level; l > 0; --l) {
    TPage& parent = *refs_[l - 1];
    const int pos = path_.pos[l - 1];
    parent.SetEntryKey(pos, refs_[l]->Key(1));
    if (pos != 1) break;
  }
}

// --- insertion ---------------------------------------------------------------------

void TIndexTree::InsertKey(const std::uint8_t* key, std::int32_t record) {
  TPathReleaser release{this};
  // On an empty index, builds a single root leaf. The path records it, but no pin is held.
  if (file_.GetRoot(slot_) == 0) {
    TPageRef page = file_.AllocatePageRef(slot_);
    page->SetType(idx::kPageRootLeaf);
    page->InsertEntry(1, key, record, 1);
    file_.SetRoot(slot_, page->number);
    path_.depth = 1;
    path_.page[0] = page->number;
    path_.pos[0] = 1;
    return;
  }
  DescendForChange(key, true);
  InsertAtPath(key, record);
}

bool TIndexTree::PrepareInsert(const std::uint8_t* key) {
  ReleaseAll();
  // On an empty index, no path is kept and prepared_ stays false, so InsertPrepared falls back to
  // InsertKey.
  if (file_.GetRoot(slot_) == 0) return false;
  const bool found = DescendForChange(key, true);
  prepared_ = true;
  return found;
}

void TIndexTree::InsertPrepared(const std::uint8_t* key, std::int32_t record) {
  // The kept path is used only while it still starts at the index's root
  // with every level pinned; otherwise the insert descends afresh.
  if (!prepared_ || path_.depth < 1 || refs_.Held() != path_.depth ||
      file_.GetRoot(slot_) != path_.page[0]) {
    InsertKey(key, record);
    return;
  }
  // Cleared before inserting, so a raise cannot leave a stale prepared state.
  prepared_ = false;
  TPathReleaser release{this};
  InsertAtPath(key, record);
}

void TIndexTree::InsertAtPath(const std::uint8_t* key, std::int32_t record) {
  const int leaf_level = path_.depth - 1;
  TPage& leaf = *refs_[leaf_level];
  // The descent's leaf position is the entry the key follows, with 0 meaning before all, so the
  // entry goes one place later. For example, 3 inserts at 4, and 0 inserts at 1 and then
  // propagates the new first key.
  const int pos = path_.pos[leaf_level] + 1;
  AdjustCounts(+1);
  leaf.InsertEntry(pos, key, record, 1);
  path_.pos[leaf_level] = pos;
  if (pos == 1) PropagateFirstKey(leaf_level);
  if (leaf.Overflows()) Split(leaf_level);
}

void TIndexTree::Split(int level) {
  TPage& p = *refs_[level];
  const int n = p.Count();
  // Splits by count: n = 7 keeps 4, and entries 5..7 move to the new page at position 1. Both
  // pages take the non-root type, since a split root is replaced by a new one below.
  const int keep = (n + 1) / 2;
  TPageRef fresh = file_.AllocatePageRef(slot_);
  TPage& q = *fresh;
  const std::uint8_t type = p.IsLeaf() ? idx::kPageLeaf : idx::kPageInterior;
  p.SetType(type);
  q.SetType(type);
  TPage::TransferEntries(p, keep + 1, n - keep, q, 1);
  q.SetPrev(p.number);
  // q is linked in right after p, and the old right neighbour's prev is pointed at q.
  q.SetNext(p.Next());
  if (p.Next() != 0) {
    TPageRef after = Fetch(p.Next());
    if (after.get() == &p || after.get() == &q) Corrupt();
    after->SetPrev(q.number);
  }
  p.SetNext(q.number);
  if (p.IsCompressedLeaf()) {
    // On compressed leaves the byte size depends on neighbouring keys, so a split by count can
    // still leave one side overflowing. Entries then cross the boundary one at a time. Both pages
    // overflowing, or more than n moves, counts as damage.
    for (int moves = 0; p.Overflows() || q.Overflows(); ++moves) {
      if ((p.Overflows() && q.Overflows()) || moves > n) Corrupt();
      if (p.Overflows()) {
        if (p.Count() <= 1) Corrupt();
        TPage::TransferEntries(p, p.Count(), 1, q, 1);
      } else {
        if (q.Count() <= 1) Corrupt();
        TPage::TransferEntries(q, 1, 1, p, p.Count() + 1);
      }
    }
  }
  // Raises TARN_TABLEFULL at the depth limit before allocating a new root. The new root then gets
  // entries for p and q with their first keys and totals.
  if (level == 0) {
    if (path_.depth >= idx::kMaxTreeDepth) file_.RaiseIndexError(TARN_TABLEFULL, slot_);
    TPageRef root = file_.AllocatePageRef(slot_);
    root->SetType(idx::kPageRootInterior);
    root->InsertEntry(1, p.Key(1), p.number, 0);
    root->InsertEntry(2, q.Key(1), q.number, 0);
    StoreCount(*root, 1, p.PageTotal());
    StoreCount(*root, 2, q.PageTotal());
    file_.SetRoot(slot_, root->number);
    return;
  }
  TPage& parent = *refs_[level - 1];
  const int ppos = path_.pos[level - 1];
  // p's count is refreshed, q is entered right after p, and a parent that now overflows splits in
  // turn.
  StoreCount(parent, ppos, p.PageTotal());
  parent.InsertEntry(ppos + 1, q.Key(1), q.number, 0);
  StoreCount(parent, ppos + 1, q.PageTotal());
  if (parent.Overflows()) Split(level - 1);
}

// --- deletion ----------------------------------------------------------------------

void TIndexTree::DeleteKey(const std::uint8_t* key) {
  TPathReleaser release{this};
  if (file_.GetRoot(slot_) == 0) Corrupt();
  DescendForChange(key, false);
  const int leaf_level = path_.depth - 1;
  AdjustCounts(-1);
  RemoveAt(leaf_level, path_.pos[leaf_level]);
}

void TIndexTree::ReplaceKey(const std::uint8_t* old_key, const std::uint8_t* new_key,
                            std::int32_t record) {
  // Runs two separate descents, and each releases its own pins when it ends.
  DeleteKey(old_key);
  InsertKey(new_key, record);
}

void TIndexTree::RemoveAt(int level, int pos) {
  TPage& p = *refs_[level];
  p.RemoveEntry(pos);
  // When the removed entry was the last one, the path is moved onto the new last entry so it
  // points at a valid position.
  if (pos > p.Count() && p.Count() > 0) path_.pos[level] = p.Count();
  // On a compressed leaf the entry after the removed one is now coded against
  // a different neighbour, possibly with a shorter shared prefix: the page can
  // grow past its payload and is then split as after an insert.
  if (level == 0) {
    if (p.Overflows()) {
      Split(0);
      return;
    }
    // A root that does not overflow may still need to shrink, by freeing an empty root or
    // replacing a one-child interior root.
    CollapseRoot();
    return;
  }
  if (pos == 1 && p.Count() > 0) PropagateFirstKey(level);
  if (p.IsCompressedLeaf()) {
    if (p.Overflows()) {
      Split(level);
      return;
    }
    // A compressed leaf is removed only once it is empty. Its parent entry is then removed at the
    // level above.
    if (p.Count() > 0) return;
    Unlink(p);
    file_.FreePage(nullptr, &p);
    RemoveAt(level - 1, path_.pos[level - 1]);
    return;
  }
  if (p.Underflows()) Rebalance(level);
}

void TIndexTree::Unlink(TPage& page) {
  if (page.Prev() != 0) {
    TPageRef before = Fetch(page.Prev());
    if (before.get() == &page) Corrupt();
    before->SetNext(page.Next());
  }
  if (page.Next() != 0) {
    TPageRef after = Fetch(page.Next());
    if (after.get() == &page) Corrupt();
    after->SetPrev(page.Prev());
  }
  page.SetPrev(0);
  page.SetNext(0);
}

// Prefers the previous sibling under the same parent and uses the next one only at ppos 1. The
// sibling must equal the page's chain link.
void TIndexTree::Rebalance(int level) {
  TPage& p = *refs_[level];
  TPage& parent = *refs_[level - 1];
  const int ppos = path_.pos[level - 1];
  if (parent.Count() < 2) Corrupt();  // no sibling under the same parent
  const bool with_prev = ppos > 1;
  const std::int32_t sibling = parent.EntryValue(with_prev ? ppos - 1 : ppos + 1);
  if (sibling == p.number || sibling != (with_prev ? p.Prev() : p.Next())) Corrupt();
  TPageRef sref = Fetch(sibling);
  TPage& s = *sref;
  if (&s == &parent || s.IsLeaf() != p.IsLeaf() || s.IsRoot()) Corrupt();
  const int total = p.Count() + s.Count();
  // Merges when the entries fit in one page. With the next sibling, p's entries go to its front,
  // so s's key in the parent changes as well. p is then freed and its parent entry removed at the
  // level above.
  if (total < p.Capacity()) {
    if (with_prev) {
      TPage::TransferEntries(p, 1, p.Count(), s, s.Count() + 1);
      StoreCount(parent, ppos - 1, s.PageTotal());
    } else {
      TPage::TransferEntries(p, 1, p.Count(), s, 1);
      parent.SetEntryKey(ppos + 1, s.Key(1));
      StoreCount(parent, ppos + 1, s.PageTotal());
    }
    Unlink(p);
    file_.FreePage(nullptr, &p);
    RemoveAt(level - 1, ppos);
    return;
  }
  // Otherwise redistributes to about half each. For example, s = 10 and p = 3 give total 13: from
  // the previous sibling 10 − 7 = 3 entries move, so s keeps 7 and p has 6. From the next sibling
  // 6 − 3 = 3 move. The parent key follows whichever page's first key changed.
  if (with_prev) {
    const int move = s.Count() - (total + 1) / 2;
    if (move > 0) TPage::TransferEntries(s, s.Count() - move + 1, move, p, 1);
    parent.SetEntryKey(ppos, p.Key(1));
    StoreCount(parent, ppos - 1, s.PageTotal());
    StoreCount(parent, ppos, p.PageTotal());
  } else {
    const int move = total / 2 - p.Count();
    if (move > 0) TPage::TransferEntries(s, 1, move, p, p.Count() + 1);
    parent.SetEntryKey(ppos + 1, s.Key(1));
    StoreCount(parent, ppos, p.PageTotal());
    StoreCount(parent, ppos + 1, s.PageTotal());
  }
}

// An empty root empties the index. An interior root with exactly one child is replaced by that
// child, which takes a root type and drops its sibling links. Any other root stays.
void TIndexTree::CollapseRoot() {
  TPage& root = *refs_[0];
  if (root.Count() == 0) {
    file_.FreePage(nullptr, &root);
    file_.SetRoot(slot_, 0);
    return;
  }
  if (!root.IsInterior() || root.Count() != 1) return;
  TPageRef child = Fetch(root.EntryValue(1));
  if (child.get() == &root || child->IsRoot()) Corrupt();
  child->SetType(child->IsLeaf() ? idx::kPageRootLeaf : idx::kPageRootInterior);
  child->SetPrev(0);
  child->SetNext(0);
  file_.FreePage(nullptr, &root);
  file_.SetRoot(slot_, child->number);
}

// --- descents ----------------------------------------------------------------------

template <class Choose>
TLeafHit TIndexTree::Descend(TCursorLink* cursor, Choose choose) {
  TLeafHit hit;
  // Uses no refs_, so any prepared path is forgotten. Each level's page stays pinned only until
  // the loop moves to its child.
  prepared_ = false;
  std::int32_t number = file_.GetRoot(slot_);
  path_.depth = 0;
  if (number == 0) return hit;
  std::int64_t position = 0;
  for (int level = 0;; ++level) {
    if (level >= idx::kMaxTreeDepth) Corrupt();
    TPage* raw = file_.GetPage(cursor, slot_, number, false);
    if (raw == nullptr) {
      // A null page means the cursor found the table changed, so the caller must start over.
      hit.status = TDescentStatus::kRestart;
      return hit;
    }
    TPageRef page(&file_, raw);
    if (!TypeFitsLevel(*page, level) || page->Count() == 0) Corrupt();
    bool found = false;
    const int pos = choose(*page, level, position, found);
    if (pos < 1) {
      hit.status = TDescentStatus::kEmptyIndex;
      return hit;
    }
    path_.page[level] = number;
    path_.pos[level] = pos;
    path_.depth = level + 1;
    if (page->IsLeaf()) {
      hit.status = TDescentStatus::kOk;
      hit.slot = pos;
      // `position` counts the entries before the chosen one, so the ordinal adds 1.
      hit.ordinal = position + 1;
      hit.found = found;
      hit.leaf = std::move(page);
      return hit;
    }
    number = page->EntryValue(pos);
  }
}

TLeafHit TIndexTree::First() {
  return Descend(cursor_, [](TPage&, int, std::int64_t&, bool&) { return 1; });
}

TLeafHit TIndexTree::Last() {
  return Descend(cursor_, [](TPage& page, int, std::int64_t& position, bool&) {
    // Adds the counts before the last entry at each level, so the ordinal ends at the index's
    // total.
    position += page.CountBefore(page.Count());
    return page.Count();
  });
}

TLeafHit TIndexTree::Seek(const std::uint8_t* key, bool forward) {
  return Descend(cursor_, [&](TPage& page, int, std::int64_t& position, bool& found) {
    return page.FindNearest(order_, key, forward, &position, &found);
  });
}

TLeafHit TIndexTree::ToOrdinal(std::int64_t ordinal) {
  if (!counted_) Corrupt();
  if (ordinal < 1) return TLeafHit{};
  // For interior counts 4, 5, 3 and ordinal 7: 4 < 7, then 9 >= 7 selects child 2 with position 4.
  // In the leaf, wanted 3 gives slot 3 and ordinal 4 + 2 + 1 = 7.
  return Descend(cursor_, [&](TPage& page, int level, std::int64_t& position, bool&) {
    const std::int64_t wanted = ordinal - position;
    if (page.IsLeaf()) {
      if (wanted > page.Count()) {
        if (level > 0) Corrupt();  // the parent's count promised more
        return 0;                  // beyond the last entry of a one-page tree
      }
      position += wanted - 1;
      return static_cast<int>(wanted);
    }
    std::int64_t before = 0;
    for (int i = 1; i <= page.Count(); ++i) {
      const std::int64_t n = page.EntryCount(i);
      if (before + n >= wanted) {
        position += before;
        return i;
      }
      before += n;
    }
    if (level > 0) Corrupt();  // the parent's count promised more
    return 0;                  // beyond the last entry
  });
}

bool TIndexTree::KeyExists(const std::uint8_t* key) {
  // Passes no cursor, so pages are read without the cursor's changed-table check.
  TLeafHit hit = Descend(nullptr, [&](TPage& page, int, std::int64_t&, bool& found) {
    return page.FindInPage(order_, key, &found);
  });
  return hit.status == TDescentStatus::kOk && hit.found;
}

std::int64_t TIndexTree::EntryTotal() {
  const std::int32_t root = file_.GetRoot(slot_);
  if (root == 0) return 0;
  TPage* page = file_.GetPage(cursor_, slot_, root, false);
  // −1 tells the caller that the page read found the table changed.
  if (page == nullptr) return -1;
  TPageRef ref(&file_, page);
  return page->PageTotal();
}

}  // namespace tarn
