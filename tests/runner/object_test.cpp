/*
 * Drives the object table through small definitions and checks what linking makes of them:
 * parents, inherited events, expanded collision events, instance lists and event lists. The
 * hierarchy tests name parents and add own events first and link second, since their checks read
 * what linking produced; event lists are built after that. The chunk tests instead assemble a
 * binary image word by word, or build a game from text, and look at the same table after a load.
 * Both kinds work on global state, so the fixtures' teardown matters as much as the checks.
 */
#include "instance/object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game_file_support.h"
#include "gamebuild.h"
#include "runner/object_chunk.h"
#include "runner_test_support.h"

namespace object_test {

using namespace runner_test;

namespace {

// ------------------------------------------------------------------ hierarchy and events

class ObjectHierarchy : public RunnerTest {
 protected:
  // grand(0) <- parent(1) <- child(2) <- grandchild(3); other(4) stands alone.
  static void MakeChain() {
    // Def takes an index and, optionally, the index of the parent, which stays a mere number until
    // Object_LinkHierarchy turns it into a pointer. Events must therefore be added between this
    // call and the linking for descendants to see them.
    Def(0);
    Def(1, 0);
    Def(2, 1);
    Def(3, 2);
    Def(4);
  }
};

TEST_F(ObjectHierarchy, NearestAncestorsEventIsInheritedAndOwnEventsKept) {
  MakeChain();
  // Step is defined at both 0 and 2, so 1 must get 0's entry while 3 must stop at 2's; draw sits
  // only at 1 and has to travel two levels down to 3. kNoteA and kNoteB give the two step handlers
  // different letters in the trace.
  CEvent* grandStep = Object_AddOwnEvent(Object_Get(0), EVENT_STEP, 0, Code(kNoteA));
  CEvent* childStep = Object_AddOwnEvent(Object_Get(2), EVENT_STEP, 0, Code(kNoteB));
  CEvent* parentDraw = Object_AddOwnEvent(Object_Get(1), EVENT_DRAW, 0, nullptr);
  Object_LinkHierarchy();

  EXPECT_EQ(CObject_GetEvent(Object_Get(1), EVENT_STEP, 0), grandStep);
  EXPECT_EQ(CObject_GetEvent(Object_Get(2), EVENT_STEP, 0), childStep);
  EXPECT_EQ(CObject_GetEvent(Object_Get(3), EVENT_STEP, 0), childStep);  // nearest ancestor
  EXPECT_EQ(CObject_GetEvent(Object_Get(3), EVENT_DRAW, 0), parentDraw);
  // The own look-up ignores what was inherited: 3 runs a step event but defines none.
  EXPECT_EQ(Object_GetOwnEvent(Object_Get(3), EVENT_STEP, 0), nullptr);
  EXPECT_EQ(Object_GetOwnEvent(Object_Get(2), EVENT_STEP, 0), childStep);
  EXPECT_FALSE(Object_HasEvent(Object_Get(4), EVENT_STEP, 0));

  // The reported event object of an inherited event is the ancestor that defined it.
  CInstance* i = Place(3, 100001);
  // The object passed in is 3, yet the trace must say obj=2, because the entry found for 3 belongs
  // to 2. The letter B confirms that 2's code ran and not 0's.
  PerformEvent(i, i, 3, EVENT_STEP, 0);
  ASSERT_EQ(Trace().size(), 1u);
  EXPECT_EQ(Trace()[0], "B obj=2 ev=3:0 self=100001");

  EXPECT_TRUE(CObject_HasAncestor(Object_Get(3), 0));
  EXPECT_FALSE(CObject_HasAncestor(Object_Get(3), 3));  // itself does not count
  EXPECT_FALSE(CObject_HasAncestor(Object_Get(1), 2));
  // Only direct children are counted: 1 has 2, while 3 belongs to 2.
  EXPECT_EQ(Object_Get(1)->children->Count(), 1);
}

TEST_F(ObjectHierarchy, CollisionEventsExpandToDescendantsUnlessNearerOneExists) {
  MakeChain();
  Def(5);  // the one who collides
  Def(6, 5);  // inherits 5's collision events
  // The subtype of a collision event is the index of the other object. 5 names 1 and 2, so linking
  // has to fill in 3 by walking from 3 towards the root: 2 is met before 1, and its event is
  // taken.
  CEvent* withParent = Object_AddOwnEvent(Object_Get(5), EVENT_COLLISION, 1, Code(kNoteA));
  CEvent* withChild = Object_AddOwnEvent(Object_Get(5), EVENT_COLLISION, 2, Code(kNoteB));
  Object_LinkHierarchy();

  CObject* o = Object_Get(5);
  EXPECT_EQ(CObject_GetEvent(o, EVENT_COLLISION, 1), withParent);
  EXPECT_EQ(CObject_GetEvent(o, EVENT_COLLISION, 2), withChild);  // explicit one wins
  EXPECT_EQ(CObject_GetEvent(o, EVENT_COLLISION, 3), withChild);  // ... for its subtree too
  EXPECT_EQ(CObject_GetEvent(o, EVENT_COLLISION, 0), nullptr);    // ancestors are not included
  // 6 defines nothing, and 3 is a subtype that 5 never named, so this entry needs both expansion
  // over the other object and inheritance from the colliding one.
  EXPECT_EQ(CObject_GetEvent(Object_Get(6), EVENT_COLLISION, 3), withChild);
  EXPECT_TRUE(o->flags & OBJECT_COLLISIONS_EXPANDED);
}

TEST_F(ObjectHierarchy, GrandchildrenOfTheOtherObjectGetTheParentsCollisionEvent) {
  MakeChain();
  Def(5);
  // With a single event on 1, nothing nearer stands in the way, and both 2 and 3 must share the
  // very same entry, not copies of it.
  CEvent* ev = Object_AddOwnEvent(Object_Get(5), EVENT_COLLISION, 1, nullptr);
  Object_LinkHierarchy();
  EXPECT_EQ(CObject_GetEvent(Object_Get(5), EVENT_COLLISION, 2), ev);
  EXPECT_EQ(CObject_GetEvent(Object_Get(5), EVENT_COLLISION, 3), ev);
}

TEST_F(ObjectHierarchy, ParentsThatNameNothingOrLoopAreNotLinked) {
  // Three ways to name no parent: an index far above the table, one inside no definition (7) and a
  // negative one. Each must leave the parent null and not index outside the table.
  Def(0, 100000);
  Def(1, 7);   // no definition
  // Whichever of the pair is linked first gets its parent, and the second would close the circle.
  // The check below therefore does not depend on the order: it asks only that exactly one of the
  // two pointers is null.
  Def(2, 3);   // 2 and 3 name each other
  Def(3, 2);
  Def(4, -5);
  Object_AddOwnEvent(Object_Get(2), EVENT_STEP, 0, nullptr);
  Object_LinkHierarchy();
  EXPECT_EQ(Object_Get(0)->parent, nullptr);
  EXPECT_EQ(Object_Get(1)->parent, nullptr);
  EXPECT_EQ(Object_Get(4)->parent, nullptr);
  // One link of the loop is made, the closing one is refused.
  EXPECT_NE(Object_Get(2)->parent == nullptr, Object_Get(3)->parent == nullptr);
  EXPECT_FALSE(CObject_HasAncestor(Object_Get(0), 100000));
}

TEST_F(ObjectHierarchy, RemovingInheritedEventsAndDeletingADefinitionLeaveNoStaleEntries) {
  MakeChain();
  Object_AddOwnEvent(Object_Get(0), EVENT_STEP, 0, Code(kNoteA));
  CEvent* own = Object_AddOwnEvent(Object_Get(2), EVENT_DRAW, 0, nullptr);
  Object_LinkHierarchy();
  // Inherited entries share the map with own ones, so removal has to tell them apart: step came
  // from 0 and goes, draw was defined by 2 itself and stays.
  Object_RemoveInheritedEvents(Object_Get(2));
  EXPECT_EQ(CObject_GetEvent(Object_Get(2), EVENT_STEP, 0), nullptr);
  EXPECT_EQ(CObject_GetEvent(Object_Get(2), EVENT_DRAW, 0), own);

  // Shows that 1 really holds 0's entry before the deletion, so that the null afterwards is the
  // work of Object_Delete. An entry left behind would point into a freed definition.
  ASSERT_NE(CObject_GetEvent(Object_Get(1), EVENT_STEP, 0), nullptr);
  EXPECT_TRUE(Object_Delete(0));
  EXPECT_EQ(CObject_GetEvent(Object_Get(1), EVENT_STEP, 0), nullptr);
  EXPECT_EQ(Object_Get(1)->parent, nullptr);
  // The slot is empty by now, so a second deletion reports false, and the name look-up gives a
  // placeholder text instead of a null pointer.
  EXPECT_FALSE(Object_Delete(0));
  EXPECT_STREQ(Object_GetName(0), "<undefined>");
}

TEST_F(ObjectHierarchy, ARetiredDefinitionLeavesTheTableAtOnceAndKeepsItsEventsUntilFreed) {
  MakeChain();
  CEvent* grandStep = Object_AddOwnEvent(Object_Get(0), EVENT_STEP, 0, Code(kNoteA));
  CEvent* childDraw = Object_AddOwnEvent(Object_Get(2), EVENT_DRAW, 0, Code(kNoteB));
  Object_LinkHierarchy();
  // This instance of 3 is also in the lists of 2, 1 and 0. Retiring 2 cuts the path from 3
  // upwards, so its entries in those lists have to go at that moment.
  CInstance* i = Make(3, 0, 0, 100001);
  CInstance* own = Make(2, 0, 0, 100002);  // the runner retires a definition once its own are destroyed
  // Once retired, 2 can't be reached through its index, so the pointer is taken beforehand. It is
  // valid until Object_FreeRetired below.
  CObject* child = Object_Get(2);
  ASSERT_TRUE(Object_Retire(2));
  own->objectDef = nullptr;  // as the runner's object_delete leaves a destroyed instance
  EXPECT_FALSE(Object_Exists(2));
  EXPECT_FALSE(Object_Retire(2));
  EXPECT_EQ(Object_Get(3)->parent, nullptr);
  EXPECT_EQ(CObject_GetEvent(Object_Get(3), EVENT_DRAW, 0), nullptr);
  EXPECT_EQ(child->instances.count, 0);
  // Only the memberships above 3 are dropped. The instance stays in the list of its own object,
  // which is still in the table.
  EXPECT_TRUE(Object_HasInstance(Object_Get(3), i, true));
  // Neither its instances nor its descendants' are left in its ancestors' lists, which they
  // could not leave any more.
  for (int32_t o = 0; o <= 1; ++o) EXPECT_EQ(Object_Get(o)->instances.count, 0) << o;
  // What it defined and inherited stays while it waits: one of its events may be running.
  EXPECT_EQ(CObject_GetEvent(child, EVENT_DRAW, 0), childDraw);
  // The step entry was inherited from 0, so it points to an event that 0 owns. That is why
  // deleting 0 next must also reach definitions that are no longer in the table.
  EXPECT_EQ(CObject_GetEvent(child, EVENT_STEP, 0), grandStep);
  // An ancestor freed meanwhile takes its events out of the waiting definition too.
  EXPECT_TRUE(Object_Delete(0));
  EXPECT_EQ(CObject_GetEvent(child, EVENT_STEP, 0), nullptr);
  // From here on child is a dangling pointer and must not be read; the last check goes through 3
  // instead.
  Object_FreeRetired();
  EXPECT_TRUE(Object_HasInstance(Object_Get(3), i, true));
}

TEST_F(ObjectHierarchy, InstancesJoinTheAllListsOfEveryAncestor) {
  MakeChain();
  Object_LinkHierarchy();
  CInstance* i = Make(3, 0, 0, 100001);
  // The last argument picks the list: false asks for instances of the object or its descendants,
  // true for those made of exactly that object. An instance of 3 is thus found at 2 with false but
  // not with true.
  for (int32_t o = 0; o <= 3; ++o) EXPECT_TRUE(Object_HasInstance(Object_Get(o), i, false)) << o;
  EXPECT_TRUE(Object_HasInstance(Object_Get(3), i, true));
  EXPECT_FALSE(Object_HasInstance(Object_Get(2), i, true));
  // Removal starts at the object the instance was made of and has to undo the entries in all four
  // definitions, not just in 3.
  Object_RemoveInstance(Object_Get(3), i);
  for (int32_t o = 0; o <= 3; ++o) EXPECT_EQ(Object_Get(o)->instances.count, 0) << o;
  Object_AddInstance(Object_Get(3), i);  // back, so the instance leaves cleanly
}

// Copies the list from head to tail, so that a comparison checks order and repeated entries and
// not just membership.
std::vector<CInstance*> ListOf(const ObjectInstanceList& list) {
  std::vector<CInstance*> out;
  for (const ObjectInstanceNode* n = list.head; n; n = n->next) out.push_back(n->instance);
  return out;
}

TEST_F(ObjectHierarchy, LeavingAnObjectUnlinksOnlyThatMembershipAndKeepsTheOthersInOrder) {
  MakeChain();
  Object_LinkHierarchy();
  CInstance* a = Make(3, 0, 0, 100001);
  CInstance* b = Make(3, 0, 0, 100002);
  CInstance* c = Make(2, 0, 0, 100003);
  // b is now in the lists of 2, 1 and 0 twice or more by way of two memberships: once through 3
  // and once through 2 directly. Joining appends, so 1 lists a, b, c, b, where the first b came
  // from 3.
  Object_AddInstance(Object_Get(2), b);  // b also sits in 2's lists, as during an object change
  EXPECT_EQ(ListOf(Object_Get(1)->instances), (std::vector<CInstance*>{a, b, c, b}));

  Object_RemoveInstance(Object_Get(3), b);
  EXPECT_EQ(ListOf(Object_Get(3)->instances), (std::vector<CInstance*>{a}));
  // The first b is gone and the second stays in place. Removing by instance pointer alone could
  // take the wrong one, or both, and change the order in which instances are visited.
  EXPECT_EQ(ListOf(Object_Get(1)->instances), (std::vector<CInstance*>{a, c, b}));
  EXPECT_EQ(ListOf(Object_Get(2)->ownInstances), (std::vector<CInstance*>{c, b}));
  EXPECT_TRUE(Object_HasInstance(Object_Get(0), b, false));

  Object_RemoveInstance(Object_Get(2), b);
  EXPECT_EQ(ListOf(Object_Get(0)->instances), (std::vector<CInstance*>{a, c}));
  // With its last membership gone, the instance's own chain of nodes must be empty too, or it
  // would still refer to nodes that have been unlinked.
  EXPECT_EQ(b->objectNodes, nullptr);
  Object_AddInstance(Object_Get(3), b);  // back, so every instance leaves cleanly
}

TEST_F(ObjectHierarchy, EventListsHoldEachObjectOnceInIndexOrder) {
  MakeChain();
  // 1 passes this event on to 2 and 3, and 4 defines its own, so the list for step 2 must hold 1,
  // 2, 3, 4: heirs count like definers.
  Object_AddOwnEvent(Object_Get(1), EVENT_STEP, 2, nullptr);
  Object_AddOwnEvent(Object_Get(4), EVENT_STEP, 2, nullptr);
  Object_AddOwnEvent(Object_Get(4), EVENT_ALARM, 12, nullptr);
  Object_AddOwnEvent(Object_Get(4), EVENT_ALARM, 13, nullptr);  // beyond the built range
  Object_AddOwnEvent(Object_Get(4), EVENT_COLLISION, 1, nullptr);
  Object_LinkHierarchy();
  Object_BuildEventLists();
  // This has to be an assertion: the next lines read four elements through a bare pointer, which a
  // shorter list would not cover.
  ASSERT_EQ(Object_EventListCount(EVENT_STEP, 2), 4);
  const int32_t* list = Object_EventList(EVENT_STEP, 2);
  EXPECT_EQ(std::vector<int32_t>(list, list + 4), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Object_EventListCount(EVENT_ALARM, 12), 1);
  EXPECT_EQ(Object_EventListCount(EVENT_ALARM, 13), 0);
  EXPECT_EQ(Object_EventListCount(EVENT_COLLISION, 1), 0);  // collision passes use the maps
  // Collision pairs: 4 with 1, and with 1's descendants through expansion.
  EXPECT_TRUE(Object_Get(4)->flags & OBJECT_COLLISION_EVENTS);
  // 3 defines no collision event and inherits none. It is marked because it is the target of 4's
  // event through its ancestor 1, so the flag covers both sides of a pair.
  EXPECT_TRUE(Object_Get(3)->flags & OBJECT_COLLISION_EVENTS);
  // The three pairs are 4 with 1, 4 with 2 and 4 with 3. Each is kept once, with the definer as a
  // and the target as b.
  EXPECT_EQ(Object_CollisionPairCount(), 3);  // the header's function mask asks for pairs
  EXPECT_EQ(Object_CollisionPairs()[0].a, 4);
  EXPECT_EQ(Object_CollisionPairs()[0].b, 1);
  // Rebuilt lists keep their arrays and reflect the change.
  Object_Delete(4);
  Object_BuildEventLists();
  // With 4 gone, 1, 2 and 3 remain for step 2.
  EXPECT_EQ(Object_EventListCount(EVENT_STEP, 2), 3);
}

TEST_F(ObjectHierarchy, CollisionTargetMarkStopsAtCollidingObjects) {
  MakeChain();
  Object_LinkHierarchy();
  // Set by hand after linking, as no event here would cause it. The mark runs down 0, 1 and must
  // halt at 2, so 3 stays unmarked although it carries no such flag itself.
  Object_Get(2)->flags |= OBJECT_COLLISION_EVENTS;
  Object_MarkCollisionTarget(Object_Get(0));
  EXPECT_TRUE(Object_Get(0)->flags & OBJECT_COLLIDES);
  EXPECT_TRUE(Object_Get(1)->flags & OBJECT_COLLIDES);
  EXPECT_FALSE(Object_Get(2)->flags & OBJECT_COLLIDES);
  EXPECT_FALSE(Object_Get(3)->flags & OBJECT_COLLIDES);
}

TEST(ObjectEventKey, HashIsTheHighWordOfTheGoldenProductPlusOne) {
  // The type fills the high 32 bits and the subtype the low 32, so pairs such as (3, 2) and (2, 3)
  // get different keys.
  uint64_t key = Event_Key(3, 2);
  EXPECT_EQ(key, 0x0000000300000002ull);
  // For this key the high word of the wrapped 64-bit product is 0xBA4E6871; adding one gives
  // 0xBA4E6872, and clearing the top bit gives 0x3A4E6872. The mask keeps the hash non-negative
  // when it is held as a signed number.
  uint32_t expected = ((uint32_t)((key * 0x9E3779B97F4A7C55ull) >> 32) + 1u) & 0x7FFFFFFFu;
  EXPECT_EQ((uint32_t)EventKeyTraits::Hash(key), expected);
}

// ------------------------------------------------------------------ the object chunk

// A hand-made image: the chunk body and its entries at absolute offsets.
struct ObjtImage {
  // Eight filler bytes come first so that nothing real is ever placed at offset 0, which the image
  // uses for an absent object or name.
  std::vector<uint8_t> b = std::vector<uint8_t>(8, 0);
  uint32_t Pos() const { return (uint32_t)b.size(); }
  // Returns the offset of the word just written, so that a caller can leave a zero there and patch
  // it when the target's position is known.
  uint32_t U32(uint32_t v) {
    uint32_t at = Pos();
    b.insert(b.end(), (uint8_t*)&v, (uint8_t*)&v + 4);
    return at;
  }
  // Stores the bits of the float unchanged; converting to an integer would lose the fraction.
  uint32_t F32(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return U32(v);
  }
  // The offset must belong to a word already written, as nothing checks it. Offsets are used and
  // not pointers because appending may move the buffer.
  void Patch(uint32_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
  // Writes the terminating zero as well, then pads to a multiple of four to keep later words
  // aligned: "obj_ball" needs 9 bytes and takes 12.
  uint32_t Str(const char* s) {
    uint32_t at = Pos();
    b.insert(b.end(), s, s + strlen(s) + 1);
    while (b.size() % 4) b.push_back(0);
    return at;
  }
  // One event of type 3 (step) subtype 0 whose action names the code index; no events when
  // code is -2.
  void Events(int32_t code) {
    U32(4);  // four types
    uint32_t slots = Pos();
    // One offset per type is reserved here and filled in by the loop below, just before that
    // type's block is written. Types without events still get a block, holding a count of zero.
    for (int t = 0; t < 4; ++t) U32(0);
    for (int t = 0; t < 4; ++t) {
      Patch(slots + 4 * t, Pos());
      bool step = t == 3 && code != -2;
      U32(step ? 1 : 0);
      if (!step) continue;
      uint32_t entrySlot = U32(0);
      Patch(entrySlot, Pos());
      // Subtype 0 and one action, followed by the offset of that action.
      U32(0), U32(1);
      uint32_t action = U32(0);
      Patch(action, Pos());
      // Eight zero words precede the code index, which makes the index the ninth word of the
      // action and the last word of the whole block. A test below relies on this to change it from
      // the end of the image.
      for (int w = 0; w < 8; ++w) U32(0);
      U32((uint32_t)code);
    }
  }
};

class ObjectChunk : public RunnerTest {
 protected:
  // The image was a local of the test body and is gone by now, so the global pointer to it is
  // cleared before the base class does its own cleaning.
  void TearDown() override {
    g_GameData = GameDataImage();
    RunnerTest::TearDown();
  }
  // Points the global game data at the image and reads from body to its end. The image start is
  // passed separately because the offsets inside count from there, not from the chunk. With a code
  // count of 4, indexes 0 to 3 are valid.
  bool Read(ObjtImage& img, uint32_t body, uint8_t version, bool code) {
    g_GameData.base = img.b.data();
    g_GameData.size = (uint32_t)img.b.size();
    g_GameData.bytecodeVersion = version;
    g_GameData.codePresent = code;
    g_GameData.codeCount = 4;
    return Object_ReadChunk(img.b.data() + body, g_GameData.size - body, img.b.data());
  }
};

TEST_F(ObjectChunk, VersionEightPhysicsDefaultsGapsAndTheInternalObject) {
  ObjtImage img;
  uint32_t name = img.Str("obj_ball");
  uint32_t body = img.U32(3);
  uint32_t slots = img.Pos();
  img.U32(0), img.U32(0), img.U32(0);
  // Slot 1 is skipped and keeps its zero, which makes it a gap: the index stays taken but no
  // object exists there.
  for (int32_t i : {0, 2}) {
    img.Patch(slots + 4 * i, img.Pos());
    img.U32(name), img.U32(0x80000005u), img.U32(0), img.U32(1), img.U32((uint32_t)-10), img.U32(1);
    // Object 2 names 0 as its parent; 0 itself has -1, meaning none.
    img.U32(i == 2 ? 0 : (uint32_t)-1), img.U32((uint32_t)-1);
    img.U32(1), img.U32(0), img.U32(0), img.F32(0.5f), img.F32(0.1f), img.U32(3), img.F32(0.1f), img.F32(0.2f);
    img.U32(1), img.F32(16.0f), img.F32(17.0f);  // one shape point
    img.Events(2);
  }
  ASSERT_TRUE(Read(img, body, 8, true)) << GameFile_LastError();
  // Three slots from the chunk, the gap included, plus the internal object, which is appended
  // after them and so gets index 3, also used in its name.
  EXPECT_EQ(Object_Count(), 4);
  EXPECT_FALSE(Object_Exists(1));
  EXPECT_EQ(Object_InternalIndex(), 3);
  EXPECT_STREQ(Object_GetName(3), "__KXInternalObject__3");
  EXPECT_EQ(Object_Find("__KXInternalObject__3"), 3);
  // Both objects carry this name, and the search gives the lower index.
  EXPECT_EQ(Object_Find("obj_ball"), 0);
  CObject* o = Object_Get(0);
  EXPECT_EQ(o->spriteIndex, 5);  // bit 31 moves to the overlay marker
  // The expansion flag comes from linking and not from the entry, so it is masked out before the
  // exact comparison.
  EXPECT_EQ(o->flags & ~OBJECT_COLLISIONS_EXPANDED, OBJECT_NEW | OBJECT_SOLID | OBJECT_PERSISTENT);
  EXPECT_EQ(o->depth, -10);
  EXPECT_TRUE(o->physics.usesPhysics);
  EXPECT_FLOAT_EQ(o->physics.friction, 0.2f);
  EXPECT_TRUE(o->physics.awake);
  EXPECT_FALSE(o->physics.kinematic);
  ASSERT_EQ(o->physics.shapePointCount, 1);
  EXPECT_FLOAT_EQ(o->physics.shapePoints[0].y, 17.0f);
  EXPECT_EQ(o->physics.collisionGroup, 3);
  EXPECT_EQ(Object_Get(2)->parent, o);
  CEvent* ev = Object_GetOwnEvent(o, EVENT_STEP, 0);
  ASSERT_NE(ev, nullptr);
  ASSERT_NE(ev->code, nullptr);
  EXPECT_EQ(ev->code->m_index, 2);
  // 2 has a step event of its own, so its parent's must not replace it.
  EXPECT_EQ(CObject_GetEvent(Object_Get(2), EVENT_STEP, 0), Object_GetOwnEvent(Object_Get(2), EVENT_STEP, 0));
}

TEST_F(ObjectChunk, WithoutCodeEventsHaveNoCodeAndBadReferencesFailTheLoad) {
  ObjtImage img;
  uint32_t body = img.U32(1);
  uint32_t slot = img.U32(0);
  img.Patch(slot, img.Pos());
  // A version 5 entry goes straight from these eight words to the events, with no physics block
  // between. The name offset is 0 and reads as an empty name.
  img.U32(0), img.U32((uint32_t)-1), img.U32(1), img.U32(0), img.U32(0), img.U32(0), img.U32((uint32_t)-1),
      img.U32((uint32_t)-1);
  // Index 3 would be valid, but the read below says no code is present: the event must still
  // exist, with a null code pointer.
  img.Events(3);
  ASSERT_TRUE(Read(img, body, 5, false));
  CEvent* ev = Object_GetOwnEvent(Object_Get(0), EVENT_STEP, 0);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->code, nullptr);
  EXPECT_EQ(Object_GetName(0), std::string(""));
  // An empty entry runs as a no-op.
  PerformEvent(nullptr, nullptr, 0, EVENT_STEP, 0);
  EXPECT_EQ(Event_NestingDepth(), 0);

