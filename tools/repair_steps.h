// The steps of `tarn repair` (table_repair.h), one per file of a table. Each
// works on file objects opened exclusively by RepairTable, changes records,
// pages and blocks in their caches (RepairTable writes them back) and adds
// one line per change to `actions`.
//
// Errors: engine errors of the files pass on; RebuildIndexes raises
// TToolError (exit 1) for two records with equal keys in a unique index.
#pragma once

#include <string>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"

namespace tarn::tool {

struct TRepairLog {
  std::vector<std::string> actions;
  void Add(const std::string& file, const std::string& text) {
    actions.push_back(file + ": " + text);
  }
};

// The free-slot chain of the data file, rebuilt when it is broken.
// `reusing_slots`: the table has a primary key, so every deleted slot
// belongs on the chain.
void RepairFreeSlots(TDataFile& data, bool reusing_slots, const std::string& file, TRepairLog& log);

// Broken blob values of live records set to null; the free-block chain
// rebuilt when it is broken or misses an unused block.
void RepairBlobs(TBlobFile& blob, TDataFile& data, const std::string& file, TRepairLog& log);

// Every index emptied and rebuilt from the records; the live-record count set.
void RebuildIndexes(TIndexFile& index, TDataFile& data, const std::string& file, TRepairLog& log);

// Whether slot `n` holds a live record (status byte 0), a deleted one (1),
// or neither (a damaged status byte or an unreadable slot).
enum class TRepairSlot { kLive, kDeleted, kDamaged };
TRepairSlot ReadSlotState(TDataFile& data, std::int32_t n);

}  // namespace tarn::tool
