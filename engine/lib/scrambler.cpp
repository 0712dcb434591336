#include "engine/lib/scrambler.h"

#include <array>
#include <cstring>

namespace tarn {
namespace {
TEngineSettings g_engine_settings;

// The key byte at position i of a run is (low + i) ^ (high - i) modulo 256,
// so the key repeats every 256 bytes. One period, made once per seed, is
// XORed in eight bytes at a time: pages and headers are thousands of bytes.
constexpr std::size_t kKeyPeriod = 256;

struct TKeyPeriod {
  TScramblerSeed seed;
  bool made = false;
  std::array<std::uint8_t, kKeyPeriod> bytes{};
  std::array<std::uint64_t, kKeyPeriod / 8> words{};  // the same bytes
};

// The periods of the last two seeds used by this thread (the content and
// the header text seed).
const TKeyPeriod& KeyPeriodOf(TScramblerSeed seed) noexcept {
  thread_local std::array<TKeyPeriod, 2> periods;
  thread_local std::size_t next_replaced = 0;
  for (const TKeyPeriod& period : periods) {
    if (period.made && period.seed.low == seed.low && period.seed.high == seed.high) return period;
  }
  TKeyPeriod& period = periods[next_replaced];
  next_replaced = (next_replaced + 1) % periods.size();
  std::uint8_t low = seed.low;
  std::uint8_t high = seed.high;
  for (std::size_t i = 0; i < kKeyPeriod; ++i) {
    period.bytes[i] = static_cast<std::uint8_t>(low ^ high);
    ++low;
    --high;
  }
  std::memcpy(period.words.data(), period.bytes.data(), kKeyPeriod);
  period.seed = seed;
  period.made = true;
  return period;
}

}  // namespace

const TEngineSettings& EngineSettings() noexcept { return g_engine_settings; }
void SetEngineSettings(const TEngineSettings& settings) noexcept { g_engine_settings = settings; }

void ScrambleRun(std::uint8_t* bytes, std::size_t length, TScramblerSeed seed) noexcept {
  if (length % 65536 == 0) return;
  const TKeyPeriod& key = KeyPeriodOf(seed);
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    word ^= key.words[(i % kKeyPeriod) / 8];
    std::memcpy(bytes + i, &word, 8);
  }
  for (; i < length; ++i) bytes[i] ^= key.bytes[i % kKeyPeriod];
}

}  // namespace tarn
