// The quad emitters on the recording GL, read back from the vertex batch as tables: corners,
// texture coordinates and colours of every emitter, the turn thresholds, the alpha bytes,
// trimmed parts, tiling, and the handles that draw nothing.
#include "graphics/texture_quad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "graphics/camera.h"
#include "graphics/draw_colour.h"
#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/vertex_batch.h"
#include "texture/texture.h"
#include "value/game_header.h"

namespace texture_quad_test {

namespace {

// Reads the vertices that the quad emitters leave in the shared batch and compares them with
// positions, texture coordinates and colours worked out by hand. SetUp makes one 64 x 32 page, and
// Entry describes a rectangle of it; a test calls an emitter, Written copies the queued vertices
// into these records, and ExpectVertices checks them. The batch keeps growing until it is reset or
// flushed, so tests that draw several times reset it in between. The tiling tests also depend on
// the visible rectangle, the active camera or the game's format flag, which are global.
struct V {
  float u, v;
  uint32_t colour;
  float x, y;
};

constexpr float kPi = 3.14159265f;

// Fixture with one texture page and an empty batch. It checks vertices in memory, so most of its
// tests need neither GL textures nor programs.
class TextureQuad : public FakeGLTest {
 protected:
  // Textures and vertices left in the global tables are cleared before the page is made. The draw
  // alpha has to be 1 because emitters without an alpha argument take it from there.
  void SetUp() override {
    FakeGLTest::SetUp();
    Texture_Shutdown();
    ResetBatch();
    GR_SetDrawAlpha(1.0f);
    // A 64 x 32 page, not in GL: u = x / 64, v = y / 32.
    m_Page = TextureTable_AddTexture(CreateBlankTexture(64, 32, 1, 0, 6), 64, 32);
  }
  // Puts back the corner ids and draw alpha that tests change, and drops the queued vertices
  // before the textures they refer to are removed.
  void TearDown() override {
    GR_SetCornerIds(false);
    GR_SetDrawAlpha(1.0f);
    ResetBatch();
    Texture_Shutdown();
    Batch_Free();
    FakeGLTest::TearDown();
  }

  // The vertices written since the last reset.
  static std::vector<V> Written() {
    const VertexBatch& b = Batch_State();
    std::vector<V> out;
    // The cast holds only while the batch contains this vertex layout. Depth is left out of the
    // copy, so a test of z reads the buffer itself.
    const auto* v = (const VertexTexColourPos*)b.buffer;
    for (int i = 0; i < b.count; ++i) out.push_back({v[i].u, v[i].v, v[i].colour, v[i].x, v[i].y});
    return out;
  }

  // The count is asserted first because the loop indexes both lists. Positions and coordinates get
  // a small tolerance for the sines, cosines and divisions behind them, while colours must match
  // exactly. The assertion leaves just this helper; the calling test goes on.
  static void ExpectVertices(const std::vector<V>& want, const char* what) {
    const std::vector<V> got = Written();
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(got[i].u, want[i].u, 1e-5) << what << " vertex " << i;
      EXPECT_NEAR(got[i].v, want[i].v, 1e-5) << what << " vertex " << i;
      EXPECT_EQ(got[i].colour, want[i].colour) << what << " vertex " << i;
      EXPECT_NEAR(got[i].x, want[i].x, 1e-3) << what << " vertex " << i;
      EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << what << " vertex " << i;
    }
  }

  // An untrimmed entry of the page: the stored pixels (x, y, w, h).
  TexturePageEntry Entry(int16_t x, int16_t y, int16_t w, int16_t h) const {
    // The offsets are zero, and the target and bounding sizes equal the stored size, which is what
    // makes the entry untrimmed.
    return {x, y, w, h, 0, 0, w, h, w, h, (int16_t)m_Page};
  }

