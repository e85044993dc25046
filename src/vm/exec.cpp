#include "vm/exec.h"

#include "value/code.h"

int32_t g_CurrentArgCount = 0;
RValue* g_CurrentArgs = nullptr;
CCode* g_RunningCode = nullptr;

KXObjectBase* VM_RunningStatics() { return g_RunningCode ? g_RunningCode->m_methodPrototype : nullptr; }

// The run loops come with the interpreter step.
void VM_Execute(CCode*, CInstance*, CInstance*, RValue*, KXObjectBase*, int32_t, RValue*, int32_t, KXObjectBase*) {}
