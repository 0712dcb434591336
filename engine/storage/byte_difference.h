// Where two byte buffers of the same length differ: the journal saves only
// the bytes a write changes, and an index page is written from its first to
// its last changed byte. Buffers are compared many bytes at a time.
#pragma once

#include <cstdint>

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

}  // namespace tarn
