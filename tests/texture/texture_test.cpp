// The texture table on the recording GL: slot reuse, the creation paths and their sizes,
// flushing, the log lines, and the texture handles that scripts pass.
#include "texture/texture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/vertex_batch.h"
#include "texture/bitmap32.h"
#include "texture/image_test_data.h"
#include "texture/texture_handle.h"
#include "value/value_test_support.h"

namespace {

// The slot table, the debug level and the depth switch outlive a single test, so the fixture
// clears them around each one. The tests that name literal ids count on starting from an empty
// table, where the first page gets id 0.
class TextureTable : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    Texture_Shutdown();
  }
  // The table is emptied while the fake GL is still up, since the base fixture goes last. The
  // debug level and g_SurfaceDepthDisable are put back here because single tests change them and
  // do not restore them.
  void TearDown() override {
    Texture_Shutdown();
    Texture_SetDebugLevel(0);
    g_SurfaceDepthDisable = false;
    Batch_Free();
    FakeGLTest::TearDown();
  }

  // A page of w x h pixels in a GPU texture of that size, not in GL.
  static int32_t Page(int w, int h) { return TextureTable_AddTexture(CreateBlankTexture(w, h, 1, 0, 6), w, h); }
};

// Pages take ids 0 to 9. Freeing 3 leaves a hole which the next page fills; the page after that
// finds no hole and is appended as id 10, making the count 11.
TEST_F(TextureTable, AFreedIdComesBackFirstAndAFullTableGrowsByOne) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Page(4, 4), i);
  TextureTable_Free(3);
  EXPECT_FALSE(TextureTable_IsValid(3));
  EXPECT_EQ(TextureTable_GetSlot(3), nullptr);
  EXPECT_EQ(Page(4, 4), 3);
  EXPECT_EQ(Page(4, 4), 10);  // no free slot: the old count
  EXPECT_EQ(TextureTable_Count(), 11);
  // Below the range, just past the last slot (ids end at 10) and far beyond it. A lookup with such
  // an id must give a neutral answer: no texture, and a scale of 1.
  for (int32_t id : {-1, 11, 1 << 20}) {
    TextureTable_Free(id);  // nothing
    EXPECT_FALSE(TextureTable_IsValid(id));
    EXPECT_EQ(TextureTable_GetGPUTexture(id), nullptr);
    EXPECT_EQ(TextureTable_GetUScale(id), 1.0f);
    EXPECT_EQ(TextureTable_GetVScale(id), 1.0f);
  }
  // The link runs both ways: the texture that refilled the hole must carry the reused id.
  EXPECT_EQ(TextureTable_GetGPUTexture(3)->tableSlot, 3);
}

TEST_F(TextureTable, ScalesAreThoseOfTheGPUTextureAndTheUsedFractionIsReported) {
  CGLTexture* t = CreateBlankTexture(64, 32, 1, 0, 6);
  const int32_t id = TextureTable_AddTexture(t, 64, 32);
  TextureSlot* slot = TextureTable_GetSlot(id);
  EXPECT_FLOAT_EQ(slot->uScale, 1.0f / 64);
  slot->width = 48;  // a slot may show less than its texture
  // The slot's uScale is one over the texture's width, and the getter multiplies it by the width
  // shown: 48 / 64 = 0.75. The height is untouched, so 32 / 32 stays 1.
  EXPECT_FLOAT_EQ(TextureTable_GetUScale(id), 0.75f);
  EXPECT_FLOAT_EQ(TextureTable_GetVScale(id), 1.0f);
}

TEST_F(TextureTable, PixelsMakeAPixelTextureAndOtherBytesAnEncodedOne) {
  const uint8_t rgba[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const int32_t raw = TextureTable_CreateFromPixels(2, 2, rgba, sizeof rgba);
  CGLTexture* t = TextureTable_GetGPUTexture(raw);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->pixels, nullptr);
  EXPECT_EQ(memcmp(t->pixels, rgba, sizeof rgba), 0);
  EXPECT_FLOAT_EQ(TextureTable_GetSlot(raw)->uScale, 0.5f);

  const std::vector<uint8_t> png = ImageTest::ReadFile(ImageTest::PngSuiteFolder() + "/basn2c08.png");
  REQUIRE_OR_SKIP(!png.empty(), "PngSuite");
  // The asked 16 x 16 differs from the image's 32 x 32, so the checks below can tell which of the
  // two sizes each field took.
  const int32_t encoded = TextureTable_CreateFromPixels(16, 16, png.data(), (int)png.size());
  const TextureSlot* slot = TextureTable_GetSlot(encoded);
  // The pointers themselves are compared: the texture refers to the caller's bytes instead of a
  // copy, so they must stay alive until it has been decoded.
  EXPECT_EQ(slot->texture->source, png.data());  // decoded at first use
  EXPECT_EQ(slot->width, 16);                    // as asked
  EXPECT_FLOAT_EQ(slot->uScale, 1.0f / 32);      // the image's own size
}

