// `tarn verify`: the index file - every tree's structure, every index's
// entries against the records, the live-record count, and page ownership.
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>

#include "engine/cursor/cursor_index.h"
#include "engine/maintenance/verify_checks.h"
#include "engine/storage/index_checker.h"

namespace tarn::tool {
namespace {

// Walks every index slot of the index file. For each slot it runs the structural checker and
// claims the pages of the tree and of the free chain in owners_, plus the raw chain for the word
// index. For every other slot it also compares the leaf entries with the slot census and with keys
// rebuilt from the records. Afterwards it reports unclaimed pages and checks the header's
// live-record count.
class TIndexChecks {
 public:
  TIndexChecks(TIndexFile& index, TDataFile& data, const TRecordCensus& census,
               const TTextCodec& codec, const std::string& file, TProblems& problems)
      : index_(index),
        data_(data),
        census_(census),
        codec_(codec),
        file_(file),
        problems_(problems),
        owners_(static_cast<std::size_t>(std::max(index.NextPage(), 1)), -1) {}

  void Run() {
    std::vector<int> slots;
    // Slots are checked in this order: primary (when present), secondaries 1..SecondaryCount, the
    // deleted slot, then the word index. A page shared by two slots is reported naming the
    // earlier-checked one first.
    if (!index_.PrimaryIndexAbsent()) slots.push_back(idx::kPrimarySlot);
    for (int slot = 1; slot <= index_.SecondaryCount(); ++slot) slots.push_back(slot);
    slots.push_back(idx::kDeletedSlot);
    slots.push_back(idx::kTextSlot);
    for (const int slot : slots) CheckSlot(slot);
    // Counting starts at page 1; page 0 is never claimed or reported.
    for (std::int32_t page = 1; page < index_.NextPage(); ++page) {
      if (owners_[static_cast<std::size_t>(page)] < 0) {
        Add("page " + std::to_string(page) + " belongs to no index and to no free chain");
      }
    }
    // census_.live comes from the record-slot check, so this compares the index header with the
    // data file.
    if (index_.RecordCount() != census_.live) {
      Add("the header counts " + std::to_string(index_.RecordCount()) +
          " live records, the data file holds " + std::to_string(census_.live));
    }
  }

 private:
  void Add(const std::string& text) { problems_.Add(file_, text); }

  std::string Label(int slot, const TIndexDesc& desc) const {
    if (slot == idx::kPrimarySlot) return "primary index";
    return "index \"" + codec_.ToUtf8Lenient(desc.name) + "\"";
  }

  // Records that `page` belongs to `slot`; a page claimed twice is a problem.
  bool Claim(std::int32_t page, int slot, const std::string& role) {
    // A page number out of range is neither claimed nor reported here, and the chain or tree walk
    // does not go on from it.
    if (page < 1 || page >= index_.NextPage()) return false;
    int& owner = owners_[static_cast<std::size_t>(page)];
    // The same slot claiming a page again is accepted; repeats within one walk are caught by the
    // walkers' own seen sets.
    if (owner >= 0 && owner != slot) {
      Add("page " + std::to_string(page) + " is used by " + slot_labels_[owner] + " and by " +
          slot_labels_[slot] + " (" + role + ")");
      return false;
    }
    owner = slot;
    return true;
  }

  void CheckSlot(int slot) {
    const TIndexDesc desc = index_.Descriptor(slot);
    const std::string label = Label(slot, desc);
    // The label is stored before any page of this slot is claimed, so a conflict message can name
    // both slots.
    slot_labels_[slot] = label;
    if (slot == idx::kTextSlot) {
      // Which words the word index must hold is not part of the format: its
      // structure is checked, in byte order.
      const TBinaryKeyOrder order(index_.PageSettingsFor(slot).key_length, false);
      for (const std::string& problem : CheckIndex(index_, slot, order).problems) {
        Add(label + ": " + problem);
      }
      ClaimChain(index_.GetFreeHead(slot), slot, "free chain");
      ClaimChain(index_.GetRawChain(slot), slot, "raw chain");
      // With no entry callback, the walk only claims the tree's pages; `&& entry` in the leaf loop
      // skips the entries.
      WalkTree(slot, nullptr);
      return;
    }
    // The cursor's own view of the index: its key order and key building.
    std::unique_ptr<TCursorIndex> keys;
    try {
      // If the cursor's view cannot be loaded, the slot gets one problem line and its pages stay
      // unclaimed, so they are also reported as belonging nowhere.
      keys = TCursorIndex::Load(index_, slot, data_.Descriptors(),
                                TTableLocale{data_.LanguageId(), data_.SortId()});
    } catch (const std::exception& error) {
      Add(label + ": cannot be checked (" + ErrorText(error) + ")");
      return;
    }
    for (const std::string& problem : CheckIndex(index_, slot, keys->Order()).problems) {
      Add(label + ": " + problem);
    }
    ClaimChain(index_.GetFreeHead(slot), slot, "free chain");
    CheckEntries(slot, *keys, label);
  }

