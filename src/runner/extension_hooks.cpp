/*
 * Keeps one set of extension hooks, null until installed and replaced whole.
 */
#include "runner/extension_hooks.h"

namespace {
RunnerExtensionHooks s_Hooks;
}

void Runner_SetExtensionHooks(const RunnerExtensionHooks& hooks) { s_Hooks = hooks; }
const RunnerExtensionHooks& Runner_ExtensionHooks() { return s_Hooks; }
