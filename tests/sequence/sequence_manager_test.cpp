// The sequence manager: slot allocation and growth, look-ups by index and name, the track map
// it keeps, and the objects a sequence's instance tracks create.
#include "sequence/sequence_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/strings.h"
#include "sequence/track.h"
#include "sequence_test_support.h"

namespace {

using SequenceManagerTest = SequenceObjectTest;

// A creation that finds no free slot grows the table, from empty to 1 and then by doubling. The
// third sequence finds both slots taken, so capacity goes from 2 to 4 and slot 3 is left spare.
TEST_F(SequenceManagerTest, SlotsGrowByDoublingAndFreedSlotsComeBackFirst) {
  std::vector<int32_t> capacities;
  CSequence* s[3];
  for (CSequence*& made : s) {
    made = SequenceManager_NewSequence();
    capacities.push_back(g_SequenceManager.sequenceCapacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4}));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(s[i]->index, i);
  SequenceManager_RemoveSequence(s[1]);
  EXPECT_FALSE(SequenceManager_HasSequence(s[1]));
  EXPECT_FALSE(Sequence_Exists(1));
  SequenceManager_RemoveSequence(s[1]);  // no slot holds it: nothing changes
  EXPECT_EQ(g_SequenceManager.sequenceCount, 2);
  // Slots 1 and 3 are both empty here. The new sequence takes the freed slot 1, so an index can
  // come to name a different sequence after a removal, and capacity stays at 4.
  CSequence* again = SequenceManager_NewSequence();
  EXPECT_EQ(again->index, 1);
  EXPECT_EQ(g_SequenceManager.sequenceCapacity, 4);
  EXPECT_EQ(SequenceManager_GetSequence(1), again);
  // Index 3 lies within capacity but is empty, while 4 is the first index past the slots. Both
  // give null, as do a negative index and a far one.
  for (int32_t bad : {-1, 3, 4, 1000}) EXPECT_EQ(SequenceManager_GetSequence(bad), nullptr) << bad;
  EXPECT_EQ(Sequence_GetName(3), nullptr);
}

// The slots validate after every change above; each broken invariant is counted and named.
TEST_F(SequenceManagerTest, TheValidatorNamesABrokenSlotInvariant) {
  SequenceManager_NewSequence();
  CSequence* second = SequenceManager_NewSequence();
  SequenceManager_NewSequence();  // three in four slots
  SequenceInstance_New();
  char report[128];
  ASSERT_EQ(SequenceManager_Validate(report, sizeof report), 0) << report;
  CSequenceManager& m = g_SequenceManager;
  const struct {
    std::function<void()> breakIt, mend;
    const char* first;
  } cases[] = {
      {[&] { ++m.sequenceCount; }, [&] { --m.sequenceCount; }, "sequences: 3 slots occupied, the count says 4"},
      {[&] { second->index = 0; }, [&] { second->index = 1; }, "sequences: slot 1 holds index 0"},
      {[&] { --m.instanceCount; }, [&] { ++m.instanceCount; },
       "sequence instances: 1 slots occupied, the count says 0"},
      {[&] { m.sequenceCapacity = 3; }, [&] { m.sequenceCapacity = 4; }, "sequences: capacity 3 is no power of two"},
  };
  // Each case breaks one rule and expects one fault, so mend must restore the valid state before
  // the next case runs. Capacity 3 still covers the occupied slots 0 to 2, which leaves its not
  // being a power of two as the only fault.
  for (const auto& c : cases) {
    c.breakIt();
    EXPECT_EQ(SequenceManager_Validate(report, sizeof report), 1) << c.first;
    EXPECT_EQ(std::string(report), c.first);
    c.mend();
    // A null report of size 0 is accepted when just the number of faults is wanted.
    EXPECT_EQ(SequenceManager_Validate(nullptr, 0), 0) << c.first;
  }
}

