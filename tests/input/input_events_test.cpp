// The keyboard and mouse stages of the real frame loop: which events fire, in which order,
// on whom, fed through the platform's event handlers.
#include "input/input_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_loop.h"
#include "input/input_run_support.h"
#include "runner/commands.h"
#include "runner/run.h"

namespace input_events_test {

namespace {

using namespace game_run_test;
using namespace input_run_test;

class InputEvents : public InputRun {
 protected:
  // Loads and starts the game, then forgets what the start traced.
  bool Start(const std::string& source) {
    if (!Load(source)) return false;
    Run_Start();
    ClearTrace();
    return true;
  }

  // Two buttons pressed in one frame: the global press twice; held buttons after the presses
  // in a new-format game, before them in an old one.
  static void PressTwoButtons(int format) {
    Input_MouseDown(1);
    Input_MouseDown(2);
    Lines presses = {"Object_m_Mouse_12 100001", "Object_m_Mouse_53 100001", "Object_m_Mouse_12 100001"};
    Lines held = {"Object_m_Mouse_50 100001"};
    Lines want = format == 2 ? presses : held;
    Lines then = format == 2 ? held : presses;
    want.insert(want.end(), then.begin(), then.end());
    EXPECT_EQ(Frame(), want);
  }

  // One frame's input events (types 5, 6, 9, 10), then the trace is cleared.
  static Lines Frame() { return FrameOf({"_Keyboard_", "_KeyPress_", "_KeyRelease_", "_Mouse_"}); }
};

const char kKeys[] = R"(.game name=t format=2 speed=0
.object k
.event keyboard nokey
.event keyboard anykey
.event keyboard A
.event keyboard B
.event keypress nokey
.event keypress anykey
.event keypress A
.event keypress B
.event keyrelease nokey
.event keyrelease anykey
.event keyrelease A
.room r0
.instance k x=0 y=0 id=100001
)";

TEST_F(InputEvents, KeysFireInCodeOrderThenAnyOrNoKey) {
  ASSERT_TRUE(Start(kKeys));
  EXPECT_EQ(Frame(), (Lines{"Object_k_Keyboard_0 100001", "Object_k_KeyPress_0 100001", "Object_k_KeyRelease_0 100001"}));
  Input_KeyDown('B');
  Input_KeyDown('A');
  EXPECT_EQ(Frame(), (Lines{"Object_k_Keyboard_65 100001", "Object_k_KeyPress_65 100001", "Object_k_Keyboard_66 100001",
                            "Object_k_KeyPress_66 100001", "Object_k_Keyboard_1 100001", "Object_k_KeyPress_1 100001",
                            "Object_k_KeyRelease_0 100001"}));
  EXPECT_EQ(Frame(), (Lines{"Object_k_Keyboard_65 100001", "Object_k_Keyboard_66 100001", "Object_k_Keyboard_1 100001",
                            "Object_k_KeyPress_0 100001", "Object_k_KeyRelease_0 100001"}));
  Input_KeyUp('A');
  EXPECT_EQ(Frame(), (Lines{"Object_k_KeyRelease_65 100001", "Object_k_Keyboard_66 100001", "Object_k_Keyboard_1 100001",
                            "Object_k_KeyPress_0 100001", "Object_k_KeyRelease_1 100001"}));
  // Codes below 8 fire no events of their own; a keyboard_clear inside an event is seen at once.
  On("Object_k_Keyboard_66", [](CInstance*) { IO_KeyClear('B'); });
  Input_KeyDown(5);
  EXPECT_EQ(Frame(), (Lines{"Object_k_Keyboard_66 100001", "Object_k_Keyboard_1 100001", "Object_k_KeyPress_0 100001",
                            "Object_k_KeyRelease_0 100001"}));
}

const char kSideKeys[] = R"(.game name=t format=2 speed=0
.object k
.event keypress 16
.event keyboard 160
.event keypress 162
.event keyrelease 165
.room r0
.instance k x=0 y=0 id=100001
)";

// Left and right shift, control and alt have events of their own, beside the generic keys';
// a tap of right alt between two frames shows as a press, then a release.
TEST_F(InputEvents, SideModifierKeysHaveTheirOwnEvents) {
  ASSERT_TRUE(Start(kSideKeys));
  auto keyEvents = [] { return FrameOf({"_Keyboard_", "_KeyPress_", "_KeyRelease_"}); };
  Input_KeyDown(160);
  Input_KeyDown(162);
  EXPECT_EQ(keyEvents(),
            (Lines{"Object_k_KeyPress_16 100001", "Object_k_Keyboard_160 100001", "Object_k_KeyPress_162 100001"}));
  Input_KeyUp(160);
  Input_KeyUp(162);
  Input_KeyDown(165);
  Input_KeyUp(165);
  EXPECT_EQ(keyEvents(), Lines{});
  EXPECT_EQ(keyEvents(), (Lines{"Object_k_KeyRelease_165 100001"}));
}

