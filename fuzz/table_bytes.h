// The byte container every fuzz target reads: one input holds a whole
// table (its data, index and blob file bytes), a byte of run options, and
// patches that a second workstation writes into the files while the table
// is open.
//
// Layout (integers little-endian):
//   u8            options (TFuzzOption bits)
//   u32 + bytes   data file   (".DAT")
//   u32 + bytes   index file  (".IDX")
//   u32 + bytes   blob file   (".BLB")
//   patches, until the input ends (at most kMaxPatches): u8 file (0 data,
//   1 index, 2 blob, taken mod 3), u32 offset (taken mod the file's size + 1
//   when applied, so a patch stays inside the file or extends it a little),
//   u8 length, then that many bytes.
// A length larger than what is left takes what is left, so every input
// splits into something; a file of length 0 is absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarn::fuzz {

enum TFuzzOption : std::uint8_t {
  kOptionNoPrimaryKey = 1,  // file targets: the table object says "no primary key"
  kOptionExclusive = 2,     // table target: open exclusively (no locks, no patches)
  kOptionStrict = 4,        // StrictChangeDetection on
  kOptionSmallCaches = 8,   // the smallest cache settings: eviction on every read
  kOptionModify = 16,       // also change the table (allocate, free, insert, delete)
  kOptionReadAhead = 32,    // read records with read-ahead
};

enum class TTableFile : std::uint8_t { kData = 0, kIndex = 1, kBlob = 2 };

struct TFilePatch {
  TTableFile file = TTableFile::kData;
  std::uint32_t offset = 0;
  std::span<const std::uint8_t> bytes;
};

struct TTableBytes {
  std::uint8_t options = 0;
  std::span<const std::uint8_t> data;
  std::span<const std::uint8_t> index;
  std::span<const std::uint8_t> blob;
  std::vector<TFilePatch> patches;

  bool Has(TFuzzOption option) const noexcept { return (options & option) != 0; }
};

inline constexpr std::size_t kMaxPatches = 32;

// The password of the encrypted seed table; the sessions of the targets
// know it, so that its records can be opened.
inline constexpr const char* kSeedPassword = "fuzz";

// Splits an input; the spans point into `input`.
TTableBytes SplitTableBytes(std::span<const std::uint8_t> input);

// Builds an input from three files (no patches); what the seed generator
// writes.
std::vector<std::uint8_t> JoinTableBytes(std::uint8_t options, std::span<const std::uint8_t> data,
                                         std::span<const std::uint8_t> index,
                                         std::span<const std::uint8_t> blob);
// The same into `out`, replacing what it held but keeping its capacity.
void JoinTableBytesInto(std::vector<std::uint8_t>& out, std::uint8_t options,
                        std::span<const std::uint8_t> data, std::span<const std::uint8_t> index,
                        std::span<const std::uint8_t> blob);

}  // namespace tarn::fuzz
