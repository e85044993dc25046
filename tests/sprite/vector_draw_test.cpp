// Vector sprite drawing on the recording GL: each draw call with the stencil and addressing
// states it was drawn under, for the clip stack, the vertex limits, fringes, colours, bitmap
// fills and tiling of sprites the builder wrote and the loader read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/batch_fixture.h"
#include "graphics/camera.h"
#include "graphics/graphics.h"
#include "app/graphic_builtins.h"
#include "runner/game_file_support.h"
#include "sprite/page_sprite_support.h"
#include "sprite/sprite.h"
#include "sprite/vector_sprite.h"
#include "sprite/vector_support.h"
#include "texture/texture.h"
#include "value/builtin_call_support.h"

namespace {

using game_file_test::LoadedGame;

class VectorDrawTest : public BatchCaptureTest {
 protected:
  void SetUp() override {
    BatchCaptureTest::SetUp();
    int32_t id;
    if (!FunctionId_FromName("draw_enable_swf_aa", &id)) Graphic_RegisterBuiltins();
    g_GLDevice.viewport[2] = 640, g_GLDevice.viewport[3] = 480;
    Matrix44 projection = kIdentityMatrix;  // pixels: x 0..640 onto -1..1, y down
    projection.m[0] = 2.0f / 640, projection.m[5] = -2.0f / 480, projection.m[12] = -1, projection.m[13] = 1;
    SetMatrices(&kIdentityMatrix, &kIdentityMatrix, &projection);
    // What decides culling, whatever an earlier test left: no camera, plain 2D.
    g_CameraManager.SetActiveCamera(-1);
    g_NoCull = false;
    GR_SetOrtho2D(false);
  }
  void TearDown() override {
    CallRealBuiltin("draw_enable_swf_aa", {0});
    CallRealBuiltin("draw_set_swf_aa_level", {1});
    SpriteTable_Clear();
    m_Game.reset();
    BatchCaptureTest::TearDown();
  }

  // The first sprite of a game of these lines.
  const CSprite& Load(const std::string& lines) {
    m_Game.reset();
    m_Game = std::make_unique<LoadedGame>(BuildVectorGame(lines));
    EXPECT_TRUE(m_Game->Loaded()) << GameFile_LastError();
    return *SpriteTable_Get(0);
  }

