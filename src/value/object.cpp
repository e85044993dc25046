// The object model: objects, their property cells, pools and the object table.
//
// The cell pool hands out 16-byte cells from 1 MiB pages; cells given back go to a separate
// returned-cells list and are reused first. Sanitizer builds give every cell its own block,
// so a cell used after its release is reported.
#include "value/object.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/memory_pools.h"
#include "platform/threads.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/game_header.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/script_ref.h"
#include "value/variables.h"
#include "value/weak_ref.h"

namespace {

const char* const kTag = "Files/Code/Code_Object";
constexpr int32_t kInitialTableCapacity = 128;

// A null entry marks a free index. The free-index stack and the hint are shortcuts to such entries
// and may be out of date, so the entry itself is tested before an index is handed out.
struct ObjectTable {
  KXObjectBase** entries = nullptr;
  int32_t capacity = 0;
  int32_t liveCount = 0;
  // Where the linear search starts once the stack is empty.
  int32_t hint = 0;
  int32_t* freeIndices = nullptr;
  int32_t freeCount = 0;
  int32_t freeCapacity = 0;
  // Half-open range of indices that new objects must stay out of; equal bounds make it empty.
  int32_t windowStart = 0;
  int32_t windowEnd = 0;
  // Counts registrations and does not go down when an object leaves, unlike liveCount.
  int64_t registered = 0;
};

ObjectTable s_Table;
bool s_FreeingAll = false;
CMutex* s_ObjectModelLock = nullptr;  // "MemoryManagerMutex" of the object model
// One list per object kind, linked through m_poolLink.
KXObjectBase* s_FreeLists[OBJECT_KIND_COUNT];

CBucket<16u, 1048576u, false> s_CellPool;
[[maybe_unused]] RValue* s_ReturnedCells = nullptr;

// A free cell's first word doubles as the link to the next one. Writing it destroys the value, so
// the value must have been released, or moved elsewhere, beforehand.
RValue*& CellLink(RValue* cell) { return *(RValue**)cell; }

void PushFreeIndex(int32_t index) {
  if (s_Table.freeCount == s_Table.freeCapacity) {
    s_Table.freeCapacity = s_Table.freeCapacity ? s_Table.freeCapacity * 2 : 64;
    s_Table.freeIndices =
        (int32_t*)MemoryManager::Realloc(s_Table.freeIndices, sizeof(int32_t) * (uint64_t)s_Table.freeCapacity, kTag, __LINE__);
  }
  s_Table.freeIndices[s_Table.freeCount++] = index;
}

void GrowTable(int32_t capacity) {
  int32_t old = s_Table.capacity;
  s_Table.entries = (KXObjectBase**)MemoryManager::Realloc(s_Table.entries, sizeof(KXObjectBase*) * (uint64_t)capacity, kTag, __LINE__);
  // The added part must be null, since null is what makes an index free. Growing from 128 to 192
  // clears entries 128 to 191 and then pushes them highest first.
  memset((void*)(s_Table.entries + old), 0, sizeof(KXObjectBase*) * (size_t)(capacity - old));
  s_Table.capacity = capacity;
  for (int32_t i = capacity - 1; i >= old; --i) PushFreeIndex(i);  // the old capacity pops first
}

bool InWindow(int32_t index) { return index >= s_Table.windowStart && index < s_Table.windowEnd; }

// Tries the stack, then the entries from the hint up to the window, then the whole table once
// around. Answers -1 when each entry outside the window is taken, which makes FindFreeIndex grow
// the table.
int32_t FreeIndexOutsideWindow() {
  while (s_Table.freeCount > 0) {
    int32_t i = s_Table.freeIndices[--s_Table.freeCount];
    // An index that fails the test is dropped from the stack, not put back. It can have been
    // filled meanwhile by the linear search or by ObjectTable_Move.
    if (!InWindow(i) && i < s_Table.capacity && !s_Table.entries[i]) return i;
  }
  int32_t capacity = s_Table.capacity;
  int32_t end = s_Table.windowStart < capacity ? s_Table.windowStart : capacity;
  for (int32_t i = s_Table.hint; i < end; ++i)
    if (!s_Table.entries[i]) return i;
  // With capacity 128, window 40 to 100 and hint 10, the loop above looked at 10 to 39; this one
  // looks at 100 to 127, wraps, and goes through 0 to 99, skipping the window.
  int32_t i = s_Table.hint > s_Table.windowEnd ? s_Table.hint : s_Table.windowEnd;
  for (int32_t n = 0; n < capacity; ++n, ++i) {
    if (i >= capacity) i = 0;
    if (!InWindow(i) && !s_Table.entries[i]) return i;
  }
  return -1;
}

// The table grows only when no entry outside the collector's window is free. Growing whenever
// the window and the live objects might fill it (the window is most of the table while a
// compaction runs over the whole heap) tripled it at every such compaction, each time the game
// made objects meanwhile, however few objects were alive.
int32_t FindFreeIndex() {
  if (s_Table.capacity > 0)
    if (int32_t i = FreeIndexOutsideWindow(); i >= 0) return i;
  // Grows by half: 128, 192, 288.
  GrowTable(s_Table.capacity ? s_Table.capacity + s_Table.capacity / 2 : kInitialTableCapacity);
  return FreeIndexOutsideWindow();  // the new entries lie past the window
}

// Releases a value held by an object: strings through the lock, arrays lose a reference and
// gain an owner, owned pointers are deleted.
void ReleaseHeld(RValue* v) { RValue_Release(v); }

// A string or array kind with a null pointer does not count, as it holds no reference that would
// have to wait for the main thread.
bool IsStringOrArray(const RValue* v) {
  uint32_t k = RValue_Kind(v);
  return (k == VALUE_STRING && v->str) || (k == VALUE_ARRAY && v->arr);
}

// With a list, strings and arrays move to it and the rest is released here. They are listed
// without a cell, because the slot block they sat in is freed below.
void ReleaseSlots(KXObjectBase* object, CGCDeferredList* list) {
  if (!object->m_slots) return;
  // Runs to the capacity, not the count: KXObjectBase_ReserveSlots fills new slots while raising
  // just the capacity.
  for (uint32_t i = 0; i < object->m_slotCapacity; ++i) {
    RValue* v = &object->m_slots[i];
    if (list && IsStringOrArray(v))
      DeferredList_AddRelease(list, v, nullptr);
    else
      ReleaseHeld(v);
    RValue_SetUndefined(v);
  }
  MemoryManager::Free(object->m_slots);
  object->m_slots = nullptr;
  object->m_slotCount = object->m_slotCapacity = 0;
}

// Releases the map's cells and drops the map (keeps a small one empty when asked).
void ReleaseMap(KXObjectBase* object, bool keepSmallMap, CGCDeferredList* list) {
  if (PropertyMap* map = object->m_map) {
    // The smallest maps, such as the 8-entry one KXObjectBase_FindSlot makes, stay with a pooled
    // object for its next life.
    bool keep = keepSmallMap && map->Capacity() < 9;
    PropertyMap::Element* e = map->Elements();
    for (int32_t i = 0; i < map->Capacity(); ++i) {
      // A hash of zero or below marks an element without a cell.
      if (e[i].hash <= 0) continue;
      RValue* cell = e[i].value;
      if (list && IsStringOrArray(cell)) {
        // The cell travels with its value and is not chained here, since chaining would write a
        // link over the value the main thread still has to release.
        DeferredList_AddRelease(list, cell, cell);
      } else {
        ReleaseHeld(cell);
        if (list)
          RValueCell_Free(cell, &list->cellHead, &list->cellTail);
        else
          RValueCell_Free(cell, nullptr, nullptr);
      }
    }
    if (keep) {
      // The cells are gone by now, so just hash and key are read. The scan repeats until the count
      // is zero, which also catches an element that a removal may have moved behind the index. The
      // element pointer was fetched once, so Remove must leave the storage in place.
      while (map->Count() > 0) {
        for (int32_t i = 0; i < map->Capacity(); ++i)
          if (e[i].hash > 0) map->Remove(e[i].key);
      }
    } else {
      delete map;
      object->m_map = nullptr;
    }
  }
}

void FreeNativeBuffers(KXObjectBase* object) {
  // Released with free and not through MemoryManager, so whatever is stored here must come from
  // malloc. Nulling the pointers lets a pooled object or the destructor pass through here again.
  for (void*& buffer : object->m_nativeBuffers) {
    free(buffer);
    buffer = nullptr;
  }
}

// Makes a fresh cell hold a counted copy of src with src's flags word; holder is the owner
// the barrier sees.
void CopyIntoCell(RValue* dst, const RValue* src) {
  RValue_CopyShared(dst, src);
  dst->flags = src->flags;
}

// A new map cell holding a copy of src (barriers with the owner-stack top).
RValue* NewCellCopying(const RValue* src) {
  // The cell may be a recycled one with old contents; CopyIntoCell overwrites them. Callers open
  // an OwnerStackScope for the destination first.
  RValue* cell = RValueCell_Alloc();
  CopyIntoCell(cell, src);
  return cell;
}

// Turns the name into an id, adding it if it is new, and then gets the cell. Null means that no id
// could be had or that the id lies outside a slot object's array.
RValue* CellForName(KXObjectBase* object, const char* name) {
  int32_t id = VariableId_FindOrAdd(object, name);
  if (id < 0) return nullptr;
  return KXObjectBase_GetCell(object, id);
}

// The setters' common start: the cell with its old value released, or null.
RValue* SetterCell(KXObjectBase* object, const char* name) {
  if (!KXObjectBase_IsExtensible(object)) return nullptr;
  RValue* cell = CellForName(object, name);
  // The cell still has its old kind and payload in view of this function, so each setter must
  // store a new value into it at once.
  if (cell) ReleaseHeld(cell);
  return cell;
}

}  // namespace

