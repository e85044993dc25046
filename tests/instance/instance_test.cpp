/*
 * Follows an instance through its life: creation from an object, registration by id, deactivation
 * and destruction. Creation copies the object's settings and enters the instance on the lists of
 * its object and of that object's ancestors. The id map, pending queues and collision tree hold
 * instances as well, and the tests check that deletion clears them all.
 */
#include "instance_test_support.h"

TEST_F(InstanceTest, NewInstanceStartsFromItsObject) {
  MakeSprite(0, 0, 0, 15, 15);
  // Sprite 0, mask 0, depth 7 and the three flags are set so that the instance can be seen to take
  // them from its object.
  MakeObject(3, 0, OBJECT_VISIBLE | OBJECT_SOLID | OBJECT_PERSISTENT, 7)->maskIndex = 0;
  CInstance* i = Make(3, 12.5f, -4.0f, 100001);
  EXPECT_EQ(i->id, 100001);
  EXPECT_EQ(i->objectIndex, 3);
  EXPECT_EQ(i->x, 12.5f);
  EXPECT_EQ(i->xstart, 12.5f);
  EXPECT_EQ(i->xprevious, 12.5f);
  EXPECT_EQ(i->ystart, -4.0f);
  EXPECT_EQ(i->imageSpeed, 1.0f);
  EXPECT_EQ(i->imageXScale, 1.0f);
  EXPECT_EQ(i->imageYScale, 1.0f);
  EXPECT_EQ(i->imageAlpha, 1.0f);
  EXPECT_EQ(i->imageBlend, 16777215u);
  EXPECT_EQ(i->gravityDirection, 270.0f);
  // -1 means the alarm is off.
  for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) EXPECT_EQ(i->alarms[a], -1);
  EXPECT_EQ(i->layer, -1);
  EXPECT_EQ(i->mouseState, 2);
  EXPECT_EQ(i->depth, 7.0f);
  EXPECT_EQ(i->maskIndex, 0);
  EXPECT_EQ(i->spriteIndex, 0);
  // Visible, solid and persistent come from the object. The dirty box flag is set by the creation,
  // since no box has been computed yet.
  EXPECT_EQ(i->flags & (INSTFLAG_VISIBLE | INSTFLAG_SOLID | INSTFLAG_PERSISTENT | INSTFLAG_BBOX_DIRTY),
            INSTFLAG_VISIBLE | INSTFLAG_SOLID | INSTFLAG_PERSISTENT | INSTFLAG_BBOX_DIRTY);
  EXPECT_EQ(i->m_objectKind, OBJECT_KIND_INSTANCE);
  ASSERT_NE(i->m_prototype, nullptr);
  EXPECT_STREQ(i->m_prototype->m_className, "[[Instance]]");
  // Instances share one prototype object instead of each having its own.
  EXPECT_EQ(Make(3)->m_prototype, i->m_prototype);
  EXPECT_TRUE(Object_HasInstance(Object_Get(3), i, true));
  EXPECT_TRUE(CollisionTree_IsDirty(i));  // solid
  EXPECT_EQ(i->pathState, nullptr);
}

TEST_F(InstanceTest, MissingObjectLeavesNoDefinition) {
  CInstance* minusOne = Make(-1);
  // An index of 0 is therefore no proof that the instance belongs to object 0; objectDef tells the
  // two cases apart.
  EXPECT_EQ(minusOne->objectIndex, 0);
  EXPECT_EQ(minusOne->objectDef, nullptr);
  CInstance* none = Make(42);
  EXPECT_EQ(none->objectIndex, 42);
  EXPECT_EQ(none->objectDef, nullptr);
  EXPECT_EQ(none->maskIndex, -1);
  EXPECT_EQ(none->spriteIndex, 0);
}

TEST_F(InstanceTest, ParentListsHoldDescendants) {
  CObject* parent = MakeObject(1);
  CObject* child = MakeObject(2);
  // The parent is set before the instance is made, so the creation can enter it on both objects'
  // lists.
  child->parent = parent;
  CInstance* i = Make(2);
  EXPECT_TRUE(Object_HasInstance(child, i, true));
  EXPECT_TRUE(Object_HasInstance(parent, i, false));
  // With true only the object's own instances count, and this one belongs to the child.
  EXPECT_FALSE(Object_HasInstance(parent, i, true));
  CInstance_Detach(i);
  EXPECT_FALSE(Object_HasInstance(parent, i, false));
  EXPECT_EQ(i->objectDef, nullptr);
}

