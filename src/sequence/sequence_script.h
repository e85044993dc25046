// The script-facing property tables of the sequence family: each class's native accessor
// rows, handed to KXObjectBase_InitNativeClass when its prototype is made, and the few
// routines the property files share.
//
// A getter is given the element index as args[0]; a setter the value as args[0] and the
// index as args[1] (NativeAccessor_GetterIndex / _SetterIndex). The routines are reachable
// from any object through its prototype, so each one checks the kind of self first and does
// nothing for another object.
#pragma once

#include <cstdint>

#include "sequence/sequence_object.h"
#include "value/array.h"
#include "value/error.h"
#include "value/plain_object.h"

// The accessor rows of a prototype (null with a count of 0 for a class without rows).
const NativeAccessor* SequenceScript_Accessors(SequencePrototype which, int32_t* count);

// The rows of the other property files, gathered by SequenceScript_Accessors.
const NativeAccessor* SequenceScript_EvalNodeRows(int32_t* count);
// which: a track key prototype or one of the three curve prototypes.
const NativeAccessor* SequenceScript_KeyDataRows(SequencePrototype which, int32_t* count);

// The getter and setter of the "keyframes" property every keyframe store carries.
void SequenceScript_StoreKeyframes(KXObjectBase* self, KXObjectBase* other, RValue& result, int32_t argc, RValue** args);
void SequenceScript_SetStoreKeyframes(KXObjectBase* self, KXObjectBase* other, RValue& result, int32_t argc,
                                      RValue** args);

// Makes result (released first) a struct value holding object, or the real -1 for null.
void SequenceScript_SetObject(RValue& result, KXObjectBase* object);
void SequenceScript_SetReal(RValue& result, double d);
// Makes result (released first) a fresh array of n elements and gives its items to fill.
RValue* SequenceScript_SetArray(RValue& result, int32_t n);
// A real value as it is, anything else through the real conversion; narrowed for a float field.
float SequenceScript_AsFloat(const RValue* v);
// The value's string form copied into a new block that replaces *field (the old one is freed).
void SequenceScript_ReplaceText(char** field, const RValue* v);

constexpr const char* kSequenceScriptIndexOutOfRange = "trying to access index %d from an array with %d elements";

// True for 0 <= index < n; otherwise raises format with index and n and answers false.
inline bool SequenceScript_InRange(int64_t index, int32_t n, const char* format) {
  if (index >= 0 && index < n) return true;
  VM_Error(format, (int32_t)index, n);
  return false;
}

// The members of a list linked through nextSibling: all of them as a fresh array, or member
// index found by walking from first (an index outside the list raises).
template <typename T>
void SequenceScript_ReadList(RValue& result, T* first, int64_t index) {
  int32_t n = 0;
  for (T* t = first; t; t = t->nextSibling) ++n;
  if (index != ARRAY_NO_INDEX) {
    if (!SequenceScript_InRange(index, n, kSequenceScriptIndexOutOfRange)) return;
    T* t = first;
    for (int64_t i = 0; i < index; ++i) t = t->nextSibling;
    SequenceScript_SetObject(result, t);
    return;
  }
  RValue* items = SequenceScript_SetArray(result, n);
  for (T* t = first; t; t = t->nextSibling) SequenceScript_SetObject(*items++, t);
}
