// Game shaders on the recording GL: the SHDR chunk as the builder writes it and its bounds,
// compile failures, applying and resetting shaders, the uniform built-ins and the texel sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gamebuild.h"
#include "graphics/batch_fixture.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/light_builtins.h"
#include "graphics/shader.h"
#include "graphics/vertex_batch.h"
#include "platform/memory.h"
#include "runner/asset.h"
#include "runner/game_file_support.h"
#include "support/temp_dir.h"
#include "texture/texture.h"
#include "value/array.h"
#include "value/builtin_call_support.h"
#include "value/builtin_table.h"
#include "value/value_test_support.h"

namespace {

using game_file_test::LoadedGame;

// Builds small game files from the shader texts below, loads them, and drives the shader functions
// and built-ins while a fake GL records the calls. Build returns the file as bytes, which a test
// may damage with SetWord before Load opens it. Call and its relatives run a registered routine,
// return the error it raised and leave its value in m_Result. The fake reports the uniforms that
// the texts declare and rejects any text with BROKEN in it, so these texts decide what the tests
// see. Tests clear the log just before the step whose calls they examine.
constexpr char kVertex[] = R"(#version 120
attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
uniform mat4 vl_Matrices[5];
varying vec2 v_vTexcoord;
void main() { gl_Position = vl_Matrices[4] * vec4(in_Position, 1.0); v_vTexcoord = in_TextureCoord; }
)";

// The array sizes matter to the tests: u_vals holds three floats, so four are too many, and
// vl_Lights_Direction holds two vectors, so only two are sent. No light colours are declared,
// which is why lightsColourUniform is expected to be -1.
constexpr char kFragment[] = R"(#version 120
uniform sampler2D vl_BaseTexture;
uniform vec4 u_tint;
uniform ivec2 u_pair;
uniform mat4 u_mats[2];
uniform float u_vals[3];
uniform vec4 vl_Lights_Direction[2];
uniform vec4 vl_AmbientColour;
varying vec2 v_vTexcoord;
void main() { gl_FragColor = u_tint * texture2D(vl_BaseTexture, v_vTexcoord); }
)";

// The word BROKEN is the one that SetUp tells the fake GL to fail on.
constexpr char kBroken[] = "#version 120\nvoid main() { BROKEN }\n";

// The bare .shader line takes no index, so the named shaders are numbered 0, 1 and 2. The second
// has a fragment text that fails to compile, and the third names no vertex text at all.
constexpr char kShaders[] =
    ".shader sh_tint vertex=v.vsh fragment=f.fsh attributes=in_Position,in_Colour,in_TextureCoord\n"
    ".shader\n"
    ".shader sh_broken vertex=v.vsh fragment=broken.fsh\n"
    ".shader sh_novertex fragment=f.fsh\n";

// Fixture that owns one loaded game and the result of the last built-in call. Shaders, the batch
// and the built-in table are global, so set-up and tear-down bring them to a known state around
// each test.
class Shaders : public BatchProgramsTest {
 protected:
  // The fake GL is configured before any game is loaded, because the compile results and uniform
  // locations come from it. The built-in table is emptied first, so that it starts with just the
  // shader routines.
  void SetUp() override {
    BatchProgramsTest::SetUp();
    GLFake_ReportDeclaredUniforms(true);
    GLFake_FailShadersContaining("BROKEN");
    Shader_Init();
    BuiltinTable_Free();
    Shader_RegisterBuiltins();
  }
  // The result is released first, then queued vertices are dropped and the stage goes back to 0,
  // since one test sets it to 5. The shaders go before the game they were loaded from, and the
  // base class finishes last.
  void TearDown() override {
    RValue_Release(&m_Result);
    ResetBatch();
    Batch_SetStage(0);
    Shader_FreeAll();
    m_Game.reset();
    BuiltinTable_Free();
    BatchProgramsTest::TearDown();
  }

