// Keyframes and keyframe stores: the crossed-keyframe search under each loop mode, the
// keyframe at a position, sorted adding, stamps, and what the collector keeps and frees.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "sequence/anim_curve.h"
#include "sequence/keyframe_store.h"
#include "sequence_test_support.h"

namespace {

using MomentStore = CKeyFrameStore<CMomentEventKey*>;

// A keyframe starts at frame and lasts for length, or up to the next keyframe when stretch is set.
// Length 0 without stretch makes a point keyframe.
struct Span {
  float frame;
  float length;
  bool stretch;
};

// Spans may come in any order because AddKeyframe sorts them, but two with the same frame would
// fail the expectation. The channel maps are empty, since the searches look at positions and not
// at keys; the store owns each map once it is accepted.
MomentStore* MakeStore(std::initializer_list<Span> spans) {
  auto* store = new MomentStore();
  for (const Span& s : spans)
    EXPECT_TRUE(store->AddKeyframe(s.stretch, false, new KeyChannelMap<CMomentEventKey*>(1), s.frame, s.length));
  return store;
}

using KeyframeStoreTest = SequenceObjectTest;

struct FindKeysCase {
  const char* what;
  std::initializer_list<Span> spans;
  int32_t loopmode;
  bool closedEnds;
  bool wrapped;
  float stepReciprocal;
  float from, to, direction;
  bool found;
  // Two index ranges in the order the head crosses them: the first up to a wrap or bounce, the
  // second after it. Both ends are inclusive, -1 means empty, and backward travel gives first >=
  // last, as in 4 to 3.
  int32_t first0, last0, first1, last1;
};

// The sequence is 60 long; ping-pong cases run over a time line of length 1.
TEST_F(KeyframeStoreTest, FindKeysTable) {
  // Moving from 58 to 2 crosses 59 and 60 (indices 3 to 4), then 0 and 1 (indices 0 to 1). With
  // open ends the keyframe on the edge where the head wraps drops out: 60 going forward, 0 going
  // backward. The cases copy a view of this list, so it has to outlive them.
  const std::initializer_list<Span> lap = {{0, 0, false}, {1, 0, false}, {30, 0, false}, {59, 0, false}, {60, 0, false}};
  // For ping-pong the direction is the one after the bounce. From 0.2 to 0.6 with direction 1 the
  // head first falls to 0, crossing 0.1 (index 1), and then rises over 0, 0.1 and 0.4 (indices 0
  // to 2).
  const std::initializer_list<Span> bounce = {{0, 0, false}, {0.1f, 0, false}, {0.4f, 0, false}, {1, 0, false}};
  // A point keyframe counts when the head leaves it, not when it arrives, so two steps that meet
  // on it find it once. A keyframe with length is found by every step inside it. The sequence end
  // is special: no later step leaves it, so closed ends count it on arrival.
  const FindKeysCase cases[] = {
      {"empty store", {}, 0, true, false, 1, 0, 10, 1, false, -1, -1, -1, -1},
      {"forward onto a point keyframe", {{10, 0, false}}, 0, true, false, 1, 9, 10, 1, false, -1, -1, -1, -1},
      {"forward off a point keyframe", {{10, 0, false}}, 0, true, false, 1, 10, 11, 1, true, 0, 0, -1, -1},
      {"backward onto a point keyframe", {{10, 0, false}}, 0, true, false, 1, 11, 10, -1, false, -1, -1, -1, -1},
      {"backward off a point keyframe", {{10, 0, false}}, 0, true, false, 1, 10, 9, -1, true, 0, 0, -1, -1},
      {"keyframe at the end, closed", {{60, 0, false}}, 0, true, false, 1, 55, 60, 1, true, 0, 0, -1, -1},
      {"keyframe at the end, open", {{60, 0, false}}, 0, false, false, 1, 55, 60, 1, false, -1, -1, -1, -1},
      {"loop past the end, closed", lap, 1, true, false, 1, 58, 2, 1, true, 3, 4, 0, 1},
      {"loop past the end, open", lap, 1, false, false, 1, 58, 2, 1, true, 3, 3, 0, 1},
      {"a full lap", lap, 1, true, true, 1, 10, 10, 1, true, 2, 4, 0, 1},
      {"loop from the end itself", lap, 1, true, false, 1, 60, 2, 1, true, -1, -1, 0, 1},
      {"loop backward past the start, closed", lap, 1, true, false, 1, 2, 58, -1, true, 1, 0, 4, 3},
      {"loop backward past the start, open", lap, 1, false, false, 1, 2, 58, -1, true, 1, 1, 4, 3},
      {"loop forward without wrapping", lap, 1, true, false, 1, 20, 40, 1, true, 2, 2, -1, -1},
      {"ping-pong bounce at 0", bounce, 2, true, false, 1, 0.2f, 0.6f, 1, true, 1, 1, 0, 2},
      {"ping-pong without a bounce", bounce, 2, true, false, 1, 0.2f, 1.5f, 1, true, 2, 3, -1, -1},
      {"ping-pong bounce at the end", bounce, 2, true, false, 1, 0.9f, 0.7f, -1, true, -1, -1, 3, 3},
      {"inside a long keyframe", {{10, 5, false}}, 0, true, false, 1, 12, 13, 1, true, 0, 0, -1, -1},
      {"still inside it", {{10, 5, false}}, 0, true, false, 1, 13, 14, 1, true, 0, 0, -1, -1},
      {"an unknown loop mode", lap, 3, true, false, 1, 0, 10, 1, false, -1, -1, -1, -1},
  };
  for (const FindKeysCase& c : cases) {
    MomentStore* store = MakeStore(c.spans);
    const float length = c.loopmode == 2 ? 1.0f : 60.0f;
    // 7 is no expected index, so a -1 in the result proves that FindKeys wrote both ranges, even
    // when it finds nothing or does not know the loop mode.
    int32_t first[2] = {7, 7}, last[2] = {7, 7};
    EXPECT_EQ(store->FindKeys(c.loopmode, first, last, c.closedEnds, c.wrapped, c.stepReciprocal, length, c.from, c.to,
                              c.direction),
              c.found)
        << c.what;
    // The four indices are compared as one vector so that a failure prints both ranges together.
    EXPECT_EQ(std::vector<int32_t>({first[0], last[0], first[1], last[1]}),
              std::vector<int32_t>({c.first0, c.last0, c.first1, c.last1}))
        << c.what;
  }
}

TEST_F(KeyframeStoreTest, FindKeyframeAtTable) {
  // The first two stretch to their successors and so cover 10 to 30 and 30 to 50; the last covers
  // 50 to 55.
  MomentStore* store = MakeStore({{10, 0, true}, {30, 0, true}, {50, 5, false}});
  struct {
    float x;
    // Starts are inclusive and ends exclusive: 10 finds the first keyframe, while 55 = 50 + 5
    // finds nothing. Before the first keyframe there is no next one either, as x = 5 shows.
    float frame, next;  // -1 for none
  } cases[] = {{35, 30, 50}, {29.9f, 10, 30}, {52, 50, -1}, {55, -1, -1}, {56, -1, -1}, {5, -1, -1}, {10, 10, 30}};
  for (auto c : cases) {
    Keyframe<CMomentEventKey*>* found = nullptr;
    Keyframe<CMomentEventKey*>* next = nullptr;
    store->FindKeyframeAt(c.x, &found, &next);
    // -1 can stand for "none" because no keyframe in this store has a negative frame.
    EXPECT_EQ(found ? found->frame : -1.0f, c.frame) << c.x;
    EXPECT_EQ(next ? next->frame : -1.0f, c.next) << c.x;
  }
  Keyframe<CMomentEventKey*>* found = nullptr;
  Keyframe<CMomentEventKey*>* next = nullptr;
  MakeStore({{10, 0, false}, {20, 0, true}})->FindKeyframeAt(1e9f, &found, &next);  // a stretched last one never ends
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->frame, 20.0f);
  EXPECT_EQ(next, nullptr);
  // Cleared because the previous call left a keyframe in it; an empty store may leave the output
  // untouched.
  found = nullptr;
  MakeStore({})->FindKeyframeAt(0, &found, &next);
  EXPECT_EQ(found, nullptr);
}

