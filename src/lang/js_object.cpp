// Object: the constructor, its statics and Object.prototype's members.
#include <cstring>
#include <string>
#include <vector>

#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_operators.h"
#include "lang/js_property.h"
#include "platform/console.h"
#include "value/gc.h"
#include "value/object_container.h"
#include "value/script_ref.h"
#include "vm/error.h"

namespace {

// Implements Object as a function and a constructor, its static functions and the members of
// Object.prototype. Most statics take their object from argument 0 through ObjectArg, which raises
// a TypeError and gives null, so the caller simply returns; the prototype members work on self.
// Names are collected by OwnNames, and properties are changed as descriptors in DefineFrom,
// DefineProperty and Restrict. JS_InitObjectObject needs JS_FunctionPrototype to exist, and it
// must run before the set-up of Math, Number and Boolean, which build on JS_ObjectPrototype.
KXObjectBase* Self(CInstance* self) { return (KXObjectBase*)self; }

void SetObject(RValue& result, KXObjectBase* object) {
  RValue_Release(&result);
  result = JS_ObjectValue(object);
}

void SetBool(RValue& result, bool b) {
  RValue_Release(&result);
  RValue_SetBool(&result, b);
}

void SetNumber(RValue& result, double d) {
  RValue_Release(&result);
  RValue_SetReal(&result, d);
}

// The first argument as an object, else TypeError "NoMessage".
KXObjectBase* ObjectArg(int32_t argc, RValue* args) {
  if (argc < 1 || RValue_Kind(&args[0]) != VALUE_OBJECT || !args[0].obj) {
    JS_ThrowTypeError("NoMessage");
    return nullptr;
  }
  return args[0].obj;
}

// The name of argument i: JS_ToString; status returned.
int NameArg(int32_t argc, RValue* args, int32_t i, std::string* name) {
  RValue undefinedValue;
  RValue_SetUndefined(&undefinedValue);
  RValue text;
  int status = JS_ToString(&text, i < argc ? &args[i] : &undefinedValue);
  if (status == JS_OK) *name = RValue_Text(&text) ? RValue_Text(&text) : "";
  // text may still be unset after a failure, and then there is nothing to release.
  if (RValue_Kind(&text) != VALUE_UNSET) RValue_Release(&text);
  return status;
}

// Own property names in iterator order (internal names left out).
std::vector<std::string> OwnNames(KXObjectBase* object, bool enumerableOnly) {
  std::vector<std::string> names;
  JS_PropertyIterator* it = JS_PropertyIterator_New(object, enumerableOnly ? 1 : 0, false, false);
  RValue name;
  while (JS_PropertyIterator_Next(it, &name)) {
    names.push_back(RValue_Text(&name) ? RValue_Text(&name) : "");
    RValue_Release(&name);
  }
  JS_PropertyIterator_Delete(it);
  return names;
}

KXObjectBase* NamesArray(const std::vector<std::string>& names) {
  // The strings live in this local buffer while the array is built and are released afterwards.
  // With no names the array gets length 0.
  std::vector<RValue> values(names.size());
  for (size_t i = 0; i < names.size(); ++i) RValue_InitString(&values[i], names[i].c_str());
  KXObjectBase* array = JS_NewBoundArgsArray((int32_t)names.size(), values.data());
  KXObjectBase_AddReal(array, "length", (double)names.size(), 0);
  for (RValue& v : values) RValue_Release(&v);
  return array;
}

// Defines every enumerable own property of source (as descriptors) on target; false when
// a TypeError was raised.
bool DefineFrom(KXObjectBase* target, const RValue* properties) {
  uint32_t k = RValue_Kind(properties);
  // Whatever the kind, a value that is not an object ends in the TypeError below. The branches
  // differ only in what they report first, and undefined and null report nothing.
  if (k != VALUE_OBJECT || !properties->obj) {
    if (JS_IsNumberKind(k))
      g_pReleaseConsole->Output("should be converting this to a Boolean or Number but they don't exist yet");
    else if (k == VALUE_STRING)
      g_pReleaseConsole->Output("should be converting this to a String but they don't exist yet");
    else if (k != VALUE_UNDEFINED && k != VALUE_NULL)
      VM_Error("unhandled type for F_JS_ToObject");
    JS_ThrowTypeError("NoMessage");
    return false;
  }
  // Two passes: all descriptors are converted before the first one is defined, so a bad descriptor
  // for the second of two names leaves target unchanged.
  std::vector<std::pair<std::string, RValue>> pairs;
  bool ok = true;
  for (const std::string& name : OwnNames(properties->obj, true)) {
    RValue value;
    JS_GetProperty(properties->obj, &value, name.c_str());
    // A name whose value reads as unset is skipped and does not count as an error.
    if (RValue_Kind(&value) == VALUE_UNSET) continue;
    RValue descriptor;
    int status = JS_ToPropertyDescriptor(&descriptor, &value);
    // Released before the status is checked, so that the failing path does not leak it.
    RValue_Release(&value);
    if (status != JS_OK) {
      JS_ThrowTypeError("NoMessage");
      ok = false;
      break;
    }
    pairs.emplace_back(name, descriptor);
  }
  // `ok` ends this pass at the first refusal. Properties defined before that stay on target.
  for (size_t i = 0; ok && i < pairs.size(); ++i) {
    if (JS_DefineViaHooks(target, pairs[i].first.c_str(), &pairs[i].second, true) != JS_DEFINE_DONE) {
      JS_ThrowTypeError("NoMessage");
      ok = false;
    }
  }
  return ok;
}

// seal and freeze: redefine each enumerable own property with flags cleared.
void Restrict(RValue& result, int32_t argc, RValue* args, uint32_t clear) {
  KXObjectBase* object = ObjectArg(argc, args);
  if (!object) return;
  // Covers enumerable properties only, the same set that Restricted examines later.
  for (const std::string& name : OwnNames(object, true)) {
    RValue current;
    JS_GetOwnProperty(object, &current, name.c_str());
    RValue changed = current;
    // An accessor has no writable state, so it loses at most the configurable flag. A data
    // property loses all of `clear`, which for freeze means both flags.
    changed.flags &= ~(JS_IsAccessor(&current) ? (clear & RVFLAG_CONFIGURABLE) : clear);
    if (JS_DefaultDefineOwnProperty(object, name.c_str(), &changed, true) != JS_DEFINE_DONE) {
      JS_ThrowTypeError("NoMessage");
      return;
    }
  }
  // Cleared last. If a redefinition is refused, the object stays extensible while the properties
  // already handled keep their reduced flags.
  object->m_flags &= ~OBJFLAG_EXTENSIBLE;
  SetObject(result, object);
}

// isSealed / isFrozen.
bool Restricted(KXObjectBase* object, bool frozen) {
  // The first property that is still too free decides. The writable test leaves accessors out, to
  // match Restrict. With no enumerable properties, the answer rests on extensibility alone.
  for (const std::string& name : OwnNames(object, true)) {
    RValue current;
    JS_GetOwnProperty(object, &current, name.c_str());
    if (current.flags & RVFLAG_CONFIGURABLE) return false;
    if (frozen && !JS_IsAccessor(&current) && (current.flags & RVFLAG_WRITABLE)) return false;
  }
  return !KXObjectBase_IsExtensible(object);
}

// --- the constructor -----------------------------------------------------------------------

void ObjectCall(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // No arguments count as undefined, which like null leads to a new plain object at the end.
  uint32_t k = argc > 0 ? RValue_Kind(&args[0]) : VALUE_UNDEFINED;
  if (argc > 0 && k != VALUE_UNDEFINED && k != VALUE_NULL) {
    RValue out;
    RValue_SetUnset(&out);
    if (JS_ToObjectChecked(&out, argc, &args[0]) == JS_FAILED) {
      JS_ThrowTypeError("NoMessage");
      return;
    }
    // If the conversion did not fail but gave no object either, result stays untouched.
    if (RValue_Kind(&out) == VALUE_OBJECT) SetObject(result, out.obj);
    return;
  }
  SetObject(result, JS_NewPlainObject());
}

void ObjectConstruct(RValue* result, KXObjectBase*, CInstance*, int32_t argc, RValue* args) {
  uint32_t k = argc > 0 ? RValue_Kind(&args[0]) : VALUE_UNDEFINED;
  // Numbers, strings and booleans get wrapped. An object argument comes back as itself further
  // down, and anything else yields a fresh plain object.
  if (JS_IsNumberKind(k) || k == VALUE_STRING || k == VALUE_BOOL) {
    RValue out;
    RValue_SetUnset(&out);
    if (F_JS_ToObject(&out, &args[0]) != JS_OK) {
      JS_ThrowTypeError("Could not convert argument to new Object");
      return;
    }
    SetObject(*result, out.obj);
    return;
  }
  SetObject(*result, k == VALUE_OBJECT && args[0].obj ? args[0].obj : JS_NewPlainObject());
}

// --- statics -------------------------------------------------------------------------------

void GetPrototypeOf(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (KXObjectBase* object = ObjectArg(argc, args)) SetObject(result, object->m_prototype);
}

void GetOwnPropertyDescriptor(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* object = ObjectArg(argc, args);
  if (!object) return;
  std::string name;
  int status = NameArg(argc, args, 1, &name);
  // An exception raised during the conversion is already pending. Other failures have raised
  // nothing yet, so they get the TypeError here.
  if (status == JS_EXCEPTION) return;
  if (status != JS_OK) {
    JS_ThrowTypeError("Could not convert property name to a string");
    return;
  }
  RValue current;
  // A property that does not exist arrives as an unset value, the same sign HasOwnProperty tests
  // for, and is passed on like that.
  JS_GetOwnProperty(object, &current, name.c_str());
  RValue_Release(&result);
  JS_FromPropertyDescriptor(&result, &current);
}

void GetOwnPropertyNames(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Differs from Keys in one flag: properties that are not enumerable are listed too.
  if (KXObjectBase* object = ObjectArg(argc, args)) SetObject(result, NamesArray(OwnNames(object, false)));
}

void Keys(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (KXObjectBase* object = ObjectArg(argc, args)) SetObject(result, NamesArray(OwnNames(object, true)));
}

void Create(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  uint32_t k = argc > 0 ? RValue_Kind(&args[0]) : VALUE_UNDEFINED;
  // null is allowed and makes an object without a prototype. A missing argument counts as
  // undefined and raises.
  if (k != VALUE_OBJECT && k != VALUE_NULL) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  KXObjectBase* object = JS_NewPlainObject();
  object->m_prototype = k == VALUE_OBJECT ? args[0].obj : nullptr;
  // Has to follow the direct store to m_prototype, so the collector learns of the new reference.
  GC_WriteBarrier(object, object->m_prototype);
  // Set before the descriptors are applied, so result holds the object while DefineFrom runs and
  // still does if that raises. DefineProperties sets it on success alone.
  SetObject(result, object);
  if (argc > 1) DefineFrom(object, &args[1]);
}

void DefineProperty(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* object = ObjectArg(argc, args);
  if (!object) return;
  std::string name;
  int status = NameArg(argc, args, 1, &name);
  if (status == JS_EXCEPTION) return;
  RValue descriptor;
  RValue undefinedValue;
  RValue_SetUndefined(&undefinedValue);
  // The short circuit matters: the descriptor is not converted when the name has already failed.
  if (status != JS_OK || JS_ToPropertyDescriptor(&descriptor, argc > 2 ? &args[2] : &undefinedValue) != JS_OK) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  if (JS_DefineViaHooks(object, name.c_str(), &descriptor, true) != JS_DEFINE_DONE) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  SetObject(result, object);
}

void DefineProperties(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* object = ObjectArg(argc, args);
  if (!object) return;
  RValue undefinedValue;
  RValue_SetUndefined(&undefinedValue);
  // A missing second argument is passed as undefined, which DefineFrom rejects with a TypeError.
  if (DefineFrom(object, argc > 1 ? &args[1] : &undefinedValue)) SetObject(result, object);
}

void Seal(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) { Restrict(result, argc, args, RVFLAG_CONFIGURABLE); }
void Freeze(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Restrict(result, argc, args, RVFLAG_CONFIGURABLE | RVFLAG_WRITABLE);
}

void PreventExtensions(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  KXObjectBase* object = ObjectArg(argc, args);
  if (!object) return;
  // Blocks additions and leaves the flags of existing properties alone, unlike Seal and Freeze.
  object->m_flags &= ~OBJFLAG_EXTENSIBLE;
  SetObject(result, object);
}

void IsSealed(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (KXObjectBase* object = ObjectArg(argc, args)) SetBool(result, Restricted(object, false));
}
void IsFrozen(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (KXObjectBase* object = ObjectArg(argc, args)) SetBool(result, Restricted(object, true));
}
void IsExtensible(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (KXObjectBase* object = ObjectArg(argc, args)) SetBool(result, KXObjectBase_IsExtensible(object));
}

// --- Object.prototype ----------------------------------------------------------------------

void ObjectToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  // A missing self or class name gives "[object ]"; a class name of "Number" gives "[object
  // Number]".
  const char* className = Self(self) && Self(self)->m_className ? Self(self)->m_className : "";
  std::string text = std::string("[object ") + className + "]";
  RValue_SetString(&result, text.c_str());
}