  // Adds the game and room lines that the body leaves out and returns the finished file. Each
  // ofstream is a temporary that closes at the end of its statement, so the sources are complete
  // on disk before the builder reads them.
  static std::vector<uint8_t> Build(const std::string& body) {
    TestSupport::TempDir folder;
    std::ofstream(folder.Join("v.vsh")) << kVertex;
    std::ofstream(folder.Join("f.fsh")) << kFragment;
    std::ofstream(folder.Join("broken.fsh")) << kBroken;
    gamebuild::Output out;
    std::string error;
    EXPECT_TRUE(gamebuild::Build(".game name=s format=2\n.room r\n" + body, folder.Path(), gamebuild::Damage::None,
                                 &out, &error))
        << error;
    return out.game;
  }

  bool Load(const std::vector<uint8_t>& image) {
    // The old game has to go before the new one is made. Assignment alone would construct the new
    // game first and run the old one's destructor after it.
    m_Game.reset();
    m_Game = std::make_unique<LoadedGame>(image);
    return m_Game->Loaded();
  }

  // The position of the SHDR chunk's body.
  static uint32_t ShaderBody(const std::vector<uint8_t>& image) {
    // Starts past the 8-byte outer header and hops over chunks made of a tag, a length and a body:
    // a chunk at p with length 20 puts the next at p + 28. The loop condition keeps both the tag
    // and the length inside the file.
    for (uint32_t p = 8; p + 8 <= image.size();) {
      uint32_t length;
      memcpy(&length, &image[p + 4], 4);
      if (memcmp(&image[p], "SHDR", 4) == 0) return p + 8;
      p += 8 + length;
    }
    ADD_FAILURE() << "no SHDR chunk";
    return 0;
  }
  // Reads through memcpy, so the offset need not be aligned; the caller must keep four bytes
  // available there.
  static uint32_t WordAt(const std::vector<uint8_t>& image, uint32_t at) {
    uint32_t v;
    memcpy(&v, &image[at], 4);
    return v;
  }
  static void SetWord(std::vector<uint8_t>* image, uint32_t at, uint32_t v) { memcpy(&(*image)[at], &v, 4); }

  // Takes numbers alone; calls that need a string or an array build their own arguments for
  // CallWith.
  std::string Call(const char* name, std::vector<double> values) {
    std::vector<RValue> args(values.size());
    for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&args[i], values[i]);
    return CallWith(name, args);
  }
  // Returns the message the routine raised, or an empty string when it raised none. The result is
  // set to undefined beforehand, so a routine that writes nothing is seen as undefined and not as
  // the previous value. The arguments are released after the call, so a caller must not use them
  // again.
  std::string CallWith(const char* name, std::vector<RValue>& args) {
    int32_t argc;
    BuiltinRoutine routine = FindBuiltin(name, &argc);
    RValue_Release(&m_Result);
    RValue_SetUndefined(&m_Result);
    if (!routine) return "no routine";
    std::string raised = RaisedMessage([&] {
      BuiltinCallScope call(name, (int32_t)args.size(), args.data());
      routine(m_Result, nullptr, nullptr, (int32_t)args.size(), args.data());
    });
    for (RValue& a : args) RValue_Release(&a);
    return raised;
  }
  // A handle and an array of the values.
  std::string CallArray(const char* name, double handle, std::vector<double> values) {
    std::vector<RValue> args(2);
    RValue_SetReal(&args[0], handle);
    ReturnRealArray(args[1], (int32_t)values.size(), values.data());
    return CallWith(name, args);
  }
  // Expects the call to raise nothing, then reads the real member without looking at the kind, so
  // it suits just the routines that return a number.
  double Number(const char* name, std::vector<double> values) {
    EXPECT_EQ(Call(name, std::move(values)), "") << name;
    return m_Result.real;
  }
  // Asks shader 0, which is sh_tint in kShaders. An unknown name gives -1 without an error.
  int Uniform(const char* name) {
    std::vector<RValue> args(2);
    RValue_SetReal(&args[0], 0);
    RValue_SetString(&args[1], name);
    EXPECT_EQ(CallWith("shader_get_uniform", args), "");
    return (int)m_Result.real;
  }
  // Queues one triangle, so a flush shows as a draw.
  static void QueueTriangle() { AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyTexColourPos, 3); }
  // The place of the first call of that entry point in the log; -1 when none.
  static int FirstCall(const GLLog& log, const char* name) {
    // rfind with position 0 tests for a prefix. Ending the name with an opening bracket, as in
    // glDrawArrays(, keeps longer entry point names from matching.
    for (size_t k = 0; k < log.size(); ++k)
      if (log[k].rfind(name, 0) == 0) return (int)k;
    return -1;
  }
  static int LastCall(const GLLog& log, const char* name) {
    // The test comes before the decrement, so the unsigned counter stops at 0 without wrapping
    // round, and an empty log gives -1.
    for (size_t k = log.size(); k-- > 0;)
      if (log[k].rfind(name, 0) == 0) return (int)k;
    return -1;
  }
  static bool Drew(const GLLog& log) { return FirstCall(log, "glDrawArrays(") >= 0; }

  std::unique_ptr<LoadedGame> m_Game;
  // Owns its string, if it holds one, until the next CallWith or TearDown; text read from it must
  // be used before then.
  RValue m_Result = {};
};

