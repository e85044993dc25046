// The property model of the script language: default hooks, descriptors, accessors and the
// property read/write operations of the standard objects.
#include "lang/js_property.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_operators.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/gc.h"
#include "value/script_ref.h"
#include "value/variables.h"
#include "vm/call.h"
#include "vm/code_object.h"
#include "vm/error.h"

namespace {

// Reads, writes, defines and deletes named properties on objects through three hooks, each taken
// from the nearest object in the prototype chain that has one. A read walks the chain until a
// property is found and runs its getter if it is an accessor; a write first asks whether it is
// allowed, then calls a setter or defines the value through the hook. Attributes such as writable
// travel in the flags of a value, and an accessor is an object with a getter in slot 0 and a
// setter in slot 1. An unset value means that a property is missing, which is not the same as one
// holding undefined.
bool IsStringOrArray(const RValue* v) { return RValue_Kind(v) == VALUE_STRING || RValue_Kind(v) == VALUE_ARRAY; }

// Releases a cell's string or array reference (only those) and copies value in, barriers
// aimed at object.
void StoreInto(KXObjectBase* object, RValue* cell, const RValue* value) {
  // Without the release the overwritten reference would leak. The value must not depend on the
  // cell's old content, since that is gone before the copy.
  if (IsStringOrArray(cell)) RValue_Release(cell);
  OwnerStackScope owner(object);
  RValue_CopyShared(cell, value);
}

// Nothing is thrown here. The code tells the caller whether the refusal should become an exception
// or stay silent.
int Reject(bool throwFlag) { return throwFlag ? JS_DEFINE_THROW : JS_DEFINE_REJECTED; }

// The decision rests on the text of the class name, so an object without one is not array-like.
bool IsArrayLike(const KXObjectBase* object) {
  return object->m_className && (strcmp(object->m_className, "Array") == 0 || strcmp(object->m_className, "Arguments") == 0);
}

// An object with neither slots nor a map is answered with null before KXObjectBase_GetCell is
// called on it. Callers must handle null, which also covers a cell that holds no object.
KXObjectBase* ElementsHolder(KXObjectBase* object) {
  RValue* cell = object->m_slots || object->m_map ? KXObjectBase_GetCell(object, JS_ELEMENTS_CELL) : nullptr;
  return cell && RValue_Kind(cell) == VALUE_OBJECT ? cell->obj : nullptr;
}

bool IsNumberKind(uint32_t k) { return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64; }

// Callers check for a numeric kind first, because any kind other than the two integer ones is read
// as a real.
double NumberOf(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
      return (double)v->v64;
    default:
      return v->real;
  }
}

// A null text compares as the empty string, so strcmp does not receive a null pointer.
bool SameText(const RValue* a, const RValue* b) {
  const char* x = RValue_Text(a);
  const char* y = RValue_Text(b);
  return strcmp(x ? x : "", y ? y : "") == 0;
}

// Equal data values for the non-configurable, non-writable check of the define hook.
bool SameDataValue(const RValue* a, const RValue* b) {
  uint32_t k = RValue_Kind(a);
  // Kinds are compared before values, so an int32 3 and a real 3.0 count as different here
  // although NumberOf gives the same number for both.
  if (k != RValue_Kind(b)) return false;
  if (IsNumberKind(k)) return NumberOf(a) == NumberOf(b);
  if (k == VALUE_STRING) return SameText(a, b);
  if (k == VALUE_UNDEFINED || k == VALUE_NULL) return true;
  if (k == VALUE_OBJECT) return a->obj == b->obj;
  return false;
}

// A kind 11 cell payload as a function object, or null.
CScriptRef* AccessorFunction(KXObjectBase* holder, int32_t which) {
  RValue* cell = KXObjectBase_FindSlot(holder, which);
  // An unset or undefined cell means that this half of the accessor is absent. JS_CanPut relies on
  // the null to refuse a write to a property without a setter.
  if (!cell || RValue_Kind(cell) == VALUE_UNSET || RValue_Kind(cell) == VALUE_UNDEFINED) return nullptr;
  return (CScriptRef*)cell->obj;
}