// --- the object record ----------------------------------------------------------------

KXObjectBase::KXObjectBase(uint32_t slotCount, uint32_t newCellKind)
    : m_slotCount(slotCount), m_slotCapacity(slotCount), m_birthEpoch(GC_CurrentEpoch()), m_newCellKind(newCellKind) {}

// Leaves the table first, so the collector no longer finds the object while it is taken apart. An
// object that was unregistered earlier, as after KXObjectBase_ReleaseDead or in a pool, passes
// that step without effect.
KXObjectBase::~KXObjectBase() {
  ObjectTable_Unregister(this);
  DetachWeakRefs();
  if (m_map) {
    PropertyMap::Element* e = m_map->Elements();
    for (int32_t i = 0; i < m_map->Capacity(); ++i) {
      if (e[i].hash <= 0) continue;
      ReleaseHeld(e[i].value);
      RValueCell_Free(e[i].value, nullptr, nullptr);
    }
    delete m_map;
    m_map = nullptr;
  }
  ReleaseSlots(this, nullptr);
  FreeNativeBuffers(this);
  m_prototype = nullptr;
}

// Looks at the object, then at its direct prototype, no further up the chain. An inherited cell is
// returned itself, not copied, so writing through the result would change the prototype for all
// its users.
RValue* KXObjectBase::GetPropertyForRead(int32_t id) {
  RValue* cell = KXObjectBase_FindSlot(this, id);
  if (cell) return cell;
  if (m_prototype && m_prototype->m_map) {
    RValue** inherited = m_prototype->m_map->FindValue(id);
    if (inherited) return *inherited;
  }
  // Reading an unknown property therefore adds a cell of the object's m_newCellKind.
  return KXObjectBase_FindOrAddSlot(this, id);
}

