// The vertex batch on the fake GL log: strip joins, growth, what forces a flush, what the
// program pick chooses and feeds, the vertices it refuses to draw, and recorded batches.
#include "graphics/vertex_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "graphics/batch_fixture.h"
#include "graphics/gl/gl_render_state.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_recorded_batch.h"
#include "graphics/matrix.h"
#include "graphics/vertex_format.h"

namespace vertex_batch_test {

namespace {

// The batch grown to 64 KB; the default states, all dirty, sent.
class VertexBatch : public BatchProgramsTest {
 protected:
  // A finished format of (type, usage) elements.
  static int Format(std::initializer_list<std::pair<int, int>> elements) {
    // The caller gets only the id. The format is registered before its GL description is built,
    // and the pointer is not deleted here.
    CVertexFormat* format = new CVertexFormat;
    int bit = 1;
    // Each element gets its own bit, 1, 2, 4 and so on, in the order listed. That order also sets
    // the byte offsets, so tests that check offsets depend on it.
    for (auto [type, usage] : elements) {
      format->AddElement(type, usage, bit);
      bit <<= 1;
    }
    VertexFormat_Register(format);
    VertexFormat_BuildGLDesc(format);
    return format->id;
  }

  static VertexPosColour* Strip(int n, float firstX) {
    auto* v = (VertexPosColour*)AllocBatchVerts(PRIM_TRIANGLE_STRIP, nullptr, kKeyPosColour, n);
    // Consecutive x values make each vertex recognisable in the buffer, so the repeated ones that
    // join two strips show up as repeated numbers.
    for (int k = 0; k < n; ++k) v[k] = {firstX + k, 0.0f, 0.0f, 0xFFFFFFFFu};
    return v;
  }

  // A texture already in GL under the name, its sampler settings up to date.
  static CGLTexture Uploaded(int name) {
    CGLTexture texture;
    texture.glTexture = name;
    texture.width = texture.height = 16;
    // With forcing off and the generation equal to the global one, a flush has no sampler settings
    // to send. The exact call list in the single quad test relies on this.
    texture.forceSampler = false;
    texture.samplerGeneration = g_GLState.samplerGeneration;
    return texture;
  }

  static void Quad(CGLTexture* texture) {
    auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, texture, kKeyTexColourPos, 6);
    // The fields run texture coordinate, colour, position, so k lands in x. In bytes that is
    // offsets 0, 8 and 12 in a stride of 24.
    for (int k = 0; k < 6; ++k) v[k] = {0.0f, 0.0f, 0xFFFFFFFFu, (float)k, 0.0f, 0.0f};
  }

  static int VertexIndex(const void* at) {
    // Measured from the start of the buffer, so join vertices put in before a reservation are
    // counted too. Take the index before another reservation, which may grow the buffer.
    return (int)(((const uint8_t*)at - Batch_State().buffer) / Batch_State().stride);
  }

  // Covers everything logged since the last GLFake_Clear, so a test with several phases clears
  // between them.
  static GLLog Draws() { return GLFake_Calls("glDrawArrays"); }

