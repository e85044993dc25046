// Sprite drawing on the recording GL, read back from the vertex batch: culling against the
// cull rectangle, the frame each operation chooses, the stretched and tiled draws, and the
// errors of the draw_sprite built-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "graphics/camera.h"
#include "graphics/draw_colour.h"
#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/matrix.h"
#include "app/graphic_builtins.h"
#include "graphics/vertex_batch.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "runner/room.h"
#include "sprite/page_sprite_support.h"
#include "sprite/sprite.h"
#include "texture/texture.h"
#include "value/builtin_call_support.h"
#include "value/object.h"
#include "value/value_test_support.h"

namespace sprite_draw_test {

namespace {

// Draws a four-frame test sprite on a recording GL and reads the vertices waiting in the batch to
// see whether anything was drawn, which frame, and where. SetUp puts the shared graphics state
// into a known condition and builds the sprite; tests call its draw methods directly, or the
// draw_sprite built-ins through Call, which returns the error text. Vertices pile up in the batch,
// so ResetBatch has to come between draws that are checked separately.
constexpr int kFrames = 4;
constexpr int kSide = 32;

// Owns the page, the sprite and the global state the draws depend on. Tests that change state
// which SetUp does not set put it back themselves.
class SpriteDraw : public FakeGLTest {
 protected:
  void SetUp() override {
    FakeGLTest::SetUp();
    Texture_Shutdown();
    ResetBatch();
    GR_SetDrawAlpha(1.0f);
    int32_t id;
    // Registered functions outlast a test, so they are added only when the name is not known yet.
    if (!FunctionId_FromName("draw_sprite", &id)) Graphic_RegisterBuiltins();
    // Four 32 x 32 frames side by side on a 128 x 32 page: frame f has u from f / 4.
    m_Page = TextureTable_AddTexture(CreateBlankTexture(kFrames * kSide, kSide, 1, 0, 6), kFrames * kSide, kSide);
    m_Sprite = MakePageSprite(0, "spr_strip", m_Page, kFrames, kSide);
    m_Sprite->originX = 16, m_Sprite->originY = 16;
    // Set by hand and smaller than the real distance to a corner, about 22.6, so the culling cases
    // can be worked out from a round 10.
    m_Sprite->maxRadius = 10;
    // What decides culling, whatever an earlier test left: no camera, plain 2D, no world move.
    g_CameraManager.SetActiveCamera(-1);
    g_NoCull = false;
    GR_SetOrtho2D(false);
    Matrix_Reset();
    SetVisibleCullRect(640, 480);
  }
  void TearDown() override {
    GR_SetDrawAlpha(1.0f);
    CInstance_FreeAll();
    ObjectTable_FreeAll();
    Object_FreeAll();
    SpriteTable_Clear();
    // A test may have pointed this at a room on its own stack.
    g_RunRoom = nullptr;
    Matrix_Reset();
    ResetBatch();
    Texture_Shutdown();
    Batch_Free();
    FakeGLTest::TearDown();
  }

  // These read the batch's own buffer, so they describe what has been drawn since the last reset.
  static int VertexCount() { return Batch_State().count; }
  static const VertexTexColourPos* Vertices() { return (const VertexTexColourPos*)Batch_State().buffer; }
  // The frame the first quad shows, from its left texture coordinate; -1 when nothing is drawn.
  static int DrawnFrame() {
    if (VertexCount() == 0) return -1;
    // Adding a half rounds to the nearest frame: u = 0.75 gives 3.5, cut to 3, and a slightly
    // smaller u still gives 3.
    return (int)(Vertices()[0].u * kFrames + 0.5f);
  }

  // Calls a draw built-in as the interpreter would, with self as the caller.
  static std::string Call(const char* name, std::vector<double> values, CInstance* self = nullptr) {
    int32_t argc;
    BuiltinRoutine routine = FindBuiltin(name, &argc);
    // The count given must be the one the built-in was registered with.
    EXPECT_EQ(argc, (int32_t)values.size()) << name;
    std::vector<RValue> args(values.size());
    for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&args[i], values[i]);
    // Yields the message of a raised error, or an empty string when the call went through; the
    // tests compare with "" for success.
    return RaisedMessage([&] {
      RValue result;
      RValue_SetUndefined(&result);
      BuiltinCallScope call(name, (int32_t)args.size(), args.data());
      routine(result, self, nullptr, (int32_t)args.size(), args.data());
    });
  }

