// `tarn repair`: the free-slot chain of the data file.
#include <algorithm>
#include <unordered_set>

#include "engine/maintenance/repair_steps.h"

namespace tarn::tool {

TRepairSlot ReadSlotState(TDataFile& data, std::int32_t n) {
  try {
    const TRecordPin record = data.GetRecord(nullptr, n, TReadDirection::kForward, false, true);
    const std::uint8_t status = record->Image()[0];
    if (status == 0) return TRepairSlot::kLive;
    if (status == 1) return TRepairSlot::kDeleted;
  } catch (const std::exception&) {
    // An unreadable slot counts as damaged.
  }
  return TRepairSlot::kDamaged;
}

namespace {

// Whether the chain from the header visits only deleted slots, ends, and -
// when slots are reused - visits every deleted slot.
bool ChainSound(TDataFile& data, const std::vector<TRepairSlot>& slots, bool reusing_slots,
                std::size_t deleted) {
  const auto count = static_cast<std::int32_t>(slots.size());
  std::unordered_set<std::int32_t> seen;
  for (std::int32_t n = data.FirstFreeRecord(); n != 0;) {
    if (n < 1 || n > count || !seen.insert(n).second) return false;
    if (slots[static_cast<std::size_t>(n - 1)] != TRepairSlot::kDeleted) return false;
    n = data.GetRecord(nullptr, n, TReadDirection::kForward, false, false)->Link();
  }
  return !reusing_slots || seen.size() == deleted;
}

// An append whose record reached the file but whose header did not leaves
// the header's last auto-increment value below the record's: the next
// append would hand out the same value again.
void RepairLastAutoInc(TDataFile& data, const std::vector<TRepairSlot>& slots,
                       const std::string& file, TRepairLog& log) {
  std::int32_t highest = data.LastAutoInc();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] == TRepairSlot::kDamaged) continue;
    const auto n = static_cast<std::int32_t>(i + 1);
    highest = std::max(
        highest, data.GetRecord(nullptr, n, TReadDirection::kForward, false, false)->AutoInc());
  }
  if (highest == data.LastAutoInc()) return;
  log.Add(file, "header: last auto-increment value raised from " +
                    std::to_string(data.LastAutoInc()) + " to " + std::to_string(highest));
  data.SetLastAutoInc(highest);
}

}  // namespace

void RepairFreeSlots(TDataFile& data, bool reusing_slots, const std::string& file,
                     TRepairLog& log) {
  const std::int32_t count = data.RecordCount();
  std::vector<TRepairSlot> slots(static_cast<std::size_t>(std::max(count, 0)));
  std::vector<std::int32_t> deleted;
  for (std::int32_t n = 1; n <= count; ++n) {
    slots[static_cast<std::size_t>(n - 1)] = ReadSlotState(data, n);
    if (slots[static_cast<std::size_t>(n - 1)] == TRepairSlot::kDeleted) deleted.push_back(n);
    if (slots[static_cast<std::size_t>(n - 1)] == TRepairSlot::kDamaged) {
      log.Add(file, "record " + std::to_string(n) +
                        ": status byte damaged or slot unreadable; left as it is");
    }
  }
  RepairLastAutoInc(data, slots, file, log);
  if (ChainSound(data, slots, reusing_slots, deleted.size())) return;
  const std::int32_t head = data.FirstFreeRecord();
  if (deleted.empty() && head >= 1 && head <= count &&
      slots[static_cast<std::size_t>(head - 1)] == TRepairSlot::kLive) {
    // A slot taken from the chain whose header did not reach the file: the
    // record was being appended when the table was left. With no other
    // deleted slot the chain cannot be made to end before it, so the
    // unfinished append is undone.
    const TRecordPin record = data.GetRecord(nullptr, head, TReadDirection::kForward, false, false);
    record->SetDeleted(true);
    record->SetLink(0);
    deleted.push_back(head);
    log.Add(file, "record " + std::to_string(head) +
                      ": still the head of the free chain (an unfinished append); deleted");
  }
  // TDataFile::FreeRecord puts a slot at the head of the chain: freeing the
  // deleted slots from the highest down leaves them in ascending order. A
  // table without a primary key never reuses slots; its chain is the most
  // recently deleted slot alone, as FreeRecord leaves it.
  if (!reusing_slots && !deleted.empty()) deleted.erase(deleted.begin(), deleted.end() - 1);
  bool first = true;
  for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
    const TRecordPin record = data.GetRecord(nullptr, *it, TReadDirection::kForward, false, false);
    record->SetDeleted(false);
    data.FreeRecord(*record);
    if (first) record->SetLink(0);  // the end of the new chain
    first = false;
  }
  if (deleted.empty() && data.FirstFreeRecord() != 0) {
    log.Add(file, "free chain: broken, and no deleted slot to start a new one; left as it is");
    return;
  }
  log.Add(file,
          "free chain: rebuilt from the " + std::to_string(deleted.size()) + " deleted slots");
}

}  // namespace tarn::tool
