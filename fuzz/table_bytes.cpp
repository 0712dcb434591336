/*
 * Reads and writes the fuzz container laid out in table_bytes.h. SplitTableBytes walks the input
 * once through TReader: the option byte, three length-prefixed files, then patch records until the
 * input ends or kMaxPatches are read. Its spans point into the input, so the input must outlive
 * the result. JoinTableBytesInto writes the same layout without patches, and JoinTableBytes wraps
 * it in a new vector.
 */
#include "fuzz/table_bytes.h"

#include <algorithm>

#include "engine/lib/byte_order.h"

namespace tarn::fuzz {
namespace {

// A reader that never fails: past the end Byte gives 0, U32 pads what is missing with zero bytes,
// and Take gives only what is left, so even truncated inputs split.
class TReader {
 public:
  explicit TReader(std::span<const std::uint8_t> input) : input_(input) {}

  bool AtEnd() const noexcept { return position_ >= input_.size(); }
  std::uint8_t Byte() noexcept { return AtEnd() ? 0 : input_[position_++]; }
  std::uint32_t U32() noexcept {
    std::uint8_t bytes[4] = {};
    for (std::uint8_t& b : bytes) b = Byte();
    return LoadU32(bytes);
  }
  std::span<const std::uint8_t> Take(std::size_t count) noexcept {
    // Clamped to what is left: with 10 bytes left, a length of 300 takes 10 and leaves the reader
    // at the end.
    const std::size_t n = std::min(count, input_.size() - std::min(position_, input_.size()));
    const std::span<const std::uint8_t> part =
        input_.subspan(std::min(position_, input_.size()), n);
    position_ += n;
    return part;
  }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t position_ = 0;
};

void AppendPart(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> part) {
  std::uint8_t length[4];
  StoreU32(length, static_cast<std::uint32_t>(part.size()));
  out.insert(out.end(), length, length + 4);
  out.insert(out.end(), part.begin(), part.end());
}

}  // namespace

TTableBytes SplitTableBytes(std::span<const std::uint8_t> input) {
  TReader reader(input);
  TTableBytes bytes;
  bytes.options = reader.Byte();
  bytes.data = reader.Take(reader.U32());
  bytes.index = reader.Take(reader.U32());
  bytes.blob = reader.Take(reader.U32());
  while (!reader.AtEnd() && bytes.patches.size() < kMaxPatches) {
    TFilePatch patch;
    // Any byte names a file: 5 % 3 is 2, the blob file.
    patch.file = static_cast<TTableFile>(reader.Byte() % 3);
    patch.offset = reader.U32();
    patch.bytes = reader.Take(reader.Byte());
    bytes.patches.push_back(patch);
  }
  return bytes;
}

std::vector<std::uint8_t> JoinTableBytes(std::uint8_t options, std::span<const std::uint8_t> data,
                                         std::span<const std::uint8_t> index,
                                         std::span<const std::uint8_t> blob) {
  std::vector<std::uint8_t> out;
  JoinTableBytesInto(out, options, data, index, blob);
  return out;
}

void JoinTableBytesInto(std::vector<std::uint8_t>& out, std::uint8_t options,
                        std::span<const std::uint8_t> data, std::span<const std::uint8_t> index,
                        std::span<const std::uint8_t> blob) {
  out.clear();
  // One option byte plus three 4-byte length prefixes.
  out.reserve(1 + 12 + data.size() + index.size() + blob.size());
  out.push_back(options);
  AppendPart(out, data);
  AppendPart(out, index);
  AppendPart(out, blob);
}

}  // namespace tarn::fuzz
