// Function objects and their calls.
#include "lang/js_call.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lang/js_conversions.h"
#include "lang/js_exception.h"
#include "lang/js_global.h"
#include "lang/js_operators.h"
#include "lang/js_property.h"
#include "platform/memory.h"
#include "value/args.h"
#include "value/gc.h"
#include "value/script_ref.h"
#include "value/variables.h"
#include "vm/call.h"
#include "vm/code_object.h"
#include "vm/exec.h"
#include "vm/script.h"
#include "vm/vm_internal.h"

namespace {

// Builds callable objects for scripts and native routines and carries out their calls. JS_Call
// checks the callee, JS_PrepareCall settles self, code and padding, and JS_CallPrepared picks the
// script, native or pointer-array path; JS_RunScriptFunction enters the script path directly.
// RunScript makes the locals, links them to the scope captured by F_JS_ScriptRef, pads the
// arguments and builds the arguments object before the code executes. Whether a call threw is read
// from the shared JS_Unwinding flag.
const char* const kTag = "Files/Javascript/JS_Function";

// The function's own "length" as an int. The id is looked up at each call: a game loaded after
// another in the same process numbers its names afresh.
int32_t DeclaredLength(KXObjectBase* function) {
  RValue* cell = function->m_map ? KXObjectBase_FindSlot(function, VariableId_FindOrAdd(nullptr, "length")) : nullptr;
  // A length that is missing or holds a string or an object counts as 0, and a real is cut toward
  // zero, so 2.9 gives 2.
  return cell ? (int32_t)JS_NumberValue(cell) : 0;
}

CScriptRef* NewFunctionObject() {
  CScriptRef* function = new CScriptRef((uint32_t)VariableNames_InstanceCount(), VALUE_UNSET);
  function->m_prototype = JS_FunctionPrototype;
  function->m_className = "Function";
  function->m_flags |= OBJFLAG_EXTENSIBLE;
  JS_SetDefaultHooks(function);
  function->m_hasInstance = JS_DefaultHasInstance;
  GC_WriteBarrier(function, JS_FunctionPrototype);
  return function;
}

}  // namespace

KXObjectBase* JS_NewBuiltinFunction(BuiltinRoutine routine, int32_t length, bool constructible) {
  CScriptRef* function = NewFunctionObject();
  function->m_nativeRoutine = routine;
  function->m_nativeArgCount = length;
  if (constructible) function->m_construct = JS_ConstructPlainObject;
  KXObjectBase_AddReal(function, "length", length, 0);
  return function;
}

// A script that is missing or has no code still gives a function object, with length 0. The
// function and its new prototype object refer to each other, through the prototype cell and the
// hidden "constructor".
CScriptRef* JS_NewScriptFunction(int32_t scriptIndex) {
  CScript* script = Script_GetByIndex(scriptIndex);
  CScriptRef* function = NewFunctionObject();
  function->m_script = script;
  CCode* code = script ? script->GetCode() : nullptr;
  KXObjectBase_AddReal(function, "length", code ? code->m_argCount : 0, 0);
  function->m_construct = JS_ConstructFromScript;
  KXObjectBase* prototype = JS_NewPlainObject();
  prototype->m_className = "FunctionPrototype";
  KXObjectBase_AddObject(prototype, "constructor", function, JS_FLAGS_HIDDEN);
  RValue* cell = KXObjectBase_GetCell(function, JS_PROTOTYPE_CELL);
  *cell = JS_ObjectValue(prototype, JS_FLAGS_HIDDEN);
  GC_WriteBarrier(function, prototype);
  return function;
}

void F_JS_ScriptRef(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Script references arrive as ids offset by FUNCID_SCRIPT_BASE. An index without a script leaves
  // result as it was.
  int32_t index = (argc > 0 ? KXGId(args, 0) : 0) - FUNCID_SCRIPT_BASE;
  if (!Script_Exists(index)) return;
  CScriptRef* function = JS_NewScriptFunction(index);
  IScriptRun* run = JS_CurrentRun();
  if (run && run->Locals()) {
    run->KeepLocals();  // before the barrier: the locals enter the collector's table here
    // RunScript later links this scope to the locals of each run of the closure, which ties them
    // to the run that made it.
    function->m_boundScope = JS_ObjectValue(run->Locals());
    GC_WriteBarrier(function, run->Locals());
  }
  RValue_Release(&result);
  result = JS_ObjectValue(function);
}

bool JS_ScriptExists(int32_t scriptIndex) { return Script_Exists(scriptIndex); }

void JS_ConstructPlainObject(RValue* result, KXObjectBase*, CInstance*, int32_t, RValue*) {
  RValue_Release(result);
  *result = JS_ObjectValue(JS_NewPlainObject());
}

