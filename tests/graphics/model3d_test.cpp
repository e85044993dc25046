// Models: the table, the text format through files and buffers (and the malformed texts it
// refuses), and drawing through recordings on the recording GL: reuse, recolouring, staleness
// and the split of a large recording into several GL buffers.
#include "graphics/model3d.h"

#include <gtest/gtest.h>

#include <string>

#include "buffer/buffer_table.h"
#include "graphics/gl/gl_recorded_batch.h"
#include "graphics/model3d_fixture.h"
#include "platform/save_area.h"
#include "support/temp_dir.h"

namespace model3d_test {

namespace {

// Drives models through their table ids: commands are added, turned into text and read back
// through memory, files and buffers, then drawn on the recording GL, where the logged calls show
// when geometry is uploaded. Sample builds the model most tests share, Text gives a form in which
// two models can be compared, and OnlyRecording reaches the recording a draw leaves in the model.
// Models and buffers live in global tables, which the teardown empties so that ids start from 0 in
// each test. Tests that count GL calls clear the log first.
constexpr int64_t kNoTexture = -1;

class Model3D : public Model3DTest {
 protected:
  // Models go first, while the device and the texture table of the base fixture still exist,
  // because their recordings can own GL buffers and refer to a texture.
  void TearDown() override {
    Model3D_FreeAll();
    Buffer_FreeAll();
    Model3DTest::TearDown();
  }

  // Values not given stay zero, so a command lists only its leading ones. The list must not be
  // longer than kModelValues, as nothing here checks it.
  static ModelCommand Command(int32_t kind, std::initializer_list<double> given) {
    double values[kModelValues] = {};
    int i = 0;
    for (double v : given) values[i++] = v;
    ModelCommand c;
    EXPECT_TRUE(ModelCommand_Make(kind, values, &c)) << kind;
    return c;
  }

  // A model of a red-vertex triangle list and a block.
  static int32_t Sample() {
    const int32_t id = Model3D_Create();
    Model3D_AddCommand(id, Command(MODEL_BEGIN, {PRIM_TRIANGLE_LIST}));
    Model3D_AddCommand(id, Command(MODEL_VERTEX_COLOUR, {0, 0, 0, 255, 1}));
    Model3D_AddCommand(id, Command(MODEL_VERTEX_NORMAL_TEXTURE_COLOUR, {10, 0, 0, 0, 0, -1, 1, 0, 255, 0.5}));
    // This vertex carries no colour, unlike the two before it, so the model mixes own colours with
    // the draw colour.
    Model3D_AddCommand(id, Command(MODEL_VERTEX, {0, 10, 0}));
    Model3D_AddCommand(id, Command(MODEL_END, {}));
    Model3D_AddCommand(id, Command(MODEL_BLOCK, {-5, -5, -5, 5, 5, 5, 1, 1}));
    return id;
  }

  static std::string Text(int32_t id) { return Model3D_ToText(*Model3D_Get(id), false); }