TEST_F(InstanceTest, RegisteredIdChangeRekeysTheMap) {
  CInstance* i = Make(-1, 0, 0, 100005);
  // With false only the id field is written, so the map entry has to be added by hand.
  CInstance_SetId(i, 100005, false);
  InstanceMap_Add(100005, i);
  // Old and new id fall in the same bucket, so the entry leaves and enters the same chain.
  CInstance_SetId(i, 100517, true);  // same bucket as 100005
  EXPECT_EQ(InstanceMap_Find(100005), nullptr);
  EXPECT_EQ(InstanceMap_Find(100517), i);
  EXPECT_EQ(InstanceMap_Count(), 1);
  CInstance_SetId(i, 7, false);
  EXPECT_EQ(InstanceMap_Find(100517), i);  // without register only the field moves
}

TEST_F(InstanceTest, DestroyedInstanceLeavesEveryList) {
  MakeSprite(1, 0, 0, 7, 7);
  MakeObject(1, 1, OBJECT_NEW | OBJECT_SOLID);
  CInstance* i = Make(1, 0, 0, 100010);
  InstanceMap_Add(100010, i);
  Pending_Add(PENDING_DEPTH_CHANGE, i);
  // This puts the instance into the collision tree. Together with the id map and the depth queue,
  // the destructor then has an entry to remove in each place.
  CInstance_UpdateBBox(i, true);
  ASSERT_TRUE(i->flags & INSTFLAG_IN_COLLISION_TREE);
  CInstance_GetPathState(i);
  delete i;
  EXPECT_FALSE(RTree_GetEntry(i, nullptr));
  EXPECT_EQ(InstanceMap_Find(100010), nullptr);
  EXPECT_EQ(Pending_Count(PENDING_DEPTH_CHANGE), 0);
  // Both the object's own list and the one that includes descendants must be empty.
  EXPECT_EQ(Object_Get(1)->ownInstances.count, 0);
  EXPECT_EQ(Object_Get(1)->instances.count, 0);
}

TEST_F(InstanceTest, FreeAllDeletesTheMapsInstances) {
  for (int32_t id = 100000; id < 100600; id += 7) InstanceMap_Add(id, Make(-1, 0, 0, id));
  // This deletes the instances themselves, so the test must not delete them again.
  CInstance_FreeAll();
  EXPECT_EQ(InstanceMap_Count(), 0);
}

TEST_F(InstanceTest, DeactivationMarksCachesAndReactivationMarksTheBox) {
  MakeObject(1, -1, OBJECT_SOLID);
  CInstance* i = Make(1);
  RTree_RemoveInstance(i);  // off the dirty list
  g_InstanceListCacheDirty[0] = g_InstanceListCacheDirty[1] = false;
  // The call returns the flags from before the change: the bit is still clear here and set on the
  // second call.
  EXPECT_EQ(CInstance_SetDeactivated(i, true) & INSTFLAG_DEACTIVATED, 0u);
  EXPECT_TRUE(g_InstanceListCacheDirty[0] && g_InstanceListCacheDirty[1]);
  EXPECT_FALSE(CollisionTree_IsDirty(i));
  g_InstanceListCacheDirty[0] = false;
  // The instance is already deactivated, so nothing changes and the cache is not marked again.
  EXPECT_NE(CInstance_SetDeactivated(i, true) & INSTFLAG_DEACTIVATED, 0u);
  EXPECT_FALSE(g_InstanceListCacheDirty[0]);  // unchanged flags
  CInstance_SetDeactivated(i, false);
  // A solid instance that comes back needs its collision entry refreshed, while deactivating it
  // above left no such mark.
  EXPECT_TRUE(CollisionTree_IsDirty(i));
  EXPECT_FALSE(i->flags & INSTFLAG_DEACTIVATED);
}

TEST_F(InstanceTest, AlarmsOutsideTheRangeReadOffAndAreNotWritten) {
  CInstance* i = Make(-1);
  // 11 is the last valid alarm; 12 and -1 lie just outside on either side.
  CInstance_SetAlarm(i, 11, 30);
  CInstance_SetAlarm(i, 12, 99);
  CInstance_SetAlarm(i, -1, 99);
  EXPECT_EQ(CInstance_GetAlarm(i, 11), 30);
  EXPECT_EQ(CInstance_GetAlarm(i, 12), -1);
  EXPECT_EQ(CInstance_GetAlarm(i, -1), -1);
  // The writes outside the range must not have landed in another alarm.
  for (int32_t a = 0; a < 11; ++a) EXPECT_EQ(i->alarms[a], -1);
}
