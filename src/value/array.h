// RefDynamicArrayOfRValue: the reference-counted array behind array values, its element
// reads and writes with copy-on-write between owners, and native "Property" objects.
//
// Invariants: the reference count is the number of values sharing the array; reaching 0
// frees nothing (the collector does). An array shared with a different owner token is
// copied before a write; an array held once is written in place. Items beyond the length
// never exist; growth zero-fills, so new items read as the number 0.
#pragma once

#include <cstdint>

#include "value/error.h"
#include "value/object.h"
#include "value/rvalue.h"

constexpr int32_t ARRAY_NO_INDEX = (int32_t)0x80000000;
// The most items an array grows to by index: as many as array_create may make.
constexpr int32_t ARRAY_MAX_LENGTH = (int32_t)(VM_MAX_SIZE_BYTES / sizeof(RValue));
constexpr uint32_t ARRAYFLAG_IMMUTABLE = 1;

class RefDynamicArrayOfRValue : public KXObjectBase {
 public:
  RefDynamicArrayOfRValue();
  ~RefDynamicArrayOfRValue() override;
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;
  void Release(bool keepSmallMap) override;
  void ReleaseDeferred(bool keepSmallMap, CGCDeferredList* list) override;

  int32_t m_refCount = 0;
  uint32_t m_arrayFlags = 0;
  RValue* m_items = nullptr;
  int64_t m_owner = 0;
  int32_t m_length = 0;
  int32_t m_capacity = 0;  // items m_items has room for; only RefArray_SetLength moves the block
};

// What a failed element access leaves for the interpreter's report.
struct ArrayIndexError {
  uint8_t flag;
  int32_t index;
  int32_t zero;
  int32_t length;
  int32_t minusOne;
};
extern ArrayIndexError g_ArrayIndexError;
// The object whose cell is being read; the barrier holder when a read makes a new array.
extern KXObjectBase* g_CurrentHolder;

RefDynamicArrayOfRValue* RefArray_New();
int32_t RefArray_IncRef(RefDynamicArrayOfRValue* array);
int32_t RefArray_DecRef(RefDynamicArrayOfRValue* array);
void RefArray_SetOwnerIfNone(RefDynamicArrayOfRValue* array);
// Resizes the items to length (zero-filled growth); never shrinks storage.
void RefArray_SetLength(RefDynamicArrayOfRValue* array, int32_t length);
// Grows the items so that index (0 or more) lies inside. An index at ARRAY_MAX_LENGTH or
// past it raises the size error; false when the array was not grown (quiet mode).
bool RefArray_GrowToHold(RefDynamicArrayOfRValue* array, int32_t index);
RefDynamicArrayOfRValue* RefArray_CopyForOwner(RefDynamicArrayOfRValue* array, int64_t token);
// Makes v (fresh or released) an array value holding array (one reference taken by caller).
void RValue_SetArray(RValue* v, RefDynamicArrayOfRValue* array);

// Makes result (released first) a new array of count reals, in order. The built-ins that
// answer a list of numbers return through it.
void ReturnRealArray(RValue& result, int32_t count, const double* values);
// An item of ReturnRealOrStringArray: a copy of the text when it is not null, else the real.
struct RealOrString {
  double real = 0.0;
  const char* text = nullptr;
};
void ReturnRealOrStringArray(RValue& result, int32_t count, const RealOrString* items);

bool RValue_ReadElement(RValue* result, RValue* var, KXObjectBase* self, int32_t index, bool makeArray, bool grow);
void RValue_WriteElement(RValue* var, RValue* value, KXObjectBase* self, int32_t index);
void RefArray_SetValue(RValue* var, RValue* value, KXObjectBase* self, int32_t index);
RValue* RValue_ArrayItemPtr(RValue* v, int32_t index);
RValue* RValue_WritableElement(RValue* v, int32_t index);
void RValue_RepeatString(RValue* dst, RValue* src);

// "Property" objects: native getter and setter in the method form.
using PropertyRoutine = void (*)(KXObjectBase* self, KXObjectBase* other, RValue& result, int32_t argc, RValue** args);
KXObjectBase* PropertyObject_New(KXObjectBase* boundSelf, PropertyRoutine getter, PropertyRoutine setter);
void PropertyObject_NewValue(RValue* v, KXObjectBase* boundSelf, PropertyRoutine getter, PropertyRoutine setter);
void PropertyObject_Get(RValue* result, RValue* v, KXObjectBase* self, int32_t index);
void PropertyObject_Set(RValue* dst, RValue* value, KXObjectBase* self, int32_t index);
