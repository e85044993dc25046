// Collision tree bookkeeping: the R-tree of the room's instance boxes, the dirty and
// candidate lists, and the pairs the collision pass collects.
#include "instance/collision_tree.h"

#include <cstddef>
#include <initializer_list>

#include "instance/object.h"

// Finds which instances may collide, using an R-tree of their boxes, two intrusive lists threaded
// through the instances and a growing array of pairs. A changed instance is marked dirty, and also
// becomes a candidate if its object has collision events. Collision_CollectPairs then refreshes
// the dirty boxes, searches the tree once per live candidate and gathers the pairs through
// Collision_AddPair. Everything shares s_Collision, and an instance's INSTFLAG_IN_COLLISION_TREE
// bit records that it was inserted, so tree changes and that bit have to go together.
bool g_CollisionAllInstances = false;
int32_t g_CollisionPass = 0;

namespace {

constexpr int32_t kMinPairCapacity = 32;

struct CollisionState {
  CollisionRTree* tree = nullptr;
  // An empty list is a head linked to itself, so the push and unlink code needs no null checks.
  // The heads hold their own addresses, so this struct must not be copied.
  CInstanceLink dirty = {&dirty, &dirty, nullptr};
  CInstanceLink candidates = {&candidates, &candidates, nullptr};
  CollisionInstancePair* pairs = nullptr;
  int32_t pairCount = 0;
  int32_t pairCapacity = 0;
};
CollisionState s_Collision;

// The links are members of CInstance, which has no virtual base: offsetof is exact there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kDirtyOffset = offsetof(CInstance, dirtyLink);
constexpr size_t kCandidateOffset = offsetof(CInstance, candidateLink);
#pragma GCC diagnostic pop

// Steps back from the embedded link to its instance. The offset must belong to the list the link
// came from, or the result points to the wrong place.
CInstance* OwnerOf(CInstanceLink* link, size_t offset) {
  return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - offset);
}

// Unlinking first keeps an instance on a list at most once: pushing it again just moves it to the
// front. The owner is what CollisionTree_IsDirty and CollisionTree_IsCandidate compare.
void PushHead(CInstanceLink* head, CInstanceLink* link) {
  InstanceLink_Unlink(link);
  link->next = head->next;
  link->prev = head;
  head->next->prev = link;
  head->next = link;
  link->owner = head;
}

void PushTail(CInstanceLink* head, CInstanceLink* link) {
  InstanceLink_Unlink(link);
  link->next = head;
  link->prev = head->prev;
  head->prev->next = link;
  head->prev = link;
  link->owner = head;
}

void EmptyList(CInstanceLink* head) {
  while (head->next != head) InstanceLink_Unlink(head->next);
}

// Orders the edges, so left 40 and right 10 become 10..40. Overlap tests and node covers need min
// <= max, and removal must use the same form as insertion.
CollisionRTree::Rect Normalised(const InstanceBBox& b) {
  return {std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right), std::max(b.top, b.bottom)};
}

bool SameRect(const CollisionRTree::Rect& a, const CollisionRTree::Rect& b) {
  return a.minx == b.minx && a.miny == b.miny && a.maxx == b.maxx && a.maxy == b.maxy;
}

// Removes by the given box, else by a search of the whole tree (the box changed unseen).
void RemoveEntry(CollisionRTree* tree, const CollisionRTree::Rect& rect, CInstance* instance) {
  // Remove answers true when it did not find the entry. Every entry overlaps the root's cover, so
  // the second call reaches them all.
  if (tree->Remove(rect, instance)) tree->Remove(tree->Cover(), instance);
}

bool HasCollisionEventFor(const CObject* object, int32_t otherIndex) {
  return object && object->events && object->events->Find(Event_Key(EVENT_COLLISION, otherIndex));
}

void AppendPair(CInstance* first, CInstance* second) {
  if (s_Collision.pairCount == s_Collision.pairCapacity) {
    // The first growth gives 2 * 32 = 64 pairs, and later ones double that. The array may move, so
    // a pointer from an earlier pass can go stale.
    s_Collision.pairCapacity = 2 * std::max(s_Collision.pairCapacity, kMinPairCapacity);
    s_Collision.pairs = (CollisionInstancePair*)MemoryManager::Realloc(
        s_Collision.pairs, sizeof(CollisionInstancePair) * (uint64_t)s_Collision.pairCapacity, "collision", __LINE__);
  }
  s_Collision.pairs[s_Collision.pairCount++] = {first, second};
}