  int32_t m_Page = -1;
};

constexpr uint32_t kWhite = 0xFFFFFFFFu;

TEST_F(TextureQuad, EachEmitterWritesItsCornersCoordinatesAndColours) {
  // These pixels run from u = 8 / 64 = 0.125 to 24 / 64 = 0.375 and from v = 4 / 32 = 0.125 to 12
  // / 32 = 0.375.
  TexturePageEntry e = Entry(8, 4, 16, 8);
  // The same pixels, set 2 in and 1 down within a 20 x 10 image, so drawing at (10, 20) starts at
  // (12, 21).
  TexturePageEntry trimmed = {8, 4, 16, 8, 2, 1, 16, 8, 20, 10, (int16_t)m_Page};
  struct Case {
    const char* name;
    std::function<bool()> draw;
    std::vector<V> want;
  };
  // Quads are written as two triangles sharing the top-left to bottom-right diagonal, except where
  // a case says otherwise. In the origin and scale case the left edge is 100 + 2 x (2 - 4) = 96
  // and the top 50 + 3 x (1 - 2) = 47; the size is 16 x 2 by 8 x 3. A quarter turn takes the
  // top-right corner from 16 to the right of the point to 16 above it, (100, 34). An alpha of 0.5
  // gives 127.5, cut to 0x7F.
  const std::vector<Case> cases = {
      {"TexQuad_Draw", [&] { return TexQuad_Draw(m_Page, 10, 20); },
       {{0, 0, kWhite, 10, 20}, {1, 0, kWhite, 74, 20}, {1, 1, kWhite, 74, 52},
        {1, 1, kWhite, 74, 52}, {0, 1, kWhite, 10, 52}, {0, 0, kWhite, 10, 20}}},
      {"PageQuad_Draw", [&] { return PageQuad_Draw(&trimmed, 10, 20); },
       {{0.125f, 0.125f, kWhite, 12, 21}, {0.375f, 0.125f, kWhite, 28, 21}, {0.375f, 0.375f, kWhite, 28, 29},
        {0.375f, 0.375f, kWhite, 28, 29}, {0.125f, 0.375f, kWhite, 12, 29}, {0.125f, 0.125f, kWhite, 12, 21}}},
      {"PageQuad_DrawExt origin and scale",
       [&] { return PageQuad_DrawExt(&trimmed, 0xFF, 4, 2, 100, 50, 2, 3, 0, 0.5f); },
       {{0.125f, 0.125f, 0x7F0000FFu, 96, 47}, {0.375f, 0.125f, 0x7F0000FFu, 128, 47},
        {0.375f, 0.375f, 0x7F0000FFu, 128, 71}, {0.375f, 0.375f, 0x7F0000FFu, 128, 71},
        {0.125f, 0.375f, 0x7F0000FFu, 96, 71}, {0.125f, 0.125f, 0x7F0000FFu, 96, 47}}},
      {"PageQuad_DrawExt a quarter turn",
       [&] { return PageQuad_DrawExt(&e, 0xFFFFFF, 0, 0, 100, 50, 1, 1, kPi / 2, 1); },
       {{0.125f, 0.125f, kWhite, 100, 50}, {0.375f, 0.125f, kWhite, 100, 34}, {0.375f, 0.375f, kWhite, 108, 34},
        {0.375f, 0.375f, kWhite, 108, 34}, {0.125f, 0.375f, kWhite, 108, 50}, {0.125f, 0.125f, kWhite, 100, 50}}},
      {"TexQuad_DrawExt", [&] { return TexQuad_DrawExt(m_Page, 0x123456, 32, 16, 0, 0, 0.5f, 0.5f, 0, 0.5f); },
       {{0, 0, 0x7F123456u, -16, -8}, {1, 0, 0x7F123456u, 16, -8}, {1, 1, 0x7F123456u, 16, 8},
        {1, 1, 0x7F123456u, 16, 8}, {0, 1, 0x7F123456u, -16, 8}, {0, 0, 0x7F123456u, -16, -8}}},
      {"TexQuad_DrawStretched", [&] { return TexQuad_DrawStretched(m_Page, 0xFF, 1, 2, 3, 4, 0.5f); },
       {{0, 0, 0x7F0000FFu, 1, 2}, {1, 0, 0x7F0000FFu, 4, 2}, {1, 1, 0x7F0000FFu, 4, 6},
        {1, 1, 0x7F0000FFu, 4, 6}, {0, 1, 0x7F0000FFu, 1, 6}, {0, 0, 0x7F0000FFu, 1, 2}}},
      {"PageQuad_DrawPos", [&] { return PageQuad_DrawPos(&e, 0xFFFFFF, 0, 0, 10, 1, 11, 12, 2, 13, 1); },
       {{0.125f, 0.125f, kWhite, 0, 0}, {0.375f, 0.125f, kWhite, 10, 1}, {0.375f, 0.375f, kWhite, 11, 12},
        {0.375f, 0.375f, kWhite, 11, 12}, {0.125f, 0.375f, kWhite, 2, 13}, {0.125f, 0.125f, kWhite, 0, 0}}},
      {"TexQuad_DrawPart", [&] { return TexQuad_DrawPart(m_Page, 0xFF, 16, 8, 32, 16, 5, 6, 2, 1, 0, 0.5f); },
       {{0.25f, 0.25f, 0x7F0000FFu, 5, 6}, {0.75f, 0.25f, 0x7F0000FFu, 69, 6}, {0.75f, 0.75f, 0x7F0000FFu, 69, 22},
        {0.75f, 0.75f, 0x7F0000FFu, 69, 22}, {0.25f, 0.75f, 0x7F0000FFu, 5, 22}, {0.25f, 0.25f, 0x7F0000FFu, 5, 6}}},
      {"PageQuad_DrawPart (its own vertex order)",
       [&] { return PageQuad_DrawPart(&e, 0xFFFFFF, 4, 2, 8, 4, 10, 20, 1, 1, 0, 1); },
       {{0.1875f, 0.1875f, kWhite, 10, 20}, {0.3125f, 0.1875f, kWhite, 18, 20}, {0.1875f, 0.3125f, kWhite, 10, 24},
        {0.3125f, 0.1875f, kWhite, 18, 20}, {0.3125f, 0.3125f, kWhite, 18, 24}, {0.1875f, 0.3125f, kWhite, 10, 24}}},
      {"TexQuad_DrawGeneral", [&] { return TexQuad_DrawGeneral(m_Page, 1, 2, 3, 4, 0, 0, 64, 32, 0, 0, 1, 1, 0, 1); },
       {{0, 0, 0xFF000001u, 0, 0}, {1, 0, 0xFF000002u, 64, 0}, {1, 1, 0xFF000003u, 64, 32},
        {1, 1, 0xFF000003u, 64, 32}, {0, 1, 0xFF000004u, 0, 32}, {0, 0, 0xFF000001u, 0, 0}}},
      {"PageQuad_DrawGeneral", [&] { return PageQuad_DrawGeneral(&e, 1, 2, 3, 4, 4, 2, 8, 4, 10, 20, 1, 1, 0, 1); },
       {{0.1875f, 0.1875f, 0xFF000001u, 10, 20}, {0.3125f, 0.1875f, 0xFF000002u, 18, 20},
        {0.3125f, 0.3125f, 0xFF000003u, 18, 24}, {0.3125f, 0.3125f, 0xFF000003u, 18, 24},
        {0.1875f, 0.3125f, 0xFF000004u, 10, 24}, {0.1875f, 0.1875f, 0xFF000001u, 10, 20}}},
      {"TexQuad_EmitCopy",
       [&] {
         // This emitter takes the GPU texture instead of a table handle and writes the colours 1
         // to 4 as given, with no alpha byte added. The lambda supplies the true that the loop
         // expects.
         TexQuad_EmitCopy(TextureTable_GetGPUTexture(m_Page), 1, 2, 3, 4, 0, 0, 8, 0, 8, 8, 0, 8, 0.25f, 0.5f, 0.75f,
                          1);
         return true;
       },
       {{0.25f, 0.5f, 1, 0, 0}, {0.75f, 0.5f, 2, 8, 0}, {0.75f, 1, 3, 8, 8},
        {0.75f, 1, 3, 8, 8}, {0.25f, 1, 4, 0, 8}, {0.25f, 0.5f, 1, 0, 0}}},
  };
  for (const Case& c : cases) {
    ResetBatch();
    EXPECT_TRUE(c.draw()) << c.name;
    ExpectVertices(c.want, c.name);
  }
}

TEST_F(TextureQuad, VerticesLieAtTheDrawDepthAndWhiteQuadsTakeTheDrawAlpha) {
  GR_Set3DMode(true);
  GR_SetDrawDepth(-7.5f);
  GR_SetDrawAlpha(0.5f);
  TexturePageEntry e = Entry(0, 0, 8, 8);
  ASSERT_TRUE(PageQuad_Draw(&e, 0, 0));
  const auto* v = (const VertexTexColourPos*)Batch_State().buffer;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].z, -7.5f);
    // PageQuad_Draw has no alpha argument, so the draw alpha is used: 0.5 x 255 = 127.5, cut to
    // 0x7F.
    EXPECT_EQ(v[i].colour, 0x7FFFFFFFu);
  }
  // The depth is global and the TearDown above does not restore it.
  GR_SetDrawDepth(0);
}

