/*
 * Keeps one process-wide copy of the hook table, empty until installed.
 */
#include "runner/particle_hooks.h"

namespace {
RunnerParticleHooks s_Hooks;
}

void Runner_SetParticleHooks(const RunnerParticleHooks& hooks) { s_Hooks = hooks; }
const RunnerParticleHooks& Runner_ParticleHooks() { return s_Hooks; }
