// The standard objects' build and the global object: the global functions, the vl object
// that reaches every built-in function, constant and global built-in variable, and the
// prototypes the wrappers use.
#include "lang/js_global.h"

#include <cmath>
#include <cstring>

#include "instance/instance.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global_functions.h"
#include "lang/method.h"
#include "lang/js_property.h"
#include "lang/js_regexp.h"
#include "lang/js_string.h"
#include "platform/reach.h"
#include "value/builtin_table.h"
#include "value/builtin_vars.h"
#include "value/constants.h"
#include "value/gc.h"
#include "value/object_container.h"
#include "value/plain_object.h"
#include "value/script_ref.h"
#include "value/variables.h"

// Creates the standard objects at game load and holds the process-wide pointers to them.
// JS_InitStandardObjects makes sure that the global objects and the root container exist, then
// runs the build steps in a fixed order, because later steps use what earlier ones stored.
// BuildVlObject puts built-in functions, constants and process-wide variables on one object, while
// the other built-in variables reach instances as accessor properties, through a hook installed
// during static initialization. JS_ForgetStandardObjects clears the pointers again at game end.
KXObjectBase* JS_FunctionPrototype = nullptr;
KXObjectBase* JS_ObjectPrototype = nullptr;
KXObjectBase* JS_ArrayPrototype = nullptr;
KXObjectBase* JS_StringPrototype = nullptr;
KXObjectBase* JS_NumberPrototype = nullptr;
KXObjectBase* JS_BooleanPrototype = nullptr;
KXObjectBase* JS_DatePrototype = nullptr;
KXObjectBase* JS_ErrorPrototype = nullptr;
KXObjectBase* JS_EvalErrorPrototype = nullptr;
KXObjectBase* JS_RangeErrorPrototype = nullptr;
KXObjectBase* JS_ReferenceErrorPrototype = nullptr;
KXObjectBase* JS_SyntaxErrorPrototype = nullptr;
KXObjectBase* JS_TypeErrorPrototype = nullptr;
KXObjectBase* JS_URIErrorPrototype = nullptr;
KXObjectBase* JS_RegExpPrototype = nullptr;
KXObjectBase* JS_VlObject = nullptr;
RValue JS_ObjectConstructor = {{0}, 0, VALUE_UNDEFINED};

namespace {

JSObjectBuilder s_JsonObjectBuilder = nullptr;

void AddValue(KXObjectBase* object, const char* name, RValue value, uint32_t flags) {
  KXObjectBase_AddRValue(object, name, &value, flags);
}

// If GlobalObject exists without a root container, only the container is made; if it does not
// exist, it is allocated and the container is created after it. GlobalScopeObject comes last
// because it is kept alive through that container.
void EnsureGlobalObjects() {
  if (!g_GlobalRoots && GlobalObject) GlobalRoots_Create();
  if (!GlobalObject) {
    GlobalObject = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
    GC_AddToRememberedSet(4, GlobalObject);
    GlobalRoots_Create();
  }
  if (!GlobalScopeObject) {
    GlobalScopeObject = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
    GlobalRoots_Add(GlobalScopeObject);
  }
}

void BuildVlObject(KXObjectBase* global) {
  KXObjectBase* vl = KXObjectBase_Alloc((uint32_t)VariableNames_InstanceCount(), VALUE_UNSET, OBJECT_KIND_PLAIN);
  vl->m_className = "Object";
  JS_SetDefaultHooks(vl);
  JS_VlObject = vl;
  GlobalRoots_Add(vl);
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    BuiltinRecord* record = nullptr;
    BuiltinTable_Get(id, &record, nullptr, nullptr);
    if (record) KXObjectBase_AddObject(vl, record->name, Method_ForFunction(id), RVFLAG_ENUMERABLE);
  }
  for (int32_t i = 0; i < Constant_Count(); ++i) {
    const char* name = Constant_GetName(i);
    // The constant named global is left out; that name goes on the global object itself further
    // down, as a reference to that object.
    if (name && strcmp(name, "global") != 0) KXObjectBase_AddRValue(vl, name, Constant_GetValue(i), RVFLAG_ENUMERABLE);
  }
  for (int32_t id = 0; id < BuiltinVar_Count(); ++id) {
    const BuiltinVariableRecord* record = BuiltinVar_Get(id);
    // InstanceBuiltinAccessors applies the same test the other way round, so a built-in variable
    // lands either on vl or on the instances, not on both.
    if (!record || !IsGlobalBuiltinVariableName(record->name)) continue;
    KXObjectBase_AddObject(vl, record->name, JS_NewNativeAccessorPair(record->getter, record->setter), RVFLAG_ENUMERABLE);
  }
  KXObjectBase_AddObject(global, "vl", vl, RVFLAG_ENUMERABLE);
  KXObjectBase_AddObject(global, "global", global, RVFLAG_ENUMERABLE);
  // Links vl behind the global scope object; vl's own link is cleared below, so the chain ends
  // there.
  GlobalScopeObject->m_secondLink = vl;
  GC_WriteBarrier(GlobalScopeObject, vl);
  vl->m_secondLink = nullptr;
}

