/*
 * Narrows a bitmap of candidate records to those on which a filter expression takes a wanted truth
 * value. Leaves are answered from index key intervals where possible; otherwise the source reads
 * records and evaluates them. RestrictNode walks the tree carrying `want` and flips it under NOT.
 * An AND or OR node either narrows the bitmap with one side after the other, or splits the bitmap
 * between its sides and unites the results. HelpOf, ScanBytes and RecordsCheaper choose between
 * index and record work according to the plan. Each leaf's usable index and key interval sets are
 * cached by node id, and every Restrict call resets these caches.
 */
#include "engine/cursor/filter_optimizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "engine/lib/byte_order.h"
#include "engine/lib/key_encoding.h"
#include "engine/storage/index_file_format.h"

namespace tarn {
namespace {

// Ranges, BETWEEN and prefix tests need keys that sort by value. Equality, IN and null tests only
// need equal values to share a key.
bool NeedsValueOrder(const TFilterNode& leaf) {
  switch (leaf.kind) {
    case TFilterNodeKind::kCompare:
      return leaf.op != TFilterOp::kEqual && leaf.op != TFilterOp::kNotEqual;
    case TFilterNodeKind::kBetween:
    case TFilterNodeKind::kPartial:
      return true;
    default:
      return false;
  }
}

// The index `source` offers for a leaf, when its keys can answer the leaf's
// form: unsigned 32-bit keys keep the stored bytes, which do not sort by
// value, so they serve only equality and null tests.
const TCursorIndex* UsableIndex(const TFilterNode& leaf, TFilterSource& source) {
  if (!leaf.IsLeaf()) return nullptr;
  // Fields of no value class, such as blobs, can be answered from an index only for null tests.
  if (leaf.kind != TFilterNodeKind::kNullTest && leaf.value_class == TFilterValueClass::kNone) {
    return nullptr;
  }
  if (NeedsValueOrder(leaf) && leaf.field.type == fld::kUnsigned) return nullptr;
  return source.IndexFor(leaf);
}

using TKey = std::array<std::uint8_t, idx::kMaxKeyLength>;

// Builds keys of one index for a leaf's field from values in stored form.
class TLeafKeys {
 public:
  TLeafKeys(const TFilterNode& leaf, const TCursorIndex& index, std::size_t record_size)
      : leaf_(leaf), index_(index), image_(std::max<std::size_t>(record_size, kRecordHeaderSize)) {}

  // The key of a record whose field holds `value` (stored form; null: the
  // field is null).
  TKey Of(const std::vector<std::uint8_t>* value) {
    // The image is cleared on every call, so keys differ only in this leaf's field and every other
    // field contributes zero bytes.
    std::fill(image_.begin(), image_.end(), 0);
    const TFilterField& field = leaf_.field;
    // An auto-increment field takes 4 bytes at its offset with no indicator. Any other field takes
    // phys_size bytes after its indicator byte.
    const std::size_t size = field.auto_inc ? sizeof(std::int32_t) : field.phys_size;
    const std::size_t data = field.auto_inc ? field.offset : field.offset + 1u;
    // A field that would run past the image is left unwritten, giving the key of an all-zero
    // record.
    if (data + size <= image_.size()) {
      if (!field.auto_inc) image_[field.offset] = value != nullptr ? 1 : 0;
      if (value != nullptr) {
        // At most the field size is copied, and a shorter value leaves the remaining bytes zero.
        // The 8-byte zero value below fills a 4-byte field this way.
        std::memcpy(image_.data() + data, value->data(), std::min(size, value->size()));
      }
    }
    TKey key{};
    index_.BuildKey(image_.data(), key.data());
    return key;
  }
  TKey OfDouble(double number) {
    std::vector<std::uint8_t> value(sizeof(double));
    StoreF64(value.data(), number);
    return Of(&value);
  }

