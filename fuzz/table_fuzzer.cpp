// Fuzz target: the whole table through an engine session, the in-memory
// database directory and the shared table object, as a cursor uses it.
// Opens the table (shared or exclusive), checks the three headers, reads
// under the read-lock bracket (cache misses re-check the table), walks every
// index and loads every blob value; changes records, keys and values under
// the write bracket and writes them back; then another workstation patches
// the files, and the table finds the change and is read and changed again.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/table/data_directory.h"
#include "engine/table/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/table_brackets.h"
#include "fuzz/engine_walks.h"
#include "fuzz/memory_table.h"
#include "fuzz/table_mutator.h"

using namespace tarn;
using namespace tarn::fuzz;

namespace {

void ReadTable(TDataTable& table, const TTableBytes& bytes, bool verify) {
  TFuzzCursorLink link(table);
  const bool strict = table.Settings().StrictChangeDetection;
  std::optional<TReadBracket> bracket;
  if (!Survives([&] { bracket.emplace(table, strict); })) return;
  if (verify) {
    Survives([&] { table.DataFile().VerifyHeader(); });
    Survives([&] { table.IndexFile().VerifyHeader(table.DataFile().Descriptors()); });
    if (table.HasBlobs()) Survives([&] { table.BlobFile().VerifyHeader(); });
  }
  WalkRecords(table.DataFile(), &link, bytes.Has(kOptionReadAhead));
  ExerciseIndexes(table.IndexFile(), &table.DataFile(), &link, TIndexPass::kRead);
  if (table.HasBlobs()) LoadBlobValues(table.DataFile(), table.BlobFile(), &link);
  Survives([&] { bracket->Leave(); });
}

void ChangeTable(TDataTable& table) {
  std::optional<TWriteBracket> bracket;
  if (!Survives([&] { bracket.emplace(table); })) return;
  TakeFreeSlots(table.DataFile(), nullptr);
  FreeSomeRecords(table.DataFile(), nullptr);
  // ReadTable has just checked and searched every index.
  ExerciseIndexes(table.IndexFile(), &table.DataFile(), nullptr, TIndexPass::kChange);
  if (table.HasBlobs()) RewriteBlobValues(table.DataFile(), table.BlobFile());
  Survives([&] {
    if (table.Exclusive()) {
      table.MarkChanged(true, true, table.HasBlobs());
    } else {
      table.WriteBack(false, false, true, table.HasBlobs(), true);
    }
  });
  Survives([&] { bracket->Leave(); });
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return MutateTableBytes(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const TTableBytes bytes = SplitTableBytes({input, size});
  TMemoryTable files("FUZZTBL", bytes);
  TDataSession session;
  ApplySettings(session, bytes);
  TDataDirectory& directory = session.OpenDirectory(kMemoryDatabaseName, "");
  const bool exclusive = bytes.Has(kOptionExclusive);
  TDataTable* table = nullptr;
  Survives([&] {
    if (directory.OpenTable(files.TableName(), table, exclusive, false, true, false) != 0) {
      table = nullptr;
    }
  });
  if (table == nullptr) return 0;
  ReadTable(*table, bytes, true);
  if (bytes.Has(kOptionModify) && !table->ReadOnly()) ChangeTable(*table);
  if (!exclusive && !bytes.patches.empty()) {
    for (const TFilePatch& patch : bytes.patches) files.ApplyPatch(patch);
    ReadTable(*table, bytes, false);
    if (bytes.Has(kOptionModify) && !table->ReadOnly()) ChangeTable(*table);
  }
  Survives([&] { directory.CloseTable(table, false); });
  session.CloseDirectory(directory);
  return 0;
}
