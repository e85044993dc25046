// A lit 3D quad on Mesa's software GL under the OpenGL 2.1 / GLSL 1.20 limits: the view,
// projection, lights and lighting set by the 3D family's built-ins as a script sets them,
// against a golden drawn on a 64 x 64 window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/gpu3d_fixture.h"
#include "graphics/primitives.h"
#include "graphics/x11_device_fixture.h"

namespace x11_lighting_test {

namespace {

constexpr int kSide = 64;
constexpr uint32_t kBlack = 0xFF000000u;
// The quad is cut into cells, as lighting is worked out at the vertices.
constexpr int kCells = 16;
constexpr float kHalf = 40.0f;

class X11Lighting : public X11DeviceTest {
 protected:
  X11Lighting() : X11DeviceTest(kSide) {}
  void SetUp() override {
    X11DeviceTest::SetUp();
    m_WasNewFormat = g_GameHeader.newFormat;
    g_GameHeader.newFormat = true;
    BuiltinTable_Free();
    GPU3D_RegisterBuiltins();
    if (m_Ready) {
      EXPECT_TRUE(GR_BeginFrame());
      GR_Clear(kBlack);
    }
  }
  void TearDown() override {
    RValue_Release(&m_Result);
    BuiltinTable_Free();
    Light_Reset();
    Matrix_ResetStack();
    GR_SetDrawColour(0x000000);
    g_GameHeader.newFormat = m_WasNewFormat;
    X11DeviceTest::TearDown();
  }

  // The message the call raised, "" when none; the result stays in m_Result.
  std::string Call(const char* name, std::vector<RValue> args) {
    return CallBuiltinCatching(name, std::move(args), &m_Result);
  }
  // Sets a renderer matrix to what the builder answers.
  void SetBuilt(int kind, const char* builder, std::vector<RValue> args) {
    ASSERT_EQ(Call(builder, std::move(args)), "") << builder;
    RValue built = m_Result;
    RValue_SetReal(&m_Result, 0);
    ASSERT_EQ(Call("matrix_set", {Real(kind), built}), "") << builder;
  }

  // A white quad facing the eye in the z = 0 plane, centred on the origin.
  static void DrawQuad() {
    const float step = 2.0f * kHalf / kCells;
    auto* v = (VertexPosNormalColourTex*)AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyPosNormalColourTex,
                                                         kCells * kCells * 6);
    for (int row = 0; row < kCells; ++row)
      for (int col = 0; col < kCells; ++col) {
        const float x0 = -kHalf + col * step, y0 = -kHalf + row * step, x1 = x0 + step, y1 = y0 + step;
        const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
        for (const auto& c : corners) *v++ = {c[0], c[1], 0.0f, 0.0f, 0.0f, -1.0f, 0xFFFFFFFFu, 0.5f, 0.5f};
      }
  }

  RValue m_Result = Real(0);
  bool m_WasNewFormat = false;
};

TEST_F(X11Lighting, AQuadUnderADirectionalAndAPointLight) {
  REQUIRE_GL();
  SetBuilt(0, "matrix_build_lookat", Reals({0, 0, -100, 0, 0, 0, 0, 1, 0}));
  SetBuilt(1, "matrix_build_projection_perspective_fov", Reals({60, 1, 1, 1000}));
  SetBuilt(2, "matrix_build_identity", {});
  ASSERT_EQ(Call("draw_light_define_ambient", Reals({0x202020})), "");
  // A dim red light slanting in from the left, and a green point light in front of the
  // upper right whose range ends inside the quad (lower left).
  ASSERT_EQ(Call("draw_light_define_direction", Reals({0, 1, 0, 1, 0x0000A0})), "");
  ASSERT_EQ(Call("draw_light_define_point", Reals({1, 20, 20, -30, 70, 0x00FF00})), "");
  ASSERT_EQ(Call("draw_light_enable", Reals({0, 1})), "");
  ASSERT_EQ(Call("draw_light_enable", Reals({1, 1})), "");
  ASSERT_EQ(Call("draw_set_lighting", Reals({1})), "");
  DrawQuad();
  EXPECT_TRUE(Golden("lit_quad", TestSupport::kGoldenBlended));
}

}  // namespace

}  // namespace x11_lighting_test
