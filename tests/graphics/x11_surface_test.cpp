// Surfaces on Mesa's software GL: ids, the target stack and its errors, drawing into a surface
// and drawing it, grabbing, pixel reads, copies, PNG files and the application surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "buffer/buffer_table.h"
#include "graphics/buffer_graphics_builtins.h"
#include "graphics/camera.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_framebuffer.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/primitives.h"
#include "graphics/render_state.h"
#include "graphics/surface.h"
#include "graphics/vertex_batch.h"
#include "lang/js_test_support.h"
#include "layer/room_draw.h"
#include "linux/x11_support.h"
#include "platform/debug_messages.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "runner/room.h"
#include "sprite/sprite.h"
#include "support/display.h"
#include "support/golden.h"
#include "support/temp_dir.h"
#include "texture/bitmap.h"
#include "texture/image_test_data.h"
#include "texture/png.h"
#include "texture/texture.h"
#include "value/builtin_call_support.h"
#include "value/game_header.h"
#include "value/value_test_support.h"

namespace x11_surface_test {

namespace {

// Side of the window and so of its back buffer. Coordinates and expected matrix values below are
// worked out from 64, and the goldens are compared at this size.
constexpr int kWindowSide = 64;
// Transparent black, all four bytes zero. It stands for an untouched or cleared texel, and differs
// from kBlack in the alpha byte alone, so comparisons of whole words tell the two apart.
constexpr uint32_t kClear = 0x00000000u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFF0000FFu;  // a<<24 | b<<16 | g<<8 | r
constexpr uint32_t kGreen = 0xFF00FF00u;
// Half-transparent colours, alpha 0x80 = 128. They show whether a path keeps alpha, drops it or
// blends with it, which opaque colours would hide.
constexpr uint32_t kHalfBlue = 0x80FF0000u;
constexpr uint32_t kHalfRed = 0x800000FFu;

// Compared whole with the raised message, capital letter included. A full framebuffer stack raises
// nearly the same text starting with a small s, so the first letter tells which of the two stacks
// refused.
const char* const kStackFull =
    "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";
const char* const kUnbalanced = "Unbalanced surface stack. you are trying to pop a surface that has not been set.";

// Runs the surface builtins and the Surface_ functions against a real GL window, then checks
// pixels, stack depths and device state. Two stacks are in play: the surface stack, which counts
// each target set, and the framebuffer stack (FBStack), which holds the state to restore. With no
// display, SetUp stops early and m_Ready stays false, so a test that touches GL has to begin with
// REQUIRE_GL.
class X11Surface : public JSTest {
 protected:
  void SetUp() override {
    JSTest::SetUp();
    int32_t id;
    // The name lookup keeps the builtins from being registered twice when they are already in the
    // table. This stands before the display check because the test of their order and argument
    // counts has no REQUIRE_GL and needs the table even without a display.
    if (!FunctionId_FromName("surface_create", &id)) Surface_RegisterBuiltins();
    if (!TestSupport::EnsureDisplay()) return;
    TestSupport::PinSoftwareRenderer();
    // Mesa reads these overrides from the environment when a context is made, so they have to be
    // set before the window and device are created.
    setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
    setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
    m_Bundle = std::make_unique<X11Test::TempBundle>();
    m_Window = std::make_unique<X11Test::GameWindow>(kWindowSide, kWindowSide, 0);
    m_Ready = GR_D3D_Init(kWindowSide, kWindowSide, 0);
    // Filter 0 is nearest sampling. With blending between texels, the scaled and turned draws
    // would have mixed edges and the exact pixel and golden comparisons would fail.
    g_RenderStateManager.SetSamplerState(0, SS_MAG_FILTER, 0);
    g_RenderStateManager.SetSamplerState(0, SS_MIN_FILTER, 0);
  }
  void TearDown() override {
    // Surfaces own textures, so they are released while the GL device is still up; GL_Shutdown
    // follows further down. The globals in between are shared by the tests of one process and are
    // put back whether or not the device was ready.
    Surface_Shutdown();
    FBStack_Reset();
    g_GameHeader.newFormat = false;
    g_CameraManager.Clear();
    g_DefaultCameraId = -1;
    g_InGUIPass = false;
    g_AppSurfaceWidth = m_AppSurfaceWidth, g_AppSurfaceHeight = m_AppSurfaceHeight;
    if (m_Ready) {
      GL_Shutdown();
      GR_Shutdown();
    }
    // Reverse order of SetUp: the device is already shut down, then the window goes, then the
    // bundle it was started with.
    m_Window.reset();
    m_Bundle.reset();
    JSTest::TearDown();
  }

  static double Number(const char* name, std::initializer_list<double> values) {
    return CallRealBuiltin(name, values);
  }
  // The message of the runtime error the call raised, "" when none.
  static std::string Error(const char* name, std::initializer_list<double> values) {
    // Makes the call for real, so its effects stay, and drops its result. A test that needs both
    // the absence of an error and the value has to call twice, once here and once through Number.
    return RaisedMessage([&] { CallRealBuiltin(name, values); });
  }

