// Tracks: classes by type, ids and the track map, link chains (late targets, cycles), tags,
// parameter ids from names, the front-inserting sub-track list, and what marking keeps.
#include "sequence/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sequence/anim_curve.h"
#include "sequence_test_support.h"

namespace {

using TrackTest = SequenceObjectTest;

// Tracks come from Track_New by type number and take ids in the order they are made. Links and the
// hidden or disabled state are tags on a track, and a link names its target by id, so it is looked
// up when asked for and may point at a track that is made later. Key stores and key counts are
// read through the link chain to its end. Several tests expect ids and curve slots counted from 0,
// so they need the fixture to start each one with empty tables. The release test hangs its track
// on the global object and takes it off again to see what goes with it.
TEST_F(TrackTest, EachTypeNumberMakesItsClassAndTwelveNone) {
  struct Row {
    uint32_t type;
    const char* className;  // the game data's name
    bool hasStore;
  };
  const Row rows[] = {{1, "GraphicTrack", true},      {2, "AudioTrack", true},     {3, "RealTrack", true},
                      {4, "ColourTrack", true},       {5, "BoolTrack", true},      {6, "StringTrack", true},
                      {7, "SequenceTrack", true},     {8, "ClipMaskTrack", false}, {9, "ClipMask_Mask", false},
                      {10, "ClipMask_Subject", false}, {11, "GroupTrack", false},  {13, "SpriteFramesTrack", true},
                      {14, "InstanceTrack", true}};
  for (const Row& row : rows) {
    // Names the row in the report of a failure inside the loop.
    SCOPED_TRACE(row.className);
    EXPECT_EQ(Track_TypeFromClassName(row.className), row.type);
    CSequenceBaseTrack* t = Track_New(row.type);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, row.type);
    EXPECT_EQ(t->m_objectKind, SEQUENCE_KIND_TRACK);
    EXPECT_EQ(t->GetKeyStore() != nullptr, row.hasStore);
  }
  // 0 is also what an unknown class name maps to, so such a name leads to no track.
  EXPECT_EQ(Track_New(12), nullptr);
  EXPECT_EQ(Track_New(0), nullptr);
  EXPECT_EQ(Track_TypeFromClassName("Track"), 0u);
  EXPECT_EQ(Track_TypeFromClassName(nullptr), 0u);
}

TEST_F(TrackTest, IdsFollowConstructionOrderAndALinkToALaterTrackResolvesOnceItExists) {
  CSequenceBaseTrack* a = Track_New(TRACK_TYPE_REAL);
  CSequenceBaseTrack* b = Track_New(TRACK_TYPE_REAL);
  EXPECT_EQ(a->id, 0);
  EXPECT_EQ(b->id, 1);
  EXPECT_EQ(Track_FindById(1), b);

  // Id 2 is the next one to be given out, so the link points at nothing yet.
  Track_AddTag(a, new TagLink(2));
  EXPECT_EQ(Track_ResolveLink(a), nullptr);
  EXPECT_EQ(Track_GetKeyframeStore(a), a->GetKeyStore());  // its own keys until then
  CSequenceBaseTrack* c = Track_New(TRACK_TYPE_REAL);
  // The link can only resolve if the new track really got the id it names.
  ASSERT_EQ(c->id, 2);
  EXPECT_EQ(Track_ResolveLink(a), c);
  EXPECT_EQ(Track_GetKeyframeStore(a), c->GetKeyStore());

  // The chain runs to its end: b -> a -> c.
  Track_AddTag(b, new TagLink(a->id));
  // b has id 1 and links to 0, which is a; a links to 2, which is c. Resolving from b passes
  // through a and stops at c, which has no link.
  EXPECT_EQ(Track_ResolveChain(b), c);
  auto* store = static_cast<CKeyFrameStore<CRealTrackKey*>*>(c->GetKeyStore());
  store->AddKeyframe(false, false, new KeyChannelMap<CRealTrackKey*>(1), 0, 1);
  // The one keyframe was added to c's store, yet it counts for b. A group track has no store and
  // counts 0.
  EXPECT_EQ(Track_GetKeyframeCount(b), 1);
  EXPECT_EQ(Track_GetKeyframeCount(Track_New(TRACK_TYPE_GROUP)), 0);
}

TEST_F(TrackTest, ACycleOfLinksEnds) {
  for (int32_t length : {1, 2, 3, 5}) {
    SCOPED_TRACE(length);
    std::vector<CSequenceBaseTrack*> ring;
    for (int32_t i = 0; i < length; ++i) ring.push_back(Track_New(TRACK_TYPE_BOOL));
    // Each track links to the next and the modulo closes the ring: with length 3 the links are 0
    // to 1, 1 to 2, 2 to 0. With length 1 the track links to itself.
    for (int32_t i = 0; i < length; ++i) Track_AddTag(ring[i], new TagLink(ring[(i + 1) % length]->id));
    CSequenceBaseTrack* end = Track_ResolveChain(ring[0]);
    ASSERT_NE(end, nullptr);
    // The walk may stop at whichever member it likes; it only has to return, and with a track of
    // the ring.
    EXPECT_NE(std::find(ring.begin(), ring.end(), end), ring.end());
    EXPECT_EQ(Track_GetKeyframeCount(ring[0]), 0);
  }
}

