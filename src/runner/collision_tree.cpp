// Collision tree bookkeeping. The index is a map from instance to its stored box; the
// broad-phase queries over it belong to the collision step of the runner core.
#include "runner/collision_tree.h"

#include "platform/hash_map.h"
#include "runner/object.h"
#include "runner/room.h"

bool g_CollisionAllInstances = false;

namespace {

using EntryMap = CRobinHoodMap<const void*, InstanceBBox, PtrKeyTraits>;
EntryMap* s_Entries = nullptr;
// The head is a node of its own ring and points at itself when the list is empty, so linking and
// unlinking need no test for an end.
CInstanceLink s_DirtyHead = {&s_DirtyHead, &s_DirtyHead, nullptr};

}  // namespace

void InstanceLink_Init(CInstanceLink* link) {
  link->next = link->prev = link;
  link->owner = nullptr;
}

bool InstanceLink_IsLinked(const CInstanceLink* link) { return link->next != link; }

// Harmless on a link that is on no list: its neighbours are itself, so the two writes change
// nothing.
void InstanceLink_Unlink(CInstanceLink* link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  InstanceLink_Init(link);
}

bool CollisionTree_Keeps(const CInstance* instance) {
  return g_CollisionAllInstances || (instance->flags & INSTFLAG_SOLID) || Object_Collides(instance->objectDef);
}

void Instance_MarkBBoxDirty(CInstance* instance) {
  if (!Object_Collides(instance->objectDef) && !(instance->flags & INSTFLAG_SOLID)) return;
  CInstanceLink* link = &instance->dirtyLink;
  // Unlinking first keeps an instance on the list once however often it is marked. It also clears
  // the owner, which is why the owner is set last.
  InstanceLink_Unlink(link);
  link->next = s_DirtyHead.next;
  link->prev = &s_DirtyHead;
  s_DirtyHead.next->prev = link;
  s_DirtyHead.next = link;
  link->owner = &s_DirtyHead;
}

bool CollisionTree_IsDirty(const CInstance* instance) { return instance->dirtyLink.owner == &s_DirtyHead; }

void RTree_UpdateInstance(CInstance* instance, const InstanceBBox& oldBox) {
  bool inTree = (instance->flags & INSTFLAG_IN_COLLISION_TREE) != 0;
  const InstanceBBox& b = instance->bbox;
  bool same = b.left == oldBox.left && b.top == oldBox.top && b.right == oldBox.right && b.bottom == oldBox.bottom;
  if (inTree && same) return;
  // Only a new entry asks CollisionTree_Keeps; an instance already in the tree has its box updated
  // even if it would no longer be let in.
  if (!inTree && !CollisionTree_Keeps(instance)) return;
  if (!s_Entries) s_Entries = new EntryMap(64);
  s_Entries->Insert(instance, b);
  instance->flags |= INSTFLAG_IN_COLLISION_TREE;
}

void RTree_RemoveInstance(CInstance* instance) {
  if (instance->flags & INSTFLAG_IN_COLLISION_TREE) {
    if (s_Entries) s_Entries->Remove(instance);
    instance->flags &= ~INSTFLAG_IN_COLLISION_TREE;
  }
  InstanceLink_Unlink(&instance->dirtyLink);
  InstanceLink_Unlink(&instance->candidateLink);
}

bool RTree_GetEntry(const CInstance* instance, InstanceBBox* out) {
  const InstanceBBox* found = s_Entries ? s_Entries->FindValue(instance) : nullptr;
  if (!found) return false;
  *out = *found;
  return true;
}

bool RTree_Exists() { return s_Entries != nullptr; }

// Leaves the in-tree bits alone, so the caller must clear them, as CollisionTree_Reset does.
void RTree_Clear() {
  delete s_Entries;
  s_Entries = nullptr;
}

void CollisionTree_Reset(CRoom* room) {
  RTree_Clear();
  if (!room) return;
  for (CInstance* i = room->firstActive; i; i = i->roomNext) i->flags &= ~INSTFLAG_IN_COLLISION_TREE;
  for (CInstance* i = room->firstDeactivated; i; i = i->roomNext) i->flags &= ~INSTFLAG_IN_COLLISION_TREE;
}

void CollisionTree_Rebuild(CRoom* room, bool) {
  CollisionTree_Reset(room);
  if (!room) return;
  // The box is passed as its own old box and so compares as unchanged. The insertion happens only
  // because the reset above cleared the in-tree bit; with the bit set, RTree_UpdateInstance would
  // return early.
  for (CInstance* i = room->firstActive; i; i = i->roomNext)
    if (CollisionTree_Keeps(i)) RTree_UpdateInstance(i, i->bbox);
}