 private:
  std::unique_ptr<LoadedGame> m_Game;
};

// Four shapes of one triangle each, told apart by their red byte: drawn in white, 0x40, 0x80,
// 0xC0 and 0xFF become (r x 255) >> 8 = 63, 127, 191 and 254.
const char* kFourShapes =
    ".vshape 1\n.vstyles\n.vsolid 0xFF000040\n.vsub fill=0 verts=0,0,20,0,0,20 tris=0,1,2\n"
    ".vshape 2\n.vstyles\n.vsolid 0xFF000080\n.vsub fill=0 verts=0,0,20,0,0,20 tris=0,1,2\n"
    ".vshape 3\n.vstyles\n.vsolid 0xFF0000C0\n.vsub fill=0 verts=0,0,20,0,0,20 tris=0,1,2\n"
    ".vshape 4\n.vstyles\n.vsolid 0xFF0000FF\n.vsub fill=0 verts=0,0,20,0,0,20 tris=0,1,2\n";

// Each triangle's shape, 1 to 4.
std::vector<int> Reds(const CapturedDraw& d) {
  std::vector<int> reds;
  for (size_t i = 0; i < d.v.size(); i += 3) reds.push_back((int)(d.v[i].colour & 0xff) / 64 + 1);
  return reds;
}

TEST_F(VectorDrawTest, AClipMasksTheItemsUpToItsDepth) {
  const CSprite& s = Load(std::string(".sprite v version=1 kind=1\n") + kFourShapes +
                          ".vtimeline bounds=0,400,0,400\n.vframe\n.vobject item=0 depth=1 clip=5\n"
                          ".vobject item=1 depth=3\n.vobject item=2 depth=5\n.vobject item=3 depth=6");
  const uint32_t colourWrites = g_RenderStateManager.GetRenderState(RS_COLOUR_WRITE_ENABLE);
  const auto draws = Drawn([&] { s.DrawVector(0, 0xFFFFFF, 0, 0, 10, 10, 1, 1, 0, 1); });
  ASSERT_EQ(draws.size(), 4u);
  // The clip into the stencil buffer: always, increment, no colour.
  EXPECT_EQ(Reds(draws[0]), std::vector<int>{1});
  EXPECT_EQ(draws[0].stencilEnable, 1u);
  EXPECT_EQ(draws[0].stencilFunc, 8u);
  EXPECT_EQ(draws[0].stencilPass, 7u);
  EXPECT_EQ(draws[0].colourWrite, 0u);
  // Depths 3 and 5 through it: equal to 1, keep, the colour writes as they were.
  EXPECT_EQ(Reds(draws[1]), (std::vector<int>{2, 3}));
  EXPECT_EQ(draws[1].stencilFunc, 3u);
  EXPECT_EQ(draws[1].stencilRef, 1u);
  EXPECT_EQ(draws[1].stencilPass, 1u);
  EXPECT_EQ(draws[1].colourWrite, colourWrites);
  // Before depth 6 the clip is taken out again with decrement.
  EXPECT_EQ(Reds(draws[2]), std::vector<int>{1});
  EXPECT_EQ(draws[2].stencilFunc, 8u);
  EXPECT_EQ(draws[2].stencilPass, 8u);
  EXPECT_EQ(draws[2].colourWrite, 0u);
  EXPECT_EQ(Reds(draws[3]), std::vector<int>{4});
  EXPECT_EQ(draws[3].stencilEnable, 0u);
  // Everything the stack changed is put back.
  EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_STENCIL_FUNC), kDefaultRenderStates[RS_STENCIL_FUNC]);
  EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_COLOUR_WRITE_ENABLE), colourWrites);
}

TEST_F(VectorDrawTest, AClipLeftOnTheStackIsTakenOutAtTheEnd) {
  const CSprite& s = Load(std::string(".sprite v version=1 kind=1\n") + kFourShapes +
                          ".vtimeline\n.vframe\n.vobject item=0 depth=1 clip=9\n.vobject item=1 depth=3");
  const auto draws = Drawn([&] { s.DrawVector(0, 0xFFFFFF, 0, 0, 10, 10, 1, 1, 0, 1); });
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(Reds(draws[2]), std::vector<int>{1});
  EXPECT_EQ(draws[2].stencilPass, 8u);
}

TEST_F(VectorDrawTest, AnObjectThatIsNotPresentDrawsNothing) {
  const CSprite& s = Load(std::string(".sprite v version=1 kind=1\n") + kFourShapes +
                          ".vtimeline\n.vframe\n.vobject item=0 present=0\n.vobject item=9");
  EXPECT_TRUE(Drawn([&] { s.DrawVector(0, 0xFFFFFF, 0, 0, 10, 10, 1, 1, 0, 1); }).empty());
}

