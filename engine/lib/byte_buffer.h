// TByteBuffer: a byte buffer whose growth does not zero the new bytes, for
// buffers that are always written before they are read (page images,
// decoded entry areas). Growing, copying and freeing are one allocation and
// one memcpy: no loop runs over the bytes. (A vector with an allocator that
// skips zeroing still constructs and destroys byte by byte; the optimiser
// removes those loops only when no run-time checks are compiled into them,
// and with the undefined-behaviour checks they cost a third of the time of
// a run over a small index.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace tarn {

class TByteBuffer {
 public:
  TByteBuffer() = default;
  TByteBuffer(const TByteBuffer& other) { assign(other.data(), other.data() + other.size()); }
  TByteBuffer& operator=(const TByteBuffer& other) {
    if (this != &other) assign(other.data(), other.data() + other.size());
    return *this;
  }
  TByteBuffer(TByteBuffer&& other) noexcept
      : bytes_(std::move(other.bytes_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  TByteBuffer& operator=(TByteBuffer&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  std::size_t size() const noexcept { return size_; }
  std::uint8_t* data() noexcept { return bytes_.get(); }
  const std::uint8_t* data() const noexcept { return bytes_.get(); }

  // Makes the buffer `size` bytes long. The first min(size(), size) bytes
  // keep their values; bytes past the old size are left unset. Shrinking
  // keeps the storage.
  void resize(std::size_t size) {
    if (size > capacity_) {
      std::unique_ptr<std::uint8_t[]> grown = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      // size_ <= capacity_ < size; the bound is spelt out for the compiler.
      const std::size_t kept = std::min(size_, size);
      if (kept > 0) std::memcpy(grown.get(), bytes_.get(), kept);
      bytes_ = std::move(grown);
      capacity_ = size;
    }
    size_ = size;
  }

  // Replaces the contents with the bytes [first, last).
  void assign(const std::uint8_t* first, const std::uint8_t* last) {
    const auto count = static_cast<std::size_t>(last - first);
    size_ = 0;
    resize(count);
    if (count > 0) std::memcpy(bytes_.get(), first, count);
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tarn
