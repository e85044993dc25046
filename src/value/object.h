// KXObjectBase: the garbage-collected object of the script runtime. This module owns the
// object record and its virtual operations, the property store by variable id (a per-object
// map of 16-byte cells, or a slot array), the typed setters of native code, the per-kind
// object pools, the object table that gives every live object a dense index for the
// collector, and the pool of property cells.
//
// Invariants:
// - a live object's table index names its entry; a dead or pooled object has index -1;
// - map cells are owned by the map's object and come from the cell pool;
// - an object on a free list has its pool link set and is out of the table;
// - while the collector's sweep window is open no index inside it is handed out;
// - every path that frees an object detaches the weak references aimed at it.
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
  OBJECT_KIND_SEQUENCE_FIRST = 8,
  OBJECT_KIND_SEQUENCE_LAST = 18,
  OBJECT_KIND_NINESLICE = 20,
  OBJECT_KIND_COUNT = 21,
};

constexpr uint32_t OBJFLAG_EXTENSIBLE = 0x1;
constexpr uint32_t OBJFLAG_DISPOSED = 0x2;
constexpr uint32_t OBJFLAG_CONSTRUCTOR = 0x4;
constexpr uint32_t OBJFLAG_GREY = 0x10;
constexpr uint32_t OBJFLAG_ROOT = 0x20;  // in remembered sets above its own generation (GC_AddToRememberedSet)

using PropertyMap = CRobinHoodMap<int32_t, RValue*, IntKeyTraits>;

class KXObjectBase;
class CInstance;
class CWeakRef;
struct CGCDeferredList;

// The script language's property hooks (its property model installs them).
using GetOwnPropertyHook = int (*)(KXObjectBase* object, RValue* result, const char* name);
using DeletePropertyHook = int (*)(KXObjectBase* object, RValue* result, const char* name, bool strict);
using DefineOwnPropertyHook = int (*)(KXObjectBase* object, const char* name, RValue* value, bool strict);

class KXObjectBase {
 public:
  KXObjectBase(uint32_t slotCount, uint32_t newCellKind);
  virtual ~KXObjectBase();

  virtual RValue* GetPropertyForRead(int32_t id);
  virtual RValue* GetPropertyForWrite(int32_t id);
  // Marks this object and queues what it holds; false when it was not marked now.
  virtual bool GCMark(uint32_t* bitmap, int32_t capacity);
  virtual void GCMarkSelf(uint32_t* bitmap, int32_t capacity);
  virtual void GCMarkChildren(uint32_t* bitmap, int32_t capacity);
  // Release what the object holds (weak references detached, properties cleared). The
  // caller then pools the object (kinds 0, 2, 4) or deletes it (every other kind).
  virtual void Release(bool keepSmallMap);
  // As Release, on the collector's thread: string and array releases go to the list.
  virtual void ReleaseDeferred(bool keepSmallMap, CGCDeferredList* list);
  virtual void DetachWeakRefs();

  // What marking reads of every object: with the vtable pointer it fills the first cache line
  // (objects are allocated aligned to their size class), so that marking one costs one miss.
  PropertyMap* m_map = nullptr;
  RValue* m_slots = nullptr;  // by variable id, when present
  KXObjectBase* m_prototype = nullptr;
  KXObjectBase* m_secondLink = nullptr;  // the interpreter's scope chain
  uint32_t m_flags = OBJFLAG_EXTENSIBLE;
  uint32_t m_markEpoch = 0;
  int32_t m_generation = 0;
  int32_t m_tableIndex = -1;
  int32_t m_objectKind = OBJECT_KIND_PLAIN;
  uint32_t m_weakRefCount = 0;

  uint32_t m_slotCount = 0;
  uint32_t m_slotCapacity = 0;
  CWeakRef** m_weakRefs = nullptr;  // weak references aimed at this object
  KXObjectBase* m_poolLink = nullptr;
  void* m_nativeBuffers[2] = {nullptr, nullptr};  // system allocator blocks (regular expressions)
  const char* m_className = nullptr;
  GetOwnPropertyHook m_getOwnProperty = nullptr;
  DeletePropertyHook m_deleteProperty = nullptr;
  DefineOwnPropertyHook m_defineOwnProperty = nullptr;
  uint32_t m_visitStamp = 0;
  uint32_t m_birthEpoch = 0;
  uint32_t m_newCellKind = VALUE_UNSET;
};

// --- objects and pools ----------------------------------------------------------------