TEST_F(TextureQuad, ATargetSizeOfZeroIsDrawnOnePixelAndKeptInTheEntry) {
  TexturePageEntry e = {8, 4, 16, 8, 2, 1, 0, 8, 20, 10, (int16_t)m_Page};
  ASSERT_TRUE(PageQuad_DrawExt(&e, 0xFFFFFF, 0, 0, 100, 50, 1, 1, 0, 1));
  // The correction is written into the caller's entry, so a later draw of the same entry sees a
  // width of 1.
  EXPECT_EQ(e.targetWidth, 1);
  // The offset of 2 still counts, so the quad runs from x = 102 to 103, while u spans all 16
  // stored columns.
  ExpectVertices({{0.125f, 0.125f, kWhite, 102, 51}, {0.375f, 0.125f, kWhite, 103, 51},
                  {0.375f, 0.375f, kWhite, 103, 59}, {0.375f, 0.375f, kWhite, 103, 59},
                  {0.125f, 0.375f, kWhite, 102, 59}, {0.125f, 0.125f, kWhite, 102, 51}},
                 "targetWidth 0");
  e.targetHeight = 0;
  ResetBatch();
  ASSERT_TRUE(PageQuad_Draw(&e, 0, 0));
  EXPECT_EQ(e.targetHeight, 1);
  // Vertex 0 is the top-left corner and vertex 2 the bottom-right, so their difference in y is the
  // drawn height.
  EXPECT_NEAR(Written()[2].y - Written()[0].y, 1.0f, 1e-6);
}

