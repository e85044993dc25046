// Function.prototype (toString, apply, call, bind) and the Function constructor.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lang/js_array.h"
#include "lang/js_call.h"
#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_property.h"
#include "platform/memory.h"
#include "value/gc.h"
#include "value/object_container.h"
#include "value/script_ref.h"
#include "value/variables.h"
#include "vm/script.h"

namespace {

// Builds Function.prototype and the Function constructor and supplies the native routines behind
// them. apply and call choose the this-value through ThisValue, arrange the arguments and run the
// function at once with JS_CallFunctionObject. bind instead returns a new CScriptRef that carries
// the target's routines, the chosen this-value and an array of bound arguments for later calls.
// JS_InitFunctionObject ties these together, making the prototype first and then adding the
// methods and the constructor to it.
const char* const kTag = "Files/Javascript/JS_Function";

bool IsFunction(CInstance* self) { return JS_IsFunctionObject((KXObjectBase*)self); }

// The this-value of apply, call and bind.
KXObjectBase* ThisValue(int32_t argc, RValue* args) {
  // The fallback is GlobalScopeObject: with no argument, with a kind that JS_IsPrimitiveKind
  // rejects, or when the conversion to an object fails. An object is passed through as it is, and
  // a primitive is replaced by its wrapper object.
  if (argc < 1) return GlobalScopeObject;
  uint32_t k = RValue_Kind(&args[0]);
  if (k == VALUE_OBJECT) return args[0].obj;
  if (!JS_IsPrimitiveKind(k)) return GlobalScopeObject;
  RValue wrapped;
  RValue_SetUnset(&wrapped);
  if (F_JS_ToObject(&wrapped, &args[0]) != JS_OK) return GlobalScopeObject;
  return wrapped.obj;
}

void NoOp(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void ReturnUndefined(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_Release(&result);
  RValue_SetUndefined(&result);
}
void ConstructNothing(RValue*, KXObjectBase*, CInstance*, int32_t, RValue*) {}
void ThrowNoMessage(RValue&, CInstance*, CInstance*, int32_t, RValue*) { JS_ThrowTypeError("NoMessage"); }

void FunctionToString(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  KXObjectBase* object = (KXObjectBase*)self;
  if (!object || !object->m_className || strcmp(object->m_className, "Function") != 0) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  // The cast comes before the callable test, so the CScriptRef fields are read only behind
  // JS_IsFunctionObject; an object that merely has the class name prints a null pointer.
  CScriptRef* function = (CScriptRef*)object;
  char text[1024];
  if (JS_IsFunctionObject(object) && function->m_script)
    snprintf(text, sizeof text, "function %s() {}", function->m_script->m_name);
  else
    snprintf(text, sizeof text, "function %p() {}", JS_IsFunctionObject(object) ? (void*)function->m_nativeRoutine : nullptr);
  RValue_SetString(&result, text);
}

void FunctionApply(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  if (!IsFunction(self)) {
    // A throw only records the exception and comes back here, so the return is what keeps a
    // non-callable self from reaching the call below.
    JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
    return;
  }
  KXObjectBase* thisValue = ThisValue(argc, args);
  uint32_t k = argc > 1 ? RValue_Kind(&args[1]) : VALUE_UNDEFINED;
  if (k == VALUE_UNDEFINED || k == VALUE_NULL || k == VALUE_UNSET) {
    JS_CallFunctionObject(thisValue, thisValue, &result, (KXObjectBase*)self, 0, nullptr);
    return;
  }
  if (k != VALUE_OBJECT || !args[1].obj) {
    JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
    return;
  }
  RValue length;
  JS_GetProperty(args[1].obj, &length, "length");
  RValue n;
  RValue_SetReal(&n, 0);
  if (RValue_Kind(&length) != VALUE_UNSET) {
    JS_ToNumber(&n, &length, false);
    RValue_Release(&length);
  }
  // A missing length leaves n at 0. NaN and negative lengths also count as 0, and a fraction is
  // cut: 2.7 gives 2, so elements "0" and "1" are read. The block has one slot even at count 0.
  int32_t count = std::isnan(n.real) || n.real < 0 ? 0 : (int32_t)n.real;
  RValue* block = (RValue*)MemoryManager::Alloc(sizeof(RValue) * (uint64_t)(count ? count : 1), kTag, __LINE__, false);
  for (int32_t i = 0; i < count; ++i) {
    char name[16];
    snprintf(name, sizeof name, "%d", i);
    JS_GetProperty(args[1].obj, &block[i], name);
  }
  JS_CallFunctionObject(thisValue, thisValue, &result, (KXObjectBase*)self, count, block);
  for (int32_t i = 0; i < count; ++i)
    if (RValue_Kind(&block[i]) != VALUE_UNSET) RValue_Release(&block[i]);
  MemoryManager::Free(block);
}

void FunctionCall(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  if (!IsFunction(self)) {
    JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
    return;
  }
  KXObjectBase* thisValue = ThisValue(argc, args);
  // args[0] is the this-value, so the function sees only the rest: with argc 3 it gets 2
  // arguments, starting at args + 1.
  JS_CallFunctionObject(thisValue, thisValue, &result, (KXObjectBase*)self, argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
}

void FunctionBind(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  if (!IsFunction(self)) {
    JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
    return;
  }
  CScriptRef* target = (CScriptRef*)self;
  CScriptRef* bound = new CScriptRef((uint32_t)VariableNames_InstanceCount(), VALUE_UNSET);
  // Script and native fields are both copied, so the bound function runs the target's own code
  // whether that is a script or a native routine.
  bound->m_script = target->m_script;
  bound->m_nativeRoutine = target->m_nativeRoutine;
  bound->m_nativeArgCount = target->m_nativeArgCount;
  bound->m_builtinId = target->m_builtinId;
  bound->m_pointerArrayRoutine = target->m_pointerArrayRoutine;
  bound->m_hasInstance = target->m_hasInstance;
  bound->m_construct = target->m_construct;
  bound->m_className = target->m_className;
  bound->m_prototype = target->m_prototype;
  GC_WriteBarrier(bound, bound->m_prototype);
  JS_SetDefaultHooks(bound);
  KXObjectBase_CopyProperties(bound, target);
  KXObjectBase* thrower = JS_NewAccessorPair(ThrowNoMessage, ThrowNoMessage);
  KXObjectBase_AddObject(bound, "caller", thrower, 0);
  KXObjectBase_AddObject(bound, "arguments", thrower, 0);
  int32_t boundCount = argc > 1 ? argc - 1 : 0;
  // The copied length drops by the number of bound arguments, but not below 0: length 3 with one
  // bound argument (argc 2, boundCount 1) becomes 2, and length 1 with two becomes 0. The cell's
  // flags are put back after the write.
  if (RValue* length = KXObjectBase_FindProperty(bound, "length"); length && RValue_Kind(length) != VALUE_UNSET) {
    int32_t targetLength = RValue_Kind(length) == VALUE_REAL ? (int32_t)length->real : 0;
    uint32_t flags = length->flags;
    RValue_SetReal(length, std::max(0, targetLength - boundCount));
    length->flags = flags;
  }
  KXObjectBase* thisValue = ThisValue(argc, args);
  bound->m_boundThis = JS_ObjectValue(thisValue);
  GC_WriteBarrier(bound, thisValue);
  KXObjectBase* list = JS_NewBoundArgsArray(boundCount, argc > 1 ? args + 1 : nullptr);
  KXObjectBase_AddObject(bound, "[[BoundArgs]]", list, 0);
  RValue_Release(&result);
  result = JS_ObjectValue(bound);
}

}  // namespace

// An Array of the values (flags 7 each, as the values of an array literal).
KXObjectBase* JS_NewBoundArgsArray(int32_t count, const RValue* values) {
  // The array comes back as a bare pointer, so the caller has to store it where the collector can
  // reach it, as bind does under [[BoundArgs]].
  RValue out;
  RValue_SetUnset(&out);
  F_JS_NewArray(out, nullptr, nullptr, count, const_cast<RValue*>(values));
  return out.obj;
}

void JS_InitFunctionObject(KXObjectBase* global) {
  KXObjectBase* prototype = JS_NewBuiltinFunction(ReturnUndefined, 0, false);
  prototype->m_className = "[[Function]]";
  // Stored and rooted before the methods are added, so code that reads JS_FunctionPrototype during
  // the rest of the build finds it set.
  JS_FunctionPrototype = prototype;
  GlobalRoots_Add(prototype);
  JS_AddMethod(prototype, "toString", FunctionToString, 0, JS_FLAGS_HIDDEN);
  JS_AddMethod(prototype, "apply", FunctionApply, 1, JS_FLAGS_HIDDEN);
  JS_AddMethod(prototype, "call", FunctionCall, 1, JS_FLAGS_HIDDEN);
  JS_AddMethod(prototype, "bind", FunctionBind, 1, JS_FLAGS_HIDDEN);
  CScriptRef* constructor = (CScriptRef*)JS_NewBuiltinFunction(NoOp, 0, false);
  constructor->m_construct = ConstructNothing;
  KXObjectBase_AddObject(prototype, "constructor", constructor, 0);
  JS_SetPrototypeCell(constructor, prototype, JS_FLAGS_HIDDEN);
  KXObjectBase_AddObject(global, "Function", constructor, 0);
}
