// Values of the game data file's header that the rest of the runner reads. The chunk
// pre-pass fills them; Run_ResetGlobals puts them back to these defaults.
#pragma once

#include <cstdint>

struct GameHeaderValues {
  uint8_t debugByte = 0;  // bit 0: debug mode; the debug server starts only while it is 0
  int32_t gameId = 0;
  const char* projectName = nullptr;  // names the save area; points into the game image
  const char* displayName = nullptr;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  uint32_t windowFlags = 0;  // bit 0 full screen, bit 7 F11 allowed, bit 12 Steam
  uint32_t flags = 0;        // bit 15: object semantics
  bool newFormat = false;    // major version above 1
};

extern GameHeaderValues g_GameHeader;
