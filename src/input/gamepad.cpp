// Pads: the table, the CGamepad record and its queries, the connection events.
#include "input/gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "ds/ds_map.h"
#include "instance/object.h"
#include "io/async_request.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"

int32_t g_GamepadCount = 0;
CGamepad** g_Gamepads = nullptr;

namespace {

GamepadPlatform s_Platform;

// The asynchronous system event: "event_type" and "pad_index" (-1 for a pad not in the table).
void PostSystemEvent(const char* type, int32_t padIndex) {
  const DsMapPair pairs[] = {{"event_type", 0, type}, {"pad_index", (double)padIndex, nullptr}};
  PostAsyncEvent(DsMap_CreateFromPairs((int32_t)std::size(pairs), pairs), EVENT_OTHER_ASYNC_SYSTEM);
}

const char kDiscovered[] = "gamepad discovered";
const char kLost[] = "gamepad lost";

// Swaps the array for one of newCount entries, keeping the common front part: going from 4 axes to
// 6 keeps four values and adds two zeros. A count of 0 frees the array and leaves null. oldCount
// must be the true length, and pads that dropped pointer entries refer to are not freed.
template <typename T>
void Resize(T** array, int32_t oldCount, int32_t newCount) {
  T* grown = newCount > 0 ? new T[newCount]() : nullptr;
  if (*array && grown) std::copy(*array, *array + std::min(oldCount, newCount), grown);
  delete[] *array;
  *array = grown;
}

template <typename T>
void Zero(T* array, int32_t count) {
  if (array) std::fill(array, array + count, T());
}

// The half of an axis that a button code with kGamepadCodeOther reads.
float AxisHalf(float v, bool negative, float deadZone) {
  // With a dead zone of 0.2, an axis at -0.6 reads 0.6 as its negative half and 0 as its positive
  // half. The value is not rescaled here, unlike in AxisValue.
  if (negative) return v < -deadZone ? std::fabs(v) : 0.0f;
  return v > deadZone ? v : 0.0f;
}

}  // namespace

void CGamepad::Init(int32_t buttons, int32_t axes) {
  // Must come before the assignment below, which overwrites the pointers and would leak what they
  // own. The assignment also puts the thresholds back to their defaults.
  Free();
  *this = CGamepad();
  buttonCount = std::max(buttons, 0);
  axisCount = std::max(axes, 0);
  Resize(&previousButtons, 0, buttonCount);
  Resize(&currentButtons, 0, buttonCount);
  Resize(&currentAxes, 0, axisCount);
  Resize(&previousAxes, 0, axisCount);
}

void CGamepad::SetInputCounts(int32_t buttons, int32_t axes, int32_t hats) {
  buttons = std::max(buttons, 0);
  axes = std::max(axes, 0);
  hats = std::max(hats, 0);
  // The current and previous arrays change size together, since the press and release tests read
  // the same index in both. The stored count follows last because Resize needs the old one.
  if (buttons != buttonCount) {
    Resize(&previousButtons, buttonCount, buttons);
    Resize(&currentButtons, buttonCount, buttons);
    buttonCount = buttons;
  }
  if (axes != axisCount) {
    Resize(&currentAxes, axisCount, axes);
    Resize(&previousAxes, axisCount, axes);
    axisCount = axes;
  }
  if (hats != hatCount) {
    Resize(&currentHats, hatCount, hats);
    Resize(&previousHats, hatCount, hats);
    hatCount = hats;
  }
}

void CGamepad::UpdateState(const float* buttons, const float* axes, const int32_t* hats) {
  // Saving the previous values must come first, or presses and releases would be lost. A null
  // input leaves its current values alone, so both copies then match and show no change.
  std::copy(currentButtons, currentButtons + buttonCount, previousButtons);
  std::copy(currentAxes, currentAxes + axisCount, previousAxes);
  if (buttons) std::copy(buttons, buttons + buttonCount, currentButtons);
  if (axes && axisCount > 0) std::copy(axes, axes + axisCount, currentAxes);
  std::copy(currentHats, currentHats + hatCount, previousHats);
  if (hats) std::copy(hats, hats + hatCount, currentHats);
}

void CGamepad::SetConnected(bool on) {
  bool changed = on != connected;
  connected = on;
  // Repeating the same state posts nothing. The lost event goes out before the values are cleared.
  if (changed) PostSystemEvent(on ? kDiscovered : kLost, Gamepad_IndexOf(this));
  if (!on) ClearState();
}