// Copy on write: when the property exists just in the direct prototype, the object gets its own
// cell that starts with the inherited value, so a change based on the old value works and the
// prototype stays as it was.
RValue* KXObjectBase::GetPropertyForWrite(int32_t id) {
  RValue* cell = KXObjectBase_FindSlot(this, id);
  if (cell) return cell;
  RValue** inherited = (m_prototype && m_prototype->m_map) ? m_prototype->m_map->FindValue(id) : nullptr;
  cell = KXObjectBase_FindOrAddSlot(this, id);
  if (inherited && cell) {
    OwnerStackScope owner(this);
    CopyIntoCell(cell, *inherited);
  }
  return cell;
}

void KXObjectBase::Release(bool keepSmallMap) {
  DetachWeakRefs();
  KXObjectBase_ClearProperties(this, keepSmallMap, nullptr);
}

// Unlike Release, this leaves the weak references attached; detaching them is a separate step.
void KXObjectBase::ReleaseDeferred(bool keepSmallMap, CGCDeferredList* list) {
  KXObjectBase_ClearProperties(this, keepSmallMap, list);
}

// Writes into each weak reference, so all of them must still be alive; WeakRefList_Remove takes
// one off the list before that stops being true.
void KXObjectBase::DetachWeakRefs() {
  for (uint32_t i = 0; i < m_weakRefCount; ++i) m_weakRefs[i]->m_target = nullptr;
  MemoryManager::Free(m_weakRefs);
  m_weakRefs = nullptr;
  m_weakRefCount = 0;
}

// --- allocation, release and pools ----------------------------------------------------