// What every instance gets with the object semantics: one accessor property per built-in
// variable that is not process-wide (those stay on the vl object above), in a map laid out as
// adding them one by one lays it out. The holders' routines take the instance from the call,
// so one set serves every instance; it is made on first use and kept in the global roots for
// the run (a set per instance cost 116 KB and most of its creation time).
KXObjectBase* s_InstanceBuiltinAccessors = nullptr;

KXObjectBase* InstanceBuiltinAccessors() {
  if (s_InstanceBuiltinAccessors) return s_InstanceBuiltinAccessors;
  KXObjectBase* model = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  for (int32_t id = 0; id < BuiltinVar_Count(); ++id) {
    const BuiltinVariableRecord* record = BuiltinVar_Get(id);
    if (!record || IsGlobalBuiltinVariableName(record->name)) continue;
    KXObjectBase_AddObject(model, record->name, JS_NewNativeAccessorPair(record->getter, record->setter),
                           RVFLAG_ENUMERABLE);
  }
  if (!g_GlobalRoots) return model;  // with no root container to keep it, this instance's alone
  // Only a rooted model is cached: the static pointer does not keep the object alive by itself, so
  // caching an unrooted one could leave it pointing at a collected object.
  GlobalRoots_Add(model);
  s_InstanceBuiltinAccessors = model;
  PlainObject_RememberCache(&s_InstanceBuiltinAccessors);
  return model;
}

void AddInstanceBuiltinAccessors(CInstance* instance) {
  Reach_Note(REACH_INSTANCE_ACCESSORS);
  KXObjectBase_CloneProperties(instance, InstanceBuiltinAccessors());
}

// Installed before main, so that every instance, in a game or a test, shows its built-ins.
[[maybe_unused]] const bool s_InstanceAccessorsLinked = (Instance_SetBuiltinAccessors(AddInstanceBuiltinAccessors), true);

void BuildGlobalObject(KXObjectBase* global) {
  RValue v;
  RValue_SetUndefined(&v);
  AddValue(global, "undefined", v, 0);
  RValue_SetReal(&v, JS_GlobalNaN());
  AddValue(global, "NaN", v, 0);
  RValue_SetReal(&v, INFINITY);
  AddValue(global, "Infinity", v, 0);
  // The four URI functions are present, so a lookup finds them, but calling one throws the
  // ReferenceError of JS_Unimplemented.
  static const struct {
    const char* name;
    BuiltinRoutine routine;
  } kFunctions[] = {
      {"isNaN", JS_Global_isNaN},         {"isFinite", JS_Global_isFinite},
      {"parseInt", JS_Global_parseInt},   {"parseFloat", JS_Global_parseFloat},
      {"decodeURI", JS_Unimplemented},    {"decodeURIComponent", JS_Unimplemented},
      {"encodeURI", JS_Unimplemented},    {"encodeURIComponent", JS_Unimplemented},
  };
  for (const auto& f : kFunctions) JS_AddMethod(global, f.name, f.routine, 0, JS_FLAGS_HIDDEN);
  global->m_prototype = JS_ObjectPrototype;
  global->m_className = "Object";
  JS_SetDefaultHooks(global);
  BuildVlObject(global);
}

// Prototypes of the Array and String wrappers; their members come with those objects' own build.
void BuildWrapperPrototypes() {
  // Both prototypes take JS_ObjectPrototype as their parent, so this step has to follow the Object
  // build and precede the Array and String builds.
  JS_ArrayPrototype = JS_NewPrototypeObject(JS_ObjectPrototype, "[[Array]]");
  JS_StringPrototype = JS_NewPrototypeObject(JS_ObjectPrototype, "[[String]]");
  KXObjectBase_AddReal(JS_StringPrototype, "length", 0, 0);
  KXObjectBase_AddString(JS_StringPrototype, "[[PrimitiveValue]]", "", 0);
}

}  // namespace

