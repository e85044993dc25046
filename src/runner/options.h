// The game options: the settings of the options chunk that this runner uses, and the
// game's own constant names listed there. "@@SleepMargin" and "@@DrawColour" are settings
// of the runner and are not kept as constants.
//
// Invariants: the constant arrays hold count name and value copies (owned here) and are
// forgotten only by a reset; the audio-enabled and keep-file-names flags survive a reset.
#pragma once

#include <cstdint>

struct GameOptions {
  bool audioEnabled;
  bool cursorShown;
  uint32_t windowColour;
  bool showErrors;        // the runtime error report shows errors
  bool abortOnError;      // every reported runtime error ends the game
  bool unsetVariableFlag;  // consulted by variable lookup
  bool keepFileNames;     // file names are not moved into the save area
  int32_t versionMajor;
  int32_t versionMinor;
  int32_t constantCount;
  char** constantNames;
  char** constantValues;
};

extern GameOptions g_Options;

// True, except false for a new-layout chunk whose version is not 2 (then nothing is read).
// A chunk too short for its layout is ignored with a log line; it never fails the load.
bool Options_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
void Options_Reset();
void Options_ClearConstants();
// Defines the game's constant names (Constant_ApplyAll); false for an invalid name.
bool Options_ApplyConstants();

// What the window, the audio and the drawing take from the chunk as it is read: installed at
// start-up (app/game_launch.h); a null entry does nothing.
struct OptionsLink {
  void (*flagsRead)(const GameOptions& options) = nullptr;  // the window colour, the cursor, audio
  void (*drawColourRead)(uint32_t colour) = nullptr;        // "@@DrawColour": the default draw colour
};
void Options_InstallLink(const OptionsLink& link);
const OptionsLink& Options_Link();
