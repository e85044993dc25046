// The engine's four shapes: polygon hulls and boxes, mass, point tests, distances, ray casts,
// boxes, chains and loops with their neighbour vertices, and clones.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/engine/assert_recorder.h"
#include "physics/engine/block_allocator.h"
#include "physics/engine/chain_shape.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/edge_shape.h"
#include "physics/engine/polygon_shape.h"

namespace shape_test {

using namespace PhysicsEngine;

namespace {

// Compares each component on its own with an absolute tolerance. The default 1e-6 suits values
// near 1, but between 8 and 16 neighbouring floats are already about 9.5e-7 apart, so the turned
// box's vertex near (11, 3) is given 1e-5.
void ExpectVec(const b2Vec2& got, const b2Vec2& want, float32 tolerance = 1e-6f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
}

// No shift and no turn, so world points given with it are also the shape's own coordinates.
const b2Transform kIdentity(b2Vec2(0, 0), b2Rot(0.0f));

// Vertices are compared exactly and in order, so each case pins the starting vertex as well as the
// set. On equal x the lower point comes first: the square has (1, 1) and (1, -1) at x = 1 and
// starts from (1, -1). Had the ninth point (10, -10) been taken, it would be the rightmost and
// would lead the list.
TEST(PhysicsEnginePolygon, HullsTakeTheirVerticesCounterClockwiseFromTheRightmost) {
  // failedChecks is how many failed assertions Set should report for the points; such input still
  // has to leave a usable polygon behind.
  struct Case {
    const char* name;
    std::vector<b2Vec2> points;
    std::vector<b2Vec2> vertices;
    int failedChecks;
  };
  const Case cases[] = {
      {"square", {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}, {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}}, 0},
      {"collinear middle dropped", {{0, 0}, {1, 0}, {2, 0}, {1, 1}}, {{2, 0}, {1, 1}, {0, 0}}, 0},
      {"interior point dropped", {{0, 0}, {4, 0}, {1, 1}, {0, 4}}, {{4, 0}, {0, 4}, {0, 0}}, 0},
      {"two points give the 2 x 2 box", {{5, 5}, {6, 6}}, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, 1},
      {"the ninth point is ignored",
       {{1, 0}, {2, 1}, {2, 2}, {1, 3}, {0, 3}, {-1, 2}, {-1, 1}, {0, 0}, {10, -10}},
       {{2, 1}, {2, 2}, {1, 3}, {0, 3}, {-1, 2}, {-1, 1}, {0, 0}, {1, 0}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and before Set, so the count below belongs to this case alone: the
    // last two cases each expect 1, not a running total.
    AssertRecorder recorder;
    b2PolygonShape polygon;
    polygon.Set(c.points.data(), (int32)c.points.size());
    // Stops the test on a wrong count, because the loop below could otherwise index c.vertices
    // past its end.
    ASSERT_EQ(polygon.m_count, (int32)c.vertices.size());
    for (int32 i = 0; i < polygon.m_count; ++i) EXPECT_EQ(polygon.m_vertices[i], c.vertices[i]) << i;
    EXPECT_EQ(recorder.Failures(), c.failedChecks);
    EXPECT_TRUE(polygon.Validate());
  }
}

// Normal i belongs to the edge from vertex i to the next one. The hull starts at (1, -1), not at
// the first input point, so edge 0 runs up to (1, 1) and faces right.
TEST(PhysicsEnginePolygon, SquareNormalsAndCentroid) {
  const b2Vec2 square[] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  b2PolygonShape polygon;
  polygon.Set(square, 4);
  const b2Vec2 normals[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(polygon.m_normals[i], normals[i]) << i;
  EXPECT_EQ(polygon.m_centroid, b2Vec2(0, 0));
  EXPECT_EQ(polygon.m_radius, b2_polygonRadius);
}

// The point here is that Set returns at all and leaves a count within the array. The inputs are
// one point three times, a doubled rightmost point where the walk starts, and a full set of eight
// with each corner doubled. Which hull comes out is left open.
TEST(PhysicsEnginePolygon, CoincidentPointsEndTheWalk) {
  const std::vector<std::vector<b2Vec2>> inputs = {
      {{1, 1}, {1, 1}, {1, 1}},
      {{2, 0}, {2, 0}, {0, 1}, {0, -1}},
      {{0, 0}, {1, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 1}, {0, 0}},
  };
  for (const auto& points : inputs) {
    b2PolygonShape polygon;
    polygon.Set(points.data(), (int32)points.size());
    EXPECT_GE(polygon.m_count, 1);
    EXPECT_LE(polygon.m_count, b2_maxPolygonVertices);
  }
}

// Both forms take half extents, so (2, 1) is a box 4 wide and 2 high. Its vertices run
// counter-clockwise from the lower left corner, unlike a hull from Set, which starts at the
// rightmost point.
TEST(PhysicsEnginePolygon, BoxesInBothFormsAndValidate) {
  b2PolygonShape box;
  box.SetAsBox(2.0f, 1.0f);
  ASSERT_EQ(box.m_count, 4);
  EXPECT_EQ(box.m_vertices[0], b2Vec2(-2, -1));
  EXPECT_EQ(box.m_vertices[2], b2Vec2(2, 1));
  EXPECT_EQ(box.m_normals[1], b2Vec2(1, 0));
  EXPECT_TRUE(box.Validate());

  b2PolygonShape turned;
  turned.SetAsBox(2.0f, 1.0f, b2Vec2(10, 5), 0.5f * b2_pi);
  // The centroid is compared exactly, while the vertices and normals pass through the sine and
  // cosine of a rounded quarter turn and need a tolerance.
  EXPECT_EQ(turned.m_centroid, b2Vec2(10, 5));
  ExpectVec(turned.m_vertices[0], b2Vec2(11, 3), 1e-5f);  // (-2, -1) turned a quarter
  // Normals are turned but not shifted: (1, 0) becomes (0, 1) with no trace of the centre (10, 5).
  ExpectVec(turned.m_normals[1], b2Vec2(0, 1));
  EXPECT_TRUE(turned.Validate());

  // A vertex right of an edge: not convex.
  b2PolygonShape dented = box;
  // The edge from (-2, -1) now goes to (0, 0.5), direction (2, 1.5). Vertex (2, 1) lies at (4, 2)
  // from its start, and the cross product 2 * 2 - 1.5 * 4 = -2 is negative, which puts it on the
  // right.
  dented.m_vertices[1] = b2Vec2(0, 0.5f);
  EXPECT_FALSE(dented.Validate());
}

TEST(PhysicsEngineShapeMass, BoxCircleEdgeAndChain) {
  b2PolygonShape box;
  box.SetAsBox(1.0f, 1.0f);
  b2MassData mass;
  box.ComputeMass(&mass, 1.0f);
  EXPECT_FLOAT_EQ(mass.mass, 4.0f);
  ExpectVec(mass.center, b2Vec2(0, 0));
  // A box's inertia about its centre is mass * (w * w + h * h) / 12, here 4 * 8 / 12.
  EXPECT_NEAR(mass.I, 8.0f / 3.0f, 1e-6f);

  // Off the origin the inertia moves by mass times the squared distance.
  box.SetAsBox(1.0f, 1.0f, b2Vec2(3, 0), 0.0f);
  box.ComputeMass(&mass, 2.0f);
  EXPECT_FLOAT_EQ(mass.mass, 8.0f);
  ExpectVec(mass.center, b2Vec2(3, 0), 1e-6f);
  // Density 2 doubles both mass and central inertia, to 8 and 16/3; the shift of 3 adds 8 * 9 =
  // 72. The wider tolerance allows for float spacing near 77.
  EXPECT_NEAR(mass.I, 16.0f / 3.0f + 8.0f * 9.0f, 1e-4f);

  b2CircleShape circle;
  circle.m_radius = 1.0f;
  circle.ComputeMass(&mass, 1.0f);
  EXPECT_FLOAT_EQ(mass.mass, b2_pi);
  EXPECT_FLOAT_EQ(mass.I, 0.5f * b2_pi);
  circle.m_p = b2Vec2(0, 2);
  circle.ComputeMass(&mass, 1.0f);
  // The inertia is about the shape's origin, not the circle's centre: mass pi times (0.5 * 1 + 2 *
  // 2).
  EXPECT_FLOAT_EQ(mass.I, b2_pi * 4.5f);
  EXPECT_EQ(mass.center, b2Vec2(0, 2));

  b2EdgeShape edge;
  edge.Set(b2Vec2(0, 0), b2Vec2(2, 4));
  edge.ComputeMass(&mass, 5.0f);
  EXPECT_EQ(mass.mass, 0.0f);
  // An edge has no mass whatever the density, yet still reports its midpoint as the centre; the
  // chain below reports the origin.
  EXPECT_EQ(mass.center, b2Vec2(1, 2));
  EXPECT_EQ(mass.I, 0.0f);

  const b2Vec2 vs[] = {{0, 0}, {4, 4}, {8, 0}};
  b2ChainShape chain;
  chain.CreateChain(vs, 3);
  chain.ComputeMass(&mass, 5.0f);
  EXPECT_EQ(mass.mass, 0.0f);
  EXPECT_EQ(mass.center, b2Vec2(0, 0));
}

// Borders are inclusive, but the polygon's radius adds nothing: a point 0.01 beyond the face is
// already outside.
TEST(PhysicsEngineShapeTestPoint, EdgesAndChainsHoldNoPointAndPolygonEdgesCount) {
  b2PolygonShape box;
  box.SetAsBox(1.0f, 1.0f);
  b2Transform moved(b2Vec2(5, 0), b2Rot(0.0f));
  EXPECT_TRUE(box.TestPoint(moved, b2Vec2(6, 0)));  // on the edge
  EXPECT_TRUE(box.TestPoint(moved, b2Vec2(5.5f, 0.5f)));
  EXPECT_FALSE(box.TestPoint(moved, b2Vec2(6.01f, 0)));

  b2CircleShape circle;
  circle.m_radius = 1.0f;
  EXPECT_TRUE(circle.TestPoint(kIdentity, b2Vec2(0, 1)));
  // Inside the circle's bounding square but outside the circle, as 0.64 + 0.64 = 1.28 exceeds the
  // squared radius 1.
  EXPECT_FALSE(circle.TestPoint(kIdentity, b2Vec2(0.8f, 0.8f)));

  b2EdgeShape edge;
  edge.Set(b2Vec2(-1, 0), b2Vec2(1, 0));
  EXPECT_FALSE(edge.TestPoint(kIdentity, b2Vec2(0, 0)));
  const b2Vec2 vs[] = {{-1, 0}, {1, 0}, {1, 1}};
  b2ChainShape chain;
  chain.CreateChain(vs, 3);
  EXPECT_FALSE(chain.TestPoint(kIdentity, b2Vec2(0, 0)));
}

// The fraction is measured along p1 to p2 and is not rescaled by maxFraction, which just cuts the
// ray short. From (-2, 0) to (2, 0) the unit circle is met after 1 of 4 units, so at 0.25, and a
// limit of 0.2 misses it. Rays that start inside a solid shape miss, and an edge's normal faces
// the side the ray came from.
TEST(PhysicsEngineShapeRayCast, HitsAndMisses) {
  struct Case {
    const char* name;
    const b2Shape* shape;
    b2Transform xf;
    b2RayCastInput input;
    bool hit;
    float32 fraction;
    b2Vec2 normal;
  };
  b2CircleShape circle;
  circle.m_radius = 1.0f;
  b2EdgeShape edge;
  edge.Set(b2Vec2(0, -1), b2Vec2(0, 1));
  b2PolygonShape box;
  box.SetAsBox(1.0f, 1.0f);
  const b2Vec2 vs[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  b2ChainShape loop;
  loop.CreateLoop(vs, 4);
  // Lays the upright edge along the x axis, so a hit needs the ray taken into the edge's frame and
  // the normal turned back out of it.
  b2Transform quarter(b2Vec2(0, 0), b2Rot(0.5f * b2_pi));

  const Case cases[] = {
      {"circle from the left", &circle, kIdentity, {{-2, 0}, {2, 0}, 1.0f}, true, 0.25f, {-1, 0}},
      {"circle beyond maxFraction", &circle, kIdentity, {{-2, 0}, {2, 0}, 0.2f}, false, 0, {}},
      {"circle passed by", &circle, kIdentity, {{-2, 2}, {2, 2}, 1.0f}, false, 0, {}},
      {"circle from inside", &circle, kIdentity, {{0, 0}, {2, 0}, 1.0f}, false, 0, {}},
      {"edge turned a quarter", &edge, quarter, {{0, -2}, {0, 2}, 1.0f}, true, 0.5f, {0, -1}},
      {"edge from the other side", &edge, quarter, {{0, 2}, {0, -2}, 1.0f}, true, 0.5f, {0, 1}},
      {"edge parallel", &edge, kIdentity, {{1, -2}, {1, 2}, 1.0f}, false, 0, {}},
      {"edge past its end", &edge, kIdentity, {{-1, 2}, {1, 2}, 1.0f}, false, 0, {}},
      {"box from above", &box, kIdentity, {{0, 3}, {0, -3}, 1.0f}, true, 1.0f / 3.0f, {0, 1}},
      {"box from inside", &box, kIdentity, {{0, 0}, {0, 3}, 1.0f}, false, 0, {}},
      {"box short of it", &box, kIdentity, {{0, 3}, {0, -3}, 0.3f}, false, 0, {}},
      {"box moved away", &box, b2Transform(b2Vec2(5, 0), b2Rot(0.0f)), {{0, 3}, {0, -3}, 1.0f}, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b2RayCastOutput output;
    ASSERT_EQ(c.shape->RayCast(&output, c.input, c.xf, 0), c.hit);
    // On a miss, output is not read: the zero fraction and normal in those cases are fillers.
    if (!c.hit) continue;
    EXPECT_NEAR(output.fraction, c.fraction, 1e-6f);
    ExpectVec(output.normal, c.normal);
  }

  // A loop's last child closes on its first vertex.
  b2RayCastOutput output;
  // Child 3 runs from (0, 2) to (0, 0), and the ray crosses x = 0 halfway.
  ASSERT_TRUE(loop.RayCast(&output, {{-1, 1}, {1, 1}, 1.0f}, kIdentity, 3));
  EXPECT_NEAR(output.fraction, 0.5f, 1e-6f);
  ExpectVec(output.normal, b2Vec2(-1, 0));
  // The same ray is parallel to child 0, the bottom side: a cast tests the child it is given, not
  // the whole loop.
  EXPECT_FALSE(loop.RayCast(&output, {{-1, 1}, {1, 1}, 1.0f}, kIdentity, 0));
}

// Distances are signed for circles and polygons, negative inside. The polygon radius is not taken
// off: the box face gives 2, not 1.99. Where the point has no direction to the shape, at a
// circle's centre or on an edge, the normal is zero. For the corner case the planes are 3 and 4
// away and the larger wins, though the corner itself is 5 away.
TEST(PhysicsEngineShapeDistance, InsideOutsideAndAlongSegments) {
  struct Case {
    const char* name;
    const b2Shape* shape;
    b2Vec2 p;
    float32 distance;
    b2Vec2 normal;
  };
  b2CircleShape circle;
  circle.m_radius = 1.0f;
  circle.m_p = b2Vec2(1, 0);
  b2EdgeShape edge;
  edge.Set(b2Vec2(0, 0), b2Vec2(2, 0));
  b2PolygonShape box;
  box.SetAsBox(1.0f, 1.0f);
  const Case cases[] = {
      {"circle outside", &circle, {4, 0}, 2.0f, {1, 0}},
      {"circle inside", &circle, {1, 0.5f}, -0.5f, {0, 1}},
      {"circle centre", &circle, {1, 0}, -1.0f, {0, 0}},
      {"edge middle", &edge, {1, -3}, 3.0f, {0, -1}},
      {"edge past v2", &edge, {5, 4}, 5.0f, {0.6f, 0.8f}},
      {"edge before v1", &edge, {-3, 0}, 3.0f, {-1, 0}},
      {"edge on it", &edge, {1, 0}, 0.0f, {0, 0}},
      {"box face", &box, {3, 0.5f}, 2.0f, {1, 0}},
      // Off a corner the answer is the farthest face plane's, not the corner's distance.
      {"box past a corner", &box, {4, 5}, 4.0f, {0, 1}},
      {"box inside", &box, {0.5f, 0.25f}, -0.5f, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float32 distance;
    b2Vec2 normal;
    c.shape->ComputeDistance(kIdentity, c.p, &distance, &normal, 0);
    EXPECT_NEAR(distance, c.distance, 1e-6f);
    ExpectVec(normal, c.normal);
  }

  // A chain answers for the child asked.
  const b2Vec2 vs[] = {{0, 0}, {2, 0}, {2, 2}};
  b2ChainShape chain;
  chain.CreateChain(vs, 3);
  float32 distance;
  b2Vec2 normal;
  // Child 1 is the upright segment at x = 2, one unit off. Child 0 would answer with its end (2,
  // 0), about 1.41 away.
  chain.ComputeDistance(kIdentity, b2Vec2(3, 1), &distance, &normal, 1);
  EXPECT_NEAR(distance, 1.0f, 1e-6f);
  ExpectVec(normal, b2Vec2(1, 0));
}

// The edge and the loop's child 0 have the same end points, (1, 1) and (3, 0) after the shift, so
// the two boxes differ by the 0.01 margin alone.
TEST(PhysicsEngineShapeAABB, EdgesGrowByTheirRadiusAndChainChildrenDoNot) {
  b2Transform xf(b2Vec2(1, 1), b2Rot(0.0f));
  b2AABB box;

  b2EdgeShape edge;
  edge.Set(b2Vec2(0, 0), b2Vec2(2, -1));
  edge.ComputeAABB(&box, xf, 0);
  ExpectVec(box.lowerBound, b2Vec2(1 - 0.01f, 0 - 0.01f));
  ExpectVec(box.upperBound, b2Vec2(3 + 0.01f, 1 + 0.01f));

  const b2Vec2 vs[] = {{0, 0}, {2, -1}, {3, 3}};
  b2ChainShape loop;
  loop.CreateLoop(vs, 3);
  loop.ComputeAABB(&box, xf, 0);
  ExpectVec(box.lowerBound, b2Vec2(1, 0));
  ExpectVec(box.upperBound, b2Vec2(3, 1));
  loop.ComputeAABB(&box, xf, 2);  // from (3, 3) back to (0, 0)
  ExpectVec(box.lowerBound, b2Vec2(1, 1));
  ExpectVec(box.upperBound, b2Vec2(4, 4));

  b2CircleShape circle;
  circle.m_radius = 0.5f;
  circle.m_p = b2Vec2(1, 0);
  circle.ComputeAABB(&box, b2Transform(b2Vec2(0, 0), b2Rot(0.5f * b2_pi)), 0);
  // The quarter turn takes the circle's centre from (1, 0) to (0, 1); the radius 0.5 is then added
  // on each side.
  ExpectVec(box.lowerBound, b2Vec2(-0.5f, 0.5f));
  ExpectVec(box.upperBound, b2Vec2(0.5f, 1.5f));

  b2PolygonShape polygon;
  polygon.SetAsBox(1.0f, 2.0f);
  polygon.ComputeAABB(&box, xf, 0);
  ExpectVec(box.lowerBound, b2Vec2(-0.01f, -1.01f));
  ExpectVec(box.upperBound, b2Vec2(2.01f, 3.01f));
}

// A loop stores its first vertex again at the end, so four points make five stored vertices and
// four children. An open chain of four points has three children, and its outer ends lack
// neighbours until they are set.
TEST(PhysicsEngineChain, LoopsAndChainsGiveTheirChildrenNeighbours) {
  const b2Vec2 vs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  b2ChainShape loop;
  loop.CreateLoop(vs, 4);
  EXPECT_EQ(loop.m_count, 5);
  EXPECT_EQ(loop.GetChildCount(), 4);
  EXPECT_EQ(loop.m_vertices[4], vs[0]);
  EXPECT_EQ(loop.m_prevVertex, vs[3]);
  EXPECT_EQ(loop.m_nextVertex, vs[1]);
  EXPECT_TRUE(loop.m_hasPrevVertex && loop.m_hasNextVertex);

  b2EdgeShape edge;
  loop.GetChildEdge(&edge, 0);
  EXPECT_EQ(edge.m_vertex1, vs[0]);
  EXPECT_EQ(edge.m_vertex2, vs[1]);
  EXPECT_EQ(edge.m_vertex0, vs[3]);
  EXPECT_EQ(edge.m_vertex3, vs[2]);
  EXPECT_TRUE(edge.m_hasVertex0 && edge.m_hasVertex3);
  loop.GetChildEdge(&edge, 3);
  EXPECT_EQ(edge.m_vertex1, vs[3]);
  EXPECT_EQ(edge.m_vertex2, vs[0]);
  EXPECT_EQ(edge.m_vertex0, vs[2]);
  EXPECT_EQ(edge.m_vertex3, vs[1]);

  b2ChainShape chain;
  chain.CreateChain(vs, 4);
  EXPECT_EQ(chain.GetChildCount(), 3);
  // The edge still holds the neighbours of the loop's child 3, so GetChildEdge has to clear the
  // flag as well as set it.
  chain.GetChildEdge(&edge, 0);
  EXPECT_FALSE(edge.m_hasVertex0);
  EXPECT_TRUE(edge.m_hasVertex3);
  EXPECT_EQ(edge.m_radius, b2_polygonRadius);
  chain.SetPrevVertex(b2Vec2(-1, 0));
  chain.SetNextVertex(b2Vec2(-1, 1));
  chain.GetChildEdge(&edge, 0);
  EXPECT_TRUE(edge.m_hasVertex0);
  EXPECT_EQ(edge.m_vertex0, b2Vec2(-1, 0));
  chain.GetChildEdge(&edge, 2);
  // Inner neighbours still come from the chain's own vertices; the vertices set by hand serve the
  // two ends.
  EXPECT_EQ(edge.m_vertex0, vs[1]);
  EXPECT_TRUE(edge.m_hasVertex3);
  EXPECT_EQ(edge.m_vertex3, b2Vec2(-1, 1));

  // No vertices leave a loop empty instead of reading outside its array.
  b2ChainShape empty;
  empty.CreateLoop(vs, 0);
  EXPECT_EQ(empty.m_count, 0);
  EXPECT_EQ(empty.m_vertices, nullptr);
}

// The originals carry values a freshly made shape would not have, such as an offset centre or one
// neighbour flag set and the other not, so a field left out of the copy shows up.
TEST(PhysicsEngineShapeClone, EveryKindCopiesIntoTheBlockAllocator) {
  b2BlockAllocator allocator;

  b2CircleShape circle;
  circle.m_radius = 2.0f;
  circle.m_p = b2Vec2(1, 2);
  b2EdgeShape edge;
  edge.Set(b2Vec2(0, 0), b2Vec2(1, 0));
  edge.m_vertex3 = b2Vec2(2, 1);
  edge.m_hasVertex3 = true;
  b2PolygonShape polygon;
  polygon.SetAsBox(1.0f, 2.0f, b2Vec2(1, 1), 0.3f);
  const b2Vec2 vs[] = {{0, 0}, {1, 0}, {1, 1}};
  b2ChainShape chain;
  chain.CreateChain(vs, 3);
  chain.SetNextVertex(b2Vec2(5, 5));

  auto* c = static_cast<b2CircleShape*>(circle.Clone(&allocator));
  EXPECT_EQ(c->m_type, b2Shape::e_circle);
  EXPECT_EQ(c->m_radius, 2.0f);
  EXPECT_EQ(c->m_p, circle.m_p);
  auto* e = static_cast<b2EdgeShape*>(edge.Clone(&allocator));
  EXPECT_EQ(e->m_vertex3, b2Vec2(2, 1));
  EXPECT_TRUE(e->m_hasVertex3);
  EXPECT_FALSE(e->m_hasVertex0);
  auto* p = static_cast<b2PolygonShape*>(polygon.Clone(&allocator));
  EXPECT_EQ(p->m_count, 4);
  EXPECT_EQ(p->m_vertices[3], polygon.m_vertices[3]);
  EXPECT_EQ(p->m_centroid, polygon.m_centroid);
  auto* ch = static_cast<b2ChainShape*>(chain.Clone(&allocator));
  EXPECT_EQ(ch->m_count, 3);
  // Both chains are destroyed separately, so a shared array would be released twice.
  EXPECT_NE(ch->m_vertices, chain.m_vertices);  // its own array
  EXPECT_EQ(ch->m_vertices[2], vs[2]);
  EXPECT_TRUE(ch->m_hasNextVertex);
  EXPECT_FALSE(ch->m_hasPrevVertex);
  EXPECT_EQ(ch->m_nextVertex, b2Vec2(5, 5));

  // As a fixture frees its clone: destroy, then return the block with the kind's size.
  c->~b2CircleShape();
  // The block allocator sorts blocks by size, so the size must be that of the concrete class;
  // sizeof(b2Shape) could return the block to the wrong list.
  allocator.Free(c, sizeof(b2CircleShape));
  e->~b2EdgeShape();
  allocator.Free(e, sizeof(b2EdgeShape));
  p->~b2PolygonShape();
  allocator.Free(p, sizeof(b2PolygonShape));
  // Has to run before Free, which takes back the shape's own block and knows nothing of the vertex
  // array.
  ch->~b2ChainShape();
  allocator.Free(ch, sizeof(b2ChainShape));
}

}  // namespace

}  // namespace shape_test
