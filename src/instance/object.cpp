// Object definitions: the chained object table, the hierarchy with event inheritance and
// collision expansion, the per-event object lists and the instance lists.
#include "instance/object.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "instance/instance.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "value/code.h"
#include "value/game_header.h"

namespace {

const char* const kTag = "Files/Object/Object_Class";
// Must stay a power of two, because BucketOf masks with kBuckets - 1.
constexpr int32_t kBuckets = 512;
// Object_LinkHierarchy treats a parent index at or above this as no parent.
constexpr int32_t kMaxParentIndex = 100000;

// A link of one bucket's chain. Unlinking frees the node alone; the definition is left to the
// caller.
struct TableNode {
  TableNode* prev;
  TableNode* next;
  int32_t key;
  CObject* object;
};

struct Bucket {
  TableNode* head;
  TableNode* tail;
};

Bucket s_Table[kBuckets];
int32_t s_NodeCount = 0;
// One more than the highest index defined, so it may cover empty slots. Loops up to it must accept
// null from Object_Get.
int32_t s_Count = 0;  // object slots
int32_t s_InternalIndex = 0;
uint32_t s_EventsGeneration = 0;  // moves on at every change of an event map or an event

// Per-event object lists: arrays survive rebuilds, counts are cleared per type.
struct IndexArray {
  int32_t capacity;
  int32_t* items;
};
IndexArray s_EventLists[EVENT_TYPE_COUNT][EVENT_SUBTYPE_COUNT];
int32_t s_EventCounts[EVENT_TYPE_COUNT][EVENT_SUBTYPE_COUNT];

// Definitions deleted while the game ran: out of the table at once, freed at Object_FreeRetired.
std::vector<CObject*> s_Retired;

CollisionPair* s_Pairs = nullptr;
int32_t s_PairCount = 0;
int32_t s_PairCapacity = 0;

// Indices 3 and 515 share bucket 3; the chain tells them apart by key.
Bucket& BucketOf(int32_t index) { return s_Table[(uint32_t)index & (kBuckets - 1)]; }

TableNode* FindNode(int32_t index) {
  for (TableNode* n = BucketOf(index).head; n; n = n->next)
    if (n->key == index) return n;
  return nullptr;
}

// Does not look for an existing entry: Object_Define deletes the old definition first. The next
// link is not set here and must come null from the allocation, since the walks end on it.
void Table_Insert(int32_t index, CObject* object) {
  auto* node = (TableNode*)MemoryManager::Alloc(sizeof(TableNode), kTag, __LINE__, true);
  node->key = index;
  node->object = object;
  Bucket& b = BucketOf(index);
  node->prev = b.tail;
  (b.tail ? b.tail->next : b.head) = node;
  b.tail = node;
  ++s_NodeCount;
}

void Table_Unlink(TableNode* node) {
  Bucket& b = BucketOf(node->key);
  (node->prev ? node->prev->next : b.head) = node->next;
  (node->next ? node->next->prev : b.tail) = node->prev;
  MemoryManager::Free(node);
  --s_NodeCount;
}

// Calls fn on every definition in table walk order.
template <typename Fn>
void ForEachObject(Fn fn) {
  // The order is by bucket, then by insertion, so object 512 is visited before object 1. The
  // callback must not unlink table nodes, because the walk reads the link after the call.
  for (Bucket& b : s_Table)
    for (TableNode* n = b.head; n; n = n->next)
      if (n->object) fn(n->object);
}

// --- instance lists ---

void List_Append(ObjectInstanceList* list, CInstance* instance) {
  // The node joins two chains: the list, at its tail, and the instance's own chain, at its front.
  // The second one lets an instance find its nodes without searching long lists. Duplicates are
  // not checked.
  auto* node = (ObjectInstanceNode*)MemoryManager::Alloc(sizeof(ObjectInstanceNode), kTag, __LINE__, true);
  node->instance = instance;
  node->list = list;
  node->nextOfInstance = instance->objectNodes;
  instance->objectNodes = node;
  node->prev = list->tail;
  (list->tail ? list->tail->next : list->head) = node;
  list->tail = node;
  ++list->count;
}

// The link in the instance's chain that points at its oldest node in the list (the one
// nearest the list's head when an instance sits in a list twice), or null.
ObjectInstanceNode** InstanceLinkOf(const ObjectInstanceList* list, CInstance* instance) {
  // New nodes go to the front of the instance's chain, so the last match is the oldest.
  ObjectInstanceNode** found = nullptr;
  for (ObjectInstanceNode** link = &instance->objectNodes; *link; link = &(*link)->nextOfInstance)
    if ((*link)->list == list) found = link;
  return found;
}

// Takes the link and not the node, because the instance's chain has no back pointers and the link
// is what must be rewritten.
void Node_Unlink(ObjectInstanceNode** instanceLink) {
  ObjectInstanceNode* node = *instanceLink;
  *instanceLink = node->nextOfInstance;
  ObjectInstanceList* list = node->list;
  (node->prev ? node->prev->next : list->head) = node->next;
  (node->next ? node->next->prev : list->tail) = node->prev;
  --list->count;
  MemoryManager::Free(node);
}

// Removes one node at most; an absent instance is no error.
void List_Remove(ObjectInstanceList* list, CInstance* instance) {
  if (ObjectInstanceNode** link = InstanceLinkOf(list, instance)) Node_Unlink(link);
}

// The cost depends on how many lists the instance is in, not on the length of this list.
bool List_Contains(const ObjectInstanceList* list, const CInstance* instance) {
  return InstanceLinkOf(list, const_cast<CInstance*>(instance)) != nullptr;
}

// Nodes are unlinked one by one so that no instance keeps a pointer to a freed node. The instances
// must therefore still exist when a list is freed.
void List_Free(ObjectInstanceList* list) {
  while (list->head) {
    CInstance* instance = list->head->instance;
    ObjectInstanceNode** link = &instance->objectNodes;
    while (*link != list->head) link = &(*link)->nextOfInstance;
    Node_Unlink(link);
  }
  *list = ObjectInstanceList{};
}

// --- event maps ---

template <typename Fn>
void ForEachEvent(const EventMap* map, Fn fn) {
  // A slot is in use when its hash is above 0. The callback must not insert into or remove from
  // this map, as that can move the elements being walked.
  EventMap::Element* e = map->Elements();
  for (int32_t i = 0; i < map->Capacity(); ++i)
    if (e[i].hash > 0) fn(e[i].key, e[i].value);
}

// Insertions go through here so that the generation moves with them.
void Map_Insert(EventMap* map, uint64_t key, CEvent* event) {
  ++s_EventsGeneration;
  map->Insert(key, event);
}

// Frees the events this object defines and empties the map, keeping its capacity. An own
// event may sit under several keys (collision expansion): each is freed once.
void EmptyEventMap(CObject* object) {
  if (!object->events) return;
  ++s_EventsGeneration;
  int32_t n = 0;
  // The extra element keeps the size above zero for an empty map.
  auto** owned = (CEvent**)MemoryManager::Alloc(sizeof(CEvent*) * (uint64_t)(object->events->Count() + 1), kTag, __LINE__, false);
  ForEachEvent(object->events, [&](uint64_t, CEvent* ev) {
    // Inherited events are skipped: the object that defined them frees them.
    if (!ev || ev->objectIndex != object->index) return;
    for (int32_t k = 0; k < n; ++k)
      if (owned[k] == ev) return;
    owned[n++] = ev;
  });
  // Freed after the walk, since the duplicate check above compares pointers and the callback reads
  // objectIndex.
  for (int32_t k = 0; k < n; ++k) CEvent_Free(owned[k]);
  MemoryManager::Free(owned);
  int32_t capacity = object->events->Capacity();
  delete object->events;
  object->events = new EventMap(capacity);
}

// Removes from the holder's map every entry (key, event) the predicate selects.
template <typename Pred>
void DropEntries(CObject* holder, Pred pred) {
  if (!holder->events) return;
  // Keys are collected before removal, because removing during the walk could move entries. A full
  // batch means there may be more: 150 matches go as 64, 64 and 22, and the short batch ends the
  // loop.
  uint64_t keys[64];
  for (;;) {
    int32_t n = 0;
    ForEachEvent(holder->events, [&](uint64_t key, CEvent* ev) {
      if (pred(key, ev) && n < 64) keys[n++] = key;
    });
    if (n > 0) ++s_EventsGeneration;
    for (int32_t i = 0; i < n; ++i) holder->events->Remove(keys[i]);
    if (n < 64) return;
  }
}

// Removes from the holder's map every entry the predicate selects.
template <typename Pred>
void DropEvents(CObject* holder, Pred pred) {
  DropEntries(holder, [&](uint64_t, const CEvent* ev) { return pred(ev); });
}

// Removes from the map every entry whose event another object (index) defined.
void DropEventsOf(CObject* holder, int32_t index) {
  // An object's own events stay; they leave through EmptyEventMap or ForgetEvent, which also free
  // them.
  if (holder->index == index) return;
  DropEvents(holder, [index](const CEvent* ev) { return ev && ev->objectIndex == index; });
}

// Takes an event out of every map that holds it, then frees it.
void ForgetEvent(CEvent* event) {
  // Inheriting and expanding copy the pointer, not the event, so one event can sit in many maps.
  // All table entries go before the memory does.
  ForEachObject([event](CObject* o) { DropEvents(o, [event](const CEvent* ev) { return ev == event; }); });
  CEvent_Free(event);
}

void FreeObject(CObject* object) {
  ++s_EventsGeneration;
  // Must come before the maps are deleted: the reset frees the own events by walking the event map
  // and leaves a new empty one behind.
  CObject_Reset(object);
  delete object->events;
  delete object->children;
  MemoryManager::Free(object->physics.shapePoints);
  delete object;
}

// Whether linking object under parent would close a loop.
bool WouldLoop(const CObject* object, const CObject* parent) {
  // Starting at the parent itself also catches an object named as its own parent. The walk ends
  // because Object_LinkHierarchy tests a link before making it.
  for (const CObject* p = parent; p; p = p->parent)
    if (p == object) return true;
  return false;
}

void Lists_Reserve(IndexArray* a, int32_t needed) {
  if (needed <= a->capacity) return;
  // One growth step suffices because the caller asks for one more element at a time.
  a->capacity += 5;
  a->items = (int32_t*)MemoryManager::Realloc(a->items, sizeof(int32_t) * (uint64_t)a->capacity, kTag, __LINE__);
}

// Fills the lists of one event type with object indices in ascending order. Inherited events
// count, since Object_HasEvent looks in the object's map, so the maps must be complete before this
// runs.
void BuildEventList(int32_t type, int32_t highest) {
  // Clears the counts of all subtypes, beyond highest too, so that none survives from an earlier
  // build.
  for (int32_t s = 0; s < EVENT_SUBTYPE_COUNT; ++s) s_EventCounts[type][s] = 0;
  for (int32_t s = 0; s <= highest; ++s)
    for (int32_t i = 0; i < s_Count; ++i) {
      CObject* o = Object_Get(i);
      if (!o || !Object_HasEvent(o, type, s)) continue;
      IndexArray& a = s_EventLists[type][s];
      Lists_Reserve(&a, s_EventCounts[type][s] + 1);
      a.items[s_EventCounts[type][s]++] = i;
    }
}

bool PairRecorded(int32_t a, int32_t b) {
  for (int32_t k = 0; k < s_PairCount; ++k)
    if (s_Pairs[k].a == a && s_Pairs[k].b == b) return true;
  return false;
}

// Marks the objects that take part in collision events and, when needed, records each pair once.
void BuildCollisionPairs() {
  s_PairCount = 0;
  bool physics = false;
  ForEachObject([&](CObject* o) { physics = physics || o->physics.usesPhysics; });
  // When this is false the flags are still set, but the pair array stays empty.
  bool recordPairs = physics || (g_GameHeader.functionMask >> 57) & 1 || g_GameHeader.bytecodeVersion < 12;
  for (int32_t i = 0; i < s_Count; ++i) {
    CObject* oi = Object_Get(i);
    if (!oi) continue;
    for (int32_t j = 0; j < s_Count; ++j) {
      // Looked up by number and not by object, so an event against an undefined index is found
      // too; its pair then holds a null second object.
      if (!oi->events->Find(Event_Key(EVENT_COLLISION, j))) continue;
      CObject* oj = Object_Get(j);
      // Because i rises, events on both 3 and 5 are stored as (3, 5) at i = 3 and found again at i
      // = 5. If just 5 has the event, the pair is stored once as (5, 3).
      int32_t a = i < j ? i : j, b = i < j ? j : i;
      if (recordPairs && PairRecorded(a, b)) continue;
      oi->flags |= OBJECT_COLLISION_EVENTS;
      if (oj) oj->flags |= OBJECT_COLLISION_EVENTS;
      if (!recordPairs) continue;
      if (s_PairCount == s_PairCapacity) {
        s_PairCapacity += 5;
        s_Pairs = (CollisionPair*)MemoryManager::Realloc(s_Pairs, sizeof(CollisionPair) * (uint64_t)s_PairCapacity, kTag,
                                                         __LINE__);
      }
      s_Pairs[s_PairCount++] = CollisionPair{i, j, oi, oj, true};
    }
  }
}

// Inserts (4, child) -> ev for every child of other, and their subtrees, that lack an entry.
void ExpandCollisionWith(CObject* object, const CObject* other, CEvent* ev, int32_t depth) {
  // The depth limit ends the recursion even if the child links form a loop.
  if (!other->children || depth > s_Count) return;
  ObjectChildMap::Element* e = other->children->Elements();
  for (int32_t i = 0; i < other->children->Capacity(); ++i) {
    if (e[i].hash <= 0 || !e[i].value) continue;
    uint64_t key = Event_Key(EVENT_COLLISION, e[i].key);
    // An existing entry wins and its subtree is left alone, as that entry is expanded by itself.
    // With events for 10 and its child 11, a child 12 of 11 gets the event of 11.
    if (object->events->Find(key)) continue;
    Map_Insert(object->events, key, ev);
    ExpandCollisionWith(object, e[i].value, ev, depth + 1);
  }
}

}  // namespace

