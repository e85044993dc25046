// The GLSL programs on real GL under Xvfb, held to OpenGL 2.1 and GLSL 1.20: the built-in
// programs build, the pick finds them, and game shaders get their samplers, attribute classes
// and uniform arrays as the shader built-ins rely on.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_render_state.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/shader.h"
#include "graphics/vertex_batch.h"
#include "linux/window.h"
#include "linux/x11_support.h"
#include "support/display.h"
#include "vm/error.h"

namespace x11_programs_test {

using namespace X11Test;

namespace {

// Passes the position straight through without matrices, so a test that varies the fragment text
// brings in no other uniforms.
constexpr char kVertex[] = R"(#version 120
attribute vec3 in_Position;
void main() { gl_Position = vec4(in_Position, 1.0); }
)";

class X11Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mesa reads both variables when a context is created, so they must be set before the window
    // and the renderer come up.
    setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
    setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
    REQUIRE_DISPLAY();
    m_Capture = std::make_unique<StdoutCapture>();
    m_Window = std::make_unique<GameWindow>(64, 64, 0);
    ASSERT_TRUE(GR_D3D_Init(64, 64, 0));
  }
  // Runs even when SetUp stops early, so the window and the capture may still be null. The
  // renderer shuts down before its window goes. The render state manager is global, so the
  // defaults are restored for the next test.
  void TearDown() override {
    GL_Shutdown();
    GR_Shutdown();
    m_Window.reset();
    if (m_Capture) m_Log = m_Capture->End();
    g_RenderStateManager.SetDefaults();
  }

  // A test shader: the fixed vertex text and this fragment text, made current.
  static int UseShader(const char* fragment, int attribCount = 0, const char* const* names = nullptr) {
    int index = Programs_Add(kVertex, fragment, nullptr, nullptr, attribCount, names);
    Program_SetPending(index);
    // Selecting a program only marks it as pending; the flush is what makes it current.
    FlushBatch();
    return index;
  }

  // Names must match as GL reports them, so an array is found under its first element, as in
  // "u_Values[0]". A missing name gives -1.
  static int UniformIndex(const CShaderProgram* p, const std::string& name) {
    for (int k = 0; k < p->uniformCount; ++k)
      if (p->uniforms[k].name == name) return k;
    return -1;
  }

  template <typename F>
  static F Proc(const char* name) {
    return reinterpret_cast<F>(Window_GetGLProcAddress(name));
  }

  std::unique_ptr<StdoutCapture> m_Capture;
  std::unique_ptr<GameWindow> m_Window;
  std::string m_Log;
};

TEST_F(X11Programs, AllTwentyEightBuiltinProgramsBuildOnGL21) {
  std::string version = (const char*)glGetString(GL_VERSION);
  // Searching backwards from position 0 can match only at the start, so this tests for a version
  // beginning with 2.1.
  EXPECT_EQ(version.rfind("2.1", 0), 0u) << version;
  EXPECT_EQ(Programs_Count(), kBuiltinProgramCount);
  const BuiltinProgramIds& ids = g_BuiltinPrograms;
  for (const int* set : {ids.textured, ids.secondTextured, ids.colour})
    for (int v = 0; v < kBuiltinVariants; ++v) EXPECT_NE(set[v], -1) << v;
  // Fatal, unlike the checks above, because one of these ids is looked up and dereferenced next.
  for (int id : ids.lit) ASSERT_NE(id, -1);

  // Three lights take the class of four: the lists are four long.
  const CShaderProgram* lit = Programs_Get(ids.lit[2 << kVariantLitClassShift]);
  EXPECT_NE(std::string(lit->vertexText).find("#define MAX_VS_LIGHTS 4\n"), std::string::npos);
  // The last element is found and the one after it is not, which shows that the compiled array is
  // four long and not just that the text says so.
  EXPECT_NE(g_GL.GetUniformLocation(lit->program, "u_LightEnv.m_dirLights_dir[3]"), -1);
  EXPECT_EQ(g_GL.GetUniformLocation(lit->program, "u_LightEnv.m_dirLights_dir[4]"), -1);
  EXPECT_NE(lit->state.dirDirLoc, -1);
  EXPECT_NE(lit->matricesLoc, -1);
  EXPECT_EQ(Programs_Get(ids.textured[0])->samplerCount, 1);  // vl_BaseTexture at stage 0
}

TEST_F(X11Programs, ThePickDrawsWithTheVariantOfFogAlphaTestAndThreeLights) {
  g_RenderStateManager.SetRenderState(RS_FOG_ENABLE, 1);
  g_RenderStateManager.SetRenderState(RS_ALPHATEST_ENABLE, 1);
  g_RenderStateManager.SetRenderState(RS_LIGHTING, 1);
  for (int k = 0; k < 3; ++k) {
    GL_SetPointLight(k, 0xFFFFFF, 0, 0, 0, 100);
    GL_EnableLight(k, true);
  }
  // The batch has normals and no texture. The program is not named here; the flush has to choose
  // it from the vertex key, the render states and the lights.
  auto* v = (VertexPosNormalColourTex*)AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyPosNormalColourTex, 3);
  for (int k = 0; k < 3; ++k) v[k] = {(float)k, (float)(k & 1), 0, 0, 0, 1, 0xFFFFFFFFu, 0, 0};
  FlushBatch();
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  // Three point lights need the class of four, which is class 2. It is shifted above the fog and
  // alpha-test bits to form the index.
  int lit = g_BuiltinPrograms.lit[kVariantFog | kVariantAlphaTest | (2 << kVariantLitClassShift)];
  EXPECT_EQ(current, Programs_Get(lit)->program);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // The lights are global and TearDown resets only the render states, so they are switched off
  // here.
  for (int k = 0; k < 3; ++k) GL_EnableLight(k, false);
}

