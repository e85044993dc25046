// The light built-ins as scripts call them: what a defined light reads back, what the GL
// layer's copy receives, the index checks, the ambient colour and the lighting switch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/gl/gl_render_state.h"
#include "graphics/gpu3d_fixture.h"

namespace {

using LightBuiltins = GPU3DBuiltinsTest;

// 0xFFFFFFFF as a script number, which a double holds exactly: opaque white with the alpha byte
// set.
constexpr double kWhiteWord = 4294967295.0;

// draw_light_get answers seven items: enabled, kind (0 directional, 1 point), three coordinates,
// range and colour. A directional light reports 1 as its range, and its colour comes back with the
// top byte set to 0xFF.
TEST_F(LightBuiltins, ADirectionalLightReadsBackNegatedAndNormalised) {
  EXPECT_EQ(Call("draw_light_define_direction", Reals({0, 0, 0, -1, 0xFFFFFF})), "");
  std::vector<double> light = Items("draw_light_get", Reals({0}));
  EXPECT_EQ(light, (std::vector<double>{0, 0, -0.0, -0.0, 1, 1, kWhiteWord}));
  ASSERT_EQ(light.size(), 7u);
  // The vector comparison above treats -0.0 and 0.0 as equal, so the sign that negating a zero
  // leaves has to be checked separately.
  EXPECT_TRUE(std::signbit(light[2]) && std::signbit(light[3]));
  const GLLight& gl = g_GLLights.lights[0];
  EXPECT_EQ(gl.position[2], -1.0f) << "GL gets the direction as given";
  // Defining a light does not switch it on. The mask has one bit per light, so enabling light 0
  // below makes it 1.
  EXPECT_EQ(g_GLLights.enableMask, 0);

  EXPECT_EQ(Call("draw_light_enable", Reals({0, 1})), "");
  EXPECT_EQ(Items("draw_light_get", Reals({0}))[0], 1);
  EXPECT_EQ(g_GLLights.enableMask, 1);

  // Normalised, with the colour's bytes kept.
  EXPECT_EQ(Call("draw_light_define_direction", Reals({3, 3, 4, 0, 0x8040FF})), "");
  light = Items("draw_light_get", Reals({3}));
  ASSERT_EQ(light.size(), 7u);
  // (3, 4, 0) has length 5, so it becomes (0.6, 0.8, 0) and is then negated for the script.
  EXPECT_FLOAT_EQ(light[2], -0.6f);
  EXPECT_FLOAT_EQ(light[3], -0.8f);
  EXPECT_EQ(light[6], (double)0xFF8040FFu);
}

// Dividing by a length of zero would give values that are not finite, so the zero vector must stay
// zero in both the script's copy and the GL copy.
TEST_F(LightBuiltins, AZeroDirectionLightsNothingInsteadOfSpoilingEveryLitDraw) {
  EXPECT_EQ(Call("draw_light_define_direction", Reals({1, 0, 0, 0, 0xFFFFFF})), "");
  std::vector<double> light = Items("draw_light_get", Reals({1}));
  ASSERT_EQ(light.size(), 7u);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(light[i], 0) << i;
  for (float v : g_GLLights.lights[1].position) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(g_GLLights.lights[1].position[0], 0.0f);
}

TEST_F(LightBuiltins, APointLightKeepsItsPositionAndRange) {
  EXPECT_EQ(Call("draw_light_define_point", Reals({7, 10, 20, 30, 150, 0x00FF00})), "");
  EXPECT_EQ(Items("draw_light_get", Reals({7})), (std::vector<double>{0, 1, 10, 20, 30, 150, (double)0xFF00FF00u}));
  const GLLight& gl = g_GLLights.lights[7];
  EXPECT_EQ(gl.kind, LIGHT_POINT);
  EXPECT_EQ(gl.range, 150.0f);
  // Item 1 is green: the middle byte of 0x00FF00 is 255, which scales to 1.0.
  EXPECT_EQ(gl.colour[1], 1.0f);
  EXPECT_EQ(Call("draw_light_enable", Reals({7, 1})), "");
  EXPECT_EQ(g_GLLights.pointCount, 1);
  // Defined again as directional, it stays on.
  EXPECT_EQ(Call("draw_light_define_direction", Reals({7, 1, 0, 0, 0})), "");
  // The enabled item is still 1 while the kind goes from 1 to 0 and the old range of 150 is
  // replaced by 1. The counts below must follow, moving the lit light from the point lights to the
  // directional ones.
  EXPECT_EQ(Items("draw_light_get", Reals({7})), (std::vector<double>{1, 0, -1, -0.0, -0.0, 1, (double)0xFF000000u}));
  EXPECT_EQ(g_GLLights.directionalCount, 1);
  EXPECT_EQ(g_GLLights.pointCount, 0);
}

TEST_F(LightBuiltins, IndicesAboveSevenAreRefusedBeforeTheOtherArguments) {
  const char* const kOut = "Light index out of range - must be between 0 and 7 (inclusive)";
  EXPECT_EQ(Call("draw_light_enable", Reals({8, 1})), kOut);
  // The index is negative and the second argument is a string. Getting the index message shows
  // that the index is checked before the string is looked at as a number.
  EXPECT_EQ(Call("draw_light_define_direction", {Real(-1), Str("not read"), Real(0), Real(0), Real(0)}), kOut);
  EXPECT_EQ(Call("draw_light_define_point", Reals({8, 0, 0, 0, 1, 0})), kOut);
  EXPECT_EQ(Call("draw_light_get", Reals({8})), "draw_light_get() - light index out of range");
  EXPECT_EQ(Call("draw_light_get", Reals({0, 1})), "draw_light_get() - wrong number of arguments - should take light index");
  EXPECT_EQ(g_GLLights.enableMask, 0);
  // A light that was never defined gives seven zeros, range and colour included, and not an error.
  EXPECT_EQ(Items("draw_light_get", Reals({5})), (std::vector<double>{0, 0, 0, 0, 0, 0, 0})) << "never defined";
}

TEST_F(LightBuiltins, AmbientColourAndTheLightingSwitch) {
  EXPECT_EQ(Number("draw_light_get_ambient"), kWhiteWord);
  EXPECT_EQ(Call("draw_light_define_ambient", Reals({0x202020})), "");
  // Unlike a light's colour, the ambient colour reads back as given, without 0xFF put in the top
  // byte.
  EXPECT_EQ(Number("draw_light_get_ambient"), 0x202020);
  EXPECT_FLOAT_EQ(g_GLLights.ambient[0], 32.0f / 255.0f);

  EXPECT_EQ(Number("draw_get_lighting"), 0);
  EXPECT_EQ(Call("draw_set_lighting", Reals({1})), "");
  EXPECT_EQ(Number("draw_get_lighting"), 1);
  // The switch must reach the render state as well as the value that scripts read back.
  EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_LIGHTING), 1u);
  EXPECT_EQ(Call("draw_set_lighting", Reals({0})), "");
  EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_LIGHTING), 0u);
}

}  // namespace