// --------------------------------------------------------------------------- the table

void Object_InitTable() {
  Object_FreeAll();
  s_Count = 0;
}

void CObject_Init(CObject* object, int32_t index) {
  // The reset below frees both lists by walking them, so they have to be valid empty lists first.
  object->ownInstances = ObjectInstanceList{};
  object->instances = ObjectInstanceList{};
  if (!object->children) object->children = new ObjectChildMap(8);
  if (!object->events) object->events = new EventMap(8);
  ++s_EventsGeneration;
  CObject_Reset(object);
  object->index = index;
  object->parent = nullptr;
}

// Drops the name, instance lists and own events and restores the defaults. The index and the
// children map are kept; the index must still be the one the events were made with, as it decides
// which are freed.
void CObject_Reset(CObject* object) {
  object->flags = OBJECT_VISIBLE | OBJECT_NEW;
  object->spriteIndex = -1;
  object->depth = 0;
  object->parentIndex = -1;
  object->parent = nullptr;
  object->maskIndex = -1;
  MemoryManager::Free(object->name);
  object->name = nullptr;
  List_Free(&object->ownInstances);
  List_Free(&object->instances);
  EmptyEventMap(object);
}

CObject* Object_Define(int32_t index, const char* name) {
  if (index < 0) return nullptr;
  // A second definition under one index replaces the first, which also cuts its links to parents
  // and children.
  if (Object_Exists(index)) Object_Delete(index);
  CObject* object = new CObject;
  CObject_Init(object, index);
  // An empty name is stored as null; Object_GetName shows it as an empty string.
  object->name = name && *name ? String_Duplicate(name) : nullptr;
  Table_Insert(index, object);
  // Defining index 7 in an empty table makes 8 slots, 7 of them empty.
  if (index >= s_Count) s_Count = index + 1;
  return object;
}

