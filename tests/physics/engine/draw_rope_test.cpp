// The debug-draw interface's flags and the stand-alone rope: rest angles, pinned vertices,
// rest, a zero step, drawing, and re-initialisation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/engine/draw.h"
#include "physics/engine/rope.h"

namespace draw_rope_test {

using namespace PhysicsEngine;

namespace {

// Records the segments drawn; the rope draws nothing else.
class SegmentRecorder : public b2Draw {
 public:
  // Holds copies of the points and colour, so they can be compared after the draw call has
  // returned.
  struct Segment {
    b2Vec2 p1, p2;
    b2Color color;
  };
  std::vector<Segment> segments;
  // Counts the calls to every other draw method, letting a test show that nothing but segments was
  // drawn.
  int others = 0;

  void DrawPolygon(const b2Vec2*, int32, const b2Color&) override { ++others; }
  void DrawSolidPolygon(const b2Vec2*, int32, const b2Color&) override { ++others; }
  void DrawCircle(const b2Vec2&, float32, const b2Color&) override { ++others; }
  void DrawSolidCircle(const b2Vec2&, float32, const b2Vec2&, const b2Color&) override { ++others; }
  void DrawParticles(const b2Vec2*, float32, const b2ParticleColor*, int32) override { ++others; }
  void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override {
    segments.push_back({p1, p2, color});
  }
  void DrawTransform(const b2Transform&) override { ++others; }
};

// A rope along the x axis, one metre between vertices.
struct RopeFixture {
  std::vector<b2Vec2> vertices;
  std::vector<float32> masses;
  b2RopeDef def;

