// The memory manager through its public operations: the system path, aligned blocks,
// reallocation, statistics, failures, the global operator new, and the heap validator. The
// manager's own pools are switched on for their tests even in builds that forward to malloc.
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/memory_pools.h"

namespace {

const char kTag[] = "Tests/Memory";

bool AllZero(const void* p, size_t n) {
  const uint8_t* bytes = (const uint8_t*)p;
  for (size_t i = 0; i < n; ++i)
    if (bytes[i]) return false;
  return true;
}

// System-path totals without the pool pages, which any small allocation may add.
struct Held {
  uint64_t bytes;
  uint32_t blocks;
  // Compares both fields, so one equality check shows that neither bytes nor blocks were left
  // behind.
  bool operator==(const Held&) const = default;
};

// Takes the system totals and walks the page list of each pool, where the first word of a page
// points to the next one. A page counts as one system block, so its size and one block come off
// for each. Without this, a small allocation that made a pool add a page would look like a leak in
// a before and after comparison.
Held HeldOutsidePages() {
  MemoryManager::Stats stats = MemoryManager::GetStats();
  Held held = {stats.systemBytes, stats.systemBlocks};
  for (const CBucketBase& pool : MemoryManager::PoolsForTest()->pools)
    for (void* page = pool.Pages(); page; page = *(void**)page) {
      held.bytes -= pool.PageAllocation();
      held.blocks -= 1;
    }
  return held;
}

class MemoryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { MemoryManager::Init(); }
};

// The manager's pools on for the test, whatever the build; the build's choice again after.
class MemoryPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryManager::Init();
    MemoryManager::ForcePoolsForTest(true);
  }
  void TearDown() override {
    // The validator runs first, while the pools are still forced on and the thread's cache still
    // holds what the test freed. A test that leaves the heap damaged therefore fails here, even if
    // its own checks passed.
    EXPECT_EQ(MemoryManager::ValidateHeap(), nullptr);
    MemoryManager::FlushThreadCache();
    MemoryManager::Init();
  }
};

// A request of no bytes gives null on the manager's own calls, and null is accepted by Free,
// IsAllocated and GetSize. The C++ operators differ: new must return a distinct non-null address
// even for size 0, so they cannot simply pass the zero on.
TEST_F(MemoryManagerTest, SizeZeroAndNull) {
  EXPECT_EQ(MemoryManager::Alloc(0, kTag, __LINE__, true), nullptr);
  EXPECT_EQ(MemoryManager::AllocAligned(0, 128, kTag, __LINE__, true), nullptr);
  EXPECT_EQ(MemoryManager::Realloc(nullptr, 0, kTag, __LINE__), nullptr);
  MemoryManager::Free(nullptr);
  EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));
  EXPECT_EQ(MemoryManager::GetSize(nullptr), 0);

  // new of size 0 still gives distinct blocks that delete takes back.
  void* a = ::operator new(0);
  void* b = ::operator new(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  ::operator delete(a);
  ::operator delete(b);
  int* none = new (std::nothrow) int[0];
  EXPECT_NE(none, nullptr);
  delete[] none;
}

