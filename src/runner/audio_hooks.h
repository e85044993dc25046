// What the runner asks of the audio subsystem: the readers of the sound chunks, the sound
// look-up by name and index, start-up at game preparation, the per-frame tick, the status event at
// game start and the stop at game end. Audio installs
// the hooks at start-up; a hook not installed does nothing (the chunks are then skipped and
// no name is a sound).
#pragma once

#include <cstdint>

struct RunnerAudioHooks {
  bool (*readSounds)(const uint8_t* body, uint32_t length, uint8_t* base) = nullptr;  // SOND
  bool (*readAudio)(const uint8_t* body, uint32_t length, uint8_t* base) = nullptr;   // AUDO
  bool (*readGroups)(const uint8_t* body, uint32_t length, uint8_t* base) = nullptr;  // AGRP
  int32_t (*findSound)(const char* name) = nullptr;
  const char* (*soundName)(int32_t index) = nullptr;  // null when there is no such sound
  int32_t (*soundCount)() = nullptr;                   // the name slots, every sound index below it
  void (*prepare)() = nullptr;  // start-up, then every sound of the default group made playable
  void (*stopAll)() = nullptr;  // every voice hard-stopped
  void (*tick)() = nullptr;     // once per frame, after the pacing wait, before the frame step
  void (*postSystemStatus)() = nullptr;  // once per game start
};
void Runner_SetAudioHooks(const RunnerAudioHooks& hooks);
const RunnerAudioHooks& Runner_AudioHooks();
