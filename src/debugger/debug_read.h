// The debugger's read commands: status and output, instances, watches, data-structure
// windows and edits, buffer pages, surface and texture pixels. Each appends its reply data after the reply header.
//
// Invariants: every argument is read through a checked reader; a request that ends early
// answers the entries it held in full (the count written is the count answered).
#pragma once

#include <cstddef>
#include <cstdint>

class IBuffer;

constexpr int32_t kDebugFrameTimeSlots = 128;
constexpr int32_t kDebugBufferPage = 1024;
constexpr uint32_t kDebugValueString = 1;  // the value kind of an edit that sends text
constexpr uint32_t kDebugPixelsSurface = 0;  // the kind of a pixels request naming a surface

enum DebugReadCommand : uint32_t {
  DEBUG_CMD_STATUS = 1,
  DEBUG_CMD_INSTANCES = 7,
  DEBUG_CMD_STRUCTS = 8,
  DEBUG_CMD_WATCHES = 10,
  DEBUG_CMD_STATE = 11,
  DEBUG_CMD_ARRAYS = 12,
  DEBUG_CMD_DS_VIEW = 13,
  DEBUG_CMD_BUFFER_PAGES = 16,
  DEBUG_CMD_DS_SET = 17,
  DEBUG_CMD_PIXELS = 18,
  DEBUG_CMD_BATCH = 19,
};

// Appends the reply data of one read command (the arguments after the command header).
void Debug_ReadCommand(uint32_t command, IBuffer* reply, const uint8_t* args, size_t length);
// The frame time of a frame the game ran, kept for the next status request.
void Debug_RecordFrameTime(int64_t micros);
// Frame times and their sums forgotten (a new debugger).
void Debug_ResetFrameTimes();
