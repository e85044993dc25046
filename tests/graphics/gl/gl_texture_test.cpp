// Textures on the recording GL: uploads by source kind, re-uploads under the mip enable,
// skipped binds, the sampler cache, pixel writes and reads, render targets and the
// framebuffer stack.
#include "graphics/gl/gl_texture.h"

#include <cstring>

#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_framebuffer.h"
#include "graphics/window_map.h"
#include "platform/memory.h"
#include "texture/image_test_data.h"

namespace {

class GLTextureTest : public FakeGLTest {
 protected:
  // The device flag is set before the white texture is created, because a texture made without a
  // device may get no GL storage. The white texture takes GL name 1, so the first texture a test
  // uploads is name 2, and several expected logs rely on that.
  void SetUp() override {
    FakeGLTest::SetUp();
    FBStack_Reset();
    g_ClientWidth = 640;
    g_ClientHeight = 480;
    g_GLDevice.deviceExists = true;
    CreateWhiteTexture();
    Settle();
  }
  // Textures are freed while the base fixture is still set up, and the base class is torn down
  // last, the reverse of SetUp.
  void TearDown() override {
    for (CGLTexture* t : m_Textures) FreeTexture(t);
    FreeWhiteTexture();
    FBStack_Reset();
    g_ClientWidth = m_ClientWidth;
    g_ClientHeight = m_ClientHeight;
    FakeGLTest::TearDown();
  }

  // Registers the texture for TearDown and hands it back, so that a creation can be wrapped in
  // place. A test must not free such a texture itself.
  CGLTexture* Keep(CGLTexture* t) {
    m_Textures.push_back(t);
    return t;
  }

  // A "RAW " block of w x h pixels: format 1 is 16-bit 4444, any other 8-bit RGBA.
  CGLTexture* Raw(int w, int h, uint32_t format) {
    const size_t pixelBytes = (size_t)w * h * (format == 1 ? 2 : 4);
    // The bytes live in the fixture so that they outlast the texture's later reads of its source.
    // When m_Sources grows, the inner vectors are moved and keep their buffers, so pointers given
    // to earlier textures stay valid, though a reference such as this one does not.
    auto& bytes = m_Sources.emplace_back(16 + pixelBytes, (uint8_t)0x7F);
    // The block starts with 16 bytes: the tag, width, height and format. The pixels after them are
    // left at the fill byte 0x7F, which the read tests look for.
    const uint32_t header[4] = {0x20574152, (uint32_t)w, (uint32_t)h, format};
    memcpy(bytes.data(), header, sizeof header);
    return Keep(CreateTextureFromData(bytes.data(), (int)bytes.size(), &m_Info, 0, false));
  }

  // Setting the state only queues it; the flush carries it to the mirror that the next bind looks
  // at.
  static void SetMipEnable(uint32_t value) {
    M().SetSamplerState(0, SS_MIP_ENABLE, value);
    M().Flush();
  }

  static int Count(const char* name) { return (int)GLFake_Calls(name).size(); }

