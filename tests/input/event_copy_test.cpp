// The event copy of the keyboard and mouse: presses and releases reach one frame each, the
// remapped keys, the typed text, and the snapshot into the frame copy.
#include "input/event_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "input/input_start.h"
#include "input/input_state.h"

namespace {

// Events fed through the Input_ calls gather in a live state, and IO_StartFrame copies them into
// g_InputState, which the IO_ queries and the checks read. Both states are global and outlive a
// test, so the fixture resets them before and after each one. A test therefore feeds changes,
// starts a frame and only then looks.
class LiveInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // One test leaves 65 mapped to 66. Without this reset, a later test pressing 65 would see 66
    // go down instead.
    IO_KeyboardUnsetMap();
    IO_Init();
    IO_StartFrame();  // the first snapshot makes the live state equal to the visible one
  }
  void TearDown() override {
    IO_KeyboardUnsetMap();
    IO_Init();
  }
};

// Each row gives a keysym, the character that came with it and the key code expected from the
// pair. Both cases of a letter share one code: 0x61 and 0x41 give 65. A keypad key gives the same
// code with or without its digit, so 0xffb0 and 0xff9e both give 96. An unknown keysym such as
// 0x1234 gives 0.
TEST(KeysymTranslation, TableAndCharacters) {
  struct Case {
    uint32_t keysym;
    char character;
    int code;
  };
  const Case cases[] = {
      {0x61, 'a', 65},   {0x41, 'A', 65},   {0x37, '7', 55},   {0x20, ' ', 32},   {0x23, '#', 222},
      {0x2c, ',', 188},  {0x3b, ';', 186},  {0x60, '`', 223},  {0xff67, 0, 93},   {0xfe03, 0, 165},
      {0xffea, 0, 165},  {0xff08, 8, 8},    {0xff0d, 13, 13},  {0xff1b, 27, 27},  {0xff50, 0, 36},
      {0xff54, 0, 40},   {0xff55, 0, 33},   {0xff57, 0, 35},   {0xff63, 0, 45},   {0xffb0, '0', 96},
      {0xffb9, '9', 105}, {0xff9e, 0, 96},  {0xff9c, 0, 97},   {0xff9a, 0, 105},  {0xff9d, 0, 101},
      {0xffaa, '*', 106}, {0xffab, '+', 107}, {0xffad, '-', 109}, {0xffaf, '/', 111}, {0xffae, '.', 110},
      {0xff9f, 0, 110},  {0xffbe, 0, 112},  {0xffc7, 0, 121},  {0xffc8, 0, 128},  {0xffc9, 0, 129},
      {0xffe1, 0, 160},  {0xffe2, 0, 161},  {0xffe3, 0, 162},  {0xffe4, 0, 163},  {0xffe5, 0, 20},
      {0xffe9, 0, 164},  {0xffeb, 0, 91},   {0xffec, 0, 92},   {0xffff, 127, 46}, {0x1234, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KeysymToUpperChar(c.keysym, c.character), c.code) << std::hex << c.keysym;
}

TEST_F(LiveInput, KeyPressThenReleaseAcrossFrames) {
  Input_KeyDown(65);
  IO_StartFrame();
  EXPECT_TRUE(g_InputState.keyDown[65]);
  EXPECT_TRUE(g_InputState.keyPressed[65]);
  EXPECT_EQ(g_InputState.lastKey, 65);
  EXPECT_EQ(g_InputState.currentKey, 65);
  // Code 1 asks whether some key is down and code 0 whether none is, so the two answers are
  // opposite here.
  EXPECT_TRUE(IO_KeyboardCheck(1));
  EXPECT_FALSE(IO_KeyboardCheck(0));

  IO_StartFrame();  // held: down, no longer pressed
  EXPECT_TRUE(g_InputState.keyDown[65]);
  EXPECT_FALSE(g_InputState.keyPressed[65]);

  Input_KeyUp(65);
  IO_StartFrame();
  EXPECT_FALSE(g_InputState.keyDown[65]);
  EXPECT_TRUE(g_InputState.keyReleased[65]);
  // The current key is already 0 in the frame that shows the release, not one frame later.
  EXPECT_EQ(g_InputState.currentKey, 0);
  EXPECT_TRUE(IO_KeyboardCheck(0));

  IO_StartFrame();
  EXPECT_FALSE(g_InputState.keyReleased[65]);
}

// What each frame shows of one key and one button fed the same changes between frames: D a
// press, U a release, C a clear; the view lists d (down), p (pressed) and r (released).
TEST_F(LiveInput, EveryPressReachesAFrameAndItsReleaseTheNext) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> frames;  // changes, then the view
  };
  // In "two taps", four changes arrive before the first frame, which shows only the first press.
  // The second frame shows that release together with the next press (dpr), the third the last
  // release, and the fourth nothing. A press is never lost by being merged with an earlier one.
  const Case cases[] = {
      {"tap", {{"DU", "dp"}, {"", "r"}, {"", ""}}},
      {"held", {{"D", "dp"}, {"", "d"}, {"D", "d"}, {"U", "r"}, {"", ""}}},
      {"two taps", {{"DUDU", "dp"}, {"", "dpr"}, {"", "r"}, {"", ""}}},
      {"tap then held", {{"DUD", "dp"}, {"", "dpr"}, {"", "d"}, {"U", "r"}}},
      {"held let go and pressed again", {{"D", "dp"}, {"UD", "dpr"}, {"", "d"}}},
      {"held let go, tapped", {{"D", "dp"}, {"UDU", "dpr"}, {"", "r"}, {"", ""}}},
      {"release of a key never pressed", {{"U", "r"}, {"", ""}}},
      {"cleared before its release shows", {{"DU", "dp"}, {"C", ""}, {"", ""}}},
      {"tap after a shown tap", {{"DU", "dp"}, {"DU", "dpr"}, {"", "r"}}},
  };
  for (const Case& c : cases) {
    // Changes still waiting from the previous case would otherwise show up in this one's first
    // frames.
    IO_Init();
    int frame = 0;
    for (const auto& [changes, view] : c.frames) {
      for (const char* op = changes; *op; ++op) {
        // The key and the mouse button get identical changes, so one expected view checks both.
        // The comma operator keeps both calls under the if.
        if (*op == 'D') Input_KeyDown(66), Input_MouseDown(1);
        if (*op == 'U') Input_KeyUp(66), Input_MouseUp(1);
        if (*op == 'C') IO_KeyClear(66), IO_MouseButtonClear(1, 0);
      }
      IO_StartFrame();
      // The letters are joined in the fixed order d, p, r, and the views in the table must be
      // written in that order to match.
      auto shown = [](bool d, bool p, bool r) { return std::string(d ? "d" : "") + (p ? "p" : "") + (r ? "r" : ""); };
      EXPECT_EQ(shown(IO_KeyDown(66), IO_KeyPressed(66), IO_KeyReleased(66)), view) << c.name << ", frame " << frame;
      EXPECT_EQ(shown(IO_MouseButtonDown(1, 0), IO_MouseButtonPressed(1, 0), IO_MouseButtonReleased(1, 0)), view)
          << c.name << ", frame " << frame;
      ++frame;
    }
  }
}

