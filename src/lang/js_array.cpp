// Array objects: the element store, the hooks, "length", the constructor, isArray and the
// array makers of compiled code.
#include "lang/js_array.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "platform/memory.h"
#include "value/args.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/variables.h"

namespace {

// Builds Array objects and keeps their elements in a separate store object whose slot array is
// resized to an exact number of cells. Two hooks send reads and definitions of index names to that
// store, while other names take the default property path. The define hook writes through
// ArrayStore_Set, which grows the storage; writing "length" resizes it directly. Results are
// handed over by releasing what the result cell held and assigning the new value, so the result
// cell must hold a valid value on entry.
const char* const kTag = "Files/Javascript/JS_Array";
constexpr uint32_t kElementFlags = RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;
// Cells one store may hold: past this an index or a length would only exhaust memory.
constexpr uint64_t kMaxCells = 1ull << 27;

// Overwrites without releasing, so whatever the cell owned must already have been released or
// moved elsewhere.
void SetAbsent(RValue* cell) {
  cell->v64 = 0;
  cell->flags = 0;
  cell->kind = VALUE_UNSET;
}

void ReleaseCell(RValue* cell) {
  if (RValue_Kind(cell) != VALUE_UNSET) RValue_Release(cell);
  SetAbsent(cell);
}

// Resizes the storage to exactly n cells: dropped cells are released, new ones get kind.
void StoreResize(KXObjectBase* store, uint32_t n, uint32_t newKind) {
  // A store without a slot array counts as having no cells, whatever its capacity field says.
  uint32_t had = store->m_slots ? store->m_slotCapacity : 0;
  // Dropped cells are released while they still exist; after the reallocation they would lie
  // outside the block.
  for (uint32_t i = n; i < had; ++i) ReleaseCell(&store->m_slots[i]);
  // One cell is requested even when n is 0, so the size passed is never zero.
  store->m_slots = (RValue*)MemoryManager::Realloc(store->m_slots, sizeof(RValue) * (uint64_t)std::max(n, 1u), kTag, __LINE__);
  for (uint32_t i = had; i < n; ++i) {
    SetAbsent(&store->m_slots[i]);
    store->m_slots[i].kind = newKind;
  }
  store->m_slotCapacity = n;
  // The count is only ever lowered here; a caller that lengthens the array sets it afterwards.
  if (store->m_slotCount > n) store->m_slotCount = n;
}

KXObjectBase* NewStore(uint32_t capacity) {
  KXObjectBase* store = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  if (!store->m_slots) store->m_slotCapacity = 0;
  StoreResize(store, capacity, VALUE_UNSET);
  for (uint32_t i = 0; i < capacity; ++i) SetAbsent(&store->m_slots[i]);
  store->m_slotCount = 0;
  return store;
}

void SetResult(RValue& result, const RValue& value) {
  RValue_Release(&result);
  result = value;
}

// An all-digit name as a 32-bit element index; false beyond that range.
bool ElementIndex(const char* name, uint32_t* index) {
  // Ten characters are the most a 32-bit index needs, and the limit keeps strtoull from
  // overflowing. 4294967294 is the last index accepted; 4294967295 is treated as an ordinary name.
  if (!JS_IsIndexName(name) || strlen(name) > 10) return false;
  unsigned long long n = strtoull(name, nullptr, 10);
  if (n > 0xFFFFFFFEull) return false;
  *index = (uint32_t)n;
  return true;
}

int ArrayGetOwnProperty(KXObjectBase* array, RValue* out, const char* name) {
  uint32_t index = 0;
  if (!ElementIndex(name, &index)) return JS_DefaultGetOwnProperty(array, out, name);
  KXObjectBase* store = JS_ArrayStoreOf(array);
  RValue_SetUnset(out);
  if (!store) return JS_DefaultGetOwnProperty(array, out, name);
  // Beyond the length the element is undefined and found; a hole within it is absent.
  if (index >= store->m_slotCount)
    RValue_SetUndefined(out);
  else
    *out = store->m_slots[index];
  return 0;
}

int ArrayDefineOwnProperty(KXObjectBase* array, const char* name, RValue* value, bool throwFlag) {
  uint32_t index = 0;
  KXObjectBase* store = JS_ArrayStoreOf(array);
  if (!store || !ElementIndex(name, &index)) return JS_DefaultDefineOwnProperty(array, name, value, throwFlag);
  // An unset value would turn the cell into a hole, so the definition is reported as done and the
  // store stays untouched.
  if (RValue_Kind(value) == VALUE_UNSET) return JS_DEFINE_DONE;
  // Tested before ArrayStore_Set sizes the storage by the index: 134217727 is the last one
  // allowed. The RangeError is raised whatever throwFlag says.
  if (index >= kMaxCells) {
    JS_ThrowRangeError("NoMessage");
    return JS_DEFINE_REJECTED;
  }
  ArrayStore_Set(store, index, value);
  return JS_DEFINE_DONE;
}

// An object that is no Array, or that has no store, reads as length 0.
void LengthGet(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* store = JS_IsArrayObject((KXObjectBase*)self) ? JS_ArrayStoreOf((KXObjectBase*)self) : nullptr;
  RValue v;
  RValue_SetReal(&v, store ? store->m_slotCount : 0);
  SetResult(result, v);
}

void LengthSet(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* store = JS_IsArrayObject((KXObjectBase*)self) ? JS_ArrayStoreOf((KXObjectBase*)self) : nullptr;
  if (!store || argc < 1) return;
  uint32_t n = KXGU32(args, 0);
  if (n > kMaxCells) {
    JS_ThrowRangeError("NoMessage");
    return;
  }
  // Shrinking goes by the capacity, not the count: with capacity 8 and three elements, a length of
  // 2 releases cells 2 to 7, and the resize below then trims the storage to 2 cells.
  if (n < store->m_slotCapacity) {
    for (uint32_t i = n; i < store->m_slotCapacity; ++i) ReleaseCell(&store->m_slots[i]);
    store->m_slotCount = n;
  }
  if (n != store->m_slotCapacity) {
    // Cells added here are undefined, not absent. With capacity 8, a length of 12 makes cells 8 to
    // 11 undefined and leaves holes below 8 as they are.
    StoreResize(store, n, VALUE_UNDEFINED);
    store->m_slotCount = n;
  }
}

// An Array holding copies of the values in order, each with flags.
void ArrayOfValues(RValue* out, uint32_t capacity, int32_t count, const RValue* values, uint32_t flags) {
  // The capacity must be at least count, because the cells are written directly without growing
  // the store.
  KXObjectBase* array = JS_NewArrayObject(out, capacity);
  KXObjectBase* store = JS_ArrayStoreOf(array);
  OwnerStackScope owner(store);
  for (int32_t i = 0; i < count; ++i) {
    RValue_CopyShared(&store->m_slots[i], &values[i]);
    store->m_slots[i].flags = flags;
  }
  store->m_slotCount = (uint32_t)count;
}

// An Array of the length with every element absent.
void ArrayOfLength(RValue& result, double length) {
  if (length > (double)kMaxCells) {
    JS_ThrowRangeError("NoMessage");
    return;
  }
  RValue out;
  RValue_SetUnset(&out);
  // Only the count is set: the cells stay unset as NewStore left them, so a length of 3 gives
  // three holes.
  JS_ArrayStoreOf(JS_NewArrayObject(&out, (uint32_t)length))->m_slotCount = (uint32_t)length;
  SetResult(result, out);
}

void ArrayConstructor(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // A single number is a length, not an element: the number 3 gives three holes, the text "3"
  // gives one element.
  if (argc == 1) {
    uint32_t k = RValue_Kind(&args[0]);
    if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64) {
      double d = k == VALUE_REAL ? args[0].real : k == VALUE_INT32 ? args[0].v32 : (double)args[0].v64;
      // The negated range also catches NaN. -1 and 1.5 are refused here, while 4294967295 passes
      // and is refused by the kMaxCells test in ArrayOfLength.
      if (!(d >= 0 && d <= 4294967295.0 && std::trunc(d) == d)) {
        JS_ThrowRangeError("NoMessage");
        return;
      }
      ArrayOfLength(result, d);
      return;
    }
  }
  RValue out;
  RValue_SetUnset(&out);
  ArrayOfValues(&out, (uint32_t)argc, argc, args, kElementFlags);
  SetResult(result, out);
}