// 1000 bytes is above the 512-byte limit of the small pools, so this block takes the system path
// with the pools on or off and has a header in front.
TEST_F(MemoryManagerTest, SystemBlockHeaderAndStatistics) {
  MemoryManager::Stats before = MemoryManager::GetStats();
  uint8_t* p = (uint8_t*)MemoryManager::Alloc(1000, kTag, __LINE__, true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((uintptr_t)p % 16, 0u);
  EXPECT_TRUE(AllZero(p, 1000));
  EXPECT_TRUE(MemoryManager::IsAllocated(p));
  EXPECT_EQ(MemoryManager::GetSize(p), 1000);
  uint32_t words[3];
  // The header begins 24 bytes before the block with the requested size and two marker words. Code
  // that changes this layout must change these offsets too.
  memcpy(words, p - 24, 12);
  EXPECT_EQ(words[0], 1000u);
  EXPECT_EQ(words[1], 0xDEADC0DEu);
  EXPECT_EQ(words[2], 0xBAADB00Bu);

  MemoryManager::Stats during = MemoryManager::GetStats();
  // The totals rise by the 1000 bytes requested, with the header left out, and Free must take back
  // exactly the same amount.
  EXPECT_EQ(during.systemBytes, before.systemBytes + 1000);
  EXPECT_EQ(during.systemBytesTotal, before.systemBytesTotal + 1000);
  EXPECT_EQ(during.systemBlocks, before.systemBlocks + 1);
  EXPECT_EQ(during.systemBytes32, before.systemBytes32 + 1000);

  MemoryManager::Free(p);
  MemoryManager::Stats after = MemoryManager::GetStats();
  EXPECT_EQ(after.systemBytes, before.systemBytes);
  EXPECT_EQ(after.systemBytesTotal, before.systemBytesTotal);
  EXPECT_EQ(after.systemBlocks, before.systemBlocks);
  EXPECT_EQ(after.systemBytes32, before.systemBytes32);
}

// An 8-byte block made while the pools are off comes from the system path, though its size would
// suit a pool. Free must therefore go by the block itself and not by its size or the current pool
// setting; the totals returning to their old values show that it did.
TEST_F(MemoryManagerTest, BlockFromBeforeThePoolsIsFreedThroughItsHeader) {
  MemoryManager::EnablePools(false);
  MemoryManager::Stats before = MemoryManager::GetStats();
  void* early = MemoryManager::Alloc(8, kTag, __LINE__, false);
  EXPECT_TRUE(MemoryManager::IsAllocated(early));
  MemoryManager::Init();  // pools back on, as at the top of every pass
  MemoryManager::Free(early);
  EXPECT_EQ(MemoryManager::GetStats().systemBytes, before.systemBytes);
  EXPECT_EQ(MemoryManager::GetStats().systemBlocks, before.systemBlocks);
}

TEST_F(MemoryManagerTest, ReallocFromNullGivesZeroedBlock) {
  uint8_t* p = (uint8_t*)MemoryManager::Realloc(nullptr, 3000, kTag, __LINE__);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllZero(p, 3000));
  void* q = nullptr;
  // ReallocPtr both returns the new address and stores it through its first argument. EXPECT_EQ
  // holds q by reference, so the comparison reads the value stored by the call, not the earlier
  // null.
  EXPECT_EQ(MemoryManager::ReallocPtr(&q, 600, kTag, __LINE__), q);
  ASSERT_NE(q, nullptr);
  MemoryManager::Free(p);
  MemoryManager::Free(q);
}

TEST_F(MemoryManagerTest, ReallocNeverShrinksAndGrowsWithZeroTail) {
  // With the pools on, 20 bytes lands in a pool element and 700 in a system block, so both kinds
  // go through the same checks.
  for (uint64_t size : {20u, 700u}) {
    SCOPED_TRACE(size);
    uint8_t* p = (uint8_t*)MemoryManager::Alloc(size, kTag, __LINE__, false);
    memset(p, 0xA5, size);
    // Size 0 on a live block also returns the same block. It does not free it, so the caller still
    // owns p afterwards.
    for (uint64_t smaller : {size, size - 1, (uint64_t)1, (uint64_t)0})
      EXPECT_EQ(MemoryManager::Realloc(p, smaller, kTag, __LINE__), p);

    int usable = MemoryManager::GetSize(p);
    ASSERT_GE(usable, (int)size);
    uint8_t* grown = (uint8_t*)MemoryManager::Realloc(p, 5000, kTag, __LINE__);
    ASSERT_NE(grown, p);
    for (uint64_t i = 0; i < size; ++i) ASSERT_EQ(grown[i], 0xA5) << i;
    // The zeroed part starts at the old usable size, not at the requested one. With the pools on,
    // a 20-byte request has 32 usable bytes: those 32 move along with whatever they held, and only
    // bytes 32 to 4999 must be zero.
    EXPECT_TRUE(AllZero(grown + usable, 5000 - (size_t)usable));
    MemoryManager::Free(grown);
  }
}

