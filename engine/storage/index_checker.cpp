/*
 * Walks one index slot's B-tree breadth first, a level at a time, from its root page. On each page
 * it checks the page type, the order of its keys, its previous and next links, its first key
 * against the parent's entry and the parent's count against the page's total. It then follows the
 * free chain and, for the text slot only, the raw chain. Problems are collected as text in the
 * report and are never raised. One visited set is shared by the tree walk and the chain walks, so
 * a page reached twice (a cycle, a shared page, or a chain page that is also in the tree) is
 * reported once and not walked again.
 */
#include "engine/storage/index_checker.h"

#include <cstring>
#include <unordered_set>

#include "engine/lib/engine_error.h"

namespace tarn {
namespace {

// What the parent said about a page of the next level.
struct TExpected {
  // Child page number, taken from the parent entry's value.
  std::int32_t page = 0;
  // Page number of the parent, used only in messages; 0 for the root.
  std::int32_t parent = 0;
  // The parent entry's count for this page, compared with the page's total; the root gets -1, but
  // parent checks run only below depth 0.
  std::int64_t count = 0;
  // Offset of the parent's copy of this page's first key inside the key buffer built for this
  // level, one key_length_ run per queued child.
  std::size_t key_at = 0;  // offset in the level's key buffer
};

// Holds one walk's state: the file, slot, key order and page settings, the pages already seen, and
// the report being filled.
class TChecker {
 public:
  // The key length is copied out of the slot's page settings once, since every key compare and
  // copy below uses it.
  TChecker(TIndexFile& file, int slot, const TKeyOrder& order)
      : file_(file),
        slot_(slot),
        order_(order),
        settings_(file.PageSettingsFor(slot)),
        key_length_(static_cast<std::size_t>(settings_.key_length)) {}

  // The tree goes first, so a free or raw chain page that also hangs in the tree is caught by the
  // visited set as a repeat.
  TIndexCheckReport Run() {
    CheckTree();
    // A free page counts as a member when it carries the free flag or simply has no entries.
    CheckChain(file_.GetFreeHead(slot_), "free",
               [](const TPage& page) { return page.IsFree() || page.Count() == 0; });
    // Only the text slot keeps a raw chain, which holds its parameters.
    if (slot_ == idx::kTextSlot) {
      CheckChain(file_.GetRawChain(slot_), "raw",
                 [](const TPage& page) { return page.Type() == idx::kPageRaw; });
    }
    return std::move(report_);
  }

 private:
  // Findings are appended in the order they are met; the walk goes on after each one.
  void Problem(std::string text) { report_.problems.push_back(std::move(text)); }
  std::string PageName(std::int32_t page) const { return "page " + std::to_string(page); }

  // Pins a page; null (with a problem noted) when it cannot be had.
  TPageRef Read(std::int32_t number) {
    try {
      return TPageRef(&file_, file_.GetPage(nullptr, slot_, number, false));
    } catch (const ETarnEngineError& error) {
      Problem(PageName(number) + ": cannot be read (" + error.Message() + ")");
      return TPageRef();
    }
  }

