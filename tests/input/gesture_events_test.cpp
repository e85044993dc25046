// Gesture events in the real frame loop: who gets them, when their map exists, and the
// gesture settings reached through the built-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_loop.h"
#include "ds/ds_map.h"
#include "input/input_run_support.h"
#include "runner/commands.h"
#include "runner/run.h"

namespace gesture_events_test {

namespace {

using namespace game_run_test;
using namespace input_run_test;

class GestureEvents : public InputRun {
 protected:
  bool Start(const std::string& source) {
    if (!Load(source)) return false;
    CSprite* sprite = SpriteTable_Define(0, "box");
    sprite->bboxLeft = sprite->bboxTop = 0;
    sprite->bboxRight = sprite->bboxBottom = 15;
    sprite->width = sprite->height = 16;
    sprite->frameCount = 1;
    Run_Start();
    ClearTrace();
    return true;
  }

  static Lines Frame() { return FrameOf({"_Gesture_"}); }

  // A click at (x, y): the press frame, then the release frame's gesture events.
  static Lines Click(int x, int y) {
    Input_SetMousePosition(x, y);
    Input_MouseDown(1);
    EXPECT_EQ(Frame(), Lines{});
    Input_MouseUp(1);
    return Frame();
  }
};

std::string TapGame(int format) {
  return ".game name=t format=" + std::to_string(format) + R"( speed=0
.object g sprite=0
.event gesture 0
.event gesture 64
.object c
.event gesture 64
.room r0
.instance g x=100 y=100 id=100001
.instance g x=300 y=300 id=100002
)";
}

TEST_F(GestureEvents, TapReachesTheInstanceUnderItThenEveryGlobalHolder) {
  ASSERT_TRUE(Start(TapGame(2)));
  EXPECT_EQ(Click(105, 105), (Lines{"Object_g_Gesture_0 100001", "Object_g_Gesture_64 100001", "Object_g_Gesture_64 100002"}));
}

// A press and release that both come between two frames: the touch is seen in one frame and
// its end in the next, as for a slower click.
TEST_F(GestureEvents, APressAndReleaseBetweenTwoFramesIsATap) {
  ASSERT_TRUE(Start(TapGame(2)));
  Input_SetMousePosition(105, 105);
  Input_MouseDown(1);
  Input_MouseUp(1);
  EXPECT_EQ(Frame(), Lines{});
  EXPECT_EQ(Frame(), (Lines{"Object_g_Gesture_0 100001", "Object_g_Gesture_64 100001", "Object_g_Gesture_64 100002"}));
}

TEST_F(GestureEvents, TheMapIsEventDataDuringTheTapAndGoneNextFrame) {
  ASSERT_TRUE(Start(TapGame(2)));
  std::vector<int32_t> seen;
  On("Object_g_Gesture_0", [&](CInstance*) { seen.push_back(g_CurrentEvent.data); });
  On("Object_g_Gesture_64", [&](CInstance*) { seen.push_back(g_CurrentEvent.data); });
  Click(105, 105);
  ASSERT_EQ(seen.size(), 3u);
  ASSERT_GE(seen[0], 0);
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_NE(DsMap_GetById(seen[0]), nullptr);
  EXPECT_EQ(g_CurrentEvent.data, -1);
  Frame();
  EXPECT_EQ(DsMap_GetById(seen[0]), nullptr);
}

TEST_F(GestureEvents, AnInstanceMadeInAGestureEventMissesItsGlobalVariant) {
  ASSERT_TRUE(Start(TapGame(2)));
  int32_t made = -1;
  On("Object_g_Gesture_0", [&](CInstance*) {
    if (made < 0) made = Command_InstanceCreateDepth(1, 0, nullptr, 0, 0)->id;
  });
  EXPECT_EQ(Click(105, 105), (Lines{"Object_g_Gesture_0 100001", "Object_g_Gesture_64 100001", "Object_g_Gesture_64 100002"}));
  ASSERT_GT(made, 0);
  EXPECT_EQ(Click(105, 105).back(), "Object_c_Gesture_64 " + std::to_string(made)) << "the next tap reaches it";
}

TEST_F(GestureEvents, OldFormatGameGetsNoGestureEventsAndNoTrackers) {
  ASSERT_TRUE(Start(TapGame(1)));
  Input_SetMousePosition(105, 105);
  Input_MouseDown(1);
  EXPECT_EQ(Frame(), Lines{});
  EXPECT_EQ(Gesture_TouchCount(), 0);
  Input_MouseUp(1);
  EXPECT_EQ(Frame(), Lines{});
}

}  // namespace

}  // namespace gesture_events_test