TEST_F(TextureQuad, ASlotWithoutASizeBecomesEightByEight) {
  const int32_t id = TextureTable_AddTexture(CreateBlankTexture(0, 0, 1, 0, 6), 0, 0);
  ASSERT_TRUE(TexQuad_DrawExt(id, 0xFFFFFF, 0, 0, 10, 20, 1, 1, 0, 1));
  // Drawing changes the slot itself: it now holds 8 x 8, and the scales are 1 / 8 = 0.125, so the
  // full texture still spans 0 to 1.
  const TextureSlot* slot = TextureTable_GetSlot(id);
  EXPECT_EQ(slot->width, 8);
  EXPECT_EQ(slot->height, 8);
  EXPECT_EQ(slot->uScale, 0.125f);
  EXPECT_EQ(slot->vScale, 0.125f);
  ExpectVertices({{0, 0, kWhite, 10, 20}, {1, 0, kWhite, 18, 20}, {1, 1, kWhite, 18, 28},
                  {1, 1, kWhite, 18, 28}, {0, 1, kWhite, 10, 28}, {0, 0, kWhite, 10, 20}},
                 "size 0");
}

TEST_F(TextureQuad, SmallAnglesAreDrawnUnturnedBelowEachEmittersThreshold) {
  TexturePageEntry e = Entry(0, 0, 16, 16);
  struct Case {
    const char* name;
    std::function<bool(float)> draw;
    float angle;
    bool turned;
  };
  // The emitters all draw 16 pixels at scale 4. Over 64 pixels even 0.00009 radians moves a corner
  // by about 0.006, which a float shows, so an unchanged quad means the turn was left out on
  // purpose.
  auto ext = [&](float a) { return PageQuad_DrawExt(&e, 0xFFFFFF, 0, 0, 50, 50, 4, 4, a, 1); };
  auto part = [&](float a) { return PageQuad_DrawPart(&e, 0xFFFFFF, 0, 0, 16, 16, 50, 50, 4, 4, a, 1); };
  auto general = [&](float a) { return PageQuad_DrawGeneral(&e, 0, 0, 0, 0, 0, 0, 16, 16, 50, 50, 4, 4, a, 1); };
  auto texGeneral = [&](float a) { return TexQuad_DrawGeneral(m_Page, 0, 0, 0, 0, 0, 0, 16, 16, 50, 50, 4, 4, a, 1); };
  auto texExt = [&](float a) { return TexQuad_DrawExt(m_Page, 0xFFFFFF, 0, 0, 50, 50, 4, 4, a, 1); };
  // The angles sit on either side of each limit: between 0.0009 and 0.0011 for PageQuad_DrawExt
  // and PageQuad_DrawPart, and between 0.00009 and 0.0005 for the general emitters. The negative
  // angle shows that its size decides and not its sign.
  const Case cases[] = {
      {"PageQuad_DrawExt", ext, 0.0009f, false},         {"PageQuad_DrawExt", ext, 0.0011f, true},
      {"PageQuad_DrawPart", part, 0.0009f, false},       {"PageQuad_DrawPart", part, -0.0011f, true},
      {"PageQuad_DrawGeneral", general, 0.00009f, false}, {"PageQuad_DrawGeneral", general, 0.0005f, true},
      {"TexQuad_DrawGeneral", texGeneral, 0.00009f, false}, {"TexQuad_DrawGeneral", texGeneral, 0.0005f, true},
      {"TexQuad_DrawExt", texExt, 0.0009f, false},
  };
  for (const Case& c : cases) {
    ResetBatch();
    ASSERT_TRUE(c.draw(0.0f));
    // The quad drawn at angle 0 is the reference for the one drawn at the tested angle.
    const std::vector<V> flat = Written();
    ResetBatch();
    ASSERT_TRUE(c.draw(c.angle));
    const std::vector<V> got = Written();
    ASSERT_EQ(got.size(), flat.size());
    bool same = true;
    // Equality is exact here; a tolerance would hide the tiny movement that tells a turned quad
    // from a flat one.
    for (size_t i = 0; i < got.size(); ++i) same = same && got[i].x == flat[i].x && got[i].y == flat[i].y;
    EXPECT_EQ(!same, c.turned) << c.name << " at " << c.angle;
  }
}

