// The interpreter's entry: runs a code object's bytecode to its end.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CCode;
class CInstance;
class KXObjectBase;

void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals, int32_t argc,
                RValue* args, int32_t flag, KXObjectBase* arguments);
// The argument count and array of the script call being run.
extern int32_t g_CurrentArgCount;
extern RValue* g_CurrentArgs;

// Takes VM_Execute's calls until the interpreter's run loops exist (tests install one).
using VMExecuteStandIn = void (*)(CCode* code, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals,
                                  int32_t argc, RValue* args, int32_t flag, KXObjectBase* arguments);
extern VMExecuteStandIn g_VMExecuteStandIn;
// The code object being run, null when no code runs; its method prototype holds the
// static variables of the running function.
extern CCode* g_RunningCode;
KXObjectBase* VM_RunningStatics();
