// The script language's property model: the three default hooks every plain object gets,
// hook inheritance along the prototype chain, property descriptors, accessor holders and the
// calls that run them, and the [[Get]]/[[CanPut]]/[[Put]] operations built on them.
//
// Invariants:
// - a cell of kind unset is no property; the get hook hands out bitwise views that the
//   caller never releases;
// - an accessor is a cell of kind 6 pointing at an object of object kind 2 whose cells 0
//   (getter) and 1 (setter) hold kind 11 function references or nothing;
// - an object's effective hook is its own, else the first one up its prototype chain, and
//   is always applied to the object itself.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"
#include "value/builtin_vars.h"
#include "value/object.h"

// Reserved cells: a function's prototype property; an Array's or Arguments' elements holder.
constexpr int32_t JS_PROTOTYPE_CELL = 0;
constexpr int32_t JS_ELEMENTS_CELL = 1;
constexpr uint32_t JS_FLAGS_ALL = RVFLAG_ENUMERABLE | RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;
constexpr uint32_t JS_FLAGS_HIDDEN = RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE;

// Define-hook results.
constexpr int JS_DEFINE_REJECTED = 0;
constexpr int JS_DEFINE_DONE = 1;
constexpr int JS_DEFINE_THROW = 2;

int JS_DefaultGetOwnProperty(KXObjectBase* object, RValue* out, const char* name);
int JS_DefaultDeleteProperty(KXObjectBase* object, RValue* out, const char* name, bool strict);
int JS_DefaultDefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);

GetOwnPropertyHook JS_EffectiveGetHook(const KXObjectBase* object);
DeletePropertyHook JS_EffectiveDeleteHook(const KXObjectBase* object);
DefineOwnPropertyHook JS_EffectiveDefineHook(const KXObjectBase* object);
void JS_SetDefaultHooks(KXObjectBase* object);

// The object's own property through its effective get hook; unset when none.
void JS_GetOwnProperty(KXObjectBase* object, RValue* out, const char* name);
// The first own property up the chain; accessors come back as their holder.
void JS_LookupProperty(KXObjectBase* object, RValue* out, const char* name);
int JS_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
// Deletes through the effective delete hook: true when the property is gone.
bool JS_DeleteProperty(KXObjectBase* object, const char* name, bool strict);

int JS_ToPropertyDescriptor(RValue* out, const RValue* value);
void JS_FromPropertyDescriptor(RValue* out, const RValue* descriptor);

bool JS_IsAccessor(const RValue* v);
KXObjectBase* JS_NewAccessorHolder();
KXObjectBase* JS_NewAccessorPair(BuiltinRoutine getter, BuiltinRoutine setter);
KXObjectBase* JS_NewNativeAccessorPair(BuiltinGetter getter, BuiltinSetter setter);
void F_JS_NewProperty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_CallAccessorGetter(KXObjectBase* self, RValue* out, const RValue* accessor);
void JS_CallAccessorSetter(KXObjectBase* self, const RValue* value, const RValue* accessor);

bool JS_SameValue(const RValue* a, const RValue* b);

// [[Get]]: the value along the chain with getters run; unset when absent everywhere.
void JS_GetProperty(KXObjectBase* object, RValue* out, const char* name);
bool JS_CanPut(KXObjectBase* object, const char* name);
void JS_Put(KXObjectBase* object, const RValue* value, const char* name, bool throwFlag);
void JS_ArrayPut(KXObjectBase* array, const RValue* value, const char* name);
void JS_ArgumentsPut(KXObjectBase* arguments, const RValue* value, const char* name);
int JS_DefineViaHooks(KXObjectBase* object, const char* name, RValue* value, bool throwFlag);

// Whether the text is non-empty and all decimal digits.
bool JS_IsIndexName(const char* name);
// A value of kind 6 holding the object.
inline RValue JS_ObjectValue(KXObjectBase* object, uint32_t flags = 0) {
  RValue v;
  v.obj = object;
  v.flags = flags;
  v.kind = VALUE_OBJECT;
  return v;
}

// Plain-object set-up: class "Object", extensible, default hooks, the standard Object
// prototype (none while the standard objects do not exist).
void JS_SetupPlainObject(KXObjectBase* object);
KXObjectBase* JS_NewPlainObject();
