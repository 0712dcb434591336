// Fuzz target: the index file, with the data file for its fields. Opens the
// fuzzed ".IDX" bytes, checks the header against the fields, checks every
// index (CheckIndex), descends (First, Last, Seek, ToOrdinal), walks the leaf
// level both ways, looks up the keys of the first records, deletes and
// inserts keys, writes the file back, and takes over a header that another
// workstation patched and does it all again.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "fuzz/engine_walks.h"
#include "fuzz/memory_table.h"
#include "fuzz/table_mutator.h"

using namespace tarn;
using namespace tarn::fuzz;

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return MutateTableBytes(data, size, max_size, seed, kReadsData | kReadsIndex);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const TTableBytes bytes = SplitTableBytes({input, size});
  TMemoryTable files("FUZZIDX", bytes);
  TFuzzHost host(bytes, files.TableName());
  TDataFile data(host);
  data.SetFileName(files.Path(TTableFile::kData));
  data.SetInMemory(true);
  const bool data_open = Survives([&] { data.Open(); });
  host.SetEncrypted(data_open && data.Encrypted());

  TIndexFile index(host, files.Path(TTableFile::kIndex), true, false);
  if (Survives([&] { index.Open(); })) {
    Survives([&] { index.VerifyHeader(data.Descriptors()); });
    const TIndexPass pass =
        bytes.Has(kOptionModify) ? TIndexPass::kReadAndChange : TIndexPass::kRead;
    ExerciseIndexes(index, data_open ? &data : nullptr, nullptr, pass);
    if (!bytes.patches.empty()) {
      for (const TFilePatch& patch : bytes.patches) files.ApplyPatch(patch);
      if (Survives([&] { index.CheckForChanges(); })) {
        ExerciseIndexes(index, data_open ? &data : nullptr, nullptr, pass);
      }
    }
    index.Close();
  }
  data.Close();
  return 0;
}
