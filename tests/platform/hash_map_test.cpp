#include "platform/hash_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <unordered_map>
#include <vector>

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

// A reserved map takes its count without growing, keeps what it held, and a reserve it
// already has room for changes nothing.
TEST(HashMap, ReserveMakesRoomOnceAndKeepsEntries) {
  IntMap map(8);
  for (int32_t k = 0; k < 3; ++k) map.Insert(k, k * 10);
  map.Reserve(4);
  EXPECT_EQ(map.Capacity(), 8);  // 8 x 0.6 truncated: 4 fit
  map.Reserve(1000);
  const int32_t capacity = map.Capacity();
  EXPECT_EQ(capacity, 2048);  // the first doubling of 8 whose threshold holds 1000
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(*map.FindValue(k), k * 10);
  for (int32_t k = 3; k < 1000; ++k) map.Insert(k, k * 10);
  EXPECT_EQ(map.Capacity(), capacity);
  EXPECT_EQ(map.Count(), 1000);
  ExpectInvariant(map);
}

TEST(HashMap, PointerKeys) {
  CRobinHoodMap<const void*, const void*, PtrKeyTraits> set(16);
  int objects[100];
  for (int& o : objects) set.Insert(&o, &o);
  for (int& o : objects) EXPECT_EQ(*set.FindValue(&o), &o);
  for (int i = 0; i < 100; i += 2) set.Remove(&objects[i]);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(set.FindValue(&objects[i]) != nullptr, i % 2 == 1);
}

// The integer hash is 1 - key x 0x61C8864F modulo 2^32, kept to 31 bits.
TEST(HashMap, IntHashIsTheGoldenRatioHash) {
  for (int32_t key : {0, 1, -1, 7, 123456, INT32_MIN, INT32_MAX}) {
    uint32_t expected = (1u - (uint32_t)key * 0x61C8864Fu) & 0x7FFFFFFFu;
    EXPECT_EQ(IntKeyTraits::Hash(key), (int32_t)expected) << key;
  }
}

// A map made with capacity 1 grows to 2, 4, 8 and 16 slots at the 2nd, 3rd, 4th and 6th insert.
TEST(HashMap, SmallCapacitiesGrowAtTheirThresholds) {
  IntMap map(1);
  const int32_t capacityAfter[] = {1, 2, 4, 8, 8, 16};
  for (int32_t i = 0; i < 6; ++i) {
    map.Insert(i * 11, i);
    EXPECT_EQ(map.Capacity(), capacityAfter[i]) << "after insert " << i + 1;
  }
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(*map.FindValue(i * 11), i);
  const std::pair<int32_t, int32_t> thresholds[] = {{1, 0}, {2, 1}, {4, 2}, {8, 4}, {16, 9}, {128, 76}};
  for (auto [capacity, threshold] : thresholds) {
    IntMap sized(capacity);
    EXPECT_EQ(sized.Capacity(), capacity);
    EXPECT_EQ(sized.GrowThreshold(), threshold) << capacity;
  }
  EXPECT_EQ(IntMap(3).Capacity(), 4);
  EXPECT_EQ(IntMap(0).Capacity(), 1);
}

