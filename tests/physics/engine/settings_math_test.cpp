// The engine's floor: vector and matrix algebra, sweeps, the timer, the assertion hook and the log.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/engine/assert_recorder.h"
#include "physics/engine/engine_math.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/timer.h"

namespace settings_math_test {

using namespace PhysicsEngine;

namespace {

TEST(PhysicsEngineMath, NormalizeLeavesShortVectorsAndScalesTheRest) {
  struct Case {
    b2Vec2 in;
    float32 length;
    b2Vec2 out;
  };
  const Case cases[] = {
      {{0.0f, 0.0f}, 0.0f, {0.0f, 0.0f}},
      {{3.0f, 4.0f}, 5.0f, {0.6f, 0.8f}},
      {{1e-8f, 0.0f}, 0.0f, {1e-8f, 0.0f}},  // shorter than b2_epsilon
      {{0.0f, -2.0f}, 2.0f, {0.0f, -1.0f}},
  };
  for (const Case& c : cases) {
    // Normalize changes the vector in place and the table is const, so it works on a copy.
    b2Vec2 v = c.in;
    // The return value is the length before scaling. A vector shorter than b2_epsilon reports 0
    // and keeps its components, which avoids dividing by a length near zero.
    EXPECT_FLOAT_EQ(v.Normalize(), c.length) << c.in.x << "," << c.in.y;
    EXPECT_FLOAT_EQ(v.x, c.out.x);
    EXPECT_FLOAT_EQ(v.y, c.out.y);
  }
}

TEST(PhysicsEngineMath, CrossProductsAndRotations) {
  // 1 x 4 - 2 x 3 = -2.
  EXPECT_EQ(b2Cross(b2Vec2(1, 2), b2Vec2(3, 4)), -2.0f);
  // The order of the arguments decides the direction: vector by scalar gives (s y, -s x), and
  // scalar by vector on the next line gives (-s y, s x).
  EXPECT_EQ(b2Cross(b2Vec2(1, 2), 3.0f), b2Vec2(6, -3));
  EXPECT_EQ(b2Cross(3.0f, b2Vec2(1, 2)), b2Vec2(-6, 3));

  b2Rot q1(0.3f), q2(1.1f);
  // MulT applies the inverse of its first argument, so the angles subtract: 1.1 - 0.3 = 0.8.
  EXPECT_NEAR(b2MulT(q1, q2).GetAngle(), 0.8f, 1e-6f);
  b2Vec2 v(2.0f, -1.0f);
  // Rotating and then applying the inverse has to return the starting vector.
  b2Vec2 back = b2MulT(q1, b2Mul(q1, v));
  EXPECT_NEAR(back.x, v.x, 1e-6f);
  EXPECT_NEAR(back.y, v.y, 1e-6f);

  // B seen from A, applied after A, is B.
  b2Transform A(b2Vec2(1, 2), b2Rot(0.5f)), B(b2Vec2(-3, 4), b2Rot(-1.2f));
  b2Transform rel = b2MulT(A, B);
  b2Vec2 p(0.25f, 0.75f);
  b2Vec2 viaA = b2Mul(A, b2Mul(rel, p));
  b2Vec2 direct = b2Mul(B, p);
  EXPECT_NEAR(viaA.x, direct.x, 1e-5f);
  EXPECT_NEAR(viaA.y, direct.y, 1e-5f);
  EXPECT_NEAR(b2MulT(A, b2Mul(A, p)).x, p.x, 1e-6f);
}

TEST(PhysicsEngineMath, SolversAndInversesWithASingularCaseEach) {
  // The vectors are columns. The upper left 2 x 2 block has determinant 1 x 4 - 2 x 2 = 0, and the
  // solver then answers with zero in place of dividing.
  b2Mat33 singular(b2Vec3(1, 2, 0), b2Vec3(2, 4, 0), b2Vec3(0, 0, 1));
  EXPECT_EQ(singular.Solve22(b2Vec2(1, 1)), b2Vec2(0, 0));
  // The second column is twice the first, so the full determinant is zero too.
  b2Vec3 zero = b2Mat33(b2Vec3(1, 2, 3), b2Vec3(2, 4, 6), b2Vec3(0, 1, 1)).Solve33(b2Vec3(1, 1, 1));
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);

  // The symmetry matters, because GetSymInverse33 below assumes it.
  b2Mat33 K(b2Vec3(4, 1, 2), b2Vec3(1, 3, 0.5f), b2Vec3(2, 0.5f, 5));  // symmetric
  b2Vec3 x = K.Solve33(b2Vec3(1, 2, 3));
  // Multiplies the solution back, column by column, to compare it with the right-hand side.
  b2Vec3 b = x.x * K.ex + x.y * K.ey + x.z * K.ez;
  EXPECT_NEAR(b.x, 1.0f, 1e-5f);
  EXPECT_NEAR(b.y, 2.0f, 1e-5f);
  EXPECT_NEAR(b.z, 3.0f, 1e-5f);

