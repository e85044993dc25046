// The pads' Linux back end: the kernel's event devices "event0".."event31" of /dev/input,
// device slot i feeding pad slot i. Opens and inspects each device, builds its joystick
// GUID, numbers its buttons, axes and hats, corrects axis values, reads events once per
// frame, recovers from dropped events, notices devices that appear and vanish, and fills
// the pad through the device's controller mapping.
//
// Invariants: only a device that passed the joystick test ever connects its pad; a slot
// whose device is open is not probed again until its file vanishes; every index taken from
// a device event or a mapping is checked against the device's own counts.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "input/gamepad_mapping.h"

constexpr int kGamepadDeviceSlots = 32;
constexpr int kGamepadKeyCodes = 767;  // key codes 0..766 can be buttons
constexpr int kGamepadAbsCodes = 63;   // absolute-axis codes 0..62
constexpr int kGamepadHatFirstCode = 16;  // ABS_HAT0X; hats take codes 16..23 in x, y pairs
constexpr int kGamepadMaxHats = 4;
constexpr int kGamepadFirstJoystickKey = 288;  // BTN_JOYSTICK: numbered first
constexpr int16_t kGamepadNoInput = -1;        // a key or axis code the device lacks

// Every access to the event devices goes through here, so that tests can serve recorded
// devices from a folder of their own.
struct EvdevSeam {
  const char* folder = "/dev/input";
  int (*open)(const char* path) = nullptr;  // read-only, non-blocking; -1 on failure
  int (*ioctl)(int fd, unsigned long request, void* arg) = nullptr;
  ssize_t (*read)(int fd, void* buffer, size_t size) = nullptr;
  bool (*exists)(const char* path) = nullptr;
  void (*close)(int fd) = nullptr;
};
const EvdevSeam& GamepadLinux_SystemSeam();
void GamepadLinux_SetSeam(const EvdevSeam& seam);

struct GamepadAxisCorrection {
  int32_t used = 0;
  int64_t coef[3] = {};
};

struct GamepadDevice {
  int32_t fd = -1;
  char* path = nullptr;
  char* name = nullptr;
  GamepadMapping* mapping = nullptr;
  uint8_t guid[kGamepadGuidBytes] = {};
  bool joystick = false;  // passed the joystick test; other devices are never pads
  bool axesRead = false;  // the axes were read whole since opening or the last dropped events
  int32_t buttonCount = 0, axisCount = 0, hatCount = 0, ballCount = 0;
  int32_t hatStates[kGamepadMaxHats][2] = {};  // x, y: 0 negative, 1 centre, 2 positive
  int16_t keyMap[kGamepadKeyCodes] = {};       // button number of each key code
  int16_t axisMap[kGamepadAbsCodes] = {};      // axis number of each absolute code
  GamepadAxisCorrection corrections[kGamepadAbsCodes];
  uint8_t* buttons = nullptr;  // 0 released, 1 pressed, 2 repeat
  int16_t* axes = nullptr;     // corrected
  int32_t* hats = nullptr;     // direction bits
};

// Makes the 32 pads and opens the devices present.
void Gamepad_InitLinux();
// Closes every device and deletes the pads.
void Gamepad_ShutdownLinux();
// Once per frame: vanished devices lose their pads, open ones are read into their pads, one
// empty slot (the frame counter modulo 32) is probed.
void Gamepad_PollDevices();

const GamepadDevice* GamepadLinux_Device(int slot);
// A raw value through an axis's correction, clamped to -32768..32767.
int32_t GamepadDevice_CorrectAxis(const GamepadAxisCorrection& c, int32_t value);