// Writes the payload directly, without a release, so it is meant for the cells of a newly made
// holder. The barrier reports the new reference to the collector.
void SetAccessorCell(KXObjectBase* holder, int32_t which, KXObjectBase* function) {
  RValue* cell = KXObjectBase_GetCell(holder, which);
  cell->obj = function;
  cell->flags = 0;
  cell->kind = VALUE_ACCESSOR;
  GC_WriteBarrier(holder, function);
}

// Runs an accessor function with this and zero (value null) or one argument.
void RunAccessor(CScriptRef* function, KXObjectBase* self, RValue* out, const RValue* value) {
  int32_t argc = value ? 1 : 0;
  RValue arg;
  // The argument is a local copy, so the function receives an argument array of its own and the
  // caller's const value is not exposed to changes.
  if (value) arg = *value;
  RValue* args = value ? &arg : nullptr;
  // Three sorts of function are tried in turn: script code, a native routine with the usual
  // built-in signature, and a raw C++ getter or setter stored as a pointer property. If none is
  // present out is left untouched, so callers fill it beforehand.
  if (function->m_script) {
    JS_RunScriptFunction(function, self, self, out, argc, args, false);
    return;
  }
  if (function->m_nativeRoutine) {
    // The object is passed as both self and other, as it is for script accessors above.
    VM_CallNative(VM_FunctionCallee(function), out, KXObjectBase_AsSelf(self), KXObjectBase_AsSelf(self), argc, args);
    return;
  }
  RValue* native = KXObjectBase_FindProperty(function, "[[Call_Cpp_Builtin]]");
  if (!native || RValue_Kind(native) != VALUE_PTR || !native->ptr) return;
  if (value)
    ((BuiltinSetter)native->ptr)((CInstance*)self, 0, &arg);
  else
    ((BuiltinGetter)native->ptr)((CInstance*)self, 0, out);
}

// A descriptor field of a descriptor object: getter or setter; 0 ok, 1 fails.
int ReadAccessorField(KXObjectBase* source, const char* name, int32_t which, KXObjectBase** holder, bool dataSeen) {
  RValue field;
  JS_LookupProperty(source, &field, name);
  uint32_t k = RValue_Kind(&field);
  if (k == VALUE_UNSET) return 0;
  if (k != VALUE_UNDEFINED && !JS_IsCallable(&field)) return 1;
  if (dataSeen) return 1;
  // The holder is made even when the field is undefined, because its presence is what marks the
  // descriptor as an accessor. { get: undefined } therefore gives a holder with both cells unset.
  if (!*holder) *holder = JS_NewAccessorHolder();
  if (k == VALUE_OBJECT) SetAccessorCell(*holder, which, field.obj);
  return 0;
}

// The value is taken by copy, so setting its flags does not alter the caller's. Refusals are
// ignored, which suits the new, extensible objects it is used on.
void DefineFlagged(KXObjectBase* object, const char* name, RValue value, uint32_t flags) {
  value.flags = flags;
  JS_DefineOwnProperty(object, name, &value, false);
}

RValue BoolValue(bool b) {
  RValue v;
  RValue_SetBool(&v, b);
  return v;
}

// The index of an all-digit name that fits a non-negative int32, else -1.
int64_t IndexOf(const char* name) {
  if (!JS_IsIndexName(name)) return -1;
  // strtoll reports overflow through errno and does not clear it on success, so an older error has
  // to be wiped first. "2147483647" gives that number, while "2147483648" gives -1.
  errno = 0;
  long long n = strtoll(name, nullptr, 10);
  return (errno || n > INT32_MAX) ? -1 : n;
}

}  // namespace

