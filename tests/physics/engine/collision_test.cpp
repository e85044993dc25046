// Contact manifolds: the collide routines' edge cases, world manifolds, point states, a box
// sliding along a chain, and the published manifold baseline (manifolds.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "physics/engine/chain_shape.h"
#include "physics/engine/baseline_data.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/collision.h"
#include "physics/engine/edge_shape.h"
#include "physics/engine/polygon_shape.h"

namespace collision_test {

using namespace PhysicsEngine;

namespace {

// Calls the collide routines directly on two placed shapes, without a world, and checks the
// manifold they fill in: point count, reference type, local geometry and feature keys. The
// hand-written cases pin boundaries and ownership rules, and the sliding test checks that a chain
// behaves as one smooth floor. The last part parses a text baseline, chooses the routine from the
// shape types, and compares both the local manifold and the world manifold derived from it.
// Parsing there is strictly sequential, so tokens must be read in the order in which a line holds
// them.
const b2Transform kIdentity(b2Vec2(0, 0), b2Rot(0.0f));

b2Transform At(float32 x, float32 y, float32 angle = 0.0f) { return b2Transform(b2Vec2(x, y), b2Rot(angle)); }

// Builds the expected key from feature bytes, lowest byte first: Key(5, 3, e_vertex, e_face) is
// 0x01000305. The casts come before the shifts because a uint8 promotes to signed int, where a
// large byte shifted by 24 would overflow.
uint32 Key(uint8 indexA, uint8 indexB, uint8 typeA, uint8 typeB) {
  return static_cast<uint32>(indexA) | static_cast<uint32>(indexB) << 8 | static_cast<uint32>(typeA) << 16 |
         static_cast<uint32>(typeB) << 24;
}

// The key shares storage with the four bytes, so this layout holds on a little-endian machine. The
// third byte, typeA, is the only nonzero one here.
TEST(PhysicsEngineManifold, ContactIdKeyIsTheFourFeatureBytesLittleEndian) {
  b2ContactID id;
  id.cf.indexA = 0;
  id.cf.indexB = 0;
  id.cf.typeA = b2ContactFeature::e_face;
  id.cf.typeB = b2ContactFeature::e_vertex;
  EXPECT_EQ(id.key, 0x00010000u);
}

TEST(PhysicsEngineManifold, CirclesTouchAtTheSumOfRadiiAndNotBeyond) {
  b2CircleShape a, b;
  a.m_radius = b.m_radius = 0.5f;
  b2Manifold m;
  // The distance equals 0.5 + 0.5 exactly, so the limit itself counts as touching.
  b2CollideCircles(&m, &a, kIdentity, &b, At(1.0f, 0));
  EXPECT_EQ(m.pointCount, 1);
  EXPECT_EQ(m.type, b2Manifold::e_circles);
  b2CollideCircles(&m, &a, kIdentity, &b, At(1.0001f, 0));
  EXPECT_EQ(m.pointCount, 0);
}

TEST(PhysicsEngineManifold, CircleCentreInsideAPolygonTakesTheFaceOfLeastPenetration) {
  b2PolygonShape box;
  box.SetAsBox(1.0f, 1.0f);
  b2CircleShape c;
  c.m_radius = 0.25f;
  b2Manifold m;
  // The centre lies 0.2 inside the right face but 0.9 below the top one. The right face has the
  // least penetration and wins, and localPoint is the midpoint of that face, (1, 0).
  b2CollidePolygonAndCircle(&m, &box, kIdentity, &c, At(0.8f, 0.1f));
  ASSERT_EQ(m.pointCount, 1);
  EXPECT_EQ(m.type, b2Manifold::e_faceA);
  EXPECT_EQ(m.localNormal, b2Vec2(1, 0));
  EXPECT_EQ(m.localPoint, b2Vec2(1, 0));
}

TEST(PhysicsEngineManifold, StackedBoxesTakeTheFaceOfAWithTwoPointsFromItsTopEdge) {
  b2PolygonShape a, b;
  a.SetAsBox(0.5f, 0.5f);
  b.SetAsBox(0.5f, 0.5f);
  b2Manifold m;
  // B's bottom lies at y = 0.4, overlapping A's top by 0.1. Both boxes see the same separation,
  // and a tie goes to A's face.
  b2CollidePolygons(&m, &a, kIdentity, &b, At(0, 0.9f));
  ASSERT_EQ(m.pointCount, 2);
  EXPECT_EQ(m.type, b2Manifold::e_faceA);
  EXPECT_NEAR(m.localNormal.x, 0.0f, 1e-6f);
  EXPECT_NEAR(m.localNormal.y, 1.0f, 1e-6f);
  for (int32 i = 0; i < 2; ++i) {
    // SetAsBox orders its edges bottom, right, top, left, so the top edge is index 2. With a face
    // of A as reference, the contact points are vertices of B, stored in B's own frame.
    EXPECT_EQ(m.points[i].id.cf.indexA, 2);
    EXPECT_EQ(m.points[i].id.cf.typeA, b2ContactFeature::e_face);
    EXPECT_EQ(m.points[i].id.cf.typeB, b2ContactFeature::e_vertex);
    EXPECT_NEAR(m.points[i].localPoint.y, -0.5f, 1e-6f);  // B's bottom vertices
  }
  b2WorldManifold wm;
  wm.Initialize(&m, kIdentity, a.m_radius, At(0, 0.9f), b.m_radius);
  EXPECT_NEAR(wm.normal.y, 1.0f, 1e-6f);
}

TEST(PhysicsEngineManifold, FaceBWorldNormalPointsFromAToB) {
  // A small box against a wide one lying above it: B's face is the reference.
  b2PolygonShape small, wide;
  small.SetAsBox(0.2f, 0.2f, b2Vec2(0, 0), 0.7f);
  wide.SetAsBox(3.0f, 0.5f);
  b2Manifold m;
  // The turned box's highest corner reaches about y = 0.28 and the wide box's underside is at
  // 0.25, so a corner presses into a flat face.
  b2CollidePolygons(&m, &small, kIdentity, &wide, At(0, 0.75f));
  ASSERT_GT(m.pointCount, 0);
  ASSERT_EQ(m.type, b2Manifold::e_faceB);
  b2WorldManifold wm;
  wm.Initialize(&m, kIdentity, small.m_radius, At(0, 0.75f), wide.m_radius);
  // B's face normal points down towards A, so the world manifold has to flip it to keep the
  // direction from A to B.
  EXPECT_NEAR(wm.normal.x, 0.0f, 1e-6f);
  EXPECT_NEAR(wm.normal.y, 1.0f, 1e-6f);
}

TEST(PhysicsEngineManifold, CircleBeyondVertex1IsOwnedByThePreviousEdge) {
  b2EdgeShape e;
  e.Set(b2Vec2(0, 0), b2Vec2(1, 0));
  b2CircleShape c;
  c.m_radius = 0.2f;
  b2Manifold m;
  // The centre is about 0.14 from vertex 1, within the circle's radius of 0.2, so an edge without
  // neighbours reports a vertex contact.
  b2CollideEdgeAndCircle(&m, &e, kIdentity, &c, At(-0.1f, 0.1f));
  EXPECT_EQ(m.pointCount, 1);
  EXPECT_EQ(m.points[0].id.key, Key(0, 0, b2ContactFeature::e_vertex, b2ContactFeature::e_vertex));
  // With a neighbour from (-1, 0) to (0, 0), the centre projects into that edge's interior. The
  // neighbour reports the contact instead, and this edge must stay silent or the corner would be
  // counted twice.
  e.m_vertex0.Set(-1, 0);
  e.m_hasVertex0 = true;
  b2CollideEdgeAndCircle(&m, &e, kIdentity, &c, At(-0.1f, 0.1f));
  EXPECT_EQ(m.pointCount, 0);
}

TEST(PhysicsEngineManifold, ClipKeepsThePointsBehindTheLineAndAddsTheCrossing) {
  b2ClipVertex in[2];
  in[0].v.Set(0, 0);
  in[0].id.cf.indexB = 3;
  in[1].v.Set(2, 0);
  b2ClipVertex out[2];
  // Signed distances to the line x = 1 are -1 and +1, so the first point is kept and the crossing
  // lies halfway, at x = 1. The new point's key combines the given index 5 with the first input's
  // indexB, 3.
  ASSERT_EQ(b2ClipSegmentToLine(out, in, b2Vec2(1, 0), 1.0f, 5), 2);
  EXPECT_EQ(out[0].v, b2Vec2(0, 0));
  EXPECT_EQ(out[1].v, b2Vec2(1, 0));
  EXPECT_EQ(out[1].id.key, Key(5, 3, b2ContactFeature::e_vertex, b2ContactFeature::e_face));
  // With the offset at -1 the distances become 1 and 3; both points are in front of the line and
  // nothing is kept.
  EXPECT_EQ(b2ClipSegmentToLine(out, in, b2Vec2(1, 0), -1.0f, 0), 0);
}

TEST(PhysicsEngineManifold, PointStatesMatchPointsByKey) {
  b2Manifold m1, m2;
  m1.pointCount = 2;
  m1.points[0].id.key = 1;
  m1.points[1].id.key = 2;
  m2.pointCount = 1;
  m2.points[0].id.key = 2;
  b2PointState s1[2], s2[2];
  // Key 2 persists although it moved from slot 1 to slot 0, because matching goes by key and not
  // by position. Key 1 has no partner and is removed, and the unused second slot of the new
  // manifold stays null.
  b2GetPointStates(s1, s2, &m1, &m2);
  EXPECT_EQ(s1[0], b2_removeState);
  EXPECT_EQ(s1[1], b2_persistState);
  EXPECT_EQ(s2[0], b2_persistState);
  EXPECT_EQ(s2[1], b2_nullState);
}

// Collinear neighbours (convex1 true at cross 0, convex2 false): the baseline's epline cases
// pin the rows; here the outcome that matters, over 600 poses across the inner vertices.
TEST(PhysicsEngineManifold, BoxSlidingAlongACollinearChainNeverCatchesOnInnerVertices) {
  b2ChainShape chain;
  b2Vec2 vs[5] = {{-4, 0}, {-2, 0}, {0, 0}, {2, 0}, {4, 0}};
  chain.CreateChain(vs, 5);
  b2PolygonShape box;
  box.SetAsBox(0.25f, 0.25f);
  for (int32 step = 0; step < 600; ++step) {
    // x runs from -3.5 to just under 3.5, which crosses the inner vertices at -2, 0 and 2 and
    // keeps the box of half width 0.25 clear of the chain's ends.
    float32 x = -3.5f + 7.0f * step / 600.0f;
    float32 y = 0.25f + 0.005f * std::sin(0.3f * step);
    // The tilt stays within 0.01 rad, whose cosine is about 0.99995, so an honest normal passes
    // the 0.999 limit below with room to spare.
    float32 angle = 0.01f * std::sin(0.17f * step);
    b2Transform xf = At(x, y, angle);
    for (int32 i = 0; i < chain.GetChildCount(); ++i) {
      b2EdgeShape edge;
      // The child edge brings its neighbours' vertices along; the collide routine needs them to
      // reject sideways normals at the joints.
      chain.GetChildEdge(&edge, i);
      b2Manifold m;
      b2CollideEdgeAndPolygon(&m, &edge, kIdentity, &box, xf);
      if (m.pointCount == 0) continue;
      b2WorldManifold wm;
      wm.Initialize(&m, kIdentity, edge.m_radius, xf, box.m_radius);
      // Any normal but straight up would push the box sideways against an inner vertex.
      EXPECT_GT(wm.normal.y, 0.999f) << "step " << step << " edge " << i;
    }
  }
}

// ---- The published baseline ----------------------------------------------------------------

struct ShapeSlot {
  // Holds one object of each kind, since the collide routines take concrete types. Only the one
  // selected by type is meaningful.
  b2CircleShape circle;
  b2PolygonShape polygon;
  b2EdgeShape edge;
  b2Shape::Type type = b2Shape::e_circle;
  // The pointer refers into this slot and is valid only as long as the slot is.
  const b2Shape* shape() const {
    if (type == b2Shape::e_circle) return &circle;
    if (type == b2Shape::e_polygon) return &polygon;
    return &edge;
  }
};

bool ReadShape(std::istringstream& in, ShapeSlot* s) {
  std::string kind;
  in >> kind;
  if (kind == "circle") {
    s->type = b2Shape::e_circle;
    in >> s->circle.m_p.x >> s->circle.m_p.y >> s->circle.m_radius;
  } else if (kind == "polygon") {
    s->type = b2Shape::e_polygon;
    int32 n = 0;
    in >> n;
    // Checked before the loop writes into the fixed array. A count that failed to parse is 0 and
    // is rejected here too.
    if (n < 3 || n > b2_maxPolygonVertices) return false;
    b2Vec2 ps[b2_maxPolygonVertices];
    for (int32 i = 0; i < n; ++i) in >> ps[i].x >> ps[i].y;
    s->polygon.Set(ps, n);
    in >> s->polygon.m_radius;
  } else if (kind == "edge") {
    s->type = b2Shape::e_edge;
    // The two neighbour flags come after the four vertices, which are listed as 1, 2, 0, 3 and not
    // in numeric order.
    int32 has0 = 0, has3 = 0;
    b2EdgeShape& e = s->edge;
    in >> e.m_vertex1.x >> e.m_vertex1.y >> e.m_vertex2.x >> e.m_vertex2.y >> e.m_vertex0.x >> e.m_vertex0.y >>
        e.m_vertex3.x >> e.m_vertex3.y >> has0 >> has3 >> e.m_radius;
    e.m_hasVertex0 = has0 != 0;
    e.m_hasVertex3 = has3 != 0;
  } else {
    return false;
  }
  // A failed extraction leaves the stream failed, so this one check covers the numbers read above.
  return static_cast<bool>(in);
}

TEST(PhysicsEngineManifoldBaseline, EveryCaseMatchesTypePointsKeysAndFloats) {
  const std::string path = PhysicsBaselinePath("manifolds.txt");
  std::ifstream file(path);
  ASSERT_TRUE(file) << "missing baseline " << path;
  constexpr float32 kTol = 1e-5f;
  int32 cases = 0;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string id, kind, tag;
    ShapeSlot a, b;
    b2Transform xfA, xfB;
    in >> id >> kind >> tag;
    // The parsing checks are fatal because one misplaced token would shift the meaning of those
    // after it.
    ASSERT_EQ(tag, "A") << line;
    ASSERT_TRUE(ReadShape(in, &a)) << line;
    in >> tag;
    ASSERT_TRUE(ReadShape(in, &b)) << line;
    ASSERT_TRUE(ReadTransform(in, "xfA", &xfA)) << line;
    ASSERT_TRUE(ReadTransform(in, "xfB", &xfB)) << line;
    std::string type;
    int32 count = -1;
    in >> tag >> type >> count;
    ASSERT_TRUE(in && tag == "m" && 0 <= count && count <= 2) << line;

    b2Manifold m;
    // An impossible count, so a routine that returns without setting it cannot pass as a case with
    // no contact.
    m.pointCount = -1;
    // The routines take their shapes in a fixed order, so the branches follow A's type first. A
    // circle as A is paired with B's circle without looking at B's type.
    if (a.type == b2Shape::e_circle) b2CollideCircles(&m, &a.circle, xfA, &b.circle, xfB);
    else if (a.type == b2Shape::e_polygon && b.type == b2Shape::e_circle)
      b2CollidePolygonAndCircle(&m, &a.polygon, xfA, &b.circle, xfB);
    else if (a.type == b2Shape::e_polygon) b2CollidePolygons(&m, &a.polygon, xfA, &b.polygon, xfB);
    else if (b.type == b2Shape::e_circle) b2CollideEdgeAndCircle(&m, &a.edge, xfA, &b.circle, xfB);
    else b2CollideEdgeAndPolygon(&m, &a.edge, xfA, &b.polygon, xfB);
    ++cases;

    SCOPED_TRACE("case " + id + " " + kind);
    ASSERT_EQ(m.pointCount, count);
    // A line without contact points has no further values to compare.
    if (count == 0) continue;
    // Indexed by the manifold type, so the order must follow the enum's values.
    const char* names[] = {"circles", "faceA", "faceB"};
    EXPECT_EQ(names[m.type], type);
    b2Vec2 ln, lp;
    in >> ln.x >> ln.y >> lp.x >> lp.y;
    // Circle manifolds carry no meaningful local normal. Its two numbers are still in the line and
    // have been read above to keep the position right.
    if (m.type != b2Manifold::e_circles) {
      EXPECT_NEAR(m.localNormal.x, ln.x, kTol);
      EXPECT_NEAR(m.localNormal.y, ln.y, kTol);
    }
    EXPECT_NEAR(m.localPoint.x, lp.x, kTol);
    EXPECT_NEAR(m.localPoint.y, lp.y, kTol);
    for (int32 i = 0; i < count; ++i) {
      b2Vec2 p;
      uint32 key = 0;
      in >> p.x >> p.y >> key;
      EXPECT_NEAR(m.points[i].localPoint.x, p.x, kTol);
      EXPECT_NEAR(m.points[i].localPoint.y, p.y, kTol);
      // Keys must match exactly, without tolerance, because they identify a contact point from one
      // step to the next.
      EXPECT_EQ(m.points[i].id.key, key) << "point " << i;
    }
    b2WorldManifold wm;
    wm.Initialize(&m, xfA, a.shape()->m_radius, xfB, b.shape()->m_radius);
    b2Vec2 n;
    in >> tag >> n.x >> n.y;
    ASSERT_EQ(tag, "wm");
    EXPECT_NEAR(wm.normal.x, n.x, kTol);
    EXPECT_NEAR(wm.normal.y, n.y, kTol);
    for (int32 i = 0; i < count; ++i) {
      b2Vec2 p;
      in >> p.x >> p.y;
      EXPECT_NEAR(wm.points[i].x, p.x, kTol);
      EXPECT_NEAR(wm.points[i].y, p.y, kTol);
    }
    // Catches a truncated line: the failed state persists through the reads above.
    ASSERT_TRUE(in) << line;
  }
  // Guards against a shortened or empty baseline, which would otherwise pass with few comparisons
  // or none.
  EXPECT_EQ(cases, 600);
}

}  // namespace

}  // namespace collision_test