  void ClaimChain(std::int32_t page, int slot, const std::string& role) {
    std::unordered_set<std::int32_t> seen;
    // Stops at a 0 link, at a page already seen in this chain, or at a page Claim refuses.
    while (page != 0 && seen.insert(page).second && Claim(page, slot, role)) {
      try {
        page = index_.GetPageRef(nullptr, slot, page)->Next();
      } catch (const std::exception&) {
        return;  // the structural check reported it
      }
    }
  }

  // Visits the tree's pages from the root (each once, at most 64 levels),
  // claiming them, and hands every leaf entry to `entry`.
  void WalkTree(int slot, const std::function<void(const std::uint8_t*, std::int32_t)>& entry) {
    std::unordered_set<std::int32_t> visited;
    std::vector<std::pair<std::int32_t, int>> stack;
    if (index_.GetRoot(slot) != 0) stack.emplace_back(index_.GetRoot(slot), 0);
    while (!stack.empty()) {
      const auto [number, depth] = stack.back();
      stack.pop_back();
      // The depth limit and the visited set keep a damaged tree from looping or growing without
      // end; pages skipped this way are not reported here.
      if (depth >= idx::kMaxTreeDepth || !visited.insert(number).second) continue;
      if (!Claim(number, slot, "tree")) continue;
      TPageRef page;
      try {
        page = index_.GetPageRef(nullptr, slot, number);
      } catch (const std::exception&) {
        continue;  // the structural check reported it
      }
      if (page->IsLeaf()) {
        for (int i = 1; i <= page->Count() && entry; ++i) entry(page->Key(i), page->EntryValue(i));
      } else if (page->IsInterior()) {
        // Children are pushed from last to first, so the first child is popped first and leaves
        // are visited in key order.
        for (int i = page->Count(); i >= 1; --i) stack.emplace_back(page->EntryValue(i), depth + 1);
      }
    }
  }

  // Every live record once under its own key (every slot, for the
  // live-record index), and nothing else.
  void CheckEntries(int slot, const TCursorIndex& keys, const std::string& label) {
    const bool live_index = keys.IsLiveRecordIndex();
    const auto key_length = static_cast<std::size_t>(keys.KeyLength());
    // At least one byte, so data() points to usable memory even when the key length is 0.
    std::vector<std::uint8_t> expected(std::max<std::size_t>(key_length, 1));
    // Counts how often each slot is seen, capped at 255; a duplicate is reported once, when its
    // count reaches 2.
    std::vector<std::uint8_t> seen(census_.slots.size(), 0);
    bool key_trouble = false;
    const std::int32_t count = census_.SlotCount();
    WalkTree(slot, [&](const std::uint8_t* key, std::int32_t record) {
      const std::string what = label + ": ";
      if (record < 1 || record > count) {
        Add(what + "holds record " + std::to_string(record) + ", which does not exist");
        return;
      }
      const TSlotState state = census_.State(record);
      // Damaged slots are neither reported nor expected in any index.
      if (state == TSlotState::kDamaged) return;
      if (state == TSlotState::kDeleted && !live_index) {
        Add(what + "holds deleted record " + std::to_string(record));
        return;
      }
      std::uint8_t& times = seen[static_cast<std::size_t>(record - 1)];
      if (times < 255) ++times;
      if (times == 2) Add(what + "holds record " + std::to_string(record) + " more than once");
      // After the first failure to build keys, comparisons stop, but the range, deleted and
      // duplicate checks go on.
      if (key_trouble) return;
      try {
        const TRecordPin image = data_.GetRecord(nullptr, record);
        keys.BuildKey(image->Image(), expected.data());
      } catch (const std::exception& error) {
        Add(what + "keys cannot be built (" + ErrorText(error) + ")");
        key_trouble = true;
        return;
      }
      // Only the first key_length bytes are compared, so the spare byte from the size-1 minimum
      // plays no part.
      if (std::memcmp(expected.data(), key, key_length) != 0) {
        Add(what + "the entry of record " + std::to_string(record) +
            " does not hold the record's key");
      }
    });
    for (std::int32_t n = 1; n <= count; ++n) {
      const TSlotState state = census_.State(n);
      // The live-record index must hold every slot that is not damaged, deleted ones included;
      // every other index must hold live records only.
      const bool expected_here =
          state == TSlotState::kLive || (live_index && state != TSlotState::kDamaged);
      if (expected_here && seen[static_cast<std::size_t>(n - 1)] == 0) {
        Add(label + ": record " + std::to_string(n) + " is missing");
      }
    }
  }

  TIndexFile& index_;
  TDataFile& data_;
  const TRecordCensus& census_;
  const TTextCodec& codec_;
  const std::string& file_;
  TProblems& problems_;
  std::vector<int> owners_;  // page -> slot, -1 for none
  std::string slot_labels_[idx::kSlotCount];
};

}  // namespace

void CheckIndexes(TIndexFile& index, TDataFile& data, const TRecordCensus& census,
                  const TTextCodec& codec, const std::string& file, TProblems& problems) {
  TIndexChecks(index, data, census, codec, file, problems).Run();
}

}  // namespace tarn::tool
