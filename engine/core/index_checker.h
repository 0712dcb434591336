// Structural check of one index of an index file. It walks the tree level by
// level and the index's free chain (and, for slot 32, its raw chain) and
// lists every problem it finds instead of stopping at the first:
//   - a page that cannot be read or decoded, is reached twice, or has the
//     wrong type for its place (root, interior, leaf);
//   - keys out of order by the index's key order, within a page or between
//     neighbouring pages of a level;
//   - an interior entry whose key differs from its child's first key, or
//     whose count differs from the child's leaf-entry total;
//   - sibling links that do not chain each level's pages in key order;
//   - leaves at different depths, a tree deeper than 64 levels;
//   - a free or raw chain that repeats a page, meets a tree page, or holds
//     a page that is not free (raw).
// An empty problem list means the index is sound.
//
// The check reads pages through the file's cache without a cursor; run it
// under the table's read lock. Thread rules as TIndexFile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/index_file.h"
#include "engine/storage/key_order.h"

namespace tarn {

struct TIndexCheckReport {
  std::vector<std::string> problems;
  int depth = 0;                // levels of the tree (0 when empty)
  std::int64_t entries = 0;     // leaf entries found
  std::int64_t tree_pages = 0;  // pages in the tree
  std::int64_t free_pages = 0;  // pages in the free chain
  // Non-root interior pages and uncompressed leaves below half their
  // capacity. Not a fault of the file, but the tree operations keep it 0.
  std::int64_t underfull_pages = 0;

  bool Sound() const noexcept { return problems.empty(); }
};

TIndexCheckReport CheckIndex(TIndexFile& file, int slot, const TKeyOrder& order);

}  // namespace tarn