 private:
  const TFilterNode& leaf_;
  const TCursorIndex& index_;
  std::vector<std::uint8_t> image_;
};

}  // namespace

TFilterOptimizer::TFilterOptimizer(const TFilterExpression& expression, TFilterSource& source,
                                   TFilterPlan plan)
    : expression_(expression), source_(source), plan_(plan) {}

// Rates how far indexes alone can answer a node. A leaf is full when it has a usable index, and
// NOT takes its operand's level. AND is full when both sides are, and partial when either side
// helps. OR is full only when both sides are full, and otherwise none. A constant rates none.
int TFilterOptimizer::Level(const TFilterNode& node, TFilterSource& source) {
  switch (node.kind) {
    case TFilterNodeKind::kConstant:
      return kFilterLevelNone;
    case TFilterNodeKind::kNot:
      return Level(*node.left, source);
    case TFilterNodeKind::kAnd: {
      const int left = Level(*node.left, source);
      const int right = Level(*node.right, source);
      if (left == kFilterLevelFull && right == kFilterLevelFull) return kFilterLevelFull;
      return left > kFilterLevelNone || right > kFilterLevelNone ? kFilterLevelPartial
                                                                 : kFilterLevelNone;
    }
    case TFilterNodeKind::kOr:
      return Level(*node.left, source) == kFilterLevelFull &&
                     Level(*node.right, source) == kFilterLevelFull
                 ? kFilterLevelFull
                 : kFilterLevelNone;
    default:
      return UsableIndex(node, source) != nullptr ? kFilterLevelFull : kFilterLevelNone;
  }
}

void TFilterOptimizer::Restrict(TRecordsBitmap& candidates) {
  const std::size_t nodes = expression_.NodeCount();
  // The caches are indexed by node id, so they are sized by the node count. leaf_sets_[0] holds
  // sets for want false and leaf_sets_[1] for want true.
  leaf_index_.assign(nodes, std::nullopt);
  leaf_sets_[0].assign(nodes, std::nullopt);
  leaf_sets_[1].assign(nodes, std::nullopt);
  RestrictNode(expression_.Root(), true, candidates);
}

// ---- walking the tree ----------------------------------------------------------------

void TFilterOptimizer::RestrictNode(const TFilterNode& node, bool want, TRecordsBitmap& bits) {
  // An empty bitmap has nothing left to narrow, so the walk stops.
  if (bits.IsEmpty()) return;
  switch (node.kind) {
    case TFilterNodeKind::kConstant:
      // A constant either keeps every candidate or clears them all.
      if (node.constant_value != want) bits.ClearAll();
      return;
    case TFilterNodeKind::kNot:
      // Records where NOT x is true are exactly those where x is false. Records where x is null
      // drop out under either want, because sieving and index sets select only the exact wanted
      // value.
      RestrictNode(*node.left, !want, bits);
      return;
    case TFilterNodeKind::kAnd:
    case TFilterNodeKind::kOr:
      break;
    default:
      RestrictLeaf(node, want, bits);
      return;
  }
  // AND true and OR false need both sides; AND false and OR true either.
  const bool both = (node.kind == TFilterNodeKind::kAnd) == want;
  if (both) {
    const THelp left = HelpOf(*node.left, want);
    const THelp right = HelpOf(*node.right, want);
    // With no index help on either side, one record pass evaluates the whole node.
    if (left == THelp::kNone && right == THelp::kNone) {
      Sieve(node, want, bits);
      return;
    }
    // The side THelp ranks higher runs first, so index narrowing shrinks the bitmap before the
    // other side, which may be a record sieve. Between two fully indexed sides, the one with fewer
    // bytes to scan goes first, and ties go left.
    bool left_first = left > right;
    if (left == right && left == THelp::kFull) {
      left_first = ScanBytes(*node.left, want) <= ScanBytes(*node.right, want);
    } else if (left == right) {
      left_first = true;
    }
    const TFilterNode& first = left_first ? *node.left : *node.right;
    const TFilterNode& second = left_first ? *node.right : *node.left;
    RestrictNode(first, want, bits);
    RestrictNode(second, want, bits);
    return;
  }
  // Here either side alone satisfies the node (AND false, OR true). The node is sieved in one pass
  // unless both sides are fully indexed and, under the cost-based plan, the scans cost no more
  // than reading the candidate records.
  if (HelpOf(node, want) != THelp::kFull ||
      (plan_ == TFilterPlan::kCostBased && RecordsCheaper(bits, ScanBytes(node, want)))) {
    Sieve(node, want, bits);
    return;
  }
  // Each side narrows its own copy, and the union keeps records that satisfy either side.
  // Narrowing a single bitmap would intersect the sides instead.
  TRecordsBitmap other = bits;
  RestrictNode(*node.left, want, bits);
  RestrictNode(*node.right, want, other);
  bits.Unite(other);
}

void TFilterOptimizer::RestrictLeaf(const TFilterNode& node, bool want, TRecordsBitmap& bits) {
  // The kRecords plan never consults an index.
  const TCursorIndex* index = plan_ == TFilterPlan::kRecords ? nullptr : LeafIndex(node);
  if (index == nullptr) {
    Sieve(node, want, bits);
    return;
  }
  const TIndexSet& set = LeafSet(node, want);
  // Under the cost-based plan, a scan of scan_keys keys of KeyLength bytes each loses to reading
  // the candidates when that is fewer bytes.
  if (plan_ == TFilterPlan::kCostBased &&
      RecordsCheaper(bits, set.scan_keys * index->KeyLength())) {
    Sieve(node, want, bits);
    return;
  }
  ApplySet(set, bits);
}

void TFilterOptimizer::Sieve(const TFilterNode& node, bool want, TRecordsBitmap& bits) {
  // Keeps records on which the node is exactly the wanted value, so a null result removes the
  // record whichever value is wanted.
  const TTriBool wanted = want ? TTriBool::kTrue : TTriBool::kFalse;
  source_.SieveRecords(bits, [&](const std::uint8_t* image) {
    return expression_.EvaluateNode(node, image) == wanted;
  });
}

TFilterOptimizer::THelp TFilterOptimizer::HelpOf(const TFilterNode& node, bool want) {
  switch (node.kind) {
    case TFilterNodeKind::kConstant:
      return THelp::kFull;  // answered without reading anything
    case TFilterNodeKind::kNot:
      return HelpOf(*node.left, !want);
    case TFilterNodeKind::kAnd:
    case TFilterNodeKind::kOr: {
      const THelp left = HelpOf(*node.left, want);
      const THelp right = HelpOf(*node.right, want);
      if (left == THelp::kFull && right == THelp::kFull) return THelp::kFull;
      // Partial help can only come from a node whose sides narrow one after the other. Where
      // either side alone suffices, one side without full help leaves the whole node with none.
      const bool both = (node.kind == TFilterNodeKind::kAnd) == want;
      return both && (left != THelp::kNone || right != THelp::kNone) ? THelp::kPartial
                                                                     : THelp::kNone;
    }
    default:
      return plan_ != TFilterPlan::kRecords && LeafIndex(node) != nullptr ? THelp::kFull
                                                                          : THelp::kNone;
  }
}

std::int64_t TFilterOptimizer::ScanBytes(const TFilterNode& node, bool want) {
  switch (node.kind) {
    case TFilterNodeKind::kConstant:
      return 0;
    case TFilterNodeKind::kNot:
      return ScanBytes(*node.left, !want);
    case TFilterNodeKind::kAnd:
    case TFilterNodeKind::kOr:
      return ScanBytes(*node.left, want) + ScanBytes(*node.right, want);
    default: {
      const TCursorIndex* index = LeafIndex(node);
      // A leaf without a usable index counts as a very costly scan.
      if (index == nullptr) return std::numeric_limits<std::int32_t>::max();
      // Bytes scanned are keys read times key length, so 300 keys of 12 bytes cost 3600 bytes.
      return LeafSet(node, want).scan_keys * index->KeyLength();
    }
  }
}

bool TFilterOptimizer::RecordsCheaper(const TRecordsBitmap& bits, std::int64_t scan_bytes) const {
  // Reading records costs candidates times record size. 10 candidates of 200 bytes cost 2000
  // bytes, below a 3600-byte scan, so records are cheaper.
  return static_cast<std::int64_t>(bits.Count()) * static_cast<std::int64_t>(source_.RecordSize()) <
         scan_bytes;
}

// ---- leaves -------------------------------------------------------------------------------

const TCursorIndex* TFilterOptimizer::LeafIndex(const TFilterNode& leaf) {
  // An engaged optional may hold nullptr, so an unusable index is looked up only once per
  // Restrict.
  std::optional<const TCursorIndex*>& cached = leaf_index_.at(leaf.id);
  if (!cached) cached = UsableIndex(leaf, source_);
  return *cached;
}

const TFilterOptimizer::TIndexSet& TFilterOptimizer::LeafSet(const TFilterNode& leaf, bool want) {
  std::optional<TIndexSet>& cached = leaf_sets_[want ? 1 : 0].at(leaf.id);
  // The result of LeafIndex is dereferenced, so this may be called only for leaves with a usable
  // index.
  if (!cached) cached = MakeLeafSet(leaf, want, *LeafIndex(leaf));
  return *cached;
}

TFilterOptimizer::TIndexSet TFilterOptimizer::MakeLeafSet(const TFilterNode& leaf, bool want,
                                                          const TCursorIndex& index) {
  TLeafKeys keys(leaf, index, source_.RecordSize());
  const int width = KeyFieldWidth(index.Parts().front().field);
  // The first (last) ordinal of the entries whose first `fixed` key bytes
  // are at least (at most) those of `key`.
  const auto first = [&](TKey key, int fixed) {
    // The key's tail past `fixed` bytes is completed low, and the count of entries below it plus
    // one is the first matching ordinal. With 40 entries below, the result is 41.
    index.CompleteKey(key.data(), fixed, false);
    return source_.CountBelow(index, key.data()) + 1;
  };
  const auto last = [&](TKey key, int fixed) {
    index.CompleteKey(key.data(), fixed, true);
    return source_.CountNotAbove(index, key.data());
  };
  const bool descending = index.FirstFieldDescending();
  // Values from `low` to `high` (inclusive, value order) in index order.
  const auto block = [&](const TKey& low, int low_fixed, const TKey& high, int high_fixed) {
    // In a descending index, the entries for the high value come first, so the ends of the
    // interval swap.
    return descending ? TInterval{first(high, high_fixed), last(low, low_fixed)}
                      : TInterval{first(low, low_fixed), last(high, high_fixed)};
  };
  const auto equal = [&](const TFilterConstant& constant) {
    const TKey key = keys.Of(&constant.value);
    return TInterval{first(key, width), last(key, width)};
  };

  // A zero value with its indicator set to 1. Comparing only the first key byte then spans every
  // non-null entry, and 8 bytes cover the widest value copied here.
  const std::vector<std::uint8_t> zero(sizeof(std::int64_t), 0);
  const TKey present = keys.Of(&zero);  // its indicator byte marks non-null keys
  const TInterval non_null{first(present, 1), last(present, 1)};
  // Orderings run from the lowest to the highest non-null value; real
  // numbers from minus to plus infinity, so that not-a-number (which no
  // ordering holds for) stays outside.
  const bool real = leaf.value_class == TFilterValueClass::kReal;
  const TKey lowest = real ? keys.OfDouble(-std::numeric_limits<double>::infinity()) : present;
  const TKey highest = real ? keys.OfDouble(std::numeric_limits<double>::infinity()) : present;
  const int extreme_fixed = real ? width : 1;

  TIndexSet set;
  set.index = &index;
  std::vector<TInterval> match;
  bool positive = true;  // the node is true on `match`, else on non-null minus `match`
  switch (leaf.kind) {
    case TFilterNodeKind::kNullTest: {
      TInterval nulls;  // an auto-increment field is never null
      if (!leaf.field.auto_inc) {
        const TKey null_key = keys.Of(nullptr);
        nulls = TInterval{first(null_key, 1), last(null_key, 1)};
      }
      // Asking true of IS NULL, or false of IS NOT NULL, selects the null entries. The other two
      // cases select the non-null entries.
      set.intervals.push_back(want != leaf.negated ? nulls : non_null);
      set.scan_keys = IntervalScanKeys(index, set.intervals);
      return set;
    }
    case TFilterNodeKind::kCompare: {
      const TFilterConstant& constant = leaf.constants.at(0);
      const TKey key = keys.Of(&constant.value);
      switch (leaf.op) {
        case TFilterOp::kEqual:
          match.push_back(equal(constant));
          break;
        case TFilterOp::kNotEqual:
          match.push_back(equal(constant));
          positive = false;
          break;
        case TFilterOp::kLess:
          // Ascending, this runs from the first non-null entry up to just before the first entry
          // equal to the key. Example: nulls at ordinals 1-3, values 1..7 at ordinals 4-10, key 5
          // first at ordinal 8, giving 4..7. Descending, it runs from after the last equal entry
          // to the last entry at or above the lowest value.
          match.push_back(descending
                              ? TInterval{last(key, width) + 1, last(lowest, extreme_fixed)}
                              : TInterval{first(lowest, extreme_fixed), first(key, width) - 1});
          break;
        case TFilterOp::kLessEqual:
          match.push_back(block(lowest, extreme_fixed, key, width));
          break;
        case TFilterOp::kGreater:
          match.push_back(descending
                              ? TInterval{first(highest, extreme_fixed), first(key, width) - 1}
                              : TInterval{last(key, width) + 1, last(highest, extreme_fixed)});
          break;
        case TFilterOp::kGreaterEqual:
          match.push_back(block(key, width, highest, extreme_fixed));
          break;
      }
      break;
    }
    case TFilterNodeKind::kPartial: {
      const TFilterConstant& constant = leaf.constants.at(0);
      // The comparison covers the indicator byte plus at most width - 2 prefix characters. Prefix
      // 'ab' on a key field of width 12 gives fixed = 1 + min(2, 10) = 3.
      const int fixed = 1 + static_cast<int>(std::min<std::size_t>(
                                leaf.prefix_length, static_cast<std::size_t>(width - 2)));
      const TKey key = keys.Of(&constant.value);
      match.push_back(TInterval{first(key, fixed), last(key, fixed)});
      break;
    }
    case TFilterNodeKind::kBetween:
      match.push_back(block(keys.Of(&leaf.constants.at(0).value), width,
                            keys.Of(&leaf.constants.at(1).value), width));
      positive = !leaf.negated;
      break;
    case TFilterNodeKind::kIn:
      for (const TFilterConstant& constant : leaf.constants) match.push_back(equal(constant));
      positive = !leaf.negated;
      break;
    default:
      break;
  }
  // When positive equals want, the wanted value holds exactly on `match`. Otherwise it holds on
  // non-null entries outside `match`, as for <> 5 wanted true or = 5 wanted false. Null entries
  // are left out because the node is null there.
  if (positive == want) {
    set.intervals = std::move(match);
    set.scan_keys = IntervalScanKeys(index, set.intervals);
  } else {
    set.intervals.push_back(non_null);
    set.minus = std::move(match);
    set.subtract = true;
    // A subtracted set scans both the non-null interval and the intervals taken away, so its cost
    // is their sum.
    set.scan_keys = IntervalScanKeys(index, set.intervals) + IntervalScanKeys(index, set.minus);
  }
  return set;
}

std::int64_t TFilterOptimizer::IntervalScanKeys(const TCursorIndex& index,
                                                const std::vector<TInterval>& list) {
  std::int64_t keys = 0;
  for (const TInterval& interval : list) keys += interval.Count();
  // For a single interval on a binary-ordered index, the cost is the smaller of the interval and
  // its complement, so 900 of 1000 entries counts as 100.
  if (list.size() == 1 && index.Order().AsBinary() != nullptr) {
    const std::int64_t total = source_.EntryTotal(index);
    if (keys * 2 > total) keys = total - keys;  // the complement is scanned instead
  }
  return keys;
}

void TFilterOptimizer::ApplySet(const TIndexSet& set, TRecordsBitmap& bits) {
  const auto mark = [&](const std::vector<TInterval>& list, TRecordsBitmap& into) {
    // A single interval goes to MarkInterval directly. Several intervals are marked one by one
    // into a bitmap first sized to the slot count and cleared.
    if (list.size() == 1) {
      source_.MarkInterval(*set.index, list.front().first, list.front().last, into);
      return;
    }
    into.Resize(source_.SlotCount());
    into.ClearAll();
    for (const TInterval& interval : list) {
      source_.MarkEntries(*set.index, interval.first, interval.last, into);
    }
  };
  TRecordsBitmap marked;
  mark(set.intervals, marked);
  // Candidates are intersected with the entries marked from the intervals. For a subtracted set,
  // the minus entries are then removed, reusing the same bitmap, and this step is skipped once
  // nothing remains.
  bits.Intersect(marked);
  if (!set.subtract || bits.IsEmpty()) return;
  mark(set.minus, marked);
  bits.Subtract(marked);
}

}  // namespace tarn