  void CheckTree() {
    const std::int32_t root = file_.GetRoot(slot_);
    if (root == 0) return;
    // The walk starts with a single expected page, the root. An empty tree (root 0) has nothing to
    // check and leaves depth at 0.
    std::vector<TExpected> level{TExpected{root, 0, -1, 0}};
    std::vector<std::uint8_t> keys;  // expected first keys of this level's pages
    bool leaves_seen = false;
    // Each pass checks one level and queues the children of its interior pages, with their parent
    // keys, as the next level.
    for (int depth = 0; !level.empty(); ++depth) {
      if (depth >= idx::kMaxTreeDepth) {
        Problem("the tree is deeper than 64 levels");
        return;
      }
      // The previous level ended on a leaf yet still queued children, so the tree has leaves at
      // more than one depth.
      if (leaves_seen) {
        Problem("leaves at different depths (interior pages above level " + std::to_string(depth) +
                ")");
        return;
      }
      report_.depth = depth + 1;
      std::vector<TExpected> next;
      std::vector<std::uint8_t> next_keys;
      std::vector<std::uint8_t> last_key;
      std::int32_t previous = 0;
      std::int32_t previous_next = 0;
      // The kind of the last page checked on this level, so a level that mixes leaves and interior
      // pages is reported.
      int kind = -1;  // 0 interior, 1 leaf
      for (const TExpected& e : level) {
        // A page already in the set is skipped, so a cycle ends the walk instead of looping.
        if (!visited_.insert(e.page).second) {
          Problem(PageName(e.page) + ": reached twice (cycle or shared page)");
          continue;
        }
        TPageRef page = Read(e.page);
        if (!page) continue;
        ++report_.tree_pages;
        const TPage& p = *page;
        const std::string name = PageName(e.page);
        // Only a page at depth 0 may carry the root type; every page below it must not.
        const bool type_ok =
            (p.IsLeaf() || p.IsInterior()) && (depth == 0 ? p.IsRoot() : !p.IsRoot());
        if (!type_ok) {
          Problem(name + ": type " + std::to_string(p.Type()) + " does not fit level " +
                  std::to_string(depth));
          continue;
        }
        const int this_kind = p.IsLeaf() ? 1 : 0;
        if (kind >= 0 && kind != this_kind) Problem(name + ": leaves and interior pages mixed");
        kind = this_kind;
        // An empty page has no first or last key to compare, so the key and link checks are
        // skipped for it.
        if (p.Count() == 0) {
          Problem(name + ": no entries");
          continue;
        }
        if (!p.CheckInvariants()) Problem(name + ": compression codes or used bytes are wrong");
        if (p.Overflows()) Problem(name + ": its entries do not fit in a page");
        // An underfull page is counted, not reported as a problem. The root and compressed leaves
        // are exempt from this count.
        if (depth > 0 && !p.IsCompressedLeaf() && p.Underflows()) ++report_.underfull_pages;
        // Keys must rise strictly inside a page; equal neighbours are reported as well.
        for (int i = 2; i <= p.Count(); ++i) {
          if (order_.Compare(p.Key(i - 1), p.Key(i)) >= 0) {
            Problem(name + ": entries " + std::to_string(i - 1) + " and " + std::to_string(i) +
                    " are out of order");
          }
        }
        // Order also holds across pages on the same level: each first key must be above the last
        // key of the page before it.
        if (!last_key.empty() && order_.Compare(last_key.data(), p.Key(1)) >= 0) {
          Problem(name + ": first key is not above the last key of page " +
                  std::to_string(previous));
        }
        if (depth > 0) {
          // The parent's key must equal the child's first key byte for byte, not just compare
          // equal under the key order.
          if (std::memcmp(keys.data() + e.key_at, p.Key(1), key_length_) != 0) {
            Problem(name + ": first key differs from its entry in page " +
                    std::to_string(e.parent));
          }
          // Counts are compared only when the slot keeps them; the text slot never does.
          if (!settings_.no_counts && e.count != p.PageTotal()) {
            Problem(name + ": holds " + std::to_string(p.PageTotal()) + " entries, page " +
                    std::to_string(e.parent) + " counts " + std::to_string(e.count));
          }
        }
        // Going left to right, a level's first page must have previous link 0, and each later page
        // must link back to the page checked before it.
        if (p.Prev() != previous) {
          Problem(name + ": previous link " + std::to_string(p.Prev()) + ", expected " +
                  std::to_string(previous));
        }
        // The previous page's next link can only be checked now that its successor on the level is
        // known.
        if (previous != 0 && previous_next != e.page) {
          Problem(PageName(previous) + ": next link " + std::to_string(previous_next) +
                  ", expected " + std::to_string(e.page));
        }
        if (p.IsLeaf()) {
          report_.entries += p.Count();
        } else {
          for (int i = 1; i <= p.Count(); ++i) {
            // The key offset is taken before the key bytes are appended, so key_at points at this
            // entry's own key.
            next.push_back(TExpected{p.EntryValue(i), e.page, p.EntryCount(i), next_keys.size()});
            next_keys.insert(next_keys.end(), p.Key(i), p.Key(i) + key_length_);
          }
        }
        last_key.assign(p.Key(p.Count()), p.Key(p.Count()) + key_length_);
        previous = e.page;
        previous_next = p.Next();
      }
      // The last page of a level must end the chain with next link 0.
      if (previous != 0 && previous_next != 0) {
        Problem(PageName(previous) + ": last page of level " + std::to_string(depth) +
                " links to page " + std::to_string(previous_next));
      }
      leaves_seen = kind == 1;
      level = std::move(next);
      keys = std::move(next_keys);
    }
  }

  // Follows Next links until a 0 link. It stops at the first page that repeats or cannot be read.
  // Only the chain named "free" adds to the free page count.
  template <class IsMember>
  void CheckChain(std::int32_t number, const char* what, IsMember is_member) {
    while (number != 0) {
      if (!visited_.insert(number).second) {
        Problem(std::string(what) + " chain: " + PageName(number) +
                " repeats or belongs to the tree");
        return;
      }
      TPageRef page = Read(number);
      if (!page) return;
      if (!is_member(*page)) {
        Problem(std::string(what) + " chain: " + PageName(number) + " is not a " + what + " page");
      }
      if (std::strcmp(what, "free") == 0) ++report_.free_pages;
      number = page->Next();
    }
  }

  TIndexFile& file_;
  int slot_;
  const TKeyOrder& order_;
  TPageSettings settings_;
  std::size_t key_length_;
  std::unordered_set<std::int32_t> visited_;
  TIndexCheckReport report_;
};

}  // namespace

// Each call builds a fresh checker, so the visited set and the report never carry over from one
// check to the next.
TIndexCheckReport CheckIndex(TIndexFile& file, int slot, const TKeyOrder& order) {
  return TChecker(file, slot, order).Run();
}

}  // namespace tarn