TEST_F(Shaders, IndicesAreDenseInChunkOrderAndAFailedShaderKeepsItsIndex) {
  ASSERT_TRUE(Load(Build(kShaders))) << GameFile_LastError();
  ASSERT_EQ(Shader_Count(), 3);
  EXPECT_EQ(Shader_FindByName("sh_broken"), 1);
  // Lookup by name minds upper and lower case.
  EXPECT_EQ(Shader_FindByName("SH_BROKEN"), -1);
  EXPECT_STREQ(Shader_GetName(2), "sh_novertex");
  // One past the last index gives a placeholder text, so the caller still gets a string.
  EXPECT_STREQ(Shader_GetName(3), "<undefined>");
  int32_t kind = -1;
  EXPECT_EQ(Asset_FindByName("sh_novertex", &kind), 2);
  EXPECT_EQ(kind, ASSET_SHADER);

  const CShader* tint = Shader_Get(0);
  EXPECT_EQ(tint->attributeCount, 3);
  EXPECT_STREQ(tint->attributeNames[2], "in_TextureCoord");
  EXPECT_EQ(tint->baseTextureStage, 0);
  EXPECT_NE(tint->matricesUniform, -1);
  EXPECT_EQ(tint->lightsColourUniform, -1);
  EXPECT_EQ(Number("shader_is_compiled", {0}), 1);

  // GL's log for a failed compile; "Invalid shader" for a text that is missing.
  EXPECT_STREQ(Shader_Get(1)->errorText, "fake compile error");
  EXPECT_EQ(Shader_Get(1)->fragmentFailed, 1);
  EXPECT_STREQ(Shader_Get(2)->errorText, "Invalid shader");
  EXPECT_EQ(Number("shader_is_compiled", {1}), 0);
  EXPECT_EQ(Number("shader_is_compiled", {2}), 0);
  // Index 3 equals the count and is the first illegal handle. It raises an error, while the failed
  // shaders 1 and 2 quietly report 0.
  EXPECT_EQ(Call("shader_is_compiled", {3}), "Illegal shader handle");

  // A failed shader is still applied: no program, no uploads, its stage stays 0.
  Batch_SetStage(5);
  GLFake_Clear();
  EXPECT_EQ(Call("shader_set", {1}), "");
  EXPECT_EQ(Number("shader_current", {}), 1);
  EXPECT_EQ(Shader_GetApplied(), Shader_Get(1));
  EXPECT_EQ(Batch_State().batchStage, 0);
  EXPECT_TRUE(GLFake_Calls("glUniformMatrix4fv").empty());
  EXPECT_EQ(Program_GetCurrent(), -1);

  EXPECT_EQ(Call("shader_get_name", {99}), "Illegal shader index 99");
  EXPECT_EQ(RValue_Kind(&m_Result), (uint32_t)VALUE_UNDEFINED);
  EXPECT_EQ(Call("shader_get_name", {1}), "");
  EXPECT_STREQ(KXGS(&m_Result, 0), "sh_broken");
}