TEST_F(VectorDrawTest, VertexLimits) {
  const CSprite& s =
      Load(".sprite v version=1 kind=1\n.vshape 1\n.vstyles\n.vsolid 0xFF0000FF\n.vline 0xFF00FF00\n"
           ".vsub fill=0 line=0 padverts=70000 tris=0,1,2 lverts=0,0,20,0,0,20 ltris=0,1,2\n"
           ".vsub line=0 lverts=0,0,20,0,0,20 padlverts=70000 ltris=0,1,2,0,2,69999\n"
           ".vtimeline\n.vframe\n.vobject item=0");
  testing::internal::CaptureStdout();
  const auto draws = Drawn([&] { s.DrawVector(0, 0xFFFFFF, 0, 0, 0, 0, 1, 1, 0, 1); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SWF subshape has too many verts!!");
  // The first subshape draws neither its fill nor its lines; the second draws its lines with
  // index 69999 taken as 16-bit, inside the first 65536 vertices.
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ((int)draws[0].v.size(), 6);
  EXPECT_EQ(draws[0].v[0].colour & 0xffffff, 0x00FE00u);  // 255 x 255 >> 8
}

// Level 1 where one shape unit covers 4 screen pixels: a fringe offset of length 1 spans one.
TEST_F(VectorDrawTest, FringesSpanOneAntiAliasLevelOfScreenPixels) {
  Matrix44 combined = kIdentityMatrix;
  combined.m[0] = combined.m[5] = 4;
  EXPECT_FLOAT_EQ(VectorObject_FringeScale(combined), 0.25f);
  CallRealBuiltin("draw_set_swf_aa_level", {0.5});
  EXPECT_FLOAT_EQ(VectorObject_FringeScale(combined), 0.125f);
  CallRealBuiltin("draw_set_swf_aa_level", {1});

  const CSprite& s = Load(
      ".sprite v version=1 kind=1 vector=6\n.vshape 1\n.vstyles\n.vsolid 0xFF0000FF\n"
      ".vsub fill=0 verts=0,0,20,0,0,20 tris=0,1,2 ffe=0,1 ffo=0,-1,0,-1,0,-1\n.vtimeline\n.vframe\n.vobject item=0");
  // xscale 80 x 0.05 = 4 pixels per unit.
  auto without = Drawn([&] { s.DrawVector(0, 0xFFFFFF, 0, 0, 100, 100, 80, 80, 0, 1); });
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ((int)without[0].v.size(), 3);  // no fringes while the switch is off
  CallRealBuiltin("draw_enable_swf_aa", {1});
  auto with = Drawn([&] { s.DrawVector(0, 0xFFFFFF, 0, 0, 100, 100, 80, 80, 0, 1); });
  ASSERT_EQ(with.size(), 1u);
  ASSERT_EQ((int)with[0].v.size(), 6 + 3);
  const auto& v = with[0].v;
  EXPECT_FLOAT_EQ(v[0].x, 100.0f);  // vertex 0
  EXPECT_FLOAT_EQ(v[0].y, 100.0f);
  EXPECT_FLOAT_EQ(v[1].x, 180.0f);  // vertex 1: 20 units x 4
  EXPECT_FLOAT_EQ(v[2].y, 99.0f);   // fringe vertex 0, one pixel out
  EXPECT_EQ(v[0].colour, 0xFE0000FEu);  // (255 x 255) >> 8 in red and alpha
  EXPECT_EQ(v[2].colour, 0x000000FEu);  // the fringe takes the colour at alpha 0
}

TEST_F(VectorDrawTest, SolidColoursTakeTheDrawColourAndTheObjectsTransform) {
  const CSprite& s = Load(
      ".sprite v version=1 kind=1\n.vshape 1\n.vstyles\n.vsolid 0xFF0000FF\n"
      ".vsub fill=0 verts=0,0,20,0,0,20 tris=0,1,2\n.vtimeline\n.vframe\n.vobject item=0 mul=128,256,256,256 "
      "add=0,10,0,-300");
  const auto draws = Drawn([&] { s.DrawVector(0, 0xFFFFFF, 0, 0, 0, 0, 1, 1, 0, 1); });
  ASSERT_EQ(draws.size(), 1u);
  // red ((255 x 255 >> 8) x 128 >> 8) = 127, green 0 + 10, alpha clamped at 0.
  EXPECT_EQ(draws[0].v[0].colour, 0x00000A7Fu);
  EXPECT_EQ(draws[0].key, kKeyPosColour);
}

TEST_F(VectorDrawTest, BitmapFillFlagsClampOrRepeat) {
  const CSprite& s =
      Load(".sprite v version=1 kind=1\n.vbitmap 5 type=7 w=1 h=1 words=0xFFFFFFFF\n.vshape 1\n.vstyles\n"
           ".vbitfill 5 flags=0\n.vbitfill 5 flags=1\n.vbitfill 5 flags=2\n.vbitfill 5 flags=3\n.vbitfill 6\n"
           ".vline 0xFF00FF00\n"
           ".vsub fill=0 verts=0,0,20,0,0,20 tris=0,1,2\n.vsub fill=1 verts=0,0,20,0,0,20 tris=0,1,2\n"
           ".vsub fill=2 verts=0,0,20,0,0,20 tris=0,1,2\n.vsub fill=3 verts=0,0,20,0,0,20 tris=0,1,2\n"
           ".vsub fill=4 verts=0,0,20,0,0,20 tris=0,1,2 line=0 lverts=0,0,1,0,0,1 ltris=0,1,2\n"
           ".vtimeline\n.vframe\n.vobject item=1");
  const auto draws = Drawn([&] { s.DrawVector(0, 0xFFFFFF, 0, 0, 0, 0, 1, 1, 0, 1); });
  ASSERT_EQ(draws.size(), 5u);
  const uint32_t expected[4] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(draws[(size_t)i].key, kKeyTexColourPos);
    EXPECT_EQ(draws[(size_t)i].addressU, expected[i]) << i;
    EXPECT_EQ(draws[(size_t)i].addressV, expected[i]) << i;
  }
  EXPECT_FLOAT_EQ(draws[0].v[1].u, 20.0f);  // the fill matrix, then 1 / the texture's width
  // The fill naming no earlier bitmap draws nothing; its subshape's lines still draw.
  EXPECT_EQ(draws[4].key, kKeyPosColour);
  EXPECT_EQ(draws[4].v[0].colour & 0xffffff, 0x00FE00u);  // 255 x 255 >> 8
  EXPECT_EQ(g_RenderStateManager.GetSamplerState(0, SS_ADDRESS_U), kDefaultSamplerStates[SS_ADDRESS_U]);
}

TEST_F(VectorDrawTest, TilingOnlyAcrossKeepsTheGivenY) {
  const CSprite& s = Load(
      ".sprite v version=1 kind=1\n.vshape 1\n.vstyles\n.vsolid 0xFF0000FF\n"
      ".vsub fill=0 verts=0,0,400,0,0,400 tris=0,1,2\n.vtimeline bounds=0,400,0,400\n.vframe\n.vobject item=0");
  ASSERT_EQ(s.width, 20);
  const auto draws = Drawn([&] { s.DrawTiledVector(0, true, false, 0xFFFFFF, 5, 37, 1, 1, 0, 0, 100, 100, 1); });
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ((int)draws[0].v.size(), 3 * 6);  // ceil(100 / 20) + 1 tiles from x = -15
  for (size_t i = 0; i < draws[0].v.size(); i += 3) {
    EXPECT_FLOAT_EQ(draws[0].v[i].x, -15.0f + 20.0f * (float)(i / 3));
    EXPECT_FLOAT_EQ(draws[0].v[i].y, 37.0f);
  }
  EXPECT_TRUE(Drawn([&] { s.DrawTiledVector(0, true, true, 0xFFFFFF, 5, 37, 0, 1, 0, 0, 100, 100, 1); }).empty());
}

// Draw and the draw_sprite family reach the vector renderer: a vector sprite is drawn, culled
// by its radius like any other.
TEST_F(VectorDrawTest, SpriteDrawingDispatchesVectorSprites) {
  const CSprite& s = Load(
      ".sprite v version=1 kind=1\n.vshape 1\n.vstyles\n.vsolid 0xFF0000FF\n"
      ".vsub fill=0 verts=0,0,400,0,0,400 tris=0,1,2\n.vtimeline bounds=0,400,0,400\n.vframe\n.vobject item=0");
  SetVisibleCullRect(640, 480);
  g_GLDevice.deviceExists = true;
  auto at = Drawn([&] { s.DrawAt(0, 50, 60); });
  ASSERT_EQ(at.size(), 1u);
  EXPECT_FLOAT_EQ(at[0].v[1].x, 70.0f);
  auto stretched = Drawn([&] { s.DrawStretched(0, 0xFFFFFF, 0, 0, 40, 10, 1); });
  ASSERT_EQ(stretched.size(), 1u);
  EXPECT_FLOAT_EQ(stretched[0].v[1].x, 40.0f);
  EXPECT_FLOAT_EQ(stretched[0].v[2].y, 10.0f);
  EXPECT_TRUE(Drawn([&] { s.Draw(0xFFFFFF, 0, -500, 50, 1, 1, 0, 1); }).empty());
}

}  // namespace