// The object handed in is ignored and a new Array is returned, so both ways of calling give the
// same result.
void ArrayConstruct(RValue* result, KXObjectBase*, CInstance* other, int32_t argc, RValue* args) {
  ArrayConstructor(*result, nullptr, other, argc, args);
}

void IsArray(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  bool answer = argc > 0 && RValue_Kind(&args[0]) == VALUE_OBJECT && args[0].obj && JS_IsArrayObject(args[0].obj);
  RValue v;
  RValue_SetBool(&v, answer);
  SetResult(result, v);
}

}  // namespace

// The class name alone decides. It does not prove that a store exists, so callers test
// JS_ArrayStoreOf as well.
bool JS_IsArrayObject(const KXObjectBase* object) {
  return object && object->m_className && strcmp(object->m_className, "Array") == 0;
}

KXObjectBase* JS_ArrayStoreOf(KXObjectBase* array) {
  RValue* cell = array && array->m_map ? KXObjectBase_FindSlot(array, JS_ELEMENTS_CELL) : nullptr;
  return cell && RValue_Kind(cell) == VALUE_OBJECT ? cell->obj : nullptr;
}

void ArrayStore_Set(KXObjectBase* store, uint32_t index, const RValue* value) {
  // Growth takes the larger of 1.5 times the capacity and index + 1: from 8 cells, index 8 gives
  // 12 and index 20 gives 21. The value must not point into this same store, since the slots may
  // move here and the old cell is released before the copy.
  if (index >= store->m_slotCapacity) {
    uint64_t grown = (uint64_t)store->m_slotCapacity * 3 / 2;
    StoreResize(store, (uint32_t)std::max<uint64_t>(grown, (uint64_t)index + 1), VALUE_UNSET);
  }
  if (index >= store->m_slotCount) {
    // Cells skipped by a write past the end become undefined instead of staying absent: with count
    // 2, writing index 5 fills cells 2 to 4 and makes the count 6.
    for (uint32_t i = store->m_slotCount; i < index; ++i)
      if (RValue_Kind(&store->m_slots[i]) == VALUE_UNSET) RValue_SetUndefined(&store->m_slots[i]);
    store->m_slotCount = index + 1;
  }
  RValue* cell = &store->m_slots[index];
  if (RValue_Kind(cell) != VALUE_UNSET) RValue_Release(cell);
  {
    OwnerStackScope owner(store);
    RValue_CopyShared(cell, value);
  }
  // Set after the copy, so flags that came with the value do not survive.
  cell->flags = kElementFlags;
}