  b2Vec2 x2 = K.Solve22(b2Vec2(5, 4));  // 4a + b = 5, a + 3b = 4
  EXPECT_NEAR(x2.x, 1.0f, 1e-6f);
  EXPECT_NEAR(x2.y, 1.0f, 1e-6f);

  b2Mat33 inv;
  K.GetSymInverse33(&inv);
  // The inverse is checked against the solver: the product written out on the next line must give
  // the same vector.
  b2Vec3 y = K.Solve33(b2Vec3(0.5f, -1, 2));
  b2Vec3 z = 0.5f * inv.ex + -1.0f * inv.ey + 2.0f * inv.ez;
  EXPECT_NEAR(z.x, y.x, 1e-5f);
  EXPECT_NEAR(z.y, y.y, 1e-5f);
  EXPECT_NEAR(z.z, y.z, 1e-5f);
  EXPECT_EQ(inv.ey.x, inv.ex.y);
  EXPECT_EQ(inv.ez.y, inv.ey.z);

  b2Mat33 inv22;
  // Filled with 9 so that the zeros checked below show that GetInverse22 clears the unused third
  // row and column.
  inv22.ez = b2Vec3(9, 9, 9);
  K.GetInverse22(&inv22);
  // The determinant is 4 x 3 - 1 x 1 = 11, and the inverse swaps the diagonal and negates the
  // rest.
  EXPECT_NEAR(inv22.ex.x, 3.0f / 11.0f, 1e-6f);
  EXPECT_NEAR(inv22.ey.x, -1.0f / 11.0f, 1e-6f);
  EXPECT_NEAR(inv22.ey.y, 4.0f / 11.0f, 1e-6f);
  EXPECT_EQ(inv22.ex.z, 0.0f);
  EXPECT_EQ(inv22.ez.x, 0.0f);
  EXPECT_EQ(inv22.ez.z, 0.0f);

  b2Mat22 M(b2Vec2(4, 1), b2Vec2(1, 3));
  b2Vec2 m = b2Mul(M.GetInverse(), b2Vec2(5, 4));
  EXPECT_NEAR(m.x, 1.0f, 1e-6f);
  EXPECT_NEAR(m.y, 1.0f, 1e-6f);
  // The 2 x 2 type follows the same rule for a singular matrix: the answer is zero.
  EXPECT_EQ(b2Mat22(b2Vec2(1, 2), b2Vec2(2, 4)).Solve(b2Vec2(1, 1)), b2Vec2(0, 0));
}

TEST(PhysicsEngineMath, SweepInterpolatesAndNormalizesItsAngles) {
  b2Sweep sweep;
  // The centre of mass is off the body's origin, so the transform must turn this offset and
  // subtract it from the interpolated centre.
  sweep.localCenter.Set(1.0f, 0.0f);
  sweep.c0.Set(0.0f, 0.0f);
  sweep.c.Set(2.0f, 0.0f);
  sweep.a0 = 0.0f;
  sweep.a = b2_pi;
  b2Transform xf;
  sweep.GetTransform(&xf, 0.5f);
  // Half way: centre (1, 0), angle pi/2, so the origin sits at the centre minus (0, 1).
  EXPECT_NEAR(xf.p.x, 1.0f, 1e-6f);
  EXPECT_NEAR(xf.p.y, -1.0f, 1e-6f);
  EXPECT_NEAR(xf.q.GetAngle(), 0.5f * b2_pi, 1e-6f);

  sweep.a0 = 7.0f;
  sweep.a = 7.5f;
  // Takes the whole turns in a0 off both angles, so their difference of 0.5, the actual rotation,
  // is kept.
  sweep.Normalize();
  EXPECT_NEAR(sweep.a0, 7.0f - 6.2831855f, 1e-6f);
  EXPECT_NEAR(sweep.a, 7.5f - 6.2831855f, 1e-6f);
  sweep.a0 = -1.0f;
  sweep.a = -0.5f;
  sweep.Normalize();
  // Rounding down makes a negative start count as minus one turn, so a full turn is added and a0
  // lands between 0 and 2 pi.
  EXPECT_NEAR(sweep.a0, 6.2831855f - 1.0f, 1e-6f);
}

TEST(PhysicsEngineSettings, ConstantsHoldTheirFloatValues) {
  EXPECT_EQ(b2_epsilon, 1.1920929e-7f);
  // The step from 1 to the next float: adding it still makes a difference.
  EXPECT_EQ(1.0f + b2_epsilon != 1.0f, true);
  EXPECT_EQ(b2_polygonRadius, 0.01f);
  // The square of a quarter turn: (pi / 2) squared is about 2.4674.
  EXPECT_EQ(b2_maxRotationSquared, 2.4674013f);
  // Written as the same float expression, since exact equality depends on the order of the
  // operations.
  EXPECT_EQ(b2_angularSlop, 2.0f / 180.0f * b2_pi);
  EXPECT_EQ(b2_maxAngularCorrection, 8.0f / 180.0f * b2_pi);
  EXPECT_TRUE(b2IsValid(1.0f));
  EXPECT_FALSE(b2IsValid(NAN));
  EXPECT_FALSE(b2IsValid(INFINITY));
  // One infinite component is enough to make the whole vector invalid.
  EXPECT_FALSE(b2Vec2(0.0f, -INFINITY).IsValid());
}

TEST(PhysicsEngineTimer, ReadsAcrossAWrappedMicrosecondField) {
  // Started at ...:900000 us, read two seconds on at ...:800000 us: 1.9 s.
  EXPECT_FLOAT_EQ(b2TimerElapsedMilliseconds(100, 900000, 102, 800000), 1900.0f);
  EXPECT_FLOAT_EQ(b2TimerElapsedMilliseconds(100, 0, 100, 250000), 250.0f);
  b2Timer timer;
  float32 ms = timer.GetMilliseconds();
  EXPECT_GE(ms, 0.0f);
  // A wide limit that catches a wrong unit or a garbage start time without depending on the
  // machine's speed.
  EXPECT_LT(ms, 10000.0f);
}

TEST(PhysicsEngineAssert, DefaultHandlerChangesNothingAndARecorderSeesEveryCheck) {
  // One point short of a polygon, which makes the count check fail.
  const b2Vec2 two[] = {{0, 0}, {1, 0}};
  const b2Vec2 square[] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};

