// TrueType test support: Debian's faces copied into a fresh bundle, and the font table,
// settings and FreeType library put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "font/font.h"
#include "font/glyph_cache.h"
#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_texture.h"
#include "support/temp_dir.h"
#include "texture/image_test_data.h"
#include "texture/texture.h"

namespace TrueTypeTest {

namespace Faces {
constexpr char kSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kSansMono[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr char kLiberation[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr char kUnifontUpper[] = "/usr/share/fonts/opentype/unifont/unifont_upper.otf";
constexpr char kPcf[] = "/usr/share/fonts/X11/misc/10x20-ISO8859-1.pcf.gz";
}  // namespace Faces

constexpr float kSize = 12.0f;

class Fixture : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    FontTable_Reset();
    std::filesystem::create_directories(m_Area.Bundle());
  }
  void TearDown() override {
    Font_FreeAll();
    g_FontTexturePageSize = 1024;
    g_FontAddAntialias = true;
    g_GlyphCacheKernFromTable = true;
    FakeGLTest::TearDown();
  }

  // The face copied into the bundle as name; the test skips (fails on CI) without it.
  bool Bundle(const char* path, const char* name) {
    if (!std::filesystem::exists(path)) return false;
    std::filesystem::copy_file(path, m_Area.Bundle() + "/" + name, std::filesystem::copy_options::overwrite_existing);
    return true;
  }

  // The RGBA pixels of a glyph's cell.
  static std::vector<uint8_t> CellPixels(const CFontVL& font, const FontGlyph& g) {
    const GlyphCacheShape shape = GlyphCache_Shape(font.cache);
    const CGLTexture* t = TextureTable_GetGPUTexture(font.textureId);
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < shape.cellHeight; ++y) {
      const uint8_t* row = t->pixels + ((size_t)(g.y + y) * shape.textureWidth + g.x) * 4;
      pixels.insert(pixels.end(), row, row + shape.cellWidth * 4);
    }
    return pixels;
  }

  TestSupport::SaveAreaScope m_Area;
};

}  // namespace TrueTypeTest
