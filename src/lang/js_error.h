// Error objects of the script language: the seven error kinds' prototypes and constructors,
// the error objects the kinds and the object model's throws make, and their toString.
#pragma once

#include <cstdint>

#include "value/builtin_table.h"
#include "value/rvalue.h"

class KXObjectBase;

// An error object of the kind: message (argument 0 as text, empty without), name and the
// script call stack, all flags 0.
void JS_NewError(const char* kindName, KXObjectBase* kindPrototype, RValue* result, int32_t argc, RValue* args);
KXObjectBase* JS_MakeErrorKind(const char* kindName, BuiltinRoutine routine, KXObjectBase** prototypeOut,
                               KXObjectBase* parentPrototype);
void JS_ErrorToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
