// `tarn verify`: record slots and the free-slot chain of the data file.
#include "engine/lib/engine_error.h"
#include "engine/maintenance/verify_checks.h"
#include "tools/tool_error.h"

namespace tarn::tool {

// Checks every record slot of a data file and walks its free-slot chain, adding each fault to the
// problems list instead of stopping. CheckRecordSlots first reads each slot's status byte into a
// census and keeps each readable slot's link. It then follows the chain from the header's first
// free record using those saved links, so the second pass does no reads. ErrorText turns a caught
// exception into a single line for these reports, preferring an engine error's own message over
// what().
std::string ErrorText(const std::exception& error) {
  if (const auto* engine = dynamic_cast<const EDatabaseError*>(&error)) {
    return OneLine(engine->Message());
  }
  return OneLine(error.what());
}

TRecordCensus CheckRecordSlots(TDataFile& data, std::optional<bool> reusing_slots,
                               const std::string& file, TProblems& problems) {
  TRecordCensus census;
  const std::int32_t count = data.RecordCount();
  // Every slot starts as damaged, so a slot whose read throws or whose status byte is above 1
  // stays damaged. A negative record count gives an empty census. Slot n is kept at index n-1.
  census.slots.assign(static_cast<std::size_t>(std::max(count, 0)), TSlotState::kDamaged);
  std::vector<std::int32_t> links(census.slots.size(), 0);
  for (std::int32_t n = 1; n <= count; ++n) {
    try {
      const TRecordPin record = data.GetRecord(nullptr, n, TReadDirection::kForward, false, true);
      const std::uint8_t status = record->Image()[0];
      if (status > 1) {
        problems.Add(file, "record " + std::to_string(n) + ": status byte " +
                               std::to_string(status) + " is neither 0 (live) nor 1 (deleted)");
        continue;
      }
      census.slots[static_cast<std::size_t>(n - 1)] =
          status == 0 ? TSlotState::kLive : TSlotState::kDeleted;
      if (status == 0) ++census.live;
      links[static_cast<std::size_t>(n - 1)] = record->Link();
    } catch (const std::exception& error) {
      problems.Add(file,
                   "record " + std::to_string(n) + ": cannot be read (" + ErrorText(error) + ")");
    }
  }

  std::vector<bool> on_chain(census.slots.size(), false);
  std::string from = "the header";
  // The chain ends at link 0. The range, loop and state checks each stop the walk at the first
  // fault, so at most one chain problem is reported.
  for (std::int32_t n = data.FirstFreeRecord(); n != 0;) {
    const std::string where = "free chain: " + from;
    if (n < 1 || n > count) {
      problems.Add(file, where + " links to slot " + std::to_string(n) + ", outside 1.." +
                             std::to_string(count));
      break;
    }
    if (on_chain[static_cast<std::size_t>(n - 1)]) {
      problems.Add(file, where + " links back to record " + std::to_string(n) + " (a loop)");
      break;
    }
    on_chain[static_cast<std::size_t>(n - 1)] = true;
    const TSlotState state = census.State(n);
    if (state != TSlotState::kDeleted) {
      problems.Add(file, where + " links to record " + std::to_string(n) + ", which is " +
                             (state == TSlotState::kLive ? "live" : "damaged"));
      break;
    }
    from = "record " + std::to_string(n);
    n = links[static_cast<std::size_t>(n - 1)];
  }
  // When reusing_slots is empty or false, deleted slots that are not on the chain are not
  // reported.
  if (reusing_slots.value_or(false)) {
    for (std::int32_t n = 1; n <= count; ++n) {
      if (census.State(n) == TSlotState::kDeleted && !on_chain[static_cast<std::size_t>(n - 1)]) {
        problems.Add(file, "free chain: deleted record " + std::to_string(n) + " is not on it");
      }
    }
  }
  return census;
}

}  // namespace tarn::tool