void ToLocaleString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  RValue method;
  // Looks toString up on the receiver, so an object that overrides it gets its own version called.
  JS_LookupProperty(Self(self), &method, "toString");
  uint32_t k = RValue_Kind(&method);
  if (k != VALUE_UNSET && !JS_IsPrimitiveKind(k) && k != VALUE_OBJECT) VM_Error("unhandled type for JS_IsCallable %d", (int)k);
  if (k != VALUE_OBJECT || !JS_IsFunctionObject(method.obj)) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  JS_CallFunctionObject(Self(self), Self(self), &result, method.obj, 0, nullptr);
}

void ValueOf(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) { SetObject(result, Self(self)); }

void HasOwnProperty(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string name;
  NameArg(argc, args, 0, &name);
  RValue found;
  JS_GetOwnProperty(Self(self), &found, name.c_str());
  // A property that exists but holds undefined is not unset, so it counts as present.
  SetBool(result, RValue_Kind(&found) != VALUE_UNSET);
}

void IsPrototypeOf(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1 || RValue_Kind(&args[0]) != VALUE_OBJECT || !args[0].obj) {
    // This path answers the number 0, while the search below answers a boolean.
    SetNumber(result, 0);
    return;
  }
  bool found = false;
  // Starts at the argument's prototype, so an object is not reported as its own prototype. Without
  // a match the loop stops at null, so it depends on chains that end.
  for (KXObjectBase* o = args[0].obj->m_prototype; o && !found; o = o->m_prototype) found = o == Self(self);
  SetBool(result, found);
}

