// What the runner asks of the sequence subsystem: preparation after the chunks are read, the
// sequence list of a room, and the per-frame update, event methods and sprite events. The
// subsystem installs the hooks at start-up; a hook not installed does nothing.
#pragma once

#include <cstdint>

class CRoom;

struct RunnerSequenceHooks {
  bool (*prepare)() = nullptr;
  // list: {int32 count, count sequence indices}, checked to lie inside the image
  void (*addSequenceList)(CRoom* room, const uint8_t* list) = nullptr;
  void (*update)(CRoom* room) = nullptr;  // heads, tracks, messages and moments
  void (*callEventMethods)(CRoom* room, int32_t type, int32_t subtype) = nullptr;
  void (*dispatchSpriteEvents)() = nullptr;  // broadcast, then forget, the sprite events gathered
};
void Runner_SetSequenceHooks(const RunnerSequenceHooks& hooks);
const RunnerSequenceHooks& Runner_SequenceHooks();