bool MultiFramePrecise(const CInstance* instance) {
  return (instance->flags & INSTFLAG_PRECISE) && CInstance_CollisionFrameCount(instance) > 1;
}

}  // namespace

void InstanceLink_Init(CInstanceLink* link) {
  link->next = link->prev = link;
  link->owner = nullptr;
}

// Leaves the link linked to itself, so unlinking it again is harmless. The link must have been
// initialised, as both neighbours are dereferenced.
void InstanceLink_Unlink(CInstanceLink* link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  InstanceLink_Init(link);
}

bool CollisionTree_Keeps(const CInstance* instance) {
  const CObject* object = instance->objectDef;
  if (!object || !(object->flags & OBJECT_NEW)) return false;
  return (instance->flags & INSTFLAG_SOLID) || Object_Collides(object) || g_CollisionAllInstances;
}

// A solid instance whose object has no collision events goes on the dirty list alone: its box is
// refreshed, but it starts no search.
void Instance_MarkBBoxDirty(CInstance* instance) {
  const CObject* object = instance->objectDef;
  if (!object || (!Object_Collides(object) && !(instance->flags & INSTFLAG_SOLID))) return;
  PushHead(&s_Collision.dirty, &instance->dirtyLink);
  if (CollisionTree_IsParticipant(object)) PushHead(&s_Collision.candidates, &instance->candidateLink);
}

bool CollisionTree_IsDirty(const CInstance* instance) { return instance->dirtyLink.owner == &s_Collision.dirty; }

bool CollisionTree_IsCandidate(const CInstance* instance) {
  return instance->candidateLink.owner == &s_Collision.candidates;
}

void RTree_UpdateInstance(CInstance* instance, const InstanceBBox& oldBox) {
  bool inTree = (instance->flags & INSTFLAG_IN_COLLISION_TREE) != 0;
  if (!inTree && (instance->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED))) return;
  if (!CollisionTree_Keeps(instance)) return;
  CollisionRTree* tree = RTree_Ensure();
  CollisionRTree::Rect now = Normalised(instance->bbox), old = Normalised(oldBox);
  if (inTree) {
    // An unchanged box keeps its place in the tree; removing and reinserting it could change the
    // order in which searches report.
    if (SameRect(now, old)) return;
    RemoveEntry(tree, old, instance);
  }
  tree->Insert(now, instance);
  instance->flags |= INSTFLAG_IN_COLLISION_TREE;
}

// The box may have changed since insertion, which RemoveEntry's full search covers. The links are
// dropped even without an entry, so neither list keeps pointing at the instance.
void RTree_RemoveInstance(CInstance* instance) {
  if (s_Collision.tree && (instance->flags & INSTFLAG_IN_COLLISION_TREE)) {
    RemoveEntry(s_Collision.tree, Normalised(instance->bbox), instance);
    instance->flags &= ~INSTFLAG_IN_COLLISION_TREE;
  }
  InstanceLink_Unlink(&instance->dirtyLink);
  InstanceLink_Unlink(&instance->candidateLink);
}

// Compares instance pointers throughout the tree and ignores rectangles, so it finds an entry
// whose box is out of date. The cost grows with the tree; out may be null.
bool RTree_GetEntry(const CInstance* instance, InstanceBBox* out) {
  if (!s_Collision.tree) return false;
  struct Walk {
    static bool Find(const CollisionRTree::Node* node, const CInstance* instance, InstanceBBox* out) {
      for (int32_t i = 0; i < node->count; ++i) {
        const CollisionRTree::Branch& b = node->branch[i];
        if (node->level > 0 ? Find(b.child, instance, out) : b.data == instance) {
          if (node->level == 0 && out) *out = {b.rect.minx, b.rect.miny, b.rect.maxx, b.rect.maxy};
          return true;
        }
      }
      return false;
    }
  };
  return Walk::Find(s_Collision.tree->Root(), instance, out);
}