// Tests the characters and nothing else: "007" passes, an empty or null name and "-1" do not, and
// the length is not limited. Code that needs a number must check the range itself.
bool JS_IsIndexName(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// --- hooks ---------------------------------------------------------------------------------

int JS_DefaultGetOwnProperty(KXObjectBase* object, RValue* out, const char* name) {
  // A missing property is reported by the unset kind, not by the return value, which is 0 in
  // either case. The copy keeps the cell's flags, and that is how callers learn the attributes.
  RValue_SetUnset(out);
  if (!object->m_map) return 0;
  int32_t id = VariableId_FindOrAdd(object, name);
  RValue** cell = id >= 0 ? object->m_map->FindValue(id) : nullptr;
  if (cell) *out = **cell;
  return 0;
}

int JS_DefaultDeleteProperty(KXObjectBase* object, RValue* out, const char* name, bool strict) {
  // Elements live in the separate holder and not in the map, so digit names on arrays and
  // arguments objects are dealt with first. An index past the end gives false; one in range is
  // released and the holder keeps its length.
  if (JS_IsIndexName(name) && IsArrayLike(object)) {
    long index = strtol(name, nullptr, 10);
    KXObjectBase* holder = ElementsHolder(object);
    if (!holder || index < 0 || index >= (long)holder->m_slotCount) {
      RValue_SetBool(out, false);
      return 0;
    }
    RValue* element = KXObjectBase_GetCell(holder, (int32_t)index);
    RValue_Release(element);
    RValue_SetBool(out, true);
    return 0;
  }
  // True is the answer for a name that does not exist, so it is stored before the lookups that may
  // return early.
  RValue_SetBool(out, true);
  int32_t id = VariableId_Find(object, name);
  if (id < 0) return 0;
  RValue* cell = KXObjectBase_GetCell(object, id);
  if (!cell || RValue_Kind(cell) == VALUE_UNSET) return 0;
  if (cell->flags & RVFLAG_CONFIGURABLE) {
    RValue_Release(cell);
    // The cell stays in the map and is marked unset. Lookups then treat the property as missing,
    // and the for-in iterator skips it.
    RValue_SetUnset(cell);
    return 0;
  }
  // A property that is not configurable stays as it is. The caller gets false, and strict mode
  // raises an error as well.
  RValue_SetBool(out, false);
  if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
  return 0;
}

// Decides between adding and changing a property. The current value comes from the object's own
// hook, and a refusal is returned as a code by Reject. The checks must come before any store, so
// that a refused definition leaves the property unchanged.
int JS_DefaultDefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
  OwnerStackScope owner(object);
  RValue current;
  JS_GetOwnProperty(object, &current, name);
  uint32_t currentKind = RValue_Kind(&current);
  // A property that holds undefined is handled like a missing one, so the checks on its old
  // attributes do not apply, but the object must be extensible.
  if (currentKind == VALUE_UNSET || currentKind == VALUE_UNDEFINED) {
    if (!KXObjectBase_IsExtensible(object)) return Reject(throwFlag);
    int32_t id = VariableId_FindOrAdd(object, name);
    RValue* cell = id >= 0 ? KXObjectBase_GetCell(object, id) : nullptr;
    if (!cell) return Reject(throwFlag);
    StoreInto(object, cell, descriptor);
    return JS_DEFINE_DONE;
  }
  uint32_t kind = RValue_Kind(descriptor);
  if (kind == VALUE_UNSET) return JS_DEFINE_DONE;
  // Redefining a property with the same value and flags succeeds even if it is locked, so this
  // must stand before the refusals below.
  if (kind == currentKind && JS_SameValue(&current, descriptor) && current.flags == descriptor->flags) return JS_DEFINE_DONE;
  bool configurable = current.flags & RVFLAG_CONFIGURABLE;
  if (!configurable) {
    // A locked property cannot be made configurable again, nor can a hidden one be made
    // enumerable. Turning attributes off is not refused at this point.
    if (descriptor->flags & RVFLAG_CONFIGURABLE) return Reject(throwFlag);
    if (!(current.flags & RVFLAG_ENUMERABLE) && (descriptor->flags & RVFLAG_ENUMERABLE)) return Reject(throwFlag);
  }
  bool currentAccessor = JS_IsAccessor(&current), newAccessor = JS_IsAccessor(descriptor);
  uint32_t flags = descriptor->flags;
  if (currentAccessor != newAccessor) {
    if (!configurable) return Reject(throwFlag);
    // When data turns into an accessor or back, the two lowest bits survive only if both sides
    // have them, and the higher bits come from the descriptor. With descriptor flags 7 and current
    // flags 1 that gives 4 | 1, which is 5.
    flags = (descriptor->flags & ~3u) | (descriptor->flags & current.flags & 3u);
  } else if (!currentAccessor && !configurable && !(current.flags & RVFLAG_WRITABLE)) {
    // A locked, read-only value may be defined again with an equal value, but it can be neither
    // changed nor made writable.
    if ((descriptor->flags & RVFLAG_WRITABLE) || !SameDataValue(&current, descriptor)) return Reject(throwFlag);
  }
  // Two accessors: a configurable property is replaced; a non-configurable one was refused
  // above unless nothing changes.
  if (currentAccessor && newAccessor && !configurable) return Reject(throwFlag);
  int32_t id = VariableId_Find(object, name);
  // The current value came from a hook, so the name need not have a variable id yet. In that case
  // the property is added by name.
  if (id < 0) {
    KXObjectBase_AddRValue(object, name, descriptor, flags);
    return JS_DEFINE_DONE;
  }
  RValue* cell = KXObjectBase_GetCell(object, id);
  if (!cell) return Reject(throwFlag);
  StoreInto(object, cell, descriptor);
  // Written after the copy, because the mixed case above may have computed flags that differ from
  // the descriptor's.
  cell->flags = flags;
  return JS_DEFINE_DONE;
}