TEST_F(TextureQuad, AlphaBytesAreTruncatedOrRoundedAsEachEmitterDoes) {
  TexturePageEntry e = Entry(0, 0, 8, 8);
  struct Case {
    const char* name;
    std::function<bool(float)> draw;
    float alpha;
    uint32_t byte;
  };
  auto texExt = [&](float a) { return TexQuad_DrawExt(m_Page, 0xFF, 0, 0, 0, 0, 1, 1, 0, a); };
  auto pageExt = [&](float a) { return PageQuad_DrawExt(&e, 0xFF, 0, 0, 0, 0, 1, 1, 0, a); };
  auto general = [&](float a) { return PageQuad_DrawGeneral(&e, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 8, 8, 0, 0, 1, 1, 0, a); };
  auto tiled = [&](float a) {
    return TexQuad_DrawTiled(m_Page, false, false, 0xFF, 0, 0, 0, 0, 1, 1, 0, 0, 64, 32, a);
  };
  // 0.999 x 255 is 254.745, which truncates to 254 and rounds to 255, so this one alpha tells the
  // two kinds of emitter apart. Values outside 0 to 1 are clamped: 2 gives 255 and -1 gives 0.
  const Case cases[] = {
      {"TexQuad_DrawExt", texExt, 1.0f, 255},       {"TexQuad_DrawExt", texExt, 0.999f, 254},
      {"TexQuad_DrawExt", texExt, 2.0f, 255},       {"TexQuad_DrawExt", texExt, -1.0f, 0},
      {"PageQuad_DrawExt", pageExt, 0.999f, 254},   {"PageQuad_DrawExt", pageExt, 2.0f, 255},
      {"PageQuad_DrawGeneral", general, 1.0f, 255}, {"PageQuad_DrawGeneral", general, 0.999f, 255},
      {"PageQuad_DrawGeneral", general, 2.0f, 255}, {"PageQuad_DrawGeneral", general, -1.0f, 0},
      {"TexQuad_DrawTiled", tiled, 0.999f, 255},    {"TexQuad_DrawTiled", tiled, -1.0f, 0},
  };
  for (const Case& c : cases) {
    ResetBatch();
    ASSERT_TRUE(c.draw(c.alpha)) << c.name;
    // The shift binds tighter than the or, so the alpha byte lands above the colour 0xFF.
    EXPECT_EQ(Written()[0].colour, c.byte << 24 | 0xFF) << c.name << " at " << c.alpha;
  }
}

TEST_F(TextureQuad, CornerIdsMarkTheCornersOfGeneralAndQuadColourEmitters) {
  TexturePageEntry e = Entry(0, 0, 8, 8);
  GR_SetCornerIds(true);
  ASSERT_TRUE(PageQuad_DrawGeneral(&e, 0x808080, 0x808080, 0x808080, 0x808080, 0, 0, 8, 8, 0, 0, 1, 1, 0, 1));
  std::vector<V> got = Written();
  // Bits 0 and 16 carry the corner: neither for the top left, bit 0 for the top right, bit 16 for
  // the bottom right and both for the bottom left. The shared corners repeat their id in the
  // second triangle.
  const uint32_t general[6] = {0xFF808080u, 0xFF808081u, 0xFF818080u, 0xFF818080u, 0xFF818081u, 0xFF808080u};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i].colour, general[i]) << i;
  // Both colours already have the two id bits set, so they show whether these are cleared before
  // the id goes in.
  for (uint32_t colour : {0xFFFFFFu, 0x010101u}) {
    ResetBatch();
    ASSERT_TRUE(PageQuad_DrawExt(&e, colour, 0, 0, 0, 0, 1, 1, 0, 1));
    got = Written();
    // The mask clears bits 0 and 16: 0xFFFFFF becomes 0xFEFFFE and 0x010101 becomes 0x000100.
    const uint32_t base = 0xFF000000u | (colour & 0xFEFFFE);
    const uint32_t want[6] = {base, base | 1, base | 0x10000, base | 0x10000, base | 0x10001, base};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i].colour, want[i]) << std::hex << colour << " vertex " << i;
  }
}

TEST_F(TextureQuad, APartLeftOfTheTrimmedPixelsMovesAlongTheTurnedAxisAndShrinks) {
  // The stored 8 x 8 pixels sit at (4, 2) of a 16 x 12 image.
  TexturePageEntry e = {0, 0, 8, 8, 4, 2, 8, 8, 16, 12, (int16_t)m_Page};
  ASSERT_TRUE(PageQuad_DrawPart(&e, 0xFFFFFF, 1, 0, 6, 6, 100, 100, 2, 3, 0, 1));
  // Three columns and two rows were cut: the point moves by (3 x 2, 2 x 3), 3 x 4 pixels remain.
  const float u1 = 3.0f / 64, v1 = 4.0f / 32;
  // The remaining 3 x 4 pixels at scale (2, 3) cover 6 x 12, so the quad runs from (106, 106) to
  // (112, 118).
  ExpectVertices({{0, 0, kWhite, 106, 106}, {u1, 0, kWhite, 112, 106}, {0, v1, kWhite, 106, 118},
                  {u1, 0, kWhite, 112, 106}, {u1, v1, kWhite, 112, 118}, {0, v1, kWhite, 106, 118}},
                 "unturned");
  ResetBatch();
  // The shift of (6, 6) has to be turned along with the quad: 6 along x goes up and 6 along y goes
  // right, so the first corner moves from (100, 100) to (106, 94).
  ASSERT_TRUE(PageQuad_DrawPart(&e, 0xFFFFFF, 1, 0, 6, 6, 100, 100, 2, 3, kPi / 2, 1));
  // A quarter turn: x runs up the screen and y to the right.
  ExpectVertices({{0, 0, kWhite, 106, 94}, {u1, 0, kWhite, 106, 88}, {0, v1, kWhite, 118, 94},
                  {u1, 0, kWhite, 106, 88}, {u1, v1, kWhite, 118, 88}, {0, v1, kWhite, 118, 94}},
                 "turned");
  ResetBatch();
  // The general emitter must cut the part and shift the point in the same way, so checking its
  // first corner is enough here.
  ASSERT_TRUE(PageQuad_DrawGeneral(&e, 0, 0, 0, 0, 1, 0, 6, 6, 100, 100, 2, 3, kPi / 2, 1));
  EXPECT_NEAR(Written()[0].x, 106, 1e-3);
  EXPECT_NEAR(Written()[0].y, 94, 1e-3);
}