CollisionRTree* RTree_Get() { return s_Collision.tree; }

bool RTree_Exists() { return s_Collision.tree != nullptr; }

void RTree_Clear() {
  delete s_Collision.tree;
  s_Collision.tree = nullptr;
}

CollisionRTree* RTree_Ensure() {
  if (!s_Collision.tree) s_Collision.tree = new CollisionRTree();
  return s_Collision.tree;
}

void CollisionTree_Clear() {
  RTree_Clear();
  RTree_Ensure();
  EmptyList(&s_Collision.dirty);
  EmptyList(&s_Collision.candidates);
}

void CollisionTree_MarkCandidate(CInstance* instance) {
  if (CollisionTree_IsParticipant(instance->objectDef)) PushHead(&s_Collision.candidates, &instance->candidateLink);
}

void CollisionTree_AddRoomInstance(CInstance* instance) {
  // The tree is made before the box update, so it already exists when the new instance is boxed.
  RTree_Ensure();
  CInstance_UpdateBBox(instance, true);
  if (instance->objectDef && CollisionTree_IsParticipant(instance->objectDef))
    PushHead(&s_Collision.candidates, &instance->candidateLink);
}

// A query target's instance joins the tree with an up-to-date box.
void CollisionTree_EnterQueryTarget(CInstance* instance, bool needsSprite) {
  if (instance->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_IN_COLLISION_TREE)) return;
  if (needsSprite && CInstance_CollisionFrameCount(instance) == 0) return;
  // The box is refreshed before insertion, since the entry stores a copy of the rectangle.
  if (instance->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(instance, false);
  RTree_Ensure()->Insert(Normalised(instance->bbox), instance);
  instance->flags |= INSTFLAG_IN_COLLISION_TREE;
}

void Collision_FlushDirty() {
  CInstanceLink* head = &s_Collision.dirty;
  while (head->next != head) {
    CInstanceLink* link = head->next;
    CInstance* instance = OwnerOf(link, kDirtyOffset);
    // Unlinked before the test, so that destroyed and deactivated instances leave the list too and
    // the loop moves on.
    InstanceLink_Unlink(link);
    if (instance->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) continue;
    CInstance_UpdateBBox(instance, true);
  }
}

bool Collision_AddPair(CInstance* found, void* context) {
  CInstance* searcher = static_cast<CInstance*>(context);
  // Skips the searcher's own entry and avoids mirrored pairs: if A searched first and recorded (A,
  // B), A carries this pass's stamp when B finds it. Returning true keeps the search going.
  if (found == searcher || found->collisionPass == g_CollisionPass) return true;
  if (!HasCollisionEventFor(searcher->objectDef, found->objectIndex) &&
      !HasCollisionEventFor(found->objectDef, searcher->objectIndex))
    return true;
  AppendPair(searcher, found);
  return true;
}

int32_t Collision_CollectPairs(const CollisionInstancePair** pairs) {
  s_Collision.pairCount = 0;
  CInstanceLink* head = &s_Collision.candidates;
  // Instances to keep wait on a separate list, as pushing them back on the candidate list would
  // make the loop endless. This head is on the stack, so it must be emptied before returning.
  CInstanceLink kept = {&kept, &kept, nullptr};
  if (s_Collision.tree) {
    Collision_FlushDirty();
    while (head->next != head) {
      CInstanceLink* link = head->next;
      CInstance* instance = OwnerOf(link, kCandidateOffset);
      InstanceLink_Unlink(link);
      if (instance->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) continue;
      int32_t count = 0;
      s_Collision.tree->Search(Normalised(instance->bbox), count, Collision_AddPair, instance);
      if (MultiFramePrecise(instance)) PushTail(&kept, link);
      // Stamped after its own search, so later searchers skip this instance.
      instance->collisionPass = g_CollisionPass;
    }
  }
  // Advancing the number makes this pass's stamps out of date without visiting the instances. It
  // happens even when there is no tree.
  ++g_CollisionPass;
  EmptyList(head);
  while (kept.next != &kept) PushTail(head, kept.next);
  *pairs = s_Collision.pairs;
  return s_Collision.pairCount;
}