// An object without a hook of its own inherits the nearest one on its prototype chain. The two
// functions below follow the same rule for their own hooks, so one object may take its three hooks
// from different places.
GetOwnPropertyHook JS_EffectiveGetHook(const KXObjectBase* object) {
  for (const KXObjectBase* o = object; o; o = o->m_prototype)
    if (o->m_getOwnProperty) return o->m_getOwnProperty;
  return nullptr;
}

DeletePropertyHook JS_EffectiveDeleteHook(const KXObjectBase* object) {
  for (const KXObjectBase* o = object; o; o = o->m_prototype)
    if (o->m_deleteProperty) return o->m_deleteProperty;
  return nullptr;
}

DefineOwnPropertyHook JS_EffectiveDefineHook(const KXObjectBase* object) {
  for (const KXObjectBase* o = object; o; o = o->m_prototype)
    if (o->m_defineOwnProperty) return o->m_defineOwnProperty;
  return nullptr;
}

void JS_SetDefaultHooks(KXObjectBase* object) {
  object->m_getOwnProperty = JS_DefaultGetOwnProperty;
  object->m_deleteProperty = JS_DefaultDeleteProperty;
  object->m_defineOwnProperty = JS_DefaultDefineOwnProperty;
}

void JS_GetOwnProperty(KXObjectBase* object, RValue* out, const char* name) {
  RValue_SetUnset(out);
  if (!object) return;
  // The hook may come from a prototype, but it is given the object that was asked, so the answer
  // is still about that object's own properties. Without a hook the result stays unset.
  if (GetOwnPropertyHook hook = JS_EffectiveGetHook(object)) hook(object, out, name);
}

void JS_LookupProperty(KXObjectBase* object, RValue* out, const char* name) {
  RValue_SetUnset(out);
  for (KXObjectBase* o = object; o; o = o->m_prototype) {
    JS_GetOwnProperty(o, out, name);
    // A property holding undefined ends the search and hides those further up; only an unset
    // answer moves on to the prototype.
    if (RValue_Kind(out) != VALUE_UNSET) return;
  }
}

int JS_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
  DefineOwnPropertyHook hook = JS_EffectiveDefineHook(object);
  // Defining falls back to the default routine when the chain has no hook, unlike reading, which
  // then finds nothing, and deleting, which then reports success.
  return (hook ? hook : JS_DefaultDefineOwnProperty)(object, name, descriptor, throwFlag);
}

bool JS_DeleteProperty(KXObjectBase* object, const char* name, bool strict) {
  DeletePropertyHook hook = JS_EffectiveDeleteHook(object);
  if (!hook) return true;
  RValue out;
  // Preset to true, so a hook that leaves the value alone counts as success. The answer is read
  // from the real field, so a hook must store it in the form RValue_SetBool uses.
  RValue_SetBool(&out, true);
  hook(object, &out, name, strict);
  return out.real != 0.0;
}

// --- descriptors ---------------------------------------------------------------------------

