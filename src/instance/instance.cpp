// CInstance construction, binding to an object definition, ids and destruction.
//
// An instance joins the object table when it is built and leaves it in the base destructor;
// on the way out it leaves every runner list it may still be on, so no list keeps a pointer
// to a deleted instance.
#include "instance/instance.h"

#include "instance/collision_tree.h"
#include "instance/instance_internal.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "platform/memory.h"
#include "value/game_header.h"
#include "value/gc.h"
#include "value/plain_object.h"
#include "value/variables.h"

namespace {

// Every entry starts out null and is filled piecemeal through Instance_SetLook, so code here tests
// an entry before calling it.
InstanceLook s_Look;

// Clearing the pointer makes a repeat call return at once, which matters because DetachWeakRefs
// and the destructor can both run on one instance.
void FreePhysics(CInstance* instance) {
  if (!instance->physicsObject) return;
  if (s_Look.destroyBody) s_Look.destroyBody(instance->physicsObject);
  instance->physicsObject = nullptr;
}

void FreeSkeleton(CInstance* instance) {
  if (!instance->skeleton) return;
  if (s_Look.freeSkeleton) s_Look.freeSkeleton(instance->skeleton);
  instance->skeleton = nullptr;
}

// Both definition pointers stay set, so a destructor that follows DetachWeakRefs asks for the same
// removal again. Object_RemoveInstance is also reached for instances bound with addToObjectList
// false, which were not listed here.
void LeaveObjectLists(CInstance* instance) {
  if (instance->objectDef) Object_RemoveInstance(instance->objectDef, instance);
  if (instance->previousObjectDef) Object_RemoveInstance(instance->previousObjectDef, instance);
}

void (*s_AddBuiltinAccessors)(CInstance* instance) = nullptr;

}  // namespace

void Instance_SetLook(const InstanceLook& part) {
  auto take = [](auto& entry, auto given) {
    // A null entry is skipped, so one module's install leaves the others' entries alone; it also
    // means an entry cannot be cleared this way.
    if (given) entry = given;
  };
  take(s_Look.sprite, part.sprite);
  take(s_Look.maskHits, part.maskHits);
  take(s_Look.masksOverlap, part.masksOverlap);
  take(s_Look.freeSkeleton, part.freeSkeleton);
  take(s_Look.copySkeleton, part.copySkeleton);
  take(s_Look.newSkeleton, part.newSkeleton);
  take(s_Look.skeletonBox, part.skeletonBox);
  take(s_Look.skeletonHits, part.skeletonHits);
  take(s_Look.skeletonTouches, part.skeletonTouches);
  take(s_Look.skeletonFrameCount, part.skeletonFrameCount);
  take(s_Look.followSkeletonFrames, part.followSkeletonFrames);
  take(s_Look.sequenceFramePosition, part.sequenceFramePosition);
  take(s_Look.sequenceStep, part.sequenceStep);
  take(s_Look.destroyBody, part.destroyBody);
}

const InstanceLook& Instance_Look() { return s_Look; }

bool Instance_LookSprite(int32_t index, LookSprite* out) { return s_Look.sprite && s_Look.sprite(index, out); }

bool Instance_SpriteExists(int32_t index) {
  LookSprite sprite;
  return Instance_LookSprite(index, &sprite);
}

void Instance_SetBuiltinAccessors(void (*add)(CInstance* instance)) { s_AddBuiltinAccessors = add; }

CInstance::CInstance(int32_t newId, int32_t newObjectIndex, bool addToObjectList, float newX, float newY)
    : KXObjectBase((uint32_t)VariableNames_InstanceCount(), VALUE_UNSET) {
  // CInstanceLink has no default values, so the links are set up before CInstance_SetObjectIndex
  // hands the instance to the bounding-box bookkeeping.
  InstanceLink_Init(&candidateLink);
  InstanceLink_Init(&dirtyLink);
  InstanceLink_Init(&withLink);
  creationSerial = Room_CurrentPass();
  // Binding runs while x, y and id still hold 0, so nothing called from it can rely on the final
  // position or id.
  CInstance_SetObjectIndex(this, newObjectIndex, addToObjectList);
  x = newX;
  y = newY;
  id = newId;
  xstart = xprevious = newX;
  ystart = yprevious = newY;
  for (int32_t& alarm : alarms) alarm = -1;
  ObjectTable_Register(this);
  // The generation and index range are set after ObjectTable_Register because the range update
  // reads m_tableIndex.
  m_generation = GC_CurrentGeneration();
  GC_UpdateIndexRange(m_generation, m_tableIndex);
  // The hook runs before the object kind and prototype are assigned below, so it cannot depend on
  // either.
  if ((g_GameHeader.flags & kHeaderFlagObjectSemantics) && s_AddBuiltinAccessors) s_AddBuiltinAccessors(this);
  m_objectKind = OBJECT_KIND_INSTANCE;
  m_prototype = InstancePrototype_Shared();
}

CInstance::~CInstance() {
  Instance_RemoveFromPendingLists(this);
  FreePhysics(this);
  MemoryManager::Free(pathState);
  pathState = nullptr;
  RTree_RemoveInstance(this);
  LeaveObjectLists(this);
  FreeSkeleton(this);
  sequenceInstance = nullptr;
  // The id map must never hand out a deleted instance.
  InstanceMap_Remove(id, this);
  ObjectTable_Unregister(this);
  RTree_RemoveInstance(this);
}

