// Evaluation of an expression filter over a bitmap of candidate records,
// using the table's indexes where they can answer a condition.
//
// A condition on a field can use an index whose first key field is that
// field (keeping counts, and for a string comparison with the comparison's
// case sensitivity). Each such leaf is a set of ordinal intervals of that
// index, found with two counted descents per interval: equality, null tests,
// prefix comparisons, orderings (from the lowest non-null value up to the
// constant, or from it to the highest), BETWEEN and the union of IN's
// equalities. The sets of records are then intersected, united and
// subtracted as the tree says.
//
// Three-valued logic: the optimiser restricts a bitmap to the records where
// a node is true, or - under a NOT - to those where it is false. Neither set
// holds the records where the node is null, so an inversion never lets in a
// record whose field is null: "field <> c" is the non-null records minus the
// equal ones, NOT (e) the records where e is false. Both paths (index and
// record by record) therefore give exactly the records for which the whole
// expression is true.
//
// Order and cost: AND restricts by one side and then by the other, the side
// an index can answer first; OR (and AND under a NOT) unites the sides'
// results only when indexes can answer both, else the node is tested record
// by record. Under TFilterPlan::kCostBased an index is not used when
// reading the candidate records takes fewer bytes (candidates x record size)
// than scanning the keys (keys x key length).
//
// Errors: those of the source (index corruption, record reads). A restart
// of the source leaves the bitmap part-way; the caller starts again.
//
// Thread rules: one evaluation at a time, on the cursor's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/cursor/cursor_filter.h"
#include "engine/cursor/cursor_index.h"
#include "engine/filter/filter_expression.h"
#include "engine/lib/records_bitmap.h"

namespace tarn {

// What the optimiser needs of a cursor.
class TFilterSource {
 public:
  virtual ~TFilterSource() = default;

  // An index that can answer conditions on `leaf`'s field (above), or null.
  virtual const TCursorIndex* IndexFor(const TFilterNode& leaf) = 0;
  // Entries of `index` whose key lies below `key` / not above it.
  virtual std::int64_t CountBelow(const TCursorIndex& index, const std::uint8_t* key) = 0;
  virtual std::int64_t CountNotAbove(const TCursorIndex& index, const std::uint8_t* key) = 0;
  // Number of entries of `index`.
  virtual std::int64_t EntryTotal(const TCursorIndex& index) = 0;
  // Sizes `bits` to the slot count and sets exactly the records of the
  // entries at ordinals first..last (it may also set free slots).
  virtual void MarkInterval(const TCursorIndex& index, std::int64_t first, std::int64_t last,
                            TRecordsBitmap& bits) = 0;
  // Sets the records of the entries at ordinals first..last in `bits`.
  virtual void MarkEntries(const TCursorIndex& index, std::int64_t first, std::int64_t last,
                           TRecordsBitmap& bits) = 0;
  // Reads each record whose bit is set and clears the bit when `keep`
  // answers false for its image.
  virtual void SieveRecords(TRecordsBitmap& bits,
                            const std::function<bool(const std::uint8_t* image)>& keep) = 0;
  virtual std::int32_t SlotCount() = 0;
  virtual std::size_t RecordSize() const = 0;
};

class TFilterOptimizer {
 public:
  TFilterOptimizer(const TFilterExpression& expression, TFilterSource& source, TFilterPlan plan);

  // The optimisation level of a node: a leaf an index can answer is full;
  // NOT has its operand's level; AND is full when both sides are, partial
  // when one side is at least partial, else none; OR is full when both sides
  // are, else none; constants and everything else are none.
  static int Level(const TFilterNode& node, TFilterSource& source);

  // Clears the bits of the records for which the expression is not true.
  void Restrict(TRecordsBitmap& candidates);

 private:
  struct TInterval {
    std::int64_t first = 1;
    std::int64_t last = 0;
    std::int64_t Count() const noexcept { return last >= first ? last - first + 1 : 0; }
  };
  // A set of records of one index: the union of `intervals`, less the union
  // of `minus` when `subtract` is set.
  struct TIndexSet {
    const TCursorIndex* index = nullptr;
    std::vector<TInterval> intervals;
    std::vector<TInterval> minus;
    bool subtract = false;
    std::int64_t scan_keys = 0;  // keys a scan reads
  };
  enum class THelp { kNone, kPartial, kFull };

  // Restricts `bits` to the records where `node` is `want` (true or false).
  void RestrictNode(const TFilterNode& node, bool want, TRecordsBitmap& bits);
  void RestrictLeaf(const TFilterNode& node, bool want, TRecordsBitmap& bits);
  void Sieve(const TFilterNode& node, bool want, TRecordsBitmap& bits);
  THelp HelpOf(const TFilterNode& node, bool want);
  // Bytes of keys the index path of a fully helped node would scan.
  std::int64_t ScanBytes(const TFilterNode& node, bool want);
  bool RecordsCheaper(const TRecordsBitmap& bits, std::int64_t scan_bytes) const;
  const TCursorIndex* LeafIndex(const TFilterNode& leaf);
  const TIndexSet& LeafSet(const TFilterNode& leaf, bool want);
  TIndexSet MakeLeafSet(const TFilterNode& leaf, bool want, const TCursorIndex& index);
  void ApplySet(const TIndexSet& set, TRecordsBitmap& bits);
  std::int64_t IntervalScanKeys(const TCursorIndex& index, const std::vector<TInterval>& list);

  const TFilterExpression& expression_;
  TFilterSource& source_;
  TFilterPlan plan_;
  // Per node id, for this evaluation: the leaf's index (resolved once) and
  // its sets for want = false / true.
  std::vector<std::optional<const TCursorIndex*>> leaf_index_;
  std::vector<std::optional<TIndexSet>> leaf_sets_[2];
};

}  // namespace tarn
