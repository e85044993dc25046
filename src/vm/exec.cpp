#include "vm/exec.h"

#include "value/code.h"

int32_t g_CurrentArgCount = 0;
RValue* g_CurrentArgs = nullptr;
VMExecuteStandIn g_VMExecuteStandIn = nullptr;
CCode* g_RunningCode = nullptr;

KXObjectBase* VM_RunningStatics() { return g_RunningCode ? g_RunningCode->m_methodPrototype : nullptr; }

// The run loops come with the interpreter step; until then a stand-in may take the call.
void VM_Execute(CCode* code, CInstance* self, CInstance* other, RValue* result, KXObjectBase* locals, int32_t argc, RValue* args,
                int32_t flag, KXObjectBase* arguments) {
  if (g_VMExecuteStandIn) g_VMExecuteStandIn(code, self, other, result, locals, argc, args, flag, arguments);
}
