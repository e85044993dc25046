// Least form of the object model: objects with map properties, kept alive by the object
// table until the collector exists.
#include "value/object.h"

#include "platform/memory.h"
#include "platform/threads.h"

namespace {

struct ObjectTable {
  KXObjectBase** entries = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;  // one past the highest used index
  int32_t* freeIndices = nullptr;
  int32_t freeCount = 0;
  int32_t freeCapacity = 0;
};

ObjectTable s_Table;
bool s_FreeingAll = false;
CMutex* s_ObjectModelLock = nullptr;  // "MemoryManagerMutex" of the object model

void FreeCells(PropertyMap* map) {
  if (!map) return;
  PropertyMap::Element* e = map->Elements();
  for (int32_t i = 0; i < map->Capacity(); ++i) {
    if (e[i].hash <= 0) continue;
    RValue_Release(e[i].value);
    MemoryManager::Free(e[i].value);
  }
  delete map;
}

}  // namespace

KXObjectBase::KXObjectBase(uint32_t slotCount, uint32_t newCellKind)
    : m_slotCount(slotCount), m_slotCapacity(slotCount), m_newCellKind(newCellKind) {}

KXObjectBase::~KXObjectBase() {
  ObjectTable_Unregister(this);
  FreeCells(m_map);
  if (m_slots) {
    for (uint32_t i = 0; i < m_slotCapacity; ++i) RValue_Release(&m_slots[i]);
    MemoryManager::Free(m_slots);
  }
}

KXObjectBase* KXObjectBase_Alloc(uint32_t slotCount, uint32_t newCellKind, int32_t objectKind) {
  KXObjectBase* object = new KXObjectBase(slotCount, newCellKind);
  object->m_objectKind = objectKind;
  ObjectTable_Register(object);
  return object;
}

RValue* KXObjectBase_FindSlot(KXObjectBase* object, int32_t id) {
  if (!object->m_map) object->m_map = new PropertyMap(8);
  RValue** cell = object->m_map->FindValue(id);
  return cell ? *cell : nullptr;
}

RValue* KXObjectBase_FindOrAddSlot(KXObjectBase* object, int32_t id) {
  RValue* cell = KXObjectBase_FindSlot(object, id);
  if (cell) return cell;
  cell = (RValue*)MemoryManager::Alloc(sizeof(RValue), "Files/Code/Code_Object", __LINE__, true);
  cell->kind = object->m_newCellKind;
  if (!object->m_map->Insert(id, cell)) {
    // an id whose hash is 0 cannot be stored; hand back a cell that is not kept
    MemoryManager::Free(cell);
    return nullptr;
  }
  return cell;
}

RValue* KXObjectBase_GetCell(KXObjectBase* object, int32_t id) {
  if (object->m_slots) return (id >= 0 && (uint32_t)id < object->m_slotCapacity) ? &object->m_slots[id] : nullptr;
  return KXObjectBase_FindOrAddSlot(object, id);
}

int32_t ObjectTable_Register(KXObjectBase* object) {
  while (s_Table.freeCount > 0) {
    int32_t i = s_Table.freeIndices[--s_Table.freeCount];
    if (i < s_Table.count && !s_Table.entries[i]) {
      s_Table.entries[i] = object;
      return object->m_tableIndex = i;
    }
  }
  if (s_Table.count == s_Table.capacity) {
    s_Table.capacity = s_Table.capacity ? s_Table.capacity * 2 : 64;
    s_Table.entries = (KXObjectBase**)MemoryManager::Realloc(
        s_Table.entries, sizeof(KXObjectBase*) * (uint64_t)s_Table.capacity, "Files/Code/Code_Object", __LINE__);
  }
  s_Table.entries[s_Table.count] = object;
  return object->m_tableIndex = s_Table.count++;
}

void ObjectTable_Unregister(KXObjectBase* object) {
  int32_t i = object->m_tableIndex;
  if (i < 0 || i >= s_Table.count || s_Table.entries[i] != object) return;
  s_Table.entries[i] = nullptr;
  object->m_tableIndex = -1;
  if (s_Table.freeCount == s_Table.freeCapacity) {
    s_Table.freeCapacity = s_Table.freeCapacity ? s_Table.freeCapacity * 2 : 64;
    s_Table.freeIndices = (int32_t*)MemoryManager::Realloc(
        s_Table.freeIndices, sizeof(int32_t) * (uint64_t)s_Table.freeCapacity, "Files/Code/Code_Object", __LINE__);
  }
  s_Table.freeIndices[s_Table.freeCount++] = i;
}

bool ObjectTable_IsFreeingAll() { return s_FreeingAll; }

void ObjectTable_FreeAll() {
  s_FreeingAll = true;
  while (s_Table.count > 0) {
    KXObjectBase* object = s_Table.entries[s_Table.count - 1];
    if (object)
      delete object;  // unregisters itself
    else
      --s_Table.count;
  }
  MemoryManager::Free(s_Table.entries);
  MemoryManager::Free(s_Table.freeIndices);
  s_Table = ObjectTable{};
  s_FreeingAll = false;
}

void MemoryManagerMutex_Create() {
  if (s_ObjectModelLock) return;
  s_ObjectModelLock = new CMutex;
  MutexInitNamed(s_ObjectModelLock, "MemoryManagerMutex");
}

void MemoryManagerMutex_Lock() {
  MemoryManagerMutex_Create();
  MutexLock(s_ObjectModelLock);
}

void MemoryManagerMutex_Unlock() { MutexUnlock(s_ObjectModelLock); }

bool KXObjectBase_CallToString(KXObjectBase*, RValue*) { return false; }
