/*
 * Covers two ways an instance takes on another identity: changing its object and copying from
 * another instance. CInstance_ChangeObject updates the instance's own fields at once but leaves
 * the per-object lists alone, and Pending_ApplyObjectChanges later moves the instance between
 * them, so the tests look at the state on both sides of that call. g_GameHeader.newFormat decides
 * whether the depth follows the new object. The last test checks which parts of a copy are shared
 * through a reference count and which are duplicated.
 */
#include "instance_test_support.h"
#include "value/array.h"
#include "value/variables.h"

namespace {

constexpr int32_t kVarA = VARID_NAMED_BASE + 1;
constexpr int32_t kVarB = VARID_NAMED_BASE + 2;

}  // namespace

TEST_F(InstanceTest, ObjectChangeIsDeferredUntilApplied) {
  MakeSprite(5, 0, 0, 3, 3);
  CObject* a = MakeObject(1, -1, OBJECT_VISIBLE, 10);
  CObject* b = MakeObject(2, 5, OBJECT_SOLID, 20);
  MakeObject(3);
  g_GameHeader.newFormat = true;
  CInstance* i = Make(1);
  CInstance_ChangeObject(i, 2);
  // Repeating the same change must not queue the instance twice or replace the previous object
  // with object 2.
  CInstance_ChangeObject(i, 2);
  EXPECT_EQ(Pending_Count(PENDING_OBJECT_CHANGE), 1);
  EXPECT_EQ(i->previousObjectDef, a);
  EXPECT_EQ(i->objectDef, b);
  EXPECT_EQ(i->spriteIndex, 5);
  EXPECT_EQ(i->depth, 10.0f);  // newer format keeps the depth
  EXPECT_TRUE(i->flags & INSTFLAG_SOLID);
  EXPECT_FALSE(i->flags & INSTFLAG_VISIBLE);
  EXPECT_TRUE(i->flags & INSTFLAG_CHANGE_PENDING);
  // The fields already name object 2, but the lists still answer for object 1 until the change is
  // applied.
  EXPECT_TRUE(Object_HasInstance(a, i, true));
  EXPECT_FALSE(Object_HasInstance(b, i, true));
  CInstance_ChangeObject(i, 3);
  // The instance is still on object 1's lists and was never put on object 2's, so the previous
  // object has to remain a for the removal to look in the right place.
  EXPECT_EQ(i->previousObjectDef, a);  // the first previous object stays
  Pending_ApplyObjectChanges();
  EXPECT_FALSE(Object_HasInstance(a, i, true));
  EXPECT_TRUE(Object_HasInstance(Object_Get(3), i, true));
  EXPECT_EQ(i->previousObjectDef, nullptr);
  EXPECT_FALSE(i->flags & INSTFLAG_CHANGE_PENDING);
  EXPECT_EQ(Pending_Count(PENDING_DEPTH_CHANGE), 0);
}

TEST_F(InstanceTest, ObjectChangeToNothingOnlyLeavesTheOldLists) {
  CObject* a = MakeObject(1);
  CInstance* i = Make(1);
  // No object 77 exists. The index is stored anyway and the definition becomes null, so code
  // holding the instance has to check objectDef.
  CInstance_ChangeObject(i, 77);
  EXPECT_EQ(i->objectDef, nullptr);
  EXPECT_EQ(i->objectIndex, 77);
  Pending_ApplyObjectChanges();
  // Passing false asks the list that also holds descendants' instances, so the instance must be
  // gone from there too and not just from the object's own list.
  EXPECT_FALSE(Object_HasInstance(a, i, false));
  EXPECT_EQ(i->objectDef, nullptr);
}

TEST_F(InstanceTest, OlderFormatChangeTakesTheDepthAndQueuesIt) {
  MakeObject(1, -1, 0, 10);
  MakeObject(2, -1, 0, 20);
  g_GameHeader.newFormat = false;
  CInstance* i = Make(1);
  CInstance_ChangeObject(i, 2);
  // The new depth shows before anything is applied. Only the place in the room's order waits,
  // through the depth queue.
  EXPECT_EQ(i->depth, 20.0f);
  EXPECT_TRUE(Pending_Contains(PENDING_DEPTH_CHANGE, i));
}

