// Little- and big-endian integer access to byte buffers. Table files store
// every integer little-endian; index keys store numbers big-endian so that
// byte order is value order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tarn {

// Chooses the GCC/Clang byte-swap builtin by operand size at compile time. One-byte values come
// back unchanged, and every size other than 1, 2 and 4 goes to the 64-bit swap.
template <typename T>
constexpr T ByteSwap(T value) noexcept {
  static_assert(std::is_integral_v<T>);
  if constexpr (sizeof(T) == 1) {
    return value;
  } else if constexpr (sizeof(T) == 2) {
    return static_cast<T>(__builtin_bswap16(static_cast<std::uint16_t>(value)));
  } else if constexpr (sizeof(T) == 4) {
    return static_cast<T>(__builtin_bswap32(static_cast<std::uint32_t>(value)));
  } else {
    return static_cast<T>(__builtin_bswap64(static_cast<std::uint64_t>(value)));
  }
}

// Copies through memcpy, so `p` needs no alignment. It swaps only on big-endian hosts, so on
// little-endian hosts the load is a plain copy. Example: bytes 04 03 02 01 load as uint32
// 0x01020304.
template <typename T>
inline T LoadLE(const void* p) noexcept {
  T value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = ByteSwap(value);
  return value;
}

template <typename T>
inline void StoreLE(void* p, T value) noexcept {
  if constexpr (std::endian::native == std::endian::big) value = ByteSwap(value);
  std::memcpy(p, &value, sizeof value);
}

inline std::uint16_t LoadU16(const void* p) noexcept { return LoadLE<std::uint16_t>(p); }
inline std::int16_t LoadI16(const void* p) noexcept { return LoadLE<std::int16_t>(p); }
inline std::uint32_t LoadU32(const void* p) noexcept { return LoadLE<std::uint32_t>(p); }
inline std::int32_t LoadI32(const void* p) noexcept { return LoadLE<std::int32_t>(p); }
inline std::int64_t LoadI64(const void* p) noexcept { return LoadLE<std::int64_t>(p); }
// Loads the eight bytes as an integer and reinterprets its bits as the double, so any swap acts on
// integer bits only.
inline double LoadF64(const void* p) noexcept {
  return std::bit_cast<double>(LoadLE<std::uint64_t>(p));
}

inline void StoreU16(void* p, std::uint16_t v) noexcept { StoreLE(p, v); }
inline void StoreI16(void* p, std::int16_t v) noexcept { StoreLE(p, v); }
inline void StoreU32(void* p, std::uint32_t v) noexcept { StoreLE(p, v); }
inline void StoreI32(void* p, std::int32_t v) noexcept { StoreLE(p, v); }
inline void StoreI64(void* p, std::int64_t v) noexcept { StoreLE(p, v); }
inline void StoreF64(void* p, double v) noexcept { StoreLE(p, std::bit_cast<std::uint64_t>(v)); }

// Big-endian stores and loads of unsigned values (key forms).
template <typename T>
inline void StoreBE(void* p, T value) noexcept {
  // Swaps on little-endian hosts. StoreBE<std::uint16_t> of 0x0100 writes 01 00 and of 0x00FF
  // writes 00 FF, so memcmp on the stored bytes orders them as the values.
  if constexpr (std::endian::native == std::endian::little) value = ByteSwap(value);
  std::memcpy(p, &value, sizeof value);
}

template <typename T>
inline T LoadBE(const void* p) noexcept {
  T value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = ByteSwap(value);
  return value;
}

}  // namespace tarn
