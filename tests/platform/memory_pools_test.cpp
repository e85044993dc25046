// Size-class pools and the page table, on a private pool set so that page counts and free
// lists start from nothing (the manager's own pools are shared by the whole test program).
#include "platform/memory_pools.h"

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <cstring>
#include <random>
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
  ASSERT_EQ(PageTable_Count(&set->table), 1u);

  uint8_t* page = (uint8_t*)Pool(0).Pages();
  const uintptr_t* ranges = set->table.current.load()->Ranges();
  EXPECT_EQ(ranges[0], (uintptr_t)page);
  EXPECT_EQ(ranges[1], (uintptr_t)page + 131096 - 1);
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
  while (PageTable_Count(&set->table) < 25) elements.push_back((uint8_t*)Pools_Alloc(set, 16384, false));
  const uint32_t pages = PageTable_Count(&set->table);
  const uintptr_t* r = set->table.current.load()->Ranges();
  for (uint32_t i = 1; i < 2 * pages; ++i) ASSERT_LT(r[i - 1], r[i]) << i;

  for (uint8_t* p : elements) {
    ASSERT_EQ(Pools_Find(set, p), &big);
    ASSERT_EQ(Pools_Find(set, p + 16383), &big);
  }
  for (uint8_t* page = (uint8_t*)big.Pages(); page; page = *(uint8_t**)page) {
    EXPECT_EQ(Pools_Find(set, page), nullptr);
    EXPECT_EQ(Pools_Find(set, page + 1), &big);
    EXPECT_EQ(Pools_Find(set, page + big.PageAllocation() - 1), &big);
    uint8_t* after = page + big.PageAllocation();
    bool nextPageStartsThere = false;
    for (uint32_t i = 0; i < pages; ++i) nextPageStartsThere |= r[2 * i] == (uintptr_t)after;
    if (!nextPageStartsThere) {
      EXPECT_EQ(Pools_Find(set, after), nullptr);
    }
  }
  for (uint8_t* p : elements) big.Release(p);
  EXPECT_EQ(big.UsedCount(), 0u);
  EXPECT_EQ(big.FreeCount(), pages * 15);
  big.CheckFreeList();
}

TEST(PageTableTest, StaysSortedWhateverTheInsertionOrder) {
  PageTable table;
  PageTable_Create(&table);
  std::vector<uintptr_t> starts;
  for (uintptr_t i = 1; i <= 40; ++i) starts.push_back(i * 0x10000);
  std::mt19937 random(7);
  std::shuffle(starts.begin(), starts.end(), random);
  for (uintptr_t start : starts) PageTable_Insert(&table, start, start + 0xFFF);
  ASSERT_EQ(PageTable_Count(&table), 40u);
  const uintptr_t* ranges = table.current.load()->Ranges();
  for (uint32_t i = 0; i < 40; ++i) {
    EXPECT_EQ(ranges[2 * i], (i + 1) * 0x10000);
    uintptr_t start = ranges[2 * i];
    EXPECT_EQ(PageTable_FindPage(&table, (void*)start), nullptr);
    EXPECT_EQ(PageTable_FindPage(&table, (void*)(start + 1)), (uint8_t*)start);
    EXPECT_EQ(PageTable_FindPage(&table, (void*)(start + 0xFFF)), (uint8_t*)start);
    EXPECT_EQ(PageTable_FindPage(&table, (void*)(start + 0x1000)), nullptr);
  }
  EXPECT_EQ(PageTable_FindPage(&table, (void*)1), nullptr);
  EXPECT_EQ(PageTable_FindPage(&table, (void*)UINTPTR_MAX), nullptr);
  PageTable_Destroy(&table);
  EXPECT_EQ(PageTable_FindPage(&table, (void*)0x10001), nullptr);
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
