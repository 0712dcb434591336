// The byte scrambler of encrypted tables. One operation serves both
// directions: every byte is XORed with a two-byte state (low, high), then low
// counts up and high counts down, both modulo 256. The state starts afresh
// from its seed for every run.
//
// A run whose length is a multiple of 65536 bytes (0 included) is left as it
// is: descriptor blocks of 256, 512, 768 or 1024 fields are stored plain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/lib/engine_settings.h"

namespace tarn {

void ScrambleRun(std::uint8_t* bytes, std::size_t length, TScramblerSeed seed) noexcept;

// The two runs every encrypted file uses, with the installation's seeds.
inline void ScrambleContent(std::uint8_t* bytes, std::size_t length) noexcept {
  ScrambleRun(bytes, length, EngineSettings().content_seed);
}
inline void ScrambleHeaderText(std::uint8_t* bytes, std::size_t length) noexcept {
  ScrambleRun(bytes, length, EngineSettings().header_text_seed);
}

}  // namespace tarn