TEST_F(KeyframeStoreTest, AddKeyframeKeepsFramesSortedAndUnique) {
  MomentStore* store = MakeStore({{5, 1, false}, {1, 1, false}, {3, 1, false}});
  ASSERT_EQ(store->GetKeyframeCount(), 3);
  EXPECT_EQ(store->keyframes[0]->frame, 1.0f);
  EXPECT_EQ(store->keyframes[1]->frame, 3.0f);
  EXPECT_EQ(store->keyframes[2]->frame, 5.0f);
  // Room for 4 with 3 in use: the array grows ahead of the count, so loops must go by the count
  // and not by the capacity.
  EXPECT_EQ(store->keyframeCapacity, 4);
  auto* refused = new KeyChannelMap<CMomentEventKey*>(1);
  const int32_t stamp = store->changeStamp;
  // A frame that is already taken is refused, not replaced: the old keyframe keeps length 1
  // instead of 9, and the stamp stays put because nothing changed.
  EXPECT_FALSE(store->AddKeyframe(false, false, refused, 3, 9));
  EXPECT_EQ(store->GetKeyframeCount(), 3);
  EXPECT_EQ(store->keyframes[1]->length, 1.0f);
  EXPECT_EQ(store->changeStamp, stamp);
  delete refused;  // still the caller's
  auto* keyframe = store->keyframes[0];
  EXPECT_EQ(keyframe->m_objectKind, 15);
  EXPECT_STREQ(keyframe->m_className, "SequenceKeyframe");
  EXPECT_EQ(store->m_objectKind, 14);
  EXPECT_STREQ(store->m_className, "SequenceKeyframeStore");
}

