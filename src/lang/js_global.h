// The standard objects of the script language and the global object: the build at game
// load (only for games with the object semantics) and the process-wide references to the
// prototypes and constructors that the rest of the object layer reads.
//
// Invariants: every reference is written by the build once per game load and stays alive
// through the global root container; all are null while no standard object exists.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"
#include "value/rvalue.h"
#include "value/script_ref.h"

class KXObjectBase;

extern KXObjectBase* JS_FunctionPrototype;
extern KXObjectBase* JS_ObjectPrototype;
extern KXObjectBase* JS_ArrayPrototype;
extern KXObjectBase* JS_StringPrototype;
extern KXObjectBase* JS_NumberPrototype;
extern KXObjectBase* JS_BooleanPrototype;
extern KXObjectBase* JS_DatePrototype;
extern KXObjectBase* JS_ErrorPrototype;
extern KXObjectBase* JS_EvalErrorPrototype;
extern KXObjectBase* JS_RangeErrorPrototype;
extern KXObjectBase* JS_ReferenceErrorPrototype;
extern KXObjectBase* JS_SyntaxErrorPrototype;
extern KXObjectBase* JS_TypeErrorPrototype;
extern KXObjectBase* JS_URIErrorPrototype;
extern KXObjectBase* JS_RegExpPrototype;
extern KXObjectBase* JS_VlObject;
extern RValue JS_ObjectConstructor;

void JS_InitStandardObjects();
// Forgets every reference (game end); the objects go with the collector.
void JS_ForgetStandardObjects();

// Build steps kept in their own files.
void JS_InitFunctionObject(KXObjectBase* global);
void JS_InitObjectObject(KXObjectBase* global);
void JS_InitErrorObjects(KXObjectBase* global);
void JS_InitMathObject(KXObjectBase* global);
void JS_InitBooleanObject(KXObjectBase* global);
void JS_InitNumberObject(KXObjectBase* global);
void JS_InitDateObject(KXObjectBase* global);
void JS_InitArrayObject(KXObjectBase* global);
void JS_InitStringObject(KXObjectBase* global);
void JS_InitRegExpObject(KXObjectBase* global);
// The JSON object bridges to the JSON component above this layer, whose start-up installs
// its builder here; without one the standard objects have no JSON.
using JSObjectBuilder = void (*)(KXObjectBase* global);
void JS_SetJsonObjectBuilder(JSObjectBuilder builder);

// The routine of the members that are not implemented: ReferenceError "unimplemented function".
void JS_Unimplemented(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Adds a native function object (length, flags) to object under name.
KXObjectBase* JS_AddMethod(KXObjectBase* object, const char* name, BuiltinRoutine routine, int32_t length, uint32_t flags);
// A native constructor (call and construct routines) of prototype, named on global.
KXObjectBase* JS_AddConstructor(KXObjectBase* global, const char* name, KXObjectBase* prototype, BuiltinRoutine call,
                                ConstructHandler construct);
// Stores value as the function's prototype cell.
void JS_SetPrototypeCell(KXObjectBase* function, KXObjectBase* prototype, uint32_t flags);
// A plain object with the given prototype and class text, default hooks, extensible.
KXObjectBase* JS_NewPrototypeObject(KXObjectBase* prototype, const char* className);
// An Array object of the values (the bound arguments of bind).
KXObjectBase* JS_NewBoundArgsArray(int32_t count, const RValue* values);
