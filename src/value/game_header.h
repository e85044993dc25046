// Values of the game data file's header that the rest of the runner reads. The chunk
// pre-pass and the header reader fill them; Run_FreeGlobals puts them back to these
// defaults. Name texts point into the game image; forgetting the image (GameData_Reset)
// puts those texts back to these defaults.
#pragma once

#include <cstdint>

struct GameHeaderValues {
  uint8_t debugByte = 0;  // non-zero: the debugger stays off
  uint8_t bytecodeVersion = 0;
  int32_t gameId = 0;
  uint8_t identifier[16] = {};
  const char* configName = "Default";
  const char* projectName = nullptr;  // names the save area
  const char* displayName = "Made with Velbrin: Kovrin";
  int32_t windowWidth = 800;
  int32_t windowHeight = 480;
  uint32_t windowFlags = 2;  // the flags word, bit 0 (full screen) cleared under "-inawindow"
  uint32_t flags = 2;        // the flags word as stored: bit 12 Steam, bit 15 object semantics
  bool newFormat = false;    // major version above 1
  bool gen8 = true;          // a GEN8 header; false for GEN7 and GENL
  bool steam = false;
  uint64_t word26 = 0;
  uint64_t functionMask = ~0ull;
  uint32_t steamAppId = 0;
  uint32_t debuggerPort = 6502;
  double gameSpeed = 0.0;  // frames per second; 0 real time
};

extern GameHeaderValues g_GameHeader;

constexpr uint32_t kHeaderFlagObjectSemantics = 0x8000;
constexpr uint32_t kHeaderFlagSteam = 0x1000;
// The graphics initialisation flags are the header's flags word: bit 3 asks for linear texture filtering.
constexpr uint32_t kHeaderFlagInterpolate = 0x8;

// Legacy games: '#' becomes a line feed and "\#" a literal '#', in place. New-format
// games keep the text. Returns the length in characters.
int ConvertHashNewlines(char* text);
