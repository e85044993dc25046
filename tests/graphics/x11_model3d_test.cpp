// A model of shapes and coloured vertices on Mesa's software GL under the OpenGL 2.1 / GLSL
// 1.20 limits, seen through the perspective view of a region: drawn, saved into a buffer,
// loaded into a new model and drawn again, it gives the same pixels as its golden.
#include <gtest/gtest.h>

#include "buffer/buffer_table.h"
#include "graphics/draw_colour.h"
#include "graphics/model3d.h"
#include "graphics/primitives.h"
#include "graphics/render_state.h"
#include "graphics/world_transform.h"
#include "graphics/x11_device_fixture.h"

namespace x11_model3d_test {

namespace {

constexpr int kSide = 64;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr int64_t kNoTexture = -1;

class X11Model3D : public X11DeviceTest {
 protected:
  X11Model3D() : X11DeviceTest(kSide) {}
  void SetUp() override {
    X11DeviceTest::SetUp();
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(0x40C0FF);
  }
  void TearDown() override {
    Model3D_FreeAll();
    Buffer_FreeAll();
    GR_Set3DMode(false);
    GR_SetDrawColour(0x000000);
    X11DeviceTest::TearDown();
  }

  static void Add(int32_t id, int32_t kind, std::initializer_list<double> given) {
    double values[kModelValues] = {};
    int i = 0;
    for (double v : given) values[i++] = v;
    ModelCommand c;
    ASSERT_TRUE(ModelCommand_Make(kind, values, &c));
    Model3D_AddCommand(id, c);
  }

  // The model turned in front of the eye, on a black frame.
  static void DrawFrame(int32_t id) {
    EXPECT_TRUE(GR_BeginFrame());
    GR_Clear(kBlack);
    GR_Set3DMode(true);
    GR_SetPerspectiveRegion(0, 0, kSide, kSide, 0);
    WorldTransform_Scale(WORLD_SET, 0.75f, 0.75f, 0.75f);
    WorldTransform_RotateX(WORLD_ADD, 30);
    WorldTransform_RotateY(WORLD_ADD, 40);
    WorldTransform_Translate(WORLD_ADD, kSide / 2, kSide / 2, 0);
    Model3D_Draw(id, kNoTexture, 0, 0, 0);
    FlushBatch();
  }
};

TEST_F(X11Model3D, AModelSavedAndLoadedAgainDrawsTheSamePixels) {
  REQUIRE_GL();
  const int32_t id = Model3D_Create();
  Add(id, MODEL_BLOCK, {-20, -20, -4, -4, -4, 12, 1, 1});
  Add(id, MODEL_CYLINDER, {4, -20, -8, 20, -4, 8, 1, 1, 1, 12});
  Add(id, MODEL_ELLIPSOID, {4, 4, -8, 20, 20, 8, 1, 1, 10});
  Add(id, MODEL_BEGIN, {PRIM_TRIANGLE_FAN});
  Add(id, MODEL_VERTEX_COLOUR, {-20, 4, 0, 0x0000FF, 1});
  Add(id, MODEL_VERTEX_COLOUR, {-4, 4, 0, 0x00FF00, 1});
  Add(id, MODEL_VERTEX_COLOUR, {-4, 20, 0, 0xFF0000, 1});
  Add(id, MODEL_VERTEX, {-20, 20, 0});
  Add(id, MODEL_END, {});
  DrawFrame(id);
  EXPECT_TRUE(Golden("model_shapes", TestSupport::kGoldenExact));

  const int32_t buffer = Buffer_Create(64, BUFFER_GROW, 1);
  ASSERT_TRUE(Model3D_SaveBuffer(id, buffer));
  const int32_t copy = Model3D_Create();
  ASSERT_TRUE(Model3D_LoadBuffer(copy, buffer));
  DrawFrame(copy);
  EXPECT_TRUE(Golden("model_shapes", TestSupport::kGoldenExact));
}

}  // namespace

}  // namespace x11_model3d_test
