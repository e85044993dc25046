// Object change (deferred until the runner core applies its pending array) and the copy of
// one instance's whole state onto another.
//
// Invariant: while INSTFLAG_CHANGE_PENDING is set the instance is still on the lists of
// previousObjectDef (the definition it had before the first pending change) and on the
// pending object-change array exactly once.
#include "instance/instance_internal.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "platform/memory.h"
#include "value/array.h"
#include "value/game_header.h"
#include "value/gc.h"

namespace {

// Hooks into the room code. Each is tested before it is called, so instances can change object
// while none are set.
InstanceRoomLink s_RoomLink;

void FreePropertyMap(KXObjectBase* object) {
  PropertyMap* map = object->m_map;
  if (!map) return;
  PropertyMap::Element* e = map->Elements();
  for (int32_t i = 0; i < map->Capacity(); ++i) {
    // Slots without a positive hash hold no entry, so their value pointer must not be touched.
    if (e[i].hash <= 0) continue;
    // The cell owns its value: what the value refers to is released first, then the cell itself.
    RValue_Release(e[i].value);
    RValueCell_Free(e[i].value, nullptr, nullptr);
  }
  delete map;
  object->m_map = nullptr;
}

// dst's variables become shared copies of src's, in src's map order.
void CopyProperties(CInstance* dst, const CInstance* src) {
  // A source without variables leaves dst's own in place. Otherwise dst's map is freed before
  // src's is read, so the two must be different instances.
  if (!src->m_map) return;
  FreePropertyMap(dst);
  dst->m_map = new PropertyMap(8);
  PropertyMap::Element* e = src->m_map->Elements();
  for (int32_t i = 0; i < src->m_map->Capacity(); ++i) {
    if (e[i].hash <= 0) continue;
    // Each variable gets its own cell, because FreePropertyMap frees the cells of whichever map
    // holds them.
    RValue* cell = RValueCell_Alloc();
    RValue_CopyShared(cell, e[i].value);
    uint32_t kind = RValue_Kind(cell);
    // dst now refers to this object or array, and the collector must learn of a reference stored
    // outside its own marking.
    if (kind == VALUE_OBJECT && cell->obj) GC_WriteBarrier(dst, cell->obj);
    if (kind == VALUE_ARRAY && cell->arr) GC_WriteBarrier(dst, cell->arr);
    dst->m_map->Insert(e[i].key, cell);
  }
}

void CopyPathState(CInstance* dst, const CInstance* src) {
  if (!src->pathState) return;
  InstancePathState* p = CInstance_GetPathState(dst);
  *p = *src->pathState;
  // The copied position is kept within 0 to 1; 1.2 becomes 1.
  p->pathPosition = p->pathPosition < 0.0f ? 0.0f : (p->pathPosition > 1.0f ? 1.0f : p->pathPosition);
}

void CopySkeleton(CInstance* dst, const CInstance* src) {
  const InstanceLook& look = Instance_Look();
  if (!src->skeleton || !look.copySkeleton) return;
  // dst's old skeleton is released before its pointer is overwritten, which would otherwise lose
  // it.
  if (dst->skeleton && look.freeSkeleton) look.freeSkeleton(dst->skeleton);
  dst->skeleton = look.copySkeleton(src->skeleton);
}

}  // namespace

void Instance_SetRoomLink(const InstanceRoomLink& link) { s_RoomLink = link; }
const InstanceRoomLink& Instance_RoomLink() { return s_RoomLink; }

// False with a null *first when no hook is set; an iterator over all instances then yields
// nothing.
bool Instance_RoomFirstActive(CInstance** first) {
  *first = nullptr;
  return s_RoomLink.firstActive && s_RoomLink.firstActive(first);
}

// The instance takes on the new definition's fields at once, but stays on the old object's lists
// until CInstance_ApplyObjectChange, so lists do not shift under a running iteration.
void CInstance_ChangeObject(CInstance* instance, int32_t newObjectIndex) {
  Pending_Add(PENDING_OBJECT_CHANGE, instance);
  instance->objectIndex = newObjectIndex;
  instance->flags |= INSTFLAG_CHANGE_PENDING;
  // Only the first pending change records the definition. Going from A to B to C keeps A, whose
  // lists still hold the instance.
  if (!instance->previousObjectDef) instance->previousObjectDef = instance->objectDef;
  CObject* object = Object_Get(newObjectIndex);
  instance->objectDef = object;
  // An unknown index leaves mask, sprite and flags as they were, with the change still pending.
  if (!object) return;
  instance->maskIndex = object->maskIndex;
  if (!g_GameHeader.newFormat) instance->depth = object->depth;
  Instance_ApplyObjectFlags(instance, object);
  CInstance_SetSpriteIndex(instance, object->spriteIndex);
  if (!g_GameHeader.newFormat) Pending_Add(PENDING_DEPTH_CHANGE, instance);
  // Runs after mask and sprite are set, so the body is built from the new object's values.
  if (s_RoomLink.rebuildBody) s_RoomLink.rebuildBody(instance);
  Instance_MarkDirty(instance);
}

void CInstance_ApplyObjectChange(CInstance* instance) {
  if (instance->previousObjectDef) {
    // Uses the saved definition because objectDef already names the new one.
    Object_RemoveInstance(instance->previousObjectDef, instance);
    instance->previousObjectDef = nullptr;
  }
  // A deactivated instance joins its object's lists when it is activated, not twice.
  if (instance->objectDef && !(instance->flags & INSTFLAG_DEACTIVATED)) Object_AddInstance(instance->objectDef, instance);
  if (s_RoomLink.relinkByDepth && !(instance->flags & INSTFLAG_DEACTIVATED)) s_RoomLink.relinkByDepth(instance);
}

void CInstance_CopyFrom(CInstance* dst, const CInstance* src, bool addToObjectList) {
  // dst must leave its old object's list while objectDef still says which list that is.
  if (dst->objectDef) {
    Object_RemoveInstance(dst->objectDef, dst);
    dst->objectDef = nullptr;
  }
  dst->skeletonFrameCount = -1.0f;
  // The id is copied without touching the id map, so lookups by id are left to the caller.
  dst->id = src->id;
  dst->sequencePosition = src->sequencePosition;
  dst->sequencePositionPrevious = src->sequencePositionPrevious;
  dst->sequenceSpeedFactor = src->sequenceSpeedFactor;
  Instance_CopyImageAndMotion(dst, src);
  if (src->flags & INSTFLAG_BBOX_DIRTY)
    Instance_MarkDirty(dst);
  else
    dst->flags &= ~INSTFLAG_BBOX_DIRTY;
  dst->bbox = src->bbox;
  dst->objectIndex = src->objectIndex;
  dst->objectDef = src->objectDef;
  // With addToObjectList false, dst knows its definition but is not on that object's list.
  if (dst->objectDef && addToObjectList) Object_AddInstance(dst->objectDef, dst);
  for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) dst->alarms[i] = src->alarms[i];
  CopyProperties(dst, src);
  dst->flags = src->flags;
  CopyPathState(dst, src);
  dst->creationCode = src->creationCode;
  dst->preCreationCode = src->preCreationCode;
  CopySkeleton(dst, src);
  dst->layer = src->layer;
}