TEST_F(KeyframeStoreTest, StampsFollowAddsKeyEditsAndLinkedCurves) {
  auto* store = new MomentStore();
  int32_t seen = store->changeStamp;
  auto* key = new CMomentEventKey();
  auto* map = new KeyChannelMap<CMomentEventKey*>(1);
  map->Insert(0, key);
  ASSERT_TRUE(store->AddKeyframe(false, false, map, 0, 1));
  EXPECT_TRUE(store->IsChangedSince(seen));
  seen = store->changeStamp;
  EXPECT_FALSE(store->IsChangedSince(seen));
  // Nothing tells the store about this edit. IsChangedSince finds it by going through the
  // keyframes to their keys, and the store then takes over the key's stamp.
  key->Touch();
  EXPECT_TRUE(store->IsChangedSince(seen));
  EXPECT_EQ(store->changeStamp, key->changeStamp);

  // real keyframes follow the curve their key links, not the key
  auto* curve = new CAnimCurve();
  auto* channel = new CAnimCurveChannel();
  auto* point = new CCurvePoint();
  AnimCurveChannel_AppendPoint(channel, point);
  AnimCurve_AppendChannel(curve, channel);
  auto* real = new CRealTrackKey();
  // The key names its curve by table slot here, so the curve has to be in the table before the
  // store can follow the link.
  real->curveIndex = AnimCurveTable_Add(curve);
  auto* reals = new CKeyFrameStore<CRealTrackKey*>();
  auto* realMap = new KeyChannelMap<CRealTrackKey*>(1);
  realMap->Insert(0, real);
  ASSERT_TRUE(reals->AddKeyframe(false, false, realMap, 0, 1));
  // The result does not matter; the call brings the curve's stamp into the store's own, so that
  // seen is up to date before the next edit.
  reals->IsChangedSince(0);
  seen = reals->changeStamp;
  real->Touch();
  EXPECT_FALSE(reals->IsChangedSince(seen));
  // The change climbs from point to channel to curve, and from there through the key's curve index
  // to the store.
  point->Touch();
  EXPECT_TRUE(reals->IsChangedSince(seen));
}