// The object goes into result before the script runs, and the script gets it as self unless the
// function has a bound this. What the script returns goes to discard, so the caller gets the
// object whatever the script answers.
void JS_ConstructFromScript(RValue* result, KXObjectBase* function, CInstance* other, int32_t argc, RValue* args) {
  KXObjectBase* object = JS_NewPlainObject();
  RValue_Release(result);
  *result = JS_ObjectValue(object);
  if (!JS_IsFunctionObject(function)) return;
  RValue* cell = function->m_map ? KXObjectBase_FindSlot(function, JS_PROTOTYPE_CELL) : nullptr;
  // A function whose prototype cell is absent or holds no object yields an object with a null
  // prototype, not the default one.
  object->m_prototype = cell && RValue_Kind(cell) == VALUE_OBJECT ? cell->obj : nullptr;
  GC_WriteBarrier(object, object->m_prototype);
  if (!((CScriptRef*)function)->m_script) return;
  RValue discard;
  RValue_SetUndefined(&discard);
  JS_CallFunctionObject(object, (KXObjectBase*)other, &discard, function, argc, args);
  RValue_Release(&discard);
}

namespace {

// One run of a script function's code with a fresh locals object; arguments fewer than padTo
// are padded with undefined (padTo 0: passed as they are).
void RunScript(CScriptRef* function, CCode* code, CInstance* self, CInstance* other, RValue* result, int32_t argc,
               RValue* args, bool pad, int32_t padTo) {
  // The locals stay outside the object table unless something keeps them: the code says so,
  // or a closure made in the run takes them (VM_KeepLocals). The run's end frees them
  // otherwise, on every way out.
  struct RunLocals {
    KXObjectBase* locals;
    RValue* padded = nullptr;
    // padded is null when the caller gave enough arguments. Only the block is freed: its values
    // are byte copies of the caller's and hold no references of their own.
    ~RunLocals() {
      MemoryManager::Free(padded);
      VM_FreeLocals(locals);
    }
  } run{VM_NewLocalsFor(code)};
  KXObjectBase* locals = run.locals;
  if (RValue_Kind(&function->m_boundScope) == VALUE_OBJECT) {
    locals->m_secondLink = function->m_boundScope.obj;
    GC_WriteBarrier(locals, locals->m_secondLink);
  }
  if (argc < padTo) {
    // With a length of 3 and one argument, the block has three cells: the argument, then two
    // undefined. Calls with enough arguments use the caller's array directly.
    run.padded = (RValue*)MemoryManager::Alloc(sizeof(RValue) * (uint64_t)padTo, kTag, __LINE__, false);
    if (argc > 0) memcpy((void*)run.padded, (const void*)args, sizeof(RValue) * (size_t)argc);
    for (int32_t i = argc; i < padTo; ++i) RValue_SetUndefined(&run.padded[i]);
    args = run.padded;
    argc = padTo;
  }
  uint32_t flags = code->m_flags;
  // The choice is made before the code runs. With pad false, use of the arguments object alone
  // does not keep the locals.
  if ((flags & CODE_KEEPS_LOCALS) || (pad && (flags & CODE_USES_ARGUMENTS))) VM_KeepLocals(locals);
  RValue argumentsObject;
  RValue_SetUnset(&argumentsObject);
  if (flags & CODE_USES_ARGUMENTS) JS_NewArgumentsObject(&argumentsObject, function, argc, args, !pad);
  KXObjectBase* arguments = RValue_Kind(&argumentsObject) == VALUE_OBJECT ? argumentsObject.obj : nullptr;
  VM_Execute(code, self, other, result, locals, argc, args, 0, arguments);
}

}  // namespace

void JS_RunScriptFunction(CScriptRef* function, KXObjectBase* self, KXObjectBase* other, RValue* result, int32_t argc,
                          RValue* args, bool pad) {
  CCode* code = function->m_script ? function->m_script->GetCode() : nullptr;
  if (!code) return;
  RunScript(function, code, KXObjectBase_AsSelf(self), KXObjectBase_AsSelf(other), result, argc, args, pad,
            pad ? DeclaredLength(function) : 0);
}

// functionObject is cast without a check, so it must be a function object; JS_Call tests this
// first. "length" is read once here, so a later change to it does not reach a prepared call.
void JS_PrepareCall(JSPreparedCall* call, KXObjectBase* self, KXObjectBase* other, KXObjectBase* functionObject) {
  CScriptRef* function = (CScriptRef*)functionObject;
  if (RValue_Kind(&function->m_boundThis) == VALUE_OBJECT) self = function->m_boundThis.obj;
  *call = JSPreparedCall{};
  call->function = function;
  call->self = self;
  call->other = other;
  if (function->m_script) {
    call->code = function->m_script->GetCode();
    call->runSelf = KXObjectBase_AsSelf(self);
    call->runOther = KXObjectBase_AsSelf(other);
    call->padTo = std::max(DeclaredLength(function), 0);
  }
}