  // An untextured quad over [x0, x1) x [y0, y1) in the current target.
  static void Quad(float x0, float y0, float x1, float y1, uint32_t colour) {
    // Six vertices make two triangles that share the diagonal from (x0, y0) to (x1, y1). The flush
    // at the end sends them while the intended target is still set, so a test may switch targets
    // right after the call.
    auto* v = (VertexPosColour*)AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyPosColour, 6);
    const float c[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 6; ++i) v[i] = {c[i][0], c[i][1], 0.0f, colour};
    FlushBatch();
  }

  // Fills the surface with the colour, opaque or not, without blending.
  static void Fill(int32_t id, uint32_t colour) {
    // A clear writes the colour word as it is, alpha included, where a quad would go through the
    // blend state. A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(Surface_SetTarget(0, id));
    GL_Clear(colour, 0, CLEAR_COLOUR, 1.0f);
    ASSERT_TRUE(Surface_ResetTarget());
  }

  // Reads four bytes as one word. On a little-endian machine the r byte lands in the low bits,
  // which matches the a<<24 | b<<16 | g<<8 | r constants. For width 64, pixel (2, 2) starts at
  // byte (2 * 64 + 2) * 4 = 520.
  static uint32_t Pixel(const uint8_t* rgba, int width, int x, int y) {
    uint32_t word;
    memcpy(&word, rgba + (y * width + x) * 4, 4);
    return word;
  }