TEST_F(InstanceTest, AppliedChangeReinsertsAfterEqualDepths) {
  MakeObject(1, -1, 0, 0);
  MakeObject(2, -1, 0, 5);
  g_GameHeader.newFormat = false;
  CRoom room;
  g_RunRoom = &room;
  CInstance* low = Make(1);
  low->depth = -5;
  CInstance* mid = Make(2);
  CInstance* high = Make(1);
  high->depth = 10;
  // Inserted out of order on purpose: depths 10, -5, 5 must end up sorted as low, mid, high.
  for (CInstance* i : {high, low, mid}) Room_InsertInstanceByDepth(&room, i);
  CInstance* moved = Make(1);
  Room_InsertInstanceByDepth(&room, moved);  // depth 0
  CInstance_ChangeObject(moved, 2);          // depth 5, like mid
  // Before this call moved sits at depth 0, between low and mid. Reinserted at depth 5 it goes
  // behind mid, which was there first with the same depth.
  Pending_ApplyObjectChanges();
  CInstance* order[4];
  int32_t n = 0;
  // The bound on n keeps a list that is too long from writing past order; activeCount then shows
  // the surplus.
  for (CInstance* i = room.firstActive; i && n < 4; i = i->roomNext) order[n++] = i;
  ASSERT_EQ(n, 4);
  EXPECT_EQ(room.activeCount, 4);
  EXPECT_EQ(order[0], low);
  EXPECT_EQ(order[1], mid);
  EXPECT_EQ(order[2], moved);
  EXPECT_EQ(order[3], high);
  EXPECT_EQ(room.lastActive, high);
  EXPECT_EQ(moved->listDepth, 5.0f);
  // room lives on this test's stack, so the global pointer must not outlast it.
  g_RunRoom = nullptr;
}

TEST_F(InstanceTest, CopyTakesStateVariablesAndPath) {
  MakeSprite(1, 0, 0, 7, 7);
  CObject* object = MakeObject(1, 1);
  CInstance* src = Make(1, 12, 34, 100001);
  src->speed = 3;
  src->alarms[0] = 5;
  src->layer = 4;
  // Index -1 starts no path. The state is then filled by hand, to give the copy values that differ
  // from the defaults.
  CInstance_StartPath(src, -1, true, 0, 0, 1, 0);
  InstancePathState* p = CInstance_GetPathState(src);
  p->pathOriginX = 60;
  p->pathPosition = 0.25f;
  RValue* text = KXObjectBase_GetCell(src, kVarA);
  RValue_InitString(text, "shared");
  RValue* array = KXObjectBase_GetCell(src, kVarB);
  RefDynamicArrayOfRValue* shared = RefArray_New();
  RefArray_IncRef(shared);
  RValue_SetArray(array, shared);
  // Read after the cell took the array, so the check below depends only on the copy adding one
  // reference.
  int32_t arrayRefs = array->arr->m_refCount;

  // Made without an object, so the definition and the list entry checked below can only come from
  // the copy.
  CInstance* dst = Make(-1, 0, 0, 100002);
  RValue_SetReal(KXObjectBase_GetCell(dst, VARID_NAMED_BASE + 9), 1);  // replaced by the copy
  CInstance_CopyFrom(dst, src, true);
  EXPECT_EQ(dst->x, 12.0f);
  EXPECT_EQ(dst->speed, 3.0f);
  EXPECT_EQ(dst->alarms[0], 5);
  EXPECT_EQ(dst->layer, 4);
  EXPECT_EQ(dst->objectDef, object);
  EXPECT_TRUE(Object_HasInstance(object, dst, true));
  EXPECT_EQ(dst->flags, src->flags);
  ASSERT_NE(dst->pathState, nullptr);
  // The path state is duplicated, not shared: each instance advances along its path on its own.
  EXPECT_NE(dst->pathState, src->pathState);
  EXPECT_EQ(dst->pathState->pathOriginX, 60.0f);
  EXPECT_EQ(dst->pathState->pathPosition, 0.25f);
  EXPECT_EQ(KXObjectBase_FindSlot(dst, kVarA)->str, text->str);  // shared holder
  // One reference for the cell in src and one for the cell in dst.
  EXPECT_EQ(text->str->refCount, 2);
  EXPECT_EQ(KXObjectBase_FindSlot(dst, kVarB)->arr, array->arr);
  EXPECT_EQ(array->arr->m_refCount, arrayRefs + 1);
  EXPECT_EQ(KXObjectBase_FindSlot(dst, VARID_NAMED_BASE + 9), nullptr);
}
