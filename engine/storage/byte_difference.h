// Where two byte buffers of the same length differ: the journal saves only
// the bytes a write changes, and an index page is written from its first to
// its last changed byte. Buffers are compared many bytes at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarn {

// The first offset in [from, count) where `a` and `b` differ; `count` when
// none.
std::int32_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::int32_t from,
                             std::int32_t count) noexcept;

// From `from` (just after a differing byte): one past the last differing
// byte before the next eight-byte word (counted from `from`) that is equal in
// `a` and `b`; at least `from`.
std::int32_t EndOfDifference(const std::uint8_t* a, const std::uint8_t* b, std::int32_t from,
                             std::int32_t count) noexcept;

// One past the last offset in [0, count) where `a` and `b` differ; 0 when
// none.
std::int32_t LastDifferenceEnd(const std::uint8_t* a, const std::uint8_t* b,
                               std::int32_t count) noexcept;

// FirstDifference for a place where the next difference is likely near
// (between the runs of moved entries): the next few words are looked at
// before the block compare.
inline std::int32_t NearDifference(const std::uint8_t* a, const std::uint8_t* b, std::int32_t from,
                                   std::int32_t count) noexcept {
  constexpr std::int32_t kNearWords = 4;
  std::int32_t i = from;
  for (int w = 0; w < kNearWords && i + 8 <= count; ++w, i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      while (a[i] == b[i]) ++i;
      return i;
    }
  }
  return FirstDifference(a, b, i, count);
}

// Calls `run(from, to)` for each run of changed bytes in [0, count), in
// order: a run starts at a differing byte and ends one past the last
// differing byte before the next equal eight-byte word (EndOfDifference).
// Every byte outside the runs is equal in `a` and `b`.
template <class Run>
void ForEachChangedRun(const std::uint8_t* a, const std::uint8_t* b, std::int32_t count,
                       Run&& run) {
  for (std::int32_t i = FirstDifference(a, b, 0, count); i < count;) {
    const std::int32_t end = EndOfDifference(a, b, i + 1, count);
    run(i, end);
    i = NearDifference(a, b, end, count);
  }
}

// Joins runs less than `gap` bytes apart: `runs(visit)` calls visit(from,
// to) for each run in order (as ForEachChangedRun does); `run(from, to)` is
// called for each joined run.
template <class Runs, class Run>
void JoinChangedRuns(Runs&& runs, std::int32_t gap, Run&& run) {
  std::int32_t first = -1;  // the open run [first, end)
  std::int32_t end = 0;
  runs([&](std::int32_t from, std::int32_t to) {
    if (first >= 0 && from - end >= gap) {
      run(first, end);
      first = -1;
    }
    if (first < 0) first = from;
    end = to;
  });
  if (first >= 0) run(first, end);
}

}  // namespace tarn
