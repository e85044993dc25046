// Method values: the one binder that turns a function (a script, or a built-in by index) into
// a value, bound to a self or to none. The `method` built-in, the interpreter's call of a
// number, struct construction, the unhandled-exception handler and the global read of a
// function's name all make their function values here.
//
// A method value is a function object (object kind 3) of class "method" whose prototype is the
// one shared "[[Method]]" object; it records its script, the script's name and the script's
// prototype for new structs (the code's static object), and its bound self when it has one.
// A built-in index gives a plain built-in function value instead, never bound.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;
class KXObjectBase;

// target: undefined (no self), a struct (its object), else an instance target read as an
// integer (-16 gives no self; one that names no instance raises "Unable to find instance for
// id %d"). function: a callable struct whose script is taken, or a function index. result is
// set only when the function resolves; otherwise it is left as it came.
void Method_Create(RValue* result, const RValue* target, const RValue* function, CInstance* self, CInstance* other);
// An unbound method value for a function index; null when the index names nothing.
KXObjectBase* Method_ForFunction(int32_t functionId);
// The function index a callable object names: its script's index + 100000, else its built-in
// routine's table index; -1 when it names nothing known.
int32_t Method_GetFunctionIndex(KXObjectBase* method);