// The path record, the id map entry and the object table entry are left for the destructor, so the
// instance can still be found by id after this.
void CInstance::DetachWeakRefs() {
  KXObjectBase::DetachWeakRefs();
  Instance_RemoveFromPendingLists(this);
  FreePhysics(this);
  RTree_RemoveInstance(this);
  LeaveObjectLists(this);
  FreeSkeleton(this);
  RTree_RemoveInstance(this);
}

CInstance* CInstance_New(int32_t id, int32_t objectIndex, bool addToObjectList, float x, float y) {
  return new CInstance(id, objectIndex, addToObjectList, x, y);
}

// The solid and collision bits of a newly bound definition; the caller keeps the rest.
void Instance_ApplySolid(CInstance* instance, const CObject* object) {
  if (object->flags & OBJECT_SOLID) {
    instance->flags |= INSTFLAG_SOLID | INSTFLAG_BBOX_DIRTY;
    Instance_MarkBBoxDirty(instance);
    return;
  }
  instance->flags &= ~INSTFLAG_SOLID;
  // A non-solid instance stays in the collision tree if its object collides or the global switch
  // keeps all instances in; solid ones returned earlier.
  if (!Object_Collides(object) && !g_CollisionAllInstances) RTree_RemoveInstance(instance);
}

void Instance_ApplyObjectFlags(CInstance* instance, const CObject* object) {
  Instance_ApplySolid(instance, object);
  // Read only after Instance_ApplySolid has written its bits, or they would be lost on the store
  // below. For example, flags 0x50 with a solid, visible, non-persistent object become 0x78, then
  // 0x28 here, and end as 0x38.
  uint32_t f = instance->flags & ~(INSTFLAG_VISIBLE | INSTFLAG_PERSISTENT);
  if (object->flags & OBJECT_VISIBLE) f |= INSTFLAG_VISIBLE;
  if (object->flags & OBJECT_PERSISTENT) f |= INSTFLAG_PERSISTENT;
  instance->flags = f;
}

void CInstance_SetObjectIndex(CInstance* instance, int32_t objectIndex, bool addToObjectList) {
  instance->objectIndex = objectIndex;
  if (instance->objectDef) {
    Object_RemoveInstance(instance->objectDef, instance);
    instance->objectDef = nullptr;
  }
  // Only the stored index turns into 0; the lookup below still receives -1.
  if (objectIndex == -1) instance->objectIndex = 0;
  CObject* object = Object_Get(objectIndex);
  // With no definition found, the instance keeps its new index, a null objectDef and its former
  // mask, depth, sprite and flags.
  if (!object) return;
  instance->objectDef = object;
  if (addToObjectList) Object_AddInstance(object, instance);
  instance->maskIndex = object->maskIndex;
  instance->depth = object->depth;
  Instance_ApplyObjectFlags(instance, object);
  CInstance_SetSpriteIndex(instance, object->spriteIndex);
  instance->flags |= INSTFLAG_BBOX_DIRTY;
  Instance_MarkBBoxDirty(instance);
}

// Unlike DetachWeakRefs, this keeps the physics body and skeleton but clears both definition
// pointers, so later destruction skips the object lists.
void CInstance_Detach(CInstance* instance) {
  Instance_RemoveFromPendingLists(instance);
  RTree_RemoveInstance(instance);
  LeaveObjectLists(instance);
  instance->objectDef = nullptr;
  instance->previousObjectDef = nullptr;
}

uint32_t CInstance_SetDeactivated(CInstance* instance, bool deactivated) {
  uint32_t old = instance->flags;
  // Only a real reactivation marks the box, and it does so while the deactivated bit is still set
  // in flags.
  if (!deactivated && (old & INSTFLAG_DEACTIVATED)) Instance_MarkBBoxDirty(instance);
  instance->flags = deactivated ? (old | INSTFLAG_DEACTIVATED) : (old & ~INSTFLAG_DEACTIVATED);
  // Setting the state it already has leaves both list caches valid.
  if (instance->flags != old) g_InstanceListCacheDirty[0] = g_InstanceListCacheDirty[1] = true;
  return old;
}

void CInstance_SetId(CInstance* instance, int32_t newId, bool registerId) {
  // The old entry has to go before the id is overwritten, since removal looks it up by that id.
  // With registerId false the map is untouched and the caller keeps it in step.
  if (registerId) InstanceMap_Remove(instance->id, instance);
  instance->id = newId;
  if (registerId) InstanceMap_Add(newId, instance);
}

// Asks the map afresh each round instead of iterating, because each destructor also calls
// InstanceMap_Remove.
void CInstance_FreeAll() {
  while (CInstance* instance = InstanceMap_TakeAny()) delete instance;
}

InstancePathState* CInstance_GetPathState(CInstance* instance) {
  // Created once and then reused, so the returned pointer holds until the destructor frees the
  // record.
  if (!instance->pathState) {
    auto* s = (InstancePathState*)MemoryManager::Alloc(sizeof(InstancePathState), "Files/Object/Object_Instance",
                                                       __LINE__, true);
    s->pathIndex = -1;
    s->timelineIndex = -1;
    s->timelineSpeed = 1.0f;
    instance->pathState = s;
  }
  return instance->pathState;
}
