// The model recorder: strips and fans unrolled into plain lists, the lists' growth, the
// recolouring and the release.
#include "graphics/graphics_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Vertex i carries x = i; the lists are read back as strings of x values.
std::vector<VertexPosNormalColourTex> Numbered(int n, uint32_t colour = 0) {
  std::vector<VertexPosNormalColourTex> v(n);
  // The normal is (0, 0, 1) and everything else but x and the colour is zero, so a vertex is told
  // apart by its x alone.
  for (int i = 0; i < n; ++i) v[i] = {(float)i, 0, 0, 0, 0, 1, colour, 0, 0};
  return v;
}

std::string Xs(const GraphicsRecorderList& list) {
  std::string s;
  // The x values are joined without a separator, so a result can be read back clearly only while
  // they stay single digits; the largest used here is 8.
  for (int i = 0; i < list.count; ++i) s += std::to_string((int)list.vertices[i].x);
  return s;
}

TEST(GraphicsRecorder, PrimitivesBecomeTriangleLineAndPointLists) {
  struct Case {
    int kind, n;
    std::string triangles, lines, points;
  };
  // In the strip of five, triangle 1 2 3 comes out as 3 2 1, which keeps its winding equal to that
  // of its neighbours. The fan repeats vertex 0 in each triangle. Strips and fans too short for
  // one primitive add nothing, and the unknown kind 99 ends up in the point list.
  const Case cases[] = {
      {PRIM_TRIANGLE_LIST, 6, "012345", "", ""},
      {PRIM_LINE_LIST, 4, "", "0123", ""},
      {PRIM_LINE_STRIP, 4, "", "011223", ""},
      {PRIM_LINE_STRIP, 1, "", "", ""},
      {PRIM_TRIANGLE_STRIP, 5, "012321234", "", ""},  // odd triangles reversed
      {PRIM_TRIANGLE_STRIP, 2, "", "", ""},
      {PRIM_TRIANGLE_FAN, 5, "012023034", "", ""},
      {PRIM_TRIANGLE_FAN, 2, "", "", ""},
      {PRIM_POINT_LIST, 3, "", "", "012"},
      {99, 2, "", "", "01"},
  };
  for (const Case& c : cases) {
    GraphicsRecorder r;
    std::vector<VertexPosNormalColourTex> v = Numbered(c.n);
    r.AddPrimitive(c.kind, c.n, v.data());
    EXPECT_EQ(Xs(r.triangles), c.triangles) << c.kind << " " << c.n;
    EXPECT_EQ(Xs(r.lines), c.lines) << c.kind << " " << c.n;
    EXPECT_EQ(Xs(r.points), c.points) << c.kind << " " << c.n;
    // The batch holds its own copies of the counts and the triangle pointer, so they have to match
    // the lists after each add.
    EXPECT_EQ(r.batch.triangleCount, r.triangles.count);
    EXPECT_EQ(r.batch.triangles, r.triangles.vertices);
    EXPECT_EQ(r.batch.lineCount, r.lines.count);
    EXPECT_EQ(r.batch.pointCount, r.points.count);
    GraphicsRecorder_ReleaseBatch(&r);
  }
}

TEST(GraphicsRecorder, ListsGrowByDoublingFromTheFirstRequestAndShrinkToTheirCount) {
  GraphicsRecorder r;
  std::vector<VertexPosNormalColourTex> v = Numbered(9);
  // Each pair is count, then capacity. The first request of 3 is taken exactly; 9 does not fit in
  // 6, so the capacity doubles to 12, and 15 does not fit in 12, so it becomes 24.
  const int expected[][2] = {{3, 3}, {6, 6}, {9, 12}, {12, 12}, {15, 24}};
  for (const auto& e : expected) {
    r.AddPrimitive(PRIM_TRIANGLE_LIST, 3, v.data());
    EXPECT_EQ(r.triangles.count, e[0]);
    EXPECT_EQ(r.triangles.capacity, e[1]);
  }
  EXPECT_EQ(Xs(r.triangles), "012012012012012");
  r.Compact();
  EXPECT_EQ(r.triangles.capacity, 15);
  EXPECT_EQ(Xs(r.triangles), "012012012012012");
  // Compacting from 24 to 15 may move the vertices, so the batch must point at the list's current
  // storage.
  EXPECT_EQ(r.batch.triangles, r.triangles.vertices);
  GraphicsRecorder_ReleaseBatch(&r);
  EXPECT_EQ(r.triangles.vertices, nullptr);
  EXPECT_EQ(r.batch.triangleCount, 0);
}

TEST(GraphicsRecorder, SetColourRecoloursOnlyTheRecordedColour) {
  GraphicsRecorder r;
  r.colour = 0xFF0000FEu;
  std::vector<VertexPosNormalColourTex> v = Numbered(3, 0xFF0000FEu);
  v[1].colour = 0xFFFFFFFFu;  // a vertex with its own colour
  r.AddPrimitive(PRIM_TRIANGLE_LIST, 3, v.data());
  r.AddPrimitive(PRIM_LINE_LIST, 2, v.data());
  // The new colour is stored in r.colour with bit 0 set but written to the vertices with it
  // cleared. Only vertices equal to the old 0xFF0000FE change, so the white one stays.
  r.SetColour(0xFF00FF01u);
  EXPECT_EQ(r.triangles.vertices[0].colour, 0xFF00FF00u);  // bit 0 cleared
  EXPECT_EQ(r.triangles.vertices[1].colour, 0xFFFFFFFFu);
  EXPECT_EQ(r.lines.vertices[0].colour, 0xFF00FF00u);
  EXPECT_EQ(r.colour, 0xFF00FF01u);
  // A recorded colour with bit 0 set does not follow the draw colour any more.
  r.SetColour(0xFF000000u);
  EXPECT_EQ(r.triangles.vertices[0].colour, 0xFF00FF00u);
  EXPECT_EQ(r.colour, 0xFF00FF01u);
  GraphicsRecorder_ReleaseBatch(&r);
}

}  // namespace