TEST_F(Shaders, AnEntryOrTextOutsideTheFileFailsTheLoad) {
  const std::vector<uint8_t> good = Build(kShaders);
  // The offsets begin one word into the chunk's body, so body + 4 leads to the first entry. The
  // four .shader lines take four offsets there, which puts the last at body + 16, although just
  // three shaders are counted.
  const uint32_t body = ShaderBody(good), first = WordAt(good, body + 4);
  // One damaged file: the word at this position is replaced by the value, and the text names the
  // case when an expectation fails.
  struct Case {
    const char* what;
    uint32_t at, value;
  };
  const uint32_t size = (uint32_t)good.size();
  // An offset of size - 8 begins inside the file but leaves too little room for an entry. The
  // attribute count 0x40000000 times 4 is 2 to the power 32, which wraps to 0 in 32 bits, so a
  // bounds check that multiplied first would let it through.
  const Case cases[] = {
      {"entry offset", body + 4, size - 8},
      {"vertex text", first + 4 * 4, size + 100},
      {"attribute count", first + 4 * 10, 0x40000000u},
      {"extension block without room", first + 4, 0x80000001u},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = good;
    SetWord(&image, c.at, c.value);
    if (c.value == 0x80000001u) {
      // The last entry's attribute count reaches the chunk's end: its extension word is the
      // next chunk's tag or past the file.
      const uint32_t last = WordAt(image, body + 4 * 4);
      SetWord(&image, last + 4, 0x80000001u);
      // The entry has 11 words before its attribute list, and the count fills all that remains.
      // With 100 bytes left that is 25 - 11 = 14 attributes, in words 11 to 24, so the word after
      // them would lie at byte 100, just past the file.
      SetWord(&image, last + 4 * 10, (size - last) / 4 - 11);
    }
    EXPECT_FALSE(Load(image)) << c.what;
    // The message must begin with shader, which shows that the shader reader refused the file and
    // not some other stage of loading.
    EXPECT_EQ(std::string(GameFile_LastError()).rfind("shader", 0), 0u) << c.what << ": " << GameFile_LastError();
    m_Game.reset();
  }
}

TEST_F(Shaders, SettingTheAppliedShaderAgainNeitherFlushesNorUploads) {
  ASSERT_TRUE(Load(Build(kShaders))) << GameFile_LastError();
  GLFake_Clear();
  // Nothing is applied yet, so asking for none is no change and must not reach GL at all.
  EXPECT_EQ(Call("shader_set", {-1}), "");
  EXPECT_TRUE(GLFake_Log().empty());
  EXPECT_EQ(Number("shader_current", {}), -1);

  EXPECT_EQ(Call("shader_set", {7}), "Illegal shader handle");
  EXPECT_EQ(Shader_GetRequested(), nullptr);

  QueueTriangle();
  EXPECT_EQ(Call("shader_set", {0}), "");
  GLLog log = GLFake_Log();
  // Drawn with the built-in programs before the switch; the matrices go to the new program.
  const std::string use = "glUseProgram(" + std::to_string(Programs_Get(Shader_Get(0)->program)->program) + ")";
  // This check must come first: FirstCall gives -1 for a draw that never happened, and -1 would
  // satisfy the less-than below.
  ASSERT_GE(FirstCall(log, "glDrawArrays("), 0);
  EXPECT_LT(FirstCall(log, "glDrawArrays("), FirstCall(log, use.c_str()));
  // The last upload is the one compared, so matrices sent earlier for the old program's draw
  // cannot satisfy the check.
  EXPECT_LT(FirstCall(log, use.c_str()), LastCall(log, "glUniformMatrix4fv("));
  EXPECT_EQ(Number("shader_current", {}), 0);

  QueueTriangle();
  GLFake_Clear();
  EXPECT_EQ(Call("shader_set", {0}), "");
  EXPECT_TRUE(GLFake_Log().empty());
  // The three vertices are still waiting, so setting the same shader again kept the batch whole.
  EXPECT_EQ(Batch_State().count, 3);

  EXPECT_EQ(Call("shader_reset", {}), "");
  // The log was cleared before the repeated shader_set, which logged nothing, so this draw comes
  // from the reset: the triangle queued under shader 0 goes out before that shader is taken off.
  EXPECT_TRUE(Drew(GLFake_Log()));
  EXPECT_EQ(Number("shader_current", {}), -1);
  EXPECT_EQ(Shader_GetApplied(), nullptr);
  EXPECT_EQ(Program_GetCurrent(), -1);
}