// Taps faster than a stalled game's frames: each shows, up to a bound, and the key ends up.
TEST_F(LiveInput, ABurstOfTapsIsBoundedAndEndsReleased) {
  // All 500 taps arrive with no frame between them, so they can only show if they are held back
  // and played out later.
  for (int i = 0; i < 500; ++i) Input_KeyDown(66), Input_KeyUp(66);
  int presses = 0, frames = 0;
  // The limit of 200 ends the loop even if the key never comes to rest. Normally the first frame
  // showing nothing breaks out.
  for (; frames < 200; ++frames) {
    IO_StartFrame();
    presses += IO_KeyPressed(66);
    if (!IO_KeyDown(66) && !IO_KeyPressed(66) && !IO_KeyReleased(66)) break;
  }
  EXPECT_GE(presses, 30);
  EXPECT_LE(presses, 40);
  // One press shows per frame, then one frame shows the last release, then an idle frame breaks
  // the loop before the counter moves. A single tap would give frames 0 and 1 and stop at 2, which
  // is presses + 1.
  EXPECT_EQ(frames, presses + 1);
  EXPECT_FALSE(IO_KeyDown(66));
}

TEST_F(LiveInput, LeftAndRightModifiersMergeIntoGenericKeys) {
  // Each row holds the left code, the right code and the generic code that must follow either of
  // them.
  const int pairs[][3] = {{160, 161, 16}, {162, 163, 17}, {164, 165, 18}};
  for (const auto& p : pairs) {
    // Only one side is down at a time, so the generic key has to go down and up with that side
    // alone.
    for (int side = 0; side < 2; ++side) {
      Input_KeyDown(p[side]);
      IO_StartFrame();
      EXPECT_TRUE(g_InputState.keyDown[p[side]] && g_InputState.keyPressed[p[side]]);
      EXPECT_TRUE(g_InputState.keyDown[p[2]]) << p[side];
      EXPECT_TRUE(g_InputState.keyPressed[p[2]]) << p[side];
      Input_KeyUp(p[side]);
      IO_StartFrame();
      EXPECT_FALSE(g_InputState.keyDown[p[2]]) << p[side];
      EXPECT_TRUE(g_InputState.keyReleased[p[2]]) << p[side];
    }
  }
}

