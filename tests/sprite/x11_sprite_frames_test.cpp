// Frame bitmaps read back from a texture page on Mesa's software GL: a trimmed frame, a page
// stored at half size, a downscale factor of 0, and a read that fails part way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "graphics/gl/gl_texture.h"
#include "graphics/x11_device_fixture.h"
#include "platform/memory.h"
#include "sprite/sprite.h"
#include "support/display.h"
#include "texture/bitmap32.h"
#include "texture/texture.h"

namespace x11_sprite_frames_test {

namespace {

constexpr int kWindowSide = 32;
constexpr int kPageSide = 16;

// Page pixel (x, y): red x, green y, blue 200, alpha 255 - x - y.
uint32_t PagePixel(int x, int y) { return (uint32_t)(255 - x - y) << 24 | 200u << 16 | (uint32_t)y << 8 | (uint32_t)x; }

class X11SpriteFrames : public X11DeviceTest {
 protected:
  X11SpriteFrames() : X11DeviceTest(kWindowSide) {}
  void SetUp() override {
    X11DeviceTest::SetUp();
    if (!m_Ready) return;
    std::vector<uint32_t> page(kPageSide * kPageSide);
    for (int y = 0; y < kPageSide; ++y)
      for (int x = 0; x < kPageSide; ++x) page[y * kPageSide + x] = PagePixel(x, y);
    m_Page = TextureTable_CreateFromPixels(kPageSide, kPageSide, page.data(), (int)(page.size() * 4));
  }
  void TearDown() override {
    SpriteTable_Clear();
    X11DeviceTest::TearDown();
  }

  // A sprite of the game file's kind: its frames are entries on the page, not its own.
  CSprite* FileSprite(std::vector<TexturePageEntry>& entries, int32_t w, int32_t h) {
    CSprite* s = SpriteTable_Define(0, "spr");
    s->width = w, s->height = h, s->frameCount = (int32_t)entries.size();
    s->pageEntries = (TexturePageEntry**)MemoryManager::Alloc(sizeof(TexturePageEntry*) * entries.size(), "test",
                                                              __LINE__, true);
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].page = (int16_t)m_Page;
      s->pageEntries[i] = &entries[i];
    }
    s->pageEntryCount = s->frameCount;
    return s;
  }

  // Bitmap pixels against the page's: the stored part at (x0, y0) from page (px, py), zero
  // elsewhere.
  static testing::AssertionResult Holds(const CBitmap32* b, int w, int h, int x0, int y0, int sw, int sh, int px,
                                        int py) {
    if (!b || b->GetWidth() != w || b->GetHeight() != h)
      return testing::AssertionFailure() << "size " << (b ? b->GetWidth() : -1) << " x " << (b ? b->GetHeight() : -1);
    const uint32_t* p = b->GetData().pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool stored = x >= x0 && x < x0 + sw && y >= y0 && y < y0 + sh;
        const uint32_t want = stored ? PagePixel(px + x - x0, py + y - y0) : 0u;
        if (p[y * w + x] != want)
          return testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << p[y * w + x]
                                             << ", want " << want;
      }
    return testing::AssertionSuccess();
  }

  int32_t m_Page = -1;
};

TEST_F(X11SpriteFrames, FramesReadFromThePageAtFullAndHalfSize) {
  REQUIRE_GL();
  const CGLTexture* texture = TextureTable_GetGPUTexture(m_Page);
  ASSERT_NE(texture, nullptr);
  ASSERT_GE(texture->glTexture, 0);  // read from GL, not from the source pixels
  // {source x, y, w, h; target x, y, w, h; untrimmed w, h; page}
  std::vector<TexturePageEntry> entries = {
      {2, 3, 4, 5, 1, 2, 4, 5, 8, 8, 0},     // trimmed: 4 x 5 at (1, 2) of 8 x 8
      {8, 8, 4, 4, 2, 4, 8, 8, 16, 16, 0},   // stored at half size: a frame of 8 x 8
      {0, 0, 4, 2, 0, 0, 2, 2, 4, 2, 0},     // target narrower than source: factor 0 counts as 1
  };
  CSprite* s = FileSprite(entries, 8, 8);
  ASSERT_TRUE(s->ReadFrameBitmaps());
  ASSERT_EQ(s->bitmapCount, 3);
  EXPECT_TRUE(Holds(s->bitmaps[0], 8, 8, 1, 2, 4, 5, 2, 3));
  EXPECT_TRUE(Holds(s->bitmaps[1], 8, 8, 1, 2, 4, 4, 8, 8));
  EXPECT_TRUE(Holds(s->bitmaps[2], 4, 2, 0, 0, 4, 2, 0, 0));
}

TEST_F(X11SpriteFrames, AFailedReadKeepsTheFramesReadBeforeIt) {
  REQUIRE_GL();
  std::vector<TexturePageEntry> entries = {
      {2, 3, 4, 5, 1, 2, 4, 5, 8, 8, 0},
      {14, 0, 4, 4, 0, 0, 4, 4, 8, 8, 0},  // runs past the page's right edge
      {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 0},
  };
  CSprite* s = FileSprite(entries, 8, 8);
  s->bboxMode = SPRITE_BBOX_FULL;
  // The automatic box reads the frames back and takes what it got.
  s->SetBBoxMode(SPRITE_BBOX_AUTOMATIC);
  ASSERT_EQ(s->bitmapCount, 1);
  EXPECT_TRUE(Holds(s->bitmaps[0], 8, 8, 1, 2, 4, 5, 2, 3));
  EXPECT_EQ((std::vector<int32_t>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
            (std::vector<int32_t>{1, 2, 4, 6}));
  EXPECT_FALSE(s->ReadFrameBitmaps());  // only while there are none: the partial set stays
  EXPECT_EQ(s->bitmapCount, 1);
}

}  // namespace

}  // namespace x11_sprite_frames_test
