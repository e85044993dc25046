// Distance, overlap and time of impact: the GJK edge cases, the simplex cache rules, the fast
// small circle, a sweep that stays apart, and the published time-of-impact baseline (toi.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <random>

#include "physics/engine/box2d_reference.h"
#include "physics/engine/baseline_data.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/distance.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/time_of_impact.h"

namespace distance_test {

using namespace PhysicsEngine;

namespace {

// Checks the distance, overlap and time-of-impact queries, first on cases small enough to work out
// by hand, then against answers from elsewhere. At and Distance cut the hand cases down to shapes
// and poses. The random test hands the same vertices, radii and rotations to a reference library
// and to the engine and compares the results. The baseline test parses one case per text line,
// with ReadProxy and ReadSweep taking the fields strictly in file order, and runs both the time of
// impact and the distance on the same proxies.
b2Transform At(float32 x, float32 y) { return b2Transform(b2Vec2(x, y), b2Rot(0.0f)); }

// Without a cache, a fresh local one is used, so nothing carries over between calls. A cache
// passed in serves as the starting simplex and is updated by the call.
b2DistanceOutput Distance(const b2Shape& a, const b2Transform& xfA, const b2Shape& b, const b2Transform& xfB,
                          bool useRadii, b2SimplexCache* cache = nullptr) {
  b2DistanceInput in;
  in.proxyA.Set(&a, 0);
  in.proxyB.Set(&b, 0);
  in.transformA = xfA;
  in.transformB = xfB;
  in.useRadii = useRadii;
  b2SimplexCache local;
  b2DistanceOutput out;
  b2Distance(&out, cache ? cache : &local, &in);
  return out;
}

TEST(PhysicsEngineDistance, UnitCirclesThreeApartWithAndWithoutRadii) {
  b2CircleShape c;
  c.m_radius = 1.0f;
  b2DistanceOutput with = Distance(c, At(0, 0), c, At(3, 0), true);
  // Centres 3 apart less two radii of 1 leave 1, and the closest points move from the centres out
  // to the circles, at x 1 and x 2.
  EXPECT_FLOAT_EQ(with.distance, 1.0f);
  EXPECT_EQ(with.pointA, b2Vec2(1, 0));
  EXPECT_EQ(with.pointB, b2Vec2(2, 0));
  EXPECT_FLOAT_EQ(Distance(c, At(0, 0), c, At(3, 0), false).distance, 3.0f);
  // Overlapping skins: no distance, both points at the middle of the cores.
  b2DistanceOutput over = Distance(c, At(0, 0), c, At(1, 0), true);
  EXPECT_EQ(over.distance, 0.0f);
  EXPECT_EQ(over.pointA, b2Vec2(0.5f, 0));
  EXPECT_EQ(over.pointB, b2Vec2(0.5f, 0));
}

TEST(PhysicsEngineDistance, BoxesWithTouchingCoresOverlapAndAGapDoesNot) {
  b2PolygonShape box;
  box.SetAsBox(0.5f, 0.5f);
  EXPECT_TRUE(b2TestOverlap(&box, 0, &box, 0, At(0, 0), At(1.0f, 0)));
  // Skins 0.01 each: a core gap of 0.04 leaves 0.02 between the skins.
  EXPECT_FALSE(b2TestOverlap(&box, 0, &box, 0, At(0, 0), At(1.04f, 0)));
  // A core gap of 0.015 is less than the two skins' 0.02, so the shapes overlap although their
  // cores do not touch.
  EXPECT_TRUE(b2TestOverlap(&box, 0, &box, 0, At(0, 0), At(1.015f, 0)));
}

TEST(PhysicsEngineDistance, ACacheWhoseSizeChangedTooMuchIsDiscarded) {
  b2PolygonShape box;
  box.SetAsBox(0.5f, 0.5f);
  b2SimplexCache cache;
  // Faces at x 0.5 and 1.5 are 1 apart. The shift of 0.25 in y keeps them facing each other, so
  // the closest features are edges and the cache ends up with two points.
  b2DistanceOutput first = Distance(box, At(0, 0), box, At(2, 0.25f), false, &cache);
  EXPECT_NEAR(first.distance, 1.0f, 1e-6f);
  // A stale cache: an edge pair claiming a much larger metric. The answer must not change.
  ASSERT_EQ(cache.count, 2);
  // Works on a copy, so that the untouched cache can still serve the warm run below.
  b2SimplexCache stale = cache;
  // The cached simplex now claims three times the size that the same poses give.
  stale.metric *= 3.0f;
  b2DistanceOutput again = Distance(box, At(0, 0), box, At(2, 0.25f), false, &stale);
  EXPECT_NEAR(again.distance, 1.0f, 1e-6f);
  // A warm cache agrees and needs no more work.
  b2DistanceOutput warm = Distance(box, At(0, 0), box, At(2, 0.25f), false, &cache);
  EXPECT_NEAR(warm.distance, 1.0f, 1e-6f);
  EXPECT_LE(warm.iterations, first.iterations);
}

TEST(PhysicsEngineTimeOfImpact, FastSmallCircleStopsAtTheTargetGap) {
  b2PolygonShape box;
  box.SetAsBox(2.0f, 0.5f);
  b2CircleShape ball;
  ball.m_radius = 0.1f;
  b2TOIInput in;
  in.proxyA.Set(&box, 0);
  in.proxyB.Set(&ball, 0);
  // The ball goes from y 5 to y -3 within the step. It starts above the box and ends below it, so
  // a test of the two end poses would miss the hit. The box's sweep keeps its defaults.
  in.sweepB.c0.Set(0.3f, 5.0f);
  in.sweepB.c.Set(0.3f, -3.0f);
  in.tMax = 1.0f;
  b2TOIOutput out;
  b2TimeOfImpact(&out, &in);
  ASSERT_EQ(out.state, b2TOIOutput::e_touching);
  float32 y = 5.0f + out.t * (-8.0f);
  float32 gap = y - 0.5f;  // centre to the box's core face
  // The skins add up to 0.1 + 0.01 = 0.11, and the solver aims for a slight overlap of 0.015,
  // which leaves 0.095. That puts the centre at y 0.595, reached at t = 4.405 / 8, about 0.55.
  EXPECT_NEAR(gap, 0.095f, 0.00125f);
}

TEST(PhysicsEngineTimeOfImpact, ShapesThatStayApartAreSeparatedAtTMax) {
  b2PolygonShape box;
  box.SetAsBox(0.5f, 0.5f);
  b2TOIInput in;
  in.proxyA.Set(&box, 0);
  in.proxyB.Set(&box, 0);
  in.sweepB.c0.Set(3, 0);
  // B moves straight up at x 3, so the gap in x stays 3 - 1 = 2 all the way.
  in.sweepB.c.Set(3, 4);
  in.tMax = 0.75f;
  b2TOIOutput out;
  b2TimeOfImpact(&out, &in);
  EXPECT_EQ(out.state, b2TOIOutput::e_separated);
  // The time returned is tMax itself, not the end of the sweep at 1.
  EXPECT_EQ(out.t, 0.75f);
}

// Random circles and hulls, near and apart, rotated; the library answers through plain records.
TEST(PhysicsEngineDistanceBox2D, RandomConvexPairsAgreeOnDistanceAndOverlap) {
  // The fixed seed gives the same pairs on every run, so the pair number in a failure message can
  // be looked up again.
  std::mt19937 rng(93);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), radius(0.0f, 0.3f), place(-2.5f, 2.5f);
  // Describes one random shape twice, as a plain record for the library and as a shape of the
  // engine. The pointer returned refers to the caller's circle or polygon, which must outlive its
  // use.
  auto makeSet = [&](Box2DRef::Convex* set, b2CircleShape* circle, b2PolygonShape* polygon) -> const b2Shape* {
    int32 n = static_cast<int32>(rng() % 8) + 1;
    // The count runs from 1 to 8. One point becomes a circle, and two are raised to three because
    // a polygon needs at least that many.
    if (n == 2) n = 3;
    set->count = n;
    for (int32 i = 0; i < n; ++i) set->vertices[i] = {unit(rng), unit(rng)};
    set->radius = radius(rng);
    set->position = {place(rng), place(rng)};
    float32 angle = 3.14159f * unit(rng);
    // Sine and cosine are worked out once and given to both sides, so a difference in rounding the
    // rotation cannot creep in.
    set->s = std::sin(angle);
    set->c = std::cos(angle);
    if (n == 1) {
      circle->m_p.Set(set->vertices[0].x, set->vertices[0].y);
      circle->m_radius = set->radius;
      return circle;
    }
    b2Vec2 ps[b2_maxPolygonVertices];
    for (int32 i = 0; i < n; ++i) ps[i].Set(set->vertices[i].x, set->vertices[i].y);
    // Set builds the convex hull, while the record keeps every point. Points inside the hull are
    // never the furthest in any direction, so both describe the same shape.
    polygon->Set(ps, n);
    // Replaces the polygon's default skin, so that both sides use the same radius.
    polygon->m_radius = set->radius;
    return polygon;
  };
  int32 overlaps = 0;
  for (int32 k = 0; k < 1000; ++k) {
    Box2DRef::Convex a, b;
    b2CircleShape circleA, circleB;
    b2PolygonShape polygonA, polygonB;
    const b2Shape* shapeA = makeSet(&a, &circleA, &polygonA);
    const b2Shape* shapeB = makeSet(&b, &circleB, &polygonB);
    b2Transform xfA, xfB;
    xfA.p.Set(a.position.x, a.position.y);
    xfA.q.s = a.s;
    xfA.q.c = a.c;
    xfB.p.Set(b.position.x, b.position.y);
    xfB.q.s = b.s;
    xfB.q.c = b.c;
    Box2DRef::DistanceAnswer theirs;
    Box2DRef::Distance(a, b, &theirs);
    b2DistanceOutput ours = Distance(*shapeA, xfA, *shapeB, xfB, true);
    bool overlap = b2TestOverlap(shapeA, 0, shapeB, 0, xfA, xfB);
    EXPECT_NEAR(ours.distance, theirs.distance, 1e-5f) << "pair " << k;
    EXPECT_EQ(overlap, theirs.overlap) << "pair " << k;
    // Adds 1 for an overlapping pair and 0 otherwise.
    overlaps += overlap;
  }
  // Both answers must have been exercised.
  EXPECT_GT(overlaps, 100);
  EXPECT_LT(overlaps, 900);
}

// ---- The published baseline ----------------------------------------------------------------

bool ReadProxy(std::istringstream& in, const char* tag, b2Vec2* storage, b2DistanceProxy* proxy) {
  std::string t;
  int32 n = 0;
  in >> t >> n;
  // Checked before the loop, as the caller's array holds b2_maxPolygonVertices points. A count
  // that cannot be read becomes 0 and is turned down here too.
  if (t != tag || n < 1 || n > b2_maxPolygonVertices) return false;
  for (int32 i = 0; i < n; ++i) in >> storage[i].x >> storage[i].y;
  // The proxy points into the caller's array and does not own it, so the array must live as long
  // as the proxy or any copy of it.
  proxy->m_vertices = storage;
  proxy->m_count = n;
  in >> proxy->m_radius;
  // A failed read makes the later ones fail too, so one test of the stream at the end covers every
  // field.
  return static_cast<bool>(in);
}

bool ReadSweep(std::istringstream& in, const char* tag, b2Sweep* s) {
  std::string t;
  in >> t >> s->localCenter.x >> s->localCenter.y >> s->c0.x >> s->c0.y >> s->c.x >> s->c.y >> s->a0 >> s->a >>
      s->alpha0;
  return t == tag && static_cast<bool>(in);
}

TEST(PhysicsEngineTimeOfImpactBaseline, EveryCaseMatchesStateTimeAndDistance) {
  const std::string path = PhysicsBaselinePath("toi.txt");
  std::ifstream file(path);
  ASSERT_TRUE(file) << "missing baseline " << path;
  // Indexed by out.state, so the order must match the enum's.
  const char* states[] = {"unknown", "failed", "overlapped", "touching", "separated"};
  constexpr float32 kTol = 1e-5f;
  int32 cases = 0;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string id, kind, tag, state;
    b2Vec2 va[b2_maxPolygonVertices], vb[b2_maxPolygonVertices];
    b2TOIInput toi;
    in >> id >> kind;
    SCOPED_TRACE("case " + id + " " + kind);
    ASSERT_TRUE(ReadProxy(in, "A", va, &toi.proxyA));
    ASSERT_TRUE(ReadProxy(in, "B", vb, &toi.proxyB));
    ASSERT_TRUE(ReadSweep(in, "sweepA", &toi.sweepA));
    ASSERT_TRUE(ReadSweep(in, "sweepB", &toi.sweepB));
    float32 t = 0.0f;
    in >> tag >> toi.tMax >> tag >> state >> t;
    ASSERT_EQ(tag, "toi");

    b2TOIOutput out;
    b2TimeOfImpact(&out, &toi);
    EXPECT_EQ(states[out.state], state);
    EXPECT_NEAR(out.t, t, kTol);

    b2DistanceInput d;
    // These copies still point into va and vb, which live until the end of the loop body.
    d.proxyA = toi.proxyA;
    d.proxyB = toi.proxyB;
    ASSERT_TRUE(ReadTransform(in, "xfA", &d.transformA));
    ASSERT_TRUE(ReadTransform(in, "xfB", &d.transformB));
    d.useRadii = true;
    // A new cache for each case: a warm start would change the iteration count, which is compared
    // exactly below.
    b2SimplexCache cache;
    b2DistanceOutput dout;
    b2Distance(&dout, &cache, &d);
    b2Vec2 pA, pB;
    float32 distance = 0.0f;
    int32 iterations = 0;
    in >> tag >> pA.x >> pA.y >> pB.x >> pB.y >> distance >> iterations;
    ASSERT_TRUE(in && tag == "dist") << line;
    EXPECT_NEAR(dout.pointA.x, pA.x, kTol);
    EXPECT_NEAR(dout.pointA.y, pA.y, kTol);
    EXPECT_NEAR(dout.pointB.x, pB.x, kTol);
    EXPECT_NEAR(dout.pointB.y, pB.y, kTol);
    EXPECT_NEAR(dout.distance, distance, kTol);
    EXPECT_EQ(dout.iterations, iterations);
    ++cases;
  }
  // Without this, an empty or shortened file would pass, since the loop would simply check fewer
  // cases.
  EXPECT_EQ(cases, 200);
}

}  // namespace

}  // namespace distance_test
