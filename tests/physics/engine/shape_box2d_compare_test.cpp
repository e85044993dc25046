// Our shapes against Box2D 2.4.1's in the same run: random convex point sets and circles,
// their hulls, mass data, boxes, point tests and ray casts; and Box2D's own polygon mass case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "physics/engine/box2d_reference.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/polygon_shape.h"

namespace shape_box2d_compare_test {

using namespace PhysicsEngine;

namespace {

constexpr int kCases = 1000;
constexpr float kTolerance = 1e-5f;

// Relative above 1, absolute below.
bool Near(float a, float b) { return std::fabs(a - b) <= kTolerance * std::max(1.0f, std::fabs(b)); }

::testing::AssertionResult NearVec(const b2Vec2& ours, const Box2DRef::Vec& theirs) {
  if (Near(ours.x, theirs.x) && Near(ours.y, theirs.y)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "ours (" << ours.x << ", " << ours.y << ") Box2D (" << theirs.x << ", "
                                       << theirs.y << ")";
}

b2Vec2 ToOurs(const Box2DRef::Vec& v) { return b2Vec2(v.x, v.y); }

// Queries around a shape of size about `extent` at `position`: points in and around it, rays
// from outside through or past it, some stopped short.
Box2DRef::Queries MakeQueries(std::mt19937& rng, Box2DRef::Vec position, float extent) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> fraction(0.3f, 1.5f);
  Box2DRef::Queries q;
  q.position = position;
  q.angle = unit(rng) * b2_pi;
  q.density = 0.5f + 2.0f * std::fabs(unit(rng));
  q.pointCount = Box2DRef::kMaxPoints;
  for (int i = 0; i < q.pointCount; ++i)
    q.points[i] = {position.x + 1.5f * extent * unit(rng), position.y + 1.5f * extent * unit(rng)};
  q.rayCount = Box2DRef::kMaxRays;
  for (int i = 0; i < q.rayCount; ++i) {
    float a = unit(rng) * b2_pi;
    Box2DRef::Ray& ray = q.rays[i];
    ray.p1 = {position.x + 3.0f * extent * std::cos(a), position.y + 3.0f * extent * std::sin(a)};
    ray.p2 = {position.x + extent * unit(rng), position.y + extent * unit(rng)};
    ray.maxFraction = fraction(rng);
  }
  return q;
}

// Mass data, box, point tests and ray casts of our shape against the reference's answers.
void CompareQueries(const b2Shape& shape, const Box2DRef::Queries& q, const Box2DRef::Answers& ref) {
  b2Transform xf(b2Vec2(q.position.x, q.position.y), b2Rot(q.angle));
  EXPECT_EQ(shape.m_radius, ref.radius);

  b2MassData mass;
  shape.ComputeMass(&mass, q.density);
  EXPECT_TRUE(Near(mass.mass, ref.mass)) << mass.mass << " " << ref.mass;
  EXPECT_TRUE(NearVec(mass.center, ref.center));
  EXPECT_TRUE(Near(mass.I, ref.I)) << mass.I << " " << ref.I;

  b2AABB aabb;
  shape.ComputeAABB(&aabb, xf, 0);
  EXPECT_TRUE(NearVec(aabb.lowerBound, ref.aabbLower));
  EXPECT_TRUE(NearVec(aabb.upperBound, ref.aabbUpper));

  for (int i = 0; i < q.pointCount; ++i) EXPECT_EQ(shape.TestPoint(xf, ToOurs(q.points[i])), ref.inside[i]) << i;

  for (int i = 0; i < q.rayCount; ++i) {
    b2RayCastInput input;
    input.p1 = ToOurs(q.rays[i].p1);
    input.p2 = ToOurs(q.rays[i].p2);
    input.maxFraction = q.rays[i].maxFraction;
    b2RayCastOutput output;
    bool hit = shape.RayCast(&output, input, xf, 0);
    ASSERT_EQ(hit, ref.hits[i].hit) << "ray " << i;
    if (!hit) continue;
    EXPECT_TRUE(Near(output.fraction, ref.hits[i].fraction)) << output.fraction << " " << ref.hits[i].fraction;
    EXPECT_TRUE(NearVec(output.normal, ref.hits[i].normal)) << "ray " << i;
  }
}

// Random point sets of 3 to 8 points: around an ellipse with jittered radii (most points on
// the hull) or anywhere in a box (several inside it).
TEST(PhysicsEngineBox2DCompare, RandomPolygonsAgree) {
  std::mt19937 rng(20260102);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> countOf(3, 8);
  int hits = 0, insides = 0;
  for (int n = 0; n < kCases; ++n) {
    SCOPED_TRACE(n);
    int count = countOf(rng);
    float extent = 0.2f + 5.0f * std::fabs(unit(rng));
    Box2DRef::Vec points[b2_maxPolygonVertices];
    b2Vec2 ours[b2_maxPolygonVertices];
    bool scattered = n % 3 == 2;
    for (int i = 0; i < count; ++i) {
      if (scattered) {
        points[i] = {extent * unit(rng), extent * unit(rng)};
      } else {
        float a = b2_pi * unit(rng);
        float r = extent * (0.6f + 0.4f * std::fabs(unit(rng)));
        points[i] = {1.5f * r * std::cos(a), r * std::sin(a)};
      }
      ours[i] = ToOurs(points[i]);
    }
    Box2DRef::Vec position = {10.0f * unit(rng), 10.0f * unit(rng)};
    Box2DRef::Queries q = MakeQueries(rng, position, extent);
    Box2DRef::Answers ref;
    Box2DRef::Polygon(points, count, q, &ref);

    b2PolygonShape polygon;
    polygon.Set(ours, count);
    ASSERT_EQ(polygon.m_count, ref.count);
    for (int i = 0; i < ref.count; ++i) {
      EXPECT_TRUE(NearVec(polygon.m_vertices[i], ref.vertices[i])) << "vertex " << i;
      EXPECT_TRUE(NearVec(polygon.m_normals[i], ref.normals[i])) << "normal " << i;
    }
    EXPECT_TRUE(NearVec(polygon.m_centroid, ref.centroid));
    CompareQueries(polygon, q, ref);
    for (int i = 0; i < q.rayCount; ++i) hits += ref.hits[i].hit;
    for (int i = 0; i < q.pointCount; ++i) insides += ref.inside[i];
  }
  // The queries are not all trivial misses.
  EXPECT_GT(hits, kCases * Box2DRef::kMaxRays / 5);
  EXPECT_GT(insides, kCases * Box2DRef::kMaxPoints / 10);
}

TEST(PhysicsEngineBox2DCompare, RandomBoxesAndCirclesAgree) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int n = 0; n < kCases; ++n) {
    SCOPED_TRACE(n);
    float extent = 0.1f + 4.0f * std::fabs(unit(rng));
    Box2DRef::Vec center = {extent * unit(rng), extent * unit(rng)};
    Box2DRef::Vec position = {20.0f * unit(rng), 20.0f * unit(rng)};
    Box2DRef::Queries q = MakeQueries(rng, position, 2.0f * extent);

    b2CircleShape circle;
    circle.m_p = ToOurs(center);
    circle.m_radius = extent;
    Box2DRef::Answers ref;
    Box2DRef::Circle(center, extent, q, &ref);
    CompareQueries(circle, q, ref);

    float hx = extent, hy = 0.1f + extent * std::fabs(unit(rng)), angle = b2_pi * unit(rng);
    b2PolygonShape box;
    box.SetAsBox(hx, hy, ToOurs(center), angle);
    Box2DRef::Answers refBox;
    Box2DRef::Box(hx, hy, center, angle, q, &refBox);
    ASSERT_EQ(box.m_count, 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(NearVec(box.m_vertices[i], refBox.vertices[i])) << "vertex " << i;
      EXPECT_TRUE(NearVec(box.m_normals[i], refBox.normals[i])) << "normal " << i;
    }
    EXPECT_TRUE(NearVec(box.m_centroid, refBox.centroid));
    CompareQueries(box, q, refBox);
  }
}