TEST_F(X11Programs, TheBaseTextureIsStageZeroWhereverItIsDeclared) {
  // Without a sampler called vl_BaseTexture, the stages simply follow the declarations.
  const int without = UseShader(R"(#version 120
uniform sampler2D u_First;
uniform sampler2D u_Second;
void main() { gl_FragColor = texture2D(u_First, vec2(0.0)) + texture2D(u_Second, vec2(0.0)); }
)");
  const CShaderProgram* p = Programs_Get(without);
  ASSERT_EQ(p->samplerCount, 2);
  EXPECT_EQ(p->samplers[0].stage, 0);
  EXPECT_EQ(p->samplers[1].stage, 1);

  const int with = UseShader(R"(#version 120
uniform sampler2D u_First;
uniform sampler2D vl_BaseTexture;
void main() { gl_FragColor = texture2D(u_First, vec2(0.0)) + texture2D(vl_BaseTexture, vec2(0.0)); }
)");
  p = Programs_Get(with);
  ASSERT_EQ(p->samplerCount, 2);
  // The base texture was declared second but takes the first place and stage 0, which pushes
  // u_First to stage 1.
  EXPECT_STREQ(p->samplers[0].name, "vl_BaseTexture");
  EXPECT_EQ(p->samplers[0].stage, 0);
  EXPECT_STREQ(p->samplers[1].name, "u_First");
  EXPECT_EQ(p->samplers[1].stage, 1);
  auto getUniformiv = Proc<void (*)(GLuint, GLint, GLint*)>("glGetUniformiv");
  // Starts at a value no unit can have, so a query that writes nothing fails the check. Reading it
  // back shows that the stage was really sent to the program, not just noted in the sampler list.
  GLint unit = -1;
  getUniformiv(p->program, p->samplers[1].location, &unit);
  EXPECT_EQ(unit, 1);

  // Selecting the current program, or another and back, leaves nothing pending.
  Program_SetPending(with);
  EXPECT_FALSE(Program_IsPending());
  Program_SetPending(without);
  Program_SetPending(with);
  EXPECT_FALSE(Program_IsPending());
}

TEST_F(X11Programs, ColourNamesAreOneClassNumberedInDeclarationOrder) {
  const char* vertex = R"(#version 120
attribute vec3 in_Position;
attribute vec4 in_Color3;
attribute vec4 in_Colour;
varying vec4 v_Colour;
void main() { v_Colour = in_Color3 + in_Colour; gl_Position = vec4(in_Position, 1.0); }
)";
  const char* fragment = "#version 120\nvarying vec4 v_Colour;\nvoid main() { gl_FragColor = v_Colour; }\n";
  // The order of this list sets the ordinals: in_Color3 is colour 0 and in_Colour is colour 1. The
  // digit in the name plays no part.
  const char* names[] = {"in_Position", "in_Color3", "in_Colour"};
  int index = Programs_Add(vertex, fragment, nullptr, nullptr, 3, names);
  ASSERT_NE(index, -1);
  const CShaderProgram* p = Programs_Get(index);
  ASSERT_EQ(p->attribCount, 3);
  EXPECT_EQ(p->attribClasses[0], ATTRIB_POSITION);
  EXPECT_EQ(p->attribClasses[1], ATTRIB_COLOUR);
  EXPECT_EQ(p->attribClasses[2], ATTRIB_COLOUR);
  EXPECT_EQ(p->attribOrdinals[1], 0);
  EXPECT_EQ(p->attribOrdinals[2], 1);
  // The vertex text uses all three attributes, since the linker may drop an unused one and its
  // location would then be -1.
  for (int k = 0; k < 3; ++k) EXPECT_NE(p->attribLocs[k], -1) << names[k];
}

TEST_F(X11Programs, TheFloatArraySetterSendsWholeVectorsAndRefusesTooMany) {
  const int index = UseShader(R"(#version 120
uniform vec4 u_Values[2];
void main() { gl_FragColor = u_Values[0] + u_Values[1]; }
)");
  const CShaderProgram* p = Programs_Get(index);
  int uniform = UniformIndex(p, "u_Values[0]");
  ASSERT_NE(uniform, -1);
  auto getUniformfv = Proc<void (*)(GLuint, GLint, GLfloat*)>("glGetUniformfv");
  auto read = [&](const char* name) {
    std::vector<float> v(4);
    getUniformfv(p->program, g_GL.GetUniformLocation(p->program, name), v.data());
    return v;
  };
  // Fills both vectors first, so that the zeros found later must have been written by the next
  // call and are not merely initial values.
  const float sevens[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_TRUE(Shader_SetUniformFloatArray(uniform, 8, sevens));
  const float five[5] = {1, 2, 3, 4, 5};
  // Five floats are rounded up to two whole vectors, so the second is sent as 5 followed by three
  // zeros, replacing its sevens.
  EXPECT_TRUE(Shader_SetUniformFloatArray(uniform, 5, five));
  EXPECT_EQ(read("u_Values[0]"), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(read("u_Values[1]"), (std::vector<float>{5, 0, 0, 0}));

  // Nine floats would need three vectors and the uniform has two. If nothing is thrown, the
  // message stays empty and the search below fails.
  const float nine[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  std::string message;
  try {
    Shader_SetUniformFloatArray(uniform, 9, nine);
  } catch (const KXVLLException& e) {
    const char* text = VM_ErrorMessageOf(&e.Value());
    message = text ? text : "";
  }
  EXPECT_NE(message.find("shader_set_uniform_f_array: Array too large for shader"), std::string::npos) << message;
  // The values are still those of the five-float call, so the refusal came before anything was
  // sent.
  EXPECT_EQ(read("u_Values[0]"), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace

}  // namespace x11_programs_test
