// Cache items allocated in chunks: one allocation serves up to 16 records or
// blocks of one file, so a cache that fills costs a sixteenth of the
// allocations, and the table's close a sixteenth of the frees.
//
// A chunk frees itself when the last item in it is destroyed and the pool no
// longer allocates from it (the pool holds the chunk it fills). Items do not
// reuse the place of a destroyed neighbour; spare items are recycled by the
// pool as before. So memory is held for every chunk with one item alive: at
// most one chunk per living item, and all of it goes when the cache and the
// pool let go of their items (the table's close).
//
// Thread rules: none of its own (those of the owning file).
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>

namespace tarn {

// Every item's place in a chunk is aligned for any object.
inline constexpr std::size_t kItemAlign = alignof(std::max_align_t);

// The header of one chunk; its items follow it.
struct TItemChunk {
  std::size_t holds = 1;  // living items, plus one while its pool fills it

  // Drops one hold; the last one frees the chunk.
  static void Release(TItemChunk* chunk) noexcept;
};

class TItemChunks {
 public:
  static constexpr std::size_t kMostPerChunk = 16;
  static constexpr std::size_t kChunkBytes = 32768;  // fewer items when they are large

  TItemChunks() = default;
  ~TItemChunks() { LetGo(); }
  TItemChunks(const TItemChunks&) = delete;
  TItemChunks& operator=(const TItemChunks&) = delete;

  // Room for one item of `bytes` bytes, aligned for any object, in `chunk`;
  // the chunk counts the item until it is given back with
  // TItemChunk::Release(chunk). Raises std::bad_alloc.
  void* Allocate(std::size_t bytes, TItemChunk*& chunk) {
    const std::size_t stride = RoundUp(std::max<std::size_t>(bytes, 1));
    if (current_ == nullptr || used_ == per_chunk_ || stride != stride_) {
      const std::size_t per_chunk = std::clamp<std::size_t>(kChunkBytes / stride, 1, kMostPerChunk);
      void* memory = ::operator new(kHeaderBytes + per_chunk * stride);
      LetGo();
      current_ = ::new (memory) TItemChunk;
      stride_ = stride;
      per_chunk_ = per_chunk;
      used_ = 0;
    }
    ++current_->holds;
    chunk = current_;
    return reinterpret_cast<std::byte*>(current_) + kHeaderBytes + used_++ * stride_;
  }

 private:
  static constexpr std::size_t RoundUp(std::size_t bytes) noexcept {
    return (bytes + kItemAlign - 1) / kItemAlign * kItemAlign;
  }
  static constexpr std::size_t kHeaderBytes =
      (sizeof(TItemChunk) + kItemAlign - 1) / kItemAlign * kItemAlign;

  void LetGo() noexcept {
    if (current_ != nullptr) TItemChunk::Release(current_);
    current_ = nullptr;
  }

  TItemChunk* current_ = nullptr;  // the chunk being filled (held)
  std::size_t stride_ = 0;
  std::size_t per_chunk_ = 0;
  std::size_t used_ = 0;
};

}  // namespace tarn
