// The OpenGL device on the fake GL: its set-up and the capability probe, frames, the
// viewport's flip, clears and the reads of the window's rows.
#include "graphics/gl_backend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fake_gl_fixture.h"
#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_framebuffer.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/matrix.h"
#include "graphics/vertex_batch.h"
#include "platform/memory.h"
#include "texture/image_test_data.h"

namespace {

// Runs the device code over a fake GL that records each call as text, so the tests check which
// calls are made, with what arguments and in what order, instead of looking at pixels. The fixture
// fakes a 640 x 480 window and device, builds the built-in programs and settles before each test;
// the numbers in the expected calls follow from that size. A test typically clears the log,
// performs one operation and compares the log or the calls of one name. The device record and the
// render states are globals shared with the code under test, so tests that alter the matrices or
// the framebuffer stack reset them.
class GLDeviceTest : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    g_ClientWidth = 640;
    g_ClientHeight = 480;
    // The device record is filled in by hand, without creating a device, so only the test of
    // GL_CreateDevice sees that function's calls.
    g_GLDevice.deviceExists = true;
    g_GLDevice.targetWidth = 640;
    g_GLDevice.targetHeight = 480;
    CreateBuiltinPrograms();
    // Comes last so that the set-up's own calls do not remain: the viewport test compares the
    // whole log from its first operation.
    Settle();
  }
  void TearDown() override {
    // The programs and the batch are released before the base class tears down the GL underneath
    // them.
    FreePrograms();
    Batch_Free();
    g_ClientWidth = m_ClientWidth;
    g_ClientHeight = m_ClientHeight;
    FakeGLTest::TearDown();
  }

  // Resets the stored ids and the program in use along with the freeing, so that neither refers to
  // a freed program. The device-creation test also calls it first, to let GL_CreateDevice start
  // without the fixture's programs.
  static void FreePrograms() {
    Programs_FreeAll();
    ResetBuiltinProgramIds();
    Program_ResetInUse();
  }

  static std::string Probe() {
    ImageTest::CaptureRelease console;
    GL_ProbeCapabilities();
    return console.text;
  }

  // One untextured triangle waiting in the batch.
  static void PendTriangle() {
    // The vertices are zeroed because only the resulting draw call matters; a flush shows up as
    // one glDrawArrays.
    auto* v = (VertexPosColour*)AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyPosColour, 3);
    memset(v, 0, 3 * sizeof *v);
  }

  // Whether the calls appear in this order, one right after the other.
  static bool InSequence(const GLLog& log, const GLLog& run) {
    // std::search wants the run unbroken, so one extra call in between makes this false.
    return std::search(log.begin(), log.end(), run.begin(), run.end()) != log.end();
  }

  // Initialised when the fixture object is built, before SetUp overwrites the globals, so these
  // hold the values that TearDown puts back.
  int m_ClientWidth = g_ClientWidth, m_ClientHeight = g_ClientHeight;
};

TEST_F(GLDeviceTest, TheProbeLogsTheVersionsAndReadsTheLimits) {
  const std::string log = Probe();
  // The text is compared whole, so an added, missing or reordered line of the probe's output fails
  // here.
  EXPECT_EQ(log,
            "OpenGL: version string 2.1 Fake\n"
            "OpenGL: vendor string Fake\n"
            "OpenGL GLSL: version string 1.20\n"
            "Extensions:\nGL_EXT_texture_filter_anisotropic\n"
            "Anisotropic filtering supported, max aniso 16\n");
  EXPECT_EQ(g_GLDevice.maxTextureSize, 8192);
  EXPECT_EQ(GetMaxTextureSize(), 8192);
  EXPECT_TRUE(g_GLDevice.anisotropySupported);
  EXPECT_EQ(g_GLDevice.maxAnisotropy, 16);
}

TEST_F(GLDeviceTest, ANullExtensionListReadsAsNoneAndANullGLSLVersionAsZero) {
  GLFake_SetString(GL_EXTENSIONS, nullptr);
  GLFake_SetString(GL_SHADING_LANGUAGE_VERSION, nullptr);
  const std::string log = Probe();
  // A null string from GL must not stop the probe: the version falls back to 0 and the extension
  // list prints as an empty line.
  EXPECT_NE(log.find("Error finding GLSL version, using 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Extensions:\n\n"), std::string::npos) << log;
  EXPECT_FALSE(g_GLDevice.anisotropySupported);
  // Without the extension the maximum is 1, not 0.
  EXPECT_EQ(g_GLDevice.maxAnisotropy, 1);
}

