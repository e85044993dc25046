/*
 * Links a room's instances to the collision tree and settles one pair of touching instances.
 * Rebuild and Reset empty the tree and clear the in-tree bit of the room's instances with it,
 * since a bit left set would claim an entry that is gone. A query calls CollisionTree_EnsureTarget
 * first, which enters instances on demand and chooses between the tree and a one by one test.
 * Collision_ProcessPair tests a candidate pair precisely, then moves a solid pair back before its
 * events and forward again after them.
 */
#include "runner/collision_pass.h"

#include <initializer_list>

#include "instance/instance_iterator.h"
#include "instance/object.h"
#include "runner/event.h"
#include "runner/path.h"
#include "runner/room.h"

namespace {

void BackToPrevious(CInstance* instance) {
  CInstance_SetPosition(instance, instance->xprevious, instance->yprevious);
  if (instance->pathState) instance->pathState->pathPosition = instance->pathState->pathPositionPrevious;
}

}  // namespace

void Instances_MarkSpriteChanged(int32_t sprite) {
  if (!g_RunRoom) return;
  for (CInstance* list : {g_RunRoom->firstActive, g_RunRoom->firstDeactivated})
    for (CInstance* i = list; i; i = i->roomNext)
      if (i->spriteIndex == sprite) {
        i->flags |= INSTFLAG_BBOX_DIRTY;
        Instance_MarkBBoxDirty(i);
      }
}

void CollisionTree_Reset(CRoom* room) {
  CollisionTree_Clear();
  if (!room) return;
  for (CInstance* i = room->firstActive; i; i = i->roomNext) i->flags &= ~INSTFLAG_IN_COLLISION_TREE;
  for (CInstance* i = room->firstDeactivated; i; i = i->roomNext) i->flags &= ~INSTFLAG_IN_COLLISION_TREE;
}

int32_t CollisionTree_EnsureTarget(int32_t target, CObject** out) {
  if (out) *out = nullptr;
  if (target >= TARGET_FIRST_INSTANCE_ID) return kTargetSearchDirect;
  if (target == TARGET_ALL) {
    if (g_CollisionAllInstances) return kTargetSearchTree;
    // Set before the walk, so a later query on all returns above without entering anything twice.
    // Objects that already carry a collision flag are passed over; the rest are marked and their
    // own instances entered.
    g_CollisionAllInstances = true;
    for (int32_t k = 0; k < Object_Count(); ++k) {
      CObject* object = Object_Get(k);
      if (!object || (object->flags & (OBJECT_COLLISION_EVENTS | OBJECT_COLLIDES))) continue;
      object->flags |= OBJECT_COLLIDES;
      for (ObjectInstanceNode* n = object->ownInstances.head; n && n->instance; n = n->next)
        CollisionTree_EnterQueryTarget(n->instance, true);
    }
    return kTargetSearchTree;
  }
  CObject* object = target >= 0 ? Object_Get(target) : nullptr;
  if (out) *out = object;
  if (!object || object->instances.count == 0) return kTargetSearchNothing;
  // A handful of instances is quicker to test than a descent through every level.
  if (object->instances.count < RTree_Ensure()->Root()->level) return kTargetSearchDirect;
  if ((object->flags & (OBJECT_COLLISION_EVENTS | OBJECT_COLLIDES)) || g_CollisionAllInstances) return kTargetSearchTree;
  Object_MarkCollisionTarget(object);
  for (ObjectInstanceNode* n = object->instances.head; n && n->instance; n = n->next) CollisionTree_EnterQueryTarget(n->instance, false);
  return kTargetSearchTree;
}

void CollisionTree_Rebuild(CRoom* room, bool clearKept) {
  RTree_Clear();
  RTree_Ensure();
  if (!room) return;
  if (clearKept)
    for (int32_t k = 0; k < Object_Count(); ++k)
      if (CObject* object = Object_Get(k)) object->flags &= ~OBJECT_COLLIDES;
  for (CInstance* i = room->firstActive; i; i = i->roomNext) {
    i->flags = (i->flags & ~INSTFLAG_IN_COLLISION_TREE) | INSTFLAG_BBOX_DIRTY;
    Instance_MarkBBoxDirty(i);
    bool live = !(i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED));
    if (live && i->objectDef && (i->objectDef->flags & OBJECT_NEW)) CInstance_UpdateBBox(i, true);
  }
  for (CInstance* i = room->firstDeactivated; i; i = i->roomNext) i->flags &= ~INSTFLAG_IN_COLLISION_TREE;
}

void Collision_ProcessPair(const CollisionInstancePair& pair) {
  CInstance *a = pair.first, *b = pair.second;
  if (!CInstance_CollideInstance(a, b, true, false)) return;
  if ((a->flags | b->flags) & INSTFLAG_DEACTIVATED) return;
  CollisionTree_MarkCandidate(b);
  // With a solid in the pair both step back before the events: x 100 with xprevious 96 gives 96.
  // Afterwards hspeed 4 leads to 100 again, and if they still meet there, both end at 96.
  if ((a->flags | b->flags) & INSTFLAG_SOLID) {
    BackToPrevious(a);
    BackToPrevious(b);
  }
  Instance_PerformEventSafe(a, b, EVENT_COLLISION, b->objectIndex);
  Instance_PerformEventSafe(b, a, EVENT_COLLISION, a->objectIndex);
  // The flags are read afresh, because the events above can change them: a pair that is no longer
  // solid stays where the events left it.
  if (!((a->flags | b->flags) & INSTFLAG_SOLID)) return;
  for (CInstance* i : {a, b}) {
    CInstance_FollowPath(i);
    CInstance_SetPosition(i, i->x + i->hspeed, i->y + i->vspeed);
  }
  // The boxes must follow the move, or the test would answer for the old places.
  if (CInstance_CollideInstance(a, b, true, true)) {
    BackToPrevious(a);
    BackToPrevious(b);
  }
}