TEST_F(Shaders, UniformBuiltinsFlushApplyAndReadTheirValues) {
  ASSERT_TRUE(Load(Build(kShaders))) << GameFile_LastError();
  const int tint = Uniform("u_tint"), pair = Uniform("u_pair"), mats = Uniform("u_mats"), vals = Uniform("u_vals");
  EXPECT_EQ(Uniform("u_missing"), -1);
  ASSERT_NE(tint, -1);
  ASSERT_NE(mats, -1);
  std::vector<RValue> bad(2);
  RValue_SetReal(&bad[0], 4);
  RValue_SetString(&bad[1], "u_tint");
  // Only three shaders exist, so handle 4 raises an error, and the result is -1 as well.
  EXPECT_EQ(CallWith("shader_get_uniform", bad), "Illegal shader handle");
  EXPECT_EQ(m_Result.real, -1);

  // A pending request is applied by the first write, after the queued vertices are drawn.
  QueueTriangle();
  // Only the request is recorded here; nothing is applied until the uniform call below, which is
  // what the test is after.
  Shader_SetRequested(Shader_Get(0));
  GLFake_Clear();
  // With no values given, the four components of u_tint are sent as zeros.
  EXPECT_EQ(Call("shader_set_uniform_f", {(double)tint}), "");
  EXPECT_EQ(Shader_GetApplied(), Shader_Get(0));
  GLLog log = GLFake_Log();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(Drew(log));
  EXPECT_EQ(log.back().rfind("glUniform4fv", 0), 0u) << log.back();
  EXPECT_NE(log.back().find("{0, 0, 0, 0}"), std::string::npos) << log.back();

  GLFake_Clear();
  // The fifth value has no component in a vec4 and is dropped without an error.
  EXPECT_EQ(Call("shader_set_uniform_f", {(double)tint, 1, 2, 3, 4, 5}), "");
  EXPECT_NE(GLFake_Calls("glUniform4fv").at(0).find("{1, 2, 3, 4}"), std::string::npos) << GLFake_Calls("glUniform4fv")[0];
  GLFake_Clear();
  // Reals are cut toward zero for an integer uniform, so 7.9 arrives as 7.
  EXPECT_EQ(Call("shader_set_uniform_i", {(double)pair, 7.9, -3}), "");
  EXPECT_NE(GLFake_Calls("glUniform2iv").at(0).find("{7, -3}"), std::string::npos) << GLFake_Calls("glUniform2iv")[0];

  // Matrix arrays: whole matrices only; fewer than 16 numbers is an error.
  std::vector<double> twenty(20);
  // Twenty numbers make one matrix of 16 with four left over: 0 to 15 are sent as a count of 1,
  // and 16 to 19 are ignored.
  for (int k = 0; k < 20; ++k) twenty[(size_t)k] = k;
  GLFake_Clear();
  EXPECT_EQ(CallArray("shader_set_uniform_matrix_array", mats, twenty), "");
  ASSERT_EQ(GLFake_Calls("glUniformMatrix4fv").size(), 1u);
  const std::string matrix = GLFake_Calls("glUniformMatrix4fv")[0];
  EXPECT_NE(matrix.find(", 1, GL_FALSE, {0, 1, 2"), std::string::npos) << matrix;
  EXPECT_NE(matrix.find("14, 15}"), std::string::npos) << matrix;
  EXPECT_EQ(CallArray("shader_set_uniform_matrix_array", mats, std::vector<double>(15, 1)), "Illegal array count");

  const struct {
    const char* name;
  } arrays[] = {{"shader_set_uniform_f_array"}, {"shader_set_uniform_i_array"}, {"shader_set_uniform_matrix_array"}};
  // An empty array and a plain number in place of an array raise different errors. Each routine is
  // given the float uniform u_vals, so these answers come from the argument even where the routine
  // does not fit the uniform.
  for (const auto& a : arrays) {
    EXPECT_EQ(CallArray(a.name, vals, {}), "Illegal array count") << a.name;
    EXPECT_EQ(Call(a.name, {(double)vals, 3}), "Illegal argument type") << a.name;
  }
  GLFake_Clear();
  EXPECT_EQ(CallArray("shader_set_uniform_f_array", vals, {0.5, 0.25}), "");
  EXPECT_NE(GLFake_Calls("glUniform1fv").at(0).find(", 2, {0.5, 0.25}"), std::string::npos) << GLFake_Calls("glUniform1fv")[0];
  // Four values exceed the three that u_vals declares. Here the surplus is an error, unlike the
  // extra component given to u_tint above.
  EXPECT_EQ(CallArray("shader_set_uniform_f_array", vals, {1, 2, 3, 4}), "shader_set_uniform_f_array: Array too large for shader");
}