  // The reference points into the model, so it lasts only as long as the recording does. Adding a
  // command, for one, drops it.
  static const GraphicsRecorder& OnlyRecording(int32_t id) {
    const CModel3D* m = Model3D_Get(id);
    EXPECT_EQ(m->recordings.size(), 1u);
    return m->recordings.front()->recorder;
  }
};

TEST_F(Model3D, AFreedSlotIsTakenByTheNextModelAndBadIdsAreIgnored) {
  EXPECT_EQ(Model3D_Create(), 0);
  EXPECT_EQ(Model3D_Create(), 1);
  Model3D_Delete(0);
  EXPECT_EQ(Model3D_Get(0), nullptr);
  // The freed id 0 is handed out before the table grows to id 2.
  EXPECT_EQ(Model3D_Create(), 0);
  EXPECT_EQ(Model3D_Create(), 2);
  // Ids 0 to 2 are in use here, so 3 is the first one past the end. The calls without a result
  // only have to return.
  for (int32_t bad : {-1, 3, 1000}) {
    EXPECT_EQ(Model3D_Get(bad), nullptr);
    EXPECT_FALSE(Model3D_AddCommand(bad, ModelCommand()));
    EXPECT_FALSE(Model3D_SaveBuffer(bad, 0));
    EXPECT_FALSE(Model3D_LoadFile(bad, "x"));
    Model3D_Draw(bad, kNoTexture, 0, 0, 0);
    Model3D_Clear(bad);
    Model3D_Delete(bad);
  }
}

TEST_F(Model3D, AColouredVertexIsSavedAsANumberAndLoadsBackAsTheInteger) {
  const int32_t id = Model3D_Create();
  Model3D_AddCommand(id, Command(MODEL_VERTEX_COLOUR, {1.5, 2, 3, 255, 0.25}));
  // The version, the number of commands, then the kind and ten values, with unused ones as 0. Each
  // value takes eleven characters in this form; passing true writes single spaces instead.
  EXPECT_EQ(Text(id),
            "100\n1\n3     1.5000     2.0000     3.0000   255.0000     0.2500     0.0000     0.0000     0.0000"
            "     0.0000     0.0000\n");
  EXPECT_EQ(Model3D_ToText(*Model3D_Get(id), true),
            "100\n1\n3 1.5000 2.0000 3.0000 255.0000 0.2500 0.0000 0.0000 0.0000 0.0000 0.0000\n");
  const int32_t copy = Model3D_Create();
  const std::string text = Text(id);
  ASSERT_TRUE(Model3D_FromText(Model3D_Get(copy), text.data(), (int64_t)text.size()));
  const ModelCommand& c = Model3D_Get(copy)->commands.at(0);
  EXPECT_EQ(c.kind, MODEL_VERTEX_COLOUR);
  // The colour is kept as an integer apart from the floats in v. A float has 24 bits of precision
  // and would round 4294967295, used below, up to 4294967296.
  EXPECT_EQ(c.colour, 255u);
  EXPECT_EQ(c.v[4], 0.25f);
  EXPECT_EQ(Text(copy), text);
  // The whole colour range is written exactly.
  Model3D_Clear(id);
  Model3D_AddCommand(id, Command(MODEL_VERTEX_NORMAL_TEXTURE_COLOUR, {0, 0, 0, 0, 0, 0, 0, 0, 4294967295.0, 1}));
  ASSERT_TRUE(Model3D_FromText(Model3D_Get(copy), Text(id).data(), (int64_t)Text(id).size()));
  EXPECT_EQ(Model3D_Get(copy)->commands.at(0).colour, 0xFFFFFFFFu);
}

TEST_F(Model3D, AMalformedTextFailsAndLeavesTheModelEmpty) {
  // A well-formed line of kind 2 with ten values, for the cases whose fault lies elsewhere in the
  // text.
  const std::string line = "2 1 2 3 0 0 0 0 0 0 0";
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"another version", "101\n1\n" + line + "\n"},
      {"no version", ""},
      {"a version with more", "100x\n1\n" + line + "\n"},
      {"no count", "100\n"},
      {"a negative count", "100\n-1\n"},
      {"a count too big", "100\n99999999999\n"},
      {"fewer lines than the count", "100\n2\n" + line + "\n"},
      {"an unknown kind", "100\n1\n16 1 2 3 0 0 0 0 0 0 0\n"},
      {"a fractional kind", "100\n1\n2.5 1 2 3 0 0 0 0 0 0\n"},
      {"nine values", "100\n1\n2 1 2 3 0 0 0 0 0 0\n"},
      {"a word among the values", "100\n1\n2 1 2 three 0 0 0 0 0 0 0\n"},
      {"more after the values", "100\n1\n" + line + " 9\n"},
      {"a value that is not finite", "100\n1\n2 1 nan 3 0 0 0 0 0 0 0\n"},
      {"a value beyond float", "100\n1\n2 1e39 2 3 0 0 0 0 0 0 0\n"},
      {"a negative colour", "100\n1\n3 1 2 3 -1 1 0 0 0 0 0\n"},
      {"a colour beyond 32 bits", "100\n1\n3 1 2 3 4294967296 1 0 0 0 0 0\n"},
  };
  for (const auto& c : cases) {
    // Starting from a model with six commands makes the empty list below meaningful: a failed read
    // also discards what the model held before.
    const int32_t id = Sample();
    EXPECT_FALSE(Model3D_FromText(Model3D_Get(id), c.text.data(), (int64_t)c.text.size())) << c.why;
    EXPECT_TRUE(Model3D_Get(id)->commands.empty()) << c.why;
    Model3D_Delete(id);
  }
}

TEST_F(Model3D, LinesMayEndAtNulLfOrCrAndLinesAfterTheCountAreIgnored) {
  const int32_t id = Sample();
  // The literal is split after the two NULs because \0 followed by the digit 2 would be read as
  // one octal escape. The doubled line ends give empty lines, which are skipped, and the count of
  // 2 stops the reading before the last line.
  const char text[] = "\r\n100\r\n2\0\0" "2 1 2 3 0 0 0 0 0 0 0\r" "1 0 0 0 0 0 0 0 0 0 0\nnot read";
  // The size leaves out the NUL that the compiler adds to the literal.
  ASSERT_TRUE(Model3D_FromText(Model3D_Get(id), text, (int64_t)sizeof text - 1));
  ASSERT_EQ(Model3D_Get(id)->commands.size(), 2u);
  EXPECT_EQ(Model3D_Get(id)->commands[1].kind, MODEL_END);
  const char cut[] = "100\n1\n2 1 2 3";  // read only over the given length
  EXPECT_FALSE(Model3D_FromText(Model3D_Get(id), cut, (int64_t)sizeof cut - 1));
}

