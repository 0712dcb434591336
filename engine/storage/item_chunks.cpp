/*
 * Frees an item chunk once the last hold on it is dropped.
 */
#include "engine/storage/item_chunks.h"

namespace tarn {

void TItemChunk::Release(TItemChunk* chunk) noexcept {
  if (--chunk->holds == 0) {
    // The chunk was built by placement new, so it is destroyed by hand before its memory is freed.
    chunk->~TItemChunk();
    ::operator delete(static_cast<void*>(chunk));
  }
}

}  // namespace tarn
