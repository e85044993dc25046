#include "vm/exec.h"

int32_t g_CurrentArgCount = 0;
RValue* g_CurrentArgs = nullptr;

// The run loops come with the interpreter step.
void VM_Execute(CCode*, CInstance*, CInstance*, RValue*, KXObjectBase*, int32_t, RValue*, int32_t, KXObjectBase*) {}