void CGamepad::ClearState() {
  Zero(previousButtons, buttonCount);
  Zero(currentButtons, buttonCount);
  Zero(currentAxes, axisCount);
  Zero(previousAxes, axisCount);
  Zero(currentHats, hatCount);
  Zero(previousHats, hatCount);
  for (int32_t i = 0; i < optionCount; ++i) {
    MemoryManager::Free(options[i].name);
    // Reset after the release so that a second ClearState, such as the one in Free, does not
    // release the same name or value twice.
    options[i].name = nullptr;
    RValue_Release(&options[i].value);
    RValue_SetUndefined(&options[i].value);
  }
}

void CGamepad::SetDescription(const char* text) {
  if (!text || strncmp(text, description, kGamepadDescriptionSize) == 0) return;
  strncpy(description, text, kGamepadDescriptionSize - 1);
  // strncpy writes no terminator when the text fills the space, so long texts are cut to 511
  // characters and closed here.
  description[kGamepadDescriptionSize - 1] = 0;
}

void CGamepad::SetOwnMapping(GamepadMapping* own) {
  // A database entry is shared and is only let go of; a mapping outside the database belongs to
  // this pad.
  if (mapping && !mapping->inDatabase) Gamepad_FreeMapping(mapping);
  mapping = own;
}

void CGamepad::SetGUID(const uint8_t bytes[kGamepadGuidBytes]) {
  // Drops an owned mapping before the direct assignment below would lose it. The GUID text buffer
  // is allocated once and reused for later GUIDs.
  SetOwnMapping(nullptr);
  if (!guid) guid = (char*)MemoryManager::Alloc(kGamepadGuidTextSize, "Files/IO/Gamepad_Class", __LINE__, true);
  Gamepad_FormatGUID(bytes, guid);
  mapping = Gamepad_FindMappingByGUID(bytes);
}

void CGamepad::Free() {
  for (float** a : {&previousButtons, &currentButtons, &currentAxes, &previousAxes}) Resize(a, 0, 0);
  Resize(&currentHats, 0, 0);
  Resize(&previousHats, 0, 0);
  // With these counts at 0, ClearState skips the freed arrays. optionCount must still stand at
  // that point, so that option names and values are released before the options array goes.
  buttonCount = axisCount = hatCount = 0;
  MemoryManager::Free(guid);
  guid = nullptr;
  ClearState();
  delete[] options;
  options = nullptr;
  optionCount = 0;
  SetOwnMapping(nullptr);
}

// Plain code 3 reads button 3; 0x3001 reads the negative half of axis 1. On false, level is left
// untouched.
bool CGamepad::ButtonLevel(int32_t code, bool previous, float* level) const {
  if (code < 0) return false;
  if (!(code & kGamepadCodeOther)) {
    if (code >= buttonCount) return false;
    *level = (previous ? previousButtons : currentButtons)[code];
    return true;
  }
  int32_t a = code & ~(kGamepadCodeOther | kGamepadCodeNegative | kGamepadCodeIgnored);
  if (a >= axisCount) return false;
  *level = AxisHalf((previous ? previousAxes : currentAxes)[a], code & kGamepadCodeNegative, axisDeadZone);
  return true;
}

bool CGamepad::ButtonDown(int32_t code) const {
  float now;
  // The threshold counts as down: at the default 0.5, a level of exactly 0.5 is held.
  return ButtonLevel(code, false, &now) && now >= buttonThreshold;
}

bool CGamepad::ButtonPressed(int32_t code) const {
  float now, before;
  // An edge between the last two UpdateState calls: 0.2 then 0.7 is a press at threshold 0.5,
  // while 0.7 then 0.8 is not.
  return ButtonLevel(code, false, &now) && ButtonLevel(code, true, &before) && now >= buttonThreshold &&
         before < buttonThreshold;
}

bool CGamepad::ButtonReleased(int32_t code) const {
  float now, before;
  return ButtonLevel(code, false, &now) && ButtonLevel(code, true, &before) && now < buttonThreshold &&
         before >= buttonThreshold;
}

float CGamepad::ButtonValue(int32_t code) const {
  float now = 0.0f;
  return ButtonLevel(code, false, &now) ? now : 0.0f;
}

