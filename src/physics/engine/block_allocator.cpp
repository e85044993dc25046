/*
 * Serves small requests from per-class free lists and passes large ones to b2Alloc. A request size
 * is mapped to a class by a lookup table; the class list is popped, and when it is empty a new
 * chunk is cut into linked blocks. Free pushes the block back on the list its size selects, so
 * both calls must be given sizes of the same class. There is no locking, and the lists and chunk
 * table are shared by every call on one allocator.
 */
#include "physics/engine/block_allocator.h"

#include <cstring>

#include "platform/assert.h"

namespace PhysicsEngine {

struct b2Block {
  b2Block* next;
};

namespace {

// Built at compile time, so no construction has to fill it first and no two threads can race to.
constexpr std::array<uint8, b2_maxBlockSize + 1> MakeSizeLookup() {
  std::array<uint8, b2_maxBlockSize + 1> map{};
  int32 j = 0;
  for (int32 size = 1; size <= b2_maxBlockSize; ++size) {
    // One step is enough, since size grows by one and the classes ascend: 16 stays in class 0, 17
    // moves to class 1 (32 bytes), 33 to class 2.
    if (size > b2BlockAllocator::s_blockSizes[j]) ++j;
    map[size] = (uint8)j;
  }
  return map;
}

}  // namespace

constinit const std::array<uint8, b2_maxBlockSize + 1> b2BlockAllocator::s_blockSizeLookup = MakeSizeLookup();

b2BlockAllocator::b2BlockAllocator() {
  m_chunkSpace = b2_chunkArrayIncrement;
  m_chunkCount = 0;
  m_chunks = (b2Chunk*)b2Alloc(m_chunkSpace * (int32)sizeof(b2Chunk));
  std::memset(m_chunks, 0, m_chunkSpace * sizeof(b2Chunk));
  std::memset(m_freeLists, 0, sizeof(m_freeLists));
}

b2BlockAllocator::~b2BlockAllocator() {
  // Requests above b2_maxBlockSize are not in the chunk table, so their callers must free them.
  for (int32 i = 0; i < m_chunkCount; ++i) b2Free(m_chunks[i].blocks);
  b2Free(m_chunks);
}

void* b2BlockAllocator::Allocate(int32 size) {
  RUNNER_ASSERT(size >= 0);
  if (size == 0) return nullptr;
  if (size > b2_maxBlockSize) return b2Alloc(size);

  int32 index = s_blockSizeLookup[size];
  if (m_freeLists[index] != nullptr) {
    b2Block* block = m_freeLists[index];
    m_freeLists[index] = block->next;
    return block;
  }

  if (m_chunkCount == m_chunkSpace) {
    b2Chunk* oldChunks = m_chunks;
    m_chunkSpace += b2_chunkArrayIncrement;
    m_chunks = (b2Chunk*)b2Alloc(m_chunkSpace * (int32)sizeof(b2Chunk));
    // Only the table moves. The chunks stay where they are, so blocks already handed out remain
    // valid.
    std::memcpy(m_chunks, oldChunks, m_chunkCount * sizeof(b2Chunk));
    std::memset(m_chunks + m_chunkCount, 0, b2_chunkArrayIncrement * sizeof(b2Chunk));
    b2Free(oldChunks);
  }

  b2Chunk* chunk = m_chunks + m_chunkCount;
  chunk->blocks = (b2Block*)b2Alloc(b2_chunkSize);
  int32 blockSize = s_blockSizes[index];
  chunk->blockSize = blockSize;
  // The remainder of a chunk that the class size does not divide stays idle.
  int32 blockCount = b2_chunkSize / blockSize;
  char* base = (char*)chunk->blocks;
  // Links each block to the one after it. With 640-byte blocks a 16384-byte chunk gives 25,
  // leaving 384 bytes.
  for (int32 i = 0; i < blockCount - 1; ++i) {
    b2Block* block = (b2Block*)(base + blockSize * i);
    block->next = (b2Block*)(base + blockSize * (i + 1));
  }
  ((b2Block*)(base + blockSize * (blockCount - 1)))->next = nullptr;
  // The first block goes to the caller, so the list starts at the second.
  m_freeLists[index] = chunk->blocks->next;
  ++m_chunkCount;
  return chunk->blocks;
}

void b2BlockAllocator::Free(void* p, int32 size) {
  RUNNER_ASSERT(size >= 0);
  if (size == 0) return;
  if (size > b2_maxBlockSize) {
    b2Free(p);
    return;
  }
  int32 index = s_blockSizeLookup[size];
  b2Block* block = (b2Block*)p;
  // The link overwrites the block's first bytes, so its contents are gone after this. The last
  // block freed is the next one handed out.
  block->next = m_freeLists[index];
  m_freeLists[index] = block;
}

void b2BlockAllocator::Clear() {
  for (int32 i = 0; i < m_chunkCount; ++i) b2Free(m_chunks[i].blocks);
  m_chunkCount = 0;
  std::memset(m_chunks, 0, m_chunkSpace * sizeof(b2Chunk));
  // The lists point into the chunks just freed and must be emptied with them.
  std::memset(m_freeLists, 0, sizeof(m_freeLists));
}

}  // namespace PhysicsEngine
