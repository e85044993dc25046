// KXObjectBase: the garbage-collected object of the script runtime, in the least form that
// values, variables and arrays need now: properties by variable id in a per-object map of
// value cells, a prototype, the second link of the global scope chain, the object kind and
// the text visit stamp. Collection, pools, the object table proper and the property hooks
// come with the object model.
//
// Invariants: every object is registered in the object table while it lives, so nothing is
// lost before the collector exists; map cells are owned by the map's object.
#pragma once

#include <cstdint>

#include "platform/hash_map.h"
#include "value/rvalue.h"

enum ObjectKind : int32_t {
  OBJECT_KIND_PLAIN = 0,
  OBJECT_KIND_INSTANCE = 1,
  OBJECT_KIND_ACCESSOR = 2,
  OBJECT_KIND_SCRIPTREF = 3,
  OBJECT_KIND_PROPERTY = 4,
  OBJECT_KIND_ARRAY = 5,
  OBJECT_KIND_WEAKREF = 6,
  OBJECT_KIND_CONTAINER = 7,
};

constexpr uint32_t OBJFLAG_EXTENSIBLE = 0x1;

using PropertyMap = CRobinHoodMap<int32_t, RValue*, IntKeyTraits>;

class KXObjectBase {
 public:
  KXObjectBase(uint32_t slotCount, uint32_t newCellKind);
  virtual ~KXObjectBase();

  RValue* m_slots = nullptr;  // by variable id, when present
  KXObjectBase* m_poolLink = nullptr;
  KXObjectBase* m_secondLink = nullptr;  // the next object of the global scope chain, locals' scope
  KXObjectBase* m_prototype = nullptr;
  const char* m_className = nullptr;
  PropertyMap* m_map = nullptr;
  uint32_t m_slotCount = 0;
  uint32_t m_flags = OBJFLAG_EXTENSIBLE;
  uint32_t m_slotCapacity = 0;
  uint32_t m_visitStamp = 0;
  int32_t m_tableIndex = -1;
  int32_t m_objectKind = OBJECT_KIND_PLAIN;
  uint32_t m_newCellKind = VALUE_UNSET;
};

// A plain object (structs, the global object): no slots, properties in the map.
KXObjectBase* KXObjectBase_Alloc(uint32_t slotCount, uint32_t newCellKind, int32_t objectKind);

// Own map only; the map is made on first use.
RValue* KXObjectBase_FindSlot(KXObjectBase* object, int32_t id);
// Own map; an absent id gets a new cell {payload 0, kind = the object's new-cell kind}.
RValue* KXObjectBase_FindOrAddSlot(KXObjectBase* object, int32_t id);
// The cell for id: the slot when the object has slots, else the map's (created when absent).
RValue* KXObjectBase_GetCell(KXObjectBase* object, int32_t id);

int32_t ObjectTable_Register(KXObjectBase* object);
void ObjectTable_Unregister(KXObjectBase* object);
// Deletes every registered object (process end, test teardown). While it runs, releasing
// an array value leaves the array alone: it may already be gone.
void ObjectTable_FreeAll();
bool ObjectTable_IsFreeingAll();

// The object model's lock around string reference releases (distinct from the memory
// manager's own lock of the same name).
void MemoryManagerMutex_Create();
void MemoryManagerMutex_Lock();  // creates the lock when absent
void MemoryManagerMutex_Unlock();

// The text form's call of a struct's callable "toString": true with a string or other value
// in out when the object has one. Filled in by the script-language step.
bool KXObjectBase_CallToString(KXObjectBase* object, RValue* out);
