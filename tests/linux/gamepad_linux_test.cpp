// Gamepads over evdev, fed by recorded devices: each device is a file of input_event records
// in a folder of the test's own, and its description (event bits, name, identity, axis
// ranges) answers the ioctl queries through the device seam. The machine has no uinput.
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "input/gamepad.h"
#include "input/gamepad_test_support.h"
#include "input/gamepad_mapping.h"
#include "linux/gamepad_linux.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "support/temp_dir.h"
#include "texture/image_test_data.h"

namespace gamepad_linux_test {

namespace {

// What one device tells about itself through ioctl. The keys of axes double as the axis capability
// bits, and a test can change an axis value in place to alter what the next query returns.
struct DeviceDescription {
  std::string name;
  input_id id = {};
  std::vector<int> eventTypes = {EV_SYN, EV_KEY, EV_ABS};
  std::vector<int> keys;
  std::map<int, input_absinfo> axes;  // code -> value, minimum, maximum, fuzz, flat
  std::vector<int> rel;
};

// State shared by the fake seam functions. An ioctl brings only a descriptor, so openPaths leads
// from it to the path, and byPath from there to the description. opens counts successful opens,
// which is how tests see whether a slot was probed.
struct FakeDevices {
  std::map<std::string, DeviceDescription> byPath;
  std::map<int, std::string> openPaths;
  int opens = 0;
} s_Fake;

// Bits run from the lowest in each byte: BTN_A, 0x130 or 304, is bit 0 of byte 38. Codes beyond
// the caller's buffer are dropped instead of written past its end.
void SetBit(void* bits, int size, int bit) {
  if (bit / 8 < size) static_cast<uint8_t*>(bits)[bit / 8] |= 1 << (bit % 8);
}

int FakeOpen(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    s_Fake.openPaths[fd] = path;
    ++s_Fake.opens;
  }
  return fd;
}

// Answers from the description behind fd, with -1 for an unknown descriptor or request. The
// request number carries the buffer size, which varies with the caller, so all but EVIOCGID are
// matched by their nr part alone.
int FakeIoctl(int fd, unsigned long request, void* arg) {
  auto found = s_Fake.openPaths.find(fd);
  if (found == s_Fake.openPaths.end() || !s_Fake.byPath.count(found->second)) return -1;
  const DeviceDescription& d = s_Fake.byPath[found->second];
  int size = (int)_IOC_SIZE(request);
  unsigned nr = _IOC_NR(request);
  if (request == EVIOCGID) {
    *static_cast<input_id*>(arg) = d.id;
    return 0;
  }
  if (nr == _IOC_NR(EVIOCGNAME(0))) {
    snprintf(static_cast<char*>(arg), size, "%s", d.name.c_str());
    return (int)d.name.size() + 1;
  }
  if (nr >= _IOC_NR(EVIOCGABS(0)) && nr < _IOC_NR(EVIOCGABS(ABS_CNT))) {
    auto axis = d.axes.find(nr - _IOC_NR(EVIOCGABS(0)));
    if (axis == d.axes.end()) return -1;
    *static_cast<input_absinfo*>(arg) = axis->second;
    return 0;
  }
  if (nr >= _IOC_NR(EVIOCGBIT(0, 0)) && nr <= _IOC_NR(EVIOCGBIT(EV_MAX, 0))) {
    memset(arg, 0, size);
    // Type 0 asks which event types exist, another type asks for its codes. The buffer is cleared
    // first, so a type without a list answers with no bits.
    int type = nr - _IOC_NR(EVIOCGBIT(0, 0));
    if (type == 0)
      for (int t : d.eventTypes) SetBit(arg, size, t);
    if (type == EV_KEY)
      for (int k : d.keys) SetBit(arg, size, k);
    if (type == EV_ABS)
      for (const auto& a : d.axes) SetBit(arg, size, a.first);
    if (type == EV_REL)
      for (int r : d.rel) SetBit(arg, size, r);
    return size;
  }
  return -1;
}

void FakeClose(int fd) {
  s_Fake.openPaths.erase(fd);
  close(fd);
}

EvdevSeam FakeSeam(const char* folder) {
  EvdevSeam seam = GamepadLinux_SystemSeam();
  seam.folder = folder;
  seam.open = FakeOpen;
  seam.ioctl = FakeIoctl;
  seam.close = FakeClose;
  return seam;
}

input_absinfo Range(int minimum, int maximum, int flat = 0, int value = 0) { return {value, minimum, maximum, 16, flat, 0}; }

// The kernel's description of a wired Xbox 360 pad.
DeviceDescription Xbox360() {
  DeviceDescription d;
  d.name = "Microsoft X-Box 360 pad";
  d.id = {BUS_USB, 0x045e, 0x028e, 0x114};
  d.keys = {BTN_A, BTN_B, BTN_X, BTN_Y, BTN_TL, BTN_TR, BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL, BTN_THUMBR};
  for (int code : {ABS_X, ABS_Y, ABS_RX, ABS_RY}) d.axes[code] = Range(-32768, 32767, 128);
  for (int code : {ABS_Z, ABS_RZ}) d.axes[code] = Range(0, 255);
  // These two form one hat and do not count as plain axes, which leaves six axes beside the eleven
  // buttons.
  d.axes[ABS_HAT0X] = d.axes[ABS_HAT0Y] = Range(-1, 1);
  return d;
}

// Gives each test an empty set of devices and a drained event queue. A test plugs its devices,
// calls Gamepad_InitLinux to set the pads up, then polls; the first poll connects them and posts
// the discovery events.
class GamepadEvdev : public ::testing::Test {
 protected:
  void SetUp() override {
    s_Fake = FakeDevices();
    GamepadLinux_SetSeam(FakeSeam(dir_.Path().c_str()));
    TakeGamepadEvents();
  }
  void TearDown() override {
    // Shutdown comes before the seam is put back, so descriptors opened by FakeOpen are closed by
    // FakeClose.
    Gamepad_ShutdownLinux();
    GamepadLinux_SetSeam(GamepadLinux_SystemSeam());
    Gamepad_FreeMappings();
    TakeGamepadEvents();
  }