  GRTextureInfo m_Info;
  std::vector<CGLTexture*> m_Textures;
  // Initialised when the fixture is constructed, which is before SetUp overwrites the globals, so
  // TearDown can restore the earlier size.
  int m_ClientWidth = g_ClientWidth, m_ClientHeight = g_ClientHeight;
  std::vector<std::vector<uint8_t>> m_Sources;
};

// The page never gains mipmaps. If a bind merely compared the mip enable with TEXFLAG_HAS_MIPS,
// the two would disagree for good and the page would be uploaded again at each bind.
TEST_F(GLTextureTest, A4444PageUploadsWithoutMipmapsAndIsNotUploadedAgainUnderMipEnable1) {
  CGLTexture* page = Raw(2, 2, 1);
  EXPECT_EQ(m_Info.width, 2);
  EXPECT_EQ(m_Info.bitsPerPixel, 16);
  EXPECT_EQ(m_Info.kind, 11);
  SetMipEnable(1);
  GLFake_Clear();
  BindTexture(0, page);
  EXPECT_EQ(GLFake_Calls("glTexImage2D"),
            GLLog{"glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, ptr)"});
  EXPECT_EQ(page->flags & (TEXFLAG_FROM_IMAGE | TEXFLAG_HAS_MIPS), 0u);
  // Null goes in between because binding the texture already on the stage is skipped, and the loop
  // would then prove nothing.
  for (int k = 0; k < 3; ++k) {
    BindTexture(0, nullptr);
    BindTexture(0, page);
  }
  EXPECT_EQ(Count("glTexImage2D"), 1);
  EXPECT_EQ(Count("glGenTextures"), 1);
}

TEST_F(GLTextureTest, TheMipEnableDecidesWhetherAnImageTextureIsUploadedWithMipmaps) {
  CGLTexture* image = Raw(4, 2, 0);
  SetMipEnable(0);
  BindTexture(0, image);
  EXPECT_EQ(Count("glTexImage2D"), 1);

  SetMipEnable(1);
  // The stage must be emptied first, or the next bind would be skipped as a repeat and the changed
  // mip enable would go unnoticed.
  BindTexture(0, nullptr);
  GLFake_Clear();
  BindTexture(0, image);
  // Each level halves both sides, with 1 as the floor: 4 x 2, 2 x 1, 1 x 1.
  const GLLog withMips = {
      "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, ptr)",
      "glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, ptr)",
      "glTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, ptr)",
  };
  EXPECT_EQ(GLFake_Calls("glTexImage2D"), withMips);
  // The GL texture is replaced rather than refilled: name 2, from the upload without mipmaps, is
  // deleted.
  EXPECT_EQ(GLFake_Calls("glDeleteTextures"), GLLog{"glDeleteTextures(1, {2})"});
  EXPECT_TRUE(image->flags & TEXFLAG_HAS_MIPS);
  // The magnification filter is logged first, so entry 1 is the minification filter, which must
  // start using the mip levels.
  EXPECT_EQ(GLFake_Calls("glTexParameteri")[1],
            "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR)");

  SetMipEnable(0);
  BindTexture(0, nullptr);
  GLFake_Clear();
  BindTexture(0, image);
  EXPECT_EQ(GLFake_Calls("glTexImage2D"),
            GLLog{"glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, ptr)"});
  EXPECT_FALSE(image->flags & TEXFLAG_HAS_MIPS);
}

TEST_F(GLTextureTest, ASecondBindIsSkippedAndAReleasedTextureUploadsAgain) {
  CGLTexture* image = Raw(2, 2, 0);
  BindTexture(0, image);
  BindTexture(0, image);
  EXPECT_EQ(GLFake_Calls("glBindTexture").back(), "glBindTexture(GL_TEXTURE_2D, 2)");
  const int binds = Count("glBindTexture");
  BindTexture(0, image);
  EXPECT_EQ(Count("glBindTexture"), binds);

  // Releasing must also clear the stage's record of the texture. Otherwise the bind below would
  // count as a repeat and the texture would never be uploaded again.
  ReleaseTextureGL(image);
  EXPECT_EQ(image->glTexture, -1);
  EXPECT_EQ(GL_GetStageTexture(0), nullptr);
  GLFake_Clear();
  BindTexture(0, image);
  EXPECT_EQ(Count("glGenTextures"), 1);
  EXPECT_EQ(Count("glTexImage2D"), 1);
  EXPECT_EQ(GL_GetStageTexture(0), image);
}

TEST_F(GLTextureTest, APvrSourceGivesATextureOfItsHeaderSizeWithoutAnImage) {
  auto& pvr = m_Sources.emplace_back(52, (uint8_t)0);
  // Height comes before width in the header, at bytes 4 and 8, and the tag is at byte 44. The
  // source is 52 bytes of header with no pixels behind it.
  const uint32_t height = 8, width = 16, magic = 0x21525650;
  memcpy(pvr.data() + 4, &height, 4);
  memcpy(pvr.data() + 8, &width, 4);
  memcpy(pvr.data() + 44, &magic, 4);
  CGLTexture* t = Keep(CreateTextureFromData(pvr.data(), (int)pvr.size(), &m_Info, 0, true));
  EXPECT_EQ(m_Info.width, 16);
  EXPECT_EQ(m_Info.height, 8);
  EXPECT_EQ(m_Info.bitsPerPixel, 32);
  BindTexture(0, t);
  EXPECT_EQ(Count("glGenTextures"), 1);
  // A GL name is made but no image is sent to it, so such a texture is bound without contents of
  // its own.
  EXPECT_EQ(Count("glTexImage2D"), 0);
  EXPECT_GE(t->glTexture, 0);
  bool decoded = true;
  int w = 0, h = 0;
  EXPECT_EQ(GetTextureSourcePixels(t, &decoded, &w, &h), nullptr);
}

TEST_F(GLTextureTest, UnknownAndShortSourcesAreRefusedAtUpload) {
  ImageTest::CaptureRelease console;
  const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Creation accepts the bytes and also a null info pointer; the format is rejected later, at the
  // bind. The message shows the first four bytes read as a little-endian number, so 1, 2, 3, 4
  // appear as 04030201.
  CGLTexture* unknown = Keep(CreateTextureFromData(junk, sizeof junk, nullptr, 0, true));
  BindTexture(0, unknown);
  EXPECT_NE(console.text.find("FAILED: Unknown texture format. 04030201\n"), std::string::npos) << console.text;
  EXPECT_EQ(unknown->glTexture, -1);

  uint8_t shortRaw[20] = {};
  // The header promises 100 x 100 pixels of 4 bytes, which is 40000 bytes, while only 4 follow it.
  // The size has to be checked before the upload, or GL would read past the end of the buffer.
  const uint32_t header[4] = {0x20574152, 100, 100, 0};
  memcpy(shortRaw, header, sizeof header);
  CGLTexture* raw = Keep(CreateTextureFromData(shortRaw, sizeof shortRaw, nullptr, 0, true));
  BindTexture(0, raw);
  EXPECT_EQ(raw->glTexture, -1);
  EXPECT_EQ(Count("glTexImage2D"), 0);
  EXPECT_EQ(GLFake_Calls("glBindTexture").back(), "glBindTexture(GL_TEXTURE_2D, 1)");  // drawn white
}

TEST_F(GLTextureTest, SamplerParametersGoOnlyWhenTheGenerationMovedAndOnlyThoseThatDiffer) {
  M().SetSamplerState(0, SS_MAG_FILTER, 1);
  M().Flush();
  CGLTexture* image = Raw(2, 2, 0);
  GLFake_Clear();
  BindTexture(0, image);
  // A new texture is sent all four parameters, even the magnification filter that equals GL's own
  // default, since nothing has yet been recorded for it.
  const GLLog all = {
      "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR)",
      "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)",
      "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)",
      "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE)",
  };
  EXPECT_EQ(GLFake_Calls("glTexParameteri"), all);

  GLFake_Clear();
  BindTexture(0, nullptr);
  BindTexture(0, image);
  SetActiveStage(0);
  EXPECT_EQ(Count("glTexParameteri"), 0);  // the generation has not moved

  M().SetSamplerState(0, SS_ADDRESS_U, 0);
  // Cleared after the state is set and before the flush, so what is logged comes from the flush.
  // It updates the texture already bound, without another bind, and sends just the one parameter
  // that changed.
  GLFake_Clear();
  M().Flush();
  EXPECT_EQ(GLFake_Calls("glTexParameteri"), GLLog{"glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT)"});
}

TEST_F(GLTextureTest, AClippedWriteGoesUpRowByRowFromInsideTheBlock) {
  CGLTexture* t = Keep(CreateTextureFromPixels(nullptr, 16, 16, nullptr));
  // Each pixel holds its own row and column, and the log shows the first pixel of an upload. A
  // value of 0x302 therefore means that the data starts at row 3, column 2.
  uint32_t block[10 * 10];
  for (int row = 0; row < 10; ++row)
    for (int col = 0; col < 10; ++col) block[row * 10 + col] = (uint32_t)(row << 8 | col);
  GLFake_Clear();
  WriteTexturePixels((const uint8_t*)block, t, -2, -3, 10, 10);
  // The 10 x 10 block at (-2, -3) shows 7 rows of 8 pixels, from row 3, column 2 on.
  const GLLog rows = GLFake_Calls("glTexSubImage2D");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], "glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0x302)");
  EXPECT_EQ(rows[6], "glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 6, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0x902)");

  GLFake_Clear();
  // From (12, 10) to the edge of the 16 x 16 texture there is room for 4 columns and 6 rows. A
  // clipped row is shorter than the block's row, so the rows do not lie back to back in memory and
  // go up one at a time.
  WriteTexturePixels((const uint8_t*)block, t, 12, 10, 10, 10);  // clipped on the right and bottom
  EXPECT_EQ(Count("glTexSubImage2D"), 6);
  EXPECT_EQ(GLFake_Calls("glTexSubImage2D")[0],
            "glTexSubImage2D(GL_TEXTURE_2D, 0, 12, 10, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0x0)");
  GLFake_Clear();
  // The block ends at column 13 and row 14, so nothing is clipped and one call can send it whole.
  WriteTexturePixels((const uint8_t*)block, t, 3, 4, 10, 10);
  EXPECT_EQ(GLFake_Calls("glTexSubImage2D"),
            GLLog{"glTexSubImage2D(GL_TEXTURE_2D, 0, 3, 4, 10, 10, GL_RGBA, GL_UNSIGNED_BYTE, 0x0)"});
  GLFake_Clear();
  // Both blocks only touch an edge: one starts at column 16, the other ends at column 0. No pixel
  // overlaps, so no call may be made.
  WriteTexturePixels((const uint8_t*)block, t, 16, 0, 10, 10);
  WriteTexturePixels((const uint8_t*)block, t, -10, 0, 10, 10);
  EXPECT_EQ(Count("glTexSubImage2D"), 0);
}