  static std::string Use(int builtinId) {
    // The id indexes the program table, while the log holds the GL name, so the name has to be
    // looked up.
    return "glUseProgram(" + std::to_string(Programs_Get(builtinId)->program) + ")";
  }
};

TEST_F(VertexBatch, StripsAreJoinedByTwoDegeneratesAfterAnEvenCountAndThreeAfterAnOdd) {
  Strip(4, 0);
  // Four vertices and two degenerates put the second strip at 6. Triangles in a strip alternate
  // their winding, so each joined strip has to start at an even index to keep its facing.
  EXPECT_EQ(VertexIndex(Strip(5, 10)), 6);
  // Two degenerates would start this strip at 13 and flip its triangles; a third moves it to 14.
  EXPECT_EQ(VertexIndex(Strip(5, 20)), 14);  // after 6 + 5 = 11 vertices
  FlushBatch();
  const VertexPosColour* v = (const VertexPosColour*)Batch_State().buffer;
  std::vector<float> xs;
  for (int k = 0; k < 19; ++k) xs.push_back(v[k].x);
  // The first join is 3, 10 ahead of the strip's own 10. The second is 14, 20, 20 ahead of its own
  // 20. That gives 4 + 2 + 5 + 3 + 5 = 19 vertices.
  const std::vector<float> expected = {0, 1, 2, 3, 3, 10, 10, 11, 12, 13, 14, 14, 20, 20, 20, 21, 22, 23, 24};
  EXPECT_EQ(xs, expected);
  EXPECT_EQ(Draws(), GLLog{"glDrawArrays(GL_TRIANGLE_STRIP, 0, 19)"});
  EXPECT_EQ(Batch_State().drawCalls, 1);
}

TEST_F(VertexBatch, ABatchFlushedForWantOfRoomGrowsToHoldItsContentsAndTheRequest) {
  // Ten floats, 40 bytes a vertex, which does not divide a power of two evenly, so the capacity is
  // rounded down.
  int stride40 = Format({{4, USAGE_POSITION}, {4, USAGE_COLOUR}, {2, USAGE_TEXCOORD}});
  // Drops the 64 KB from the fixture so that growth can be watched from a small buffer.
  Batch_Free();
  AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, stride40, 60);  // 2400 bytes: 4096
  FlushBatch();
  AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, stride40, 100);
  // 4096 / 40 is 102 whole vertices. The 100 just reserved fit, so nothing has grown yet.
  ASSERT_EQ(Batch_State().vertexCapacity, 102);
  GLFake_Clear();

  // 102 > 99 leaves no room for a join: flush, and grow to hold 102 vertices and the margin.
  AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, stride40, 2);
  EXPECT_EQ(Draws(), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 100)"});
  // 102 vertices and a margin of 3 take 105 * 40 = 4200 bytes, just over 4096, so the size
  // doubles.
  EXPECT_EQ(Batch_State().byteCapacity, 8192);
  // The 100 earlier vertices went out with the flush; the new request starts the batch afresh.
  EXPECT_EQ(Batch_State().count, 2);

  // A flush for another reason (a texture change) keeps the size.
  CGLTexture texture = Uploaded(7);
  FlushBatch();
  AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, stride40, 100);
  AllocBatchVerts(PRIM_TRIANGLE_LIST, &texture, stride40, 5);
  FlushBatch();
  EXPECT_EQ(Batch_State().byteCapacity, 8192);
}

TEST_F(VertexBatch, ASteadyRunOfQuadsSettlesAtTheLimitNotAtAFewQuadsPerDraw) {
  for (int key : {kKeyPosColour, kKeyTexColourPos, kKeyPosNormalColourTex}) {
    Batch_Free();
    // A warm-up: the buffer may flush and grow as often as it needs here, before draws are
    // counted.
    for (int i = 0; i < 20000; ++i) AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, key, 6);
    FlushBatch();
    GLFake_Clear();
    int before = Batch_State().drawCalls;
    for (int i = 0; i < 8192; ++i) AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, key, 6);
    FlushBatch();
    // 8192 quads are 49152 vertices, or three draws of 16384, and two more are allowed. A buffer
    // that stopped growing early would need far more than these five.
    EXPECT_LE(Batch_State().drawCalls - before, 8192 * 6 / 16384 + 2) << "stride " << key;
  }
}

TEST_F(VertexBatch, ARequestAboveTheLimitIsServedInOnePiece) {
  auto* v = (VertexPosColour*)AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyPosColour, 20000);
  v[19999] = {1, 2, 3, 0xFFFFFFFFu};  // the whole request is writable
  // 20000 vertices of 16 bytes are 320000 bytes. 262144 is too small, so the next power of two is
  // taken.
  EXPECT_EQ(Batch_State().byteCapacity, 524288);
  FlushBatch();
  EXPECT_EQ(Draws(), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 20000)"});
}