TEST_F(TextureQuad, APartWhollyInTheTrimmedBorderDrawsNothingButSucceeds) {
  TexturePageEntry e = {0, 0, 8, 8, 4, 2, 8, 8, 16, 12, (int16_t)m_Page};
  // The stored pixels cover (4, 2) to (12, 10). The parts lie to the right, to the left, below and
  // above; three of them share an edge with the pixels, and touching alone counts as nothing to
  // draw.
  const float parts[][4] = {{12, 0, 4, 4}, {0, 0, 3, 12}, {0, 10, 16, 2}, {4, 0, 8, 2}};
  for (const auto& p : parts) {
    ResetBatch();
    // Having nothing visible is not a failure: the call returns true, unlike the calls with
    // unusable handles in the next test.
    EXPECT_TRUE(PageQuad_DrawPart(&e, 0xFFFFFF, p[0], p[1], p[2], p[3], 0, 0, 1, 1, 0, 1));
    EXPECT_EQ(Batch_State().count, 0) << p[0] << "," << p[1] << " " << p[2] << "x" << p[3];
  }
}

TEST_F(TextureQuad, UnusableHandlesWriteNothing) {
  TexturePageEntry offTable = Entry(0, 0, 8, 8);
  // The test creates no texture in slot 7, so the entry names a page that the table does not hold.
  offTable.page = 7;
  const int32_t noImage = TextureTable_CreateFromImageData(nullptr, 0, false);
  TexturePageEntry onNoImage = Entry(0, 0, 8, 8);
  onNoImage.page = (int16_t)noImage;
  // A handle that was good once: its slot is freed before use.
  const int32_t freed = TextureTable_AddTexture(CreateBlankTexture(4, 4, 1, 0, 6), 4, 4);
  TextureTable_Free(freed);
  // The cast gives the braced list one element type; a bare nullptr would keep it from being
  // deduced.
  for (TexturePageEntry* entry : {(TexturePageEntry*)nullptr, &offTable, &onNoImage}) {
    EXPECT_FALSE(PageQuad_Draw(entry, 0, 0));
    EXPECT_FALSE(PageQuad_DrawExt(entry, 0, 0, 0, 0, 0, 1, 1, 0, 1));
    EXPECT_FALSE(PageQuad_DrawPart(entry, 0, 0, 0, 8, 8, 0, 0, 1, 1, 0, 1));
    EXPECT_FALSE(PageQuad_DrawGeneral(entry, 0, 0, 0, 0, 0, 0, 8, 8, 0, 0, 1, 1, 0, 1));
    EXPECT_FALSE(PageQuad_DrawPos(entry, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1));
    EXPECT_FALSE(PageQuad_DrawTiled(entry, true, true, 0, 0, 0, 0, 0, 1, 1, 0, 0, 64, 64, 1));
  }
  for (int32_t id : {-1, 99, noImage, freed}) {
    EXPECT_FALSE(TexQuad_Draw(id, 0, 0));
    EXPECT_FALSE(TexQuad_DrawExt(id, 0, 0, 0, 0, 0, 1, 1, 0, 1));
    EXPECT_FALSE(TexQuad_DrawStretched(id, 0, 0, 0, 1, 1, 1));
    EXPECT_FALSE(TexQuad_DrawPart(id, 0, 0, 0, 8, 8, 0, 0, 1, 1, 0, 1));
    EXPECT_FALSE(TexQuad_DrawGeneral(id, 0, 0, 0, 0, 0, 0, 8, 8, 0, 0, 1, 1, 0, 1));
    EXPECT_FALSE(TexQuad_DrawTiled(id, true, true, 0, 0, 0, 0, 0, 1, 1, 0, 0, 64, 64, 1));
  }
  // The batch is not reset between the calls above, so a single check covers them all.
  EXPECT_EQ(Batch_State().count, 0);
}

TEST_F(TextureQuad, TilingWithAScaleThatMakesNoTileFails) {
  TexturePageEntry e = Entry(0, 0, 8, 8);
  EXPECT_FALSE(PageQuad_DrawTiled(&e, true, true, 0, 0, 0, 0, 0, 0, 1, 0, 0, 64, 64, 1));
  // A tile of 8 x 0.00009 = 0.00072 pixels would need a huge number of rows, so it is refused just
  // like a scale of 0.
  EXPECT_FALSE(PageQuad_DrawTiled(&e, true, true, 0, 0, 0, 0, 0, 1, 0.00009f, 0, 0, 64, 64, 1));
  EXPECT_FALSE(TexQuad_DrawTiled(m_Page, true, true, 0, 0, 0, 0, 0, 0, 1, 0, 0, 64, 64, 1));
  EXPECT_FALSE(TexQuad_DrawTiled(m_Page, true, true, 0, 0, 0, 0, 0, 1, 1.0f / 64, 0, 0, 64, 64, 1));  // 0.5 high
  TexturePageEntry noBounds = Entry(0, 0, 8, 8);
  // Page tiles step by the bounding size, so a zero here means a step of zero, even though the
  // stored pixels have a size.
  noBounds.boundingWidth = 0;
  GR_SetCullRectFromView(0, 0, 64, 64, 0);
  EXPECT_FALSE(PageQuad_DrawTiled(&noBounds, true, false, 0, 0, 0, 0, 0, 1, 1, 0, 0, 64, 64, 1));
  EXPECT_EQ(Batch_State().count, 0);
}