TEST_F(GLDeviceTest, AnisotropyCountsOnlyWhenTheDriverTakesTheParameter) {
  // An error left from before the probe does not count against the driver.
  GLFake_SetNextError(GL_INVALID_OPERATION);
  Probe();
  EXPECT_TRUE(g_GLDevice.anisotropySupported);

  // Puts back what the first probe changed, so that the checks below speak for the second probe
  // alone.
  g_GLDevice.anisotropySupported = false;
  g_GLDevice.maxAnisotropy = 1;
  // The extension is still listed here, but the parameter is refused, and that alone must keep the
  // feature off and its log line unprinted.
  GLFake_RefuseTexParameter(GL_TEXTURE_MAX_ANISOTROPY_EXT);
  const std::string log = Probe();
  EXPECT_FALSE(g_GLDevice.anisotropySupported);
  EXPECT_EQ(g_GLDevice.maxAnisotropy, 1);
  EXPECT_EQ(log.find("Anisotropic"), std::string::npos) << log;
}

TEST_F(GLDeviceTest, TheDeviceSetsGLsFixedStateAndReadsItsFlags) {
  // Kept aside because creating the device can change these globals; the last two lines restore
  // them.
  const int deviceW = g_DeviceWidth, deviceH = g_DeviceHeight;
  WindowScreenScope screen;
  ImageTest::CaptureRelease console;
  FreePrograms();
  GLFake_Clear();
  ASSERT_TRUE(GL_CreateDevice(640, 480, kDeviceFlagInterpolate | kDeviceFlagKeepAspect));
  const GLLog log = GLFake_Log();
  ASSERT_GE(log.size(), 7u);
  // Only the first seven calls are pinned down, in order; whatever creation sends after them is
  // left free.
  const GLLog setUp(log.begin(), log.begin() + 7);
  EXPECT_EQ(setUp, (GLLog{"glDepthRange(0, 1)", "glEnable(GL_SCISSOR_TEST)", "glDisable(GL_BLEND)",
                          "glDisable(GL_CULL_FACE)", "glDisable(GL_STENCIL_TEST)", "glDisable(GL_DITHER)",
                          "glDepthFunc(GL_LEQUAL)"}));
  EXPECT_TRUE(g_GLDevice.interpolateFlag);
  EXPECT_TRUE(g_GLDevice.keepAspectFlag);
  EXPECT_EQ(g_GLDevice.maxTextureSize, 8192);
  EXPECT_NE(console.text.find("This is where it would have set them"), std::string::npos);
  // The white texture lives from creation to GL_Shutdown, after which the getter returns null
  // again.
  EXPECT_NE(GL_GetWhiteTexture(), nullptr);
  GL_Shutdown();
  EXPECT_EQ(GL_GetWhiteTexture(), nullptr);
  g_DeviceWidth = deviceW;
  g_DeviceHeight = deviceH;
}

TEST_F(GLDeviceTest, TheViewportAndScissorCountRowsFromTheBottomOnlyOnTheBackBuffer) {
  GL_SetViewport(0, 0, 100, 50);
  // The y given counts from the top, and GL's from the bottom: 480 - 0 - 50 = 430. The scissor
  // follows the viewport exactly.
  EXPECT_EQ(GLFake_Log(),
            (GLLog{"glEnable(GL_SCISSOR_TEST)", "glViewport(0, 430, 100, 50)", "glScissor(0, 430, 100, 50)"}));
  GLFake_Clear();
  // A flip of -1 means a render target, where y = 20 goes to GL unchanged.
  g_GLDevice.yFlip = -1;
  GL_SetViewport(10, 20, 100, 50);
  EXPECT_EQ(GLFake_Calls("glViewport"), GLLog{"glViewport(10, 20, 100, 50)"});
  const int want[4] = {10, 20, 100, 50};
  EXPECT_EQ(memcmp(g_GLDevice.viewport, want, sizeof want), 0);
}

