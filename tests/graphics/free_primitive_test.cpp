// The free-primitive recorder on the recording GL: the vertex limit, what each kind needs to
// draw, colours, texture handles and the mapping of texture coordinates onto a page entry.
#include "graphics/free_primitive.h"

#include <gtest/gtest.h>

#include "graphics/batch_fixture.h"
#include "graphics/draw_colour.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/graphics.h"
#include "texture/texture.h"
#include "texture/texture_handle.h"
#include "value/value_test_support.h"

namespace {

constexpr int64_t kNoTexture = -1;

class FreePrimitive : public BatchCaptureTest {
 protected:
  void SetUp() override {
    BatchCaptureTest::SetUp();
    Texture_Shutdown();
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(0x000000);
    // A 64 x 32 page, not in GL: u = x / 64, v = y / 32.
    m_Page = TextureTable_AddTexture(CreateBlankTexture(64, 32, 1, 0, 6), 64, 32);
  }
  void TearDown() override {
    Texture_Shutdown();
    BatchCaptureTest::TearDown();
  }

  static std::vector<CapturedDraw> Recorded(int kind, int64_t texture, int count) {
    return Drawn([&] {
      GR_PrimitiveBegin(kind, texture);
      for (int i = 0; i < count; ++i) GR_PrimitiveVertex((float)i, (float)(i & 1));
      GR_PrimitiveEnd();
    });
  }

  int32_t m_Page = -1;
};

TEST_F(FreePrimitive, ARecordingKeepsItsFirst1001Vertices) {
  const auto d = Recorded(PRIM_POINT_LIST, kNoTexture, 1500);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].key, kKeyTexColourPos);
  ASSERT_EQ(d[0].v.size(), 1001u);
  EXPECT_EQ(d[0].v[1000].x, 1000.0f);
}

TEST_F(FreePrimitive, EachKindDrawsFromItsFirstWholePrimitive) {
  const struct {
    int kind, count;
    bool drawn;
  } cases[] = {
      {PRIM_POINT_LIST, 1, true},      {PRIM_LINE_LIST, 1, false},     {PRIM_LINE_LIST, 2, true},
      {PRIM_LINE_STRIP, 1, false},     {PRIM_LINE_STRIP, 2, true},     {PRIM_TRIANGLE_LIST, 2, false},
      {PRIM_TRIANGLE_STRIP, 2, false}, {PRIM_TRIANGLE_STRIP, 3, true}, {PRIM_TRIANGLE_FAN, 3, true},
      {PRIM_TRIANGLE_LIST, 5, true},  // all five go to the batch, which draws what it is given
      {7, 10, false},                  {0, 10, false},
  };
  for (const auto& c : cases) {
    const auto d = Recorded(c.kind, kNoTexture, c.count);
    ASSERT_EQ(d.size(), c.drawn ? 1u : 0u) << c.kind << " x " << c.count;
    if (!c.drawn) continue;
    EXPECT_EQ(d[0].kind, c.kind);
    EXPECT_EQ(d[0].v.size(), (size_t)c.count) << c.kind;
  }
  // The recording stays after its end.
  Recorded(PRIM_POINT_LIST, kNoTexture, 3);
  const auto d = Drawn([] {
    GR_PrimitiveEnd();
    FlushBatch();
    GR_PrimitiveEnd();
  });
  EXPECT_EQ(d.size(), 2u);
}

TEST_F(FreePrimitive, VerticesTakeTheDrawColourOrTheirOwnAtTheirOwnAlpha) {
  GR_SetDrawColour(0x102030);
  GR_SetDrawAlpha(0.5f);
  const auto d = Drawn([] {
    GR_PrimitiveBegin(PRIM_LINE_LIST, kNoTexture);
    GR_PrimitiveVertex(1, 2);
    GR_PrimitiveVertexColour(3, 4, 0xFF0000FFu, 1.0f);
    GR_PrimitiveVertexTexture(5, 6, 0.25f, 0.75f);
    GR_PrimitiveVertexTextureColour(7, 8, 1.5f, -2, 0x00FF00, 2.0f);
    GR_PrimitiveEnd();
  });
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].v.size(), 4u);
  const CapturedVertex want[4] = {{1, 2, 0, 0x7F102030u, 0, 0},
                                  {3, 4, 0, 0xFF0000FFu, 0, 0},
                                  {5, 6, 0, 0x7F102030u, 0.25f, 0.75f},
                                  {7, 8, 0, 0xFF00FF00u, 1.5f, -2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d[0].v[i].x, want[i].x) << i;
    EXPECT_EQ(d[0].v[i].y, want[i].y) << i;
    EXPECT_EQ(d[0].v[i].colour, want[i].colour) << i;
    EXPECT_EQ(d[0].v[i].u, want[i].u) << i;
    EXPECT_EQ(d[0].v[i].v, want[i].v) << i;
  }
  EXPECT_EQ(d[0].texture, nullptr);
}

TEST_F(FreePrimitive, TextureHandles) {
  // A texture id draws with its texture.
  auto d = Recorded(PRIM_POINT_LIST, m_Page, 1);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].texture, TextureTable_GetGPUTexture(m_Page));

  // A page entry maps u and v over its target size onto its place on the page.
  TexturePageEntry entry = {16, 8, 32, 16, 0, 0, 32, 16, 32, 16, (int16_t)m_Page};
  TextureHandle_AddEntry(&entry);
  d = Drawn([&] {
    GR_PrimitiveBegin(PRIM_POINT_LIST, TextureHandle_OfEntry(&entry));
    GR_PrimitiveVertexTexture(0, 0, 0.5f, 1.0f);
    GR_PrimitiveVertexTexture(0, 0, 0, 0);
    GR_PrimitiveEnd();
  });
  TextureHandle_RemoveEntry(&entry);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].texture, TextureTable_GetGPUTexture(m_Page));
  EXPECT_FLOAT_EQ(d[0].v[0].u, (16 + 16) / 64.0f);
  EXPECT_FLOAT_EQ(d[0].v[0].v, (8 + 16) / 32.0f);
  EXPECT_FLOAT_EQ(d[0].v[1].u, 16 / 64.0f);
  EXPECT_FLOAT_EQ(d[0].v[1].v, 8 / 32.0f);

  // An id that names no texture now draws untextured.
  const int32_t gone = TextureTable_AddTexture(CreateBlankTexture(4, 4, 1, 0, 6), 4, 4);
  TextureTable_Free(gone);
  d = Recorded(PRIM_POINT_LIST, gone, 1);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].texture, nullptr);

  // Anything else is refused, and the recording begun with it draws untextured.
  EXPECT_EQ(RaisedMessage([] { GR_PrimitiveBegin(PRIM_POINT_LIST, 0x4001); }), "Illegal texture supplied.");
  EXPECT_EQ(RaisedMessage([] { GR_PrimitiveBegin(PRIM_POINT_LIST, -2); }), "Illegal texture supplied.");
  d = Drawn([] {
    GR_PrimitiveVertex(0, 0);
    GR_PrimitiveEnd();
  });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].texture, nullptr);
}

}  // namespace
