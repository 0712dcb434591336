// Fuzz target: the data file alone. Opens the fuzzed ".DAT" bytes, checks the
// header, reads every record slot and field, follows the free-slot chain,
// frees records and writes the file back, takes over headers that another
// workstation patched and appends again, and opens the written file again.
#include <cstddef>
#include <cstdint>

#include "engine/storage/data_file.h"
#include "fuzz/engine_walks.h"
#include "fuzz/memory_table.h"
#include "fuzz/table_mutator.h"

using namespace tarn;
using namespace tarn::fuzz;

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return MutateTableBytes(data, size, max_size, seed, kReadsData);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const TTableBytes bytes = SplitTableBytes({input, size});
  TMemoryTable files("FUZZDAT", bytes);
  TFuzzHost host(bytes, files.TableName());
  TDataFile data(host);
  data.SetFileName(files.Path(TTableFile::kData));
  data.SetInMemory(true);
  if (!Survives([&] { data.Open(); })) return 0;
  const bool read_ahead = bytes.Has(kOptionReadAhead);
  Survives([&] { data.VerifyHeader(); });
  WalkRecords(data, nullptr, read_ahead);
  if (bytes.Has(kOptionModify)) {
    TakeFreeSlots(data, nullptr);
    FreeSomeRecords(data, nullptr);
    WriteDataFile(data);
  }
  if (!bytes.patches.empty()) {
    for (const TFilePatch& patch : bytes.patches) files.ApplyPatch(patch);
    if (Survives([&] { data.RefreshIfChanged(); })) {
      WalkRecords(data, nullptr, read_ahead);
      if (bytes.Has(kOptionModify)) {
        TakeFreeSlots(data, nullptr);
        WriteDataFile(data);
      }
    }
  }
  data.Close();
  if (!Survives([&] { data.Open(); })) return 0;
  Survives([&] { data.VerifyHeader(); });
  WalkRecords(data, nullptr, !read_ahead);
  data.Close();
  return 0;
}
