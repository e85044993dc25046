// The engine's block allocator (size classes, chunks, the growing chunk table, Clear) and
// stack allocator (spills to the heap, high-water mark, more live entries than its table).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "physics/engine/block_allocator.h"
#include "physics/engine/stack_allocator.h"

namespace allocator_test {

using namespace PhysicsEngine;

namespace {

// Checks where the two allocators place memory and what their counters say afterwards. The block
// allocator rounds a request up to a size class, carves blocks of one class from a chunk and
// reuses freed ones; requests above 640 bytes go around the chunks. The stack allocator hands out
// its buffer in order and falls back to the heap when a request does not fit. Blocks are filled
// and read back, so that overlapping or moved memory shows.
TEST(PhysicsEngineBlockAllocator, RequestSizesMapToTheSmallestClassThatHoldsThem) {
  struct Case {
    int32 size;
    int32 classSize;
  };
  // Sizes sit on and just past class edges: 16 stays in class 16, while 17 moves up to 32. The
  // lookup turns a size into a class index, which s_blockSizes turns into bytes.
  const Case cases[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {65, 96},
                        {96, 96}, {257, 320}, {513, 640}, {640, 640}};
  for (const Case& c : cases)
    EXPECT_EQ(b2BlockAllocator::s_blockSizes[b2BlockAllocator::s_blockSizeLookup[c.size]], c.classSize) << c.size;
}

TEST(PhysicsEngineBlockAllocator, ZeroIsNullAndLargeRequestsBypassTheChunks) {
  b2BlockAllocator allocator;
  EXPECT_EQ(allocator.Allocate(0), nullptr);
  int dummy = 0;
  allocator.Free(&dummy, 0);  // no effect
  // 641 is one byte past the largest class. Free needs the same size again, because the size
  // decides which way the block goes back.
  void* big = allocator.Allocate(641);
  ASSERT_NE(big, nullptr);
  std::memset(big, 0xAB, 641);
  EXPECT_EQ(allocator.GetChunkCount(), 0);
  allocator.Free(big, 641);
}

TEST(PhysicsEngineBlockAllocator, SizesOfOneClassShareBlocks) {
  b2BlockAllocator allocator;
  void* a = allocator.Allocate(17);
  void* b = allocator.Allocate(32);
  EXPECT_EQ((char*)b - (char*)a, 32);  // neighbours in the same chunk
  EXPECT_EQ(allocator.GetChunkCount(), 1);
  allocator.Free(a, 17);
  EXPECT_EQ(allocator.Allocate(32), a);  // the freed block comes back first
  allocator.Free(a, 32);
  allocator.Free(b, 32);

  // 170 blocks of 96 bytes fill a chunk; the 171st starts the next.
  std::vector<void*> blocks;
  for (int i = 0; i < 170; ++i) blocks.push_back(allocator.Allocate(96));
  // One chunk still belongs to the 32-byte class and one is new for the 96-byte class; 170 * 96 =
  // 16320 bytes fit in it.
  EXPECT_EQ(allocator.GetChunkCount(), 2);
  allocator.Allocate(96);
  EXPECT_EQ(allocator.GetChunkCount(), 3);
}

TEST(PhysicsEngineBlockAllocator, TheChunkTableGrowsWithEarlierBlocksIntactAndClearEmptiesIt) {
  b2BlockAllocator allocator;
  const int32 perChunk = b2_chunkSize / 640;  // 25
  const int32 chunks = b2_chunkArrayIncrement + 1;
  std::vector<unsigned char*> blocks;
  for (int32 i = 0; i < perChunk * chunks; ++i) {
    unsigned char* p = (unsigned char*)allocator.Allocate(640);
    // Fills the block with the low byte of its number, so neighbours differ and the check of first
    // and last byte below shows an overlap.
    std::memset(p, (unsigned char)i, 640);
    blocks.push_back(p);
    if (i + 1 == perChunk * b2_chunkArrayIncrement) {
      EXPECT_EQ(allocator.GetChunkCapacity(), 128);  // full, not yet grown
    }
  }
  // 25 blocks in each of 129 chunks make 3225 allocations; the 129th chunk is one too many for 128
  // entries, so the table grows by another 128.
  EXPECT_EQ(allocator.GetChunkCount(), 129);
  EXPECT_EQ(allocator.GetChunkCapacity(), 256);
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i][0], (unsigned char)i);
    EXPECT_EQ(blocks[i][639], (unsigned char)i);
  }

  allocator.Clear();
  EXPECT_EQ(allocator.GetChunkCount(), 0);
  EXPECT_EQ(allocator.GetChunkCapacity(), 256);
  // Every class starts over with a new chunk.
  for (int32 size : {16, 640}) {
    void* p = allocator.Allocate(size);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0, size);
  }
  // Sizes 16 and 640 belong to different classes, so each takes a chunk of its own.
  EXPECT_EQ(allocator.GetChunkCount(), 2);
}

