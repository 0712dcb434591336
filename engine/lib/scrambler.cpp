#include "engine/lib/scrambler.h"

namespace tarn {
namespace {
TEngineSettings g_engine_settings;
}  // namespace

const TEngineSettings& EngineSettings() noexcept { return g_engine_settings; }
void SetEngineSettings(const TEngineSettings& settings) noexcept { g_engine_settings = settings; }

void ScrambleRun(std::uint8_t* bytes, std::size_t length, TScramblerSeed seed) noexcept {
  if (length % 65536 == 0) return;
  std::uint8_t low = seed.low;
  std::uint8_t high = seed.high;
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ low ^ high);
    ++low;
    --high;
  }
}

}  // namespace tarn
