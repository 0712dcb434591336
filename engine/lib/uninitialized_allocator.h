// TUninitializedAllocator: an allocator whose value-initialisation leaves
// trivial elements as they are, so growing a byte buffer with resize() does
// not zero it first. For buffers that are always written before they are
// read (page images, decoded entry areas), where zeroing is wasted work.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tarn {

template <typename T>
class TUninitializedAllocator : public std::allocator<T> {
 public:
  using value_type = T;

  template <typename U>
  struct rebind {
    using other = TUninitializedAllocator<U>;
  };

  TUninitializedAllocator() noexcept = default;
  template <typename U>
  TUninitializedAllocator(const TUninitializedAllocator<U>& other) noexcept
      : std::allocator<T>(other) {}

  // Value-initialisation (resize(n), vector(n)) default-initialises instead.
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

}  // namespace tarn