int JS_ToPropertyDescriptor(RValue* out, const RValue* value) {
  if (RValue_Kind(value) != VALUE_OBJECT || !value->obj) return JS_FAILED;
  KXObjectBase* source = value->obj;
  RValue_SetUndefined(out);
  bool dataSeen = false;
  uint32_t flags = 0;
  RValue field;
  JS_LookupProperty(source, &field, "value");
  if (RValue_Kind(&field) != VALUE_UNSET) {
    *out = field;
    // The flags found on the field describe the descriptor object's own property, not the one
    // being defined, so they are dropped.
    out->flags = 0;
    dataSeen = true;
  }
  static const struct {
    const char* name;
    uint32_t flag;
  } kFlags[] = {{"enumerable", RVFLAG_ENUMERABLE}, {"configurable", RVFLAG_CONFIGURABLE}, {"writable", RVFLAG_WRITABLE}};
  for (const auto& f : kFlags) {
    JS_LookupProperty(source, &field, f.name);
    if (RValue_Kind(&field) == VALUE_UNSET) continue;
    if (JS_ToBoolean(&field)) flags |= f.flag;
    // The presence of "writable" makes this a data descriptor even if its value is false, so {
    // writable: false, get: f } is refused.
    if (f.flag == RVFLAG_WRITABLE) dataSeen = true;
  }
  KXObjectBase* holder = nullptr;
  if (ReadAccessorField(source, "get", 0, &holder, dataSeen) != 0) return JS_FAILED;
  if (ReadAccessorField(source, "set", 1, &holder, dataSeen) != 0) return JS_FAILED;
  // This cannot overwrite a data value, because a holder is not made once dataSeen is set.
  if (holder) *out = JS_ObjectValue(holder);
  // Set last, because the line above may replace the whole value along with its flags.
  out->flags = flags;
  return JS_OK;
}

// The reverse of JS_ToPropertyDescriptor. A missing or undefined property gives undefined, not an
// empty object.
void JS_FromPropertyDescriptor(RValue* out, const RValue* descriptor) {
  uint32_t k = RValue_Kind(descriptor);
  if (k == VALUE_UNSET || k == VALUE_UNDEFINED) {
    RValue_SetUndefined(out);
    return;
  }
  KXObjectBase* object = JS_NewPlainObject();
  *out = JS_ObjectValue(object);
  if (JS_IsAccessor(descriptor)) {
    for (int32_t which = 0; which < 2; ++which) {
      RValue* cell = KXObjectBase_FindSlot(descriptor->obj, which);
      // An absent getter or setter is still listed, as an object value with a null pointer, so the
      // result has both fields for any accessor. The "writable" field appears for data properties
      // alone.
      RValue v = JS_ObjectValue(cell && RValue_Kind(cell) == VALUE_ACCESSOR ? cell->obj : nullptr);
      DefineFlagged(object, which == 0 ? "get" : "set", v, JS_FLAGS_ALL);
    }
  } else {
    DefineFlagged(object, "value", *descriptor, JS_FLAGS_ALL);
    DefineFlagged(object, "writable", BoolValue(descriptor->flags & RVFLAG_WRITABLE), JS_FLAGS_ALL);
  }
  DefineFlagged(object, "enumerable", BoolValue(descriptor->flags & RVFLAG_ENUMERABLE), JS_FLAGS_ALL);
  DefineFlagged(object, "configurable", BoolValue(descriptor->flags & RVFLAG_CONFIGURABLE), JS_FLAGS_ALL);
}

// --- accessors -----------------------------------------------------------------------------

bool JS_IsAccessor(const RValue* v) {
  // The null check is needed because an object value may carry a null pointer.
  return RValue_Kind(v) == VALUE_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_ACCESSOR;
}

KXObjectBase* JS_NewAccessorHolder() { return KXObjectBase_Alloc(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR); }

KXObjectBase* JS_NewAccessorPair(BuiltinRoutine getter, BuiltinRoutine setter) {
  KXObjectBase* holder = JS_NewAccessorHolder();
  SetAccessorCell(holder, 0, JS_NewBuiltinFunction(getter, 0, false));
  SetAccessorCell(holder, 1, JS_NewBuiltinFunction(setter, 0, false));
  return holder;
}

