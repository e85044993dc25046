// Small-block allocator for the engine's fixed-size records: 14 size classes of up to 640
// bytes carved from 16 KiB chunks, one free list per class. A free block holds the link to
// the next free block of its class in its first word. Blocks go back to the system only on
// Clear() or destruction; larger requests go straight to b2Alloc. The caller frees with the
// size it allocated.
#pragma once

#include <array>

#include "physics/engine/settings.h"

namespace PhysicsEngine {

struct b2Block;

struct b2Chunk {
  int32 blockSize;
  b2Block* blocks;
};

class b2BlockAllocator {
 public:
  b2BlockAllocator();
  ~b2BlockAllocator();
  b2BlockAllocator(const b2BlockAllocator&) = delete;
  b2BlockAllocator& operator=(const b2BlockAllocator&) = delete;

  void* Allocate(int32 size);  // 0 gives null
  void Free(void* p, int32 size);
  // Returns every chunk to the system; the chunk table keeps its capacity.
  void Clear();

  int32 GetChunkCount() const { return m_chunkCount; }
  int32 GetChunkCapacity() const { return m_chunkSpace; }

  // The class sizes, and the class index of each request size 1..640 (entry 0 unused).
  static constexpr int32 s_blockSizes[b2_blockSizes] = {16,  32,  64,  96,  128, 160, 192,
                                                         224, 256, 320, 384, 448, 512, 640};
  static const std::array<uint8, b2_maxBlockSize + 1> s_blockSizeLookup;

 private:
  b2Chunk* m_chunks;
  int32 m_chunkCount;
  int32 m_chunkSpace;
  b2Block* m_freeLists[b2_blockSizes];
};

}  // namespace PhysicsEngine