bool ObjectKind_IsPooled(int32_t kind) {
  return kind == OBJECT_KIND_PLAIN || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

// Pops an object without registering it; KXObjectBase_Alloc enlists it afterwards. An unknown kind
// or an empty list gives null, and the caller then allocates.
KXObjectBase* ObjectPools_Take(int32_t kind) {
  KXObjectBase* object = (kind >= 0 && kind < OBJECT_KIND_COUNT) ? s_FreeLists[kind] : nullptr;
  if (!object) return nullptr;
  s_FreeLists[kind] = object->m_poolLink;
  object->m_poolLink = object->m_secondLink = object->m_prototype = nullptr;
  // the collector's thread leaves these as the object's last life had them
  object->m_generation = 0;
  object->m_markEpoch = 0;
  object->m_flags = OBJFLAG_EXTENSIBLE;
  return object;
}

KXObjectBase* KXObjectBase_Alloc(uint32_t slotCount, uint32_t newCellKind, int32_t objectKind, bool makeSlots) {
  KXObjectBase* object = ObjectPools_Take(objectKind);
  if (object) {
    // a pooled object keeps the capacity of its last use, with or without slots
    if (makeSlots && slotCount && (!object->m_slots || object->m_slotCapacity < slotCount)) {
      object->m_slotCapacity = slotCount;
      object->m_slots = (RValue*)MemoryManager::Realloc(object->m_slots, sizeof(RValue) * (uint64_t)slotCount, kTag, __LINE__);
    } else if (object->m_slotCapacity < slotCount) {
      object->m_slotCapacity = slotCount;
    }
    object->m_slotCount = slotCount;
    object->m_newCellKind = newCellKind;
    object->m_objectKind = objectKind;
  } else {
    object = new KXObjectBase(slotCount, newCellKind);
    object->m_objectKind = objectKind;
    if (makeSlots && !object->m_slots && slotCount)
      object->m_slots = (RValue*)MemoryManager::Alloc(sizeof(RValue) * (uint64_t)slotCount, kTag, __LINE__, true);
  }
  // Covers the whole capacity, which in a reused object can exceed slotCount.
  if (newCellKind != VALUE_UNDEFINED && object->m_slots)
    for (uint32_t i = 0; i < object->m_slotCapacity; ++i) KXObjectBase_FreshCell(&object->m_slots[i], newCellKind);
  object->m_flags = OBJFLAG_EXTENSIBLE;
  // Comes last: registering puts the object in the table the collector works on, so slots, kind
  // and flags must be set by then.
  KXObjectBase_Enlist(object, GC_CurrentGeneration());
  return object;
}

void KXObjectBase_Enlist(KXObjectBase* object, int32_t generation) {
  object->m_markEpoch = 0;  // before it enters: a collection in progress may mark it then
  ObjectTable_Register(object);
  object->m_generation = generation;
  object->m_birthEpoch = GC_CurrentEpoch();
  // Needs the table index, which ObjectTable_Register has just assigned.
  GC_UpdateIndexRange(object->m_generation, object->m_tableIndex);
}

void KXObjectBase_ReserveSlots(KXObjectBase* object, uint32_t count) {
  // An object can have a capacity but no storage, since the constructor sets the number alone.
  // Counting that as zero makes every slot fresh: capacity 10 without storage and a count of 4
  // gives four new slots and a capacity of 4.
  uint32_t had = object->m_slots ? object->m_slotCapacity : 0;
  if (had >= count) return;
  object->m_slots = (RValue*)MemoryManager::Realloc(object->m_slots, sizeof(RValue) * (uint64_t)count, kTag, __LINE__);
  for (uint32_t i = had; i < count; ++i) KXObjectBase_FreshCell(&object->m_slots[i], object->m_newCellKind);
  object->m_slotCapacity = count;
}

// Takes away map, native buffers and weak references, but keeps slots, prototype and table entry,
// so the object remains alive and registered.
void KXObjectBase_ClearExtras(KXObjectBase* object) {
  if (object->m_map) ReleaseMap(object, false, nullptr);
  if (object->m_nativeBuffers[0] || object->m_nativeBuffers[1]) FreeNativeBuffers(object);
  if (object->m_weakRefs) object->DetachWeakRefs();
}

// Answers true when the caller has to delete the object, false when it has gone to its pool and
// must not be touched as a live object any more. m_objectKind is kept, because the pool list is
// chosen by it.
bool KXObjectBase_ReleaseDead(KXObjectBase* object, bool keepSmallMap) {
  ObjectTable_Unregister(object);
  object->m_generation = 0;
  object->m_className = nullptr;
  object->m_prototype = nullptr;
  object->m_flags = OBJFLAG_EXTENSIBLE;
  object->Release(keepSmallMap);
  if (!ObjectKind_IsPooled(object->m_objectKind)) return true;
  ObjectPools_Push(object);
  return false;
}

void KXObjectBase_FreeDead(KXObjectBase* object, bool keepSmallMap) {
  if (KXObjectBase_ReleaseDead(object, keepSmallMap)) delete object;
}

void KXObjectBase_Free(KXObjectBase* object, bool keepSmallMap) {
  // Script references skip the dispose lookup and the pool; the destructor releases their
  // properties.
  if (object->m_objectKind == OBJECT_KIND_SCRIPTREF) {
    ObjectTable_Unregister(object);
    object->DetachWeakRefs();
    delete object;
    return;
  }
  // The dispose call has to come before KXObjectBase_FreeDead, while the object still has its
  // properties, prototype and table entry. An object already flagged as disposed is not called
  // again.
  if (object->m_objectKind == OBJECT_KIND_PLAIN && !object->m_slots && !(object->m_flags & OBJFLAG_DISPOSED)) {
    RValue dispose;
    RValue_SetUnset(&dispose);
    int32_t id = VariableId_Find(object, "dispose");
    // A negative id means the name is unknown, so no object can have the property and the walk is
    // skipped. The nearest cell that is not unset ends it, callable or not.
    for (KXObjectBase* o = object; id >= 0 && o; o = o->m_prototype) {
      RValue** cell = o->m_map ? o->m_map->FindValue(id) : nullptr;
      if (cell && RValue_Kind(*cell) != VALUE_UNSET) {
        dispose = **cell;
        break;
      }
    }
    if (RValue_Kind(&dispose) == VALUE_OBJECT && RValue_IsCallable(&dispose)) KXObjectBase_CallMethod(&dispose, object);
  }
  KXObjectBase_FreeDead(object, keepSmallMap);
}

// The object must be unregistered and emptied first, as in KXObjectBase_ReleaseDead; its kind is
// used as an index unchecked.
void ObjectPools_Push(KXObjectBase* object) {
  object->m_poolLink = s_FreeLists[object->m_objectKind];
  s_FreeLists[object->m_objectKind] = object;
}

// Puts a whole chain in front of the list in one step. The chain must already be linked from head
// to tail; the tail's own link is overwritten.
void ObjectPools_Splice(int32_t kind, KXObjectBase* head, KXObjectBase* tail) {
  if (!head) return;
  tail->m_poolLink = s_FreeLists[kind];
  s_FreeLists[kind] = head;
}

int32_t ObjectPools_Count(int32_t kind) {
  int32_t n = 0;
  for (KXObjectBase* o = s_FreeLists[kind]; o; o = o->m_poolLink) ++n;
  return n;
}

void ObjectPools_FreeAll() {
  for (KXObjectBase*& head : s_FreeLists) {
    while (head) {
      KXObjectBase* next = head->m_poolLink;
      delete head;
      head = next;
    }
  }
}

// The shared part of Release and ReleaseDeferred. A null list releases everything now; otherwise
// strings, arrays and map cells go to the list. Weak references and the table entry are left
// alone.
void KXObjectBase_ClearProperties(KXObjectBase* object, bool keepSmallMap, CGCDeferredList* list) {
  ReleaseSlots(object, list);
  ReleaseMap(object, keepSmallMap, list);
  FreeNativeBuffers(object);
  object->m_prototype = nullptr;
}

// --- the object table -----------------------------------------------------------------

int32_t ObjectTable_Register(KXObjectBase* object) {
  int32_t i = FindFreeIndex();
  s_Table.entries[i] = object;
  // The search continues from here next time, as lower entries are likely taken;
  // ObjectTable_Unregister and ObjectTable_Move pull the hint back down.
  s_Table.hint = i;
  ++s_Table.liveCount;
  ++s_Table.registered;
  object->m_tableIndex = i;
  // Called once both the entry and the object's index are in place.
  GC_ObjectEntered(object);
  return i;
}

void ObjectTable_Unregister(KXObjectBase* object) {
  int32_t i = object->m_tableIndex;
  // Makes a second call harmless: the index is -1 after the first, and the entry must really hold
  // this object.
  if (i < 0 || i >= s_Table.capacity || s_Table.entries[i] != object) return;
  // Runs while the object still has its index, which is wiped just below.
  GC_ForgetObject(object);
  s_Table.entries[i] = nullptr;
  object->m_tableIndex = -1;
  PushFreeIndex(i);
  if (i < s_Table.hint) s_Table.hint = i;
  --s_Table.liveCount;
}

int32_t ObjectTable_Capacity() { return s_Table.capacity; }
int32_t ObjectTable_LiveCount() { return s_Table.liveCount; }
int64_t ObjectTable_Registered() { return s_Table.registered; }
KXObjectBase* ObjectTable_Get(int32_t index) {
  return index >= 0 && index < s_Table.capacity ? s_Table.entries[index] : nullptr;
}

// Good until the table grows, as GrowTable may move the array.
KXObjectBase* const* ObjectTable_Entries() { return s_Table.entries; }

// The target entry must be free, since it is overwritten. The live count does not change, and
// neither index is put on or taken off the free stack: the vacated one is found again through the
// hint.
void ObjectTable_Move(int32_t from, int32_t to) {
  KXObjectBase* object = s_Table.entries[from];
  s_Table.entries[from] = nullptr;
  s_Table.entries[to] = object;
  object->m_tableIndex = to;
  if (from < s_Table.hint) s_Table.hint = from;
}

// Empties the stack but keeps its storage, so the next registrations search linearly from
// searchFrom; an index out of range starts them at 0.
void ObjectTable_ClearFreeIndices(int32_t searchFrom) {
  s_Table.freeCount = 0;
  s_Table.hint = searchFrom >= 0 && searchFrom < s_Table.capacity ? searchFrom : 0;
}

void ObjectTable_SetWindow(int32_t start, int32_t end) {
  s_Table.windowStart = start;
  s_Table.windowEnd = end;
}

bool ObjectTable_IsFreeingAll() { return s_FreeingAll; }

// The collector gives back what it holds first, then the pools are deleted, then the objects still
// in the table. The two arrays go last, because each destructor still clears its entry and pushes
// its index.
void ObjectTable_FreeAll() {
  s_FreeingAll = true;
  GC_ResetState();  // waits for the thread and takes back what it freed
  ObjectPools_FreeAll();
  for (int32_t i = s_Table.capacity - 1; i >= 0; --i)
    if (s_Table.entries[i]) delete s_Table.entries[i];  // unregisters itself
  MemoryManager::Free(s_Table.entries);
  MemoryManager::Free(s_Table.freeIndices);
  // Also resets the hint, the window and the counters, so the next registration starts with a
  // table of 128 again.
  s_Table = ObjectTable{};
  GlobalObject = GlobalScopeObject = nullptr;  // deleted with the rest: the next load makes its own
  s_FreeingAll = false;
}

// --- property cells -------------------------------------------------------------------

RValue* RValueCell_Alloc() {
#ifdef RUNNER_SYSTEM_ALLOC
  return (RValue*)MemoryManager::Alloc(sizeof(RValue), kTag, __LINE__, true);
#else
  // A returned cell still has a link in its first word and stale bytes behind it; callers set
  // value, flags and kind themselves.
  if (s_ReturnedCells) {
    RValue* cell = s_ReturnedCells;
    s_ReturnedCells = CellLink(cell);
    return cell;
  }
  if (s_CellPool.FreeCount() == 0) MemoryPageHook(1048576, 16);
  return (RValue*)s_CellPool.Alloc(false);
#endif
}

// With a chain, the cell goes onto the caller's list and the shared one is not touched, which lets
// the collector's thread give cells back. Its value must have been dealt with before.
void RValueCell_Free(RValue* cell, RValue** chainHead, RValue** chainTail) {
  if (chainHead) {
    CellLink(cell) = *chainHead;
    // The first cell pushed stays the tail, since later ones go in front. Keeping it lets
    // RValueCell_SpliceReturned join the chain without walking it.
    if (!*chainHead) *chainTail = cell;
    *chainHead = cell;
    return;
  }
#ifdef RUNNER_SYSTEM_ALLOC
  MemoryManager::Free(cell);
#else
  CellLink(cell) = s_ReturnedCells;
  s_ReturnedCells = cell;
#endif
}

void RValueCell_SpliceReturned(RValue* head, RValue* tail) {
  if (!head) return;
#ifdef RUNNER_SYSTEM_ALLOC
  (void)tail;
  while (head) {
    // The link lies inside the cell, so it is read before the cell is freed.
    RValue* next = CellLink(head);
    MemoryManager::Free(head);
    head = next;
  }
#else
  CellLink(tail) = s_ReturnedCells;
  s_ReturnedCells = head;
#endif
}

uint64_t RValueCell_BytesInUse() { return (uint64_t)s_CellPool.FreeCount() * 16; }

// --- properties -----------------------------------------------------------------------

RValue* KXObjectBase_FindSlot(KXObjectBase* object, int32_t id) {
  // Even a lookup that finds nothing leaves the object with an empty map.
  if (!object->m_map) object->m_map = new PropertyMap(8);
  RValue** cell = object->m_map->FindValue(id);
  return cell ? *cell : nullptr;
}

void KXObjectBase_ReserveMembers(KXObjectBase* object, int32_t count) {
  if (object->m_map) return object->m_map->Reserve(count);
  // made to measure, as a map of 8 reserving would be rebuilt
  object->m_map = new PropertyMap(count <= PropertyMap::kMaxReserve ? PropertyMap::CapacityFor(8, count) : 8);
}

RValue* KXObjectBase_FindOrAddSlot(KXObjectBase* object, int32_t id) {
  RValue* cell = KXObjectBase_FindSlot(object, id);
  return cell ? cell : KXObjectBase_AddSlot(object, id);
}

// The id must not be in the map yet: an earlier cell is neither looked for nor freed here.
// KXObjectBase_FindOrAddSlot makes that check.
RValue* KXObjectBase_AddSlot(KXObjectBase* object, int32_t id) {
  if (!object->m_map) object->m_map = new PropertyMap(8);
  RValue* cell = RValueCell_Alloc();
  cell->v64 = 0;
  cell->flags = 0;
  cell->kind = object->m_newCellKind;
  object->m_map->Insert(id, cell);
  return cell;
}

// In an object with slots the id is a plain index, and one out of range gives null. Without slots
// the id is looked up in the map and a missing cell is added.
RValue* KXObjectBase_GetCell(KXObjectBase* object, int32_t id) {
  if (object->m_slots) return (id >= 0 && (uint32_t)id < object->m_slotCapacity) ? &object->m_slots[id] : nullptr;
  return KXObjectBase_FindOrAddSlot(object, id);
}

// Changes nothing, not even creating a map, and does nothing for objects with slots.
void KXObjectBase_PrefetchCell(const KXObjectBase* object, int32_t id) {
  if (!object->m_slots && object->m_map) object->m_map->Prefetch(id);
}

// Merges into dest: properties with the same id are replaced, others in dest stay. Slots and
// prototype are not copied.
void KXObjectBase_CopyProperties(KXObjectBase* dest, KXObjectBase* src) {
  if (src->m_map) {
    if (!dest->m_map) dest->m_map = new PropertyMap(8);
    OwnerStackScope owner(dest);
    PropertyMap::Element* e = src->m_map->Elements();
    for (int32_t i = 0; i < src->m_map->Capacity(); ++i) {
      if (e[i].hash <= 0) continue;
      RValue* cell = NewCellCopying(e[i].value);
      if (RValue** old = dest->m_map->FindValue(e[i].key)) {
        // The old value and cell are freed here, before the insert puts the new cell under the
        // same key.
        ReleaseHeld(*old);
        RValueCell_Free(*old, nullptr, nullptr);
      }
      dest->m_map->Insert(e[i].key, cell);
    }
  }
  // Happens even when src has no map, and takes over the extensible and disposed bits alike.
  dest->m_flags = src->m_flags;
}

// Works just on a dest without a map and leaves its flags alone. CopyFrom first brings over src's
// cell pointers; the loop then swaps each for a cell of dest's own, as otherwise both maps would
// release the same cells.
void KXObjectBase_CloneProperties(KXObjectBase* dest, const KXObjectBase* src) {
  if (!src->m_map || dest->m_map) return;
  dest->m_map = new PropertyMap(8);
  dest->m_map->CopyFrom(*src->m_map);
  OwnerStackScope owner(dest);
  PropertyMap::Element* e = dest->m_map->Elements();
  for (int32_t i = 0; i < dest->m_map->Capacity(); ++i)
    if (e[i].hash > 0) e[i].value = NewCellCopying(e[i].value);
}

// Null when the name has no id. A known name that this object lacks still gets a new cell through
// KXObjectBase_GetCell; KXObjectBase_HasOwnProperty tests without adding.
RValue* KXObjectBase_FindProperty(KXObjectBase* object, const char* name) {
  int32_t id = VariableId_Find(object, name);
  if (id < 0) return nullptr;
  return KXObjectBase_GetCell(object, id);
}

RValue* KXObjectBase_FindOrAddProperty(KXObjectBase* object, const char* name) { return CellForName(object, name); }

bool KXObjectBase_HasOwnProperty(KXObjectBase* object, const char* name) {
  if (!object->m_map) return false;
  int32_t id = VariableId_Find(object, name);
  if (id < 0) return false;
  RValue** cell = object->m_map->FindValue(id);
  // A cell of kind unset counts as a missing property.
  return cell && RValue_Kind(*cell) != VALUE_UNSET;
}

bool KXObjectBase_IsExtensible(const KXObjectBase* object) { return object->m_flags & OBJFLAG_EXTENSIBLE; }

void KXObjectBase_AddObject(KXObjectBase* object, const char* name, KXObjectBase* value, uint32_t flags) {
  RValue* cell = SetterCell(object, name);
  if (!cell) return;
  cell->obj = value;
  cell->kind = VALUE_OBJECT;
  cell->flags = flags;
  // Tells the collector about the new reference from object to value, after the cell holds it.
  GC_WriteBarrier(object, value);
}

void KXObjectBase_AddBool(KXObjectBase* object, const char* name, bool value, uint32_t flags) {
  RValue* cell = SetterCell(object, name);
  if (!cell) return;
  RValue_SetBool(cell, value);
  cell->flags = flags;
}

// Integers are stored as reals: 3 becomes 3.0.
void KXObjectBase_AddInt(KXObjectBase* object, const char* name, int32_t value, uint32_t flags) {
  KXObjectBase_AddReal(object, name, (double)value, flags);
}

void KXObjectBase_AddReal(KXObjectBase* object, const char* name, double value, uint32_t flags) {
  RValue* cell = SetterCell(object, name);
  if (!cell) return;
  RValue_SetReal(cell, value);
  cell->flags = flags;
}

void KXObjectBase_AddString(KXObjectBase* object, const char* name, const char* value, uint32_t flags) {
  RValue* cell = SetterCell(object, name);
  if (!cell) return;
  RValue_InitString(cell, value);
  cell->flags = flags;
}

void KXObjectBase_AddPtr(KXObjectBase* object, const char* name, void* value, uint32_t flags) {
  RValue* cell = SetterCell(object, name);
  if (!cell) return;
  RValue_SetPtr(cell, value);
  cell->flags = flags;
}

void KXObjectBase_AddRValue(KXObjectBase* object, const char* name, const RValue* value, uint32_t flags) {
  // Tested before the name is looked up, so a refused write does not add a new name.
  if (!KXObjectBase_IsExtensible(object)) return;
  KXObjectBase_AddRValueById(object, VariableId_FindOrAdd(object, name), value, flags);
}

void KXObjectBase_AddRValueById(KXObjectBase* object, int32_t id, const RValue* value, uint32_t flags) {
  if (!KXObjectBase_IsExtensible(object) || id < 0) return;
  RValue* cell = KXObjectBase_GetCell(object, id);
  if (!cell) return;
  if (IsStringOrArray(cell)) RValue_Release(cell);
  {
    OwnerStackScope owner(object);
    CopyIntoCell(cell, value);
  }
  // Replaces the flags that CopyIntoCell took from the source value.
  cell->flags = flags;
}

bool KXObjectBase_IsInstance(const KXObjectBase* object) {
  return object && object->m_objectKind == OBJECT_KIND_INSTANCE;
}

bool RValue_IsCallable(const RValue* value) {
  return RValue_Kind(value) == VALUE_OBJECT && value->obj && value->obj->m_objectKind == OBJECT_KIND_SCRIPTREF;
}

bool KXObjectBase_DisposeEnabled() { return (g_GameHeader.flags & kHeaderFlagObjectSemantics) != 0; }

// Leaves out unset unless a callable dispose applies. The nearest cell on the prototype chain that
// is not unset decides, so a property that cannot be called hides a callable one further up.
void KXObjectBase_FindDispose(KXObjectBase* object, RValue* out) {
  RValue_SetUnset(out);
  if (!KXObjectBase_DisposeEnabled() || object->m_objectKind != OBJECT_KIND_PLAIN || object->m_slots ||
      (object->m_flags & OBJFLAG_DISPOSED))
    return;
  int32_t id = VariableId_Find(object, "dispose");
  if (id < 0) return;
  for (KXObjectBase* o = object; o; o = o->m_prototype) {
    RValue** cell = o->m_map ? o->m_map->FindValue(id) : nullptr;
    if (!cell || RValue_Kind(*cell) == VALUE_UNSET) continue;
    if (RValue_IsCallable(*cell)) *out = **cell;
    return;
  }
}

namespace {

MethodCallHook s_MethodCall = nullptr;

// A native routine runs here; script code only through the installed hook.
void CallWithSelf(const RValue* function, KXObjectBase* self, RValue* result) {
  // An installed hook takes every call, native routines included. Without one, a function that has
  // no native routine leaves result as the caller set it.
  if (s_MethodCall) return s_MethodCall(function, self, result);
  CScriptRef* ref = (CScriptRef*)function->obj;
  CInstance* asSelf = KXObjectBase_AsSelf(self);
  if (ref->m_nativeRoutine) Builtin_Call(ref->m_nativeRoutine, ref->m_nativeArgCount, *result, asSelf, asSelf, 0, nullptr);
}

}  // namespace

void KXObjectBase_SetMethodCallHook(MethodCallHook hook) { s_MethodCall = hook; }
MethodCallHook KXObjectBase_MethodCallHook() { return s_MethodCall; }

// The result is discarded, but must be released, as the call may have returned a string or array.
void KXObjectBase_CallMethod(const RValue* function, KXObjectBase* self) {
  if (!RValue_IsCallable(function)) return;
  RValue result;
  RValue_SetUndefined(&result);
  CallWithSelf(function, self, &result);
  RValue_Release(&result);
}

bool KXObjectBase_CallToString(KXObjectBase* object, RValue* out) {
  int32_t id = VariableId_Find(object, "toString");
  if (id < 0) return false;
  for (KXObjectBase* o = object; o; o = o->m_prototype) {
    RValue** cell = o->m_map ? o->m_map->FindValue(id) : nullptr;
    if (!cell || RValue_Kind(*cell) == VALUE_UNSET) continue;
    // A toString that cannot be called ends the search; one further up the chain is not tried.
    if (!RValue_IsCallable(*cell)) return false;
    RValue function = **cell;  // the call may change the cell
    // Self is the object asked about, even when the function was found in a prototype.
    CallWithSelf(&function, object, out);
    return true;
  }
  return false;
}

void WeakRefList_Append(KXObjectBase* object, CWeakRef* weakRef) {
  object->m_weakRefs = (CWeakRef**)MemoryManager::Realloc(object->m_weakRefs, sizeof(CWeakRef*) * (object->m_weakRefCount + 1ull),
                                                          kTag, __LINE__);
  object->m_weakRefs[object->m_weakRefCount++] = weakRef;
  // The weak reference lives as long as its target: an old target must keep a young one.
  GC_WriteBarrier(object, weakRef);
}

// Fills the gap with the last reference, so the order of the list is not kept. The storage does
// not shrink.
void WeakRefList_Remove(KXObjectBase* object, CWeakRef* weakRef) {
  for (uint32_t i = 0; i < object->m_weakRefCount; ++i) {
    if (object->m_weakRefs[i] != weakRef) continue;
    object->m_weakRefs[i] = object->m_weakRefs[--object->m_weakRefCount];
    return;
  }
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

// Does not create the mutex, so it must follow a MemoryManagerMutex_Lock.
void MemoryManagerMutex_Unlock() { MutexUnlock(s_ObjectModelLock); }