// A registered object of the kind, from its free list when one waits there.
KXObjectBase* KXObjectBase_Alloc(uint32_t slotCount, uint32_t newCellKind, int32_t objectKind, bool makeSlots = false);
// Enters an object made outside the table into it as a new object of the generation; the
// collector owns it from then on.
void KXObjectBase_Enlist(KXObjectBase* object, int32_t generation);
// Gives the object at least count slots; cells it has keep their values, new ones are fresh.
void KXObjectBase_ReserveSlots(KXObjectBase* object, uint32_t count);
// Gives the object's member map room for count members in all (a map object; none for slots).
void KXObjectBase_ReserveMembers(KXObjectBase* object, int32_t count);
// A cell as a fresh object's: no value, no flags, the object's kind for new cells.
inline void KXObjectBase_FreshCell(RValue* cell, uint32_t kind) {
  cell->v64 = 0;
  cell->flags = 0;
  cell->kind = kind;
}
// What KXObjectBase_ClearKeepingSlots empties past the slots: the map, native buffers and
// weak references.
void KXObjectBase_ClearExtras(KXObjectBase* object);
// Empties an object for reuse as a fresh one of its kind: slot values, map, prototype and
// scope link go; the slot array stays. For objects outside the table. Inline: a call's locals
// object is emptied at every return, and rarely has more than its slots.
inline void KXObjectBase_ClearKeepingSlots(KXObjectBase* object) {
  for (uint32_t i = 0; object->m_slots && i < object->m_slotCapacity; ++i) {
    RValue_Release(&object->m_slots[i]);
    KXObjectBase_FreshCell(&object->m_slots[i], object->m_newCellKind);
  }
  if (object->m_map || object->m_nativeBuffers[0] || object->m_nativeBuffers[1] || object->m_weakRefs)
    KXObjectBase_ClearExtras(object);
  object->m_prototype = object->m_secondLink = nullptr;
  object->m_flags = OBJFLAG_EXTENSIBLE;
}
// Releases an object the collector found dead or the interpreter drops: out of the table,
// "dispose" called for plain structs, then pooled or deleted.
void KXObjectBase_Free(KXObjectBase* object, bool keepSmallMap);
// The collector's own release of a dead object on the main thread ("dispose" already handled).
void KXObjectBase_FreeDead(KXObjectBase* object, bool keepSmallMap);
// As KXObjectBase_FreeDead without the delete: true when the caller must delete the object.
// A sweep deletes after releasing every dead object, since dead objects may hold each other.
bool KXObjectBase_ReleaseDead(KXObjectBase* object, bool keepSmallMap);
void KXObjectBase_ClearProperties(KXObjectBase* object, bool keepSmallMap, CGCDeferredList* list);
// Pooled kinds go back on their free list; others are deleted.
bool ObjectKind_IsPooled(int32_t kind);
void ObjectPools_Push(KXObjectBase* object);
// The head of the kind's free list, or null when empty: outside the table, with no properties,
// links or prototype, generation 0, unmarked and extensible.
KXObjectBase* ObjectPools_Take(int32_t kind);
// Puts a whole chain (linked through the pool link) at the head of the kind's free list.
void ObjectPools_Splice(int32_t kind, KXObjectBase* head, KXObjectBase* tail);
int32_t ObjectPools_Count(int32_t kind);
void ObjectPools_FreeAll();

// --- the object table -----------------------------------------------------------------

int32_t ObjectTable_Register(KXObjectBase* object);
void ObjectTable_Unregister(KXObjectBase* object);
int32_t ObjectTable_Capacity();
int32_t ObjectTable_LiveCount();
// Objects entered into the table since it was made (the collector paces itself by them).
int64_t ObjectTable_Registered();
KXObjectBase* ObjectTable_Get(int32_t index);
// The entries themselves, ObjectTable_Capacity() of them, for a walk over many (the
// collector's); valid until an object next enters the table.
KXObjectBase* const* ObjectTable_Entries();
// Moves a live object to an empty entry (compaction); the caller fixes the ranges.
void ObjectTable_Move(int32_t from, int32_t to);
// Forgets the free-index stack (its indices are stale after compaction); new objects are
// looked for from searchFrom on.
void ObjectTable_ClearFreeIndices(int32_t searchFrom);
// The collector's open sweep window [start, end); [0, 0) when none.
void ObjectTable_SetWindow(int32_t start, int32_t end);
// Deletes every object, pooled ones included, and resets the collector (process end, test
// teardown). While it runs, releasing an array value leaves the array alone: it may be gone.
void ObjectTable_FreeAll();
bool ObjectTable_IsFreeingAll();

// --- property cells -------------------------------------------------------------------