TEST_F(Model3D, FilesAreWrittenIntoTheSaveAreaAndReadFromItOrTheBundle) {
  TestSupport::SaveAreaScope scope;
  const int32_t id = Sample();
  ASSERT_TRUE(Model3D_SaveFile(id, "Models/Thing.txt"));
  char path[kLoadSavePathSize];
  ASSERT_EQ(LoadSave_SavePath(path, sizeof path, "Models/Thing.txt"), 0);
  EXPECT_EQ(TestSupport::ReadTextFile(path), Text(id));
  // A path that climbs out of the save area is refused.
  EXPECT_FALSE(Model3D_SaveFile(id, "../outside.txt"));

  const int32_t copy = Model3D_Create();
  ASSERT_TRUE(Model3D_LoadFile(copy, "Models/Thing.txt"));
  EXPECT_EQ(Text(copy), Text(id));

  // This name exists only in the bundle, so the load has to look past the save area.
  TestSupport::WriteTextFile(scope.Bundle() + "/shipped.txt", "100\n1\n1 0 0 0 0 0 0 0 0 0 0\n");
  ASSERT_TRUE(Model3D_LoadFile(copy, "shipped.txt"));
  EXPECT_EQ(Model3D_Get(copy)->commands.size(), 1u);
  // The model held one command from the load before, and the failed load empties it.
  EXPECT_FALSE(Model3D_LoadFile(copy, "missing.txt"));
  EXPECT_TRUE(Model3D_Get(copy)->commands.empty());
}

TEST_F(Model3D, ABufferHoldsTheLinesAsStringsAndIsReadOverItsUsedSize) {
  const int32_t id = Sample();
  // Sixteen bytes cannot hold the text, so saving relies on the buffer growing.
  const int32_t buffer = Buffer_Create(16, BUFFER_GROW, 1);
  ASSERT_TRUE(Model3D_SaveBuffer(id, buffer));
  const IBuffer* b = Buffer_GetByIndex(buffer);
  EXPECT_EQ(b->m_position, 0);
  // Each string keeps its line feed before the NUL. The explicit length of 5 is needed because a
  // std::string built from the literal alone would stop at the NUL.
  EXPECT_EQ(std::string((const char*)b->m_data, 5), std::string("100\n\0", 5));
  const int32_t copy = Model3D_Create();
  ASSERT_TRUE(Model3D_LoadBuffer(copy, buffer));
  EXPECT_EQ(Text(copy), Text(id));
  EXPECT_FALSE(Model3D_LoadBuffer(copy, buffer + 1));
  EXPECT_TRUE(Model3D_Get(copy)->commands.empty());
  // A fixed buffer too small for the text reports the failure.
  const int32_t small = Buffer_Create(8, BUFFER_FIXED, 1);
  EXPECT_FALSE(Model3D_SaveBuffer(id, small));
}

TEST_F(Model3D, ARecordingIsKeptPerTextureAndFollowsTheDrawColour) {
  const int32_t id = Sample();
  GR_SetDrawColour(0x00FF00);
  GLFake_Clear();
  Model3D_Draw(id, kNoTexture, 0, 0, 0);
  EXPECT_EQ(GLFake_Calls("glBufferData").size(), 1u);
  const GraphicsRecorder& r = OnlyRecording(id);
  EXPECT_EQ(r.colour, 0xFF00FF00u);
  // The three listed vertices and the block's 36: six faces of two triangles each.
  ASSERT_EQ(r.triangles.count, 3 + 36);
  EXPECT_EQ(r.triangles.vertices[0].colour, 0xFF0000FFu);  // its own red, bit 0 set
  EXPECT_EQ(r.triangles.vertices[3].colour, 0xFF00FF00u);

  GLFake_Clear();
  // Only the position differs, and it is not part of the recorded vertices, so nothing is
  // uploaded.
  Model3D_Draw(id, kNoTexture, 5, 0, 0);  // the same recording, the same GL buffer
  EXPECT_TRUE(GLFake_Calls("glBufferData").empty());
  GR_SetDrawColour(0x0000FF);
  Model3D_Draw(id, kNoTexture, 0, 0, 0);  // recoloured, its GL buffer made again
  EXPECT_EQ(GLFake_Calls("glBufferData").size(), 1u);
  // Bit 0 tells the two sorts of vertex apart. Draw colour 0x0000FF is stored with the bit
  // cleared, as 0xFE in the low byte, while the vertex with its own red keeps 0xFF and is passed
  // over by the recolouring.
  EXPECT_EQ(OnlyRecording(id).triangles.vertices[3].colour, 0xFF0000FEu);
  EXPECT_EQ(OnlyRecording(id).triangles.vertices[0].colour, 0xFF0000FFu);

  Model3D_Draw(id, m_Page, 0, 0, 0);  // another texture, another recording
  EXPECT_EQ(Model3D_Get(id)->recordings.size(), 2u);
  EXPECT_EQ(Model3D_Get(id)->recordings[1]->recorder.batch.texture, TextureTable_GetGPUTexture(m_Page));
  Model3D_AddCommand(id, Command(MODEL_WALL, {0, 0, 0, 10, 0, 10, 1, 1}));  // would not be shown
  EXPECT_TRUE(Model3D_Get(id)->recordings.empty());
}