  // With the default handler a failed check is invisible: the fallback box is built.
  ASSERT_EQ(b2_assertHandler, &b2DefaultAssertHandler);
  b2PolygonShape quiet;
  quiet.Set(two, 2);
  EXPECT_EQ(quiet.m_count, 4);

  // Created after the quiet polygon, so that the part above really runs with the default handler.
  AssertRecorder recorder;
  b2PolygonShape polygon;
  polygon.Set(two, 2);
  ASSERT_EQ(recorder.Checks().size(), 1u);
  EXPECT_EQ(recorder.Checks()[0], (RecordedCheck{false, L"3 <= count && count <= b2_maxPolygonVertices"}));
  EXPECT_EQ(polygon.m_count, 4);
  // The fallback is a box of half extents 1, whose third vertex is its upper right corner.
  EXPECT_EQ(polygon.m_vertices[2], b2Vec2(1, 1));

  recorder.Clear();
  polygon.Set(square, 4);
  b2MassData mass;
  polygon.ComputeMass(&mass, 1.0f);
  const std::wstring edge = L"edge.LengthSquared() > b2_epsilon * b2_epsilon";
  // Passing checks are recorded as well, in the order they run: the count, the four edges of the
  // square, two checks for the centroid, then two from ComputeMass.
  const std::vector<RecordedCheck> expected = {
      {true, L"3 <= count && count <= b2_maxPolygonVertices"},
      {true, edge},
      {true, edge},
      {true, edge},
      {true, edge},
      {true, L"count >= 3"},
      {true, L"area > b2_epsilon"},
      {true, L"m_count >= 3"},
      {true, L"area > b2_epsilon"},
  };
  EXPECT_EQ(recorder.Checks(), expected);
}

TEST(PhysicsEngineAssert, DegenerateHullReportsItsChecksAndCarriesOn) {
  AssertRecorder recorder;
  const b2Vec2 line[] = {{0, 0}, {1, 0}, {2, 0}};
  b2PolygonShape polygon;
  // Three points pass the count check, so the trouble shows up later than it does with two points.
  polygon.Set(line, 3);
  // The hull of three collinear points is the segment's two ends: the centroid's checks fail.
  EXPECT_EQ(polygon.m_count, 2);
  // Two vertices fail the centroid's count check, and the zero area fails the one after it. The
  // handler returns, so the code runs on past both.
  EXPECT_EQ(recorder.Failures(), 2);
  EXPECT_EQ(recorder.Checks().back(), (RecordedCheck{false, L"area > b2_epsilon"}));
}

TEST(PhysicsEngineLog, WritesNothing) {
  // Both streams are captured before the call, so output to either would be noticed.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The text has the printf form that a working log would print, so an empty capture shows that
  // the call itself is silent.
  b2Log("b2World* w = new b2World(%d);\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

}  // namespace settings_math_test
