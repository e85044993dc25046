/*
 * Holds one hook table by value; setting it replaces every entry.
 */
#include "runner/audio_hooks.h"

namespace {
RunnerAudioHooks s_Hooks;
}

void Runner_SetAudioHooks(const RunnerAudioHooks& hooks) { s_Hooks = hooks; }
const RunnerAudioHooks& Runner_AudioHooks() { return s_Hooks; }
