// `tarn repair`: every index rebuilt from the records.
#include <algorithm>
#include <memory>

#include "engine/cursor/cursor_index.h"
#include "engine/maintenance/repair_steps.h"
#include "engine/storage/btree.h"
#include "tools/tool_error.h"

namespace tarn::tool {

// Rebuilds every index of a table from its data records in two passes. The first pass loads each
// index definition and classifies every record slot; only after that does the second pass empty
// the index file and refill one tree per slot. The slots are taken in a fixed order: the primary
// index when present, then secondary slots 1..SecondaryCount, then the deleted-records slot last.
// Damaged slots are skipped for every index, and deleted slots are inserted only into the index
// whose IsLiveRecordIndex is true. Each finished index adds one line to `log`, and the live count
// becomes the index file's record count.
void RebuildIndexes(TIndexFile& index, TDataFile& data, const std::string& file, TRepairLog& log) {
  std::vector<int> slots;
  if (!index.PrimaryIndexAbsent()) slots.push_back(idx::kPrimarySlot);
  for (int slot = 1; slot <= index.SecondaryCount(); ++slot) slots.push_back(slot);
  slots.push_back(idx::kDeletedSlot);
  // Load every definition before anything is emptied: one that does not fit
  // the fields stops the repair with the index file untouched.
  std::vector<std::unique_ptr<TCursorIndex>> keys;
  const TTableLocale locale{data.LanguageId(), data.SortId()};
  for (const int slot : slots) {
    keys.push_back(TCursorIndex::Load(index, slot, data.Descriptors(), locale));
  }
  const std::int32_t count = data.RecordCount();
  // The state of record number n sits at position n-1; a negative RecordCount gives an empty
  // vector, and the loops below then do nothing.
  std::vector<TRepairSlot> states(static_cast<std::size_t>(std::max(count, 0)));
  std::int32_t live = 0;
  for (std::int32_t n = 1; n <= count; ++n) {
    states[static_cast<std::size_t>(n - 1)] = ReadSlotState(data, n);
    if (states[static_cast<std::size_t>(n - 1)] == TRepairSlot::kLive) ++live;
  }

  index.EmptyFile();
  for (const std::unique_ptr<TCursorIndex>& index_keys : keys) {
    const int slot = index_keys->Slot();
    TIndexTree tree(index, slot, index_keys->Order(), nullptr);
    // The buffer is at least one byte long, so key.data() points at storage even for a zero key
    // length.
    std::vector<std::uint8_t> key(static_cast<std::size_t>(std::max(index_keys->KeyLength(), 1)));
    std::int64_t entries = 0;
    for (std::int32_t n = 1; n <= count; ++n) {
      const TRepairSlot state = states[static_cast<std::size_t>(n - 1)];
      if (state == TRepairSlot::kDamaged) continue;
      if (state == TRepairSlot::kDeleted && !index_keys->IsLiveRecordIndex()) continue;
      {
        // The pin lives only inside this block, so it has ended before the key is looked up in the
        // tree and inserted.
        const TRecordPin record = data.GetRecord(nullptr, n, TReadDirection::kForward, false, true);
        index_keys->BuildKey(record->Image(), key.data());
      }
      // The lookup runs against keys already inserted, so of two equal records the one with the
      // higher number is named. The live-record index is exempt from the check.
      if (index_keys->Unique() && !index_keys->IsLiveRecordIndex() && tree.KeyExists(key.data())) {
        const std::string name = slot == idx::kPrimarySlot ? "the primary index"
                                                           : "index \"" + index_keys->Name() + "\"";
        throw TToolError(kExitFailed, file + ": record " + std::to_string(n) +
                                          " has the key of another record in " + name +
                                          ", which is unique; repair cannot choose between them");
      }
      tree.InsertKey(key.data(), n);
      ++entries;
    }
    const std::string name = slot == idx::kPrimarySlot   ? std::string("primary index")
                             : slot == idx::kDeletedSlot ? std::string("live-record index")
                                                         : "index \"" + index_keys->Name() + "\"";
    log.Add(file, name + ": rebuilt with " + std::to_string(entries) + " entries");
  }
  // Only kLive slots are counted; deleted slots placed in the live-record index are not part of
  // this number.
  index.SetRecordCount(live);
}

}  // namespace tarn::tool