KXObjectBase* JS_NewArrayObject(RValue* out, uint32_t capacity) {
  KXObjectBase* array = JS_NewPlainObject();
  array->m_className = "Array";
  array->m_prototype = JS_ArrayPrototype;
  GC_WriteBarrier(array, JS_ArrayPrototype);
  array->m_getOwnProperty = ArrayGetOwnProperty;
  array->m_defineOwnProperty = ArrayDefineOwnProperty;
  array->m_deleteProperty = JS_DefaultDeleteProperty;
  // The caller's cell is released first, so it must be initialised. It holds the array before the
  // further allocations below are made.
  RValue_Release(out);
  *out = JS_ObjectValue(array);
  OwnerStackScope owner(array);
  // This fresh object, whose "constructor" is the array itself, goes into the prototype cell; it
  // is separate from the shared JS_ArrayPrototype set in m_prototype above.
  KXObjectBase* prototype = JS_NewPlainObject();
  KXObjectBase_AddObject(prototype, "constructor", array, kElementFlags);
  *KXObjectBase_GetCell(array, JS_PROTOTYPE_CELL) = JS_ObjectValue(prototype);
  GC_WriteBarrier(array, prototype);
  KXObjectBase* store = NewStore(capacity);
  *KXObjectBase_GetCell(array, JS_ELEMENTS_CELL) = JS_ObjectValue(store);
  GC_WriteBarrier(array, store);
  KXObjectBase_AddObject(array, "length", JS_NewAccessorPair(LengthGet, LengthSet), kElementFlags);
  return array;
}

void F_JS_NewArray(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue out;
  RValue_SetUnset(&out);
  // At least 8 cells are reserved, so three values leave room for five more before the store has
  // to grow.
  ArrayOfValues(&out, (uint32_t)std::max(argc, 8), argc, args, JS_FLAGS_ALL);
  SetResult(result, out);
}

void F_JS_NewVLLArray(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  RValue out;
  RValue_SetUnset(&out);
  RValue_SetArray(&out, RefArray_New());
  // The owner token is global state: it is cleared while the elements are stored and must be put
  // back before returning.
  int64_t savedToken = CurrentOwnerToken;
  CurrentOwnerToken = 0;
  {
    OwnerStackScope owner((KXObjectBase*)self);
    // From the last to the first, so the array grows once.
    for (int32_t i = argc - 1; i >= 0; --i) RefArray_SetValue(&out, &args[i], (KXObjectBase*)self, i);
  }
  CurrentOwnerToken = savedToken;
  SetResult(result, out);
}

void JS_InitArrayObject(KXObjectBase* global) {
  KXObjectBase* constructor = JS_AddConstructor(global, "Array", JS_ArrayPrototype, ArrayConstructor, ArrayConstruct);
  JS_AddMethod(constructor, "isArray", IsArray, 1, JS_FLAGS_HIDDEN);
  JS_InitArrayPrototype(JS_ArrayPrototype);
}
