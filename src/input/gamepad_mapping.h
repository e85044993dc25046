// The controller mapping database: for a device GUID on one platform, which device button,
// axis or hat plays each of the 21 standard controller elements. Lines are in the public
// controller database's text format (GUID, name, then "element:value" fields).
//
// Invariants: the database is a list with the newest entry at its head, so the latest line
// for a GUID is found first; entries in it are never freed until the end of the run, so pads
// may point at them. An entry with inDatabase 0 belongs to whoever parsed it.
#pragma once

#include <cstdint>

constexpr int kGamepadElementCount = 21;
constexpr int kGamepadGuidBytes = 16;

// Element order; the index is also the element's place in GamepadMapping::elements.
enum GamepadElementId : int32_t {
  GPE_A, GPE_B, GPE_X, GPE_Y, GPE_LEFTSHOULDER, GPE_RIGHTSHOULDER, GPE_LEFTTRIGGER, GPE_RIGHTTRIGGER,
  GPE_GUIDE, GPE_START, GPE_LEFTSTICK, GPE_RIGHTSTICK, GPE_DPUP, GPE_DPDOWN, GPE_DPLEFT, GPE_DPRIGHT,
  GPE_LEFTX, GPE_LEFTY, GPE_RIGHTX, GPE_RIGHTY, GPE_BACK,
};

enum GamepadElementKind : int32_t { GPK_NONE = 0, GPK_AXIS = 1, GPK_BUTTON = 2, GPK_HAT = 3 };

// Flag bits of an element as written; kept, never applied.
constexpr int32_t kGamepadFlagPlus = 1;    // leading "+"
constexpr int32_t kGamepadFlagMinus = 2;   // leading "-"
constexpr int32_t kGamepadFlagInvert = 4;  // trailing "~" on an axis

// Platform ids of mapping lines.
constexpr int32_t kGamepadPlatformWindows = 0;
constexpr int32_t kGamepadPlatformMac = 1;
constexpr int32_t kGamepadPlatformAndroid = 4;
constexpr int32_t kGamepadPlatformLinux = 6;

struct GamepadElement {
  int32_t kind = GPK_NONE;
  int32_t index = -1;
  int32_t hatMask = -1;
  int32_t flags = 0;
};

struct GamepadMapping {
  GamepadMapping* next = nullptr;
  char* guid = nullptr;  // as written in the line
  char* name = nullptr;
  int32_t platform = 0;
  int32_t inDatabase = 0;
  GamepadElement elements[kGamepadElementCount];
};

// One line into a new entry owned by the caller; null without two commas.
GamepadMapping* Gamepad_ParseMapping(const char* line);
void Gamepad_FreeMapping(GamepadMapping* mapping);  // null is ignored
// Every line of a text into the database; the number added. Null text adds nothing.
int Gamepad_LoadMappingText(const char* text, int length);
// The save area's file of that name, else the bundle's; 0 when neither exists.
int Gamepad_LoadMappingFile(const char* name);
// Puts a parsed entry at the head of the database, which owns it from now on.
void Gamepad_AddMapping(GamepadMapping* mapping);
// The database entry for the GUID on this platform, or null.
GamepadMapping* Gamepad_FindMappingByGUID(const uint8_t guid[kGamepadGuidBytes]);
// The entry as one line; a memory-manager block the caller frees.
char* Gamepad_MappingToText(const GamepadMapping* mapping);
// The head of the database (newest first).
const GamepadMapping* Gamepad_FirstMapping();
// Frees every database entry (end of a run pass).
void Gamepad_FreeMappings();
// The text loaded first at start-up.
const char* Gamepad_BuiltinMappingText();
// The 32 lower-case hexadecimal digits of a GUID into out (33 bytes).
void Gamepad_FormatGUID(const uint8_t guid[kGamepadGuidBytes], char out[2 * kGamepadGuidBytes + 1]);