void PropertyIsEnumerable(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  std::string name;
  NameArg(argc, args, 0, &name);
  RValue found;
  JS_GetOwnProperty(Self(self), &found, name.c_str());
  uint32_t k = RValue_Kind(&found);
  // Answers the number 1 or 0, and a property that holds undefined gives 0.
  SetNumber(result, k != VALUE_UNSET && k != VALUE_UNDEFINED && (found.flags & RVFLAG_ENUMERABLE) ? 1 : 0);
}

}  // namespace

void JS_InitObjectObject(KXObjectBase* global) {
  // Has no prototype of its own, so it is the end of the chains that lead to it.
  KXObjectBase* prototype = JS_NewPrototypeObject(nullptr, "[[Object]]");
  CScriptRef* constructor = (CScriptRef*)JS_NewBuiltinFunction(ObjectCall, 1, false);
  RValue_SetUndefined(&JS_ObjectConstructor);
  JS_ObjectConstructor = JS_ObjectValue(constructor);
  // Registered as a root before the methods are created, so a collection in between cannot take
  // the constructor.
  GlobalRoots_Add(constructor);
  KXObjectBase_AddObject(prototype, "constructor", constructor, JS_FLAGS_HIDDEN);
  static const struct {
    const char* name;
    BuiltinRoutine routine;
    int32_t length;
  } kPrototypeMembers[] = {{"toString", ObjectToString, 0},      {"toLocaleString", ToLocaleString, 0},
                           {"valueOf", ValueOf, 0},              {"hasOwnProperty", HasOwnProperty, 0},
                           {"isPrototypeOf", IsPrototypeOf, 0},  {"propertyIsEnumerable", PropertyIsEnumerable, 0}},
    kStatics[] = {{"getPrototypeOf", GetPrototypeOf, 1},
                  {"getOwnPropertyDescriptor", GetOwnPropertyDescriptor, 2},
                  {"getOwnPropertyNames", GetOwnPropertyNames, 1},
                  {"create", Create, 2},
                  {"defineProperty", DefineProperty, 3},
                  {"defineProperties", DefineProperties, 2},
                  {"seal", Seal, 1},
                  {"freeze", Freeze, 1},
                  {"preventExtensions", PreventExtensions, 1},
                  {"isSealed", IsSealed, 1},
                  {"isFrozen", IsFrozen, 1},
                  {"isExtensible", IsExtensible, 1},
                  {"keys", Keys, 1}};
  for (const auto& m : kPrototypeMembers) JS_AddMethod(prototype, m.name, m.routine, m.length, JS_FLAGS_HIDDEN);
  JS_ObjectPrototype = prototype;
  // The function prototype already exists and is linked in here, so functions also find toString,
  // hasOwnProperty and the others.
  JS_FunctionPrototype->m_prototype = prototype;
  GC_WriteBarrier(JS_FunctionPrototype, prototype);
  for (const auto& m : kStatics) JS_AddMethod(constructor, m.name, m.routine, m.length, JS_FLAGS_HIDDEN);
  // A plain call runs ObjectCall, while construction goes through this pointer.
  constructor->m_construct = ObjectConstruct;
  JS_SetPrototypeCell(constructor, prototype, JS_FLAGS_HIDDEN);
  // The constructor becomes visible to scripts last, once its statics and prototype are in place.
  KXObjectBase_AddRValue(global, "Object", &JS_ObjectConstructor, 0);
}
