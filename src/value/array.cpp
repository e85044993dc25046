// Arrays behind array values, element access with copy-on-write, and "Property" objects.
#include "value/array.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/memory.h"
#include "value/code.h"
#include "value/conversions.h"
#include "value/error.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/variables.h"

// Keeps the arrays behind array values and routes each element read and write through
// copy-on-write and Property objects. Every array carries an owner token and a reference count.
// RValue_WriteElement and RValue_WritableElement copy an array that is both foreign to
// CurrentOwnerToken and shared before they change it, and the copy takes over the writer's
// reference. Item reads and writes end in PropertyObject_Get and PropertyObject_Set, which either
// move a plain value or call a native routine. New references to arrays are reported through
// GC_WriteBarrier, with a holder taken from g_CurrentHolder or the owner stack. Failed accesses
// are left in g_ArrayIndexError.
ArrayIndexError g_ArrayIndexError = {0, 0, 0, 0, -1};
KXObjectBase* g_CurrentHolder = nullptr;

namespace {

KXObjectBase* HolderOrGlobal() { return g_CurrentHolder ? g_CurrentHolder : GlobalObject; }

// Whether an array can hold an item at index (0 or more); the runtime error when not.
bool LengthFor(int32_t index) {
  // An index below the limit passes without the size check. The sum is made in 64 bits because
  // index + 1 would overflow at INT32_MAX.
  return index < ARRAY_MAX_LENGTH || VM_SizeAllowed("", "array", VM_BytesOf((int64_t)index + 1, sizeof(RValue)));
}

void FillIndexError(int32_t index, int32_t length) { g_ArrayIndexError = {1, index, 0, length, -1}; }

// A result cell's old string or array is dropped; an owned pointer in it is not deleted.
void ReleaseStringOrArray(RValue* v) {
  uint32_t k = RValue_Kind(v);
  if (k == VALUE_STRING || k == VALUE_ARRAY) RValue_Release(v);
}

bool IsPropertyObject(const RValue* v) {
  return v->kind == VALUE_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_PROPERTY;
}

// The self a Property object's routine runs with, or null after the report.
KXObjectBase* PropertySelf(KXObjectBase* property, KXObjectBase* self) {
  // Slot 0 is null for a dynamically bound property, which then takes the self of the access. The
  // error call may return, so callers must test for null.
  KXObjectBase* bound = (KXObjectBase*)property->m_slots[0].ptr;
  if (bound) return bound;
  if (!self) VM_Error("Dynamically bound property called with NULL self");
  return self;
}

// Strings lose a reference, arrays a reference (and gain an owner), owned pointers are
// deleted; every item is left undefined.
void ReleaseItems(RefDynamicArrayOfRValue* array) {
  for (int32_t i = 0; i < array->m_length; ++i) {
    RValue_Release(&array->m_items[i]);
    array->m_items[i].flags = 0;
  }
}

void MakeNewArray(RValue* v, KXObjectBase* barrierHolder) {
  // The array is stored in v before the barrier reads it back from v->arr. The holder must be the
  // object whose cell v is, as the barrier tells the collector which object gained the reference.
  RValue_SetArray(v, RefArray_New());
  GC_WriteBarrier(barrierHolder, v->arr);
}

}  // namespace

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : KXObjectBase(0, VALUE_UNSET) {
  m_objectKind = OBJECT_KIND_ARRAY;
  ObjectTable_Register(this);
  m_generation = GC_CurrentGeneration();
  GC_UpdateIndexRange(m_generation, m_tableIndex);
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() {
  // The items must go before their block, since releasing them reads it.
  ReleaseItems(this);
  MemoryManager::Free(m_items);
}

bool RefDynamicArrayOfRValue::GCMark(uint32_t* bitmap, int32_t capacity) {
  // The items are walked only when the base class accepts the mark. Stopping on false also ends
  // the walk for arrays that contain themselves.
  if (!KXObjectBase::GCMark(bitmap, capacity)) return false;
  GC_MarkItems(this, 0);
  return true;
}

void RefDynamicArrayOfRValue::Release(bool keepSmallMap) {
  KXObjectBase::Release(keepSmallMap);
  // The length stays, but each item is now undefined, so the destructor's second pass over them
  // has nothing left to give back.
  ReleaseItems(this);
}

// The collector's thread: references wait for the main thread, owned pointers go now.
void RefDynamicArrayOfRValue::ReleaseDeferred(bool keepSmallMap, CGCDeferredList* list) {
  KXObjectBase::ReleaseDeferred(keepSmallMap, list);
  for (int32_t i = 0; i < m_length; ++i) {
    RValue* item = &m_items[i];
    uint32_t k = RValue_Kind(item);
    // Only a non-null string or array is put on the list. Null ones and all other kinds are
    // released at once on this thread.
    if ((k == VALUE_STRING && item->str) || (k == VALUE_ARRAY && item->arr))
      DeferredList_AddRelease(list, item, nullptr);
    else
      RValue_Release(item);
    // The list has taken over the reference, so the cell must forget it, or it would be dropped
    // twice.
    RValue_SetUndefined(item);
  }
  m_length = 0;
}

RefDynamicArrayOfRValue* RefArray_New() {
  RefDynamicArrayOfRValue* array = new RefDynamicArrayOfRValue();
  // The count of 1 belongs to the caller. RValue_SetArray stores the pointer without counting
  // again, so the pair leaves exactly one reference.
  array->m_refCount = 1;
  return array;
}

int32_t RefArray_IncRef(RefDynamicArrayOfRValue* array) { return ++array->m_refCount; }
int32_t RefArray_DecRef(RefDynamicArrayOfRValue* array) { return --array->m_refCount; }

void RefArray_SetOwnerIfNone(RefDynamicArrayOfRValue* array) {
  // Owner 0 means unclaimed. The first access claims the array for the current token, and a
  // claimed array keeps its owner here.
  if (array->m_owner == 0) array->m_owner = CurrentOwnerToken;
}

void RefArray_SetLength(RefDynamicArrayOfRValue* array, int32_t length) {
  if (length <= array->m_length) return;
  // A block too small for length grows by half again at least, so that growing one item at
  // a time copies each item a bounded number of times; a first block is made to measure.
  // The room is kept beside the block: asking the memory manager takes its lock at every append.
  int64_t capacity = array->m_capacity;
  if (length > capacity) {
    int64_t wanted = length;
    // With 10 items in a block for 10, a length of 11 asks for max(11, 15) = 15 items. The
    // half-again part is capped at ARRAY_MAX_LENGTH, but length itself is not.
    if (array->m_length > 0) wanted = std::max<int64_t>(wanted, std::min<int64_t>(capacity * 3 / 2, ARRAY_MAX_LENGTH));
    array->m_items = (RValue*)CodeMain_Realloc(array->m_items, sizeof(RValue) * (uint64_t)wanted);
    // Capacity comes from the size the memory manager reports, so any rounding up of the block
    // becomes usable room.
    array->m_capacity = (int32_t)std::min<int64_t>(MemoryManager::GetSize(array->m_items) / (int64_t)sizeof(RValue), INT32_MAX);
  }
  // Room past the old length holds leftover bytes, so the clearing is needed even when the block
  // did not move.
  memset((void*)(array->m_items + array->m_length), 0, sizeof(RValue) * (size_t)(length - array->m_length));
  array->m_length = length;
}

bool RefArray_GrowToHold(RefDynamicArrayOfRValue* array, int32_t index) {
  if (index < array->m_length) return true;
  if (!LengthFor(index)) return false;
  RefArray_SetLength(array, index + 1);
  return true;
}

void RValue_SetArray(RValue* v, RefDynamicArrayOfRValue* array) {
  v->arr = array;
  v->flags = 0;
  v->kind = VALUE_ARRAY;
}

void ReturnRealOrStringArray(RValue& result, int32_t count, const RealOrString* items) {
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_SetLength(array, count);
  for (int32_t i = 0; i < count; ++i) {
    if (items[i].text)
      RValue_SetString(&array->m_items[i], items[i].text);
    else
      RValue_SetReal(&array->m_items[i], items[i].real);
  }
  // The old result is released only after the new array is filled, so a text that belongs to it
  // can still be copied.
  RValue_Release(&result);
  RValue_SetArray(&result, array);
}

void ReturnRealArray(RValue& result, int32_t count, const double* values) {
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_SetLength(array, count);
  for (int32_t i = 0; i < count; ++i) RValue_SetReal(&array->m_items[i], values[i]);
  RValue_Release(&result);
  RValue_SetArray(&result, array);
}

// Trades one reference on src for a new array with count 1. The caller must store the copy in the
// cell that held src, because that cell's reference is already taken off. A null src gives null.
RefDynamicArrayOfRValue* RefArray_CopyForOwner(RefDynamicArrayOfRValue* src, int64_t token) {
  if (!src) return nullptr;
  RefDynamicArrayOfRValue* copy = RefArray_New();
  copy->m_owner = token;
  RefArray_SetLength(copy, src->m_length);
  {
    // While the items are filled, the copy is the top of the owner stack, so barriers raised by
    // the copying name it as the holder. The braces end that before the function returns.
    OwnerStackScope owner(copy);
    for (int32_t i = 0; i < src->m_length; ++i) RValue_CopyShared(&copy->m_items[i], &src->m_items[i]);
  }
  --src->m_refCount;  // the caller's reference moves to the copy
  return copy;
}

// Reads var, or its item at index, into result. With makeArray it instead returns a pointer to a
// cell that is sure to hold an array, which is how a nested write reaches its inner array. False
// means only that the index was out of range; g_ArrayIndexError is then filled and result is the
// real 0.
bool RValue_ReadElement(RValue* result, RValue* var, KXObjectBase* self, int32_t index, bool makeArray, bool grow) {
  bool isArray = RValue_Kind(var) == VALUE_ARRAY;
  if (makeArray && index != ARRAY_NO_INDEX && !isArray) {
    RValue_Release(var);
    MakeNewArray(var, HolderOrGlobal());
    isArray = true;
  }
  if (!isArray) {
    if (index != ARRAY_NO_INDEX && !IsPropertyObject(var)) VM_Error("trying to index a variable which is not an array");
    // Serves plain values and properties alike; a property's getter receives the index,
    // ARRAY_NO_INDEX included.
    PropertyObject_Get(result, var, self, index);
    return true;
  }
  RefDynamicArrayOfRValue* array = var->arr;
  if (array) RefArray_SetOwnerIfNone(array);
  if (index == ARRAY_NO_INDEX) {
    ReleaseStringOrArray(result);
    RValue_CopyShared(result, var);
    return true;
  }
  if (index >= 0 && array) {
    if (makeArray && grow) {
      RefArray_GrowToHold(array, index);  // in quiet mode a refused index reads as out of range
      if (array->m_owner != CurrentOwnerToken) {
        array = var->arr = RefArray_CopyForOwner(array, CurrentOwnerToken);
        GC_WriteBarrier(HolderOrGlobal(), array);
      }
    }
    if (index < array->m_length) {
      RValue* elem = &array->m_items[index];
      if (makeArray) {
        // For index 2 of an empty array with grow set, the length has just become 3 and item 2 is
        // a zero. It is replaced by a new array, held by the outer one.
        if (RValue_Kind(elem) != VALUE_ARRAY) {
          RValue_Release(elem);
          MakeNewArray(elem, array);
        }
        ReleaseStringOrArray(result);
        // This points into the items block, so it holds only until the array next grows.
        RValue_SetPtr(result, elem);
        return true;
      }
      PropertyObject_Get(result, elem, self, index);
      return true;
    }
  }
  FillIndexError(index, array ? array->m_length : 0);
  ReleaseStringOrArray(result);
  RValue_SetReal(result, 0.0);
  return false;
}

// Writes value to var as a whole, or to its item at index. A var that is neither an array nor a
// property becomes a new array when an index is given.
void RValue_WriteElement(RValue* var, RValue* value, KXObjectBase* self, int32_t index) {
  uint32_t kind = RValue_Kind(var);
  if (index == ARRAY_NO_INDEX && kind != VALUE_ARRAY) {
    PropertyObject_Set(var, value, self, index);
    return;
  }
  if (var->kind == VALUE_OBJECT) {
    if (IsPropertyObject(var)) {
      PropertyObject_Set(var, value, self, index);
      return;
    }
    RValue_SetUndefined(var);  // the struct reference is dropped; the collector owns it
  } else if (kind == VALUE_ARRAY && index == ARRAY_NO_INDEX) {
    if (RValue_Kind(value) == VALUE_ARRAY && value->arr) RefArray_SetOwnerIfNone(value->arr);
    RValue_Release(var);
    RValue_CopyShared(var, value);
    return;
  } else if (kind == VALUE_ARRAY && var->arr) {
    RefDynamicArrayOfRValue* array = var->arr;
    // Say two variables share an array of owner A, count 2, and token B writes. B's variable gets
    // a copy with count 1 and the source drops to 1, so the other variable can later write in
    // place.
    if (array->m_owner != CurrentOwnerToken && array->m_refCount != 1) {
      var->arr = RefArray_CopyForOwner(array, CurrentOwnerToken);
      GC_WriteBarrier(OwnerStack_Top(), var->arr);
    }
    RefArray_SetOwnerIfNone(var->arr);
    RefArray_SetValue(var, value, self, index);
    return;
  } else {
    RValue_Release(var);
  }
  MakeNewArray(var, OwnerStack_Top());
  var->arr->m_owner = CurrentOwnerToken;
  RefArray_SetValue(var, value, self, index);
}

void RefArray_SetValue(RValue* var, RValue* value, KXObjectBase* self, int32_t index) {
  RefDynamicArrayOfRValue* array = var->arr;
  if (array->m_arrayFlags & ARRAYFLAG_IMMUTABLE) VM_Error("Unable to write to immutable array");
  if (index >= array->m_length) {
    if (!LengthFor(index)) return;
    MemoryTagPush("Array Set Value");
    RValue* items = array->m_items;
    // In a[9] = a[0], value may point into the block that growth is about to move. Its position is
    // kept as an item offset and turned back into a pointer afterwards.
    bool inside = items && value >= items && value < items + array->m_length;
    ptrdiff_t at = inside ? value - items : 0;
    RefArray_SetLength(array, index + 1);
    if (inside) value = array->m_items + at;
    MemoryTagPop();
  }
  if (index < 0) {
    FillIndexError(index, array->m_length);
    return;
  }
  // The array is the holder for whatever barrier the item's assignment raises.
  OwnerStackScope owner(array);
  PropertyObject_Set(&array->m_items[index], value, self, index);
}

// Looks up an item without growing, copying or claiming the array. Writing through the pointer
// would therefore bypass copy-on-write; RValue_WritableElement is for that.
RValue* RValue_ArrayItemPtr(RValue* v, int32_t index) {
  uint32_t kind = RValue_Kind(v);
  if (kind == VALUE_UNSET) {
    VM_Error("ARRAY argument is unset");
    return nullptr;
  }
  if (kind == VALUE_ARRAY && v->arr && index >= 0 && index < v->arr->m_length) return &v->arr->m_items[index];
  return nullptr;
}

// Returns a cell that may be written directly, after making v an array this owner may change. Null
// comes back for a negative index or a refused growth, and v has been made an array by then. The
// pointer is good until the next growth.
RValue* RValue_WritableElement(RValue* v, int32_t index) {
  if (RValue_Kind(v) == VALUE_ARRAY && v->arr) {
    RefDynamicArrayOfRValue* array = v->arr;
    if (array->m_owner != CurrentOwnerToken && array->m_refCount != 1) {
      v->arr = RefArray_CopyForOwner(array, CurrentOwnerToken);
      GC_WriteBarrier(OwnerStack_Top() ? OwnerStack_Top() : GlobalObject, v->arr);
    }
  } else {
    RValue_Release(v);
    MakeNewArray(v, OwnerStack_Top() ? OwnerStack_Top() : GlobalObject);
    v->arr->m_owner = CurrentOwnerToken;
  }
  RefDynamicArrayOfRValue* array = v->arr;
  if (array->m_arrayFlags & ARRAYFLAG_IMMUTABLE) VM_Error("Unable to write to immutable array");
  if (index < 0) return nullptr;
  if (!RefArray_GrowToHold(array, index)) return nullptr;
  return &array->m_items[index];
}

void RValue_RepeatString(RValue* dst, RValue* src) {
  // dst carries the count in and the string out, so the count is read first. With 3 in dst and
  // "ab" in src, total is 6 and the copies land at offsets 0, 2 and 4. A count of 0 or less gives
  // an empty string.
  int32_t n = RValue_AsI32(dst);
  const char* text = RValue_Text(src);
  if (!text) text = "";
  size_t length = strlen(text);
  size_t total = n > 0 ? length * (size_t)n : 0;
  char* out = (char*)CodeMain_Alloc(total + 1);
  for (int32_t i = 0; i < n; ++i) memcpy(out + length * (size_t)i, text, length);
  out[total] = 0;
  RValue_SetString(dst, out);
  MemoryManager::Free(out);
}

KXObjectBase* PropertyObject_New(KXObjectBase* boundSelf, PropertyRoutine getter, PropertyRoutine setter) {
  KXObjectBase* object = KXObjectBase_Alloc(3, VALUE_UNSET, OBJECT_KIND_PROPERTY, true);
  object->m_className = "Property";
  // The slot order is fixed: 0 bound self, 1 getter, 2 setter. PropertySelf, PropertyObject_Get
  // and PropertyObject_Set read them by these numbers.
  RValue_SetPtr(&object->m_slots[0], boundSelf);
  RValue_SetPtr(&object->m_slots[1], (void*)getter);
  RValue_SetPtr(&object->m_slots[2], (void*)setter);
  return object;
}

void PropertyObject_NewValue(RValue* v, KXObjectBase* boundSelf, PropertyRoutine getter, PropertyRoutine setter) {
  v->obj = PropertyObject_New(boundSelf, getter, setter);
  v->flags = 0;
  v->kind = VALUE_OBJECT;
}

void PropertyObject_Get(RValue* result, RValue* v, KXObjectBase* self, int32_t index) {
  if (!IsPropertyObject(v)) {
    ReleaseStringOrArray(result);
    RValue_CopyShared(result, v);
    return;
  }
  KXObjectBase* property = v->obj;
  PropertyRoutine routine = (PropertyRoutine)property->m_slots[1].ptr;
  if (!routine) {
    VM_Error("Unable to get property");
    return;
  }
  KXObjectBase* target = PropertySelf(property, self);
  if (!target) return;
  RValue indexValue;
  RValue_SetInt64(&indexValue, index);
  RValue* args[1] = {&indexValue};
  routine(target, target, *result, 1, args);
  uint32_t k = RValue_Kind(result);
  // These kinds refer to collected objects, so the holder on top of the owner stack must be
  // reported as referring to the one just returned.
  if (k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_ACCESSOR) GC_WriteBarrier(OwnerStack_Top(), result->obj);
}

void PropertyObject_Set(RValue* dst, RValue* value, KXObjectBase* self, int32_t index) {
  if (!IsPropertyObject(dst)) {
    // Assigning a cell to itself is skipped, as an assignment may release the old value before it
    // reads the new one.
    if (dst != value) RValue_Assign(dst, value);
    return;
  }
  KXObjectBase* property = dst->obj;
  PropertyRoutine routine = (PropertyRoutine)property->m_slots[2].ptr;
  if (!routine) {
    VM_Error("Unable to set property");
    return;
  }
  KXObjectBase* target = PropertySelf(property, self);
  if (!target) return;
  RValue scratch;
  // The routine gets a valid value to overwrite. Whatever a setter returns is released below and
  // goes no further.
  RValue_SetReal(&scratch, 0.0);
  RValue indexValue;
  RValue_SetInt64(&indexValue, index);
  RValue* args[2] = {value, &indexValue};
  routine(target, target, scratch, 1, args);
  RValue_Release(&scratch);
}