TEST_F(SequenceManagerTest, NamesFindTheLowestSlot) {
  CSequence* a = SequenceManager_NewSequence();
  CSequence* b = SequenceManager_NewSequence();
  CSequence* c = SequenceManager_NewSequence();
  SequenceManager_NewSequence();  // unnamed: never matches
  a->name = String_Duplicate("walk");
  b->name = String_Duplicate("run");
  c->name = String_Duplicate("run");
  // Slots 1 and 2 both hold "run", and the lower one is the answer. Matching is case-sensitive, so
  // "Run" finds nothing.
  EXPECT_EQ(Sequence_FindIndex("run"), 1);
  EXPECT_EQ(Sequence_FindByName("run"), b);
  EXPECT_EQ(Sequence_FindIndex("Run"), -1);
  EXPECT_EQ(Sequence_FindIndex(""), -1);
  EXPECT_EQ(Sequence_FindIndex(nullptr), -1);
  EXPECT_STREQ(Sequence_GetName(0), "walk");
  // Clearing drops the capacity to 0 as well as the count, so the last look-up runs on a table
  // with no slots.
  SequenceManager_Clear();
  EXPECT_EQ(g_SequenceManager.sequenceCount, 0);
  EXPECT_EQ(g_SequenceManager.sequenceCapacity, 0);
  EXPECT_EQ(Sequence_FindIndex("walk"), -1);
}

TEST_F(SequenceManagerTest, TracksEnterTheManagersMap) {
  // The map is keyed by track id. Comparing with the earlier count keeps the test independent of
  // tracks already in it.
  const int32_t before = SequenceManager_TrackMap().Count();
  CSequenceBaseTrack* t = Track_New(TRACK_TYPE_GROUP);
  EXPECT_EQ(SequenceManager_TrackMap().Count(), before + 1);
  EXPECT_EQ(*SequenceManager_TrackMap().FindValue(t->id), t);
}

// Gives the track one keyframe per value, each of length 1 on channel 0, at frames 0, 1, 2 and so
// on. The member pointer picks the key field to fill, so instance and sequence tracks share this
// helper.
template <typename Key, typename Track>
void AddKeys(Track* track, std::initializer_list<int32_t> values, int32_t Key::*field) {
  float frame = 0;
  for (int32_t v : values) {
    auto* map = new KeyChannelMap<Key*>(1);
    auto* key = new Key();
    key->channel = 0;
    key->*field = v;
    map->Insert(0, key);
    track->store->AddKeyframe(false, false, map, frame++, 1);
  }
}

CSequenceInstanceTrack* Instances(std::initializer_list<int32_t> objects) {
  auto* t = static_cast<CSequenceInstanceTrack*>(Track_New(TRACK_TYPE_INSTANCE));
  AddKeys(t, objects, &CInstanceTrackKey::objectIndex);
  return t;
}

TEST_F(SequenceManagerTest, CollectObjectsListsEachOnceInFirstMetOrder) {
  CSequence* a = SequenceManager_NewSequence();
  CSequence* b = SequenceManager_NewSequence();
  // b: one instance track. a: an instance track with a sub-track, a sequence track naming b,
  // itself and a missing sequence, and a clip mask whose mask keys an object.
  Sequence_InsertTrack(b, Instances({9, 5}));
  auto* clip = static_cast<CSequenceClipMaskTrack*>(Track_New(TRACK_TYPE_CLIPMASK));
  clip->mask = Instances({11});
  auto* nested = static_cast<CSequenceSequenceTrack*>(Track_New(TRACK_TYPE_SEQUENCE));
  // Naming a from inside a would recurse without end if the collector entered a sequence again
  // while walking it. Index 40 holds no sequence and must add nothing.
  AddKeys(nested, {b->index, a->index, 40}, &CSequenceTrackKey::sequence);
  // The -1 names no object and is left out, and the second 3 is a duplicate.
  CSequenceInstanceTrack* top = Instances({3, -1, 5, 3});
  Track_InsertSubTrack(top, Instances({7}));
  // The track inserted last is walked first: top gives 3 and 5, its sub-track 7, then b gives 9
  // (its 5 is already listed), and the mask gives 11.
  Sequence_InsertTrack(a, clip);
  Sequence_InsertTrack(a, nested);
  Sequence_InsertTrack(a, top);
  int32_t count = -1;
  int32_t* objects = Sequence_CollectObjects(a, &count);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(std::vector<int32_t>(objects, objects + count), (std::vector<int32_t>{3, 5, 7, 9, 11}));
  // The caller owns the returned array and must release it through MemoryManager.
  MemoryManager::Free(objects);
  // With no objects the result is null, leaving nothing to free, and count is overwritten from 5
  // to 0.
  EXPECT_EQ(Sequence_CollectObjects(SequenceManager_NewSequence(), &count), nullptr);
  EXPECT_EQ(count, 0);
}

}  // namespace
