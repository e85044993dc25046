// The table of the built-ins' direct forms.
#include "vm/builtin_direct.h"

// Maps routines to their direct forms by a linear search; entry 0 stays empty so that index 0 can
// mean none.
VMDirectBuiltinEntry g_VMDirectBuiltins[VM_DIRECT_BUILTIN_MAX + 1] = {};

void VM_AddDirectBuiltin(BuiltinRoutine routine, VMDirectBuiltin direct) {
  if (!routine || !direct || VM_DirectBuiltinIndex(routine)) return;
  for (int32_t i = 1; i <= VM_DIRECT_BUILTIN_MAX; ++i) {
    if (g_VMDirectBuiltins[i].routine) continue;
    g_VMDirectBuiltins[i] = {routine, direct};
    return;
  }
}

int32_t VM_DirectBuiltinIndex(BuiltinRoutine routine) {
  // A null routine would match the first free entry, so the loop does not start for it.
  for (int32_t i = 1; routine && i <= VM_DIRECT_BUILTIN_MAX; ++i)
    if (g_VMDirectBuiltins[i].routine == routine) return i;
  return 0;
}