TEST_F(Shaders, ApplyingUploadsLightsNoLongerThanTheShaderDeclares) {
  ASSERT_TRUE(Load(Build(kShaders))) << GameFile_LastError();
  Light_AddBuiltins();
  // The direction (0, 0, -2) has length 2 but is uploaded as (0, 0, 1), so it is brought to unit
  // length as well as negated.
  EXPECT_EQ(Call("draw_light_define_direction", {1, 0, 0, -2, 0xFFFFFF}), "");
  EXPECT_EQ(Call("draw_light_enable", {1, 1}), "");
  GLFake_Clear();
  EXPECT_EQ(Call("shader_set", {0}), "");
  // vl_Lights_Direction holds two of the eight lights' vectors: no error, two sent.
  std::vector<std::string> vectors = GLFake_Calls("glUniform4fv");
  // The count is asserted before the vectors are indexed. The ambient colour goes first, then both
  // light directions in a single call.
  ASSERT_EQ(vectors.size(), 2u);
  EXPECT_NE(vectors[0].find(", 1, {1, 1, 1, 1}"), std::string::npos) << vectors[0];  // the ambient colour
  // Light 1 points along -z: the table keeps the direction negated, with w 1.
  EXPECT_NE(vectors[1].find(", 2, {0, 0, 0, 0, "), std::string::npos) << vectors[1];
  EXPECT_NE(vectors[1].find(", 1, 1})"), std::string::npos) << vectors[1];
  // The TearDown above does not touch the lights, so the test puts them back itself.
  Light_Reset();
}

TEST_F(Shaders, TexelSizesAndStagesTakeCheckedHandles) {
  std::vector<uint8_t> pixels(256 * 4 * 4, 255);
  const int32_t wide = TextureTable_CreateFromPixels(256, 4, pixels.data(), (int)pixels.size());
  ASSERT_GE(wide, 0);
  // Handle -1 means no texture and yields 1 without an error.
  EXPECT_EQ(Number("texture_get_texel_width", {-1}), 1);
  // The texture is 256 wide and 4 high, so one texel is 1 / 256 = 0.00390625 across and 1 / 4
  // down.
  EXPECT_EQ(Number("texture_get_texel_width", {(double)wide}), 0.00390625);
  EXPECT_EQ(Number("texture_get_texel_height", {(double)wide}), 0.25);
  // 1e12 does not fit a 32-bit handle, so the number has to be checked before it is narrowed.
  EXPECT_EQ(Call("texture_get_texel_width", {1e12}), "Illegal texture supplied.");

  QueueTriangle();
  GLFake_Clear();
  // The queued triangle belongs to the old textures, so it must be drawn before the stage changes.
  EXPECT_EQ(Call("texture_set_stage", {1, (double)wide}), "");
  GLLog log = GLFake_Log();
  EXPECT_TRUE(Drew(log));
  EXPECT_NE(std::find(log.begin(), log.end(), "glActiveTexture(GL_TEXTURE1)"), log.end());
  EXPECT_EQ(Call("texture_set_stage", {2, 1e12}), "Illegal texture supplied.");
  Texture_Shutdown();
}

}  // namespace
