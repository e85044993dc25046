// DsMutex under two threads that make, fill, read and destroy maps at once, as the producers
// of asynchronous events do beside the game. Run in the ThreadSanitizer build (RUNNER_TSAN).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ds_test_support.h"
#include "platform/memory.h"

namespace {

constexpr int kRounds = 400;

void Produce(int seed, int* found) {
  for (int i = 0; i < kRounds; ++i) {
    int32_t id = DsMap_Create();
    std::string key = "key" + std::to_string(seed);
    {
      DsMutexHold hold;
      CDS_Map* map = DsMap_GetById(id);
      DsMap_AddPair(map, key.c_str(), "text", 0);
      DsMap_AddPair(map, "n", nullptr, i);
      RValue k;
      RValue_InitString(&k, "n");
      if (DsMapEntry* e = map->Find(&k)) *found += e->value.real == i;
      RValue_Release(&k);
      char* text = map->Write();
      MemoryManager::Free(text);
    }
    if (i % 3 == 0) DsMap_CountLive();
    DsMap_Destroy(id);
  }
}

TEST(DsThreads, TwoProducersShareTheMapTable) {
  int32_t before = DsMap_CountLive();
  int foundA = 0, foundB = 0;
  std::thread a(Produce, 1, &foundA);
  std::thread b(Produce, 2, &foundB);
  a.join();
  b.join();
  EXPECT_EQ(foundA, kRounds);
  EXPECT_EQ(foundB, kRounds);
  EXPECT_EQ(DsMap_CountLive(), before);
}

}  // namespace