TEST_F(MemoryPoolTest, PoolBlockReallocGrowsInPlaceUpToItsElement) {
  uint8_t* p = (uint8_t*)MemoryManager::Alloc(20, kTag, __LINE__, false);
  ASSERT_EQ(MemoryManager::PoolElementSize(p), 32u);
  // Fills the whole 32-byte element although only 20 bytes were asked for, because the move to the
  // 64-byte element below must carry all 32 along.
  memset(p, 0x5A, 32);
  EXPECT_EQ(MemoryManager::Realloc(p, 30, kTag, __LINE__), p);
  uint8_t* moved = (uint8_t*)MemoryManager::Realloc(p, 40, kTag, __LINE__);
  ASSERT_NE(moved, p);
  EXPECT_EQ(MemoryManager::PoolElementSize(moved), 64u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(moved[i], 0x5A) << i;
  EXPECT_TRUE(AllZero(moved + 32, 32));  // the whole element: a later grow inside it hands these out as they are
  MemoryManager::Free(moved);
}

struct Boundary {
  uint64_t size;
  uint32_t pool;  // element bytes, 0 for the system path
};

TEST_F(MemoryPoolTest, PoolBoundaries) {
  // The sizes sit on both sides of the limits: 256 stays in its class while 257 moves to 512, and
  // 513 leaves the small pools. The 16384 pool serves that exact size only, so 16383 and 16385
  // both go to the system path.
  const Boundary cases[] = {{1, 8},     {8, 8},       {9, 16},     {16, 16},    {17, 32},      {100, 128},
                            {256, 256}, {257, 512},   {512, 512},  {513, 0},    {4096, 0},     {16383, 0},
                            {16384, 16384}, {16385, 0}, {1 << 20, 0}};
  for (const Boundary& c : cases) {
    SCOPED_TRACE(c.size);
    Held before = HeldOutsidePages();
    void* p = MemoryManager::Alloc(c.size, kTag, __LINE__, true);
    EXPECT_EQ(MemoryManager::PoolElementSize(p), c.pool);
    // IsAllocated is true for system blocks only. A live pool block gives false, so the call
    // cannot be used to ask whether an address is in use.
    EXPECT_EQ(MemoryManager::IsAllocated(p), c.pool == 0);
    if (c.pool) {
      // An element is aligned to its own size: the 100-byte request gets an address divisible by
      // 128.
      EXPECT_EQ((uintptr_t)p % c.pool, 0u);
    }
    EXPECT_EQ(HeldOutsidePages().blocks, before.blocks + (c.pool ? 0 : 1));
    MemoryManager::Free(p);
    EXPECT_TRUE(HeldOutsidePages() == before);
  }
  void* small = MemoryManager::Alloc(12, kTag, __LINE__, false);
  EXPECT_FALSE(MemoryManager::IsAllocated(small));
  MemoryManager::Free(small);
}

// Sizes 129 to 256 share the 256-byte class, so the second request can take the element just
// released, and the last one freed is the first handed out.
TEST_F(MemoryPoolTest, ReleasedPoolBlockIsReusedFirst) {
  void* a = MemoryManager::Alloc(200, kTag, __LINE__, false);
  MemoryManager::Free(a);
  void* b = MemoryManager::Alloc(129, kTag, __LINE__, false);
  EXPECT_EQ(a, b);
  MemoryManager::Free(b);
}

// Many blocks of every class and of the system path, freed and grown in random order, so
// that the caches are refilled and drained many times: every block keeps its bytes, and the
// validator finds the pools and the caches sound after it.
TEST_F(MemoryPoolTest, BlocksKeepTheirBytesThroughRefillsAndDrains) {
  const uint64_t sizes[] = {1, 8, 9, 24, 40, 100, 200, 300, 512, 513, 1024, 16384};
  // The fixed seed makes every run take the same steps, so a step number printed by a failure can
  // be reached again.
  std::mt19937 random(5);
  struct Live {
    uint8_t* p = nullptr;
    // Size 0 with a null pointer marks a slot not used yet. The intact check passes on it without
    // reading, and Free accepts its null.
    uint64_t size = 0;
    uint8_t stamp = 0;
  };
  std::vector<Live> live(3000);
  auto intact = [](const Live& block) {
    for (uint64_t i = 0; i < block.size; ++i)
      if (block.p[i] != block.stamp) return false;
    return true;
  };
  for (int step = 0; step < 40000; ++step) {
    Live& block = live[random() % live.size()];
    if (block.p) {
      // Checked before the block is touched again, so damage done by work on other blocks since
      // its last stamp is caught here.
      ASSERT_TRUE(intact(block)) << step;
    }
    if (block.p && random() % 4 == 0) {
      uint64_t grown = block.size + 1 + random() % 600;
      block.p = (uint8_t*)MemoryManager::Realloc(block.p, grown, kTag, __LINE__);
      // block.size still holds the old size at this point, so only the bytes that existed before
      // the growth are compared. Setting the new size first would make the check read bytes that
      // were never stamped.
      ASSERT_TRUE(intact(block)) << step;  // the old bytes moved along
      block.size = grown;
    } else {
      MemoryManager::Free(block.p);
      block.size = sizes[random() % std::size(sizes)];
      block.p = (uint8_t*)MemoryManager::Alloc(block.size, kTag, __LINE__, false);
    }
    block.stamp = (uint8_t)step;
    memset(block.p, block.stamp, block.size);
  }
  EXPECT_EQ(MemoryManager::ValidateHeap(), nullptr);
  for (Live& block : live) {
    ASSERT_TRUE(intact(block));
    MemoryManager::Free(block.p);
  }
}

TEST_F(MemoryPoolTest, ValidatorReportsADoubleFree) {
  // Empties the cache first, so that what the validator finds in it comes from the frees below.
  MemoryManager::FlushThreadCache();
  void* p = MemoryManager::Alloc(48, kTag, __LINE__, false);
  // Both frees put the same address into the cache of the 64-byte class, which serves 48-byte
  // requests. Free itself does not notice the repeat; the validator finds it and names the class
  // in its text.
  MemoryManager::Free(p);
  MemoryManager::Free(p);
  const char* fault = MemoryManager::ValidateHeap();
  ASSERT_NE(fault, nullptr);
  EXPECT_NE(strstr(fault, "64-byte cache"), nullptr) << fault;
  EXPECT_NE(strstr(fault, "cached twice"), nullptr) << fault;
  // Taking both copies back leaves the cache sound again.
  EXPECT_EQ(MemoryManager::Alloc(48, kTag, __LINE__, false), p);
  EXPECT_EQ(MemoryManager::Alloc(48, kTag, __LINE__, false), p);
  EXPECT_EQ(MemoryManager::ValidateHeap(), nullptr);
  // Both allocations returned the same address, so there is one real block and it goes back once.
  // A second free here would make the validator in TearDown fail.
  MemoryManager::Free(p);
}

TEST_F(MemoryManagerTest, AlignedBlocks) {
  Held before = HeldOutsidePages();
  // 16-byte alignment never shifts a system block: it is the plain block.
  uint8_t* plain = (uint8_t*)MemoryManager::AllocAligned(2000, 16, kTag, __LINE__, true);
  EXPECT_TRUE(MemoryManager::IsAllocated(plain));
  // The request is padded by the alignment less one, 2000 + 15. As the block is not shifted, the
  // padding stays part of its usable size.
  EXPECT_EQ(MemoryManager::GetSize(plain), 2000 + 15);
  MemoryManager::Free(plain);

  std::vector<uint8_t*> blocks;
  int shifted = 0;
  // The blocks are kept until after the loop so that they have different addresses. Some must then
  // need shifting to reach a 4096-byte boundary, which the count below requires.
  for (int i = 0; i < 8; ++i) {
    uint8_t* p = (uint8_t*)MemoryManager::AllocAligned(1000, 4096, kTag, __LINE__, true);
    ASSERT_EQ((uintptr_t)p % 4096, 0u);
    EXPECT_TRUE(AllZero(p, 1000));
    EXPECT_TRUE(MemoryManager::IsAllocated(p));
    uint32_t marker, distance;
    memcpy(&marker, p - 8, 4);
    memcpy(&distance, p - 4, 4);
    // A shifted block has a marker 8 bytes in front of it and, in the last 4 bytes, a word with
    // its top bit set. Both are tested because an unshifted block has its ordinary header there.
    if (marker == 0x1234ABCD && (distance & 0x80000000u)) ++shifted;
    EXPECT_GE(MemoryManager::GetSize(p), 1000);
    memset(p, 0xEE, 1000);  // the whole request is usable
    blocks.push_back(p);
  }
  EXPECT_GT(shifted, 0);
  for (uint8_t* p : blocks) MemoryManager::Free(p);
  // The totals match only if Free got from each shifted address back to the block that was really
  // allocated.
  EXPECT_TRUE(HeldOutsidePages() == before);

  // The one real caller: 128 bytes, cleared.
  uint8_t* vertices = (uint8_t*)MemoryManager::AllocAligned(100, 128, kTag, __LINE__, true);
  EXPECT_EQ((uintptr_t)vertices % 128, 0u);
  EXPECT_TRUE(AllZero(vertices, 100));
  MemoryManager::Free(vertices);
}

TEST_F(MemoryManagerTest, ForeignBlockGoesBackToTheSystemAllocator) {
  if (!MemoryManager::PoolsActive()) GTEST_SKIP() << "reads in front of a foreign block";
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "reads in front of a foreign block";
#endif
  // This block comes straight from malloc and has none of the manager's header in front, so Free
  // has to recognise it as foreign and pass it on.
  void* foreign = malloc(64);
  EXPECT_FALSE(MemoryManager::IsAllocated(foreign));
  MemoryManager::Free(foreign);  // must not leak or crash
}

TEST_F(MemoryManagerTest, LogTotalPrintsTheSystemBytes) {
  ::testing::internal::CaptureStdout();
  MemoryManager::LogTotal();
  std::string out = ::testing::internal::GetCapturedStdout();
  uint64_t bytes = MemoryManager::GetSystemBytes();
  char expected[128];
  // The hexadecimal form is padded to at least eight digits: 4096 bytes would print as
  // 4096(0x00001000).
  snprintf(expected, sizeof expected, "Total memory used = %ld(0x%08lx) bytes\n", (long)bytes, (long)bytes);
  EXPECT_EQ(out, expected);
}

TEST_F(MemoryManagerTest, FrameTickCounts) {
  // The check is relative to this reading, so ticks counted earlier in the process do not matter.
  uint32_t before = MemoryManager::GetFrameCount();
  MemoryManager::FrameTick();
  MemoryManager::FrameTick();
  EXPECT_EQ(MemoryManager::GetFrameCount(), before + 2);
}

// Grow keeps a block's bytes and clears nothing: a system block (whose header and totals
// follow it), a large one, a pool element and a shifted aligned block, each grown twice.
TEST_F(MemoryPoolTest, GrowKeepsTheBytesOfEveryKindOfBlock) {
  struct Case {
    const char* kind;
    uint64_t size;
    int alignment;  // 0: a plain block
    uint64_t grown;
  };
  const Case cases[] = {{"system", 1000, 0, 70000},
                        {"large", 3 << 20, 0, 40 << 20},
                        {"pool", 20, 0, 1000},
                        {"aligned", 1000, 4096, 9000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Held before = HeldOutsidePages();
    uint8_t* p = (uint8_t*)(c.alignment ? MemoryManager::AllocAligned(c.size, c.alignment, kTag, __LINE__, false)
                                        : MemoryManager::Alloc(c.size, kTag, __LINE__, false));
    // The factor 13 is odd, so the pattern repeats only every 256 bytes. A copy that starts a few
    // bytes off, as could happen with a shifted block, gives wrong values.
    for (uint64_t i = 0; i < c.size; ++i) p[i] = (uint8_t)(i * 13 + 1);
    EXPECT_EQ(MemoryManager::Grow(p, c.size, kTag, __LINE__), p);  // never shrinks
    EXPECT_EQ(MemoryManager::Grow(p, 1, kTag, __LINE__), p);
    // The second growth starts from what the first one produced. The pool case goes from 20 bytes
    // to 1000, which is already a system block, and then from there to 2000.
    for (const uint64_t size : {c.grown, 2 * c.grown}) {
      p = (uint8_t*)MemoryManager::Grow(p, size, kTag, __LINE__);
      ASSERT_NE(p, nullptr);
      EXPECT_GE(MemoryManager::GetSize(p), (int)size);
      EXPECT_TRUE(MemoryManager::IsAllocated(p));
      for (uint64_t i = 0; i < c.size; ++i) ASSERT_EQ(p[i], (uint8_t)(i * 13 + 1)) << i;
      memset(p + c.size, 0xC3, size - c.size);  // all of it is usable
      // One block more than at the start means the old block was given up when its bytes moved.
      // The byte total must follow GetSize, which may be more than the size asked for.
      EXPECT_EQ(HeldOutsidePages().blocks, before.blocks + 1);
      EXPECT_EQ(HeldOutsidePages().bytes, before.bytes + (uint64_t)MemoryManager::GetSize(p));
    }
    MemoryManager::Free(p);
    EXPECT_TRUE(HeldOutsidePages() == before);
  }
  // Growing null acts as a plain allocation.
  uint8_t* fresh = (uint8_t*)MemoryManager::Grow(nullptr, 100, kTag, __LINE__);
  ASSERT_NE(fresh, nullptr);
  EXPECT_GE(MemoryManager::GetSize(fresh), 100);
  MemoryManager::Free(fresh);
}

TEST_F(MemoryManagerTest, LibraryContainersUseTheReplacedOperators) {
  std::vector<std::string> words;
  std::map<int, std::string> byLength;
  for (int i = 0; i < 2000; ++i) {
    // The lengths run from 0 to 69 over and over, so the strings ask for blocks of several
    // classes, and the vector and the map allocate between them.
    words.push_back(std::string((size_t)(i % 70), (char)('a' + i % 26)));
    byLength[i] = words.back() + "!";
  }
  std::string joined;
  for (const std::string& w : words) joined += w;
  // Word 69 has 69 % 70 = 69 letters, and 69 % 26 = 17 makes each of them 'r'.
  EXPECT_EQ(words[69], std::string(69, 'r'));
  EXPECT_EQ(byLength[1999].size(), (size_t)(1999 % 70 + 1));
  auto shared = std::make_shared<std::vector<int>>(5000, 7);
  EXPECT_EQ((*shared)[4999], 7);

  // An alignment of 64 is above what plain new promises, so this array goes through the operators
  // that take an alignment.
  struct alignas(64) Wide {
    char bytes[64];
  };
  std::unique_ptr<Wide[]> wide(new Wide[3]);
  EXPECT_EQ((uintptr_t)wide.get() % 64, 0u);

  // Every block from new is zero-filled.
  uint8_t* raw = (uint8_t*)::operator new(300);
  EXPECT_TRUE(AllZero(raw, 300));
  ::operator delete(raw, 300);

  if (MemoryManager::PoolsActive()) {
    EXPECT_NE(MemoryManager::FindPool(words[40].data()), nullptr);  // 41 bytes: the 64-byte pool
    // The 2000 words add up to 68400 characters.
    EXPECT_TRUE(MemoryManager::IsAllocated(joined.data()));        // far above 512: a system block
  }
}

using MemoryManagerDeathTest = MemoryManagerTest;

// Prints its first argument as it stands and ignores the rest. The test expects the byte count in
// this output, so the message must reach the callback already formatted. Status 3 tells this exit
// apart from the manager's own ending.
void ExitingCallback(const char* format, ...) {
  fprintf(stderr, "callback: %s", format);
  _exit(3);
}

void ReturningCallback(const char*, ...) {}

TEST_F(MemoryManagerDeathTest, FailedAllocationEndsTheProcess) {
  // The value is 18446744073709551607. Adding just the 24 header bytes would wrap to 15, and
  // adding 127 for the alignment of 128 would wrap to 118, so a size sum that is not checked could
  // turn this request into a tiny block.
  const uint64_t huge = UINT64_MAX - 8;  // more than any address space
  // The statement runs in a child process. The test itself carries on, and callbacks set inside
  // such a statement do not reach later tests.
  EXPECT_DEATH(MemoryManager::Alloc(huge, kTag, __LINE__, false),
               "Memory allocation failed: Attempting to allocate 18446744073709551607 bytes");
  EXPECT_DEATH(MemoryManager::Realloc(nullptr, huge, kTag, __LINE__), "Memory allocation failed");
  EXPECT_EXIT(
      {
        MemoryManager::SetFailureCallback(ExitingCallback);
        MemoryManager::Alloc(huge, kTag, __LINE__, false);
      },
      ::testing::ExitedWithCode(3), "callback: Memory allocation failed: Attempting to allocate 18446744073709551607");
  // A callback that returns does not bring null back to the caller either.
  EXPECT_DEATH(
      {
        MemoryManager::SetFailureCallback(ReturningCallback);
        MemoryManager::AllocAligned(huge, 128, kTag, __LINE__, true);
      },
      "Memory allocation failed");
#ifndef RUNNER_SYSTEM_ALLOC
  // The volatile variable keeps the compiler from seeing an impossible constant size. Even the
  // nothrow form must end the process here instead of returning null.
  volatile size_t tooMuch = SIZE_MAX - 8;
  EXPECT_DEATH((void)::operator new(tooMuch, std::nothrow), "Memory allocation failed");
#endif
}

TEST_F(MemoryManagerDeathTest, ReallocOfAForeignAddressStops) {
  // The address passed below lies 64 bytes into this zeroed region, so looking for a header in
  // front of it reads valid memory and finds only zeros.
  uint8_t* region = (uint8_t*)calloc(1, 256);
  // The message goes to standard output; send that to the checked stream.
  EXPECT_DEATH(
      {
        dup2(2, 1);
        MemoryManager::Realloc(region + 64, 1000, kTag, __LINE__);
      },
      "Why are we reallocing a block that we didn't alloc\\?!");
  free(region);
}

}  // namespace