TEST_F(LiveInput, CurrentKeyNamesAQuickTapInItsFrameThenFallsBackToAHeldPreviousKey) {
  Input_KeyDown(65);
  Input_KeyDown(66);
  Input_KeyUp(66);
  IO_StartFrame();
  EXPECT_EQ(g_InputState.currentKey, 66) << "the frame shows the tap of B pressed";
  EXPECT_EQ(g_InputState.lastKey, 66);
  IO_StartFrame();
  EXPECT_EQ(g_InputState.currentKey, 65) << "B's release shown, A is still held";
  // The release of A and the tap of C share one frame. C is named while its press shows, and
  // afterwards nothing is held to fall back to, so the current key becomes 0.
  Input_KeyDown(67);
  Input_KeyUp(65);
  Input_KeyUp(67);
  IO_StartFrame();
  EXPECT_EQ(g_InputState.currentKey, 67);
  IO_StartFrame();
  EXPECT_EQ(g_InputState.currentKey, 0);
}

TEST_F(LiveInput, RemappedKeysAboveTheTableChangeNothing) {
  // The key table has 256 entries, so the mapped code 300 is dropped, as are the raw codes 1000
  // and -5. The drop must cover lastKey as well, which stays 0.
  IO_KeyboardSetMap(65, 300);
  Input_KeyDown(65);
  Input_KeyDown(1000);
  Input_KeyDown(-5);
  IO_StartFrame();
  for (int i = 0; i < 256; ++i) EXPECT_FALSE(g_InputState.keyDown[i]) << i;
  EXPECT_EQ(g_InputState.lastKey, 0);

  IO_KeyboardSetMap(65, 66);  // A now reads as B
  Input_KeyDown(65);
  IO_StartFrame();
  EXPECT_TRUE(g_InputState.keyDown[66]);
  EXPECT_FALSE(g_InputState.keyDown[65]);
}

