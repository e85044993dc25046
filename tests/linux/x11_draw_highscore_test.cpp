// draw_highscore on Mesa's software GL: the ten places in rows a tenth of the box's height
// apart from its top, each name at the left edge and each score ending at the right edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "font/font.h"
#include "font/text.h"
#include "graphics/builtin_images.h"
#include "graphics/draw_colour.h"
#include "graphics/render_state.h"
#include "graphics/x11_device_fixture.h"
#include "linux/interaction_builtins.h"
#include "runner/high_score.h"
#include "value/builtin_table.h"
#include "value/game_header.h"

namespace x11_draw_highscore_test {

namespace {

constexpr int kSide = 256;
constexpr uint32_t kBlack = 0xFF000000u;

class X11DrawHighscore : public X11DeviceTest {
 protected:
  X11DrawHighscore() : X11DeviceTest(kSide) {}
  void SetUp() override {
    X11DeviceTest::SetUp();
    BuiltinImages_Init(BuiltinImages_Table());
  }
  void TearDown() override {
    HighScore_Clear();
    Font_FreeAll();
    Text_Shutdown();
    g_GameHeader = GameHeaderValues{};
    X11DeviceTest::TearDown();
  }

  void Begin() {
    g_RenderStateManager.SetSamplerState(0, SS_MAG_FILTER, 0);
    g_RenderStateManager.SetSamplerState(0, SS_MIN_FILTER, 0);
    ASSERT_TRUE(GR_BeginFrame());
    GL_Clear(kBlack, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
    GR_SetViewMatrices(0, 0, kSide, kSide, 0);
    Text_Reset();
  }

  std::vector<uint8_t> Pixels() {
    FlushBatch();
    uint8_t* pixels = ReadScreenPixels(0, 0, kSide, kSide);
    std::vector<uint8_t> copy(pixels, pixels + (size_t)kSide * kSide * 4);
    MemoryManager::Free(pixels);
    GR_EndFrame(false);
    return copy;
  }

  static void DrawHighscore(double x1, double y1, double x2, double y2) {
    int32_t id = -1;
    if (!FunctionId_FromName("draw_highscore", &id)) Interaction_RegisterBuiltins();
    ASSERT_TRUE(FunctionId_FromName("draw_highscore", &id));
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argc = 0;
    BuiltinTable_Get(id, &record, &routine, &argc);
    ASSERT_NE(routine, nullptr);
    RValue args[4], result;
    const double values[4] = {x1, y1, x2, y2};
    for (int i = 0; i < 4; ++i) RValue_SetReal(&args[i], values[i]);
    RValue_SetUndefined(&result);
    routine(result, nullptr, nullptr, 4, args);
  }
};

TEST_F(X11DrawHighscore, RowsStandATenthOfTheHeightApartAndScoresEndAtTheRightEdge) {
  REQUIRE_GL();
  HighScore_Clear();
  // Scores of different widths, so a score not aligned to the right edge shows.
  const char* names[] = {"ann", "bo", "cyd", "dee", "eli", "fay", "gus", "hal", "ivy", "jo"};
  const int32_t scores[] = {7, 42, 513, 9001, 12345, 6, 88, 100, 2024, 31337};
  for (int i = 0; i < 10; ++i) HighScore_Add(names[i], scores[i]);

  Begin();
  DrawHighscore(0, 0, 200, 95);
  std::vector<uint8_t> drawn = Pixels();

  // The same places drawn by hand: row k at y 9k (95 / 10), the score's right end at x 200.
  Begin();
  for (int32_t place = 1; place <= 10; ++place) {
    const float y = 9.0f * (float)(place - 1);
    Text_Draw(HighScore_GetName(place), -1, -1, 0, y);
    std::string score = std::to_string(HighScore_GetValue(place));
    Text_Draw(score.c_str(), -1, -1, (float)(200 - Text_Width(score.c_str(), -1, -1)), y);
  }
  std::vector<uint8_t> expected = Pixels();

  EXPECT_TRUE(drawn == expected);
  int rightmost = -1, lowest = -1;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (drawn[((size_t)y * kSide + x) * 4] != 0) rightmost = std::max(rightmost, x), lowest = std::max(lowest, y);
  EXPECT_GE(rightmost, 190);  // something was drawn, and the scores reach the right edge
  EXPECT_LT(rightmost, 200);
  EXPECT_GE(lowest, 81);  // the tenth row starts at y 81
}

}  // namespace

}  // namespace x11_draw_highscore_test
