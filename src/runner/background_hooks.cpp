/*
 * Keeps one table, overwritten in place, so earlier references see new hooks.
 */
#include "runner/background_hooks.h"

namespace {
RunnerBackgroundHooks s_Hooks;
}

void Runner_SetBackgroundHooks(const RunnerBackgroundHooks& hooks) { s_Hooks = hooks; }
const RunnerBackgroundHooks& Runner_BackgroundHooks() { return s_Hooks; }