TEST_F(TextureQuad, PageTilesCoverTheVisibleRectangleFromTheTileStepBeforeIt) {
  GR_SetCullRectFromView(0, 0, 64, 32, 0);  // visible (0, 0)-(64, 32)
  // 12 x 12 stored pixels at (2, 2) of a 16 x 16 image.
  TexturePageEntry e = {0, 0, 12, 12, 2, 2, 12, 12, 16, 16, (int16_t)m_Page};
  // The arguments 7, 7 are the origin and 5, 3 the point that the tiles line up with; the view
  // numbers at the end are zero because page tiles use the cull rectangle.
  ASSERT_TRUE(PageQuad_DrawTiled(&e, true, true, 0xFFFFFF, 7, 7, 5, 3, 1, 1, 0, 0, 0, 0, 1));
  // Columns from x = 5 - 16 = -11: (16 - 1 + 64) / 16 + 2 = 6; rows from 3 - 16 = -13: 4. The
  // stored pixels sit 2 in, and the origin plays no part.
  const std::vector<V> got = Written();
  // The row count works like the column count: (16 - 1 + 32) / 16 + 2 = 4 in whole numbers.
  ASSERT_EQ(got.size(), 6u * 4 * 6);
  const float u = 12.0f / 64, v = 12.0f / 32;
  // Tiles start at their bottom-left vertex, unlike the single quads. The first has its left edge
  // at -11 + 2 = -9 and its top at -13 + 2 = -11, and 12 stored pixels take it to 3 and 1.
  const std::vector<V> first = {{0, v, kWhite, -9, 1}, {0, 0, kWhite, -9, -11}, {u, 0, kWhite, 3, -11},
                                {u, 0, kWhite, 3, -11}, {u, v, kWhite, 3, 1},   {0, v, kWhite, -9, 1}};
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(got[i].x, first[i].x) << i;
    EXPECT_EQ(got[i].y, first[i].y) << i;
    EXPECT_NEAR(got[i].u, first[i].u, 1e-6) << i;
    EXPECT_NEAR(got[i].v, first[i].v, 1e-6) << i;
  }
  EXPECT_EQ(got[6].x, 7);                // the next column, 16 on
  // Six tiles of six vertices fill a row before the next begins, so vertex 36 opens the second
  // row.
  EXPECT_EQ(got[6 * 6].y, 1 + 16);       // the second row's bottom-left
  EXPECT_EQ(got.back().x, -9 + 5 * 16);  // the last column
}

TEST_F(TextureQuad, PageTilingReservesWholeRunsOfTilesAndDrawsEveryTile) {
  // This test really flushes, so it needs a device, the white texture and the built-in programs,
  // which the vertex checks elsewhere do without.
  g_GLDevice.deviceExists = true;
  CreateWhiteTexture();
  CreateBuiltinPrograms();
  GR_SetCullRectFromView(0, 0, 1920, 1080, 0);
  TexturePageEntry e = Entry(0, 0, 8, 8);
  // Flushing and clearing the log first leaves just the tiles' own draws to be counted.
  FlushBatch();
  GLFake_Clear();
  ASSERT_TRUE(PageQuad_DrawTiled(&e, true, true, 0xFFFFFF, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1));
  FlushBatch();
  // 242 columns x 137 rows of 6 vertices, reserved in runs of at most 16,380.
  const int total = 242 * 137 * 6;
  int drawn = 0;
  const std::vector<std::string> draws = GLFake_Calls("glDrawArrays");
  // The vertex count is the last argument, so it follows the last space in the logged call, and
  // atoi stops at the closing bracket.
  for (const std::string& call : draws) drawn += atoi(call.c_str() + call.rfind(' ') + 1);
  EXPECT_EQ(drawn, total);
  // The total is 242 x 137 x 6 = 198,924 vertices. A run of 16,380 holds 2,730 whole tiles, so 13
  // draws are enough; splitting the runs more finely would fail here.
  EXPECT_LE((int)draws.size(), total / 16380 + 1);
  // The programs are freed and the ids that named them reset, so nothing still refers to them when
  // the next test starts.
  Programs_FreeAll();
  ResetBuiltinProgramIds();
  Program_ResetInUse();
  FreeWhiteTexture();
}

