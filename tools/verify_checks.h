// The parts of `tarn verify` (table_verifier.h), one per file of a table,
// and what they share: the list of problems and the census of record slots.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "engine/maintenance/text_codec.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"

namespace tarn::tool {

class TProblems {
 public:
  void Add(const std::string& file, const std::string& text) {
    lines_.push_back(file + ": " + text);
  }
  const std::vector<std::string>& Lines() const noexcept { return lines_; }
  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

// What each record slot was found to be.
enum class TSlotState : std::uint8_t { kLive, kDeleted, kDamaged };

struct TRecordCensus {
  std::vector<TSlotState> slots;  // slot n at [n - 1]
  std::int64_t live = 0;

  std::int32_t SlotCount() const noexcept { return static_cast<std::int32_t>(slots.size()); }
  TSlotState State(std::int32_t n) const noexcept { return slots[static_cast<std::size_t>(n - 1)]; }
};

// The message of an engine or tool error, for a problem line.
std::string ErrorText(const std::exception& error);

// Record slots and the free-slot chain. `reusing_slots`: the table has a
// primary key, so every deleted slot must be on the free chain (nullopt:
// unknown, not checked).
TRecordCensus CheckRecordSlots(TDataFile& data, std::optional<bool> reusing_slots,
                               const std::string& file, TProblems& problems);

// Every index's structure and entries, the live-record count and the pages.
void CheckIndexes(TIndexFile& index, TDataFile& data, const TRecordCensus& census,
                  const TTextCodec& codec, const std::string& file, TProblems& problems);

// Blob chains of the live records, the free-block chain and the blocks.
void CheckBlobs(TBlobFile& blob, TDataFile& data, const TRecordCensus& census,
                const TTextCodec& codec, const std::string& file, TProblems& problems);

}  // namespace tarn::tool