TEST_F(VertexBatch, LineStripsAndFansAreNeverMergedButListsAre) {
  // Merging two line strips would draw a stray segment between them, and a fan ties all its
  // triangles to its first vertex. Separate triangles have no such link, so 3 + 3 become one draw
  // of 6.
  for (int kind : {PRIM_LINE_STRIP, PRIM_TRIANGLE_FAN, PRIM_TRIANGLE_LIST}) {
    AllocBatchVerts(kind, nullptr, kKeyPosColour, 3);
    AllocBatchVerts(kind, nullptr, kKeyPosColour, 3);
  }
  FlushBatch();
  const GLLog expected = {
      "glDrawArrays(GL_LINE_STRIP, 0, 3)",   "glDrawArrays(GL_LINE_STRIP, 0, 3)",
      "glDrawArrays(GL_TRIANGLE_FAN, 0, 3)", "glDrawArrays(GL_TRIANGLE_FAN, 0, 3)",
      "glDrawArrays(GL_TRIANGLES, 0, 6)",
  };
  EXPECT_EQ(Draws(), expected);
}

TEST_F(VertexBatch, AStateChangeBetweenTwoQuadsFlushesButSettingTheSameValueDoesNot) {
  CGLTexture texture = Uploaded(7);
  Quad(&texture);
  // Writes back the value already set, so the two quads stay together as 12 vertices.
  GR_SetBlendEnable(GR_GetBlendEnable());
  Quad(&texture);
  FlushBatch();
  EXPECT_EQ(Draws(), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 12)"});

  GLFake_Clear();
  Quad(&texture);
  GR_SetBlendEnable(0);
  Quad(&texture);
  FlushBatch();
  GLLog log = GLFake_Log();
  // Both draws have the same text, so the search stops at the earlier one, which is the one that
  // must come before the disable.
  auto first = std::find(log.begin(), log.end(), "glDrawArrays(GL_TRIANGLES, 0, 6)");
  auto disable = std::find(log.begin(), log.end(), "glDisable(GL_BLEND)");
  ASSERT_NE(first, log.end());
  ASSERT_NE(disable, log.end());
  EXPECT_LT(first, disable);  // the first quad is drawn with blending still on
  EXPECT_EQ(Draws(), (GLLog{"glDrawArrays(GL_TRIANGLES, 0, 6)", "glDrawArrays(GL_TRIANGLES, 0, 6)"}));
}

TEST_F(VertexBatch, FlushingAnEmptyBatchStillAppliesStatesAndAPendingProgram) {
  int textured = g_BuiltinPrograms.textured[0];
  GR_SetBlendEnable(0);
  Program_SetPending(textured);
  int drawCalls = Batch_State().drawCalls;
  FlushBatch();
  // The order matters as well: render states go out before the program is switched.
  const GLLog expected = {"glDisable(GL_BLEND)", Use(textured)};
  EXPECT_EQ(GLFake_Log(), expected);
  EXPECT_EQ(Program_GetCurrent(), textured);
  EXPECT_FALSE(Program_IsPending());
  EXPECT_EQ(Batch_State().drawCalls, drawCalls);  // nothing was pending to draw
}

TEST_F(VertexBatch, SelectingTheCurrentProgramOrAnotherAndBackLeavesNothingPending) {
  int a = g_BuiltinPrograms.textured[0], b = g_BuiltinPrograms.colour[0];
  // The test starts with -1 as the current id, so selecting it asks for no change.
  Program_SetPending(-1);
  EXPECT_FALSE(Program_IsPending());
  Program_SetPending(a);
  EXPECT_TRUE(Program_IsPending());
  Program_SetPending(-1);
  EXPECT_FALSE(Program_IsPending());
  Program_SetPending(a);
  // The flush makes a the current program; from here on, pending is judged against a.
  FlushBatch();
  Program_SetPending(b);
  // Returning to a cancels the switch to b, so the next flush has no program to change.
  Program_SetPending(a);
  EXPECT_FALSE(Program_IsPending());
  Program_SetPending(a);
  EXPECT_FALSE(Program_IsPending());
}