// A valid id does not promise a texture. Code that gets an id from here has to check the texture
// for null as well, and setting mip levels or freeing must cope with such a slot.
TEST_F(TextureTable, APageWithoutAnImageIsAValidSlotWithoutATexture) {
  const int32_t id = TextureTable_CreateFromImageData(nullptr, 0, true);
  EXPECT_TRUE(TextureTable_IsValid(id));
  EXPECT_EQ(TextureTable_GetGPUTexture(id), nullptr);
  TextureTable_SetMipLevels(id, 4);  // nothing to mark
  TextureTable_Free(id);
  EXPECT_FALSE(TextureTable_IsValid(id));
}

TEST_F(TextureTable, AMipCountIsKeptAndWantsMipmaps) {
  const int32_t id = Page(8, 8);
  TextureTable_SetMipLevels(id, 3);
  EXPECT_EQ(TextureTable_GetGPUTexture(id)->creationValue, 3u);
  EXPECT_TRUE(TextureTable_GetGPUTexture(id)->flags & TEXFLAG_WANTS_MIPS);
}

// Each byte becomes the top byte of a 32-bit pixel whose other three bytes are 0xFF, so 0x80 gives
// 0x80FFFFFF. The colour stays white even where alpha is 0.
TEST_F(TextureTable, AlphaBytesBecomeWhitePixels) {
  const uint8_t alpha[3] = {0, 0x80, 0xFF};
  const int32_t id = TextureTable_CreateFromAlpha(3, 1, alpha);
  ASSERT_TRUE(TextureTable_IsValid(id));
  const CGLTexture* t = TextureTable_GetGPUTexture(id);
  const uint32_t want[3] = {0x00FFFFFFu, 0x80FFFFFFu, 0xFFFFFFFFu};
  EXPECT_EQ(memcmp(t->pixels, want, sizeof want), 0);
  // A zero width is refused with -1, and the count below shows that the refusal used up no slot.
  EXPECT_EQ(TextureTable_CreateFromAlpha(0, 4, alpha), -1);
  EXPECT_EQ(TextureTable_Count(), 1);  // no slot left behind
}

TEST_F(TextureTable, BitmapsAreCopiedIntoTheirTexture) {
  EXPECT_EQ(TextureTable_CreateFromBitmap(nullptr), -1);
  CBitmap32 red(2, 2, 0x0000FF);
  const int32_t id = TextureTable_CreateFromBitmap(&red);
  const CGLTexture* t = TextureTable_GetGPUTexture(id);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->pixels, nullptr);
  EXPECT_EQ(memcmp(t->pixels, red.GetData().pixels, 16), 0);
  CBitmap32 blue(2, 2, 0xFF0000);
  // The pointer t was fetched before the update and is read after it, so the update has to write
  // into the existing texture object and not replace it.
  TextureTable_UpdateFromBitmap(id, &blue);
  EXPECT_EQ(memcmp(t->pixels, blue.GetData().pixels, 16), 0);
}

TEST_F(TextureTable, RenderTargetsGetDepthUnlessSurfacesHaveItDisabled) {
  g_GLDevice.deviceExists = true;
  // Paired with FreeWhiteTexture at the end of the test, as this fixture's TearDown does not free
  // it.
  CreateWhiteTexture();
  const int32_t withDepth = TextureTable_CreateRenderTarget(32, 16, true, 0, 1);
  // The switch counts at creation: the first target was made before it was set and still has its
  // depth when checked below.
  g_SurfaceDepthDisable = true;
  const int32_t without = TextureTable_CreateRenderTarget(32, 16, true, 0, 0);
  const int32_t buffer = TextureTable_CreateRenderTarget(8, 8, false, 0, 2);
  // Comparing with the whole mask, not just with zero, demands every bit of TEXFLAG_DEPTH_STENCIL.
  EXPECT_EQ(TextureTable_GetGPUTexture(withDepth)->flags & TEXFLAG_DEPTH_STENCIL, (uint32_t)TEXFLAG_DEPTH_STENCIL);
  EXPECT_EQ(TextureTable_GetGPUTexture(withDepth)->formatKind, 12u);
  EXPECT_EQ(TextureTable_GetGPUTexture(without)->flags & TEXFLAG_DEPTH_STENCIL, 0u);
  EXPECT_EQ(TextureTable_GetGPUTexture(without)->formatKind, 6u);
  EXPECT_GE(TextureTable_GetGPUTexture(without)->framebuffer, 0);
  // The last arguments 1, 0 and 2 go with the format kinds 12, 6 and 13. This one, created with
  // false, has pixels in memory and no framebuffer, which reads as -1.
  EXPECT_EQ(TextureTable_GetGPUTexture(buffer)->formatKind, 13u);
  EXPECT_NE(TextureTable_GetGPUTexture(buffer)->pixels, nullptr);
  EXPECT_EQ(TextureTable_GetGPUTexture(buffer)->framebuffer, -1);
  FreeWhiteTexture();
}