TEST_F(GLTextureTest, ReadingATextureWithoutStorageOrSourceGivesNull) {
  // Creating the target with the device off leaves it without GL storage. The device is back on
  // for the read, so the null result is down to the texture.
  g_GLDevice.deviceExists = false;
  CGLTexture* target = Keep(CreateBlankTexture(4, 4, 1, kBlankRenderTarget, 6));
  g_GLDevice.deviceExists = true;
  EXPECT_EQ(target->glTexture, -1);
  EXPECT_EQ(ReadTexturePixels(target, 0, 0, 4, 4), nullptr);

  CGLTexture* raw = Raw(3, 2, 0);  // read from its source while it is not in GL
  uint8_t* pixels = ReadTexturePixels(raw, 1, 1, 2, 1);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels[0], 0x7F);
  // The returned buffer belongs to the caller and comes from MemoryManager, so it is freed there.
  MemoryManager::Free(pixels);
  // Columns 2 to 3 of a texture 3 wide: a rectangle that sticks out is refused whole, not clipped.
  EXPECT_EQ(ReadTexturePixels(raw, 2, 1, 2, 1), nullptr);  // not inside the texture
}

TEST_F(GLTextureTest, ASurfaceIsReadFromItsOwnFramebufferInsideItsRectangleOnly) {
  CGLTexture* target = Keep(CreateBlankTexture(8, 4, 1, kBlankRenderTarget, 6));
  ASSERT_EQ(target->framebuffer, 1);
  GLFake_Clear();
  uint8_t* pixels = ReadSurfacePixels(target, 2, 1, 3, 2);
  ASSERT_NE(pixels, nullptr);
  // The surface's framebuffer is bound for the read alone and 0 is bound again afterwards, so a
  // read does not change where later drawing goes.
  EXPECT_EQ(GLFake_Log(), (GLLog{"glPixelStorei(GL_PACK_ALIGNMENT, 4)", "glFlush()",
                                 "glBindFramebuffer(GL_FRAMEBUFFER, 1)", "glFlush()",
                                 "glReadPixels(2, 1, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, ptr)",
                                 "glBindFramebuffer(GL_FRAMEBUFFER, 0)"}));
  // The rows read are 3 pixels wide, so pixel 4 is the second row's second pixel, at x = 3, y = 2.
  // Its second byte holds y in the fake's data; a flipped result would give 1 here.
  EXPECT_EQ(pixels[4 * 4 + 1], 2);  // rows as stored: the second row read is row 2
  MemoryManager::Free(pixels);
  GLFake_Clear();
  // Columns 6 to 8 pass the edge of a surface 8 wide. This and the next four calls must return
  // null before glReadPixels is reached.
  EXPECT_EQ(ReadSurfacePixels(target, 6, 0, 3, 1), nullptr);
  EXPECT_EQ(ReadSurfacePixels(target, -1, 0, 1, 1), nullptr);
  EXPECT_EQ(ReadSurfacePixels(target, 0, 0, 0, 1), nullptr);
  EXPECT_EQ(ReadSurfacePixels(Raw(2, 2, 0), 0, 0, 1, 1), nullptr);  // no framebuffer
  EXPECT_EQ(ReadSurfacePixels(nullptr, 0, 0, 1, 1), nullptr);
  EXPECT_TRUE(GLFake_Calls("glReadPixels").empty());
}

