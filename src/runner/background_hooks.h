// What the room reader asks of the backgrounds: a background's size, which scales a room
// background drawn stretched over the room. The background module installs it as the program
// starts; not installed, there is no background.
#pragma once

#include <cstdint>

struct RunnerBackgroundHooks {
  // False when background `index` does not exist.
  bool (*size)(int32_t index, int32_t* width, int32_t* height) = nullptr;
};
void Runner_SetBackgroundHooks(const RunnerBackgroundHooks& hooks);
const RunnerBackgroundHooks& Runner_BackgroundHooks();