  std::unique_ptr<X11Test::TempBundle> m_Bundle;
  std::unique_ptr<X11Test::GameWindow> m_Window;
  bool m_Ready = false;
  // Initialised when the fixture is constructed, before SetUp runs, so these hold the sizes from
  // before the test changed anything. TearDown writes them back.
  int32_t m_AppSurfaceWidth = g_AppSurfaceWidth, m_AppSurfaceHeight = g_AppSurfaceHeight;
};

// A macro and not a function, because the return inside ASSERT_TRUE must leave the test body
// itself. From a helper function the test would carry on without a device.
#define REQUIRE_GL()      \
  do {                    \
    REQUIRE_DISPLAY();    \
    ASSERT_TRUE(m_Ready); \
  } while (0)

// Expects the id counter to stand at 0 when the test starts. Ids 0 and 1 are given, 0 is freed,
// and the next surface gets 2: a stale id held by a script can't come to mean another surface.
TEST_F(X11Surface, IdsGrowFromZeroAndAFreedIdIsNotGivenAgain) {
  REQUIRE_GL();
  EXPECT_EQ(Number("surface_create", {8, 8}), 0);
  EXPECT_EQ(Number("surface_create", {8, 4}), 1);
  EXPECT_EQ(Number("surface_get_height", {1}), 4);
  Number("surface_free", {0});
  EXPECT_EQ(Number("surface_exists", {0}), 0);
  EXPECT_EQ(Number("surface_get_width", {0}), -1);
  EXPECT_EQ(Number("surface_create", {8, 8}), 2);
  EXPECT_EQ(Error("surface_create", {0, 8}), "Can't create a surface with either a width or height of 0");
  EXPECT_EQ(Error("surface_create_ext", {8, 8, 0}), "surface_create_ext() not supported");
  // A surface larger than the driver takes is not made.
  EXPECT_EQ(Surface_Create(GetMaxTextureSize() + 1, 8, -1), -1);
  // At this level a bad size answers -1, while the builtin raises an error for a zero side.
  EXPECT_EQ(Surface_Create(-4, 8, -1), -1);

  EXPECT_EQ(Number("surface_get_target_ext", {4}), -1);
  // The first call shows that no error is raised, the second that the answer is 0. The depth of 0
  // at the end shows that neither of them, nor the refused surface_set_target, left an entry
  // behind.
  EXPECT_EQ(Error("surface_set_target_ext", {4, 2}), "");
  EXPECT_EQ(Number("surface_set_target_ext", {4, 2}), 0);
  EXPECT_EQ(Error("surface_set_target", {7}), "Trying to set a surface target that does not exist.");
  EXPECT_EQ(Surface_GetStackDepth(), 0);
}

TEST_F(X11Surface, SeventeenTargetsNestAndTheStackRefusesTheEighteenthAndOnePopTooMany) {
  REQUIRE_GL();
  const int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(4, 4, -1);
  // The two surfaces alternate because setting the current target again adds no framebuffer entry.
  // With a single surface the framebuffer depth would stay at 1 and the check after the loop would
  // fail.
  for (int k = 0; k < kSurfaceStackDepth; ++k) ASSERT_EQ(Number("surface_set_target", {double(k % 2 ? b : a)}), 1);
  EXPECT_EQ(FBStack_GetDepth(), kSurfaceStackDepth);
  EXPECT_EQ(Error("surface_set_target", {double(b)}), kStackFull);
  // The refused push must leave the depth as it was, or the loop of resets below would not bring
  // the stack back to exactly empty.
  EXPECT_EQ(Surface_GetStackDepth(), kSurfaceStackDepth);
  for (int k = 0; k < kSurfaceStackDepth; ++k) ASSERT_EQ(Number("surface_reset_target", {}), 1);
  EXPECT_EQ(Error("surface_reset_target", {}), kUnbalanced);
  EXPECT_EQ(FBStack_GetDepth(), 0);
  EXPECT_EQ(g_GLDevice.yFlip, 1);
  EXPECT_EQ(Number("surface_get_target", {}), -1);
}

// Two entries on the surface stack share one framebuffer entry here. The pops still have to match
// the sets one for one, but just the outer pop has saved state to put back.
TEST_F(X11Surface, SettingTheCurrentTargetAgainPushesAnEntryWhosePopRestoresNothing) {
  REQUIRE_GL();
  const int32_t a = Surface_Create(8, 8, -1);
  ASSERT_TRUE(Surface_SetTarget(0, a));
  ASSERT_TRUE(Surface_SetTarget(0, a));
  EXPECT_EQ(Surface_GetStackDepth(), 2);
  EXPECT_EQ(FBStack_GetDepth(), 1);
  // An odd viewport used as a marker. After the inner pop its width of 3 is still there; after the
  // outer pop the viewport is the whole window again, {0, 0, 64, 64}.
  GR_SetViewport(1, 2, 3, 4);
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(g_GLDevice.viewport[2], 3);  // nothing restored
  EXPECT_EQ(Surface_GetTarget(), a);
  EXPECT_EQ(FBStack_GetDepth(), 1);
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(Surface_GetTarget(), -1);
  EXPECT_EQ(FBStack_GetDepth(), 0);
  const int window[4] = {0, 0, kWindowSide, kWindowSide};
  EXPECT_EQ(memcmp(g_GLDevice.viewport, window, sizeof window), 0);
}

// Surface a is buried under b, so a check of the current target alone would let it be resized or
// freed, and the later pop would return to a surface that had changed or gone. c was not pushed
// and may be resized at once.
TEST_F(X11Surface, ASurfaceOnTheStackIsNeitherResizedNorFreedEvenInASavedEntry) {
  REQUIRE_GL();
  const int32_t a = Surface_Create(8, 8, -1), b = Surface_Create(8, 8, -1), c = Surface_Create(8, 8, -1);
  ASSERT_TRUE(Surface_SetTarget(0, a));
  ASSERT_TRUE(Surface_SetTarget(0, b));  // a is only in the saved slots now
  const std::string inUse = "Surface in use via surface_set_target(). It can not be ";
  EXPECT_EQ(Error("surface_resize", {double(a), 16, 16}), inUse + "resized until it has been removed from the surface stack.");
  EXPECT_EQ(Error("surface_free", {double(a)}), inUse + "freed until it has been removed from the surface stack.");
  EXPECT_EQ(Number("surface_get_width", {double(a)}), 8);
  EXPECT_EQ(Number("surface_resize", {double(c), 16, 12}), 1);
  EXPECT_EQ(Number("surface_get_width", {double(c)}), 16);
  EXPECT_EQ(Number("surface_get_height", {double(c)}), 12);
  EXPECT_EQ(Error("surface_resize", {99, 16, 16}), "Surface does not exist");
  EXPECT_EQ(Error("surface_resize", {double(c), 8193, 16}), "Invalid surface dimensions");
  ASSERT_TRUE(Surface_ResetTarget());
  ASSERT_TRUE(Surface_ResetTarget());
  // The refusal lasts just as long as the entry: with both targets popped, the same surface can be
  // resized.
  EXPECT_EQ(Number("surface_resize", {double(a), 4, 4}), 1);
}

TEST_F(X11Surface, AFramebufferPushThatFailsTakesTheSurfaceEntryBack) {
  REQUIRE_GL();
  const int32_t a = Surface_Create(8, 8, -1);
  // Fills the framebuffer stack directly and leaves the surface stack empty. The set below then
  // passes the surface stack's own check and fails one step later, which is the case wanted here.
  int pushed = 0;
  while (FBStack_Push()) ++pushed;
  EXPECT_EQ(Error("surface_set_target", {double(a)}),
            "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
  EXPECT_EQ(Surface_GetStackDepth(), 0);
  EXPECT_EQ(Surface_GetTarget(), -1);
  // Pops exactly as many entries as were pushed by hand. The reset that follows must find nothing
  // to pop, which proves that the failed set took its surface entry back.
  for (int k = 0; k < pushed; ++k) FBStack_Pop();
  EXPECT_EQ(Error("surface_reset_target", {}), kUnbalanced);
}

// No camera is active when the target is set, so what gets saved is a plain view rectangle.
// Setting the target makes the default camera active with the surface's width of 16, and the pop
// has to write the saved 64 x 64 rectangle into that camera.
TEST_F(X11Surface, AViewPushedWithoutACameraIsRebuiltFromItsRectangleWhenACameraIsActiveAtThePop) {
  REQUIRE_GL();
  g_GameHeader.newFormat = true;
  Camera_CreateDefault();
  GR_SetViewMatrices(0, 0, kWindowSide, kWindowSide, 0);
  const int32_t a = Surface_Create(16, 8, -1);
  ASSERT_EQ(g_CameraManager.GetActiveCamera(), nullptr);
  ASSERT_TRUE(Surface_SetTarget(0, a));
  CCamera* camera = g_CameraManager.GetActiveCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetID(), g_DefaultCameraId);
  EXPECT_EQ(camera->GetViewWidth(), 16);
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(camera->GetViewWidth(), kWindowSide);
  EXPECT_EQ(camera->GetViewHeight(), kWindowSide);
  Matrix44 projection;
  GetMatrix(MATRIX_PROJECTION, &projection);
  // An orthographic scale maps 64 units onto the clip range of 2, so m[0] is 2 / 64 = 0.03125.
  // m[5] has the same size with its sign turned.
  EXPECT_FLOAT_EQ(projection.m[0], 2.0f / kWindowSide);
  EXPECT_FLOAT_EQ(projection.m[5], -2.0f / kWindowSide);  // y down on the back buffer
  // A quad over the whole window covers it again.
  GL_Clear(kBlack, 0, CLEAR_COLOUR, 1.0f);
  // Checks the rebuilt view by its effect: had the 16 x 8 view of the surface stayed, the quad's
  // corners would not meet the window's, and one of the opposite corner pixels read below could
  // tell.
  Quad(0, 0, kWindowSide, kWindowSide, kRed);
  uint8_t* pixels = ReadScreenPixels(0, 0, kWindowSide, kWindowSide);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(Pixel(pixels, kWindowSide, 0, 0), kRed);
  EXPECT_EQ(Pixel(pixels, kWindowSide, kWindowSide - 1, kWindowSide - 1), kRed);
  MemoryManager::Free(pixels);
}

TEST_F(X11Surface, TheStackEmptiedInTheGUIPassGivesTheGUIView) {
  REQUIRE_GL();
  const int32_t a = Surface_Create(8, 8, -1);
  // A view unlike the GUI's, so that the two outcomes can be told apart: restoring this one would
  // give x 10 and width 20, while the GUI view gives 0 and 64.
  GR_SetViewMatrices(10, 10, 20, 20, 0);
  g_InGUIPass = true;
  ASSERT_TRUE(Surface_SetTarget(0, a));
  ASSERT_TRUE(Surface_ResetTarget());
  float view[5];
  GR_GetViewRect(view);
  EXPECT_EQ(view[0], 0);
  EXPECT_EQ(view[2], kWindowSide);
}

TEST_F(X11Surface, WhatIsDrawnIntoASurfaceIsDrawnWithItScaledAndTurned) {
  REQUIRE_GL();
  const int32_t s = Surface_Create(16, 16, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  GL_Clear(kClear, 0, CLEAR_COLOUR, 1.0f);
  Quad(0, 0, 8, 8, kRed);
  Quad(8, 8, 16, 16, kGreen);
  // The white square breaks the symmetry of the red and green ones, so that a mirrored or
  // transposed image can't match the golden.
  Quad(12, 0, 16, 4, 0xFFFFFFFFu);
  ASSERT_TRUE(Surface_ResetTarget());
  ASSERT_TRUE(GR_BeginFrame());
  GL_Clear(kBlack, 0, CLEAR_COLOUR, 1.0f);
  Number("draw_surface_ext", {double(s), 2, 2, 2, 2, 0, 0xFFFFFF, 1});
  Number("draw_surface_ext", {double(s), 40, 60, 1, 1, 90, 0xFFFFFF, 1});
  Number("draw_surface", {double(s), 44, 4});
  FlushBatch();
  uint8_t* pixels = ReadScreenPixels(0, 0, kWindowSide, kWindowSide);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(Pixel(pixels, kWindowSide, 2, 2), kRed);
  // The first draw doubles the surface from (2, 2), so it covers 2 to 33 both ways. The centre of
  // pixel 33 lies at (33.5 - 2) / 2 = 15.75 in the surface, which is its last pixel, 15, a green
  // one.
  EXPECT_EQ(Pixel(pixels, kWindowSide, 33, 33), kGreen);
  EXPECT_TRUE(TestSupport::MatchesGolden("surface_draw_ext", kWindowSide, kWindowSide, pixels,
                                         TestSupport::kGoldenExact));
  MemoryManager::Free(pixels);
  EXPECT_TRUE(GR_EndFrame(true));
}

TEST_F(X11Surface, AGrabOutsideTheSurfaceIsLoggedAndFilledWithTransparentBlack) {
  REQUIRE_GL();
  const int32_t s = Surface_Create(16, 16, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  GL_Clear(kGreen, 0, CLEAR_COLOUR, 1.0f);
  Quad(0, 0, 4, 4, kRed);
  ASSERT_TRUE(Surface_ResetTarget());
  ImageTest::CaptureRelease log;
  // The grab hands its bitmap over to the caller, hence the unique_ptr. The region begins 10
  // pixels left of and above the surface, so surface pixel (0, 0) lands at (10, 10) in the bitmap.
  std::unique_ptr<TBitmap> bitmap(Surface_GrabToSprite(s, -10, -10, 20, 20));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_NE(log.text.find("Trying to grab data from outside surface bounds: x = -10, y = -10, w = 20, h = 20\n"),
            std::string::npos);
  EXPECT_EQ(bitmap->GetWidth(), 20);
  EXPECT_EQ(bitmap->GetHeight(), 20);
  EXPECT_EQ(bitmap->GetFormat(), kBitmapFormat32);
  for (int y = 0; y < 20; ++y) {
    uint8_t* row = nullptr;
    int stride = 0;
    bitmap->LockRows(y, &row, &stride);
    ASSERT_NE(row, nullptr);
    for (int x = 0; x < 20; ++x) {
      uint32_t got;
      memcpy(&got, row + x * 4, 4);
      // The first 10 rows and columns lie outside and are zero. The red 4 x 4 square of the
      // surface fills 10 to 13 both ways, and the other 6 of the 10 remaining columns and rows
      // show green.
      const uint32_t want = x < 10 || y < 10 ? kClear : (x < 14 && y < 14 ? kRed : kGreen);
      ASSERT_EQ(got, want) << x << "," << y;
    }
  }
  log.text.clear();
  std::unique_ptr<TBitmap> inside(Surface_GrabToSprite(s, 0, 0, 4, 4));
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(log.text, "");
  // Nothing of the region inside: all zero; no surface or no size: nothing.
  std::unique_ptr<TBitmap> away(Surface_GrabToSprite(s, 2000000000, 2000000000, 2, 2));
  ASSERT_NE(away, nullptr);
  EXPECT_EQ(Surface_GrabToSprite(99, 0, 0, 4, 4), nullptr);
  EXPECT_EQ(Surface_GrabToSprite(s, 0, 0, 0, 4), nullptr);
}

// A sprite made from a grab, drawn unscaled, gives back exactly the surface's pixels.
TEST_F(X11Surface, ASpriteMadeFromAGrabDrawsTheSurfacesPixels) {
  REQUIRE_GL();
  const int32_t s = Surface_Create(16, 16, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  GL_Clear(kBlack, 0, CLEAR_COLOUR, 1.0f);
  Quad(0, 0, 8, 8, kRed);
  Quad(8, 8, 16, 16, kGreen);
  Quad(12, 0, 16, 4, 0xFFFFFFFFu);
  // With red top left, green bottom right, white top right and blue lower left, a flip or a swap
  // of red and blue on the way through the bitmap changes some pixel.
  Quad(2, 10, 5, 15, 0xFFFF0000u);
  ASSERT_TRUE(Surface_ResetTarget());
  std::unique_ptr<TBitmap> grab(Surface_GrabToSprite(s, 0, 0, 16, 16));
  ASSERT_NE(grab, nullptr);
  CSprite* sprite = SpriteTable_Get(SpriteTable_New());
  SpriteImageOptions options;
  options.originX = 3;
  sprite->CreateFromBitmap(grab.get(), options);
  ASSERT_TRUE(GR_BeginFrame());
  // A grey unlike the surface's colours: if the grab or the sprite lost alpha, the black parts of
  // the sprite would let it show through.
  GL_Clear(0xFF404040u, 0, CLEAR_COLOUR, 1.0f);
  Number("draw_surface", {double(s), 4, 4});
  sprite->DrawAt(0, 27, 4);  // the origin puts it at (24, 4)
  FlushBatch();
  uint8_t* pixels = ReadScreenPixels(0, 0, kWindowSide, kWindowSide);
  ASSERT_NE(pixels, nullptr);
  // Both images are on the same screen, the surface from (4, 4) and the sprite from (24, 4), so
  // each pixel is compared with the one 20 columns to its left.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(Pixel(pixels, kWindowSide, 24 + x, 4 + y), Pixel(pixels, kWindowSide, 4 + x, 4 + y)) << x << "," << y;
  EXPECT_TRUE(TestSupport::MatchesGolden("sprite_from_surface", kWindowSide, kWindowSide, pixels,
                                         TestSupport::kGoldenExact));
  MemoryManager::Free(pixels);
  EXPECT_TRUE(GR_EndFrame(true));
  SpriteTable_Clear();
}

TEST_F(X11Surface, APixelReadGivesTheColourWordWithOrWithoutItsAlpha) {
  REQUIRE_GL();
  const int32_t s = Surface_Create(4, 4, -1);
  Fill(s, kHalfBlue);
  // The stored word is 0x80FF0000. The plain read masks the alpha away and gives 0xFF0000; the
  // _ext read keeps it.
  EXPECT_EQ(Number("surface_getpixel", {double(s), 1, 1}), 0xFF0000);
  EXPECT_EQ(Number("surface_getpixel_ext", {double(s), 1, 1}), 0x80FF0000u);
  EXPECT_EQ(Number("surface_getpixel_ext", {double(s), 4, 1}), 0);  // outside
  EXPECT_EQ(Error("surface_getpixel", {9, 0, 0}), "Trying to use non-existing surface.");
}

TEST_F(X11Surface, AClearOfASurfaceOnALargerTextureClearsOnePaddingRowAndColumn) {
  REQUIRE_GL();
  constexpr int kSurfaceSide = 5, kTextureSide = 8;
  const int32_t s = Surface_Create(kSurfaceSide, kSurfaceSide, -1);
  CSurface* surface = Surface_Find(s);
  ASSERT_NE(surface, nullptr);
  // A texture larger than its surface, as a device that pads textures makes them.
  TextureTable_Free(surface->texture);
  // The surface keeps its size of 5 x 5 while its texture is now 8 x 8, which leaves three spare
  // rows and columns to watch. The old texture was freed first, as its id is overwritten here.
  surface->texture = TextureTable_CreateRenderTarget(kTextureSide, kTextureSide, true, 0, 0);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  // The clear stays inside the viewport, so the viewport is opened to the whole texture to give
  // the padding a known value, then set back to the surface's size before the clear under test.
  GR_SetViewport(0, 0, kTextureSide, kTextureSide);
  GL_Clear(kClear, 0, CLEAR_COLOUR, 1.0f);
  GR_SetViewport(0, 0, kSurfaceSide, kSurfaceSide);
  GR_Clear(kRed);
  EXPECT_EQ(std::vector<int>(g_GLDevice.viewport, g_GLDevice.viewport + 4),
            (std::vector<int>{0, 0, kSurfaceSide, kSurfaceSide}));
  std::vector<uint8_t> rgba((size_t)kTextureSide * kTextureSide * 4);
  // Read straight from GL while the surface is still the target, since the padding lies outside
  // the surface's own bounds.
  g_GL.ReadPixels(0, 0, kTextureSide, kTextureSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  ASSERT_TRUE(Surface_ResetTarget());
  // Columns and rows 0 to 5 must be red: the 5 of the surface and one more, 36 texels of 64. The
  // other 28 keep the transparent black.
  for (int y = 0; y < kTextureSide; ++y)
    for (int x = 0; x < kTextureSide; ++x)
      EXPECT_EQ(Pixel(rgba.data(), kTextureSide, x, y), x <= kSurfaceSide && y <= kSurfaceSide ? kRed : kClear)
          << x << "," << y;
}

TEST_F(X11Surface, ACopyIntoSurfaceZeroReplacesAndIntoAnyOtherBlends) {
  REQUIRE_GL();
  const int32_t zero = Surface_Create(4, 4, -1), one = Surface_Create(4, 4, -1), src = Surface_Create(4, 4, -1);
  ASSERT_EQ(zero, 0);
  Fill(zero, kGreen);
  Fill(one, kGreen);
  Fill(src, kHalfRed);
  Number("surface_copy", {double(zero), 0, 0, double(src)});
  Number("surface_copy", {double(one), 0, 0, double(src)});
  EXPECT_EQ((uint32_t)Number("surface_getpixel_ext", {double(zero), 2, 2}), kHalfRed);
  // Red comes out as 255 * 128 / 255 = 128 and green as 255 * (255 - 128) / 255 = 127. The margin
  // of 2 allows for the driver's rounding.
  const uint32_t blended = (uint32_t)Number("surface_getpixel_ext", {double(one), 2, 2});
  EXPECT_NEAR((int)(blended & 0xFF), 128, 2);
  EXPECT_NEAR((int)((blended >> 8) & 0xFF), 127, 2);
  EXPECT_EQ(Surface_GetStackDepth(), 0);
  // A part lands at its place only.
  Fill(zero, kGreen);
  // A strip 1 wide and 4 high goes to x = 3, so column 3 takes the source's word, alpha included,
  // and column 2 beside it stays green.
  Number("surface_copy_part", {double(zero), 3, 0, double(src), 0, 0, 1, 4});
  EXPECT_EQ((uint32_t)Number("surface_getpixel_ext", {double(zero), 3, 1}), kHalfRed);
  EXPECT_EQ((uint32_t)Number("surface_getpixel_ext", {double(zero), 2, 1}), kGreen);
  EXPECT_EQ(Error("surface_copy", {double(zero), 0, 0, 42}), "Trying to use non-existing surface.");
}

TEST_F(X11Surface, OutsideARoomATiledSurfaceDrawsNothing) {
  REQUIRE_GL();
  const int32_t s = Surface_Create(4, 4, -1);
  Fill(s, kRed);
  // Precondition of the test: tiling needs a room, and with none the two calls below must leave
  // the black frame as it is. The surface's existence is still checked first, as the error for id
  // 77 shows.
  ASSERT_EQ(g_RunRoom, nullptr);
  GL_Clear(kBlack, 0, CLEAR_COLOUR, 1.0f);
  Number("draw_surface_tiled", {double(s), 0, 0});
  Number("draw_surface_tiled_ext", {double(s), 0, 0, 1, 1, 0xFFFFFF, 1});
  FlushBatch();
  EXPECT_EQ(GR_GetPixel(1, 1) & 0xFFFFFFu, 0u);
  EXPECT_EQ(Error("draw_surface_tiled", {77, 0, 0}), "Trying to use non-existing surface.");
  EXPECT_EQ(Error("draw_surface_part", {77, 0, 0, 1, 1, 0, 0}), "Trying to use non-existing surface.");
}

TEST_F(X11Surface, ASavedSurfaceIsAPngThatPngcheckAcceptsAndThatReadsBackEqual) {
  REQUIRE_GL();
  TestSupport::SaveAreaScope area;
  const int32_t s = Surface_Create(6, 5, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  GL_Clear(kHalfBlue, 0, CLEAR_COLOUR, 1.0f);
  Quad(0, 0, 3, 2, kRed);
  ASSERT_TRUE(Surface_ResetTarget());
  RValue args[2];
  RValue_SetReal(&args[0], s);
  RValue_InitString(&args[1], "shots/surface.png");
  RValue result = CallBuiltin("surface_save", args, 2);
  RValue_Release(&result);
  // The caller owns the string argument and the result and releases both; the real in args[0]
  // holds nothing to release.
  RValue_Release(&args[1]);
  char path[kLoadSavePathSize];
  ASSERT_EQ(LoadSave_SavePath(path, sizeof path, "shots/surface.png"), 0);
  std::vector<uint8_t> file = ImageTest::ReadFile(path);
  ASSERT_FALSE(file.empty());
  int w = 0, h = 0;
  uint8_t* back = PNG_DecodeRGBA(file.data(), (int)file.size(), &w, &h, false);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 5);
  uint8_t* pixels = Surface_ReadPixels(s, 0, 0, 6, 5);
  ASSERT_NE(pixels, nullptr);
  // All 6 * 5 * 4 = 120 bytes are compared, so the half-transparent blue must survive the file
  // with its colour and its alpha unchanged.
  EXPECT_EQ(memcmp(back, pixels, 6 * 5 * 4), 0);
  EXPECT_EQ(Pixel(back, 6, 0, 0), kRed);
  EXPECT_EQ(Pixel(back, 6, 5, 4), kHalfBlue);
  MemoryManager::Free(pixels);
  PNG_FreeDecoded(back);
  // Stands last so that the checks above have already run on a machine without the pngcheck tool.
  REQUIRE_OR_SKIP(system("command -v pngcheck >/dev/null") == 0, "pngcheck");
  EXPECT_EQ(system(("pngcheck -q '" + std::string(path) + "'").c_str()), 0);
}

TEST_F(X11Surface, TheApplicationSurfaceIsResizedLaterAndNeverFreedByScripts) {
  REQUIRE_GL();
  g_GameHeader.newFormat = true;  // surface events are posted to the debugger
  // Empties the queue, so that the messages counted at the end are those of this test.
  Debug_TakeMessages(nullptr);
  // As room drawing makes it: the size is its own record.
  g_AppSurfaceWidth = 32, g_AppSurfaceHeight = 24;
  g_ApplicationSurface = Surface_Create(32, 24, -1);
  const double app = g_ApplicationSurface;
  EXPECT_EQ(Error("surface_resize", {app, 0, 100}), "Invalid surface dimensions");
  EXPECT_EQ(Number("surface_resize", {app, 320, 240}), 1);
  // Resizing the application surface is put off: the request is recorded as pending, and both ways
  // of asking for the width still answer 32.
  EXPECT_TRUE(g_AppSurfaceResize.pending);
  EXPECT_EQ(g_AppSurfaceResize.width, 320);
  EXPECT_EQ(Number("surface_get_width", {app}), 32);
  EXPECT_EQ(Surface_GetWidth(g_ApplicationSurface), 32);
  Number("surface_free", {app});
  EXPECT_EQ(Number("surface_exists", {app}), 1);
  EXPECT_EQ(Number("surface_create", {4, 2}), app + 1);
  std::vector<DebugMessage> posted = Debug_TakeMessages(nullptr);
  // The ignored free still posts its message, and the create posts the other. Surface_Create
  // called directly above adds none, so the posting belongs to the builtins.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].text, "Free surface (id " + std::to_string(g_ApplicationSurface) + ")");
  EXPECT_EQ(posted[1].text, "Create 4x2 surface (id " + std::to_string(g_ApplicationSurface + 1) + ")");
  EXPECT_EQ(posted[1].type, DEBUG_MESSAGE_GRAPHICS);
  // A re-creation the driver refuses removes it and leaves the size 1 x 1.
  EXPECT_FALSE(Surface_Resize(g_ApplicationSurface, GetMaxTextureSize() + 1, 8));
  EXPECT_EQ(Number("surface_exists", {app}), 0);
  EXPECT_EQ(Surface_GetWidth(g_ApplicationSurface), 1);
  EXPECT_EQ(Surface_GetHeight(g_ApplicationSurface), 1);
}

TEST_F(X11Surface, ADisplayResetFreesEverySurface) {
  REQUIRE_GL();
  g_ApplicationSurface = Surface_Create(8, 8, -1);
  const int32_t other = Surface_Create(4, 4, -1);
  ASSERT_TRUE(GR_ResetDisplay());
  EXPECT_FALSE(Surface_Exists(other));
  EXPECT_EQ(g_ApplicationSurface, kApplicationSurfaceNone);
  // The reset frees the surfaces but does not restart the id counter, so ids from before it stay
  // unused.
  EXPECT_EQ(Surface_Create(4, 4, -1), other + 1);
}

TEST_F(X11Surface, TheBuiltinsStandInTheirOrderWithTheirArgumentCounts) {
  const std::pair<const char*, int32_t> expected[] = {
      {"shader_enable_corner_id", 1}, {"surface_create", 2},          {"surface_create_ext", 3},
      {"surface_resize", 3},          {"surface_exists", 1},          {"surface_free", 1},
      {"surface_get_width", 1},       {"surface_get_height", 1},      {"surface_get_texture", 1},
      {"surface_set_target", 1},      {"surface_get_target", 0},      {"surface_set_target_ext", 2},
      {"surface_get_target_ext", 1},  {"surface_reset_target", 0},    {"surface_depth_disable", 1},
      {"surface_get_depth_disable", 0}, {"draw_surface", 3},          {"draw_surface_ext", 8},
      {"draw_surface_part", 7},       {"draw_surface_part_ext", 11},  {"draw_surface_general", 15},
      {"draw_surface_stretched", 5},  {"draw_surface_stretched_ext", 7}, {"draw_surface_tiled", 3},
      {"draw_surface_tiled_ext", 7},  {"surface_save", 2},            {"surface_save_part", 6},
      {"surface_getpixel_ext", 3},    {"surface_getpixel", 3},        {"surface_copy", 4},
      {"surface_copy_part", 8},
  };
  // Ids must run on without a gap from the first name, so a builtin added or moved in the middle
  // shifts the ids after it and fails here. The table has to follow the order of registration.
  int32_t first = -1;
  ASSERT_TRUE(FunctionId_FromName(expected[0].first, &first));
  for (int32_t k = 0; k < (int32_t)std::size(expected); ++k) {
    const char* name = expected[k].first;
    int32_t id = -1, argc = -1;
    ASSERT_TRUE(FunctionId_FromName(name, &id)) << name;
    FindBuiltin(name, &argc);
    EXPECT_EQ(argc, expected[k].second) << name;
    EXPECT_EQ(id, first + k) << name;
  }
}

// Buffers take a surface's pixels as RGBA rows, top first, and give them back the same way.
TEST_F(X11Surface, BuffersReadAndWriteSurfacePixels) {
  REQUIRE_GL();
  int32_t id;
  if (!FunctionId_FromName("buffer_create", &id)) Buffer_RegisterBuiltins();
  const int32_t s = Surface_Create(4, 2, -1);
  Fill(s, kRed);
  const int32_t into = Buffer_Create(0, BUFFER_GROW, 1);
  Number("buffer_get_surface", {double(into), double(s), 0});
  IBuffer* b = Buffer_GetByIndex(into);
  // The buffer was created with size 0 and grows to 4 * 2 pixels of 4 bytes, 32 in all. The pixel
  // read next, (3, 1), is the last one, at byte 28.
  ASSERT_EQ(b->m_size, 4 * 2 * 4);
  EXPECT_EQ(Pixel(b->m_data, 4, 3, 1), kRed);
  // Four bytes of something else first: the pixels start at the offset.
  const int32_t from = Buffer_Create(4 + 32, BUFFER_FIXED, 1);
  IBuffer* f = Buffer_GetByIndex(from);
  // Words 0 to 3 are the top row, green, and 4 to 7 the bottom row, half blue. Differing rows show
  // a picture uploaded upside down.
  for (int k = 0; k < 8; ++k) memcpy(f->m_data + 4 + 4 * k, k < 4 ? &kGreen : &kHalfBlue, 4);
  EXPECT_EQ(Error("buffer_set_surface", {double(from), double(s), -4}), "");  // refused, not clamped
  uint8_t* still = Surface_ReadPixels(s, 0, 0, 4, 2);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(Pixel(still, 4, 0, 0), kRed);
  MemoryManager::Free(still);
  Number("buffer_set_surface", {double(from), double(s), 4});
  uint8_t* top = Surface_ReadPixels(s, 0, 0, 4, 1);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(Pixel(top, 4, 2, 0), kGreen);
  MemoryManager::Free(top);
  Number("buffer_get_surface", {double(into), double(s), 0});
  EXPECT_EQ(memcmp(Buffer_GetByIndex(into)->m_data, f->m_data + 4, 32), 0);
  // Too few bytes after the offset: nothing is uploaded.
  Number("buffer_set_surface", {double(from), double(s), 8});
  // From offset 8 the 36-byte buffer has 28 bytes left, 4 short of the 32 needed. The surface must
  // still hold the picture of the earlier upload, and the comparison is with that.
  Number("buffer_get_surface", {double(into), double(s), 0});
  EXPECT_EQ(memcmp(Buffer_GetByIndex(into)->m_data, f->m_data + 4, 32), 0);
  // The fixture's TearDown does not free buffers, so the test does.
  Buffer_FreeAll();
}

}  // namespace

}  // namespace x11_surface_test