TEST_F(Model3D, ARecordingOfOwnColoursOnlyIsNotRecolouredAndAStaleTextureIsRecordedAgain) {
  const int32_t id = Model3D_Create();
  Model3D_AddCommand(id, Command(MODEL_BEGIN, {PRIM_TRIANGLE_LIST}));
  for (int i = 0; i < 3; ++i) Model3D_AddCommand(id, Command(MODEL_VERTEX_COLOUR, {(double)i, 0, 0, 0x102030, 1}));
  Model3D_AddCommand(id, Command(MODEL_END, {}));
  Model3D_Draw(id, m_Page, 0, 0, 0);
  // A stored draw colour has bit 0 cleared, so 1 can never equal one. It marks a recording without
  // draw-coloured vertices, which a change of draw colour leaves untouched.
  EXPECT_EQ(OnlyRecording(id).colour, 1u);
  GR_SetDrawColour(0x0000FF);
  GLFake_Clear();
  Model3D_Draw(id, m_Page, 0, 0, 0);
  EXPECT_TRUE(GLFake_Calls("glBufferData").empty());

  TextureTable_Free(m_Page);  // the texture goes: the recording is made again untextured
  Model3D_Draw(id, m_Page, 0, 0, 0);
  // The old recording gives up its GL buffer and is replaced, not joined by a second one, although
  // the texture id passed in is the same.
  EXPECT_EQ(GLFake_Calls("glDeleteBuffers").size(), 1u);
  EXPECT_EQ(OnlyRecording(id).batch.texture, nullptr);
}

TEST_F(Model3D, ARecordingAbove999999VerticesIsSplitIntoSeveralGLBuffers) {
  const int32_t id = Model3D_Create();
  // An ellipsoid of 128 steps is 64 rings of 768 triangle vertices: 21 of them pass the limit.
  for (int i = 0; i < 21; ++i) Model3D_AddCommand(id, Command(MODEL_ELLIPSOID, {0, 0, 0, 10, 10, 10, 1, 1, 128}));
  GLFake_Clear();
  Model3D_Draw(id, kNoTexture, 0, 0, 0);
  // 21 * 64 * 768 is 1,032,192 vertices, while 20 ellipsoids would give 983,040 and stay below the
  // limit.
  const int total = 21 * 64 * 768;
  ASSERT_EQ(OnlyRecording(id).triangles.count, total);
  // A vertex is 36 bytes: three floats of position, three of normal, a 32-bit colour and two
  // texture coordinates.
  const auto bufferData = [](int vertices) {
    return "glBufferData(GL_ARRAY_BUFFER, " + std::to_string(36 * vertices) + ", ptr, GL_STATIC_DRAW)";
  };
  // With the limit of 999,999 from the test's name, the second buffer gets 32,193 vertices. The
  // limit is a multiple of three, so no triangle is cut in two.
  const GLLog expected = {bufferData(kRecordedBufferVerts), bufferData(total - kRecordedBufferVerts)};
  EXPECT_EQ(GLFake_Calls("glBufferData"), expected);
  // Both draws start at vertex 0 because each part has a buffer of its own.
  const GLLog draws = {"glDrawArrays(GL_TRIANGLES, 0, " + std::to_string(kRecordedBufferVerts) + ")",
                       "glDrawArrays(GL_TRIANGLES, 0, " + std::to_string(total - kRecordedBufferVerts) + ")"};
  EXPECT_EQ(GLFake_Calls("glDrawArrays"), draws);
}

}  // namespace

}  // namespace model3d_test