TEST_F(TextureQuad, OnlyOneAxisTilesWhenOnlyOneIsAsked) {
  GR_SetCullRectFromView(0, 0, 64, 32, 0);
  TexturePageEntry e = Entry(0, 0, 16, 16);
  ASSERT_TRUE(PageQuad_DrawTiled(&e, false, true, 0xFFFFFF, 0, 0, 20, 5, 1, 1, 0, 0, 0, 0, 1));
  const std::vector<V> got = Written();
  ASSERT_EQ(got.size(), 4u * 6);  // one column of (15 + 32) / 16 + 2 rows
  // The axis that is not tiled keeps the point's own x: the left edge at 20 and the right at 36,
  // with no step back before the view.
  for (const V& v : got) EXPECT_TRUE(v.x == 20 || v.x == 36);
  ResetBatch();
  ASSERT_TRUE(PageQuad_DrawTiled(&e, false, false, 0xFFFFFF, 0, 0, 20, 5, 1, 1, 0, 0, 0, 0, 1));
  EXPECT_EQ(Written().size(), 6u);  // one plain quad
}

TEST_F(TextureQuad, UnderA3DCameraANewFormatGameDrawsOneUntiledQuad) {
  GR_SetCullRectFromView(0, 0, 64, 32, 0);
  TexturePageEntry e = Entry(0, 0, 16, 16);
  CCamera* camera = g_CameraManager.CreateCamera();
  camera->SetViewWidth(64);
  camera->SetViewHeight(32);
  // The perspective projection is what makes Is2D false; the same camera is given a flat one
  // further down to show the contrast.
  camera->BuildPerspectiveViewProjection(32, 16);
  ASSERT_FALSE(camera->Is2D());
  g_CameraManager.SetActiveCamera(camera->GetID());
  struct Case {
    bool newFormat;
    size_t vertices;
  };
  for (const Case& c : {Case{true, 6}, Case{false, 6 * 6 * 4}}) {  // old-format games tile as ever
    // The format flag is read when drawing, so changing it between draws is enough to switch the
    // behaviour.
    g_GameHeader.newFormat = c.newFormat;
    ResetBatch();
    ASSERT_TRUE(PageQuad_DrawTiled(&e, true, true, 0xFFFFFF, 0, 0, 5, 3, 1, 1, 0, 0, 0, 0, 1));
    EXPECT_EQ(Written().size(), c.vertices) << c.newFormat;
  }
  camera->BuildViewProjection(32, 16);  // a 2D camera tiles
  ASSERT_TRUE(camera->Is2D());
  g_GameHeader.newFormat = true;
  ResetBatch();
  ASSERT_TRUE(PageQuad_DrawTiled(&e, true, true, 0xFFFFFF, 0, 0, 5, 3, 1, 1, 0, 0, 0, 0, 1));
  EXPECT_EQ(Written().size(), 6u * 6 * 4);
  // The flag and the camera list are global and are not part of this fixture's TearDown, so they
  // are put back here.
  g_GameHeader.newFormat = false;
  g_CameraManager.Clear();
}

TEST_F(TextureQuad, TextureTilesStartInStepWithThePointAndEachIsItsOwnFan) {
  const int32_t tile = TextureTable_AddTexture(CreateBlankTexture(16, 16, 1, 0, 6), 16, 16);
  struct Case {
    float viewLeft;
    int draws;   // fans, each its own draw
    float lastX;  // the last tile's left edge
  };
  // From x = 5 the tiles step from -11: a view from -40 leaves -40..-11 empty; a view from
  // 30 starts at the last start whose tile reaches it.
  const Case cases[] = {{-40, 3, 21}, {30, 5, 85}, {0, 5, 53}};
  for (const Case& c : cases) {
    ResetBatch();
    // The counter starts from zero for each view, so it counts this call's fans alone.
    Batch_ResetDrawCalls();
    ASSERT_TRUE(TexQuad_DrawTiled(tile, true, false, 0xFFFFFF, 0, 0, 5, 7, 1, 1, c.viewLeft, 0, 64, 16, 1));
    // Separate fans cannot share a draw, so each new one sends out the one before it; just the
    // last fan is left to read.
    const std::vector<V> fan = Written();
    ASSERT_EQ(fan.size(), 4u);
    EXPECT_EQ(Batch_State().primitive, PRIM_TRIANGLE_FAN);
    // One is added for the fan still waiting in the batch.
    EXPECT_EQ(Batch_State().drawCalls + 1, c.draws) << c.viewLeft;
    // Starts lie at -11, 5, 21 and so on, 16 apart. The view from -40 ends at 24, so three fit and
    // the last is at 21. The view from 30 to 94 begins with the tile at 21, which reaches 37, and
    // ends with the one at 85, which makes five.
    EXPECT_EQ(fan[0].x, c.lastX) << c.viewLeft;
    EXPECT_EQ(fan[0].y, 7);  // not tiled down: the point's row only
    EXPECT_EQ(fan[2].x, c.lastX + 16);
    EXPECT_EQ(fan[2].u, 1.0f);
  }
}

}  // namespace

}  // namespace texture_quad_test