TEST_F(VertexBatch, AGameProgramDrawsUnchangedEvenAfterAnotherProgramWasAdded) {
  const char* vertex = "attribute vec3 in_Position; attribute vec4 in_Colour; uniform mat4 vl_Matrices[5];";
  int game = Programs_Add(vertex, "void main() {}", nullptr, nullptr, 0, nullptr);
  Program_SetPending(game);
  FlushBatch();
  // The current id is still the game's program although GL no longer uses it. The next draw must
  // therefore issue glUseProgram again instead of trusting the unchanged id.
  Programs_Add(vertex, "void main() {}", nullptr, nullptr, 0, nullptr);  // leaves program 0 in use
  // Drops the program calls made by the selection and by adding programs, leaving just those of
  // the draw below.
  GLFake_Clear();
  AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyPosColour, 3);
  FlushBatch();
  EXPECT_EQ(GLFake_Calls("glUseProgram"), GLLog{"glUseProgram(" + std::to_string(Programs_Get(game)->program) + ")"});
  EXPECT_TRUE(GLFake_Calls("glUniformMatrix4fv").empty());  // the game's shader code uploads its own
  EXPECT_EQ(Draws(), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 3)"});
}

TEST_F(VertexBatch, AQuadIsOneProgramOneSetOfAttributesAndOneDraw) {
  CGLTexture texture = Uploaded(7);
  Quad(&texture);
  // Makes the log print pointers as base plus an offset. It is set after the quad is reserved,
  // since reserving can move the buffer.
  GLFake_SetPointerBase(Batch_State().buffer);
  GLFake_Clear();
  FlushBatch();
  int id = g_BuiltinPrograms.textured[0];
  GLLog log = GLFake_Log();
  // The matrices go up with the first draw of the program only.
  ASSERT_EQ(GLFake_Calls("glUniformMatrix4fv").size(), 1u);
  // Finding the text at position 0 is a test for a prefix. The matrix call is counted above and
  // then removed, so that the rest can be compared as a whole.
  auto isMatrices = [](const std::string& call) { return call.rfind("glUniformMatrix4fv", 0) == 0; };
  log.erase(std::remove_if(log.begin(), log.end(), isMatrices), log.end());
  const GLLog expected = {
      "glActiveTexture(GL_TEXTURE0)",
      "glBindTexture(GL_TEXTURE_2D, 7)",
      Use(id),
      "glEnableVertexAttribArray(0)",
      "glEnableVertexAttribArray(1)",
      "glEnableVertexAttribArray(2)",
      "glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, base+12)",
      "glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, base+8)",
      "glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, base+0)",
      "glDrawArrays(GL_TRIANGLES, 0, 6)",
      "glDisableVertexAttribArray(0)",
      "glDisableVertexAttribArray(1)",
      "glDisableVertexAttribArray(2)",
  };
  EXPECT_EQ(log, expected);

  GLFake_Clear();
  Quad(&texture);
  FlushBatch();
  // The program and its matrices have not changed since the first quad, so they are not uploaded
  // again.
  EXPECT_TRUE(GLFake_Calls("glUniformMatrix4fv").empty());
  EXPECT_TRUE(GLFake_Calls("glBindTexture").empty());  // still bound at the stage
  // The base points into this test's buffer, so it is cleared for whatever logs pointers next.
  GLFake_SetPointerBase(nullptr);
}

