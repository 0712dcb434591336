// Installation-wide engine settings: values that every workstation of one
// installation must share, set once before the engine starts and read by the
// storage layer. Files written under one set of values can only be read
// under the same values.
#pragma once

#include <cstdint>

namespace tarn {

// Start values (low, high) of the byte scrambler's two-byte state.
struct TScramblerSeed {
  std::uint8_t low = 0;
  std::uint8_t high = 0;
};

// Cache limits of a session (the meaning of TSessionSettings' fields of the
// same names).
struct TCacheSizes {
  std::int32_t record_cache_bytes = 0;
  std::int32_t record_cache_limit = 0;
  std::int32_t index_cache_bytes = 0;
  std::int32_t blob_cache_bytes = 0;
  std::int32_t blob_cache_limit = 0;
};

struct TEngineSettings {
  // Scrambles record slots, descriptor blocks, index pages and headers and
  // blob blocks of encrypted tables.
  TScramblerSeed content_seed{0x5B, 0xC3};
  // Scrambles the characters of the data header's password and description.
  TScramblerSeed header_text_seed{0x2D, 0x97};
  // The caches the program, the `tarn` tool and the dataset layer's Default
  // session use, sized for today's machines: 4 MiB of records per data file
  // (and 512 pages per index), 2 MiB of blob blocks. An installation on a
  // machine with little memory sets smaller ones. Engine sessions of their
  // own keep the engine's defaults (TSessionSettings).
  TCacheSizes shipped_cache{4 << 20, 65536, 4 << 20, 2 << 20, 8192};
};

// The settings in force. Change them only before the first table is opened.
const TEngineSettings& EngineSettings() noexcept;
void SetEngineSettings(const TEngineSettings& settings) noexcept;

}  // namespace tarn
