#include "fuzz/table_mutator.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "fuzz/table_bytes.h"

namespace tarn::fuzz {
namespace {

enum TPart { kOptions, kData, kIndex, kBlob, kPatches, kPartCount };

// The patch region: everything after the three files.
std::span<const std::uint8_t> PatchRegion(std::span<const std::uint8_t> input,
                                          const TTableBytes& split) {
  const std::uint8_t* end_of_files = split.blob.data() + split.blob.size();
  if (split.blob.empty()) {
    // The region starts after the blob length prefix, however short the input.
    const std::size_t prefix = 1 + 4 + split.data.size() + 4 + split.index.size() + 4;
    return input.subspan(std::min(prefix, input.size()));
  }
  return input.subspan(static_cast<std::size_t>(end_of_files - input.data()));
}

}  // namespace

std::size_t MutateTableBytes(std::uint8_t* data, std::size_t size, std::size_t max_size,
                             unsigned int seed) {
  std::minstd_rand random(seed);
  if (size < 13 || random() % 16 == 0) return LLVMFuzzerMutate(data, size, max_size);

  const std::span<const std::uint8_t> input(data, size);
  const TTableBytes split = SplitTableBytes(input);
  std::vector<std::uint8_t> parts[kPartCount] = {
      {split.options},
      {split.data.begin(), split.data.end()},
      {split.index.begin(), split.index.end()},
      {split.blob.begin(), split.blob.end()},
      {},
  };
  const std::span<const std::uint8_t> patches = PatchRegion(input, split);
  parts[kPatches].assign(patches.begin(), patches.end());

  // A part by weight: the files by their size (each at least a little), the
  // options and the patches now and then.
  std::size_t weights[kPartCount] = {1, 64, 64, 64, 4};
  for (int p = kData; p <= kBlob; ++p) weights[p] += parts[p].size() / 256;
  std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
  const int chosen = pick(random);

  std::vector<std::uint8_t>& part = parts[chosen];
  const std::size_t others = size - std::min(size, part.size());
  const std::size_t room = max_size > others + 13 ? max_size - others - 13 : 0;
  const std::size_t old_size = part.size();
  if (std::max(room, old_size) == 0) return LLVMFuzzerMutate(data, size, max_size);
  part.resize(std::max(room, old_size) + 1);
  std::size_t new_size = LLVMFuzzerMutate(part.data(), old_size, std::max(room, old_size));
  if (chosen == kOptions) new_size = 1;
  part.resize(new_size);

  std::vector<std::uint8_t> joined = JoinTableBytes(
      parts[kOptions].empty() ? 0 : parts[kOptions][0], parts[kData], parts[kIndex], parts[kBlob]);
  joined.insert(joined.end(), parts[kPatches].begin(), parts[kPatches].end());
  if (joined.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, joined.data(), joined.size());
  return joined.size();
}

}  // namespace tarn::fuzz
