// Method values and the function index they name.
#include "lang/method.h"

#include "lang/js_call.h"
#include "lang/js_operators.h"
#include "lang/js_property.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/plain_object.h"
#include "value/script_ref.h"
#include "vm/call.h"
#include "vm/code_object.h"
#include "vm/error.h"
#include "vm/script.h"
#include "vm/variable_access.h"

namespace {

constexpr int32_t kTargetNoSelf = -16;
constexpr int32_t kNoFunction = -1;
// The low 24 bits carry a built-in's table index; the not-a-function bit below is the next one up,
// so this mask drops it.
constexpr uint32_t kBuiltinIndexMask = 0xFFFFFF;
constexpr uint32_t kNotAFunctionBit = 1u << 24;

// The self a target names; false after the report when it names no instance.
bool ResolveSelf(const RValue* target, CInstance* self, CInstance* other, KXObjectBase** out) {
  *out = nullptr;
  uint32_t k = RValue_Kind(target);
  if (k == VALUE_UNDEFINED) return true;
  if (k == VALUE_OBJECT) {
    *out = target->obj;
    return true;
  }
  int32_t id = RValue_AsI32(target);
  if (id == kTargetNoSelf) return true;
  *out = (KXObjectBase*)Target_FirstInstance(self, other, id);
  if (*out) return true;
  VM_Error("Unable to find instance for id %d", id);
  return false;
}

// Indices from FUNCID_SCRIPT_BASE up count scripts, so 100002 is script 2; lower ones are looked
// up as code indices. Method_Create sorts out built-in indices before it comes here.
CScript* ScriptForIndex(int32_t index) {
  if (index >= FUNCID_SCRIPT_BASE) return Script_GetByIndex(index - FUNCID_SCRIPT_BASE);
  return Script_FindByCodeIndex(index);
}

bool IsBuiltinIndex(int32_t index) { return index != kNoFunction && (int32_t)((uint32_t)index & kBuiltinIndexMask) < BuiltinTable_Count(); }

KXObjectBase* NewBuiltinValue(int32_t index) {
  BuiltinRoutine routine = nullptr;
  int32_t argCount = 0;
  int32_t id = (int32_t)((uint32_t)index & kBuiltinIndexMask);
  BuiltinTable_Get(id, nullptr, &routine, &argCount);
  KXObjectBase* function = JS_NewBuiltinFunction(routine, argCount, false);
  ((CScriptRef*)function)->m_builtinId = id;  // its calls are the built-in's, named so
  return function;
}

// Each object reference stored in the new method is followed by its write barrier, and a reference
// added here needs one too. A script without code gets a null m_newPrototype and no constructor
// flag.
KXObjectBase* NewMethod(CScript* script, KXObjectBase* boundSelf) {
  CScriptRef* method = new CScriptRef(0, VALUE_UNSET);
  method->m_className = "method";
  JS_SetDefaultHooks(method);
  method->m_prototype = MethodPrototype_Shared();
  GC_WriteBarrier(method, method->m_prototype);
  method->m_name = script->m_name;
  CCode* code = script->GetCode();
  method->m_newPrototype = code ? VM_StaticsOf(code) : nullptr;
  GC_WriteBarrier(method, method->m_newPrototype);
  if (code && (code->m_flags & CODE_FLAG_CONSTRUCTOR)) method->m_flags |= OBJFLAG_CONSTRUCTOR;
  if (boundSelf) {
    method->m_boundThis = JS_ObjectValue(boundSelf);
    GC_WriteBarrier(method, boundSelf);
  }
  // A script without bytecode is recorded too: the interpreter answers undefined for it.
  method->m_script = script;
  return method;
}

}  // namespace

void Method_Create(RValue* result, const RValue* target, const RValue* function, CInstance* self, CInstance* other) {
  KXObjectBase* boundSelf = nullptr;
  // The target is resolved first, so an unknown instance id is reported even when the function
  // would not resolve. A built-in index drops the self found here.
  if (!ResolveSelf(target, self, other, &boundSelf)) return;
  CScript* script = nullptr;
  if (RValue_Kind(function) == VALUE_OBJECT) {
    KXObjectBase* callee = function->obj;
    if (!callee || callee->m_objectKind != OBJECT_KIND_SCRIPTREF) return;
    script = ((CScriptRef*)callee)->m_script;
  } else {
    int32_t index = RValue_AsI32(function);
    // Built-ins are tried before the not-a-function bit: 0x1000005 masks to 5 and gives built-in 5
    // when the table is that long. -1 is refused here and then stopped by that bit.
    if (IsBuiltinIndex(index)) {
      RValue_Release(result);
      *result = JS_ObjectValue(NewBuiltinValue(index));
      return;
    }
    if ((uint32_t)index & kNotAFunctionBit) return;
    script = ScriptForIndex(index);
  }
  if (!script) return;
  // The old value is released only once a script is known, so the failures above leave result
  // alone.
  RValue_Release(result);
  *result = JS_ObjectValue(NewMethod(script, boundSelf));
}

// Stricter than Method_Create: the index is not masked, and one between the built-in table and
// FUNCID_SCRIPT_BASE gives null instead of a search by code index.
KXObjectBase* Method_ForFunction(int32_t functionId) {
  if (functionId >= 0 && functionId < BuiltinTable_Count()) return NewBuiltinValue(functionId);
  if (functionId < FUNCID_SCRIPT_BASE) return nullptr;
  CScript* script = Script_GetByIndex(functionId - FUNCID_SCRIPT_BASE);
  return script ? NewMethod(script, nullptr) : nullptr;
}

int32_t Method_GetFunctionIndex(KXObjectBase* method) {
  if (!method || method->m_objectKind != OBJECT_KIND_SCRIPTREF) return kNoFunction;
  CScriptRef* ref = (CScriptRef*)method;
  if (ref->m_script) {
    // Searched from the end, so a script listed twice answers with its higher index. A script that
    // is not found falls through to the routine search.
    for (int32_t i = Script_Count() - 1; i >= 0; --i)
      if (Script_GetByIndex(i) == ref->m_script) return i + FUNCID_SCRIPT_BASE;
  }
  // Without this check a table entry with no routine would match a null one.
  if (!ref->m_nativeRoutine) return kNoFunction;
  for (int32_t i = BuiltinTable_Count() - 1; i >= 0; --i) {
    BuiltinRoutine routine = nullptr;
    BuiltinTable_Get(i, nullptr, &routine, nullptr);
    if (routine == ref->m_nativeRoutine) return i;
  }
  return kNoFunction;
}
