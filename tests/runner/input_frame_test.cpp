// The frame copy's queries: what they read, and 0 for a key, device or button that has no state.
#include "runner/input_frame.h"

#include <gtest/gtest.h>

#include "platform/value_restore.h"

namespace {

// Each array gets a different key, button or device, so a query that read the wrong array or
// swapped its indexes would find 0. The queries take a button counted from 1 and then the device,
// while the arrays are indexed by device and then by button from 0: IO_MouseButtonDown(3, 9) reads
// mouseDown[9][2].
TEST(InputFrame, QueriesReadTheFrameCopyAndAnswerZeroOutsideItsRanges) {
  ValueRestore<IOFrameState> keep(g_InputState, IOFrameState());
  IOFrameState& s = g_InputState;
  s.keyDown[65] = s.keyPressed[66] = s.keyReleased[67] = 1;
  s.mouseReleased[0][0] = s.mouseDown[9][2] = s.mousePressed[3][1] = 1;
  s.wheelUp[2] = s.wheelDown[9] = 1;
  s.deviceX[0] = 120, s.deviceY[0] = -7, s.deviceX[9] = 5;
  s.mouseCurrentButton[4] = 2, s.mouseLastButton[4] = 3;

  EXPECT_TRUE(IO_KeyDown(65));
  EXPECT_TRUE(IO_KeyPressed(66));
  EXPECT_TRUE(IO_KeyReleased(67));
  EXPECT_TRUE(IO_MouseButtonReleased(1, 0));  // left
  EXPECT_TRUE(IO_MouseButtonDown(3, 9));      // middle of the last touch point
  EXPECT_TRUE(IO_MouseButtonPressed(2, 3));
  EXPECT_TRUE(IO_MouseWheelUp(2));
  EXPECT_TRUE(IO_MouseWheelDown(9));
  EXPECT_EQ(IO_GetDeviceX(0), 120);
  EXPECT_EQ(IO_GetDeviceY(0), -7);
  EXPECT_EQ(IO_GetDeviceX(9), 5);
  EXPECT_EQ(IO_GetMouseButton(4), 2);
  EXPECT_EQ(IO_GetMouseLastButton(4), 3);
  EXPECT_TRUE(IO_KeyboardCheck(65));
  EXPECT_TRUE(IO_KeyboardCheck(kKeyAny));
  EXPECT_FALSE(IO_KeyboardCheck(kKeyNone));

  // One below the range, the first code past it, and a value far beyond.
  for (int key : {-1, kKeyCodes, 1 << 20}) {
    EXPECT_FALSE(IO_KeyDown(key)) << key;
    EXPECT_FALSE(IO_KeyPressed(key)) << key;
    EXPECT_FALSE(IO_KeyReleased(key)) << key;
  }
  for (int device : {-1, kMouseDevices}) {
    EXPECT_EQ(IO_GetDeviceX(device), 0) << device;
    EXPECT_EQ(IO_GetDeviceY(device), 0) << device;
    EXPECT_EQ(IO_GetMouseButton(device), 0) << device;
    EXPECT_EQ(IO_GetMouseLastButton(device), 0) << device;
    EXPECT_FALSE(IO_MouseWheelUp(device)) << device;
    EXPECT_FALSE(IO_MouseButtonDown(1, device)) << device;
  }
  // Button 0 would index -1 and kMouseButtons + 1 one past the row. Button 1 of device 0 is
  // released here, yet kButtonAny still answers false, so this query has no "any button" form.
  for (int button : {0, kMouseButtons + 1, kButtonAny}) EXPECT_FALSE(IO_MouseButtonReleased(button, 0)) << button;
}

}  // namespace