TEST(PhysicsEngineStackAllocator, SpillsWhatDoesNotFitAndKeepsTheHighWaterMark) {
  b2StackAllocator stack;
  struct Step {
    int32 size;
    bool inBuffer;
    int32 indexAfter;
  };
  const Step steps[] = {
      {60000, true, 60000},
      {50000, false, 60000},  // would pass 102400: from the heap
      {40000, true, 100000},  // smaller again: back in the buffer
      {2400, true, 102400},   // exactly full
      {1, false, 102400},
  };
  std::vector<char*> live;
  char* base = nullptr;
  for (const Step& s : steps) {
    char* p = (char*)stack.Allocate(s.size);
    std::memset(p, 0x5A, s.size);
    if (base == nullptr) base = p;
    // The first allocation starts the buffer, so its address serves as the base for telling buffer
    // from heap.
    bool inBuffer = p >= base && p < base + b2_stackSize;
    EXPECT_EQ(inBuffer, s.inBuffer) << s.size;
    EXPECT_EQ(stack.GetIndex(), s.indexAfter) << s.size;
    live.push_back(p);
  }
  // The total counts heap blocks too: 60000 + 50000 + 40000 + 2400 + 1. The index counts just the
  // 102400 in the buffer.
  EXPECT_EQ(stack.GetAllocation(), 152401);
  EXPECT_EQ(stack.GetMaxAllocation(), 152401);
  // Blocks must be freed in the reverse order of allocation.
  for (auto it = live.rbegin(); it != live.rend(); ++it) stack.Free(*it);
  EXPECT_EQ(stack.GetIndex(), 0);
  EXPECT_EQ(stack.GetAllocation(), 0);
  EXPECT_EQ(stack.GetMaxAllocation(), 152401);
}

TEST(PhysicsEngineStackAllocator, HoldsMoreLiveEntriesThanItsFirstTable) {
  b2StackAllocator stack;
  std::vector<int32*> live;
  for (int32 i = 0; i < 3 * b2_maxStackEntries + 5; ++i) {
    // Fifty small entries take 400 bytes and 25 large ones bring that to 100400; the next 4000
    // would pass 102400, so entries from 75 on come from the heap.
    int32* p = (int32*)stack.Allocate(i < 50 ? 8 : 4000);  // some of the later ones spill
    p[0] = i;
    live.push_back(p);
  }
  EXPECT_EQ(stack.GetEntryCount(), 3 * b2_maxStackEntries + 5);
  for (int32 i = (int32)live.size() - 1; i >= 0; --i) {
    EXPECT_EQ(live[i][0], i);
    stack.Free(live[i]);
  }
  EXPECT_EQ(stack.GetEntryCount(), 0);
  EXPECT_EQ(stack.GetIndex(), 0);
}

}  // namespace

}  // namespace allocator_test