const char kTwoRooms[] = R"(.game name=t format=2 speed=0
.object k
.event keyboard A
.event keypress A
.event keyrelease A
.room r0
.instance k x=0 y=0 id=100001
.room r1
.instance k x=0 y=0 id=100002
)";

// A key held while the room changes stays held: the new room's instance sees it down, not
// pressed again, and its release.
TEST_F(InputEvents, AKeyHeldAcrossARoomChangeStaysHeld) {
  ASSERT_TRUE(Start(kTwoRooms));
  On("Object_k_KeyPress_65", [](CInstance*) { g_PendingRoom = 1; });
  Input_KeyDown('A');
  EXPECT_EQ(Frame(), (Lines{"Object_k_Keyboard_65 100001", "Object_k_KeyPress_65 100001"}));
  EXPECT_EQ(Frame(), (Lines{"Object_k_Keyboard_65 100002"}));
  Input_KeyUp('A');
  EXPECT_EQ(Frame(), (Lines{"Object_k_KeyRelease_65 100002"}));
}

std::string MouseGame(int format) {
  return ".game name=t format=" + std::to_string(format) + R"( speed=0
.object m
.event mouse 12
.event mouse 13
.event mouse 50
.event mouse 53
.event mouse 56
.event mouse 60
.event mouse 61
.object w
.event mouse 60
.object c
.event mouse 50
.room r0
.instance m x=0 y=0 id=100001
.instance w x=500 y=400 id=100002
)";
}

TEST_F(InputEvents, PressesComeBeforeHeldButtonsInNewFormatGames) {
  ASSERT_TRUE(Start(MouseGame(2)));
  PressTwoButtons(2);
  Input_MouseUp(1);
  Input_MouseUp(2);
  EXPECT_EQ(Frame(), (Lines{"Object_m_Mouse_13 100001", "Object_m_Mouse_56 100001", "Object_m_Mouse_13 100001"}));
}

TEST_F(InputEvents, HeldButtonsComeBeforePressesInOldFormatGames) {
  ASSERT_TRUE(Start(MouseGame(1)));
  PressTwoButtons(1);
}

TEST_F(InputEvents, WheelReachesEveryInstanceAndNewInstancesWaitAFrame) {
  ASSERT_TRUE(Start(MouseGame(2)));
  Input_MouseDown(4);
  EXPECT_EQ(Frame(), (Lines{"Object_m_Mouse_60 100001", "Object_w_Mouse_60 100002"}));
  Input_MouseDown(5);
  EXPECT_EQ(Frame(), (Lines{"Object_m_Mouse_61 100001"}));
  EXPECT_EQ(Frame(), Lines{});

  // Made inside another's global left-button event: not in that frame's pass, in the next.
  int32_t made = -1;
  On("Object_m_Mouse_50", [&](CInstance*) {
    if (made < 0) made = Command_InstanceCreateDepth(2, 0, nullptr, 0, 0)->id;
  });
  Input_MouseDown(1);
  Lines first = Frame();
  ASSERT_GT(made, 0);
  EXPECT_EQ(first, (Lines{"Object_m_Mouse_12 100001", "Object_m_Mouse_53 100001", "Object_m_Mouse_50 100001"}));
  EXPECT_EQ(Frame(), (Lines{"Object_m_Mouse_50 100001", "Object_c_Mouse_50 " + std::to_string(made)}));
}

const char kUnderMouse[] = R"(.game name=t format=2 speed=0
.object l sprite=0
.event mouse 11
.object s sprite=0
.event mouse 0
.event mouse 3
.event mouse 10
.event mouse 11
.room r0
.instance s x=100 y=100 id=100001
.instance l x=100 y=100 id=100002
)";

TEST_F(InputEvents, UnderTheMouseEnterAndLeave) {
  ASSERT_TRUE(Load(kUnderMouse));
  CSprite* sprite = SpriteTable_Define(0, "box");
  sprite->bboxLeft = sprite->bboxTop = 0;
  sprite->bboxRight = sprite->bboxBottom = 15;
  sprite->width = sprite->height = 16;
  sprite->frameCount = 1;
  Run_Start();
  ClearTrace();
  Input_SetMousePosition(10, 10);
  EXPECT_EQ(Frame(), Lines{});  // never over it: no leave either
  Input_SetMousePosition(105, 108);
  EXPECT_EQ(Frame(), (Lines{"Object_s_Mouse_3 100001", "Object_s_Mouse_10 100001"}));
  EXPECT_EQ(Frame(), (Lines{"Object_s_Mouse_3 100001"}));
  Input_MouseDown(1);
  EXPECT_EQ(Frame(), (Lines{"Object_s_Mouse_0 100001"}));
  Input_MouseUp(1);
  Input_SetMousePosition(116, 108);
  EXPECT_EQ(Frame(), (Lines{"Object_l_Mouse_11 100002", "Object_s_Mouse_11 100001"}));  // in object order
  EXPECT_EQ(Frame(), Lines{});
}

}  // namespace

}  // namespace input_events_test