TEST_F(VertexBatch, ThePickTakesTheVariantFromFogAlphaTestAndTheLightClass) {
  M().SetRenderState(RS_FOG_ENABLE, 1);
  M().SetRenderState(RS_ALPHATEST_ENABLE, 1);
  M().SetRenderState(RS_LIGHTING, 1);
  for (int k = 0; k < 3; ++k) {
    GL_SetDirectionalLight(k, 0xFFFFFF, 0, 0, 1);
    GL_EnableLight(k, true);
  }
  // The batch is empty, so this just sends the new states and keeps their calls out of the log
  // checked below.
  FlushBatch();
  GLFake_Clear();
  AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyPosNormalColourTex, 3);
  FlushBatch();
  // Three enabled lights fall in light class 2, which is shifted above the fog and alpha test bits
  // to form the index.
  int lit = g_BuiltinPrograms.lit[kVariantFog | kVariantAlphaTest | (2 << kVariantLitClassShift)];
  EXPECT_EQ(GLFake_Calls("glUseProgram"), GLLog{Use(lit)});
  int dirDir = Programs_Get(lit)->state.dirDirLoc;
  GLLog lights = GLFake_Calls("glUniform4fv");
  // Other light arrays can be uploaded through the same GL call, so one call at this location is
  // enough. Its count is four although three lights are on.
  EXPECT_TRUE(std::any_of(lights.begin(), lights.end(), [&](const std::string& call) {
    return call.rfind("glUniform4fv(" + std::to_string(dirDir) + ", 4, ", 0) == 0;  // four lights
  }));

  M().SetRenderState(RS_LIGHTING, 0);
  M().SetRenderState(RS_FOG_ENABLE, 0);
  AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyPosNormalColourTex, 3);
  GLFake_Clear();
  FlushBatch();
  // Alpha test is still on from above, so its bit alone remains in the index once fog and lighting
  // are off.
  EXPECT_EQ(GLFake_Calls("glUseProgram"), GLLog{Use(g_BuiltinPrograms.secondTextured[kVariantAlphaTest])});
}

TEST_F(VertexBatch, AFormatWithoutColourDrawsNothingWithTheBuiltinPrograms) {
  // Position and texture coordinates only: the built-in programs have no colour to read from it.
  int format = Format({{3, USAGE_POSITION}, {2, USAGE_TEXCOORD}});
  AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, format, 3);
  FlushBatch();
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(Batch_State().drawCalls, 1);  // dropped, but counted
  EXPECT_EQ(Batch_State().count, 0);
}

TEST_F(VertexBatch, AFormatFeedsItsFirstElementOfEachUsageFromItsOffsets) {
  // The sizes are 8, 4, 8 and 4 bytes, so the elements sit at 0, 8, 12 and 20 in a stride of 24.
  // The second colour, at 20, must not replace the one at 8.
  int format = Format({{2, USAGE_POSITION}, {5, USAGE_COLOUR}, {2, USAGE_TEXCOORD}, {5, USAGE_COLOUR}});
  AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, format, 3);
  GLFake_SetPointerBase(Batch_State().buffer);
  GLFake_Clear();
  FlushBatch();
  const GLLog expected = {
      "glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, base+0)",
      "glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, base+8)",
      "glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, base+12)",
  };
  EXPECT_EQ(GLFake_Calls("glVertexAttribPointer"), expected);
  EXPECT_EQ(Draws(), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 3)"});
  GLFake_SetPointerBase(nullptr);
}

TEST_F(VertexBatch, AnUnknownFormatIsLoggedOnceAndDroppedAtTheFlush) {
  const int unknown = kVertexFormatIdBit | 0x123;
  // Capturing spans the reservations and the flush, so a message repeated by either would fail the
  // comparison.
  testing::internal::CaptureStdout();
  for (int k = 0; k < 3; ++k) {
    // The caller writes vertices of a stride the batch cannot know: the room must hold them.
    memset(AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, unknown, 3), 0xAB, 3 * 64);
  }
  FlushBatch();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Invalid vertex format: 0x1000123\n");
  EXPECT_TRUE(Draws().empty());
  EXPECT_TRUE(GLFake_Calls("glVertexAttribPointer").empty());
}