// Box2D 2.4's "polygon mass data" case with its tolerances: a turned box far from the origin
// and the polygon of its unturned corners share centre, mass and inertia.
TEST(PhysicsEngineBox2DCompare, PolygonMassDataOfAFarBox) {
  const b2Vec2 center(100.0f, -50.0f);
  const float32 hx = 0.5f, hy = 1.5f;
  const float32 absTol = 2.0f * b2_epsilon;
  const float32 relTol = 2.0f * b2_epsilon;

  b2PolygonShape polygon1;
  polygon1.SetAsBox(hx, hy, center, 0.25f);
  const b2Vec2 corners[] = {{center.x - hx, center.y - hy},
                            {center.x + hx, center.y - hy},
                            {center.x - hx, center.y + hy},
                            {center.x + hx, center.y + hy}};
  b2PolygonShape polygon2;
  polygon2.Set(corners, 4);

  const float32 mass = 4.0f * hx * hy;
  const float32 inertia = (mass / 3.0f) * (hx * hx + hy * hy) + mass * b2Dot(center, center);
  EXPECT_LT(std::fabs(polygon1.m_centroid.x - center.x), absTol + relTol * std::fabs(center.x));
  EXPECT_LT(std::fabs(polygon1.m_centroid.y - center.y), absTol + relTol * std::fabs(center.y));
  // Where 2.4 differs: Set's centroid takes its triangles from the origin (as 2.3 and the
  // particle engine built on it do), not from the first vertex as 2.4 does, so 100 m out it
  // loses digits to cancellation: 8.4e-5 against 2.4's 2.4e-5. Mass data keep the tolerances.
  EXPECT_LT(std::fabs(polygon2.m_centroid.x - center.x), 1e-4f);
  EXPECT_LT(std::fabs(polygon2.m_centroid.y - center.y), 1e-4f);
  for (const b2PolygonShape* polygon : {&polygon1, &polygon2}) {
    b2MassData massData;
    polygon->ComputeMass(&massData, 1.0f);
    EXPECT_LT(std::fabs(massData.center.x - center.x), absTol + relTol * std::fabs(center.x));
    EXPECT_LT(std::fabs(massData.center.y - center.y), absTol + relTol * std::fabs(center.y));
    EXPECT_LT(std::fabs(massData.mass - mass), 20.0f * (absTol + relTol * mass));
    EXPECT_LT(std::fabs(massData.I - inertia), 40.0f * (absTol + relTol * inertia));
  }
}

// Where our hulls and 2.4's part. 2.4 welds points closer than half the linear slop; ours
// keeps every point. (A hull of fewer than 3 points differs too: ours stays degenerate and
// reports through the assertion hook, see PhysicsEngineAssert; 2.4's Set asserts there, and
// the Debian library keeps its assertions, so that case cannot be asked of it here.)
TEST(PhysicsEngineBox2DCompare, HullDifferencesFrom24) {
  const Box2DRef::Vec points[] = {{0, 0}, {1, 0}, {1, 1}, {1.001f, 1}};
  b2Vec2 ours[4];
  for (int i = 0; i < 4; ++i) ours[i] = ToOurs(points[i]);
  b2PolygonShape polygon;
  polygon.Set(ours, 4);
  Box2DRef::Queries q;
  Box2DRef::Answers ref;
  Box2DRef::Polygon(points, 4, q, &ref);
  EXPECT_EQ(polygon.m_count, 4);
  EXPECT_EQ(ref.count, 3);
}

}  // namespace

}  // namespace shape_box2d_compare_test