TEST_F(LiveInput, TypedTextAppendsDeletesAndRestartsWhenFull) {
  Input_AddChar(0x61, 'a');
  Input_AddChar(0x62, 'b');
  // Backspace removes the b, so the c lands in its place and the text is "ac" with length 2.
  Input_AddChar(0xff08, 8);
  Input_AddChar(0x63, 'c');
  // Input_AddChar returns the text length after the call, which is unchanged when the key has no
  // character.
  EXPECT_EQ(Input_AddChar(0xffe1, 0), 2);  // shift types nothing
  IO_StartFrame();
  EXPECT_EQ(g_InputState.typedTextLength, 2);
  EXPECT_EQ(g_InputState.typedText[0], 'a');
  EXPECT_EQ(g_InputState.typedText[1], 'c');
  EXPECT_EQ(g_InputState.typedText[2], 0);
  EXPECT_EQ(g_InputState.lastChar, 'c');

  // Code points beyond ASCII are text whatever their low byte; control characters are not.
  for (int32_t c : {0xe9, 0x436, 0x100, 0x1f600, 13, 27, 9}) Input_AddChar(0, c);
  IO_StartFrame();
  // The length counts code points, not bytes: a and c plus the four characters beyond ASCII make
  // 6, while 13, 27 and 9 add nothing. IO_GetKeyboardString returns the same text as UTF-8.
  EXPECT_EQ(g_InputState.typedTextLength, 6);
  EXPECT_STREQ(IO_GetKeyboardString(), "ac\u00e9\u0436\u0100\U0001F600");
  // The last character is recorded even when it does not become text, here the tab.
  EXPECT_EQ(g_InputState.lastChar, 9);
  for (int i = 0; i < 3; ++i) Input_AddChar(0xff08, 8);

  // Three backspaces cut the length from 6 to 3, so counting from 3 adds 1020 characters and fills
  // the text to exactly 1023.
  for (int i = 3; i < 1023; ++i) Input_AddChar(0x78, 'x');
  EXPECT_EQ(g_InputState.typedTextLength, 1023);
  EXPECT_EQ(Input_AddChar(0x79, 'y'), 1);  // full: starts again with the new character
  IO_StartFrame();
  EXPECT_EQ(g_InputState.typedText[0], 'y');
  EXPECT_EQ(g_InputState.typedText[1], 0);

  IO_Init();
  IO_StartFrame();
  EXPECT_EQ(Input_AddChar(0xff08, 8), 0);  // backspace on empty text stays at 0
}

TEST_F(LiveInput, MouseButtonsAndWheel) {
  Input_MouseDown(2);
  Input_MouseDown(4);
  IO_StartFrame();
  EXPECT_TRUE(IO_MouseButtonDown(2, 0));
  EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
  // Button 4 was pressed after button 2, yet 2 stays current: code 4 only raises the wheel flag
  // and never counts as a held button.
  EXPECT_EQ(g_InputState.mouseCurrentButton[0], 2);
  EXPECT_TRUE(g_InputState.wheelUp[0]);
  EXPECT_FALSE(g_InputState.wheelDown[0]);

  IO_StartFrame();  // the wheel flag lasts one frame
  EXPECT_FALSE(g_InputState.wheelUp[0]);
  EXPECT_TRUE(IO_MouseButtonDown(2, 0));
  EXPECT_FALSE(IO_MouseButtonPressed(2, 0));

  Input_MouseUp(2);
  Input_MouseUp(5);
  // Codes 0 and 9 name no button, so pressing them must leave the current button at 0.
  Input_MouseDown(0);
  Input_MouseDown(9);
  IO_StartFrame();
  EXPECT_FALSE(IO_MouseButtonDown(2, 0));
  EXPECT_TRUE(IO_MouseButtonReleased(2, 0));
  EXPECT_EQ(g_InputState.mouseCurrentButton[0], 0);
  // The last button outlives its release, while the current one falls back to 0.
  EXPECT_EQ(g_InputState.mouseLastButton[0], 2);
  EXPECT_FALSE(IO_MouseButtonDown(4, 0));
  EXPECT_FALSE(IO_MouseButtonDown(1, 10));
}

TEST_F(LiveInput, MousePositionReachesDeviceZero) {
  Input_SetMousePosition(12, 34);
  IO_StartFrame();
  EXPECT_EQ(g_InputState.deviceX[0], 12);
  EXPECT_EQ(g_InputState.deviceY[0], 34);
}

}  // namespace