TEST_F(VertexBatch, ABuiltinProgramThatFailsKeepsIdMinusOneAndItsVariantDrawsNothing) {
  // The programs are built again from an empty table, so the count below holds this run's
  // successes alone. The failure has to be armed before they are created.
  Programs_FreeAll();
  ResetBuiltinProgramIds();
  GLFake_FailShadersContaining("#define USE_FOG\n");
  testing::internal::CaptureStdout();
  CreateBuiltinPrograms();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error compiling shader:\nfake compile error\n"), std::string::npos) << out;
  EXPECT_EQ(g_BuiltinPrograms.textured[kVariantFog], -1);
  EXPECT_NE(g_BuiltinPrograms.textured[0], -1);
  EXPECT_EQ(Programs_Count(), 14);  // the variants without fog

  // With fog on the pick lands on the variant whose id is -1, so the quad is dropped. Turning fog
  // off picks index 0, which did compile, and the same quad is drawn.
  M().SetRenderState(RS_FOG_ENABLE, 1);
  Quad(nullptr);
  FlushBatch();
  EXPECT_TRUE(Draws().empty());
  M().SetRenderState(RS_FOG_ENABLE, 0);
  Quad(nullptr);
  FlushBatch();
  EXPECT_EQ(Draws(), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 6)"});
  // The failure setting belongs to the fake, so it is switched off before other shaders are
  // compiled.
  GLFake_FailShadersContaining(nullptr);
}

TEST_F(VertexBatch, GivingBackVerticesShortensTheLatestReservation) {
  AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyPosColour, 12);
  FreeBatchVerts(6);
  // Six vertices are left at this point, so giving back 100 stops at zero. The next three then
  // start at vertex 0 and are all that is drawn.
  FreeBatchVerts(100);  // never below empty
  AllocBatchVerts(PRIM_TRIANGLE_LIST, nullptr, kKeyPosColour, 3);
  FlushBatch();
  EXPECT_EQ(Draws(), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 3)"});
}

TEST_F(VertexBatch, ARecordedBatchDrawsItsTrianglesFromGLBuffersAndCopiesLinesAndPoints) {
  SetMatrix(MATRIX_WORLD, kIdentityMatrix);
  VertexPosNormalColourTex vertices[9] = {};
  for (int k = 0; k < 9; ++k) vertices[k].x = (float)k;
  RecordedBatch batch;
  // The batch points into the local array: vertices 0 to 2 are the triangle, 3 to 7 the lines and
  // 8 the point.
  batch.triangles = vertices;
  batch.triangleCount = 3;
  batch.lines = vertices + 3;
  batch.lineCount = 5;  // the odd one out is not drawn
  batch.points = vertices + 8;
  batch.pointCount = 1;
  GLFake_Clear();
  RecordedBatch_Draw(&batch, 10, 20, 30);
  ASSERT_EQ(batch.glBufferCount, 1);
  // Three triangle vertices of 36 bytes make 108. The lines and the point are not in the buffer.
  EXPECT_EQ(GLFake_Calls("glBufferData"), GLLog{"glBufferData(GL_ARRAY_BUFFER, 108, ptr, GL_STATIC_DRAW)"});
  const GLLog draws = {"glDrawArrays(GL_TRIANGLES, 0, 3)", "glDrawArrays(GL_LINES, 0, 4)",
                       "glDrawArrays(GL_POINTS, 0, 1)"};
  EXPECT_EQ(Draws(), draws);
  // The triangles read from the bound buffer: their pointers are offsets into it.
  EXPECT_EQ(GLFake_Calls("glVertexAttribPointer")[0], "glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 36, 0)");
  Matrix44 world;
  GetMatrix(MATRIX_WORLD, &world);
  // The position given to the draw goes through the world matrix, so an offset left behind would
  // shift whatever is drawn next.
  EXPECT_EQ(world.m[12], 0.0f);  // put back
  EXPECT_FALSE(GR_GetTextureRepeat());

  GLFake_Clear();
  RecordedBatch_Draw(&batch, 0, 0, 0);  // the GL buffer is made once
  EXPECT_TRUE(GLFake_Calls("glBufferData").empty());
  // The GL buffer outlives the draws and has to be released explicitly; the one made above gives
  // one delete call.
  RecordedBatch_FreeGL(&batch);
  EXPECT_EQ(GLFake_Calls("glDeleteBuffers").size(), 1u);
}

}  // namespace

}  // namespace vertex_batch_test