TEST_F(GLTextureTest, ARenderTargetGetsAPackedDepthStencilBufferAndLeavesTheViewportAsItWas) {
  CGLTexture* target = Keep(CreateBlankTexture(32, 16, 1, kBlankRenderTarget | kBlankDepthStencil, 6));
  EXPECT_EQ(target->flags & TEXFLAG_DEPTH_STENCIL, (uint32_t)TEXFLAG_DEPTH_STENCIL);
  EXPECT_EQ(target->framebuffer, 1);
  EXPECT_EQ(target->depthBuffer, 1);
  EXPECT_EQ(GLFake_Calls("glRenderbufferStorage"),
            GLLog{"glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 32, 16)"});
  EXPECT_EQ(GLFake_Calls("glFramebufferRenderbuffer"),
            GLLog{"glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 1)"});
  // Creation moves the viewport and scissor to the new target's size and then back to the 640 x
  // 480 window; a missing second call would leave later drawing confined to 32 x 16.
  EXPECT_EQ(GLFake_Calls("glViewport"), (GLLog{"glViewport(0, 0, 32, 16)", "glViewport(0, 0, 640, 480)"}));
  EXPECT_EQ(GLFake_Calls("glScissor"), (GLLog{"glScissor(0, 0, 32, 16)", "glScissor(0, 0, 640, 480)"}));
  EXPECT_EQ(GLFake_Calls("glBindFramebuffer"),
            (GLLog{"glBindFramebuffer(GL_FRAMEBUFFER, 1)", "glBindFramebuffer(GL_FRAMEBUFFER, 0)"}));

  CGLTexture* plain = Keep(CreateBlankTexture(8, 8, 1, kBlankRenderTarget, 6));
  EXPECT_EQ(plain->depthBuffer, -1);
  // A zero side still yields an object that can be freed, but one with neither a GL texture nor
  // pixels.
  CGLTexture* empty = Keep(CreateBlankTexture(0, 8, 1, kBlankRenderTarget, 6));
  EXPECT_EQ(empty->glTexture, -1);
  EXPECT_EQ(empty->pixels, nullptr);
}