float CGamepad::AxisValue(int32_t code) const {
  if (code < 0) return 0.0f;
  if (code & kGamepadCodeOther) {
    int32_t b = code & ~kGamepadCodeOther;
    return b < buttonCount ? currentButtons[b] : 0.0f;
  }
  int32_t a = code & ~kGamepadCodeInvert;
  if (a >= axisCount) return 0.0f;
  float v = currentAxes[a];
  float d = axisDeadZone;
  // Outside the dead zone the rest is stretched back to the full range, so the value starts from 0
  // without a jump: with 0.2, an axis at -0.6 gives -(0.6 - 0.2) / 0.8 = -0.5. A dead zone of 1 or
  // more yields just the sign, which avoids dividing by zero.
  if (d > 0.0f) {
    float sign = v < 0.0f ? -1.0f : 1.0f;
    if (std::fabs(v) < d)
      v = 0.0f;
    else
      v = d >= 1.0f ? sign : sign * (std::fabs(v) - d) / (1.0f - d);
  }
  return (code & kGamepadCodeInvert) ? -v : v;
}

int32_t CGamepad::HatValue(int32_t hat) const { return hat >= 0 && hat < hatCount ? currentHats[hat] : 0; }

void Gamepad_SetCount(int32_t n) {
  g_pReleaseConsole->Output("Attempting to set gamepadcount to %d\n", n);
  n = std::max(n, 0);
  if (n == g_GamepadCount) return;
  // Shrinking drops the pointers past n without freeing their pads, so DeletePads frees them
  // before it sets the count to 0.
  Resize(&g_Gamepads, g_GamepadCount, n);
  g_GamepadCount = n;
}

CGamepad* Gamepad_Get(int32_t index) {
  return index >= 0 && index < g_GamepadCount ? g_Gamepads[index] : nullptr;
}

int32_t Gamepad_IndexOf(const CGamepad* pad) {
  for (int32_t i = 0; i < g_GamepadCount; ++i)
    if (g_Gamepads[i] == pad) return i;
  return -1;
}

void Gamepad_CreatePads(int32_t count) {
  Gamepad_SetCount(count);
  for (int32_t i = 0; i < count; ++i) {
    // A pad already in the slot is kept and initialised again, so pointers to it stay valid.
    if (!g_Gamepads[i]) g_Gamepads[i] = new CGamepad;
    g_Gamepads[i]->Init(kGamepadDefaultButtons, kGamepadDefaultAxes);
  }
}

void Gamepad_DeletePads() {
  for (int32_t i = 0; i < g_GamepadCount; ++i) {
    if (!g_Gamepads[i]) continue;
    // CGamepad has no destructor, so delete alone would leak its arrays, GUID, options and owned
    // mapping.
    g_Gamepads[i]->Free();
    delete g_Gamepads[i];
    g_Gamepads[i] = nullptr;
  }
  Gamepad_SetCount(0);
}

void Gamepad_PostDiscoveredForAll() {
  for (int32_t i = 0; i < g_GamepadCount; ++i)
    if (g_Gamepads[i] && g_Gamepads[i]->connected) PostSystemEvent(kDiscovered, i);
}

int32_t Gamepad_MapButton(int32_t code) {
  // 32769 becomes 0 and 32784 becomes 15; raw indices and codes outside that range pass through.
  return code >= kGamepadFirstButtonConstant && code <= kGamepadLastButtonConstant ? code - kGamepadFirstButtonConstant
                                                                                     : code;
}

int32_t Gamepad_MapAxis(int32_t code) {
  return code >= kGamepadFirstAxisConstant && code <= kGamepadLastAxisConstant ? code - kGamepadFirstAxisConstant : code;
}

void Gamepad_InstallPlatform(const GamepadPlatform& platform) { s_Platform = platform; }
const GamepadPlatform& Gamepad_Platform() { return s_Platform; }

void Gamepad_InitPlatform() {
  // An installed init has to make the pads itself; without one, the table still gets its 32 slots.
  if (s_Platform.init)
    s_Platform.init();
  else
    Gamepad_CreatePads(kGamepadSlots);
}

void Gamepad_PollPlatform() {
  if (s_Platform.pollDevices) s_Platform.pollDevices();
}

void Gamepad_ShutdownPlatform() {
  // An installed shutdown replaces DeletePads, so freeing the pads is then its job.
  if (s_Platform.shutdown)
    s_Platform.shutdown();
  else
    Gamepad_DeletePads();
}