  // Code index beyond the code chunk.
  Object_FreeAll();
  // The last word of the image is the code index, and its lowest byte comes first, so 3 becomes 9.
  // With code present and four entries, the read must now refuse it.
  img.b[img.b.size() - 4] = 9;
  EXPECT_FALSE(Read(img, body, 5, true));
  EXPECT_NE(std::string(GameFile_LastError()).find("names code 9"), std::string::npos);

  // Every truncation of the chunk fails cleanly.
  for (uint32_t cut = body + 4; cut < img.Pos(); cut += 4) {
    // Empties the table each round, so that no cut is read on top of what an earlier one left.
    Object_FreeAll();
    ObjtImage shorter = img;
    shorter.b.resize(cut);
    g_GameData.codeCount = 4;
    // Code is absent here, as in the read that succeeded above, so the index 9 still in the image
    // is not what fails: only the missing bytes are.
    EXPECT_FALSE(Read(shorter, body, 5, false)) << cut;
  }
}

// ------------------------------------------------------------------ built games

TEST_F(ObjectChunk, BuiltGameResolvesParentsAndInheritsEvents) {
  // Indexes follow the order in the text: base 0, mid 1, leaf 2. Only base defines step, and its
  // collision event names itself.
  const char* source = R"(
.game name=objects
.object obj_base
.event step
    exit.i
.event collision obj_base
    exit.i
.object obj_mid parent=obj_base
.object obj_leaf parent=obj_mid
.event create
    exit.i
.room rm
)";
  gamebuild::Output out;
  std::string error;
  ASSERT_TRUE(gamebuild::Build(source, ".", gamebuild::Damage::None, &out, &error)) << error;
  game_file_test::LoadedGame game(out.game);
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  EXPECT_EQ(Object_Count(), 4);
  EXPECT_STREQ(Object_GetName(3), "__KXInternalObject__3");
  CObject* leaf = Object_Get(2);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->parent, Object_Get(1));
  CEvent* step = CObject_GetEvent(leaf, EVENT_STEP, 0);
  ASSERT_NE(step, nullptr);
  // The entry found through leaf still records 0 as the definer, two levels up.
  EXPECT_EQ(step->objectIndex, 0);
  // The base's collision with itself covers its descendants, in every map.
  EXPECT_EQ(CObject_GetEvent(Object_Get(0), EVENT_COLLISION, 2), CObject_GetEvent(Object_Get(0), EVENT_COLLISION, 0));
  // Leaf has no collision event. It inherits base's, and subtype 1 exists only because base's
  // event with 0 was expanded to mid.
  EXPECT_NE(CObject_GetEvent(leaf, EVENT_COLLISION, 1), nullptr);
  g_RunRoom = nullptr;
}

}  // namespace

}  // namespace object_test
