// The buffer cache's victim search in the two shapes that used to make it
// slow: a transaction that changes every item it takes (nothing may be
// written, so the cache grows by its step whenever it is full), and a cache
// whose cold end is held by changed items while clean items keep coming
// and going behind them (a large write-back pending under steady reads).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "engine/storage/buffer_cache.h"

namespace tarn {
namespace {

struct TBenchItem : TCacheItem {
  void Recycle(std::int32_t n) {
    number = n;
    dirty = false;
    pins = 0;
  }
};

// N items taken and changed in one transaction, the cache starting at 16
// items and growing by 4 (the index page cache's step).
void BM_TransactionTakesChangedItems(benchmark::State& state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    TItemPool<TBenchItem> pool(16, [] { return std::make_unique<TBenchItem>(); });
    TBufferCache<TBenchItem> cache({.recency_window = 2, .growth_step = 4}, pool);
    cache.SetCapacity(16);
    for (std::int32_t n = 0; n < count; ++n) cache.Take(n, nullptr)->dirty = true;
    benchmark::DoNotOptimize(cache.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransactionTakesChangedItems)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// A cache of 4096 items whose N oldest are changed: each new clean item
// evicts the previous one, past the changed ones.
void BM_CleanItemsBehindChangedOnes(benchmark::State& state) {
  const auto changed = static_cast<std::int32_t>(state.range(0));
  TItemPool<TBenchItem> pool(16, [] { return std::make_unique<TBenchItem>(); });
  TBufferCache<TBenchItem> cache({.recency_window = 4, .growth_step = 64}, pool);
  cache.SetCapacity(4096);
  std::int32_t next = 0;
  for (; next < changed; ++next) cache.Take(next, nullptr)->dirty = true;
  for (; next < 4096; ++next) cache.Take(next, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(cache.Take(next++, nullptr));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CleanItemsBehindChangedOnes)->Arg(64)->Arg(4000);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