KXObjectBase* JS_NewNativeAccessorPair(BuiltinGetter getter, BuiltinSetter setter) {
  KXObjectBase* holder = JS_NewAccessorHolder();
  void* routines[2] = {(void*)getter, (void*)setter};
  for (int32_t which = 0; which < 2; ++which) {
    // A null routine leaves its cell unset. With no setter, JS_CanPut then reports an own property
    // of this sort as not writable.
    if (!routines[which]) continue;
    CScriptRef* function = new CScriptRef((uint32_t)VariableNames_InstanceCount(), VALUE_UNSET);
    KXObjectBase_AddPtr(function, "[[Call_Cpp_Builtin]]", routines[which], 0);
    function->m_hasInstance = JS_DefaultHasInstance;
    function->m_construct = JS_ConstructPlainObject;
    // The index doubles as the number of parameters: 0 for the getter and 1 for the setter.
    KXObjectBase_AddReal(function, "length", which, 0);
    SetAccessorCell(holder, which, function);
  }
  return holder;
}

// The setter is the first argument and the getter the second, the reverse of the slot order in the
// holder. An argument that is not an object leaves its cell unset.
void F_JS_NewProperty(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* holder = JS_NewAccessorHolder();
  if (argc > 1 && RValue_Kind(&args[1]) == VALUE_OBJECT) SetAccessorCell(holder, 0, args[1].obj);
  if (argc > 0 && RValue_Kind(&args[0]) == VALUE_OBJECT) SetAccessorCell(holder, 1, args[0].obj);
  RValue_Release(&result);
  result = JS_ObjectValue(holder);
}

void JS_CallAccessorGetter(KXObjectBase* self, RValue* out, const RValue* accessor) {
  if (!JS_IsAccessor(accessor)) return;
  RValue* cell = KXObjectBase_FindSlot(accessor->obj, 0);
  // An accessor without a getter empties out, so the caller does not keep a stale value. The
  // function that does run gets self, the object being read, even when the accessor was found on a
  // prototype.
  if (!cell || RValue_Kind(cell) == VALUE_UNSET) {
    RValue_Release(out);
    return;
  }
  if (CScriptRef* function = AccessorFunction(accessor->obj, 0)) RunAccessor(function, self, out, nullptr);
}

void JS_CallAccessorSetter(KXObjectBase* self, const RValue* value, const RValue* accessor) {
  if (!JS_IsAccessor(accessor)) return;
  CScriptRef* function = AccessorFunction(accessor->obj, 1);
  if (!function) return;
  // A setter's return value has no use, but it may hold a reference, so it is caught here and
  // released.
  RValue discard;
  RValue_SetUndefined(&discard);
  RunAccessor(function, self, &discard, value);
  RValue_Release(&discard);
}

// Used by the define hook to recognise a definition that changes nothing. Objects, accessor
// holders among them, are equal only if they are the same object, so two holders with the same
// functions still differ.
bool JS_SameValue(const RValue* a, const RValue* b) {
  uint32_t k = RValue_Kind(a);
  if (k != RValue_Kind(b)) return false;
  if (IsNumberKind(k)) return NumberOf(a) == NumberOf(b);
  if (k == VALUE_STRING) return SameText(a, b);
  if (k == VALUE_UNDEFINED || k == VALUE_NULL) return true;
  if (k == VALUE_OBJECT) return a->obj == b->obj;
  return false;
}

// --- [[Get]], [[CanPut]], [[Put]] ------------------------------------------------------------

void JS_GetProperty(KXObjectBase* object, RValue* out, const char* name) {
  RValue found;
  JS_LookupProperty(object, &found, name);
  if (RValue_Kind(&found) == VALUE_UNSET) {
    RValue_SetUnset(out);
    return;
  }
  if (!JS_IsAccessor(&found)) {
    RValue_CopyShared(out, &found);
    // A value that has been read is no longer tied to its property, so its attributes are removed
    // and cannot travel along in a later store.
    out->flags = 0;
    return;
  }
  // RunAccessor may leave out untouched, so undefined is stored first and becomes the answer when
  // no getter gives one.
  RValue_SetUndefined(out);
  JS_CallAccessorGetter(object, out, &found);
}

