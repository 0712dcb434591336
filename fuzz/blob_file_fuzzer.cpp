// Fuzz target: the blob file, with the data file for the blob references and
// the block size. Opens the fuzzed ".BLB" bytes, checks the header, loads
// the value of every blob field of every live record and every chain that
// starts at a block, takes the free chain's blocks, rewrites values longer,
// shorter and empty, and takes over a header that another workstation
// patched and loads and rewrites again.
#include <cstddef>
#include <cstdint>

#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "fuzz/engine_walks.h"
#include "fuzz/memory_table.h"
#include "fuzz/table_mutator.h"

using namespace tarn;
using namespace tarn::fuzz;

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return MutateTableBytes(data, size, max_size, seed, kReadsData | kReadsBlob);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const TTableBytes bytes = SplitTableBytes({input, size});
  TMemoryTable files("FUZZBLB", bytes);
  TFuzzHost host(bytes, files.TableName());
  TDataFile data(host);
  data.SetFileName(files.Path(TTableFile::kData));
  data.SetInMemory(true);
  if (!Survives([&] { data.Open(); })) return 0;
  host.SetEncrypted(data.Encrypted());

  TBlobFile blob(host, files.Path(TTableFile::kBlob));
  blob.SetInMemory(true);
  if (Survives([&] {
        blob.SetBlockSize(data.Header().StoredBlobBlockSize());
        blob.Open();
      })) {
    Survives([&] { blob.VerifyHeader(); });
    LoadBlobValues(data, blob, nullptr);
    LoadEveryChain(blob);
    if (bytes.Has(kOptionModify)) {
      RewriteBlobValues(data, blob);
      TakeFreeBlocks(blob);
    }
    if (!bytes.patches.empty()) {
      for (const TFilePatch& patch : bytes.patches) files.ApplyPatch(patch);
      if (Survives([&] { blob.RefreshAfterLock(); })) {
        LoadBlobValues(data, blob, nullptr);
        if (bytes.Has(kOptionModify)) RewriteBlobValues(data, blob);
      }
    }
    blob.Close();
  }
  data.Close();
  return 0;
}
