// Function objects and calls: function objects for native routines and scripts, calls with
// padded arguments, the arguments object, locals with the closure scope, bound this, and
// the construct handlers of new.
//
// Invariants: a script call's locals object is freed when the call ends, however it ends,
// unless it entered the object table: the code keeps its locals or uses an arguments object,
// or a closure made in the call holds them; a padded argument block lives only for its call.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"
#include "value/rvalue.h"

class CCode;
class CInstance;
class KXObjectBase;
class CScriptRef;

// Code flags.
constexpr uint32_t CODE_USES_ARGUMENTS = 1;
constexpr uint32_t CODE_KEEPS_LOCALS = 2;

KXObjectBase* JS_NewBuiltinFunction(BuiltinRoutine routine, int32_t length, bool constructible);
void F_JS_ScriptRef(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void JS_ConstructPlainObject(RValue* result, KXObjectBase* function, CInstance* other, int32_t argc, RValue* args);
void JS_ConstructFromScript(RValue* result, KXObjectBase* function, CInstance* other, int32_t argc, RValue* args);
int JS_CallFunctionObject(KXObjectBase* self, KXObjectBase* other, RValue* result, KXObjectBase* function, int32_t argc,
                          RValue* args);

// A function object one built-in calls many times (a comparator, a callback per element):
// JS_PrepareCall works out once what stays the same from call to call (the this, the code,
// the count its arguments are padded to), and each JS_CallPrepared then makes the call as
// JS_CallFunctionObject does, which is the two together. Valid while the function lives.
struct JSPreparedCall {
  CScriptRef* function = nullptr;
  KXObjectBase* self = nullptr;  // the bound this when the function has one
  KXObjectBase* other = nullptr;
  // a script function's: its code (null: nothing runs), self and other as a run takes them,
  // and its declared argument count
  CCode* code = nullptr;
  CInstance* runSelf = nullptr;
  CInstance* runOther = nullptr;
  int32_t padTo = 0;
};
void JS_PrepareCall(JSPreparedCall* call, KXObjectBase* self, KXObjectBase* other, KXObjectBase* function);
int JS_CallPrepared(const JSPreparedCall& call, RValue* result, int32_t argc, RValue* args);
int JS_Call(KXObjectBase* self, RValue* result, const RValue* callee, int32_t argc, RValue* args);
void JS_NewArgumentsObject(RValue* out, KXObjectBase* function, int32_t argc, const RValue* args, bool noCallee);
int JS_ArgumentsGetOwnProperty(KXObjectBase* object, RValue* out, const char* name);

// Runs a script function object's code with a fresh locals object. An accessor call passes
// its arguments as they are; a call pads them to the function's "length".
void JS_RunScriptFunction(CScriptRef* function, KXObjectBase* self, KXObjectBase* other, RValue* result, int32_t argc,
                          RValue* args, bool pad);

bool JS_ScriptExists(int32_t scriptIndex);
// A function object running a script, without a closure scope.
CScriptRef* JS_NewScriptFunction(int32_t scriptIndex);
