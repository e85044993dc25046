// Instance deactivation and activation over the room's instance-list snapshots.
#include "runner/activation.h"

#include <vector>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "runner/room.h"
#include "value/object.h"

namespace {

bool Deleted(const CInstance* instance) { return (instance->flags & INSTFLAG_DESTROYED) != 0; }
bool Deactivated(const CInstance* instance) { return (instance->flags & INSTFLAG_DEACTIVATED) != 0; }

// The edges are used as given and never swapped. With a negative width, right lies below left, and
// a box then overlaps only if it spans both edges: left 100 and right 90 take a box from 80 to 120
// but not one from 92 to 95.
struct Region {
  float left, top, right, bottom;
  bool Outside(const InstanceBBox& b) const {
    // The comparisons are strict, so a box that starts at 100 still overlaps a region that ends at
    // 100.
    return top > (float)b.bottom || left > (float)b.right || (float)b.left > right || (float)b.top > bottom;
  }
};

Region MakeRegion(float left, float top, float width, float height) {
  return {left, top, left + width, top + height};
}

// Region tests read bbox directly, so a box marked dirty has to be brought up to date first or the
// test would use old bounds.
void RefreshBox(CInstance* instance) {
  if (instance->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(instance, true);
}

// The snapshot rebuilt from the lists as they are now.
CInstance* const* FreshSnapshot(int32_t kind, int32_t* count) {
  g_InstanceListCacheDirty[kind] = true;
  return InstanceSnapshot_Get(kind, g_RunRoom, count);
}

// Undoes the deactivation of self after a sweep that took in every match. It looks only at the
// present bit, so a self that was deactivated before the sweep is activated too.
void KeepSelf(CInstance* self) {
  if (CInstance_IsInstance(self) && Deactivated(self) && !Deleted(self)) Activation_Set(self, false);
}

}  // namespace

CInstance* const* InstanceSnapshot_Get(int32_t kind, const CRoom* room, int32_t* count) {
  CInstance* active = room ? room->firstActive : nullptr;
  CInstance* deactivated = room ? room->firstDeactivated : nullptr;
  // Instances whose bit changed in this step are still on their old list until the
  // activation array is applied.
  bool changing = PendingActivation_Count() > 0;
  // An instance deactivated in this step is still linked from firstActive, so while changes are
  // pending each kind is given both lists. Any kind other than SNAPSHOT_ACTIVE is taken as the
  // deactivated one.
  if (kind == SNAPSHOT_ACTIVE) return InstanceSnapshot_Take(kind, active, changing ? deactivated : nullptr, count);
  return InstanceSnapshot_Take(kind, changing ? active : nullptr, deactivated, count);
}

void Activation_Set(CInstance* instance, bool deactivated) {
  // Callers may pass an instance already in the wanted state; without this return it would be
  // queued with no change to apply.
  if (Deactivated(instance) == deactivated) return;
  Pending_Add(PENDING_ACTIVATE, instance);
  CInstance_SetDeactivated(instance, deactivated);
}

void Activation_DeactivateAll(CInstance* self, bool notme) {
  if (!g_RunRoom) return;
  int32_t count = 0;
  CInstance* const* items = InstanceSnapshot_Get(SNAPSHOT_ACTIVE, g_RunRoom, &count);
  for (int32_t k = 0; k < count; ++k)
    if (!(items[k]->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED))) Activation_Set(items[k], true);
  if (notme) KeepSelf(self);
}

void Activation_DeactivateObject(int32_t target, CInstance* self, CInstance* other) {
  // The walk meets the pending activation array, so the queue grows only after it.
  std::vector<CInstance*> changed;
  InstanceIterator it;
  InstanceIterator_Init(&it, target, self, other);
  while (KXObjectBase* o = InstanceIterator_Current(&it)) {
    // The walk moves on before the instance is changed, so the step to the next one never starts
    // from an instance just deactivated.
    InstanceIterator_Next(&it);
    if (!KXObjectBase_IsInstance(o)) continue;
    auto* i = static_cast<CInstance*>(o);
    if (i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) continue;
    // The bit is set directly because Activation_Set would also queue at once. An instance met
    // again is skipped by the flag test above, so changed holds it once.
    CInstance_SetDeactivated(i, true);
    changed.push_back(i);
  }
  for (CInstance* i : changed) Pending_Add(PENDING_ACTIVATE, i);
}

void Activation_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                                 bool notme) {
  if (!g_RunRoom) return;
  Region region = MakeRegion(left, top, width, height);
  int32_t count = 0;
  CInstance* const* items = FreshSnapshot(SNAPSHOT_ACTIVE, &count);
  for (int32_t k = 0; k < count; ++k) {
    CInstance* i = items[k];
    if (i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) continue;
    RefreshBox(i);
    // With inside set, an overlapping box gives false != true and is deactivated; with inside
    // clear, a box wholly outside gives true != false and is deactivated.
    if (region.Outside(i->bbox) != inside) Activation_Set(i, true);
  }
  if (notme) KeepSelf(self);
}

void Activation_ActivateAll() {
  if (!g_RunRoom) return;
  int32_t count = 0;
  CInstance* const* items = InstanceSnapshot_Get(SNAPSHOT_DEACTIVATED, g_RunRoom, &count);
  for (int32_t k = 0; k < count; ++k)
    if (!Deleted(items[k])) Activation_Set(items[k], false);
}

// The target is tried as a special value, then as an instance id, then as an object index. Only
// the object index and TARGET_ALL need a current room.
void Activation_ActivateObject(int32_t target, CInstance* self, CInstance* other) {
  if (target == TARGET_ALL) return Activation_ActivateAll();
  if (target == TARGET_SELF || target == TARGET_OTHER) {
    CInstance* i = target == TARGET_SELF ? self : other;
    if (CInstance_IsInstance(i) && !Deleted(i)) Activation_Set(i, false);
    return;
  }
  if (target >= TARGET_FIRST_INSTANCE_ID) {
    CInstance* i = InstanceMap_Find(target);
    if (i && !Deleted(i)) Activation_Set(i, false);
    return;
  }
  if (target < 0 || !g_RunRoom) return;
  int32_t count = 0;
  CInstance* const* items = InstanceSnapshot_Get(SNAPSHOT_DEACTIVATED, g_RunRoom, &count);
  for (int32_t k = 0; k < count; ++k) {
    CInstance* i = items[k];
    // Instances of objects descended from the target count as well as those of the target itself.
    if (Deleted(i) || (i->objectIndex != target && !CObject_HasAncestor(i->objectDef, target))) continue;
    Activation_Set(i, false);
  }
}

void Activation_ActivateRegion(float left, float top, float width, float height, bool inside) {
  if (!g_RunRoom) return;
  Region region = MakeRegion(left, top, width, height);
  int32_t count = 0;
  CInstance* const* items = FreshSnapshot(SNAPSHOT_DEACTIVATED, &count);
  for (int32_t k = 0; k < count; ++k) {
    CInstance* i = items[k];
    bool outside;
    if (CInstance_CollisionFrameCount(i) > 0) {
      RefreshBox(i);
      outside = region.Outside(i->bbox);
    } else {
      // Without collision frames the instance's position stands in for its box, and a point on an
      // edge counts as inside, as for boxes. Activation_DeactivateRegion makes no such distinction
      // and tests the box of every instance.
      outside = region.left > i->x || i->x > region.right || region.top > i->y || i->y > region.bottom;
    }
    if (outside != inside && !Deleted(i)) Activation_Set(i, false);
  }
}