// className is kept as a pointer, not copied, so the text must outlive the object, as a string
// literal does. The object goes into the global roots and stays alive without any other reference
// to it.
KXObjectBase* JS_NewPrototypeObject(KXObjectBase* prototype, const char* className) {
  KXObjectBase* object = KXObjectBase_Alloc((uint32_t)VariableNames_InstanceCount(), VALUE_UNSET, OBJECT_KIND_PLAIN);
  object->m_className = className;
  object->m_prototype = prototype;
  object->m_flags |= OBJFLAG_EXTENSIBLE;
  JS_SetDefaultHooks(object);
  GC_WriteBarrier(object, prototype);
  GlobalRoots_Add(object);
  return object;
}

KXObjectBase* JS_AddMethod(KXObjectBase* object, const char* name, BuiltinRoutine routine, int32_t length, uint32_t flags) {
  KXObjectBase* function = JS_NewBuiltinFunction(routine, length, false);
  KXObjectBase_AddObject(object, name, function, flags);
  return function;
}

// Links the pair both ways: the prototype gets a constructor property, and the constructor's
// prototype cell gets the prototype. The returned function is already on global.
KXObjectBase* JS_AddConstructor(KXObjectBase* global, const char* name, KXObjectBase* prototype, BuiltinRoutine call,
                                ConstructHandler construct) {
  CScriptRef* constructor = (CScriptRef*)JS_NewBuiltinFunction(call, 0, false);
  constructor->m_construct = construct;
  KXObjectBase_AddObject(prototype, "constructor", constructor, 0);
  JS_SetPrototypeCell(constructor, prototype, JS_FLAGS_HIDDEN);
  KXObjectBase_AddObject(global, name, constructor, 0);
  return constructor;
}

// The old value is released before it is overwritten, and the write barrier follows the store so
// that the collector learns of the new reference from function to prototype.
void JS_SetPrototypeCell(KXObjectBase* function, KXObjectBase* prototype, uint32_t flags) {
  RValue* cell = KXObjectBase_GetCell(function, JS_PROTOTYPE_CELL);
  RValue_Release(cell);
  *cell = JS_ObjectValue(prototype, flags);
  GC_WriteBarrier(function, prototype);
}

void JS_Unimplemented(RValue&, CInstance*, CInstance*, int32_t, RValue*) { JS_ThrowReferenceError("unimplemented function"); }

// EnsureGlobalObjects has to come first, since the later steps add to GlobalObject and to the root
// container. The function prototype follows, ahead of the steps that create methods. JSON comes
// last, and only if a builder is installed.
void JS_InitStandardObjects() {
  EnsureGlobalObjects();
  KXObjectBase* global = GlobalObject;
  JS_InitFunctionObject(global);
  BuildGlobalObject(global);
  JS_InitObjectObject(global);
  BuildWrapperPrototypes();
  JS_InitArrayObject(global);
  JS_InitStringObject(global);
  JS_InitMathObject(global);
  JS_InitBooleanObject(global);
  JS_InitErrorObjects(global);
  JS_InitNumberObject(global);
  JS_InitDateObject(global);
  JS_InitRegExpObject(global);
  if (s_JsonObjectBuilder) s_JsonObjectBuilder(global);
}

// The builder takes effect at the next JS_InitStandardObjects. JS_ForgetStandardObjects does not
// clear it, so one installation also serves later game loads; null turns the step off.
void JS_SetJsonObjectBuilder(JSObjectBuilder builder) { s_JsonObjectBuilder = builder; }

// GlobalObject and GlobalScopeObject are not touched here; EnsureGlobalObjects tests each for null
// at the next build and reuses what it finds.
void JS_ForgetStandardObjects() {
  JS_FunctionPrototype = JS_ObjectPrototype = JS_ArrayPrototype = JS_StringPrototype = nullptr;
  JS_NumberPrototype = JS_BooleanPrototype = JS_DatePrototype = nullptr;
  JS_ErrorPrototype = JS_EvalErrorPrototype = JS_RangeErrorPrototype = JS_ReferenceErrorPrototype = nullptr;
  JS_SyntaxErrorPrototype = JS_TypeErrorPrototype = JS_URIErrorPrototype = nullptr;
  JS_RegExpPrototype = nullptr;
  JS_VlObject = nullptr;
  RValue_SetUndefined(&JS_ObjectConstructor);
}