void Object_SetSlotCount(int32_t count) { s_Count = count; }

int32_t Object_Add() {
  // The slot count lies above every index Object_Define has used since, so the new object replaces
  // none, and defining it raises the count by one.
  int32_t index = s_Count;
  char name[64];
  snprintf(name, sizeof name, "__KXInternalObject__%d", index);
  Object_Define(index, name);
  s_InternalIndex = index;
  return index;
}

void Object_Prepare() { g_pDebugConsole->Output("Preparing %d objects:\n", s_Count); }

namespace {

// Takes the definition out of the table; answers it, or null when the index names none.
CObject* Unlink(int32_t index) {
  TableNode* node = FindNode(index);
  if (!node) return nullptr;
  CObject* object = node->object;
  // Done before the walks below, so that they do not visit the object itself. The node is freed
  // here, hence the object was read first.
  Table_Unlink(node);
  // Its instances and its descendants' are no descendants of its ancestors any more: left in
  // their lists, they could not leave them (the way up from their object ends here).
  for (ObjectInstanceNode* n = object->instances.head; n; n = n->next)
    for (CObject* a = object->parent; a; a = a->parent) List_Remove(&a->instances, n->instance);
  // Nothing may keep a reference to what goes with it: inherited events, parent and child links.
  auto forget = [&](CObject* o) {
    DropEventsOf(o, index);
    if (o->parent == object) o->parent = nullptr;
    if (o->children) o->children->Remove(index);
  };
  ForEachObject(forget);
  // Retired definitions are outside the table but still hold maps, so they need the same
  // treatment.
  for (CObject* o : s_Retired) forget(o);
  return object;
}

}  // namespace

