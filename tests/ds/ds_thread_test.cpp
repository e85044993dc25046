// DsMutex under threads that make, fill, read and destroy maps at once, as the producers of
// asynchronous events do beside the game. Run in the ThreadSanitizer build (RUNNER_TSAN).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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

// Threads that hold the lock nested, and so contend for it on every outermost hold: each
// increment of the plain counter is read and written under the lock, so none is lost, and a
// thread's inner holds and releases never give the lock away.
TEST(DsThreads, NestedHoldsExcludeOtherThreadsUntilTheOutermostRelease) {
  constexpr int kThreads = 4, kHolds = 20000;
  int64_t counter = 0;
  auto work = [&counter] {
    for (int i = 0; i < kHolds; ++i) {
      DsMutexHold outer;
      int64_t seen = counter;
      {
        DsMutexHold inner;
        EXPECT_TRUE(DsMutex_HeldHere());
      }
      counter = seen + 1;
    }
    EXPECT_FALSE(DsMutex_HeldHere());
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, (int64_t)kThreads * kHolds);
}

// A producer of asynchronous events: maps built from pairs, then one more number added.
void ProduceFromPairs(int seed, std::vector<int32_t>* made) {
  std::string key = "producer" + std::to_string(seed);
  for (int i = 0; i < kRounds; ++i) {
    const DsMapPair pairs[] = {{"status", (double)i, nullptr}, {key.c_str(), 0, "ok"}, {"status", -1, nullptr}};
    int32_t id = DsMap_CreateFromPairs(3, pairs);
    DsMap_TryAddReal(id, "extra", i);
    made->push_back(id);
  }
}

TEST(DsThreads, ProducersBuildMapsWhileTheMainThreadReadsAndDestroysOthers) {
  int32_t before = DsMap_CountLive();
  std::vector<int32_t> madeA, madeB;
  std::thread a(ProduceFromPairs, 1, &madeA);
  std::thread b(ProduceFromPairs, 2, &madeB);
  RValue key;
  RValue_InitString(&key, "n");
  int found = 0;
  for (int i = 0; i < kRounds; ++i) {
    int32_t id = DsMap_Create();
    DsMap_AddReal(id, "n", i);
    DsMap_TryAddReal(id, "m", i);
    {
      DsMutexHold hold;
      if (DsMapEntry* e = DsMap_GetById(id)->Find(&key)) found += e->value.real == i;
    }
    DsMap_DestroyById(id);
  }
  a.join();
  b.join();
  EXPECT_EQ(found, kRounds);
  RValue status, extra;
  RValue_InitString(&status, "status");
  RValue_InitString(&extra, "extra");
  for (const std::vector<int32_t>* made : {&madeA, &madeB}) {
    ASSERT_EQ(made->size(), (size_t)kRounds);
    for (int i = 0; i < kRounds; ++i) {
      CDS_Map* map = DsMap_GetById((*made)[i]);
      ASSERT_NE(map, nullptr);
      EXPECT_EQ(map->Size(), 3);
      EXPECT_EQ(map->Find(&status)->value.real, i) << "the first of a repeated key stays";
      EXPECT_EQ(map->Find(&extra)->value.real, i);
      DsMap_Destroy((*made)[i]);
    }
  }
  EXPECT_EQ(DsMap_CountLive(), before);
  RValue_Release(&key);
  RValue_Release(&status);
  RValue_Release(&extra);
}

using DsThreadsScript = DsTest;

// A producer fills the map a script counts words in, as an asynchronous event's producer may:
// the script's look-ups, remembered from one call to the next, see the producer's adds, and
// neither side loses one.
TEST_F(DsThreadsScript, AProducerFillsTheMapAScriptCountsWordsIn) {
  constexpr int kWords = 3000, kProduced = 2000;
  int32_t id = (int32_t)Num("ds_map_create", {});
  std::thread producer([id] {
    for (int i = 0; i < kProduced; ++i) DsMap_AddRealLocked(id, ("produced" + std::to_string(i)).c_str(), i);
  });
  DsTest::OwnedText alpha("alpha"), beta("beta"), gamma("gamma");
  const RValue* words[] = {&alpha.v, &beta.v, &gamma.v};
  for (int i = 0; i < kWords; ++i) {
    const RValue& w = *words[i % 3];
    if (Num("ds_map_exists", {Real(id), w}) != 0)
      Num("ds_map_replace", {Real(id), w, Real(Num("ds_map_find_value", {Real(id), w}) + 1)});
    else
      Num("ds_map_add", {Real(id), w, Real(1)});
  }
  producer.join();
  EXPECT_EQ(Num("ds_map_size", {Real(id)}), kProduced + 3);
  for (const RValue* w : words) EXPECT_EQ(Num("ds_map_find_value", {Real(id), *w}), kWords / 3);
  for (int i = 0; i < kProduced; i += 97) {
    DsTest::OwnedText key(("produced" + std::to_string(i)).c_str());
    EXPECT_EQ(Num("ds_map_find_value", {Real(id), key}), i);
  }
}

}  // namespace