  RopeFixture(int32 count, b2Vec2 gravity, float32 damping) {
    for (int32 i = 0; i < count; ++i) {
      vertices.push_back(b2Vec2((float32)i, 0.0f));
      masses.push_back(1.0f);
    }
    // Taken only after the loop, because push_back may move the storage. The def borrows both
    // arrays: changing an element in place shows through, but giving a vector new contents means
    // setting the pointer again.
    def.vertices = vertices.data();
    def.masses = masses.data();
    def.count = count;
    def.gravity = gravity;
    def.damping = damping;
    def.k2 = 1.0f;
    def.k3 = 0.5f;
  }
};

// The signed turn at vertex i + 1 from one segment to the next, positive when counter-clockwise.
// For (0, 0), (1, 0), (1, 1) the cross product is 1 and the dot product 0, which gives pi / 2. It
// reads up to i + 2, so i may be at most the vertex count less 3.
float32 JointAngle(const b2Vec2* ps, int32 i) {
  b2Vec2 d1 = ps[i + 1] - ps[i];
  b2Vec2 d2 = ps[i + 2] - ps[i + 1];
  return std::atan2(b2Cross(d1, d2), b2Dot(d1, d2));
}

TEST(PhysicsEngineDraw, FlagOperations) {
  SegmentRecorder draw;
  EXPECT_EQ(draw.GetFlags(), 0u);
  draw.SetFlags(b2Draw::e_shapeBit | b2Draw::e_jointBit);
  draw.AppendFlags(b2Draw::e_aabbBit);
  draw.ClearFlags(b2Draw::e_shapeBit);
  // Shape and joint give 0x3, adding the aabb bit 0x4 gives 0x7, and clearing the shape bit 0x1
  // leaves 0x6.
  EXPECT_EQ(draw.GetFlags(), 0x6u);
}

TEST(PhysicsEngineRope, SetAngleBendsAStraightRopeTowardsIt) {
  RopeFixture f(3, b2Vec2(0, 0), 0.0f);
  b2Rope rope;
  rope.Initialize(&f.def);
  ASSERT_EQ(rope.GetVertexCount(), 3);
  EXPECT_EQ(JointAngle(rope.GetVertices(), 0), 0.0f);

  rope.SetAngle(0.5f);
  // The straight rope starts at angle 0, so the first error is the full 0.5; after two seconds
  // less than 0.025 may be left.
  float32 before = 0.5f;
  for (int step = 0; step < 120; ++step) rope.Step(1.0f / 60.0f, 4);
  float32 after = std::fabs(0.5f - JointAngle(rope.GetVertices(), 0));
  EXPECT_LT(after, 0.05f * before);
  // The stretch constraint keeps the segments at their rest length meanwhile.
  EXPECT_NEAR(b2Distance(rope.GetVertices()[0], rope.GetVertices()[1]), 1.0f, 0.01f);
}

TEST(PhysicsEngineRope, PinnedVerticesStayAndTheRestHangs) {
  RopeFixture f(4, b2Vec2(0, -10), 0.1f);
  // A mass of zero pins a vertex. It has to be set before Initialize reads the masses.
  f.masses[0] = 0.0f;
  f.masses[1] = 0.0f;  // the segment between them is never solved
  f.def.k3 = 0.0f;     // limp: free to hang
  b2Rope rope;
  rope.Initialize(&f.def);
  for (int step = 0; step < 60; ++step) rope.Step(1.0f / 60.0f, 4);
  const b2Vec2* ps = rope.GetVertices();
  // Compared exactly, since neither gravity nor a constraint may shift a pinned vertex at all.
  EXPECT_EQ(ps[0], b2Vec2(0, 0));
  EXPECT_EQ(ps[1], b2Vec2(1, 0));
  EXPECT_LT(ps[3].y, -0.5f);
  EXPECT_NEAR(b2Distance(ps[1], ps[2]), 1.0f, 0.05f);
  EXPECT_NEAR(b2Distance(ps[2], ps[3]), 1.0f, 0.05f);
}

TEST(PhysicsEngineRope, AZeroStepChangesNothingVelocitiesIncluded) {
  RopeFixture f(5, b2Vec2(0, -10), 0.5f);
  b2Rope a, b;
  a.Initialize(&f.def);
  b.Initialize(&f.def);
  a.Step(1.0f / 60.0f, 3);
  b.Step(1.0f / 60.0f, 3);
  std::vector<b2Vec2> moved(a.GetVertices(), a.GetVertices() + 5);
  // Only a takes the zero step. Comparing positions right after it would not reveal a changed
  // velocity, so both ropes then take one more equal step, in which any such change would drive
  // them apart.
  a.Step(0.0f, 3);
  EXPECT_EQ(std::vector<b2Vec2>(a.GetVertices(), a.GetVertices() + 5), moved);
  a.Step(1.0f / 60.0f, 3);
  b.Step(1.0f / 60.0f, 3);
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(a.GetVertices()[i], b.GetVertices()[i]) << i;
}

TEST(PhysicsEngineRope, AtRestWithoutGravityOrDampingItStaysAtRest) {
  RopeFixture f(5, b2Vec2(0, 0), 0.0f);
  f.vertices = {{0, 0}, {1, 0.5f}, {2, 0}, {3, 1}, {3.5f, 2}};  // bent: non-zero rest angles
  // The assignment above may have moved the vector's storage, so the def has to be pointed at it
  // again.
  f.def.vertices = f.vertices.data();
  b2Rope rope;
  rope.Initialize(&f.def);
  for (int step = 0; step < 100; ++step) rope.Step(1.0f / 60.0f, 8);
  // Rest lengths and angles come from this starting shape, so each correction should be exactly
  // zero and no drift is allowed even after 100 steps.
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(rope.GetVertices()[i], f.vertices[i]) << i;
}

TEST(PhysicsEngineRope, DrawsOneSegmentPerSegment) {
  RopeFixture f(4, b2Vec2(0, 0), 0.0f);
  b2Rope rope;
  rope.Initialize(&f.def);
  SegmentRecorder draw;
  rope.Draw(&draw);
  // Stops the test on a wrong count, because the loop below indexes three entries.
  ASSERT_EQ(draw.segments.size(), 3u);
  EXPECT_EQ(draw.others, 0);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(draw.segments[i].p1, f.vertices[i]);
    EXPECT_EQ(draw.segments[i].p2, f.vertices[i + 1]);
    EXPECT_EQ(draw.segments[i].color.r, 0.4f);
    EXPECT_EQ(draw.segments[i].color.g, 0.5f);
    EXPECT_EQ(draw.segments[i].color.b, 0.7f);
  }
}

TEST(PhysicsEngineRope, TooFewVerticesLeaveItEmptyAndASecondInitializeReplacesTheFirst) {
  b2Rope rope;
  RopeFixture five(5, b2Vec2(0, 0), 0.0f);
  rope.Initialize(&five.def);
  ASSERT_EQ(rope.GetVertexCount(), 5);

  // Two vertices form one segment and no joint to bend, so Initialize leaves the rope empty and
  // must also clear the five vertices it held before.
  RopeFixture two(2, b2Vec2(0, -10), 0.0f);
  rope.Initialize(&two.def);
  EXPECT_EQ(rope.GetVertexCount(), 0);
  // Step, SetAngle and Draw must all do nothing on an empty rope.
  rope.Step(1.0f / 60.0f, 2);
  rope.SetAngle(1.0f);
  SegmentRecorder draw;
  rope.Draw(&draw);
  EXPECT_TRUE(draw.segments.empty());

  RopeFixture three(3, b2Vec2(0, 0), 0.0f);
  rope.Initialize(&three.def);
  rope.Initialize(&five.def);  // the sanitizer build sees a leak if the first arrays stay
  EXPECT_EQ(rope.GetVertexCount(), 5);
}

TEST(PhysicsEngineRope, AHugeRestAngleDoesNotHangTheBendSolve) {
  RopeFixture f(3, b2Vec2(0, 0), 0.0f);
  b2Rope rope;
  rope.Initialize(&f.def);
  // Taking 2 pi from a float of 1e30 leaves it unchanged, and infinity stays infinite, so wrapping
  // such an angle turn by turn would never end. Getting past each Step is therefore part of the
  // check.
  rope.SetAngle(1e30f);
  rope.Step(1.0f / 60.0f, 2);
  rope.SetAngle(-INFINITY);
  rope.Step(1.0f / 60.0f, 2);
  rope.SetAngle(NAN);
  rope.Step(1.0f / 60.0f, 2);
  // Such a constraint is skipped: the straight rope without gravity stays as it was.
  for (int32 i = 0; i < 3; ++i) EXPECT_EQ(rope.GetVertices()[i], f.vertices[i]) << i;
}

}  // namespace

}  // namespace draw_rope_test