TEST_F(GLTextureTest, TheStackHoldsAHundredEntriesAndExtraSlotsNeedARenderTarget) {
  CGLTexture* target = Keep(CreateBlankTexture(8, 8, 1, kBlankRenderTarget, 6));
  CGLTexture* extra = Keep(CreateBlankTexture(8, 8, 1, kBlankRenderTarget, 6));
  GLFake_Clear();
  // Nothing has been pushed yet, so there is no render target to add slot 2 to. The call still
  // returns 1, but it makes no GL call and records nothing. Slot 4 is outside the range and
  // returns 0.
  EXPECT_EQ(AttachTarget(2, extra), 1);
  EXPECT_EQ(Count("glFramebufferTexture2D"), 0);
  EXPECT_FALSE(FBStack_IsTopTarget(extra));
  EXPECT_EQ(AttachTarget(4, extra), 0);

  for (int k = 0; k < kFBStackMaxDepth; ++k) ASSERT_TRUE(FBStack_Push());
  EXPECT_FALSE(FBStack_Push());
  EXPECT_EQ(FBStack_GetDepth(), 100);
  AttachTarget(0, target);
  EXPECT_EQ(g_GLDevice.yFlip, -1);
  AttachTarget(2, extra);
  // 36064 is GL_COLOR_ATTACHMENT0 and 36066 is GL_COLOR_ATTACHMENT2: the unused slot 1 is left out
  // of the list, not sent as an empty entry.
  EXPECT_EQ(GLFake_Calls("glDrawBuffers").back(), "glDrawBuffers(2, {36064, 36066})");
  EXPECT_TRUE(FBStack_IsTopTarget(extra));
  g_ClientWidth = 800;  // the window was resized while a target was on top
  for (int k = 0; k < kFBStackMaxDepth; ++k) ASSERT_TRUE(FBStack_Pop());
  EXPECT_FALSE(FBStack_Pop());
  EXPECT_EQ(g_GLDevice.yFlip, 1);
  EXPECT_EQ(FB_GetCurrent(), 0);
  // The size is taken from the window as it is at the last pop, 800, and not from the 640 in force
  // when the stack was pushed.
  EXPECT_EQ(g_GLDevice.targetWidth, 800);
  EXPECT_EQ(g_GLDevice.targetHeight, 480);
}

}  // namespace