RValue* RValueCell_Alloc();
// Onto the chain when given (head and tail, tail recorded when it was empty), else back to
// the pool's returned-cells list.
void RValueCell_Free(RValue* cell, RValue** chainHead, RValue** chainTail);
void RValueCell_SpliceReturned(RValue* head, RValue* tail);
uint64_t RValueCell_BytesInUse();

// --- properties by id and by name -----------------------------------------------------

// Own map only; the map is made on first use.
RValue* KXObjectBase_FindSlot(KXObjectBase* object, int32_t id);
// Own map; an absent id gets a new cell {payload 0, kind = the object's new-cell kind}.
RValue* KXObjectBase_FindOrAddSlot(KXObjectBase* object, int32_t id);
// The same for an id the caller has just not found in the own map.
RValue* KXObjectBase_AddSlot(KXObjectBase* object, int32_t id);
// The cell for id: the slot when the object has slots, else the map's (created when absent).
RValue* KXObjectBase_GetCell(KXObjectBase* object, int32_t id);
// Brings the map entry for id near, ahead of a GetCell of it (nothing for an object with slots).
void KXObjectBase_PrefetchCell(const KXObjectBase* object, int32_t id);
// Copies src's map properties into dest (counted copies, barriers with the owner-stack top).
void KXObjectBase_CopyProperties(KXObjectBase* dest, KXObjectBase* src);
// Gives dest, which has no map yet, copies of src's map properties in src's very layout (the
// same enumeration order), with one allocation for the map; does nothing to a dest with a map.
void KXObjectBase_CloneProperties(KXObjectBase* dest, const KXObjectBase* src);

RValue* KXObjectBase_FindProperty(KXObjectBase* object, const char* name);
RValue* KXObjectBase_FindOrAddProperty(KXObjectBase* object, const char* name);
bool KXObjectBase_HasOwnProperty(KXObjectBase* object, const char* name);
bool KXObjectBase_IsExtensible(const KXObjectBase* object);

void KXObjectBase_AddObject(KXObjectBase* object, const char* name, KXObjectBase* value, uint32_t flags);
void KXObjectBase_AddBool(KXObjectBase* object, const char* name, bool value, uint32_t flags);
void KXObjectBase_AddInt(KXObjectBase* object, const char* name, int32_t value, uint32_t flags);
void KXObjectBase_AddReal(KXObjectBase* object, const char* name, double value, uint32_t flags);
void KXObjectBase_AddString(KXObjectBase* object, const char* name, const char* value, uint32_t flags);
void KXObjectBase_AddPtr(KXObjectBase* object, const char* name, void* value, uint32_t flags);
void KXObjectBase_AddRValue(KXObjectBase* object, const char* name, const RValue* value, uint32_t flags);
// As KXObjectBase_AddRValue, for a member already numbered (nothing for a negative id).
void KXObjectBase_AddRValueById(KXObjectBase* object, int32_t id, const RValue* value, uint32_t flags);

// The "dispose" method of a plain struct under the object semantics, or unset.
void KXObjectBase_FindDispose(KXObjectBase* object, RValue* out);
// Whether the game's structs can have a "dispose" method at all (the object semantics).
bool KXObjectBase_DisposeEnabled();
// Whether a value can be called: a function or method object.
bool RValue_IsCallable(const RValue* value);
// Whether an object is an instance (a run's self may be any object: a struct, the global object).
bool KXObjectBase_IsInstance(const KXObjectBase* object);
// An object as a run's self or other, which may be any object: reinterpreted, not converted,
// since a struct or the global object is no instance (a converting cast would be undefined).
inline CInstance* KXObjectBase_AsSelf(KXObjectBase* object) { return reinterpret_cast<CInstance*>(object); }
// Calls a callable value with self and no arguments; script functions run through the hook
// the script language installs at start-up (before that, native routines alone run).
void KXObjectBase_CallMethod(const RValue* function, KXObjectBase* self);
using MethodCallHook = void (*)(const RValue* function, KXObjectBase* self, RValue* result);
void KXObjectBase_SetMethodCallHook(MethodCallHook hook);
MethodCallHook KXObjectBase_MethodCallHook();

void WeakRefList_Append(KXObjectBase* object, CWeakRef* weakRef);
void WeakRefList_Remove(KXObjectBase* object, CWeakRef* weakRef);

// The object model's lock (distinct from the memory manager's own lock of the same name).
// String reference counts take no lock: only the main thread changes them.
void MemoryManagerMutex_Create();
void MemoryManagerMutex_Lock();  // creates the lock when absent
void MemoryManagerMutex_Unlock();

// The text form's call of a struct's callable "toString" (prototype chain included): true
// with its result in out when the object has one.
bool KXObjectBase_CallToString(KXObjectBase* object, RValue* out);
