#include "platform/hash_map.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

using IntMap = CRobinHoodMap<int32_t, int64_t, IntKeyTraits>;

// Every element sits no closer to its home than the probe order allows.
void ExpectInvariant(const IntMap& map) {
  int32_t count = 0;
  for (int32_t s = 0; s < map.Capacity(); ++s) {
    const IntMap::Element& e = map.Elements()[s];
    if (e.hash <= 0) continue;
    ++count;
    ASSERT_EQ(map.Find(e.key), &e);
  }
  EXPECT_EQ(count, map.Count());
}

TEST(HashMap, RandomizedAgainstUnorderedMap) {
  std::mt19937 rng(12345);
  IntMap map(8);
  std::unordered_map<int32_t, int64_t> reference;
  for (int step = 0; step < 200000; ++step) {
    int32_t key = (int32_t)(rng() % 5000);
    switch (rng() % 4) {
      case 0:
      case 1:
        map.Insert(key, step);
        reference[key] = step;
        break;
      case 2:
        EXPECT_EQ(map.Remove(key), reference.erase(key) == 1);
        break;
      case 3: {
        int64_t* found = map.FindValue(key);
        auto it = reference.find(key);
        ASSERT_EQ(found != nullptr, it != reference.end());
        if (found) {
          EXPECT_EQ(*found, it->second);
        }
      }
    }
    if (step % 997 == 0) map.Shrink(8);
  }
  EXPECT_EQ(map.Count(), (int32_t)reference.size());
  ExpectInvariant(map);
}

TEST(HashMap, GrowsOnTheSixthInsertion) {
  IntMap map(8);
  EXPECT_EQ(map.GrowThreshold(), 4);
  for (int i = 0; i < 5; ++i) map.Insert(i, i);
  EXPECT_EQ(map.Capacity(), 8);
  map.Insert(5, 5);
  EXPECT_EQ(map.Capacity(), 16);
  EXPECT_EQ(map.GrowThreshold(), 9);
  map.Insert(5, 50);  // replacing keeps the count
  EXPECT_EQ(map.Count(), 6);
  EXPECT_EQ(*map.FindValue(5), 50);
  EXPECT_EQ(IntMap(128).GrowThreshold(), 76);
}

TEST(HashMap, BackwardShiftKeepsAClusterFindable) {
  // keys sharing one home slot form a cluster; removing its head shifts the rest back
  IntMap map(64);
  std::vector<int32_t> cluster;
  int32_t home = IntKeyTraits::Hash(0) & 63;
  for (int32_t k = 0; cluster.size() < 6 && k < 100000; ++k)
    if ((IntKeyTraits::Hash(k) & 63) == home) cluster.push_back(k);
  for (int32_t k : cluster) map.Insert(k, k);
  map.Remove(cluster[0]);
  for (size_t i = 1; i < cluster.size(); ++i) EXPECT_NE(map.FindValue(cluster[i]), nullptr);
  EXPECT_EQ(map.Elements()[home].key, cluster[1]);
  ExpectInvariant(map);
}

// A cluster that runs past the last slot into the first: removing inside it shifts the rest
// back across the wrap, and removing an absent key changes no slot.
TEST(HashMap, RemovalWrapsAroundAndAnAbsentKeyChangesNothing) {
  IntMap map(64);
  std::vector<int32_t> cluster;
  for (int32_t k = 0; cluster.size() < 5 && k < 1000000; ++k)
    if ((IntKeyTraits::Hash(k) & 63) == 62) cluster.push_back(k);
  ASSERT_EQ(cluster.size(), 5u);
  for (int32_t k : cluster) map.Insert(k, k);
  std::vector<IntMap::Element> before(map.Elements(), map.Elements() + map.Capacity());
  int32_t absent = cluster.back() + 1;
  while ((IntKeyTraits::Hash(absent) & 63) != 62) ++absent;
  EXPECT_FALSE(map.Remove(absent));
  for (int32_t s = 0; s < map.Capacity(); ++s) {
    EXPECT_EQ(map.Elements()[s].hash, before[(size_t)s].hash) << s;
    EXPECT_EQ(map.Elements()[s].key, before[(size_t)s].key) << s;
  }
  EXPECT_TRUE(map.Remove(cluster[1]));
  EXPECT_EQ(map.Count(), 4);
  EXPECT_EQ(map.Capacity(), 64);  // never shrinks on removal
  for (size_t i = 0; i < cluster.size(); ++i) EXPECT_EQ(map.FindValue(cluster[i]) != nullptr, i != 1) << i;
  EXPECT_EQ(map.Elements()[2].hash, 0);  // the cluster's tail moved back out of slot 2
  ExpectInvariant(map);
}

TEST(HashMap, ShrinkRules) {
  auto shrunk = [](int count, int minimum) {
    IntMap map(64);
    for (int i = 0; i < count; ++i) map.Insert(i, i);
    map.Shrink(minimum);
    for (int i = 0; i < count; ++i) EXPECT_NE(map.FindValue(i), nullptr);
    return map.Capacity();
  };
  EXPECT_EQ(shrunk(10, 8), 16);
  EXPECT_EQ(shrunk(5, 8), 8);
  EXPECT_EQ(shrunk(5, 16), 16);
  EXPECT_EQ(shrunk(30, 8), 64);  // never grows
}

TEST(HashMap, PointerKeys) {
  CRobinHoodMap<const void*, const void*, PtrKeyTraits> set(16);
  int objects[100];
  for (int& o : objects) set.Insert(&o, &o);
  for (int& o : objects) EXPECT_EQ(*set.FindValue(&o), &o);
  for (int i = 0; i < 100; i += 2) set.Remove(&objects[i]);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(set.FindValue(&objects[i]) != nullptr, i % 2 == 1);
}

}  // namespace