  // Object 0 gets sprite 0 before its instance is created at (100, 100), and nothing here sets the
  // instance's own sprite.
  static CInstance* MakeInstance(float imageIndex) {
    CObject* o = Object_Define(0, "obj");
    o->spriteIndex = 0;
    CInstance* i = CInstance_New(100000, 0, true, 100, 100);
    i->imageIndex = imageIndex;
    return i;
  }

  int32_t m_Page = -1;
  // Belongs to the sprite table and is dead once TearDown clears it.
  CSprite* m_Sprite = nullptr;
};

TEST_F(SpriteDraw, AFrameOutsideTheCullRectangleByMoreThanItsRadiusIsNotDrawn) {
  struct Case {
    const char* name;
    std::function<void()> draw;
    bool drawn;
  };
  const CSprite& s = *m_Sprite;
  // The visible area is 640 x 480. At x = -30 a radius of 10 reaches only -20, while at -5 it
  // reaches 5. An xscale of -3 counts by its size, so radius 30 just touches 0. At y = 491 the top
  // of the circle is 481, past 480.
  const std::vector<Case> cases = {
      {"radius 10 at (-30, 50)", [&] { s.Draw(0xFFFFFF, 0, -30, 50, 1, 1, 0, 1); }, false},
      {"radius 10 at (-5, 50)", [&] { s.Draw(0xFFFFFF, 0, -5, 50, 1, 1, 0, 1); }, true},
      {"xscale -3 makes radius 30 at (-30, 50)", [&] { s.Draw(0xFFFFFF, 0, -30, 50, -3, 1, 0, 1); }, true},
      {"beyond the bottom", [&] { s.Draw(0xFFFFFF, 0, 50, 491, 1, 1, 0, 1); }, false},
      {"DrawAt at (-30, 50)", [&] { s.DrawAt(0, -30, 50); }, false},
      {"DrawAt at (-5, 50)", [&] { s.DrawAt(0, -5, 50); }, true},
      {"DrawStretched does not cull", [&] { s.DrawStretched(0, 0xFFFFFF, -300, 50, 32, 32, 1); }, true},
      {"DrawPart does not cull", [&] { s.DrawPart(0, 0xFFFFFF, 0, 0, 8, 8, -300, 50, 1, 1, 1); }, true},
  };
  for (const Case& c : cases) {
    ResetBatch();
    c.draw();
    // One quad is two triangles, hence 6 vertices.
    EXPECT_EQ(VertexCount(), c.drawn ? 6 : 0) << c.name;
  }
  // In 3D mode Draw never culls, DrawAt still does.
  GR_Set3DMode(true);
  ResetBatch();
  s.Draw(0xFFFFFF, 0, -30, 50, 1, 1, 0, 1);
  EXPECT_EQ(VertexCount(), 6) << "Draw in 3D mode";
  ResetBatch();
  s.DrawAt(0, -30, 50);
  EXPECT_EQ(VertexCount(), 0) << "DrawAt in 3D mode";
  // Neither SetUp nor TearDown here resets 3D mode, so it must not stay on.
  GR_Set3DMode(false);
  // Under the plain 2D projection of a render target nothing is culled.
  GR_SetOrtho2D(true);
  ResetBatch();
  s.DrawAt(0, -30, 50);
  EXPECT_EQ(VertexCount(), 6) << "DrawAt under the target's projection";
  GR_SetOrtho2D(false);
}

TEST_F(SpriteDraw, FramesWrapAndANegativeFrameOfASpriteWithASequenceDrawsNothing) {
  const CSprite& s = *m_Sprite;
  struct Case {
    const char* name;
    std::function<void()> draw;
    int frame;
  };
  // Frames are floored, then wrapped by the count of 4: -1 becomes 3, -2 becomes 2 and 9 becomes
  // 1. NaN and 1e30 have no int value, and converting them directly is undefined in C++, so they
  // must end up as frame 0.
  const std::vector<Case> cases = {
      {"Draw frame 2.7 floors", [&] { s.Draw(0xFFFFFF, 2.7f, 100, 100, 1, 1, 0, 1); }, 2},
      {"Draw frame -1 of 4", [&] { s.Draw(0xFFFFFF, -1, 100, 100, 1, 1, 0, 1); }, 3},
      {"Draw frame -0.5 floors to -1", [&] { s.Draw(0xFFFFFF, -0.5f, 100, 100, 1, 1, 0, 1); }, 3},
      {"DrawAt frame 9", [&] { s.DrawAt(9, 100, 100); }, 1},
      {"DrawPos frame -2", [&] { s.DrawPos(-2, 0xFFFFFFFF, 0, 0, 1, 0, 1, 1, 0, 1, 1); }, 2},
      {"Draw a NaN frame", [&] { s.Draw(0xFFFFFF, NAN, 100, 100, 1, 1, 0, 1); }, 0},
      {"Draw a frame past the int range", [&] { s.Draw(0xFFFFFF, 1e30f, 100, 100, 1, 1, 0, 1); }, 0},
  };
  for (const Case& c : cases) {
    ResetBatch();
    c.draw();
    EXPECT_EQ(DrawnFrame(), c.frame) << c.name;
  }
  CSequence* fake = reinterpret_cast<CSequence*>(this);  // only tested for presence
  // The pointer is not a real sequence, so it has to be taken off again before TearDown clears the
  // sprite.
  m_Sprite->sequence = fake;
  ResetBatch();
  s.Draw(0xFFFFFF, -1, 100, 100, 1, 1, 0, 1);
  EXPECT_EQ(DrawnFrame(), -1) << "Draw frame -1 with a sequence";
  CInstance* i = MakeInstance(-1.0f);
  ResetBatch();
  s.DrawInstance(i);
  EXPECT_EQ(DrawnFrame(), 3) << "an instance's image_index -1 wraps even with a sequence";
  m_Sprite->sequence = nullptr;
  // No frame can be wrapped into a count of 0, so both draws have to stop before trying.
  m_Sprite->frameCount = 0;
  ResetBatch();
  s.Draw(0xFFFFFF, 0, 100, 100, 1, 1, 0, 1);
  s.DrawInstance(i);
  EXPECT_EQ(VertexCount(), 0) << "a sprite without frames";
  // Back to the number of page entries the sprite really has, before the table is cleared.
  m_Sprite->frameCount = kFrames;
}

TEST_F(SpriteDraw, BuiltInsTakeTheCallersImageIndexForANegativeSubImage) {
  // An image index of 2.7 shows frame 2, which a wrapped -1 (frame 3) cannot be mistaken for.
  CInstance* self = MakeInstance(2.7f);
  EXPECT_EQ(Call("draw_sprite_ext", {0, -1, 100, 100, 1, 1, 0, 0xFFFFFF, 1}, self), "");
  EXPECT_EQ(DrawnFrame(), 2);
  ResetBatch();
  EXPECT_EQ(Call("draw_sprite", {0, -1, 100, 100}, self), "");
  EXPECT_EQ(DrawnFrame(), 2);
  ResetBatch();
  EXPECT_EQ(Call("draw_sprite_pos", {0, -1, 0, 0, 1, 0, 1, 1, 0, 1, 1}, self), "");
  EXPECT_EQ(DrawnFrame(), 3) << "draw_sprite_pos wraps -1 itself";
  ResetBatch();
  EXPECT_EQ(Call("draw_self", {}, self), "");
  EXPECT_EQ(DrawnFrame(), 2);
  // draw_self places the frame by the instance: origin (16, 16) at (100, 100).
  EXPECT_FLOAT_EQ(Vertices()[0].x, 84.0f);
  EXPECT_FLOAT_EQ(Vertices()[0].y, 84.0f);
}

TEST_F(SpriteDraw, StretchingIgnoresTheOriginAndAnEmptySizeDrawsNothing) {
  // A width of 0 and a height of -1 are each tried beside a usable other side.
  m_Sprite->DrawStretched(0, 0xFFFFFF, 10, 20, 0, 32, 1);
  m_Sprite->DrawStretched(0, 0xFFFFFF, 10, 20, 64, -1, 1);
  EXPECT_EQ(VertexCount(), 0);
  m_Sprite->DrawStretched(0, 0xFFFFFF, 10, 20, 64, 32, 1);
  ASSERT_EQ(VertexCount(), 6);
  // Takes the bounds over all six vertices, so the test does not depend on the order of the
  // corners.
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (int k = 0; k < 6; ++k) {
    minX = std::min(minX, Vertices()[k].x), maxX = std::max(maxX, Vertices()[k].x);
    minY = std::min(minY, Vertices()[k].y), maxY = std::max(maxY, Vertices()[k].y);
  }
  EXPECT_FLOAT_EQ(minX, 10);
  // 64 over the frame's 32 is a scale of 2, and 10 + 64 = 74. Had the origin counted, the left
  // edge would be 10 - 2 x 16 = -22.
  EXPECT_FLOAT_EQ(maxX, 74) << "xscale 2";
  EXPECT_FLOAT_EQ(minY, 20);
  EXPECT_FLOAT_EQ(maxY, 52) << "yscale 1";
}

TEST_F(SpriteDraw, TilingOutsideARoomDrawsNothingAndInsideCoversTheRoom) {
  // No room is set at this point; the call must draw nothing and raise no error.
  EXPECT_EQ(Call("draw_sprite_tiled", {0, 0, 0, 0}), "");
  EXPECT_EQ(VertexCount(), 0);
  CRoom room;
  room.width = 64, room.height = 32;
  g_RunRoom = &room;
  GR_SetCullRectFromView(0, 0, 64, 32, 0);
  EXPECT_EQ(Call("draw_sprite_tiled", {0, 0, 0, 0}), "");
  // A 64 x 32 room needs at least two 32 x 32 tiles, so more than one quad.
  EXPECT_GT(VertexCount(), 6);
  // The room is a local, so the global must let go of it before it is destroyed.
  g_RunRoom = nullptr;
}

TEST_F(SpriteDraw, MissingSpritesAndUnsupportedKindsRaiseTheirErrors) {
  struct Case {
    const char* name;
    std::vector<double> args;
  };
  const std::vector<Case> missing = {{"draw_sprite", {7, 0, 0, 0}},
                                     {"draw_sprite_ext", {-1, 0, 0, 0, 1, 1, 0, 0, 1}},
                                     {"draw_sprite_stretched", {7, 0, 0, 0, 1, 1}},
                                     {"draw_sprite_tiled", {7, 0, 0, 0}},
                                     {"draw_sprite_part", {7, 0, 0, 0, 1, 1, 0, 0}}};
  for (const Case& c : missing) EXPECT_EQ(Call(c.name, c.args), "Trying to draw non-existing sprite.") << c.name;
  CInstance* self = MakeInstance(0);
  self->spriteIndex = 9;
  EXPECT_EQ(Call("draw_self", {}, self), "Trying to draw non-existing sprite.");
  // The bitmap sprite is only relabelled, which is enough to reach the checks on kind.
  m_Sprite->kind = SPRITE_KIND_VECTOR;
  EXPECT_EQ(Call("draw_sprite_part", {0, 0, 0, 0, 1, 1, 0, 0}), "draw_sprite_part: not supported for vector sprites");
  m_Sprite->kind = SPRITE_KIND_SKELETAL;
  EXPECT_EQ(Call("draw_sprite_pos", {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}),
            "draw_sprite_pos: not supported for skeleton based sprites");
  // The other built-ins draw nothing for these kinds until they can be drawn.
  EXPECT_EQ(Call("draw_sprite", {0, 0, 100, 100}), "");
  // Covers the whole test: none of the calls above has left a vertex either.
  EXPECT_EQ(VertexCount(), 0);
  // Restores the true kind before the table frees the sprite.
  m_Sprite->kind = SPRITE_KIND_BITMAP;
}

TEST_F(SpriteDraw, AFrameWhoseTextureCannotBeUsedIsReported) {
  // Spoils frame 1 alone, with a page number the texture table does not hold.
  m_Sprite->pageEntries[1]->page = 999;
  testing::internal::CaptureStdout();
  m_Sprite->DrawAt(1, 100, 100);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(VertexCount(), 0);
  // Searches the captured text, so other output beside the message does no harm.
  EXPECT_NE(out.find("Error attempting to draw sprite spr_strip\n"), std::string::npos) << out;
}

}  // namespace

}  // namespace sprite_draw_test
