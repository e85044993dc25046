// The shape builders through a recorder: how many segments and triangles each makes, their
// normals and colours, the empty wall and floor, and the texture repetition put back.
#include "graphics/shapes3d.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics/model3d_fixture.h"

namespace shapes3d_test {

namespace {

using Shapes3D = Model3DTest;

// Counts and inspects the vertices that the 3D shape builders produce. Three of the tests pass a
// builder to Record and read the triangles it collected, three vertices to each. The last one
// skips the recorder and lets a cylinder go into the real batch, to follow texture repetition as
// it is switched on and off around the shape.
constexpr int64_t kNoTexture = -1;
// Two opposite corners, then the texture repeats. Repeating twice across and once down makes
// swapped u and v show up.
constexpr Shape3DBox kBox = {0, 0, 0, 100, 50, 20, 2, 1};

TEST_F(Shapes3D, RoundShapesTakeThreeTo128Segments) {
  // Steps are held to the range 3 to 128, so 200 becomes 128 while 2 and -5 become 3.
  const struct {
    int steps, segments;
  } cases[] = {{200, 128}, {2, 3}, {3, 3}, {16, 16}, {-5, 3}};
  for (const auto& c : cases) {
    const int s = c.segments;
    // Sides are strips of two triangles a segment, caps fans of one.
    EXPECT_EQ(Record([&] { Shape3D_Cylinder(kNoTexture, false, c.steps, kBox); }).triangles.count, 6 * s) << c.steps;
    // The sides take 6 vertices a segment and each cap 3. A capped cylinder of 16 segments has 16
    // x 12 = 192 and a cone, with its single cap, 16 x 9 = 144.
    EXPECT_EQ(Record([&] { Shape3D_Cylinder(kNoTexture, true, c.steps, kBox); }).triangles.count, 12 * s) << c.steps;
    EXPECT_EQ(Record([&] { Shape3D_Cone(kNoTexture, false, c.steps, kBox); }).triangles.count, 6 * s) << c.steps;
    EXPECT_EQ(Record([&] { Shape3D_Cone(kNoTexture, true, c.steps, kBox); }).triangles.count, 9 * s) << c.steps;
    // The number of rings is half the segments, rounded up: 3 segments give 2 rings, and 2 x 6 x 3
    // = 36 vertices.
    EXPECT_EQ(Record([&] { Shape3D_Ellipsoid(kNoTexture, c.steps, kBox); }).triangles.count, (s + 1) / 2 * 6 * s)
        << c.steps;
  }
}

TEST_F(Shapes3D, ABlockIsTwelveTrianglesWithAxisNormalsInTheDrawColour) {
  GR_SetDrawColour(0x0000FF);
  const GraphicsRecorder& r = Record([] { Shape3D_Block(kNoTexture, kBox); });
  ASSERT_EQ(r.triangles.count, 36);
  float normalSum[3] = {};
  for (int i = 0; i < r.triangles.count; ++i) {
    const VertexPosNormalColourTex& v = r.triangles.vertices[i];
    EXPECT_EQ(fabsf(v.nx) + fabsf(v.ny) + fabsf(v.nz), 1.0f);
    normalSum[0] += v.nx, normalSum[1] += v.ny, normalSum[2] += v.nz;
    // The draw colour gains an opaque alpha byte and loses its lowest bit, so 0xFF becomes 0xFE.
    EXPECT_EQ(v.colour, 0xFF0000FEu);
    EXPECT_TRUE(v.u == 0 || v.u == kBox.hrepeat);
    EXPECT_TRUE(v.v == 0 || v.v == kBox.vrepeat);
  }
  for (float sum : normalSum) EXPECT_EQ(sum, 0.0f);  // opposite faces
  EXPECT_FALSE(GR_GetTextureRepeat());
}

TEST_F(Shapes3D, AWallOrFloorWithoutLengthDrawsNothing) {
  // The corners differ in z alone: the wall has height but no length along the ground.
  const Shape3DBox point = {10, 20, 0, 10, 20, 50, 1, 1};
  EXPECT_EQ(Record([&] { Shape3D_Wall(kNoTexture, point); }).triangles.count, 0);
  // A floor is measured in x and z, so 30 units in y do not give it any length.
  const Shape3DBox flat = {10, 0, 5, 10, 30, 5, 1, 1};
  EXPECT_EQ(Record([&] { Shape3D_Floor(kNoTexture, flat); }).triangles.count, 0);

  const GraphicsRecorder& wall = Record([] { Shape3D_Wall(kNoTexture, {0, 0, 0, 30, 40, 10, 1, 1}); });
  ASSERT_EQ(wall.triangles.count, 6);
  // The wall runs (30, 40), which is 50 long, and its normal is that run turned sideways: (40,
  // -30) / 50.
  EXPECT_FLOAT_EQ(wall.triangles.vertices[0].nx, 0.8f);
  EXPECT_FLOAT_EQ(wall.triangles.vertices[0].ny, -0.6f);
  const GraphicsRecorder& floor = Record([] { Shape3D_Floor(kNoTexture, {0, 0, 0, 30, 10, 40, 1, 1}); });
  ASSERT_EQ(floor.triangles.count, 6);
  // The floor's run is (30, 40) in x and z, so the normal is (-40, 30) / 50 in those axes.
  EXPECT_FLOAT_EQ(floor.triangles.vertices[0].nx, -0.8f);
  EXPECT_FLOAT_EQ(floor.triangles.vertices[0].nz, 0.6f);
}

TEST_F(Shapes3D, TheBatchDrawsAShapeWithRepetitionThatIsPutBackAfter) {
  g_RenderStateManager.Flush();
  Shape3D_Cylinder(kNoTexture, true, 8, kBox);
  ASSERT_GT(Batch_State().count, 0);
  EXPECT_FALSE(GR_GetTextureRepeat());
  // Repetition reached GL before the shape's vertices; clamping comes back after them.
  EXPECT_EQ(g_RenderStateManager.GetAppliedSamplerState(0, SS_ADDRESS_U), 0u);
  // The setting already reads as off, but GL still repeats; the change back is applied with this
  // flush, once the queued cylinder is drawn.
  FlushBatch();
  EXPECT_EQ(g_RenderStateManager.GetAppliedSamplerState(0, SS_ADDRESS_U), 1u);
}

}  // namespace

}  // namespace shapes3d_test