// Runs the same test twice, with the parameter deciding whether the collector has its own thread.
class SequenceCollection : public SequenceObjectTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool WithCollectorThread() override { return GetParam(); }
};

// A rooted store keeps its keyframes, their keys and the curves the keys hold; once nothing
// reaches the store, all of them go (on the main thread or the collector's).
TEST_P(SequenceCollection, TheCollectorKeepsWhatARootedStoreReaches) {
  auto* store = new CKeyFrameStore<CRealTrackKey*>();
  Store(GlobalObject, "store", store);
  // Plain pointers for later checks. The vector is invisible to the collector and keeps nothing
  // alive.
  std::vector<KXObjectBase*> reached;
  for (int32_t k = 0; k < 3; ++k) {
    auto* map = new KeyChannelMap<CRealTrackKey*>(1);
    // Two keys go into a map created with capacity 1, so the collector also has to find keys that
    // were inserted after the map grew.
    for (int32_t channelNumber = 0; channelNumber < 2; ++channelNumber) {
      auto* key = new CRealTrackKey();
      key->channel = channelNumber;
      auto* curve = new CAnimCurve();
      auto* channel = new CAnimCurveChannel();
      auto* point = new CCurvePoint();
      AnimCurveChannel_AppendPoint(channel, point);
      AnimCurve_AppendChannel(curve, channel);
      // An embedded curve is held by the key itself. These curves never enter the table, so the
      // path through store, keyframe and key is what keeps them alive.
      key->curveEmbedded = 1;
      CurveTrackKey_SetEmbeddedCurve(key, curve);
      map->Insert(channelNumber, key);
      reached.insert(reached.end(), {key, curve, channel, point});
    }
    ASSERT_TRUE(store->AddKeyframe(false, false, map, (float)k, 1));
    // Frames are added in rising order, so the newest keyframe sits at index k.
    reached.push_back(store->keyframes[k]);
  }
  auto* tableCurve = new CAnimCurve();  // a table entry is a root of its own
  AnimCurveTable_Add(tableCurve);
  // Whatever garbage earlier tests left goes first: what one collection frees can leave more
  // for the next.
  for (int32_t before = -1; before != ObjectTable_LiveCount();) {
    // The count is taken before the collection, so the loop ends after the first pass that frees
    // nothing. Starting at -1 guarantees at least one pass.
    before = ObjectTable_LiveCount();
    Full();
  }
  new CCurvePoint();  // garbage from the start
  // Includes the unreachable point just made, which is why the next collection must end at exactly
  // live - 1.
  const int32_t live = ObjectTable_LiveCount();
  Full();
  EXPECT_EQ(ObjectTable_LiveCount(), live - 1);
  EXPECT_EQ(GC_GetStats().collected, 1);
  for (KXObjectBase* o : reached) EXPECT_TRUE(Alive(o));
  EXPECT_TRUE(Alive(tableCurve));

  Store(GlobalObject, "store", nullptr);
  Full();
  const int32_t keyframesProperty = 1;  // the store's own "keyframes" property object goes with it
  // Six keys with four objects each and three keyframes make 27 entries in reached. With the
  // point, the store and its property object the count ends at live - 30.
  EXPECT_EQ(ObjectTable_LiveCount(), live - 1 - 1 - keyframesProperty - (int32_t)reached.size());
  EXPECT_FALSE(Alive(store));
  EXPECT_TRUE(Alive(tableCurve));
  // Leaving the table removes the curve's last root, so the following collection frees it.
  AnimCurveTable_Remove(tableCurve);
  Full();
  EXPECT_FALSE(Alive(tableCurve));
  EXPECT_EQ(AnimCurveTable_LiveCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(ThreadOffAndOn, SequenceCollection, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Thread" : "NoThread"; });

}  // namespace