// The first of script, native routine and pointer-array routine that is set takes the call. With
// none of them, or a script without code, nothing runs and result is left alone.
int JS_CallPrepared(const JSPreparedCall& call, RValue* result, int32_t argc, RValue* args) {
  CScriptRef* function = call.function;
  if (function->m_script) {
    if (call.code) RunScript(function, call.code, call.runSelf, call.runOther, result, argc, args, true, call.padTo);
  } else if (function->m_nativeRoutine) {
    VM_CallNative(VM_FunctionCallee(function), result, KXObjectBase_AsSelf(call.self), KXObjectBase_AsSelf(call.other),
                  argc, args);
  } else if (function->m_pointerArrayRoutine) {
    OwnerStackScope owner(call.self);
    // The routine takes pointers to the cells, so it works on the caller's args themselves. The
    // vector has at least one entry, so data() is not null when argc is 0.
    std::vector<RValue*> pointers((size_t)(argc > 0 ? argc : 1));
    for (int32_t i = 0; i < argc; ++i) pointers[(size_t)i] = &args[i];
    function->m_pointerArrayRoutine(result, call.self, call.other, argc, pointers.data());
  }
  // The flag is global: an exception already pending before the call is reported here too.
  return JS_Unwinding ? JS_EXCEPTION : JS_OK;
}

int JS_CallFunctionObject(KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* functionObject, int32_t argc,
                          RValue* args) {
  JSPreparedCall call;
  JS_PrepareCall(&call, self, other, functionObject);
  return JS_CallPrepared(call, result, argc, args);
}

// A callee that is no function gives JS_FAILED without an exception, so the caller decides what to
// throw. self also serves as other.
int JS_Call(KXObjectBase* self, RValue* result, const RValue* callee, int32_t argc, RValue* args) {
  if (RValue_Kind(callee) != VALUE_OBJECT || !JS_IsFunctionObject(callee->obj)) return JS_FAILED;
  return JS_CallFunctionObject(self, self, result, callee->obj, argc, args);
}

int JS_ArgumentsGetOwnProperty(KXObjectBase* object, RValue* out, const char* name) {
  OwnerStackScope owner(nullptr);
  RValue* cell = JS_IsIndexName(name) && object->m_map ? KXObjectBase_FindSlot(object, JS_ELEMENTS_CELL) : nullptr;
  if (cell && RValue_Kind(cell) == VALUE_OBJECT && cell->obj) {
    KXObjectBase* holder = cell->obj;
    long index = strtol(name, nullptr, 10);
    if (index >= 0 && index < (long)holder->m_slotCount) {
      RValue_SetUnset(out);
      if (RValue* element = KXObjectBase_GetCell(holder, (int32_t)index)) *out = *element;
      return 0;
    }
  }
  // Other names, and indices past the arguments, come from the property map.
  return JS_DefaultGetOwnProperty(object, out, name);
}

void JS_NewArgumentsObject(RValue* out, KXObjectBase* function, int32_t argc, const RValue* args, bool noCallee) {
  KXObjectBase* object = JS_NewPlainObject();
  object->m_className = "Arguments";
  object->m_getOwnProperty = JS_ArgumentsGetOwnProperty;
  KXObjectBase_AddReal(object, "length", argc, JS_FLAGS_HIDDEN);
  RValue length;
  JS_LookupProperty(function, &length, "length");
  int32_t declared = (int32_t)JS_NumberValue(&length);
  // Sized for the larger count: a length of 3 with one argument gives indices 0 to 2, the last two
  // undefined.
  int32_t n = std::max(declared, argc);
  KXObjectBase* holder = KXObjectBase_Alloc((uint32_t)n, VALUE_UNDEFINED, OBJECT_KIND_PLAIN);
  RValue* cell = KXObjectBase_GetCell(object, JS_ELEMENTS_CELL);
  *cell = JS_ObjectValue(holder);
  GC_WriteBarrier(object, holder);
  {
    // The holder is the object that will refer to the copied values, so it is the owner while they
    // are stored.
    OwnerStackScope owner(holder);
    for (int32_t i = argc - 1; i >= 0; --i) {
      RValue* element = KXObjectBase_GetCell(holder, i);
      RValue_CopyShared(element, &args[i]);
      element->flags = JS_FLAGS_ALL;
    }
  }
  if (!noCallee) {
    RValue callee = JS_ObjectValue(function, JS_FLAGS_HIDDEN);
    JS_DefineOwnProperty(object, "callee", &callee, false);
  }
  RValue_Release(out);
  *out = JS_ObjectValue(object);
}