// Frees at once, so nobody may still be using the definition or its events. Object_Retire is the
// form for a running game.
bool Object_Delete(int32_t index) {
  CObject* object = Unlink(index);
  if (object) FreeObject(object);
  return object != nullptr;
}

// The index is free immediately, but the definition and its events stay in memory until
// Object_FreeRetired.
bool Object_Retire(int32_t index) {
  CObject* object = Unlink(index);
  if (!object) return false;
  ++s_EventsGeneration;
  // The lists are emptied now, because their instances may no longer exist when the definition is
  // freed.
  List_Free(&object->ownInstances);
  List_Free(&object->instances);
  s_Retired.push_back(object);
  return true;
}

// The order does not matter: Unlink has already removed one retired object's events from the maps
// of the others.
void Object_FreeRetired() {
  for (CObject* object : s_Retired) FreeObject(object);
  s_Retired.clear();
}

void Object_FreeAll() {
  Object_FreeRetired();
  // Inherited entries first, while every event they name still exists.
  ForEachObject(Object_RemoveInheritedEvents);
  for (Bucket& b : s_Table) {
    while (b.head) {
      TableNode* n = b.head;
      // The head moves on before the object and the node are freed. Single unlinking is not
      // needed, as the whole table goes.
      b.head = n->next;
      if (n->object) FreeObject(n->object);
      MemoryManager::Free(n);
    }
    b.tail = nullptr;
  }
  s_NodeCount = 0;
  s_Count = 0;
  s_InternalIndex = 0;
}

