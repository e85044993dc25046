// The 3D primitive accumulator: vertex colours, long primitives emitted in pieces that join up,
// the mapping onto a page entry, and the vertex batch when nothing records.
#include "graphics/primitive3d.h"

#include <gtest/gtest.h>

#include "graphics/model3d_fixture.h"
#include "texture/texture_handle.h"

namespace primitive3d_test {

namespace {

using Primitive3D = Model3DTest;

// Feeds vertices through Prim3D_Begin, the vertex calls and Prim3D_End, and checks what comes out.
// Most tests wrap the drawing in Record, which sends it to the fixture's recorder and returns the
// point, line and triangle lists. The last test records nothing, so the vertices land in the
// shared vertex batch and reach GL only when it is flushed.
constexpr int64_t kNoTexture = -1;

TEST_F(Primitive3D, DrawColourVerticesHaveBit0ClearedAndOwnColoursHaveItSet) {
  GR_SetDrawColour(0x00FF01);
  // Alpha 0.5 is 127.5 of 255 and is cut to 0x7F. The draw colour 0x00FF01 loses its lowest bit,
  // while 0x123456 gains it and becomes 0x123457. Alphas of 7 and -1 are clamped to 0xFF and 0.
  GR_SetDrawAlpha(0.5f);
  GraphicsRecorder& r = Record([] {
    Prim3D_Begin(PRIM_POINT_LIST, kNoTexture);
    Prim3D_Vertex(0, 0, 0, 0, 0, 1, 0, 0);
    Prim3D_VertexColour(1, 0, 0, 0, 0, 1, 0, 0, 0x123456, 0.5f);
    Prim3D_VertexColour(2, 0, 0, 0, 0, 1, 0, 0, 0xFF123456, 7.0f);  // only the low 24 bits
    Prim3D_VertexColour(3, 0, 0, 0, 0, 1, 0, 0, 0x000000, -1.0f);
    Prim3D_End();
  });
  ASSERT_EQ(r.points.count, 4);
  EXPECT_EQ(r.points.vertices[0].colour, 0x7F00FF00u);
  EXPECT_EQ(r.points.vertices[1].colour, 0x7F123457u);
  EXPECT_EQ(r.points.vertices[2].colour, 0xFF123457u);
  EXPECT_EQ(r.points.vertices[3].colour, 0x00000001u);
  EXPECT_TRUE(Prim3D_TakeUsedDrawColour());
  // Taking the flag also clears it, so the second call reports false.
  EXPECT_FALSE(Prim3D_TakeUsedDrawColour());
}

// Emitted in pieces of the flush limit, a long primitive makes the same lines and triangles
// as in one piece; a strip split after an odd count adds only empty triangles.
TEST_F(Primitive3D, LongPrimitivesAreEmittedInPiecesThatJoinUp) {
  const struct {
    int kind, count;
  } cases[] = {
      {PRIM_TRIANGLE_FAN, 2500},  {PRIM_TRIANGLE_FAN, 1001},   {PRIM_TRIANGLE_STRIP, 2500},
      {PRIM_TRIANGLE_STRIP, 2999}, {PRIM_TRIANGLE_STRIP, 1001}, {PRIM_LINE_STRIP, 2500},
      {PRIM_LINE_LIST, 2500},     {PRIM_TRIANGLE_LIST, 3000},  {PRIM_POINT_LIST, 2500},
  };
  for (const auto& c : cases) {
    std::vector<VertexPosNormalColourTex> v(c.count);
    // x is the vertex number, so the lists can be compared by x alone. The colour is white with
    // bit 0 cleared, as a vertex in the fixture's draw colour is stored.
    for (int i = 0; i < c.count; ++i) v[i] = {(float)i, 0, 0, 0, 0, 1, 0xFFFFFFFEu, 0, 0};
    GraphicsRecorder whole;
    whole.AddPrimitive(c.kind, c.count, v.data());
    GraphicsRecorder& pieces = Record([&] {
      Prim3D_Begin(c.kind, kNoTexture);
      for (int i = 0; i < c.count; ++i) Prim3D_Vertex((float)i, 0, 0, 0, 0, 1, 0, 0);
      Prim3D_End();
    });
    // Drop the empty triangles (a vertex repeated).
    GraphicsRecorderList& t = pieces.triangles;
    // The triangles are compacted in place. kept never passes i, so no vertex is overwritten
    // before it has been read.
    int kept = 0;
    for (int i = 0; i + 2 < t.count; i += 3) {
      const float a = t.vertices[i].x, b = t.vertices[i + 1].x, d = t.vertices[i + 2].x;
      if (a == b || b == d || a == d) continue;
      for (int k = 0; k < 3; ++k) t.vertices[kept++] = t.vertices[i + k];
    }
    t.count = kept;
    EXPECT_EQ(Xs(pieces.triangles), Xs(whole.triangles)) << c.kind << " " << c.count;
    EXPECT_EQ(Xs(pieces.lines), Xs(whole.lines)) << c.kind << " " << c.count;
    EXPECT_EQ(Xs(pieces.points), Xs(whole.points)) << c.kind << " " << c.count;
    // This recorder is local to the loop, so its batch is released here; the fixture releases its
    // own.
    GraphicsRecorder_ReleaseBatch(&whole);
  }
}

TEST_F(Primitive3D, TooFewVerticesAndUnknownKindsEmitNothing) {
  const int kinds[] = {PRIM_TRIANGLE_FAN, PRIM_TRIANGLE_STRIP, PRIM_TRIANGLE_LIST, 0, 7};
  for (int kind : kinds) {
    GraphicsRecorder& r = Record([&] {
      Prim3D_Begin(kind, kNoTexture);
      Prim3D_Vertex(0, 0, 0, 0, 0, 0, 0, 0);
      Prim3D_Vertex(1, 0, 0, 0, 0, 0, 0, 0);
      // Two vertices are too few for the triangle kinds. The unknown kinds get a third, so that a
      // shortage of vertices is not what keeps them empty.
      if (kind == 0 || kind == 7) Prim3D_Vertex(2, 0, 0, 0, 0, 0, 0, 0);
      Prim3D_End();
    });
    EXPECT_EQ(r.triangles.count + r.lines.count + r.points.count, 0) << kind;
  }
}

TEST_F(Primitive3D, TextureCoordinatesAgainstAPageEntryAreMappedOntoItsPage) {
  TexturePageEntry entry = {8, 4, 16, 8, 0, 0, 16, 8, 16, 8, (int16_t)m_Page};
  // The entry is a local variable registered by address, so it has to be removed again before the
  // test returns.
  TextureHandle_AddEntry(&entry);
  for (int64_t texture : {TextureHandle_OfEntry(&entry), (int64_t)m_Page}) {
    GraphicsRecorder& r = Record([&] {
      Prim3D_Begin(PRIM_POINT_LIST, texture);
      Prim3D_Vertex(0, 0, 0, 0, 0, 0, 0.5f, 1.0f);
      Prim3D_End();
    });
    ASSERT_EQ(r.points.count, 1);
    const bool isEntry = texture != m_Page;  // a texture id keeps them as given
    // For the entry, u is (8 + 0.5 * 16) / 64 = 0.25 and v is (4 + 1 * 8) / 32 = 0.375: offset and
    // size in pixels, divided by the page size.
    EXPECT_FLOAT_EQ(r.points.vertices[0].u, isEntry ? (8 + 0.5f * 16) / 64 : 0.5f);
    EXPECT_FLOAT_EQ(r.points.vertices[0].v, isEntry ? (4 + 1.0f * 8) / 32 : 1.0f);
  }
  TextureHandle_RemoveEntry(&entry);
}

TEST_F(Primitive3D, WithoutARecordingTheVerticesGoToTheBatchWithTheirTexture) {
  Prim3D_Begin(PRIM_TRIANGLE_LIST, m_Page);
  for (int i = 0; i < 3; ++i) Prim3D_Vertex((float)i, 0, 0, 0, 0, 1, 0, 0);
  Prim3D_End();
  const VertexBatch& b = Batch_State();
  EXPECT_EQ(b.key, kKeyPosNormalColourTex);
  // Prim3D_End leaves the three vertices waiting in the batch; the draw call appears only after
  // FlushBatch.
  EXPECT_EQ(b.count, 3);
  EXPECT_EQ(b.texture, TextureTable_GetGPUTexture(m_Page));
  GLFake_Clear();
  FlushBatch();
  EXPECT_EQ(GLFake_Calls("glDrawArrays"), GLLog{"glDrawArrays(GL_TRIANGLES, 0, 3)"});
}

}  // namespace

}  // namespace primitive3d_test