bool JS_CanPut(KXObjectBase* object, const char* name) {
  RValue own;
  JS_GetOwnProperty(object, &own, name);
  // For an own accessor the existence of a setter decides, and the writable flag is not consulted.
  if (JS_IsAccessor(&own)) return AccessorFunction(own.obj, 1) != nullptr;
  uint32_t k = RValue_Kind(&own);
  if (k != VALUE_UNSET && k != VALUE_UNDEFINED) return own.flags & RVFLAG_WRITABLE;
  bool extensible = KXObjectBase_IsExtensible(object);
  if (!object->m_prototype) return extensible;
  RValue found;
  JS_LookupProperty(object, &found, name);
  k = RValue_Kind(&found);
  // A name that is not found anywhere would become a new property, so the object must be
  // extensible. The same answer is given for an inherited accessor, whose setter JS_Put will call.
  if (k == VALUE_UNSET || k == VALUE_UNDEFINED || JS_IsAccessor(&found)) return extensible;
  // An inherited data property that is read-only blocks the write, even though the value would be
  // stored on this object and not on the prototype.
  return found.flags & RVFLAG_WRITABLE;
}

void JS_Put(KXObjectBase* object, const RValue* value, const char* name, bool throwFlag) {
  if (!JS_CanPut(object, name)) {
    if (throwFlag) JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue own;
  JS_GetOwnProperty(object, &own, name);
  // An own data property keeps its attributes: its flags are copied onto the new value, so an
  // assignment does not make a hidden property enumerable.
  if (RValue_Kind(&own) != VALUE_UNSET && !JS_IsAccessor(&own)) {
    RValue v = *value;
    v.flags = own.flags;
    if (object->m_className && strcmp(object->m_className, "Array") == 0)
      JS_ArrayPut(object, &v, name);
    else if (object->m_className && strcmp(object->m_className, "Arguments") == 0)
      JS_ArgumentsPut(object, &v, name);
    else
      JS_DefineViaHooks(object, name, &v, throwFlag);
    return;
  }
  RValue found;
  JS_LookupProperty(object, &found, name);
  // The setter is called with the object being written as this, even if the accessor belongs to a
  // prototype, and no property is created on the object.
  if (JS_IsAccessor(&found)) {
    JS_CallAccessorSetter(object, value, &found);
    return;
  }
  RValue v = *value;
  // A property created by plain assignment starts with the full set of attributes, unlike one made
  // from a descriptor, where absent attributes are off.
  v.flags = JS_FLAGS_ALL;
  JS_DefineViaHooks(object, name, &v, throwFlag);
}

void JS_ArrayPut(KXObjectBase* array, const RValue* value, const char* name) {
  // The define hook writes elements into the store and anything else as a named property.
  RValue v = *value;
  JS_DefineViaHooks(array, name, &v, false);
}

void JS_ArgumentsPut(KXObjectBase* arguments, const RValue* value, const char* name) {
  int64_t index = IndexOf(name);
  KXObjectBase* holder = index >= 0 ? ElementsHolder(arguments) : nullptr;
  // The sign is settled first, since a negative index leaves holder null and the cast is then not
  // reached. With two arguments passed, "0" and "1" go to the holder and "2" becomes a named
  // property.
  if (!holder || (uint64_t)index >= holder->m_slotCount) {
    // Past the arguments passed: an ordinary property, so nothing is written out of range.
    RValue v = *value;
    JS_DefineViaHooks(arguments, name, &v, false);
    return;
  }
  RValue* cell = KXObjectBase_GetCell(holder, (int32_t)index);
  // The holder owns the cell, so it is given as the target of the barriers, not the arguments
  // object.
  StoreInto(holder, cell, value);
  cell->flags = value->flags;
}

int JS_DefineViaHooks(KXObjectBase* object, const char* name, RValue* value, bool throwFlag) {
  return JS_DefineOwnProperty(object, name, value, throwFlag);
}

// --- plain objects -------------------------------------------------------------------------

KXObjectBase* JS_NewPlainObject() {
  KXObjectBase* object = KXObjectBase_Alloc((uint32_t)VariableNames_InstanceCount(), VALUE_UNSET, OBJECT_KIND_PLAIN);
  // The allocation leaves the object without hooks, class name or prototype of this kind; the
  // setup adds them before the object is handed out.
  JS_SetupPlainObject(object);
  return object;
}

void JS_SetupPlainObject(KXObjectBase* object) {
  object->m_className = "Object";
  // Without this flag the default define hook would refuse each new property, so the object could
  // not be filled.
  object->m_flags |= OBJFLAG_EXTENSIBLE;
  JS_SetDefaultHooks(object);
  object->m_prototype = JS_ObjectPrototype;
  GC_WriteBarrier(object, JS_ObjectPrototype);
}