TEST_F(TextureTable, FlushingReleasesTheGLCopiesAndKeepsTheSlots) {
  g_GLDevice.deviceExists = true;
  CreateWhiteTexture();
  const int32_t kept = Page(4, 4), dropped = Page(4, 4);
  // Page leaves its textures out of GL, so they are bound first; otherwise the flushes would have
  // no GL copy to release.
  for (int32_t id : {kept, dropped}) BindTexture(0, TextureTable_GetGPUTexture(id));
  TextureTable_GetGPUTexture(kept)->flags |= TEXFLAG_KEEP_ON_FLUSH;
  Texture_FlushAll(false);
  EXPECT_GE(TextureTable_GetGPUTexture(kept)->glTexture, 0);
  EXPECT_EQ(TextureTable_GetGPUTexture(dropped)->glTexture, -1);
  // Passing true overrides TEXFLAG_KEEP_ON_FLUSH, so the copy that survived the first flush goes
  // now.
  Texture_FlushAll(true);
  EXPECT_EQ(TextureTable_GetGPUTexture(kept)->glTexture, -1);
  EXPECT_TRUE(TextureTable_IsValid(kept) && TextureTable_IsValid(dropped));
  EXPECT_EQ(GL_GetWhiteTexture()->glTexture, -1);
  FreeWhiteTexture();
}

TEST_F(TextureTable, TexturesOutsideAGroupAreLoggedFromLevelTwo) {
  g_GLDevice.deviceExists = true;
  CreateWhiteTexture();
  const int32_t id = Page(4, 2);
  CGLTexture* t = TextureTable_GetGPUTexture(id);
  // Each pass starts without a GL copy, because the pass before released it; binding therefore
  // uploads again and can log again.
  for (int level : {0, 1, 2}) {
    Texture_SetDebugLevel(level);
    ImageTest::CaptureRelease console;
    BindTexture(0, t);
    ReleaseTextureGL(t);
    ReleaseTextureGL(t);  // no GL copy: no second line
    EXPECT_EQ(console.text, level < 2 ? ""
                                      : "Texture unpacked - Group: None, Texture ID: 0, Width: 4, Height 2\n"
                                        "Texture flushed - Group: None, Texture ID: 0, Width: 4, Height 2\n")
        << level;
  }
  FreeWhiteTexture();
}

TEST_F(TextureTable, HandlesAreIdsOrLiveEntriesAndAnythingElseIsIllegal) {
  for (int i = 0; i < 4; ++i) Page(4, 4);
  // The last field, 2, is the texture id, which is why the entry's handle gives the texture of
  // page 2 below.
  TexturePageEntry entry = {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 2};
  const int64_t address = TextureHandle_OfEntry(&entry);
  EXPECT_EQ(TextureHandle_Resolve(address).kind, TextureHandleKind::Illegal);  // not known: never read
  TextureHandle_AddEntry(&entry);

  struct Case {
    int64_t value;
    TextureHandleKind kind;
  };
  // With four pages the ids in use are 0 to 3, yet 4 still counts as an id and 5 does not. An
  // entry matches only by its exact address, so address + 2, which lies inside it, is illegal.
  const Case cases[] = {{-1, TextureHandleKind::Id},       {0, TextureHandleKind::Id},
                        {4, TextureHandleKind::Id},        {5, TextureHandleKind::Illegal},
                        {-2, TextureHandleKind::Illegal},  {0x4001, TextureHandleKind::Illegal},
                        {address, TextureHandleKind::Entry}, {address + 2, TextureHandleKind::Illegal}};
  for (const Case& c : cases) EXPECT_EQ(TextureHandle_Resolve(c.value).kind, c.kind) << c.value;
  EXPECT_EQ(TextureHandle_Resolve(address).entry, &entry);
  EXPECT_EQ(TextureHandle_GetGPUTexture(TextureHandle_Resolve(address)), TextureTable_GetGPUTexture(2));
  EXPECT_EQ(TextureHandle_GetGPUTexture(TextureHandle_Resolve(4)), nullptr);  // an id, but no texture
  EXPECT_EQ(RaisedMessage([] { TextureHandle_Check(5); }), "Illegal texture supplied.");
  EXPECT_EQ(RaisedMessage([&] { TextureHandle_Check(address); }), "");
  // The entry is a local, so it is taken out before it goes out of scope; the number that resolved
  // above is illegal from then on.
  TextureHandle_RemoveEntry(&entry);
  EXPECT_EQ(TextureHandle_Resolve(address).kind, TextureHandleKind::Illegal);
}

}  // namespace
