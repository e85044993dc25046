// Game controllers by pad slot: the pad table, each pad's current and previous button, axis
// and hat values with its thresholds, GUID, description, mapping and options; the queries
// the gamepad built-ins answer; the "gamepad discovered" / "gamepad lost" system events.
// The platform back end opens the devices and writes the values once per frame.
//
// Invariants: a slot's connected flag changes only through CGamepad::SetConnected, and each
// change posts exactly one event; a pad frees its mapping only when it owns it (inDatabase
// 0), never a database entry; bad pad indices and codes answer 0, false or a fixed text.
#pragma once

#include <cstdint>

#include "input/gamepad_mapping.h"
#include "value/rvalue.h"

constexpr int kGamepadSlots = 32;
constexpr int kGamepadDefaultButtons = 16;
constexpr int kGamepadDefaultAxes = 4;
constexpr int kGamepadDescriptionSize = 512;
constexpr int kGamepadGuidTextSize = 2 * kGamepadGuidBytes + 1;

// gp_face1 .. gp_padr and gp_axislh .. gp_axisrv.
constexpr int32_t kGamepadFirstButtonConstant = 32769;
constexpr int32_t kGamepadLastButtonConstant = 32784;
constexpr int32_t kGamepadFirstAxisConstant = 32785;
constexpr int32_t kGamepadLastAxisConstant = 32788;

// Bits of button and axis codes.
constexpr int32_t kGamepadCodeOther = 0x1000;     // a button code reads an axis, an axis code a button
constexpr int32_t kGamepadCodeNegative = 0x2000;  // the axis's negative half as a button
constexpr int32_t kGamepadCodeIgnored = 0x4000;
constexpr int32_t kGamepadCodeInvert = 0x8000;  // the axis read upside down

struct GamepadOption {
  char* name = nullptr;
  RValue value = {{0}, 0, VALUE_UNDEFINED};
  int32_t changed = 0;
};

class CGamepad {
 public:
  bool connected = false;
  int32_t buttonCount = 0;
  int32_t axisCount = 0;
  int32_t hatCount = 0;
  float* previousButtons = nullptr;
  float* currentButtons = nullptr;  // 0.0 .. 1.0
  float* currentAxes = nullptr;
  float* previousAxes = nullptr;
  int32_t* currentHats = nullptr;  // direction bits: 1 up, 2 right, 4 down, 8 left
  int32_t* previousHats = nullptr;
  GamepadMapping* mapping = nullptr;
  char* guid = nullptr;  // 32 lower-case hexadecimal digits, or null
  float buttonThreshold = 0.5f;
  float axisDeadZone = 0.0f;
  float vibrationLeft = 0.0f;
  float vibrationRight = 0.0f;
  char description[kGamepadDescriptionSize] = {};
  GamepadOption* options = nullptr;
  int32_t optionCount = 0;

  void Init(int32_t buttons, int32_t axes);
  void SetInputCounts(int32_t buttons, int32_t axes, int32_t hats);
  // Current values become the previous ones, then the given ones (counts as set) are current;
  // axes may be null.
  void UpdateState(const float* buttons, const float* axes, const int32_t* hats);
  void SetConnected(bool on);
  void ClearState();
  void SetDescription(const char* text);
  void SetGUID(const uint8_t guid[kGamepadGuidBytes]);
  void SetOwnMapping(GamepadMapping* own);  // frees an owned mapping first; null removes
  void Free();

  bool ButtonDown(int32_t code) const;
  bool ButtonPressed(int32_t code) const;
  bool ButtonReleased(int32_t code) const;
  float ButtonValue(int32_t code) const;
  float AxisValue(int32_t code) const;  // after the dead zone
  int32_t HatValue(int32_t hat) const;

 private:
  // What a button code reads now or before; false for a code outside the arrays.
  bool ButtonLevel(int32_t code, bool previous, float* level) const;
};

// The pad table; empty slots are null.
extern int32_t g_GamepadCount;
extern CGamepad** g_Gamepads;

// Grows or shrinks the table to n entries (new ones null); never frees a pad.
void Gamepad_SetCount(int32_t n);
CGamepad* Gamepad_Get(int32_t index);  // null for a bad index or an empty slot
int32_t Gamepad_IndexOf(const CGamepad* pad);  // -1 when not in the table
// Makes count pads of the default size (the platform's start-up).
void Gamepad_CreatePads(int32_t count);
// Frees every pad and empties the table.
void Gamepad_DeletePads();
// "gamepad discovered" for every connected pad (a game restart).
void Gamepad_PostDiscoveredForAll();

// gp_face1..gp_padr to button indices 0..15, gp_axislh..gp_axisrv to axes 0..3; other values
// pass unchanged.
int32_t Gamepad_MapButton(int32_t code);
int32_t Gamepad_MapAxis(int32_t code);

// The platform's device back end, installed by the platform at start-up; a null entry does
// nothing (without one, the registrar still makes the 32 pads).
struct GamepadPlatform {
  void (*init)() = nullptr;        // makes the pads and opens the devices
  void (*pollDevices)() = nullptr;  // once per frame, not during playback
  void (*shutdown)() = nullptr;     // frees the pads and closes the devices
};
void Gamepad_InstallPlatform(const GamepadPlatform& platform);
const GamepadPlatform& Gamepad_Platform();
void Gamepad_InitPlatform();
void Gamepad_PollPlatform();
void Gamepad_ShutdownPlatform();
