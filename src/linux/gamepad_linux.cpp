// Gamepads over evdev: device slots, opening and inspecting, reading, the per-frame poll and
// the mapping of device inputs onto a pad's standard layout.
#include "linux/gamepad_linux.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>

#include "input/gamepad.h"
#include "platform/console.h"
#include "platform/strings.h"
#include "platform/memory.h"

namespace {

// Reads game controllers from the kernel's event device files and passes their state to the pad
// with the same slot number. Opening a slot tests the device, numbers its inputs and works out
// axis corrections; a poll then drains pending events into the device's arrays and hands these to
// the pad, through a mapping if there is one. The state sits in s_Linux, and system calls on the
// devices go through its seam. Gamepad_InitLinux must run before polling, since it makes the pads.
constexpr int kEventsPerRead = 32;
constexpr int kNameSize = 128;
// The buffers must cover the codes tested: 96 bytes hold 768 bits, enough for key codes 0..766,
// and 8 bytes hold 64, enough for absolute codes 0..62. Raising those limits needs larger buffers,
// or TestBit reads past the end.
constexpr int kEventTypeBytes = 8, kKeyBitBytes = 96, kAbsBitBytes = 8, kRelBitBytes = 8;
constexpr int kStandardButtons = 17;  // a .. dpright, then back
constexpr int kStandardAxes = 4;
constexpr int kFirstStickElement = GPE_LEFTX;
constexpr int32_t kAxisScale = 32768;
constexpr int kCorrectionShift = 13;
// 2^28 shifted right by kCorrectionShift gives 2^15 = 32768, the full axis range on one side of
// the centre.
constexpr int64_t kCorrectionUnit = int64_t(1) << 28;
constexpr int kSynDropped = 3;  // SYN_DROPPED

// Direction bits by [y][x], each 0 negative, 1 centre, 2 positive.
constexpr int32_t kHatBits[3][3] = {{9, 1, 3}, {8, 0, 2}, {12, 4, 6}};

// Vendor:product pairs that report joystick axes but are mice, tablets and the like.
constexpr uint32_t kExcluded[] = {
    0x045e009d, 0x045e00b0, 0x045e00b4, 0x045e0730, 0x045e0745, 0x045e0748, 0x045e0750, 0x045e0768, 0x045e0773,
    0x045e07a5, 0x045e07b2, 0x045e0800, 0x056a0010, 0x056a0011, 0x056a0012, 0x056a0013, 0x056a0014, 0x056a0015,
    0x056a0016, 0x056a0017, 0x056a0018, 0x056a0019, 0x056a00d1, 0x09da054f, 0x09da3043, 0x09da31b5, 0x09da3997,
    0x09da3f8b, 0x09da51f4, 0x09da5589, 0x09da7b22, 0x09da7f2d, 0x09da8090, 0x09da9066, 0x09da9090, 0x09da90c0,
    0x09daf012, 0x09daf32a, 0x09daf613, 0x09daf624, 0x1d57ad03, 0x1e7d2e4a, 0x20a0422d, 0x2516001f, 0x25160028,
};

// Non-blocking, so that a read with nothing pending returns -1 at once and ends the loop in
// ReadEvents; a blocking descriptor would stall the frame there.
int SystemOpen(const char* path) { return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
int SystemIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
ssize_t SystemRead(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
bool SystemExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}
void SystemClose(int fd) { ::close(fd); }

const EvdevSeam kSystemSeam = {"/dev/input", SystemOpen, SystemIoctl, SystemRead, SystemExists, SystemClose};

struct {
  EvdevSeam seam = kSystemSeam;
  GamepadDevice devices[kGamepadDeviceSlots];
  int64_t frameCounter = 0;
} s_Linux;

// Code 304 is bit 0 of byte 38. There is no range check, so callers keep the code within the
// buffer.
bool TestBit(const uint8_t* bits, int bit) { return bits[bit / 8] & (1 << (bit % 8)); }

bool IsHatCode(int code) { return code >= kGamepadHatFirstCode && code < kGamepadHatFirstCode + 2 * kGamepadMaxHats; }

bool Excluded(uint16_t vendor, uint16_t product) {
  uint32_t pair = (uint32_t)vendor << 16 | product;
  return std::find(std::begin(kExcluded), std::end(kExcluded), pair) != std::end(kExcluded);
}

void ReplacePath(GamepadDevice* d, int slot) {
  char path[512];
  snprintf(path, sizeof path, "%s/event%d", s_Linux.seam.folder, slot);
  MemoryManager::Free(d->path);
  d->path = String_Duplicate(path);
}

// Closes the device and forgets everything but its path.
void CloseDevice(GamepadDevice* d) {
  if (d->fd >= 0) s_Linux.seam.close(d->fd);
  // The path is saved across the reset, since ReplacePath or the shutdown frees it later. The
  // mapping is not freed: the device only points to it.
  char* path = d->path;
  MemoryManager::Free(d->name);
  delete[] d->buttons;
  delete[] d->axes;
  delete[] d->hats;
  *d = GamepadDevice();
  d->path = path;
}

void PutWord(uint8_t* at, uint16_t word) {
  at[0] = word & 0xff;
  at[1] = word >> 8;
}

// Eight little-endian words: bus, 0, vendor, 0, product, 0, version, 0; or, without a vendor
// and product, bus, 0 and the first 12 bytes of the name.
void BuildGUID(const input_id& id, const char* name, uint8_t guid[kGamepadGuidBytes]) {
  memset(guid, 0, kGamepadGuidBytes);
  PutWord(guid, id.bustype);
  // Bus 3, vendor 0x045e, product 0x028e and version 0x0110 give 03 00 00 00 5e 04 00 00 8e 02 00
  // 00 10 01 00 00. If either id is zero the name is used; its buffer starts zeroed, so a short
  // name is padded with zeros.
  if (id.vendor && id.product) {
    PutWord(guid + 4, id.vendor);
    PutWord(guid + 8, id.product);
    PutWord(guid + 12, id.version);
  } else {
    memcpy(guid + 4, name, kGamepadGuidBytes - 4);
  }
}

// The joystick test: event types with keys and absolute axes X and Y, a readable identity,
// and not on the excluded list. Logs as it goes; fills name and GUID.
bool LooksLikeJoystick(GamepadDevice* d, char name[kNameSize]) {
  const EvdevSeam& seam = s_Linux.seam;
  uint8_t evBits[kEventTypeBytes] = {}, keyBits[kKeyBitBytes] = {}, absBits[kAbsBitBytes] = {};
  int nEv = seam.ioctl(d->fd, EVIOCGBIT(0, sizeof evBits), evBits);
  int nKey = seam.ioctl(d->fd, EVIOCGBIT(EV_KEY, sizeof keyBits), keyBits);
  int nAbs = seam.ioctl(d->fd, EVIOCGBIT(EV_ABS, sizeof absBits), absBits);
  if (nEv < 0 || nKey < 0 || nAbs < 0) {
    g_pReleaseConsole->Output("Something not big enough 1 : nEVBIT=%d, nKEYBIT=%d, nABSBIT=%d\n", nEv, nKey, nAbs);
    return false;
  }
  if (!TestBit(evBits, EV_KEY) || !TestBit(evBits, EV_ABS) || !TestBit(absBits, ABS_X) || !TestBit(absBits, ABS_Y)) {
    g_pReleaseConsole->Output("Something not big enough 2\n");
    return false;
  }
  if (seam.ioctl(d->fd, EVIOCGNAME(kNameSize), name) < 0) g_pReleaseConsole->Output("Nae name\n");
  // The kernel cuts a long name to the buffer size without adding a terminator, so the last byte
  // is set by hand.
  name[kNameSize - 1] = 0;
  input_id id = {};
  if (seam.ioctl(d->fd, EVIOCGID, &id) < 0) {
    g_pReleaseConsole->Output("no EBIOCGID\n");
    return false;
  }
  if (Excluded(id.vendor, id.product)) return false;
  printf("Joystick: %s, bustype = %d, vendor = 0x%.4x, product = 0x%.4x, version = %d\n", name, id.bustype, id.vendor,
         id.product, id.version);
  BuildGUID(id, name, d->guid);
  char digits[2 * kGamepadGuidBytes + 1];
  Gamepad_FormatGUID(d->guid, digits);
  g_pReleaseConsole->Output("looks like a joystick with guid : %s\n", digits);
  return true;
}

// Works in doubled units so that the centre, (lo + hi) / 2, needs no fraction. coef[0] and coef[1]
// bound the dead zone and coef[2] is the scale. For 0..255 with flat 15 they are 225, 285 and
// 268435456 / 195 = 1376592.
void SetCorrection(GamepadAxisCorrection* c, const input_absinfo& abs) {
  int64_t lo = abs.minimum, hi = abs.maximum, flat = abs.flat;
  c->used = lo != hi;
  if (!c->used) return;
  c->coef[0] = lo + hi - 2 * flat;
  c->coef[1] = lo + hi + 2 * flat;
  int64_t span = hi - lo - 4 * flat;
  // The span is zero when flat is a quarter of the range, as with 0..4 and flat 1; the scale 0
  // then makes the axis read 0 instead of dividing by zero.
  c->coef[2] = span != 0 ? kCorrectionUnit / span : 0;
}

// Numbers the device's buttons, axes and hats and sizes its arrays.
void NumberInputs(GamepadDevice* d) {
  const EvdevSeam& seam = s_Linux.seam;
  uint8_t keyBits[kKeyBitBytes] = {}, absBits[kAbsBitBytes] = {}, relBits[kRelBitBytes] = {};
  seam.ioctl(d->fd, EVIOCGBIT(EV_KEY, sizeof keyBits), keyBits);
  seam.ioctl(d->fd, EVIOCGBIT(EV_ABS, sizeof absBits), absBits);
  seam.ioctl(d->fd, EVIOCGBIT(EV_REL, sizeof relBits), relBits);
  // Zero is a valid button and axis number, so codes the device lacks must be marked -1, or their
  // events would change input 0.
  std::fill(std::begin(d->keyMap), std::end(d->keyMap), kGamepadNoInput);
  std::fill(std::begin(d->axisMap), std::end(d->axisMap), kGamepadNoInput);
  auto numberKey = [&](int code) {
    if (!TestBit(keyBits, code)) return;
    printf("Joystick has button: 0x%x\n", code);
    d->keyMap[code] = (int16_t)d->buttonCount++;
  };
  // Joystick codes come first: with keys 30 and 304 present, 304 becomes button 0 and 30 becomes
  // button 1. Mappings refer to buttons by these numbers, so the order must not change.
  for (int code = kGamepadFirstJoystickKey; code < kGamepadKeyCodes; ++code) numberKey(code);
  for (int code = 0; code < kGamepadFirstJoystickKey; ++code) numberKey(code);
  for (int code = 0; code < kGamepadAbsCodes; ++code) {
    if (IsHatCode(code) || !TestBit(absBits, code)) continue;
    input_absinfo abs = {};
    if (seam.ioctl(d->fd, EVIOCGABS(code), &abs) < 0) continue;
    printf("Joystick has absolute axis: 0x%.2x\n", code);
    printf("Values = { %d, %d, %d, %d, %d }\n", abs.value, abs.minimum, abs.maximum, abs.fuzz, abs.flat);
    d->axisMap[code] = (int16_t)d->axisCount++;
    SetCorrection(&d->corrections[code], abs);
  }
  for (int h = 0; h < kGamepadMaxHats; ++h) {
    int x = kGamepadHatFirstCode + 2 * h;
    input_absinfo abs = {};
    if ((TestBit(absBits, x) || TestBit(absBits, x + 1)) && seam.ioctl(d->fd, EVIOCGABS(x), &abs) >= 0) {
      printf("Joystick has hat %d\n", h);
      ++d->hatCount;
    }
  }
  d->ballCount = TestBit(relBits, REL_X) || TestBit(relBits, REL_Y);
  // Centre is 1, not 0. Left at 0, a first push in the negative direction would equal the stored
  // state and ApplyEvent would drop it.
  for (auto& state : d->hatStates) state[0] = state[1] = 1;
  d->buttons = new uint8_t[d->buttonCount]();
  d->axes = new int16_t[d->axisCount]();
  d->hats = new int32_t[d->hatCount]();
}

// Inspects an opened device; a joystick gets its mapping and sets its pad up.
void OpenDevice(GamepadDevice* d, CGamepad* pad) {
  g_pReleaseConsole->Output("GAMEPAD: Enumerating %d\n", d->fd);
  char name[kNameSize] = {};
  d->joystick = LooksLikeJoystick(d, name);
  d->name = String_Duplicate(name);
  // A refused device keeps its descriptor open: with fd set, PollSlot does not probe the slot
  // again, so keyboards and mice are not retested every 32 frames.
  if (!d->joystick) {
    g_pReleaseConsole->Output("!!!!!Hmmmm we don't think this is a joystick!!!!!\n");
    return;
  }
  d->mapping = Gamepad_FindMappingByGUID(d->guid);
  if (!d->mapping) g_pReleaseConsole->Output("Unable to find mapping for device \"%s\"\n", name);
  // Counts upwards from the stored counts, so the device must be fresh, as start-up or CloseDevice
  // leaves it.
  NumberInputs(d);
  if (!pad) return;
  pad->SetInputCounts(d->buttonCount, d->axisCount, d->hatCount);
  pad->SetDescription(d->mapping ? d->mapping->name : name);
  pad->SetConnected(false);
}

void OpenSlot(int slot) {
  GamepadDevice* d = &s_Linux.devices[slot];
  ReplacePath(d, slot);
  d->fd = s_Linux.seam.open(d->path);
  if (d->fd >= 0) OpenDevice(d, Gamepad_Get(slot));
}

// The kernel reports only changes, so an axis that has not moved since opening, or whose events
// were dropped, must be asked for its position. Otherwise a trigger at rest would stay at 0, which
// AsTrigger turns into 0.5, half pressed.
void ReadAllAxes(GamepadDevice* d) {
  for (int code = 0; code < kGamepadAbsCodes; ++code) {
    if (IsHatCode(code) || !d->corrections[code].used) continue;
    input_absinfo abs = {};
    if (s_Linux.seam.ioctl(d->fd, EVIOCGABS(code), &abs) < 0) continue;
    int32_t value = GamepadDevice_CorrectAxis(d->corrections[code], abs.value);
    int axis = d->axisMap[code];
    printf("Joystick : Re-read Axis %d (%d) val= %d\n", axis, code, value);
    if (axis >= 0 && axis < d->axisCount) d->axes[axis] = (int16_t)value;
  }
  d->axesRead = true;
}

int32_t HatDirection(int32_t value) { return value < 0 ? 0 : value == 0 ? 1 : 2; }

void ApplyEvent(GamepadDevice* d, const input_event& e) {
  if (e.type == EV_SYN && e.code == kSynDropped) {
    printf("Event SYN_DROPPED detected\n");
    ReadAllAxes(d);
  } else if (e.type == EV_KEY && e.code < kGamepadKeyCodes) {
    int button = d->keyMap[e.code];
    if (button >= 0 && button < d->buttonCount) d->buttons[button] = (uint8_t)(e.value & 0xff);
  } else if (e.type == EV_ABS && IsHatCode(e.code)) {
    // Codes pair up as x, y: 19 gives (19 - 16) / 2 = hat 1 and 3 % 2 = side 1, its y.
    int hat = (e.code - kGamepadHatFirstCode) / 2, side = (e.code - kGamepadHatFirstCode) % 2;
    int32_t direction = HatDirection(e.value);
    if (d->hatStates[hat][side] == direction) return;
    d->hatStates[hat][side] = direction;
    // A diagonal needs the other side's stored state. With x negative and y at centre this is
    // kHatBits[1][0] = 8; if y then goes negative too, it is kHatBits[0][0] = 9.
    if (hat < d->hatCount) d->hats[hat] = kHatBits[d->hatStates[hat][1]][d->hatStates[hat][0]];
  } else if (e.type == EV_ABS && e.code < kGamepadAbsCodes) {
    int axis = d->axisMap[e.code];
    if (axis >= 0 && axis < d->axisCount) d->axes[axis] = (int16_t)GamepadDevice_CorrectAxis(d->corrections[e.code], e.value);
  }
}

// Drains the device's pending events; only whole event records are applied.
void ReadEvents(GamepadDevice* d) {
  if (!d->axesRead) ReadAllAxes(d);
  input_event events[kEventsPerRead];
  for (;;) {
    ssize_t got = s_Linux.seam.read(d->fd, events, sizeof events);
    if (got <= 0) return;
    for (ssize_t i = 0; i < got / (ssize_t)sizeof(input_event); ++i) ApplyEvent(d, events[i]);
  }
}

float Pressed(uint8_t state) { return state ? 1.0f : 0.0f; }
// Maps -32768 to 0, 0 to 0.5 and 32767 to just under 1.
float AsTrigger(int16_t v) { return ((float)v / kAxisScale + 1.0f) * 0.5f; }
float AsStick(int16_t v) { return (float)v / kAxisScale; }

// The element's value as a button (a trigger axis reads 0..1) or as a stick axis.
float ElementValue(const GamepadDevice* d, const GamepadElement& e, bool asStick) {
  switch (e.kind) {
    case GPK_BUTTON: return e.index < d->buttonCount ? Pressed(d->buttons[e.index]) : 0.0f;
    case GPK_HAT: return e.index < d->hatCount && (d->hats[e.index] & e.hatMask) ? 1.0f : 0.0f;
    case GPK_AXIS:
      if (e.index >= d->axisCount) return 0.0f;
      return asStick ? AsStick(d->axes[e.index]) : AsTrigger(d->axes[e.index]);
    default: return 0.0f;
  }
}

// The 17 standard buttons and 4 standard axes through the mapping, then the device's inputs
// that no element took, in device order.
void ApplyMapping(CGamepad* pad, const GamepadDevice* d) {
  const GamepadMapping* m = d->mapping;
  // Room for the worst case, where the mapping uses none of the device's own inputs and all of
  // them are appended.
  float* buttons = new float[kStandardButtons + d->buttonCount];
  float* axes = new float[kStandardAxes + d->axisCount];
  bool* buttonUsed = new bool[d->buttonCount + 1]();
  bool* axisUsed = new bool[d->axisCount + 1]();
  for (int k = 0; k < kStandardButtons; ++k) {
    const GamepadElement& e = m->elements[k < kStandardButtons - 1 ? k : GPE_BACK];
    buttons[k] = ElementValue(d, e, false);
    if (e.kind == GPK_BUTTON && e.index < d->buttonCount) buttonUsed[e.index] = true;
  }
  for (int k = 0; k < kStandardAxes; ++k) {
    const GamepadElement& e = m->elements[kFirstStickElement + k];
    axes[k] = ElementValue(d, e, true);
    if (e.kind == GPK_AXIS && e.index < d->axisCount) axisUsed[e.index] = true;
  }
  int nButtons = kStandardButtons, nAxes = kStandardAxes;
  // Leftover buttons follow from index 17 on: a device with 13 buttons of which the mapping uses
  // 11 reports 19.
  for (int b = 0; b < d->buttonCount; ++b)
    if (!buttonUsed[b]) buttons[nButtons++] = Pressed(d->buttons[b]);
  for (int a = 0; a < d->axisCount; ++a)
    if (!axisUsed[a]) axes[nAxes++] = AsStick(d->axes[a]);
  pad->SetInputCounts(nButtons, nAxes, d->hatCount);
  pad->UpdateState(buttons, axes, d->hats);
  delete[] buttons;
  delete[] axes;
  delete[] buttonUsed;
  delete[] axisUsed;
}

// Without a mapping: buttons 1 or 0, axes 0..1 with 0.5 at rest, hats as they are.
void ApplyRaw(CGamepad* pad, const GamepadDevice* d) {
  float* buttons = new float[d->buttonCount + 1];
  float* axes = new float[d->axisCount + 1];
  for (int b = 0; b < d->buttonCount; ++b) buttons[b] = Pressed(d->buttons[b]);
  for (int a = 0; a < d->axisCount; ++a) axes[a] = AsTrigger(d->axes[a]);
  pad->SetInputCounts(d->buttonCount, d->axisCount, d->hatCount);
  pad->UpdateState(buttons, axes, d->hats);
  delete[] buttons;
  delete[] axes;
}

void PollSlot(int slot) {
  GamepadDevice* d = &s_Linux.devices[slot];
  CGamepad* pad = Gamepad_Get(slot);
  if (d->fd < 0) {
    // At most one empty slot is tried per frame. The counter is raised before polling, so the
    // first frame tries slot 1 and slot 0 waits for frame 32. A device opened here is first read
    // on the next frame.
    if (slot == s_Linux.frameCounter % kGamepadDeviceSlots) OpenSlot(slot);
    return;
  }
  // An unplugged device is noticed by its missing file, not by a read error, which ReadEvents
  // takes for an empty queue.
  if (!s_Linux.seam.exists(d->path)) {
    CloseDevice(d);
    if (pad) pad->SetConnected(false);
    return;
  }
  if (!d->joystick || !pad) return;
  if (!pad->connected) {
    pad->SetGUID(d->guid);
    // Taken from the pad once it has its GUID; it replaces the mapping found at opening, so that
    // pad and device use the same one.
    d->mapping = pad->mapping;
    if (d->mapping) pad->SetDescription(d->mapping->name);
    pad->SetConnected(true);
  }
  ReadEvents(d);
  if (d->mapping)
    ApplyMapping(pad, d);
  else
    ApplyRaw(pad, d);
}

}  // namespace

const EvdevSeam& GamepadLinux_SystemSeam() { return kSystemSeam; }

// The structure is copied, but folder stays a pointer, so its string must outlive the seam's use.
// Change the seam only while no device is open, as open descriptors are later closed through the
// new functions.
void GamepadLinux_SetSeam(const EvdevSeam& seam) { s_Linux.seam = seam; }

int32_t GamepadDevice_CorrectAxis(const GamepadAxisCorrection& c, int32_t value) {
  int64_t v = value;
  if (c.used) {
    // With 0..255 and flat 15, raw 128 doubles to 256, inside 225..285, and gives 0. Raw 100 gives
    // ((200 - 225) * 1376592) >> 13 = -4202. Raw 255 gives 37809, which the clamp cuts to 32767.
    int64_t w = 2 * v;
    if (w > c.coef[0] && w < c.coef[1])
      v = 0;
    else
      v = ((w - (w > c.coef[0] ? c.coef[1] : c.coef[0])) * c.coef[2]) >> kCorrectionShift;
  }
  return (int32_t)std::clamp<int64_t>(v, INT16_MIN, INT16_MAX);
}

void Gamepad_InitLinux() {
  g_pReleaseConsole->Output("GAMEPAD: Initialising Ubuntu support\n");
  // The pads must exist first, because OpenSlot looks each one up to set it up.
  Gamepad_CreatePads(kGamepadSlots);
  for (int slot = 0; slot < kGamepadDeviceSlots; ++slot) OpenSlot(slot);
}

void Gamepad_ShutdownLinux() {
  for (GamepadDevice& d : s_Linux.devices) {
    CloseDevice(&d);
    MemoryManager::Free(d.path);
    // Cleared so that a later start does not free the same path again in ReplacePath.
    d.path = nullptr;
  }
  s_Linux.frameCounter = 0;
  Gamepad_DeletePads();
}

void Gamepad_PollDevices() {
  ++s_Linux.frameCounter;
  for (int slot = 0; slot < kGamepadDeviceSlots; ++slot) PollSlot(slot);
}

const GamepadDevice* GamepadLinux_Device(int slot) {
  return slot >= 0 && slot < kGamepadDeviceSlots ? &s_Linux.devices[slot] : nullptr;
}
