// Render states turned into GL calls, the fog, alpha-test and lighting mirrors and their
// uniforms, and the eight lights, all on the fake GL log.
#include "graphics/gl/gl_render_state.h"

#include <gtest/gtest.h>

#include "../fake_gl_fixture.h"

namespace {

using GLRenderState = FakeGLTest;

// The defaults sent, so that every mirror holds its default; then one state alone.
GLLog ApplyAlone(uint32_t id, uint32_t value) {
  // The forced defaults log calls of their own, so the log is cleared between them and the state
  // under test. Without the reset, a factor left by one row would show up in the next, because the
  // blend and stencil calls send several mirrored values at once.
  g_RenderStateManager.ForceApplyAll();
  GLFake_Clear();
  GL_ApplyRenderState(id, value);
  return GLFake_Log();
}

// A blend row changes one of four factors and the other three come from the mirrors, which is why
// the defaults must be in place. Values outside a table have a fallback: compare functions 0 and
// 0x80000000 give GL_ALWAYS, stencil operation 9 gives GL_KEEP and blend value 12 gives GL_ZERO.
// The colour mask uses the low four bits as red, green, blue and alpha, so 5 is red with blue, and
// 0x18 is alpha alone because bit 4 is ignored.
TEST_F(GLRenderState, EachRenderStateBecomesItsGLCalls) {
  struct Row {
    uint32_t id, value;
    GLLog calls;
  } rows[] = {
      {RS_ZTEST_ENABLE, 0, {"glDisable(GL_DEPTH_TEST)"}},
      {RS_ZTEST_ENABLE, 5, {"glEnable(GL_DEPTH_TEST)"}},
      {RS_ZWRITE_ENABLE, 0, {"glDepthMask(GL_FALSE)"}},
      {RS_ZWRITE_ENABLE, 7, {"glDepthMask(GL_TRUE)"}},
      {RS_SRC_BLEND, BLEND_ONE,
       {"glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)"}},
      {RS_SRC_BLEND, BLEND_SRC_ALPHA_SAT,
       {"glBlendFuncSeparate(GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)"}},
      {RS_DEST_BLEND, BLEND_INV_DEST_COLOUR,
       {"glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)"}},
      {RS_DEST_BLEND, 12, {"glBlendFuncSeparate(GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)"}},
      {RS_SRC_BLEND_ALPHA, BLEND_SRC_COLOUR,
       {"glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)"}},
      {RS_DEST_BLEND_ALPHA, BLEND_DEST_COLOUR,
       {"glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_DST_ALPHA)"}},
      {RS_CULL_MODE, 1, {"glEnable(GL_CULL_FACE)", "glFrontFace(GL_CCW)"}},
      {RS_CULL_MODE, 2, {"glEnable(GL_CULL_FACE)", "glFrontFace(GL_CW)"}},
      {RS_CULL_MODE, 0, {"glDisable(GL_CULL_FACE)"}},
      {RS_CULL_MODE, 3, {"glDisable(GL_CULL_FACE)"}},
      {RS_Z_FUNC, 0, {"glDepthFunc(GL_ALWAYS)"}},
      {RS_Z_FUNC, 1, {"glDepthFunc(GL_NEVER)"}},
      {RS_Z_FUNC, 2, {"glDepthFunc(GL_LESS)"}},
      {RS_Z_FUNC, 3, {"glDepthFunc(GL_EQUAL)"}},
      {RS_Z_FUNC, 4, {"glDepthFunc(GL_LEQUAL)"}},
      {RS_Z_FUNC, 5, {"glDepthFunc(GL_GREATER)"}},
      {RS_Z_FUNC, 6, {"glDepthFunc(GL_NOTEQUAL)"}},
      {RS_Z_FUNC, 7, {"glDepthFunc(GL_GEQUAL)"}},
      {RS_Z_FUNC, 8, {"glDepthFunc(GL_ALWAYS)"}},
      {RS_Z_FUNC, 0x80000000u, {"glDepthFunc(GL_ALWAYS)"}},
      {RS_BLEND_ENABLE, 0, {"glDisable(GL_BLEND)"}},
      {RS_BLEND_ENABLE, 1, {"glEnable(GL_BLEND)"}},
      {RS_COLOUR_WRITE_ENABLE, 5, {"glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE)"}},
      {RS_COLOUR_WRITE_ENABLE, 0x18, {"glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE)"}},
      {RS_STENCIL_ENABLE, 1, {"glEnable(GL_STENCIL_TEST)"}},
      {RS_STENCIL_ENABLE, 0, {"glDisable(GL_STENCIL_TEST)"}},
      {RS_STENCIL_FAIL, 0, {"glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP)"}},
      {RS_STENCIL_FAIL, 2, {"glStencilOp(GL_ZERO, GL_KEEP, GL_KEEP)"}},
      {RS_STENCIL_FAIL, 6, {"glStencilOp(GL_INVERT, GL_KEEP, GL_KEEP)"}},
      {RS_STENCIL_ZFAIL, 3, {"glStencilOp(GL_KEEP, GL_REPLACE, GL_KEEP)"}},
      {RS_STENCIL_ZFAIL, 4, {"glStencilOp(GL_KEEP, GL_INCR, GL_KEEP)"}},
      {RS_STENCIL_PASS, 5, {"glStencilOp(GL_KEEP, GL_KEEP, GL_DECR)"}},
      {RS_STENCIL_PASS, 7, {"glStencilOp(GL_KEEP, GL_KEEP, GL_INCR)"}},
      {RS_STENCIL_PASS, 8, {"glStencilOp(GL_KEEP, GL_KEEP, GL_DECR)"}},
      {RS_STENCIL_PASS, 9, {"glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP)"}},
      {RS_STENCIL_FUNC, 0, {"glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF)"}},
      {RS_STENCIL_FUNC, 3, {"glStencilFunc(GL_EQUAL, 0, 0xFFFFFFFF)"}},
      {RS_STENCIL_REF, 7, {"glStencilFunc(GL_ALWAYS, 7, 0xFFFFFFFF)"}},
      {RS_STENCIL_READ_MASK, 0xF0, {"glStencilFunc(GL_ALWAYS, 0, 0xF0)"}},
      {RS_STENCIL_WRITE_MASK, 0xFF, {"glStencilMask(0xFF)"}},
      // Mirrors only, and states without an OpenGL meaning.
      {RS_ALPHATEST_ENABLE, 1, {}},
      {RS_ALPHATEST_REF, 200, {}},
      {RS_ALPHATEST_FUNC, 1, {}},
      {RS_FOG_ENABLE, 1, {}},
      {RS_FOG_COLOUR, 0xFF, {}},
      {RS_FOG_START, FloatBits(2.0f), {}},
      {RS_FOG_END, FloatBits(3.0f), {}},
      {RS_LIGHTING, 1, {}},
      {RS_SEP_ALPHA_ENABLE, 1, {}},
      {RS_UNUSED0, 1, {}},
      {RS_UNUSED2, 1, {}},
      {RS_SHADING, 1, {}},
      {RS_UNUSED14, 1, {}},
      {RS_FOG_TABLE_MODE, 3, {}},
      {RS_UNUSED19, 1, {}},
      {RS_RANGE_FOG, 1, {}},
      {RS_UNUSED22, 1, {}},
      {RS_FOG_VERTEX_MODE, 3, {}},
      {kRenderStateCount, 1, {}},
  };
  // A row with an empty list demands that nothing at all was logged. The id and value are printed
  // on failure because the table gives no other clue to the row.
  for (const Row& row : rows) EXPECT_EQ(ApplyAlone(row.id, row.value), row.calls) << row.id << " = " << row.value;
}

// Rendering with yFlip at -1 mirrors the picture vertically, which reverses the winding of each
// triangle. The front face has to be swapped along with it, or the wrong sides would be culled.
TEST_F(GLRenderState, CullingWhileARenderTargetIsBoundTurnsTheWindingAround) {
  struct Row {
    int yFlip;
    uint32_t mode;
    const char* frontFace;
  } rows[] = {{1, 1, "glFrontFace(GL_CCW)"}, {-1, 1, "glFrontFace(GL_CW)"},
              {1, 2, "glFrontFace(GL_CW)"}, {-1, 2, "glFrontFace(GL_CCW)"}};
  for (const Row& row : rows) {
    g_GLDevice.yFlip = row.yFlip;
    EXPECT_EQ(ApplyAlone(RS_CULL_MODE, row.mode), (GLLog{"glEnable(GL_CULL_FACE)", row.frontFace}))
        << row.yFlip << " " << row.mode;
    // The mirror keeps the mode that was asked for, not the winding sent, so the right winding can
    // be worked out again when yFlip changes.
    EXPECT_EQ(g_GLState.cullMode, (int)row.mode);
  }
}

// The two maps differ just where a factor names a colour: 3, 4, 9 and 10 become their alpha
// counterparts on the alpha side. For instance 3 is GL_SRC_COLOR for colour and GL_SRC_ALPHA for
// alpha. Values 0, 1 and those past 11 give GL_ZERO in both.
TEST_F(GLRenderState, BlendValuesMapToColourAndAlphaFactors) {
  struct Row {
    uint32_t value;
    GLenum colour, alpha;
  } rows[] = {
      {0, GL_ZERO, GL_ZERO},
      {1, GL_ZERO, GL_ZERO},
      {2, GL_ONE, GL_ONE},
      {3, GL_SRC_COLOR, GL_SRC_ALPHA},
      {4, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA},
      {5, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {6, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
      {7, GL_DST_ALPHA, GL_DST_ALPHA},
      {8, GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
      {9, GL_DST_COLOR, GL_DST_ALPHA},
      {10, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_DST_ALPHA},
      {11, GL_SRC_ALPHA_SATURATE, GL_SRC_ALPHA_SATURATE},
      {12, GL_ZERO, GL_ZERO},
      {0xFFFFFFFFu, GL_ZERO, GL_ZERO},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GL_MapBlend(row.value), row.colour) << row.value;
    EXPECT_EQ(GL_MapBlendAlpha(row.value), row.alpha) << row.value;
  }
}

TEST_F(GLRenderState, SamplerStatesAreMirroredAndMoveTheGeneration) {
  // The fixture may already have moved the counter, so the test compares against this starting
  // value.
  uint32_t generation = g_GLState.samplerGeneration;
  GL_SetSamplerState(3, SS_MIP_BIAS, FloatBits(-1.5f));
  GL_SetSamplerState(3, SS_MAX_ANISO, 4);
  GL_SetSamplerState(3, SS_MIP_ENABLE, 0);
  GL_SetSamplerState(8, SS_MAG_FILTER, 0);  // no such stage
  EXPECT_EQ(g_GLState.samplers[3].mipBias, -1.5f);
  EXPECT_EQ(g_GLState.samplers[3].maxAniso, 4);
  // Four calls were made but the counter moved by three: the one for stage 8 was dropped before it
  // touched anything.
  EXPECT_EQ(g_GLState.samplerGeneration, generation + 3);
  // Three settings on stage 3 cost one glActiveTexture, since the stage is already active for the
  // second and third.
  EXPECT_EQ(GLFake_Log(), GLLog{"glActiveTexture(GL_TEXTURE3)"});
  EXPECT_EQ(GL_GetActiveStage(), 3);
}

struct FogRow {
  float start, end;
  // Held as text because it is compared with the fake's log, which prints floats in short form.
  const char* rcpRange;
};

TEST_F(GLRenderState, FogUniformsGiveTheReciprocalRangeAndOneForAnEmptyRange) {
  GLStateUniforms program;
  // The locations are arbitrary but distinct, so the first argument of a logged call tells which
  // field it came from.
  program.vsFogEnabledLoc = 1;
  program.psFogEnabledLoc = 2;
  program.fogStartLoc = 3;
  program.rcpFogRangeLoc = 4;
  program.fogColourLoc = 5;
  // The reciprocal is 1 / (end - start): 0 to 200 gives 0.005. An empty range (100 to 100) would
  // divide by zero and a reversed one (300 to 100) would turn negative, so both send 1 instead.
  const FogRow rows[] = {{100.0f, 100.0f, "1"}, {0.0f, 200.0f, "0.005"}, {300.0f, 100.0f, "1"}};
  for (const FogRow& row : rows) {
    g_RenderStateManager.SetRenderState(RS_FOG_ENABLE, 1);
    g_RenderStateManager.SetRenderState(RS_FOG_COLOUR, 0x4080FF);
    g_RenderStateManager.SetRenderState(RS_FOG_START, FloatBits(row.start));
    g_RenderStateManager.SetRenderState(RS_FOG_END, FloatBits(row.end));
    // The states must reach the mirrors before the upload reads them. The log is also empty after
    // this, since the comparison below is with the whole log in each round.
    Settle();
    UploadFogUniforms(program);
    char start[32];
    snprintf(start, sizeof start, "glUniform1f(3, %g)", row.start);
    // Red is the low byte of the fog colour. 0x4080FF gives 0xFF / 255 = 1, 0x80 / 255 = 0.501961
    // and 0x40 / 255 = 0.25098, with alpha fixed at 1.
    const GLLog expected = {"glUniform1i(1, 1)", "glUniform1i(2, 1)", start,
                            std::string("glUniform1f(4, ") + row.rcpRange + ")",
                            "glUniform4fv(5, 1, {1, 0.501961, 0.25098, 1})"};
    EXPECT_EQ(GLFake_Log(), expected) << row.start << " " << row.end;
  }
  GLFake_Clear();
  UploadFogUniforms(GLStateUniforms{});  // a program without fog uniforms
  EXPECT_EQ(GLFake_CallCount(), 0);
  g_RenderStateManager.SetRenderState(RS_FOG_ENABLE, 0);
  Settle();
  UploadFogUniforms(program);
  // With fog off, not even the enable uniform is sent as 0, although this program has a location
  // for it.
  EXPECT_EQ(GLFake_CallCount(), 0);
  EXPECT_FALSE(g_GLState.fogOn);
}

TEST_F(GLRenderState, AlphaTestUniformsScaleTheReferenceAndNeedTheTestOn) {
  GLStateUniforms program;
  program.alphaTestEnabledLoc = 6;
  program.alphaRefValueLoc = 7;
  // The reference is set while the test is still off. It stays in the mirror, so switching the
  // test on later is enough to send it, as 51 / 255 = 0.2.
  g_RenderStateManager.SetRenderState(RS_ALPHATEST_REF, 51);
  Settle();
  UploadAlphaTestUniforms(program);
  EXPECT_EQ(GLFake_CallCount(), 0);
  g_RenderStateManager.SetRenderState(RS_ALPHATEST_ENABLE, 1);
  Settle();
  UploadAlphaTestUniforms(program);
  EXPECT_EQ(GLFake_Log(), (GLLog{"glUniform1i(6, 1)", "glUniform1f(7, 0.2)"}));
  EXPECT_TRUE(g_GLState.alphaTestOn);
  g_RenderStateManager.SetRenderState(RS_LIGHTING, 1);
  Settle();
  EXPECT_TRUE(g_GLState.lightingOn);
}

// Locations 10 to 14 keep the five light uniforms apart in the log, in the order in which
// UploadLights sends them.
GLStateUniforms LightProgram() {
  GLStateUniforms program;
  program.ambientLoc = 10;
  program.dirDirLoc = 11;
  program.dirColLoc = 12;
  program.pointPosRangeLoc = 13;
  program.pointColLoc = 14;
  return program;
}

TEST_F(GLRenderState, APointLightOfRangeZeroGetsATinyRangeAndListsArePadded) {
  // Light colours also have red in the low byte, so 0x33 is 51 / 255 = 0.2 red. Below, 0x0000FF is
  // pure red and 0xFF0000 pure blue.
  GL_SetAmbientLight(0x000033);
  GL_SetPointLight(2, 0x0000FF, 1, 2, 3, 0);
  GL_SetDirectionalLight(9, 0xFF0000, 0, 0, -1);  // index 9 is light 1
  GL_EnableLight(2, true);
  GL_EnableLight(1, true);
  EXPECT_EQ(g_GLLights.lights[2].range, 0.001f);
  EXPECT_EQ(g_GLLights.lights[1].range, 1000000.0f);
  // Each list is two vectors long but there is one light of each kind, so the second entry is
  // filler. Its colour is black, and its direction or position is (0, 1, 0) with a range of 1,
  // which avoids both a zero-length direction and a zero range.
  UploadLights(LightProgram(), 2);
  const GLLog expected = {
      "glUniform4fv(10, 1, {0.2, 0, 0, 1})",
      "glUniform4fv(11, 2, {0, 0, -1, 1e+06, 0, 1, 0, 1})",
      "glUniform4fv(12, 2, {0, 0, 1, 1, 0, 0, 0, 0})",
      "glUniform4fv(13, 2, {1, 2, 3, 0.001, 0, 1, 0, 1})",
      "glUniform4fv(14, 2, {1, 0, 0, 1, 0, 0, 0, 0})",
  };
  EXPECT_EQ(GLFake_Log(), expected);
  // A negative range is raised to the same small value as zero.
  GL_SetPointLight(3, 0xFFFFFF, 0, 0, 0, -5);
  EXPECT_EQ(g_GLLights.lights[3].range, 0.001f);
}

// The class follows the larger of the two counts, not their sum, because directional and point
// lights have separate lists of equal length. Classes 0 to 3 hold 1, 2, 4 and 8 lights: with 2
// directional and 3 point lights the larger count is 3, which rounds up to the class of four.
TEST_F(GLRenderState, TheLitClassHasRoomForTheLargerLightCount) {
  struct Row {
    int directional, point, litClass, lights;
  } rows[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 1, 2}, {2, 3, 2, 4},
              {0, 4, 2, 4}, {4, 4, 2, 4}, {5, 0, 3, 8}, {3, 5, 3, 8}, {0, 8, 3, 8}};
  for (const Row& row : rows) {
    // Lights enabled by the previous row would still count. After the row 2+3, light 4 would
    // remain a point light and turn the row 0+4 into five points, which is class 3 instead of 2.
    GLLights fresh;
    g_GLLights = fresh;
    // The index runs on through both loops, so point lights take the slots after the directional
    // ones. No row may add up to more than eight.
    int index = 0;
    for (int k = 0; k < row.directional; ++k, ++index) {
      GL_SetDirectionalLight(index, 0xFFFFFF, 0, 1, 0);
      GL_EnableLight(index, true);
    }
    for (int k = 0; k < row.point; ++k, ++index) {
      GL_SetPointLight(index, 0xFFFFFF, 0, 0, 0, 10);
      GL_EnableLight(index, true);
    }
    EXPECT_EQ(GL_GetLitClass(), row.litClass) << row.directional << "+" << row.point;
    EXPECT_EQ(GL_LitClassLights(GL_GetLitClass()), row.lights) << row.directional << "+" << row.point;
  }
}

TEST_F(GLRenderState, DisabledLightsAreLeftOutAndAChangedKindIsRecounted) {
  GL_SetDirectionalLight(0, 0xFFFFFF, 1, 0, 0);
  GL_SetDirectionalLight(1, 0xFFFFFF, 0, 1, 0);
  GL_SetPointLight(2, 0xFFFFFF, 5, 5, 5, 50);
  GL_SetPointLight(3, 0xFFFFFF, 6, 6, 6, 60);
  for (int k = 0; k < 4; ++k) GL_EnableLight(k, true);
  // Four lights are on, yet the active count is 2: it is the larger of the two kinds, two
  // directional against two point.
  EXPECT_EQ(g_GLLights.activeCount, 2);
  // Both directional lights become point lights: four of one kind need the four-light class.
  GL_SetPointLight(0, 0xFFFFFF, 1, 1, 1, 10);
  GL_SetPointLight(1, 0xFFFFFF, 2, 2, 2, 20);
  // The lights were already enabled when their kind changed, so the setter itself has to bring the
  // counts up to date.
  EXPECT_EQ(g_GLLights.pointCount, 4);
  EXPECT_EQ(g_GLLights.directionalCount, 0);
  EXPECT_EQ(GL_LitClassLights(GL_GetLitClass()), 4);
  GL_EnableLight(1, false);
  GL_EnableLight(3, false);
  EXPECT_EQ(g_GLLights.activeCount, 2);
  UploadLights(LightProgram(), 2);
  // Entry 3 is the fourth vector upload, the point positions. Lights 0 and 2 are still on, and
  // they are packed together: light 2 moves into the second place and light 1 leaves no gap.
  EXPECT_EQ(GLFake_Calls("glUniform4fv")[3], "glUniform4fv(13, 2, {1, 1, 1, 10, 5, 5, 5, 50})");
}

}  // namespace
