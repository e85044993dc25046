// Size-class pools and the page map, on a private pool set so that page counts and free
// lists start from nothing (the manager's own pools are shared by the whole test program).
#include "platform/memory_pools.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/memory.h"

namespace {

class PoolSetTest : public ::testing::Test {
 protected:
  void SetUp() override { set = new PoolSet; }
  void TearDown() override {
    Pools_ReleaseAllForTest(set);
    delete set;
  }
  CBucketBase& Pool(int index) { return set->pools[index]; }
  PoolSet* set = nullptr;
};

TEST(PoolClassTest, SizeClasses) {
  const struct {
    uint64_t size;
    int index;
  } cases[] = {{0, 0},   {1, 0},   {8, 0},   {9, 1},   {16, 1},   {17, 2},    {32, 2},    {33, 3},
               {64, 3},  {65, 4},  {128, 4}, {129, 5}, {256, 5},  {257, 6},   {511, 6},   {512, 6},
               {513, -1}, {4096, -1}, {16383, -1}, {16384, 7}, {16385, -1}, {1ull << 40, -1}};
  for (auto c : cases) EXPECT_EQ(Pools_ClassOf(c.size), c.index) << c.size;
}

TEST_F(PoolSetTest, FirstRequestTakesOnePage) {
  MemoryManager::Stats before = MemoryManager::GetStats();
  uint8_t* element = (uint8_t*)Pools_Alloc(set, 8, false);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(MemoryManager::GetStats().systemBytes, before.systemBytes + 131096);
  EXPECT_EQ(MemoryManager::GetStats().systemBlocks, before.systemBlocks + 1);
  ASSERT_EQ(set->map.pages, 1u);

  uint8_t* page = (uint8_t*)Pool(0).Pages();
  EXPECT_EQ(Pools_Find(set, page), nullptr);
  EXPECT_EQ(Pools_Find(set, page + 1), &Pool(0));
  EXPECT_EQ(Pools_Find(set, page + 131096 - 1), &Pool(0));
  uintptr_t first = ((uintptr_t)page + 16 + 8) & ~(uintptr_t)7;
  EXPECT_EQ((uintptr_t)element, first + 16382 * 8);  // the highest of 16383 elements
  EXPECT_EQ(Pool(0).FreeCount(), 16382u);
  EXPECT_EQ(Pool(0).UsedCount(), 1u);
  EXPECT_EQ(Pools_FreeBytes(set), 16382u * 8);

  // The last released element is the next one handed out.
  Pool(0).Release(element);
  EXPECT_EQ(Pools_Alloc(set, 3, false), element);
  uint8_t* next = (uint8_t*)Pools_Alloc(set, 8, false);
  EXPECT_EQ(next, element - 8);
}

TEST_F(PoolSetTest, FreshElementsReadAsFillExceptTheirLink) {
  uint8_t* element = (uint8_t*)Pools_Alloc(set, 64, false);
  for (int i = 8; i < 64; ++i) ASSERT_EQ(element[i], 0x78) << i;
  memset(element, 0x11, 64);
  Pool(3).Release(element);
  uint8_t* cleared = (uint8_t*)Pools_Alloc(set, 50, true);
  ASSERT_EQ(cleared, element);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(cleared[i], 0) << i;
}

TEST_F(PoolSetTest, ElementsAreAlignedToTheirSize) {
  for (int index = 0; index < kPoolCount; ++index) {
    uint32_t bytes = Pool(index).ElementSize();
    for (int i = 0; i < 3; ++i) {
      void* p = Pools_Alloc(set, bytes, false);
      EXPECT_EQ((uintptr_t)p % bytes, 0u) << bytes;
      EXPECT_EQ(Pools_Find(set, p), &Pool(index));
    }
  }
  EXPECT_EQ(Pool(7).ElementsPerPage(), 15u);
  EXPECT_EQ(Pool(7).PageAllocation(), 278544u);
  EXPECT_EQ(Pool(6).PageAllocation(), 2097680u);
}

TEST_F(PoolSetTest, ManyPagesAndEveryElementIsFound) {
  // The 16384-byte class has 15 elements a page: easy to take many pages.
  CBucketBase& big = Pool(7);
  std::vector<uint8_t*> elements;
  while (set->map.pages < 25) elements.push_back((uint8_t*)Pools_Alloc(set, 16384, false));
  const uint32_t pages = set->map.pages;

  for (uint8_t* p : elements) {
    ASSERT_EQ(Pools_Find(set, p), &big);
    ASSERT_EQ(Pools_Find(set, p + 16383), &big);
  }
  for (uint8_t* page = (uint8_t*)big.Pages(); page; page = *(uint8_t**)page) {
    EXPECT_EQ(Pools_Find(set, page), nullptr);
    EXPECT_EQ(Pools_Find(set, page + 1), &big);
    EXPECT_EQ(Pools_Find(set, page + big.PageAllocation() - 1), &big);
    // The byte after a page is no element: at most the start of the next page.
    EXPECT_EQ(Pools_Find(set, page + big.PageAllocation()), nullptr);
  }
  for (uint8_t* p : elements) big.Release(p);
  EXPECT_EQ(big.UsedCount(), 0u);
  EXPECT_EQ(big.FreeCount(), pages * 15);
  big.CheckFreeList();
}

// Pages placed against the map's chunks in every way: meeting inside a chunk, starting and
// ending on a chunk's edge, a gap inside a chunk, across the edge of a leaf. Every address
// near them is looked up and compared with a plain search of the pages.
// Each way a pool can be damaged, done on purpose and undone: the validator names it.
TEST_F(PoolSetTest, ValidatorFindsEachDamage) {
  uint8_t* a = (uint8_t*)Pools_Alloc(set, 64, false);
  uint8_t* b = (uint8_t*)Pools_Alloc(set, 64, false);
  Pool(3).Release(a);
  uint8_t* page = (uint8_t*)Pool(3).Pages();
  char fault[160];
  ASSERT_EQ(Pools_Validate(set, fault, sizeof fault), nullptr) << fault;

  struct Damage {
    const char* name;
    uint8_t* at;  // 8 bytes overwritten and put back
    uint64_t with;
    const char* report;
  } damages[] = {
      {"link off the element grid", a, (uint64_t)(b + 8), "is no element of its pages"},
      {"link outside every page", a, (uint64_t)&fault, "is no element of its pages"},
      {"free list in a loop", a, (uint64_t)a, "longer than its count"},
      {"page guard overwritten", page - 24, 0x4141414141414141, "the guard of page"},
      {"page recorded with another size", page - 24, 0xDEADC0DE00000000ull | 4096, "the guard of page"},
      {"page owner overwritten", page + 8, (uint64_t)&Pool(4), "names another owner"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    uint64_t kept;
    memcpy(&kept, damage.at, 8);
    memcpy(damage.at, &damage.with, 8);
    const char* report = Pools_Validate(set, fault, sizeof fault);
    memcpy(damage.at, &kept, 8);
    ASSERT_NE(report, nullptr);
    EXPECT_NE(strstr(report, "64-byte pool"), nullptr) << report;
    EXPECT_NE(strstr(report, damage.report), nullptr) << report;
  }

  // A block released twice loops the free list for good: the last damage.
  Pool(3).Release(b);
  Pool(3).Release(b);
  ASSERT_NE(Pools_Validate(set, fault, sizeof fault), nullptr);
  EXPECT_NE(strstr(fault, "longer than its count"), nullptr) << fault;
}

// A page the map does not lead to its pool is reported.
TEST_F(PoolSetTest, ValidatorFindsAPageMissingFromTheMap) {
  Pools_Alloc(set, 16384, false);
  uintptr_t page = (uintptr_t)Pool(7).Pages();
  PageChunk* leaf = set->map.leaves[(page + 0x20000) >> (kChunkShift + kLeafShift)].load();
  PageChunk& chunk = leaf[((page + 0x20000) >> kChunkShift) & ((1u << kLeafShift) - 1)];
  CBucketBase* kept = chunk.low.exchange(nullptr);
  char fault[160];
  const char* report = Pools_Validate(set, fault, sizeof fault);
  chunk.low.store(kept);
  ASSERT_NE(report, nullptr);
  EXPECT_NE(strstr(report, "16384-byte pool: page"), nullptr) << report;
  EXPECT_NE(strstr(report, "is not mapped to its pool"), nullptr) << report;
  EXPECT_EQ(Pools_Validate(set, fault, sizeof fault), nullptr) << fault;
}

TEST(PageMapTest, FindsEveryPageWhereverItLies) {
  struct Page {
    uintptr_t start, end;
  };
  const Page pages[] = {
      {0x50100, 0x700FF},          // ends inside chunk 7...
      {0x70100, 0x900FF},          // ...where the next one starts
      {0xA0000, 0xBFFFF},          // starts on a chunk's first byte, ends on a chunk's last
      {0xC8000, 0xE7FFF},          // after a gap inside chunk 12
      {0xFFFF8000, 0x100017FFF},   // across the first leaf's end
  };
  CBucket<16u, 4096u, false> owners[std::size(pages)];
  auto* map = new PageMap;
  for (size_t i : {3, 0, 4, 2, 1}) PageMap_Insert(map, pages[i].start, pages[i].end, &owners[i]);
  EXPECT_EQ(map->pages, 5u);

  auto expected = [&](uintptr_t address) -> CBucketBase* {
    for (size_t i = 0; i < std::size(pages); ++i)
      if (address > pages[i].start && address <= pages[i].end) return &owners[i];
    return nullptr;
  };
  for (const auto& [from, to] : {std::pair<uintptr_t, uintptr_t>{0x40000, 0xF0000}, {0xFFFE0000, 0x100030000}})
    for (uintptr_t address = from; address < to; address += 0x40)
      for (uintptr_t near : {address, address + 1, address + 0x3F})
        ASSERT_EQ(PageMap_Find(map, (void*)near), expected(near)) << std::hex << near;
  for (const Page& page : pages)
    for (uintptr_t edge : {page.start - 1, page.start, page.start + 1, page.end, page.end + 1})
      ASSERT_EQ(PageMap_Find(map, (void*)edge), expected(edge)) << std::hex << edge;
  for (uintptr_t foreign : {(uintptr_t)1, (uintptr_t)1 << 47, UINTPTR_MAX})
    EXPECT_EQ(PageMap_Find(map, (void*)foreign), nullptr);

  PageMap_Destroy(map);
  EXPECT_EQ(PageMap_Find(map, (void*)0x50101), nullptr);
  delete map;
}

TEST(UnregisteredPoolTest, ServesCellsWithoutEnteringTheTable) {
  CBucket<32u, 4096u, false> cells;
  std::vector<void*> taken;
  for (int i = 0; i < 300; ++i) taken.push_back(cells.Alloc(true));  // several pages of 127
  EXPECT_EQ(cells.UsedCount(), 300u);
  EXPECT_EQ(MemoryManager::FindPool(taken[0]), nullptr);
  for (void* p : taken) cells.Release(p);
  EXPECT_EQ(cells.UsedCount(), 0u);
  cells.CheckFreeList();
  cells.ReleasePagesForTest();
}

void CheckCorruptFreeList() {
  CBucket<16u, 4096u, false> cells;
  void* p = cells.Alloc(false);
  cells.Release(p);
  static uint64_t outside[2];
  *(void**)p = outside;  // a free element now links outside every page
  cells.CheckFreeList();
  exit(0);
}

TEST(PoolDeathTest, CorruptFreeListStopsTheProcess) {
  EXPECT_EXIT(CheckCorruptFreeList(), ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
