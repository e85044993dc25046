// Texture-page quads on Mesa's software GL under the OpenGL 2.1 / GLSL 1.20 limits: an
// unscaled page quad shows its image's own pixels, and goldens of a turned and scaled quad,
// a trimmed part and a page tiled over the view.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/gl/gl_device.h"
#include "graphics/render_state.h"
#include "graphics/x11_device_fixture.h"
#include "texture/image_test_data.h"
#include "texture/png.h"
#include "texture/texture.h"
#include "graphics/texture_quad.h"

namespace x11_texture_quad_test {

namespace {

constexpr int kSide = 64;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr int kImageSide = 32;  // basn2c08.png: 32 x 32, opaque

class X11TextureQuad : public X11DeviceTest {
 protected:
  X11TextureQuad() : X11DeviceTest(kSide) {}
  void SetUp() override {
    X11DeviceTest::SetUp();
    const std::string folder = ImageTest::PngSuiteFolder();
    if (!folder.empty()) m_Png = ImageTest::ReadFile(folder + "/basn2c08.png");
  }

  // The image as a page, point-sampled, drawn into a cleared frame.
  int32_t Begin() {
    const int32_t page = TextureTable_CreateFromEncoded(m_Png.data(), (int)m_Png.size());
    g_RenderStateManager.SetSamplerState(0, SS_MAG_FILTER, 0);
    g_RenderStateManager.SetSamplerState(0, SS_MIN_FILTER, 0);
    EXPECT_TRUE(GR_BeginFrame());
    GL_Clear(kBlack, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 1.0f);
    return page;
  }

  std::vector<uint8_t> m_Png;
};

#define REQUIRE_GL_AND_IMAGE()                   \
  do {                                           \
    REQUIRE_GL();                                \
    REQUIRE_OR_SKIP(!m_Png.empty(), "PngSuite"); \
  } while (0)

TEST_F(X11TextureQuad, AnUnscaledPageQuadShowsTheImagesPixels) {
  REQUIRE_GL_AND_IMAGE();
  int w = 0, h = 0;
  uint8_t* want = PNG_DecodeRGBA(m_Png.data(), (int)m_Png.size(), &w, &h, false);
  ASSERT_NE(want, nullptr);
  ASSERT_EQ(w, kImageSide);
  TexturePageEntry e = {0, 0, kImageSide, kImageSide, 0, 0, kImageSide, kImageSide, kImageSide, kImageSide,
                        (int16_t)Begin()};
  ASSERT_TRUE(PageQuad_Draw(&e, 8, 16));
  FlushBatch();
  uint8_t* got = ReadScreenPixels(8, 16, w, h);
  ASSERT_NE(got, nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* g = got + (y * w + x) * 4;
      const uint8_t* e = want + (y * w + x) * 4;
      ASSERT_TRUE(g[0] == e[0] && g[1] == e[1] && g[2] == e[2])
          << "pixel " << x << "," << y << " is " << (int)g[0] << " " << (int)g[1] << " " << (int)g[2] << ", want "
          << (int)e[0] << " " << (int)e[1] << " " << (int)e[2];
    }
  MemoryManager::Free(got);
  PNG_FreeDecoded(want);
}

TEST_F(X11TextureQuad, ATurnedAndScaledPageQuad) {
  REQUIRE_GL_AND_IMAGE();
  TexturePageEntry e = {0, 0, kImageSide, kImageSide, 0, 0, kImageSide, kImageSide, kImageSide, kImageSide,
                        (int16_t)Begin()};
  ASSERT_TRUE(PageQuad_DrawExt(&e, 0xFFFFFF, 16, 16, 32, 32, 1.5f, 0.75f, 0.5f, 1.0f));
  EXPECT_TRUE(Golden("page_quad_ext", TestSupport::kGoldenBlended));
}

TEST_F(X11TextureQuad, ATrimmedPartDrawsOnlyItsStoredPixelsWhereTheyBelong) {
  REQUIRE_GL_AND_IMAGE();
  // The image is stored trimmed: it sits at (8, 4) of a 48 x 40 picture.
  TexturePageEntry e = {0, 0, kImageSide, kImageSide, 8, 4, kImageSide, kImageSide, 48, 40, (int16_t)Begin()};
  ASSERT_TRUE(PageQuad_DrawPart(&e, 0xFFFFFF, 4, 0, 24, 20, 10, 10, 1, 1, 0, 1));  // stored (0, 0)-(20, 16) at (14, 14)
  ASSERT_TRUE(PageQuad_DrawPart(&e, 0xFFFFFF, 0, 0, 8, 40, 50, 0, 1, 1, 0, 1));     // all border: nothing
  EXPECT_TRUE(Golden("page_quad_part_trimmed", TestSupport::kGoldenExact));
}

TEST_F(X11TextureQuad, APageTiledOverTheView) {
  REQUIRE_GL_AND_IMAGE();
  const int32_t page = Begin();
  GR_SetViewMatrices(0, 0, kSide, kSide, 0);
  // An 8 x 8 piece stored at (2, 2) of a 12 x 12 image: tiles every 12 pixels with gaps.
  TexturePageEntry e = {8, 8, 8, 8, 2, 2, 8, 8, 12, 12, (int16_t)page};
  ASSERT_TRUE(PageQuad_DrawTiled(&e, true, true, 0xFFFFFF, 0, 0, 5, 3, 1, 1, 0, 0, kSide, kSide, 1));
  EXPECT_TRUE(Golden("page_quad_tiled", TestSupport::kGoldenExact));
}

}  // namespace

}  // namespace x11_texture_quad_test