CObject* Object_Get(int32_t index) {
  TableNode* n = FindNode(index);
  return n ? n->object : nullptr;
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

const char* Object_GetName(int32_t index) {
  CObject* object = Object_Get(index);
  // An unknown index and an unnamed object give different answers: "<undefined>" and an empty
  // string.
  if (!object) return "<undefined>";
  return object->name ? object->name : "";
}

// With duplicate names the first in table walk order wins, which need not be the lowest index. An
// empty name finds the first unnamed object.
int32_t Object_Find(const char* name) {
  if (!name) return -1;
  for (Bucket& b : s_Table)
    for (TableNode* n = b.head; n; n = n->next)
      if (n->object && strcmp(n->object->name ? n->object->name : "", name) == 0) return n->key;
  return -1;
}

int32_t Object_Count() { return s_Count; }
int32_t Object_InternalIndex() { return s_InternalIndex; }

// --------------------------------------------------------------------------- events

CEvent* CEvent_New(int32_t objectIndex) {
  auto* ev = (CEvent*)MemoryManager::Alloc(sizeof(CEvent), kTag, __LINE__, true);
  ev->objectIndex = objectIndex;
  return ev;
}

// The event owns its code, so both go together. The maps must have dropped the event before this
// call.
void CEvent_Free(CEvent* event) {
  if (!event) return;
  ++s_EventsGeneration;
  Code_Free(event->code);
  MemoryManager::Free(event);
}

CEvent* CObject_GetEvent(const CObject* object, int32_t type, int32_t subtype) {
  if (!object || !object->events) return nullptr;
  CEvent** found = object->events->FindValue(Event_Key(type, subtype));
  return found ? *found : nullptr;
}

uint32_t Object_EventsGeneration() { return s_EventsGeneration; }

bool Object_HasEvent(const CObject* object, int32_t type, int32_t subtype) {
  return CObject_GetEvent(object, type, subtype) != nullptr;
}

// The map mixes own and inherited events; the owner's index tells them apart.
CEvent* Object_GetOwnEvent(const CObject* object, int32_t type, int32_t subtype) {
  CEvent* ev = CObject_GetEvent(object, type, subtype);
  return ev && ev->objectIndex == object->index ? ev : nullptr;
}

CEvent* Object_AddOwnEvent(CObject* object, int32_t type, int32_t subtype, CCode* code) {
  uint64_t key = Event_Key(type, subtype);
  CEvent** old = object->events->FindValue(key);
  // Just an own event is freed. An inherited one belongs to an ancestor and is merely replaced in
  // this map.
  if (old && *old && (*old)->objectIndex == object->index) ForgetEvent(*old);
  CEvent* ev = CEvent_New(object->index);
  ev->code = code;
  // Keeps the key the event was defined under. An entry with another key is thereby recognised as
  // a collision expansion in Object_SetParent.
  ev->key = key;
  Map_Insert(object->events, key, ev);
  return ev;
}

// Follows parent indices, not the parent links, so it also works before the hierarchy is linked.
// An object is not its own ancestor, and the step limit ends a looped chain.
bool CObject_HasAncestor(const CObject* object, int32_t index) {
  if (!object) return false;
  int32_t steps = 0;
  for (int32_t p = object->parentIndex; p >= 0 && steps <= s_Count; ++steps) {
    CObject* parent = Object_Get(p);
    if (!parent) return false;
    if (p == index) return true;
    p = parent->parentIndex;
  }
  return false;
}

// The three passes depend on each other: inheriting needs the parent links, and expanding needs
// both the child maps and the inherited events.
void Object_LinkHierarchy() {
  int64_t start = GetTimeMicros();
  ForEachObject([](CObject* o) {
    int32_t p = o->parentIndex;
    CObject* parent = p >= 0 && p < kMaxParentIndex ? Object_Get(p) : nullptr;
    // If A is already linked under B, the link of B under A is refused: B keeps its parentIndex
    // but has no parent.
    if (!parent || WouldLoop(o, parent)) return;
    o->parent = parent;
    parent->children->Insert(o->index, o);
  });
  ForEachObject(Object_InheritEvents);
  ForEachObject(Object_ExpandCollisionEvents);
  g_pReleaseConsole->Output("Collision Event time(microsecs)=%ld\n", (long)(GetTimeMicros() - start));
}

// Moves the object with its whole subtree. The instances leave the old ancestors first, while the
// old parent link still leads to them.
void Object_SetParent(CObject* object, CObject* parent) {
  const int32_t bound = s_Count + 1;  // no chain is longer than the table
  auto forAncestors = [&](CObject* first, auto fn) {
    int32_t steps = 0;
    for (CObject* a = first; a && a != object && steps++ < bound; a = a->parent) fn(a);
  };
  // The object's all-instances list holds its own instances and its descendants': they
  // leave the old ancestors' lists and join the new ones'.
  forAncestors(object->parent, [&](CObject* a) {
    for (ObjectInstanceNode* n = object->instances.head; n; n = n->next) List_Remove(&a->instances, n->instance);
  });
  if (object->parent && object->parent->children) object->parent->children->Remove(object->index);
  object->parent = parent;
  object->parentIndex = parent ? parent->index : -1;
  if (parent) {
    if (!parent->children) parent->children = new ObjectChildMap(8);
    parent->children->Insert(object->index, object);
  }
  forAncestors(parent, [&](CObject* a) {
    for (ObjectInstanceNode* n = object->instances.head; n; n = n->next) List_Append(&a->instances, n->instance);
  });
  // Inherited entries and expansions depend on the whole tree: derive them all again from
  // the own events.
  ForEachObject([](CObject* o) {
    // Inherited entries go first, then own events filed under a key other than their own. What is
    // left are the own definitions, and clearing the flag lets the expansion run again.
    Object_RemoveInheritedEvents(o);
    DropEntries(o, [o](uint64_t key, const CEvent* ev) { return ev && ev->objectIndex == o->index && ev->key != key; });
    o->flags &= ~OBJECT_COLLISIONS_EXPANDED;
  });
  ForEachObject(Object_InheritEvents);
  ForEachObject(Object_ExpandCollisionEvents);
  // Last, because the lists are read from the finished maps.
  Object_BuildEventLists();
}

void Object_InheritEvents(CObject* object) {
  // Goes from the nearest ancestor upwards and fills missing keys, so an own event beats the
  // parent's, and the parent's beats the grandparent's.
  for (CObject* a = object->parent; a && a != object; a = a->parent)
    ForEachEvent(a->events, [&](uint64_t key, CEvent* ev) {
      if (!object->events->Find(key)) Map_Insert(object->events, key, ev);
    });
}

void Object_RemoveInheritedEvents(CObject* object) {
  // Each round picks one foreign owner and drops all its entries, so the loop ends when own events
  // are all that remain.
  for (;;) {
    int32_t other = -1;  // some defining object other than this one
    ForEachEvent(object->events, [&](uint64_t, CEvent* ev) {
      if (other < 0 && ev && ev->objectIndex != object->index) other = ev->objectIndex;
    });
    if (other < 0) return;
    DropEventsOf(object, other);
  }
}

void Object_ExpandCollisionEvents(CObject* object) {
  if (object->flags & OBJECT_COLLISIONS_EXPANDED) return;
  // Set before the recursion, so the work is done once per object and a loop of parents would end.
  object->flags |= OBJECT_COLLISIONS_EXPANDED;
  // The parent has to be complete first, as its finished collision entries are copied at the end.
  if (object->parent) Object_ExpandCollisionEvents(object->parent);
  // Collect first: the expansion inserts into the map being read.
  int32_t n = 0, capacity = object->events->Count();
  auto* others = (int32_t*)MemoryManager::Alloc(sizeof(int32_t) * (uint64_t)(capacity ? capacity : 1), kTag, __LINE__, false);
  auto* events = (CEvent**)MemoryManager::Alloc(sizeof(CEvent*) * (uint64_t)(capacity ? capacity : 1), kTag, __LINE__, false);
  ForEachEvent(object->events, [&](uint64_t key, CEvent* ev) {
    // The key holds the event type in its upper 32 bits and, for collisions, the other object's
    // index in the lower ones.
    if ((int32_t)(key >> 32) != EVENT_COLLISION || n >= capacity) return;
    CObject* other = Object_Get((int32_t)(uint32_t)key);
    if (other && other->children && other->children->Count() > 0) others[n] = other->index, events[n++] = ev;
  });
  // If 10 has children 11 and 12, an event against 10 is also filed under 11 and 12, with the same
  // event pointer.
  for (int32_t i = 0; i < n; ++i) ExpandCollisionWith(object, Object_Get(others[i]), events[i], 0);
  MemoryManager::Free(others);
  MemoryManager::Free(events);
  // The parent's entries come after the object's own expansions and fill gaps, so the object's own
  // event keeps precedence.
  if (object->parent)
    ForEachEvent(object->parent->events, [&](uint64_t key, CEvent* ev) {
      if ((int32_t)(key >> 32) == EVENT_COLLISION && Object_Exists((int32_t)(uint32_t)key) && !object->events->Find(key))
        Map_Insert(object->events, key, ev);
    });
}

void Object_MarkCollisionTarget(CObject* object) {
  // An object with either bit ends the descent, and its children are not visited from here. This
  // also ends the recursion on a loop.
  if (!object || (object->flags & (OBJECT_COLLISION_EVENTS | OBJECT_COLLIDES))) return;
  object->flags |= OBJECT_COLLIDES;
  ObjectChildMap::Element* e = object->children->Elements();
  for (int32_t i = 0; i < object->children->Capacity(); ++i)
    if (e[i].hash > 0) Object_MarkCollisionTarget(e[i].value);
}

// --------------------------------------------------------------------------- event lists

void Object_BuildEventLists() {
  constexpr int32_t kHighestKey = 255;  // every key code, the modifiers' left and right keys among them
  static const struct {
    int32_t type, highest;
  } kLists[] = {{EVENT_CREATE, 0},  {EVENT_DESTROY, 0},           {EVENT_ALARM, 12},   {EVENT_STEP, 16},
                {EVENT_MOUSE, 128}, {EVENT_KEYBOARD, kHighestKey}, {EVENT_OTHER, 128},  {EVENT_DRAW, 77},
                {EVENT_GESTURE, 128}, {EVENT_KEYPRESS, kHighestKey}, {EVENT_KEYRELEASE, kHighestKey},
                {EVENT_PRECREATE, 0}};
  // The second number is the highest subtype listed; an event above it gets no list although it
  // stays in the object's map.
  for (auto& l : kLists) BuildEventList(l.type, l.highest);
  // Collisions have no lists by subtype; the pairs and flags built next take their place.
  for (int32_t s = 0; s < EVENT_SUBTYPE_COUNT; ++s) s_EventCounts[EVENT_COLLISION][s] = 0;
  BuildCollisionPairs();
}

int32_t Object_EventListCount(int32_t type, int32_t subtype) {
  // Out-of-range requests count as empty, which also guards the array access in Object_EventList.
  if (type < 0 || type >= EVENT_TYPE_COUNT || subtype < 0 || subtype >= EVENT_SUBTYPE_COUNT) return 0;
  return s_EventCounts[type][subtype];
}

// The array may move or change at the next build, so the pointer should not be kept across one.
const int32_t* Object_EventList(int32_t type, int32_t subtype) {
  if (Object_EventListCount(type, subtype) == 0) return nullptr;
  return s_EventLists[type][subtype].items;
}

int32_t Object_CollisionPairCount() { return s_PairCount; }
// Read together with the count: the array keeps its old contents when the count goes back to 0.
const CollisionPair* Object_CollisionPairs() { return s_Pairs; }

void Object_FreeEventLists() {
  for (int32_t t = 0; t < EVENT_TYPE_COUNT; ++t)
    for (int32_t s = 0; s < EVENT_SUBTYPE_COUNT; ++s) {
      MemoryManager::Free(s_EventLists[t][s].items);
      s_EventLists[t][s] = IndexArray{};
      s_EventCounts[t][s] = 0;
    }
  // The capacity must go to 0 with the pointer, or the next build would write without allocating.
  MemoryManager::Free(s_Pairs);
  s_Pairs = nullptr;
  s_PairCount = s_PairCapacity = 0;
}

// --------------------------------------------------------------------------- instances

void Object_AddInstance(CObject* object, CInstance* instance) {
  if (!object || !instance) return;
  List_Append(&object->ownInstances, instance);
  // Starts at the object itself. An instance of a child with one parent gets three nodes: the
  // child's own list, the child's full list and the parent's full list.
  for (CObject* o = object; o; o = o->parent) List_Append(&o->instances, instance);
}

// Follows the parent chain as it is now. That works because Object_SetParent and Unlink move
// instances out of the old ancestors' lists when the chain changes.
void Object_RemoveInstance(CObject* object, CInstance* instance) {
  if (!object || !instance) return;
  List_Remove(&object->ownInstances, instance);
  for (CObject* o = object; o; o = o->parent) List_Remove(&o->instances, instance);
}

bool Object_HasInstance(const CObject* object, const CInstance* instance, bool ownOnly) {
  if (!object) return false;
  // With ownOnly false, instances of descendants count too.
  return List_Contains(ownOnly ? &object->ownInstances : &object->instances, instance);
}

// Has to run while the listed instances still exist, since their chains are updated as the nodes
// go.
void Object_ClearAllInstanceLists() {
  ForEachObject([](CObject* o) {
    List_Free(&o->ownInstances);
    List_Free(&o->instances);
  });
}
