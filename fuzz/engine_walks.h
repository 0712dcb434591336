// What the fuzz targets do with a table's files once they are open: read
// every record, walk and search every index, load every blob value, follow
// the free chains, and (when asked) change a few things and write them back.
// Each step runs on its own: an engine error (ETarnEngineError) is the
// expected answer to a damaged file and ends only that step. Anything else -
// another exception, a crash, a sanitizer report, a step that does not end -
// is a fault of the engine.
//
// Loops the engine leaves to its caller (walking a chain of sibling pages,
// reading slot after slot) are bounded here by the file's own size.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/lib/engine_error.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"

namespace tarn::fuzz {

// Most records, pages or blocks one walk visits.
inline constexpr std::int32_t kWalkLimit = 1 << 16;

// Runs `step` and swallows the engine error it raises; answers whether it
// ran through.
template <class Step>
bool Survives(Step&& step) {
  try {
    step();
    return true;
  } catch (const ETarnEngineError&) {
    return false;
  }
}

// ---- data file ----
// Reads slots 1..RecordCount() forward and then backward, each field of each
// record through the accessors of its type (once: the backward walk reads
// the fields only of slots the forward walk did not reach); a direction
// ends at its first engine error.
void WalkRecords(TDataFile& data, TCursorLink* cursor, bool read_ahead);
// Takes slots as new rows do (AllocateRecord) until one is appended, making
// each a live record.
void TakeFreeSlots(TDataFile& data, TCursorLink* cursor);
// Deletes every third live record (FreeRecord).
void FreeSomeRecords(TDataFile& data, TCursorLink* cursor);
// Writes records, header and descriptors back.
void WriteDataFile(TDataFile& data);

// ---- index file ----
// What ExerciseIndexes does with each slot.
enum class TIndexPass {
  kRead,           // check and search
  kReadAndChange,  // check and search, then change keys
  kChange,         // only change keys: the files were just read and searched
};
// For every slot in use, reading: CheckIndex; First, Last, ToOrdinal and
// Seek descents; the leaf level walked both ways; the keys of the first
// records looked up (each ordinal and key once). Changing: some of the keys
// of the first records are deleted and inserted again (until a few fail),
// the index is checked, and the file is written back. When the first
// descents of an index fail at its root page, every further descent and
// change would fail there too: none is asked when the root could not be
// read, each other kind once when it was read. `data` may be null (no
// fields, byte order).
void ExerciseIndexes(TIndexFile& index, TDataFile* data, TCursorLink* cursor, TIndexPass pass);

// ---- blob file ----
// Loads the value of every blob field of every live record.
void LoadBlobValues(TDataFile& data, TBlobFile& blob, TCursorLink* cursor);
// Loads the chain that starts at each block without a previous block, owned
// as that block says.
void LoadEveryChain(TBlobFile& blob);
// Takes every block of the free chain (AllocateBlock), as growing values do.
void TakeFreeBlocks(TBlobFile& blob);
// Rewrites some values longer, shorter and empty, then writes the file back.
void RewriteBlobValues(TDataFile& data, TBlobFile& blob);

}  // namespace tarn::fuzz