TEST_F(GLDeviceTest, AClearOfTheWholeTargetTurnsTheScissorOffEvenWithItsSidesSwapped) {
  g_GLDevice.targetWidth = 800;
  g_GLDevice.targetHeight = 480;
  struct Case {
    int w, h;
    bool whole;
  };
  // 480 x 800 matches the 800 x 480 target with its sides swapped and counts as whole; 800 x 800
  // covers more than the target but matches neither way round, so its scissor stays on.
  for (const Case& c : {Case{800, 480, true}, Case{480, 800, true}, Case{100, 50, false}, Case{800, 800, false}}) {
    GL_SetViewport(0, 0, c.w, c.h);
    // Drops the viewport's own calls, which include enabling the scissor, so the log holds just
    // the clear.
    GLFake_Clear();
    GL_Clear(0xFF000000u, 0, CLEAR_COLOUR, 1.0f);
    const GLLog log = GLFake_Log();
    // glClear obeys the scissor, so it must be off during a whole clear and back on straight
    // after; 0x4000 is the colour buffer bit.
    const bool scissorOff =
        InSequence(log, {"glDisable(GL_SCISSOR_TEST)", "glClear(0x4000)", "glEnable(GL_SCISSOR_TEST)"});
    EXPECT_EQ(scissorOff, c.whole) << c.w << " x " << c.h;
    EXPECT_EQ(GLFake_Calls("glClear"), GLLog{"glClear(0x4000)"});
  }
}

TEST_F(GLDeviceTest, AClearTakesItsColourFromTheWordAndItsBuffersFromTheFlags) {
  GL_Clear(0x80FF0000u, 7, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL, 0.25f);
  // The word holds alpha, blue, green, red from the top byte down: 0x80FF0000 gives red 0, green
  // 0, blue 1 and alpha 128 / 255 = 0.501961.
  EXPECT_EQ(GLFake_Calls("glClearColor"), GLLog{"glClearColor(0, 0, 1, 0.501961)"});
  // The 0.25 passed above does not appear here: glClearDepth is given 1.
  EXPECT_EQ(GLFake_Calls("glClearDepth"), GLLog{"glClearDepth(1)"});
  EXPECT_EQ(GLFake_Calls("glClearStencil"), GLLog{"glClearStencil(7)"});
  // The mask is colour 0x4000, stencil 0x400 and depth 0x100 added together.
  EXPECT_EQ(GLFake_Calls("glClear"), GLLog{"glClear(0x4500)"});
  // The states the clear needed are put back, to reach GL at the next flush.
  EXPECT_EQ(M().depth, 0);
  EXPECT_EQ(M().GetRenderState(RS_STENCIL_ENABLE), 0u);
  EXPECT_NE(M().anyDirty, 0u);
}

TEST_F(GLDeviceTest, FlagsWithoutABufferClearNothingButFlushAndNoFlagsDoNothing) {
  PendTriangle();
  // Flag 4 names neither colour nor depth and stencil, yet a nonzero flag word is enough to draw
  // the waiting triangle and send the clear's states.
  GL_Clear(0xFF000000u, 0, 4, 1.0f);
  const GLLog log = GLFake_Log();
  EXPECT_EQ(GLFake_Calls("glDrawArrays").size(), 1u);
  EXPECT_TRUE(GLFake_Calls("glClear").empty());
  EXPECT_EQ(GLFake_Calls("glEnable"), GLLog{"glEnable(GL_STENCIL_TEST)"});  // the clear's states were sent
  EXPECT_EQ(M().depth, 0);

  // Queues another triangle, since the call above drew the first; with no flags at all this one
  // must stay in the batch.
  PendTriangle();
  GLFake_Clear();
  GL_Clear(0xFF000000u, 0, 0, 1.0f);
  EXPECT_TRUE(GLFake_Log().empty());
  EXPECT_EQ(Batch_State().primitive, PRIM_TRIANGLE_LIST);  // still waiting
}

