/*
 * Checks the allocator that places items of one size side by side in shared chunks. Allocate
 * returns memory aligned to kItemAlign and reports the chunk it came from; each chunk counts one
 * hold per item plus one for the chunk still being filled, and Release gives back one hold. Items
 * of 100 bytes come 16 to a chunk, and an item of 20,000 bytes fills a chunk alone. Asking for
 * another size starts a new chunk and drops the hold on the old one.
 */
#include "engine/storage/item_chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace tarn {
namespace {

struct TPlaced {
  void* memory;
  TItemChunk* chunk;
};

TEST(ItemChunks, ItemsShareChunksWithoutOverlapAndEachChunkCountsItsItems) {
  TItemChunks chunks;
  std::vector<TPlaced> placed;
  for (int i = 0; i < 40; ++i) {
    TItemChunk* chunk = nullptr;
    void* memory = chunks.Allocate(100, chunk);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % kItemAlign, 0u);
    std::memset(memory, i, 100);  // writes the whole place: a sanitizer sees an overrun
    placed.push_back({memory, chunk});
  }
  std::set<const void*> places;
  for (const TPlaced& item : placed) places.insert(item.memory);
  EXPECT_EQ(places.size(), placed.size());
  for (int i = 0; i < 40; ++i) {
    // i / kMostPerChunk * 16 is the first item of item i's chunk when a chunk holds 16 items of
    // 100 bytes, as the hold counts below confirm. For example, item 39 maps to item 32.
    EXPECT_EQ(placed[i].chunk, placed[i / TItemChunks::kMostPerChunk * 16].chunk) << i;
    EXPECT_EQ(*static_cast<unsigned char*>(placed[i].memory), i) << "overwritten by a neighbour";
  }
  EXPECT_NE(placed[15].chunk, placed[16].chunk);
  EXPECT_EQ(placed[0].chunk->holds, 16u) << "a full chunk counts only its items";
  // Forty items fill chunks of 16, 16 and 8. The last chunk counts its 8 items plus the hold for
  // being the chunk in use: 9.
  EXPECT_EQ(placed[39].chunk->holds, 8u + 1u) << "the chunk being filled is held as well";

  // Another item size starts a new chunk.
  TItemChunk* other = nullptr;
  chunks.Allocate(3000, other);
  EXPECT_NE(other, placed[39].chunk);
  // Allocating a different size moved the allocator to a new chunk, so the old chunk drops to its
  // 8 item holds.
  EXPECT_EQ(placed[39].chunk->holds, 8u);
  // One Release per item, plus one for the 3000-byte item, balances every hold taken.
  for (const TPlaced& item : placed) TItemChunk::Release(item.chunk);
  TItemChunk::Release(other);
}

TEST(ItemChunks, LargeItemsComeFewerToAChunk) {
  TItemChunks chunks;
  TItemChunk* first = nullptr;
  TItemChunk* chunk = nullptr;
  chunks.Allocate(20000, first);
  chunks.Allocate(20000, chunk);
  EXPECT_NE(first, chunk) << "one item of 20,000 bytes fills a chunk";
  TItemChunk::Release(first);
  TItemChunk::Release(chunk);
}

}  // namespace
}  // namespace tarn