// A track without tags is visible and enabled. Hiding it twice leaves one tag, and showing it
// takes away that tag alone, so the count goes 1, 2, 1, 0.
TEST_F(TrackTest, VisibleAndEnabledAddOneTagAndRemoveIt) {
  CSequenceBaseTrack* t = Track_New(TRACK_TYPE_GRAPHIC);
  EXPECT_TRUE(Track_IsVisible(t));
  Track_SetVisible(t, false);
  Track_SetVisible(t, false);
  ASSERT_NE(t->tags, nullptr);
  EXPECT_EQ(t->tags->Count(), 1);
  EXPECT_FALSE(Track_IsVisible(t));
  Track_SetEnabled(t, false);
  EXPECT_FALSE(Track_IsEnabled(t));
  EXPECT_EQ(t->tags->Count(), 2);
  Track_SetVisible(t, true);
  EXPECT_TRUE(Track_IsVisible(t));
  EXPECT_EQ(t->tags->Count(), 1);
  Track_SetEnabled(t, true);
  EXPECT_TRUE(Track_IsEnabled(t));
  EXPECT_EQ(t->tags->Count(), 0);
}

// Only whole names match: "positions" gives 0 although it begins with a known name. "rotation" and
// "image_angle" keep separate ids, 8 and 19.
TEST_F(TrackTest, ParameterIdsFromNamesIgnoreCase) {
  const struct {
    const char* name;
    int32_t id;
  } rows[] = {{"ImAgE_AnGlE", 19}, {"position", 14}, {"SCALE", 15}, {"gain", 5}, {"pitch", 6},
              {"falloff", 7},      {"rotation", 8},  {"blend_add", 9}, {"blend_multiply", 10},
              {"mask", 12},        {"subject", 13},  {"origin", 16}, {"image_speed", 17},
              {"image_index", 18}, {"image_blend", 20}, {"", 0},      {"width", 0},
              {"positions", 0},    {nullptr, 0}};
  for (const auto& row : rows) EXPECT_EQ(Track_ParameterIdFromName(row.name), row.id) << (row.name ? row.name : "null");
}

// Inserting t1, t2, t3 gives the list t3, t2, t1, so a caller who wants a certain order has to
// insert backwards.
TEST_F(TrackTest, SubTracksGoToTheFrontAndTheTailIsTheFirstInserted) {
  CSequenceBaseTrack* parent = Track_New(TRACK_TYPE_GRAPHIC);
  CSequenceBaseTrack* t1 = Track_New(TRACK_TYPE_REAL);
  CSequenceBaseTrack* t2 = Track_New(TRACK_TYPE_REAL);
  CSequenceBaseTrack* t3 = Track_New(TRACK_TYPE_COLOUR);
  for (CSequenceBaseTrack* t : {t1, t2, t3}) Track_InsertSubTrack(parent, t);
  EXPECT_EQ(parent->firstSubTrack, t3);
  EXPECT_EQ(parent->lastSubTrack, t1);
  EXPECT_EQ(t3->nextSibling, t2);
  EXPECT_EQ(t2->nextSibling, t1);
  EXPECT_EQ(t1->nextSibling, nullptr);
  EXPECT_EQ(t1->prevSibling, t2);
  EXPECT_EQ(t2->parent, parent);
}

TEST_F(TrackTest, FindCurveMatchesTheCurveIndexAndAReleasedTrackLeavesTheTables) {
  CSequenceBaseTrack* t = Track_New(TRACK_TYPE_REAL);
  auto* first = new CAnimCurve();
  auto* second = new CAnimCurve();
  AnimCurveTable_Add(first);
  AnimCurveTable_Add(second);
  Track_AppendCurve(t, first);
  Track_AppendCurve(t, second);
  EXPECT_EQ(t->curveCapacity, 2);
  EXPECT_EQ(Track_FindCurve(t, 1), second);
  EXPECT_EQ(Track_FindCurve(t, 7), nullptr);

  // The global object now holds the track, and the track in turn keeps its key store and both
  // curves alive through a collection.
  Store(GlobalObject, "track", t);
  Full();
  EXPECT_TRUE(Alive(t->GetKeyStore()));
  EXPECT_EQ(AnimCurveTable_LiveCount(), 2);
  Store(GlobalObject, "track", nullptr);
  // The id is copied out first because the collection frees the track.
  const int32_t id = t->id;
  Full();
  EXPECT_EQ(Track_FindById(id), nullptr);
  // The curve table does not keep its entries alive: with the track gone nothing else held the two
  // curves.
  EXPECT_EQ(AnimCurveTable_LiveCount(), 0);
}

TEST_F(TrackTest, AClipMaskTrackStartsWithoutMaskAndSubject) {
  auto* t = static_cast<CSequenceClipMaskTrack*>(Track_New(TRACK_TYPE_CLIPMASK));
  EXPECT_EQ(t->mask, nullptr);
  EXPECT_EQ(t->subject, nullptr);
}

}  // namespace