  std::string Path(int slot) const { return dir_.Join("event" + std::to_string(slot)); }
  void Plug(int slot, const DeviceDescription& d) {
    s_Fake.byPath[Path(slot)] = d;
    TestSupport::WriteTextFile(Path(slot), "");
  }
  // Removes only the name: a descriptor already open stays readable, so the loss has to be noticed
  // by something other than a failing read.
  void Unplug(int slot) { unlink(Path(slot).c_str()); }
  // Appends events as the kernel would deliver them.
  void Send(int slot, std::initializer_list<input_event> events) {
    // Appending does not move the reader's own file offset, so the next poll reads just these
    // records, flushed by fclose.
    FILE* f = fopen(Path(slot).c_str(), "ab");
    ASSERT_TRUE(f);
    for (const input_event& e : events) fwrite(&e, sizeof e, 1, f);
    fclose(f);
  }
  static input_event Ev(int type, int code, int value) {
    input_event e = {};
    e.type = (uint16_t)type;
    e.code = (uint16_t)code;
    e.value = value;
    return e;
  }
  static const CGamepad& Pad(int slot) { return *Gamepad_Get(slot); }

  TestSupport::TempDir dir_;
};

TEST_F(GamepadEvdev, AnXbox360PadGetsItsGUIDAndTheOpeningLogLines) {
  Plug(0, Xbox360());
  DeviceDescription noVendor = Xbox360();
  noVendor.id = {BUS_BLUETOOTH, 0, 0, 1};
  noVendor.name = "ABCDEFGHIJKLMNOP";
  Plug(1, noVendor);
  ImageTest::CaptureRelease log;
  Gamepad_InitLinux();
  EXPECT_NE(log.text.find("GAMEPAD: Initialising Ubuntu support\n"), std::string::npos);
  EXPECT_NE(log.text.find("GAMEPAD: Enumerating "), std::string::npos);
  // Bus 3, vendor 045e, product 028e and version 0114 are stored low byte first, each followed by
  // two zero bytes: 03000000 5e040000 8e020000 14010000.
  EXPECT_NE(log.text.find("looks like a joystick with guid : 030000005e0400008e02000014010000\n"), std::string::npos);
  EXPECT_NE(log.text.find("Unable to find mapping for device \"Microsoft X-Box 360 pad\"\n"), std::string::npos);
  EXPECT_EQ(Pad(0).buttonCount, 11);
  EXPECT_EQ(Pad(0).axisCount, 6);
  EXPECT_STREQ(Pad(0).description, "Microsoft X-Box 360 pad");
  EXPECT_TRUE(TakeGamepadEvents().empty());  // set up, not yet connected
  Gamepad_PollDevices();
  EXPECT_STREQ(Pad(0).guid, "030000005e0400008e02000014010000");
  char expected[33];
  // Without vendor and product, the name fills the GUID after the bus: four bytes, then its first
  // 12 characters, so M to P are cut.
  const uint8_t bytes[16] = {5, 0, 0, 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'};
  Gamepad_FormatGUID(bytes, expected);
  EXPECT_STREQ(Pad(1).guid, expected);
  EXPECT_EQ(TakeGamepadEvents(), (std::vector<std::string>{"gamepad discovered 0", "gamepad discovered 1"}));
}

TEST_F(GamepadEvdev, TheXboxLineOfTheSharedDatabaseLaysThePadOut) {
  std::string db = TestControllerDatabase();
  REQUIRE_OR_SKIP(!db.empty(), "The shared controller database");
  // Loaded before initialising, since the mapping is looked up while the pad is set up.
  Gamepad_LoadMappingText(db.c_str(), (int)db.size());
  Plug(0, Xbox360());
  Gamepad_InitLinux();
  Gamepad_PollDevices();
  ASSERT_TRUE(Pad(0).connected);
  EXPECT_STREQ(Pad(0).description, "Xbox 360 Controller");
  EXPECT_EQ(Pad(0).buttonCount, 17);  // every device button is named
  EXPECT_EQ(Pad(0).axisCount, 4 + 2);  // the triggers stay as extra axes
  // gp_face1 .. gp_padr in order, each from the device input the line names.
  const struct {
    int type, code, value;
  } inputs[16] = {
      {EV_KEY, BTN_A, 1},      {EV_KEY, BTN_B, 1},      {EV_KEY, BTN_X, 1},         {EV_KEY, BTN_Y, 1},
      {EV_KEY, BTN_TL, 1},     {EV_KEY, BTN_TR, 1},     {EV_ABS, ABS_Z, 255},       {EV_ABS, ABS_RZ, 255},
      {EV_KEY, BTN_MODE, 1},   {EV_KEY, BTN_START, 1},  {EV_KEY, BTN_THUMBL, 1},    {EV_KEY, BTN_THUMBR, 1},
      {EV_ABS, ABS_HAT0Y, -1}, {EV_ABS, ABS_HAT0Y, 1},  {EV_ABS, ABS_HAT0X, -1},    {EV_ABS, ABS_HAT0X, 1},
  };
  // Presses one input at a time and expects exactly the button with the same number to be down.
  // The release ends each round, or the next one could find two down.
  for (int k = 0; k < 16; ++k) {
    Send(0, {Ev(inputs[k].type, inputs[k].code, inputs[k].value), Ev(EV_SYN, SYN_REPORT, 0)});
    Gamepad_PollDevices();
    for (int b = 0; b < 16; ++b)
      EXPECT_EQ(Pad(0).ButtonDown(Gamepad_MapButton(kGamepadFirstButtonConstant + b)), b == k) << k << " " << b;
    Send(0, {Ev(inputs[k].type, inputs[k].code, 0)});
    Gamepad_PollDevices();
  }
  // back is button 16; triggers read 0 to 1; sticks -1 to nearly 1, 0 at rest.
  Send(0, {Ev(EV_KEY, BTN_SELECT, 1), Ev(EV_ABS, ABS_Z, 0), Ev(EV_ABS, ABS_RZ, 255)});
  Gamepad_PollDevices();
  EXPECT_TRUE(Pad(0).ButtonDown(16));
  EXPECT_FLOAT_EQ(Pad(0).ButtonValue(6), 0.0f);
  EXPECT_NEAR(Pad(0).ButtonValue(7), 1.0f, 1e-4);
  EXPECT_EQ(Pad(0).AxisValue(0), 0.0f);
  Send(0, {Ev(EV_ABS, ABS_X, -32768), Ev(EV_ABS, ABS_Y, 32767)});
  Gamepad_PollDevices();
  EXPECT_EQ(Pad(0).AxisValue(Gamepad_MapAxis(kGamepadFirstAxisConstant)), -1.0f);
  EXPECT_NEAR(Pad(0).AxisValue(1), 1.0f, 1e-4);
  // The limits fit a divisor of 32768: the low end is exactly -1 and 32767 / 32768 is about
  // 0.99997.
  EXPECT_LT(Pad(0).AxisValue(1), 1.0f);
}

TEST_F(GamepadEvdev, WithoutAMappingAStickAtRestReadsOneHalf) {
  Plug(0, Xbox360());
  Gamepad_InitLinux();
  Gamepad_PollDevices();
  EXPECT_EQ(Pad(0).buttonCount, 11);
  EXPECT_FLOAT_EQ(Pad(0).AxisValue(0), 0.5f);
  Send(0, {Ev(EV_KEY, BTN_A, 1), Ev(EV_ABS, ABS_HAT0X, -1), Ev(EV_ABS, ABS_HAT0Y, -1)});
  Gamepad_PollDevices();
  EXPECT_EQ(Pad(0).currentButtons[0], 1.0f);
  EXPECT_EQ(Pad(0).HatValue(0), 9);  // left and up
  Send(0, {Ev(EV_ABS, ABS_HAT0X, 1), Ev(EV_ABS, ABS_HAT0Y, 1)});
  Gamepad_PollDevices();
  // Hat directions are bits: 9 is 8 + 1 and 6 is 4 + 2, so opposite directions share none.
  EXPECT_EQ(Pad(0).HatValue(0), 6);
}

TEST_F(GamepadEvdev, AnAxisWithAFlatZoneReadsZeroInsideItAndTheExtremesAtItsEnds) {
  Plug(0, Xbox360());
  Gamepad_InitLinux();
  const GamepadAxisCorrection& c = GamepadLinux_Device(0)->corrections[ABS_X];
  for (int raw = -128; raw <= 127; ++raw) ASSERT_EQ(GamepadDevice_CorrectAxis(c, raw), 0) << raw;
  EXPECT_EQ(GamepadDevice_CorrectAxis(c, 32767), 32767);
  EXPECT_EQ(GamepadDevice_CorrectAxis(c, -32768), -32768);
  EXPECT_GT(GamepadDevice_CorrectAxis(c, 200), 0);
  // Ranges at the ends of int32 overflow nothing and stay in -32768..32767.
  DeviceDescription wide = Xbox360();
  // maximum - minimum is 4,294,967,294 here, more than int32 holds, so the scaling needs wider
  // arithmetic.
  wide.axes[ABS_X] = Range(INT32_MIN + 1, INT32_MAX, INT32_MAX);
  wide.axes[ABS_Y] = Range(7, 7);  // an axis without a range passes raw values, clamped
  Plug(1, wide);
  // Starting over sets slot 1 up at once instead of at its next probe. c refers to data from
  // before the shutdown and is not used after it.
  Gamepad_ShutdownLinux();
  Gamepad_InitLinux();
  const GamepadDevice* d = GamepadLinux_Device(1);
  for (int32_t raw : {INT32_MIN, -1, 0, INT32_MAX}) {
    int32_t v = GamepadDevice_CorrectAxis(d->corrections[ABS_X], raw);
    EXPECT_TRUE(v >= -32768 && v <= 32767) << raw;
  }
  EXPECT_EQ(GamepadDevice_CorrectAxis(d->corrections[ABS_Y], 100000), 32767);
}

TEST_F(GamepadEvdev, AfterDroppedEventsEveryAxisIsReadAgainBeforeTheFollowingEvents) {
  Plug(0, Xbox360());
  Gamepad_InitLinux();
  Gamepad_PollDevices();
  s_Fake.byPath[Path(0)].axes[ABS_X].value = 5000;
  s_Fake.byPath[Path(0)].axes[ABS_Y].value = 7000;
  // X ends at the corrected 5000, since the drop makes the pad query the current values. Y is
  // queried as 7000 first and then set to 2000 by the event after the drop; querying last would
  // leave 7000.
  Send(0, {Ev(EV_ABS, ABS_X, 1000), Ev(EV_SYN, SYN_DROPPED, 0), Ev(EV_ABS, ABS_Y, 2000)});
  Gamepad_PollDevices();
  const GamepadDevice* d = GamepadLinux_Device(0);
  EXPECT_EQ(d->axes[0], GamepadDevice_CorrectAxis(d->corrections[ABS_X], 5000));
  EXPECT_EQ(d->axes[1], GamepadDevice_CorrectAxis(d->corrections[ABS_Y], 2000));
}

TEST_F(GamepadEvdev, UnpluggingLosesThePadAtOnceAndSlotFiveIsProbedWhenTheCounterIsFiveModulo32) {
  Plug(5, Xbox360());
  Gamepad_InitLinux();
  Gamepad_PollDevices();  // frame 1
  Send(5, {Ev(EV_KEY, BTN_A, 1)});
  Gamepad_PollDevices();  // frame 2
  EXPECT_EQ(TakeGamepadEvents(), (std::vector<std::string>{"gamepad discovered 5"}));
  EXPECT_EQ(Pad(5).currentButtons[0], 1.0f);
  Unplug(5);
  Gamepad_PollDevices();  // frame 3
  EXPECT_EQ(TakeGamepadEvents(), (std::vector<std::string>{"gamepad lost 5"}));
  EXPECT_FALSE(Pad(5).connected);
  EXPECT_EQ(Pad(5).currentButtons[0], 0.0f);
  Plug(5, Xbox360());
  int opens = s_Fake.opens;
  // Frame 5 is the first whose counter equals 5 modulo 32, and the pad opened there is announced
  // one poll later, at 6. The loop ends with frame 36, just before the slot's next turn at 37.
  for (int frame = 4; frame < 5 + 32; ++frame) {
    Gamepad_PollDevices();
    EXPECT_EQ(GamepadLinux_Device(5)->fd >= 0, frame >= 5) << frame;
    EXPECT_EQ(s_Fake.opens, opens + (frame >= 5 ? 1 : 0)) << frame;
    EXPECT_EQ(TakeGamepadEvents().size(), frame == 6 ? 1u : 0u) << frame;
  }
}

TEST_F(GamepadEvdev, DevicesThatAreNoJoystickNeverBecomePadsAndAreNotProbedAgain) {
  DeviceDescription keyboard;
  keyboard.name = "AT Translated Set 2 keyboard";
  keyboard.id = {BUS_I8042, 1, 1, 0xab41};
  keyboard.eventTypes = {EV_SYN, EV_KEY};
  keyboard.keys = {KEY_A, KEY_B};
  DeviceDescription tablet = Xbox360();  // joystick axes, but an excluded vendor:product
  tablet.id = {BUS_USB, 0x056a, 0x0015, 1};
  tablet.name = "Tablet";
  Plug(0, keyboard);
  Plug(1, tablet);
  ImageTest::CaptureRelease log;
  Gamepad_InitLinux();
  EXPECT_NE(log.text.find("Something not big enough 2\n!!!!!Hmmmm we don't think this is a joystick!!!!!\n"),
            std::string::npos);
  EXPECT_EQ(log.text.find("looks like a joystick"), std::string::npos);
  int opens = s_Fake.opens;
  EXPECT_EQ(opens, 2);
  // With a turn every 32 polls, 70 polls reach each slot at least twice, so a slot not remembered
  // as rejected would be opened again.
  for (int frame = 0; frame < 70; ++frame) Gamepad_PollDevices();
  EXPECT_EQ(s_Fake.opens, opens);
  EXPECT_TRUE(TakeGamepadEvents().empty());
  EXPECT_FALSE(Pad(0).connected);
  EXPECT_FALSE(Pad(1).connected);
  EXPECT_EQ(Pad(0).guid, nullptr);
  // Gone and back: probed once again, still no pad.
  Unplug(0);
  // This poll finds the file missing and clears the rejection, so that the same device coming back
  // is probed anew.
  Gamepad_PollDevices();
  Plug(0, keyboard);
  for (int frame = 0; frame < 40; ++frame) Gamepad_PollDevices();
  EXPECT_EQ(s_Fake.opens, opens + 1);
  EXPECT_TRUE(TakeGamepadEvents().empty());
}

TEST_F(GamepadEvdev, MappingIndicesBeyondTheDeviceReadNothing) {
  // Each element names an input the pad does not have, such as button 99 or hat 7, and must read 0
  // rather than index past the device's inputs.
  GamepadMapping* m = Gamepad_ParseMapping(
      "030000005e0400008e02000014010000,Odd,a:b99,b:h7.1,x:a40,leftx:b50,lefty:h3.4,rightx:a77,platform:Linux,");
  ASSERT_TRUE(m);
  Gamepad_AddMapping(m);
  Plug(0, Xbox360());
  Gamepad_InitLinux();
  Send(0, {Ev(EV_KEY, BTN_A, 1)});
  Gamepad_PollDevices();
  ASSERT_TRUE(Pad(0).connected);
  // The mapping claims no input of the device, so its 11 buttons and 6 axes follow the 17 and 4
  // mapped ones as extras; BTN_A, device button 0, lands at index 17.
  EXPECT_EQ(Pad(0).buttonCount, 17 + 11);
  EXPECT_EQ(Pad(0).axisCount, 4 + 6);
  for (int b = 0; b < 17; ++b) EXPECT_EQ(Pad(0).currentButtons[b], 0.0f) << b;
  EXPECT_EQ(Pad(0).currentButtons[17], 1.0f);  // BTN_A, named by no element
}

TEST(GamepadMap, ConstantsBecomeIndicesAndOtherValuesPass) {
  // Button constants start at 32769, so 32776 gives 7, and 32785 lies one past the sixteenth. Axis
  // constants start at 32785: 32788 gives 3, while 32784 is below them and passes.
  EXPECT_EQ(Gamepad_MapButton(32776), 7);
  EXPECT_EQ(Gamepad_MapButton(3), 3);
  EXPECT_EQ(Gamepad_MapButton(32769), 0);
  EXPECT_EQ(Gamepad_MapButton(32785), 32785);
  EXPECT_EQ(Gamepad_MapAxis(32788), 3);
  EXPECT_EQ(Gamepad_MapAxis(32784), 32784);
}

}  // namespace

}  // namespace gamepad_linux_test
