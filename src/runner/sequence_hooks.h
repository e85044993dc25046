// What the runner asks of the sequence subsystem: preparation after the chunks are read and
// the sequence list of a room. The subsystem installs the hooks at start-up; a hook not
// installed does nothing.
#pragma once

#include <cstdint>

class CRoom;

struct RunnerSequenceHooks {
  bool (*prepare)() = nullptr;
  // list: {int32 count, count sequence indices}, checked to lie inside the image
  void (*addSequenceList)(CRoom* room, const uint8_t* list) = nullptr;
};
void Runner_SetSequenceHooks(const RunnerSequenceHooks& hooks);
const RunnerSequenceHooks& Runner_SequenceHooks();
