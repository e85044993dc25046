/*
 * Keeps a copy of the installed sequence hooks and returns it by reference.
 */
#include "runner/sequence_hooks.h"

namespace {
RunnerSequenceHooks s_Hooks;
}

void Runner_SetSequenceHooks(const RunnerSequenceHooks& hooks) { s_Hooks = hooks; }
const RunnerSequenceHooks& Runner_SequenceHooks() { return s_Hooks; }
