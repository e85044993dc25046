// Object definitions and their instance lists. The map is keyed by object index; list
// nodes come from the memory manager.
#include "runner/object.h"

#include "platform/hash_map.h"
#include "platform/memory.h"
#include "vm/strings.h"

namespace {

using ObjectMap = CRobinHoodMap<int32_t, CObject*, IntKeyTraits>;
// Made by the first Object_Define and deleted by Object_FreeAll; while it is null, lookups answer
// that no object exists.
ObjectMap* s_Objects = nullptr;
// Gaps count too: defining only indices 0 and 5 gives 6. Replacing a definition never lowers it.
int32_t s_Count = 0;

// The tail pointer lets a node be added without walking the list, so instances stay in the order
// they were added.
void List_Append(ObjectInstanceList* list, CInstance* instance) {
  auto* node = (ObjectInstanceNode*)MemoryManager::Alloc(sizeof(ObjectInstanceNode), "Files/Object/Object_Class",
                                                          __LINE__, true);
  node->instance = instance;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  ++list->count;
}

// Unlinks and frees the first node that holds the instance; false when there is none. prev trails
// the walk and is null at the head, which decides whether head or prev->next is rewritten.
bool List_Remove(ObjectInstanceList* list, const CInstance* instance) {
  ObjectInstanceNode* prev = nullptr;
  for (ObjectInstanceNode* node = list->head; node; prev = node, node = node->next) {
    if (node->instance != instance) continue;
    (prev ? prev->next : list->head) = node->next;
    // Without this the next append would write through a freed node. Removing the sole node sets
    // head and tail both to null.
    if (list->tail == node) list->tail = prev;
    --list->count;
    MemoryManager::Free(node);
    return true;
  }
  return false;
}

bool List_Contains(const ObjectInstanceList* list, const CInstance* instance) {
  for (ObjectInstanceNode* node = list->head; node; node = node->next)
    if (node->instance == instance) return true;
  return false;
}

void List_Free(ObjectInstanceList* list) {
  while (list->head) {
    // Read before the node is freed, since the link lives inside it.
    ObjectInstanceNode* next = list->head->next;
    MemoryManager::Free(list->head);
    list->head = next;
  }
  *list = ObjectInstanceList{};
}

// Frees what the definition owns: list nodes, name and shape points. The listed instances and the
// parent are left alone.
void Object_Delete(CObject* object) {
  List_Free(&object->instances);
  List_Free(&object->ownInstances);
  MemoryManager::Free((void*)object->name);
  MemoryManager::Free(object->physics.shapePoints);
  delete object;
}

}  // namespace

CObject* Object_Define(int32_t index, const char* name) {
  if (!s_Objects) s_Objects = new ObjectMap(64);
  CObject** old = s_Objects->FindValue(index);
  // Pointers that callers kept to the old definition at this index are dead from here on.
  if (old && *old) Object_Delete(*old);
  CObject* object = new CObject;
  object->index = index;
  object->name = String_Duplicate(name ? name : "");
  s_Objects->Insert(index, object);
  if (index >= s_Count) s_Count = index + 1;
  return object;
}

CObject* Object_Get(int32_t index) {
  if (!s_Objects) return nullptr;
  CObject** found = s_Objects->FindValue(index);
  return found ? *found : nullptr;
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

const char* Object_GetName(int32_t index) {
  CObject* object = Object_Get(index);
  return object ? object->name : "<undefined>";
}

int32_t Object_Count() { return s_Count; }

void Object_AddInstance(CObject* object, CInstance* instance) {
  if (!object || !instance) return;
  List_Append(&object->ownInstances, instance);
  // An instance of a child with parent P lands on the child's two lists and on P's all-instances
  // list. Duplicates are not looked for, so add an instance once.
  for (CObject* o = object; o; o = o->parent) List_Append(&o->instances, instance);
}

void Object_RemoveInstance(CObject* object, CInstance* instance) {
  if (!object || !instance) return;
  // The own list decides: an instance that is not on it leaves the ancestors' lists untouched. The
  // parent chain must be the one used when it was added.
  if (!List_Remove(&object->ownInstances, instance)) return;
  for (CObject* o = object; o; o = o->parent) List_Remove(&o->instances, instance);
}

bool Object_HasInstance(const CObject* object, const CInstance* instance, bool ownOnly) {
  if (!object) return false;
  return List_Contains(ownOnly ? &object->ownInstances : &object->instances, instance);
}

void Object_FreeAll() {
  if (!s_Objects) return;
  // The definitions are reached through the map's element array, so they are deleted before the
  // map itself.
  ObjectMap::Element* e = s_Objects->Elements();
  for (int32_t i = 0; i < s_Objects->Capacity(); ++i)
    if (e[i].hash > 0 && e[i].value) Object_Delete(e[i].value);
  delete s_Objects;
  s_Objects = nullptr;
  s_Count = 0;
}