// The two keys whose hash is 0 and two keys sharing one hash are stored and found apart.
TEST(HashMap, KeysWithHashZeroOrAnEqualHashAreKeptApart) {
  ASSERT_EQ(IntKeyTraits::Hash(-244002641), 0);
  ASSERT_EQ(IntKeyTraits::Hash(1903481007), 0);
  // a key whose own hash is the stand-in shares its hash with the two above
  const int32_t standIn = (int32_t)((uint32_t)(kZeroHashStandIn - 1) * 0x0E8B2F51u);  // the multiplier's inverse
  ASSERT_EQ(IntKeyTraits::Hash(standIn), kZeroHashStandIn);
  // two keys 2^31 apart hash alike once kept to 31 bits
  const int32_t twinA = 5, twinB = (int32_t)(5u + 0x80000000u);
  ASSERT_EQ(IntKeyTraits::Hash(twinA), IntKeyTraits::Hash(twinB));
  for (int32_t capacity : {1, 8}) {
    IntMap map(capacity);
    const int32_t keys[] = {-244002641, 1903481007, standIn, twinA, twinB};
    for (int32_t i = 0; i < 5; ++i) map.Insert(keys[i], i);
    EXPECT_EQ(map.Count(), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(*map.FindValue(keys[i]), i) << keys[i];
    EXPECT_TRUE(map.Remove(1903481007));
    EXPECT_TRUE(map.Remove(twinA));
    EXPECT_EQ(map.FindValue(1903481007), nullptr);
    EXPECT_EQ(map.FindValue(twinA), nullptr);
    EXPECT_EQ(*map.FindValue(-244002641), 0);
    EXPECT_EQ(*map.FindValue(standIn), 2);
    EXPECT_EQ(*map.FindValue(twinB), 4);
    ExpectInvariant(map);
  }
}

// Keys that share their low bits pile into few home slots: long runs, many displacements.
TEST(HashMap, CollidingKeysAgainstUnorderedMap) {
  std::mt19937 rng(977);
  std::vector<int32_t> pool;
  for (int32_t k = 0; pool.size() < 400; ++k)
    if ((IntKeyTraits::Hash(k) & 0xFF) < 3) pool.push_back(k);
  pool.push_back(-244002641);
  pool.push_back(1903481007);
  IntMap map(1);
  std::unordered_map<int32_t, int64_t> reference;
  for (int step = 0; step < 60000; ++step) {
    int32_t key = pool[rng() % pool.size()];
    switch (rng() % 3) {
      case 0:
        map.Insert(key, step);
        reference[key] = step;
        break;
      case 1:
        ASSERT_EQ(map.Remove(key), reference.erase(key) == 1);
        break;
      default: {
        int64_t* found = map.FindValue(key);
        auto it = reference.find(key);
        ASSERT_EQ(found != nullptr, it != reference.end()) << key;
        if (found) {
          ASSERT_EQ(*found, it->second);
        }
      }
    }
  }
  EXPECT_EQ(map.Count(), (int32_t)reference.size());
  ExpectInvariant(map);
}

using PathMap = ArrayKeyMap<int32_t>;

TEST(ArrayKeyMap, HashFollowsTheShiftedXor) {
  const int64_t empty[1] = {0};
  EXPECT_EQ(ArrayKey_Hash(empty, 0), 0);
  const int64_t one[] = {1};
  EXPECT_EQ(ArrayKey_Hash(one, 1), (1 << 24) | 0);  // s = 7: x << 24 | x >> 7
  const int64_t high[] = {(int64_t)0x7FFFFFFF00000003LL};  // only the low 32 bits count
  EXPECT_EQ(ArrayKey_Hash(high, 1), (int32_t)(((3u << 24) | (3u >> 7)) & 0x7FFFFFFFu));
  const int64_t ab[] = {1, 2}, ba[] = {2, 1};
  EXPECT_NE(ArrayKey_Hash(ab, 2), ArrayKey_Hash(ba, 2));
}

TEST(ArrayKeyMap, KeysCompareByLengthAndElements) {
  PathMap map(8);
  const int64_t ab[] = {1, 2}, ba[] = {2, 1}, abc[] = {1, 2, 3};
  map.Insert(ab, 2, 10);
  map.Insert(ab, 2, 11);  // the later value, one entry
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(map.Find(ab, 2)->value, 11);
  map.Insert(ba, 2, 20);
  map.Insert(abc, 3, 30);
  map.Insert(nullptr, 0, 40);  // the empty key hashes to 0 and is still a key
  EXPECT_EQ(map.Count(), 4);
  EXPECT_EQ(map.Find(ba, 2)->value, 20);
  EXPECT_EQ(map.Find(abc, 3)->value, 30);
  EXPECT_EQ(map.Find(abc, 2)->value, 11);  // the first two elements are [1, 2]
  EXPECT_EQ(map.Find(nullptr, 0)->value, 40);
  const int64_t copy[] = {1, 2, 3};
  int32_t slot = ArrayKeyMap_FindSlot(&map, copy, 3);
  ASSERT_GE(slot, 0);
  EXPECT_NE(map.Elements()[slot].key.elements, copy);  // the map keeps its own copy
  map.RemoveAt(slot);
  EXPECT_EQ(ArrayKeyMap_FindSlot(&map, copy, 3), -1);
  EXPECT_EQ(ArrayKeyMap_FindSlot<int32_t>(nullptr, copy, 3), -1);
  EXPECT_TRUE(map.Remove(ab, 2));
  EXPECT_FALSE(map.Remove(ab, 2));
  EXPECT_EQ(map.Count(), 2);
}

// Paths that collide on the hash alone: grown, shifted back and released without a leak.
TEST(ArrayKeyMap, RandomizedAgainstStdMap) {
  std::mt19937 rng(4242);
  PathMap map(8);
  std::map<std::vector<int64_t>, int32_t> reference;
  for (int step = 0; step < 20000; ++step) {
    std::vector<int64_t> key((size_t)(rng() % 4));
    for (int64_t& e : key) e = (int64_t)(rng() % 6) << (rng() % 2 ? 32 : 0);  // high bits do not hash
    switch (rng() % 3) {
      case 0:
        map.Insert(key.data(), (int32_t)key.size(), step);
        reference[key] = step;
        break;
      case 1:
        ASSERT_EQ(map.Remove(key.data(), (int32_t)key.size()), reference.erase(key) == 1);
        break;
      default: {
        auto* found = map.Find(key.data(), (int32_t)key.size());
        auto it = reference.find(key);
        ASSERT_EQ(found != nullptr, it != reference.end());
        if (found) {
          ASSERT_EQ(found->value, it->second);
        }
      }
    }
  }
  EXPECT_EQ(map.Count(), (int32_t)reference.size());
}

}  // namespace