TEST_F(GLDeviceTest, TheQuadClearDrawsAStripOverClipSpaceAndPutsTheMatricesBack) {
  Matrix_Reset();
  Matrix44 world = kIdentityMatrix;
  // Item 12 is the x translation; 5 is a marker that would be lost if the clear left its own
  // matrix in place.
  world.m[12] = 5;
  SetMatrix(MATRIX_WORLD, world);
  // Makes GL_Clear draw four vertices as a strip instead of calling glClear, so it needs the
  // matrices for itself for the length of that draw.
  g_GLDevice.quadClear = true;
  GLFake_Clear();
  GL_Clear(0xFF00FF00u, 0, CLEAR_COLOUR, 0.5f);
  EXPECT_EQ(GLFake_Calls("glDrawArrays"), GLLog{"glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)"});
  EXPECT_TRUE(GLFake_Calls("glClear").empty());
  Matrix44 after;
  GetMatrix(MATRIX_WORLD, &after);
  EXPECT_EQ(after.m[12], 5.0f);
  EXPECT_EQ(M().depth, 0);
  Matrix_Reset();
}

TEST_F(GLDeviceTest, ReadRowsComeBackTopFirst) {
  // Rows 10 and 11 from the top are GL's rows 469 and 468, so the read starts at the lower one:
  // 480 - 10 - 2 = 468.
  uint8_t* two = ReadScreenPixels(3, 10, 2, 2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(GLFake_Calls("glReadPixels"), GLLog{"glReadPixels(3, 468, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, ptr)"});
  // The fake fills each pixel with its framebuffer x and y: the top row is GL's row 469.
  const uint8_t want[16] = {3, 469 & 255, 0, 255, 4, 469 & 255, 0, 255, 3, 468 & 255, 0, 255, 4, 468 & 255, 0, 255};
  EXPECT_EQ(memcmp(two, want, sizeof want), 0);
  MemoryManager::Free(two);

  // The window's bottom row is GL's row 480 - 479 - 1 = 0, and with a single row there is nothing
  // to reorder.
  uint8_t* one = ReadScreenPixels(0, 479, 2, 1);
  ASSERT_NE(one, nullptr);
  const uint8_t row[8] = {0, 0, 0, 255, 1, 0, 0, 255};
  EXPECT_EQ(memcmp(one, row, sizeof row), 0);
  MemoryManager::Free(one);

  // An empty or negative size gives null, so there is no buffer to free.
  EXPECT_EQ(ReadScreenPixels(0, 0, 0, 4), nullptr);
  EXPECT_EQ(ReadScreenPixels(0, 0, 4, -1), nullptr);
}

// Only the target holds pixels: a rectangle partly past an edge reads 0 there, and one wholly
// outside, however far, reads nothing and never reaches GL with a wrapped row.
TEST_F(GLDeviceTest, ReadsPastTheTargetsEdgesReadZeroOrNothing) {
  GLFake_Clear();
  // Of columns -1 and 0 and rows 478 to 480, only column 0 of rows 478 and 479 lies inside, hence
  // a 1 x 2 read at GL's row 0.
  uint8_t* corner = ReadScreenPixels(-1, 478, 2, 3);  // a column left of the window, a row below it
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(GLFake_Calls("glReadPixels"), GLLog{"glReadPixels(0, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, ptr)"});
  // Two pixels to a row: the left one lies outside and is all zero, alpha included. Row 478 is
  // GL's row 1 and row 479 its row 0; the row below the window is zero throughout.
  const uint8_t want[24] = {0, 0, 0, 0, 0, 1, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(corner, want, sizeof want), 0);
  MemoryManager::Free(corner);

  // The extreme values would overflow a 32-bit sum such as INT32_MAX + 1. The last three only
  // touch an edge: column 640, row 480, and a rectangle from -2 that ends just before column 0.
  struct Row {
    int x, y, w, h;
  } outside[] = {{1, INT32_MIN, 1, 1}, {INT32_MIN, 1, 1, 1}, {1, INT32_MAX, 1, 1}, {INT32_MAX, 1, 1, 1},
                 {INT32_MAX - 1, 0, 4, 1}, {640, 0, 1, 1}, {0, 480, 1, 1}, {-2, 0, 2, 1}};
  GLFake_Clear();
  for (const Row& r : outside) EXPECT_EQ(ReadScreenPixels(r.x, r.y, r.w, r.h), nullptr) << r.x << "," << r.y;
  g_GLDevice.yFlip = -1;  // an 8 x 8 render target
  g_GLDevice.targetWidth = g_GLDevice.targetHeight = 8;
  EXPECT_EQ(ReadScreenPixels(1, 8, 1, 1), nullptr);
  EXPECT_EQ(ReadScreenPixels(8, 1, 1, 1), nullptr);
  EXPECT_TRUE(GLFake_Calls("glReadPixels").empty());
  // The last pixel of the target is read at row 7 itself; counted from the bottom it would have
  // been row 0.
  uint8_t* last = ReadScreenPixels(7, 7, 1, 1);
  EXPECT_EQ(GLFake_Calls("glReadPixels"), GLLog{"glReadPixels(7, 7, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, ptr)"});
  MemoryManager::Free(last);
  g_GLDevice.yFlip = 1;
  g_GLDevice.targetWidth = 640;
  g_GLDevice.targetHeight = 480;
}

TEST_F(GLDeviceTest, FramesDoNotNest) {
  GL_EndFrame();  // no frame open: nothing, not even a flush
  EXPECT_TRUE(GLFake_Log().empty());
  GL_BeginFrame();
  EXPECT_TRUE(g_GLDevice.frameOpen);
  GLFake_Clear();
  // Beginning again while a frame is open makes no GL call.
  GL_BeginFrame();
  EXPECT_TRUE(GLFake_Log().empty());
  PendTriangle();
  GL_EndFrame();
  EXPECT_FALSE(g_GLDevice.frameOpen);
  EXPECT_EQ(GLFake_Calls("glDrawArrays").size(), 1u);
  // A primitive of -1 means that nothing waits in the batch: ending the frame has drawn the
  // triangle.
  EXPECT_EQ(Batch_State().primitive, -1);
  EXPECT_EQ(GL_GetActiveStage(), 0);
}

TEST_F(GLDeviceTest, ACopyDrawsIntoTheTargetsFramebufferAndPutsTheViewBack) {
  FBStack_Reset();
  CreateWhiteTexture();
  CGLTexture* target = CreateBlankTexture(64, 32, 1, kBlankRenderTarget, 6);
  const uint8_t grey[4 * 4] = {9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255};
  CGLTexture* source = CreateTextureFromPixels(grey, 2, 2, nullptr);
  // A viewport smaller than the window makes it visible whether the copy restores this one or just
  // a full-size one.
  GL_SetViewport(0, 0, 100, 50);
  Matrix_Reset();
  Matrix44 world = kIdentityMatrix;
  world.m[12] = 7;
  SetMatrix(MATRIX_WORLD, world);
  // Settled so that the copy's framebuffer bind is the first call in the log.
  Settle();
  CopyTextureToTarget(target, 4, 2, source, 1, 0, 1, 2);
  const GLLog log = GLFake_Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "glBindFramebuffer(GL_FRAMEBUFFER, " + std::to_string(target->framebuffer) + ")");
  // The view covers the whole 64 x 32 target, with y left unflipped.
  EXPECT_TRUE(InSequence(log, {"glViewport(0, 0, 64, 32)", "glScissor(0, 0, 64, 32)"}));
  EXPECT_EQ(GLFake_Calls("glDrawArrays"), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 6)"});
  // The restored viewport is already flipped for the window, 480 - 50 = 430, although framebuffer
  // 0 is bound only after it.
  EXPECT_TRUE(InSequence(log, {"glEnable(GL_SCISSOR_TEST)", "glViewport(0, 430, 100, 50)",
                               "glScissor(0, 430, 100, 50)", "glBindFramebuffer(GL_FRAMEBUFFER, 0)"}));
  EXPECT_EQ(log.back(), "glBindFramebuffer(GL_FRAMEBUFFER, 0)");
  EXPECT_EQ(g_GLDevice.yFlip, 1);
  Matrix44 after;
  GetMatrix(MATRIX_WORLD, &after);
  EXPECT_EQ(after.m[12], 7.0f);

  GLFake_Clear();
  // The source was created from plain pixels and cannot be drawn into, and the next call has no
  // source at all; both have to return before any GL call.
  CopyTextureToTarget(source, 0, 0, target, 0, 0, 1, 1);  // no framebuffer to draw into
  CopyTextureToTarget(target, 0, 0, nullptr, 0, 0, 1, 1);
  EXPECT_TRUE(GLFake_Log().empty());
  FreeTexture(source);
  FreeTexture(target);
  FreeWhiteTexture();
  FBStack_Reset();
  Matrix_Reset();
}

}  // namespace
