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
                             unsigned int seed, unsigned files_read) {
  std::minstd_rand random(seed);
  if (size < 13 || random() % 16 == 0) return LLVMFuzzerMutate(data, size, max_size);

  const std::span<const std::uint8_t> input(data, size);
  const TTableBytes split = SplitTableBytes(input);
  const std::uint8_t options = split.options;
  // Views into `data`, which stays as it is until the result is copied in.
  std::span<const std::uint8_t> parts[kPartCount] = {
      {&options, 1}, split.data, split.index, split.blob, PatchRegion(input, split),
  };

  // A part by weight: the files by their size (each at least a little), the
  // options and the patches now and then.
  std::size_t weights[kPartCount] = {1, 64, 64, 64, 4};
  const unsigned read_bits[kPartCount] = {0, kReadsData, kReadsIndex, kReadsBlob, 0};
  for (int p = kData; p <= kBlob; ++p) {
    if ((files_read & read_bits[p]) == 0) {
      weights[p] = 0;
      parts[p] = {};
    } else {
      weights[p] += parts[p].size() / 256;
    }
  }
  std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
  const int chosen = pick(random);

  const std::size_t old_size = parts[chosen].size();
  const std::size_t others = size - std::min(size, old_size);
  const std::size_t room = max_size > others + 13 ? max_size - others - 13 : 0;
  const std::size_t capacity = std::max(room, old_size);
  if (capacity == 0) return LLVMFuzzerMutate(data, size, max_size);
  // Both buffers live from call to call and only grow: a fresh buffer of
  // the largest input size, zeroed by the allocator and the kernel on every
  // mutation, cost more than the mutation itself. The mutation reads only
  // the part's own bytes, never what a previous call left behind them.
  static std::vector<std::uint8_t> part;
  static std::vector<std::uint8_t> joined;
  if (part.size() < capacity + 1) part.resize(capacity + 1);
  std::copy(parts[chosen].begin(), parts[chosen].end(), part.begin());
  std::size_t new_size = LLVMFuzzerMutate(part.data(), old_size, capacity);
  if (chosen == kOptions) new_size = 1;
  parts[chosen] = {part.data(), new_size};

  JoinTableBytesInto(joined, parts[kOptions][0], parts[kData], parts[kIndex], parts[kBlob]);
  joined.insert(joined.end(), parts[kPatches].begin(), parts[kPatches].end());
  if (joined.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, joined.data(), joined.size());
  return joined.size();
}

}  // namespace tarn::fuzz
