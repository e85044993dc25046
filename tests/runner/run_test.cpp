#include "runner/run.h"

#include <gtest/gtest.h>

#include "graphics/graphics.h"
#include "runner/room.h"

namespace {

TEST(RunState, DefaultsBeforeAnyScriptRuns) {
  g_RunState.lives = 7;
  RValue_SetString(&g_RunState.captionScore, "Points");
  Run_InitGlobals();
  EXPECT_EQ(g_RunState.lives, -1);
  EXPECT_EQ(g_RunState.health, 100.0);
  EXPECT_EQ(g_RunState.score, 0);
  EXPECT_TRUE(g_RunState.showScore);
  EXPECT_FALSE(g_RunState.showLives);
  EXPECT_FALSE(g_RunState.showHealth);
  EXPECT_EQ(g_RunState.cursorSprite, -1);
  EXPECT_EQ(g_RunState.transitionKind, 0);
  EXPECT_EQ(RValue_Kind(&g_RunState.captionScore), (uint32_t)VALUE_UNDEFINED);
  EXPECT_EQ(RValue_Kind(&g_RunState.captionLives), (uint32_t)VALUE_UNDEFINED);
  EXPECT_STREQ(RValue_Text(&g_RunState.captionHealth), "Health: ");
  EXPECT_EQ(g_ApplicationSurface, (int32_t)0xFEEEDEAD);
  EXPECT_FALSE(g_GameRunning);
  CRoom room;
  Run_SetCurrentRoom(&room);
  EXPECT_EQ(g_RunRoom, &room);
  Run_SetCurrentRoom(nullptr);
  RValue_Release(&g_RunState.captionHealth);
}

TEST(RunState, PendingRoomCodes) {
  struct {
    int code;
    bool pending;
  } cases[] = {{-1, false}, {0, true}, {3, true}, {-100, true}, {-200, true}, {-400, true}, {-300, false}, {-2, false}};
  for (auto& c : cases) {
    g_PendingRoom = c.code;
    EXPECT_EQ(Run_RoomChangePending(), c.pending) << c.code;
  }
  g_PendingRoom = -1;
}

}  // namespace
