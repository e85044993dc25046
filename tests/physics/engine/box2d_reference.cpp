// The published engine's side of the cross-checks; the only test file that includes its headers.
#include "physics/engine/box2d_reference.h"

#include <box2d/box2d.h>
#include <box2d/b2_distance.h>

namespace Box2DRef {

namespace {

// Runs the library's engine on plain records and writes its answers back as plain records, so that
// no library type crosses the header. Shape queries build a b2Shape, pass it to Ask for mass,
// bounds, point and ray results, and for polygons first copy out the hull as built. Distance
// queries build two shapes and place them by sine and cosine. The drop and joint runs instantiate
// the header's templates with this engine's types.
b2Vec2 ToB2(Vec v) { return b2Vec2(v.x, v.y); }
Vec FromB2(const b2Vec2& v) { return Vec{v.x, v.y}; }

// The shapes asked here have a single child, hence index 0 throughout. pointCount and rayCount
// must stay within kMaxPoints and kMaxRays, as they index fixed arrays.
void Ask(const b2Shape& shape, const Queries& queries, Answers* answers) {
  b2Transform xf(ToB2(queries.position), b2Rot(queries.angle));
  b2MassData mass;
  shape.ComputeMass(&mass, queries.density);
  answers->mass = mass.mass;
  answers->center = FromB2(mass.center);
  answers->I = mass.I;
  answers->radius = shape.m_radius;
  b2AABB aabb;
  shape.ComputeAABB(&aabb, xf, 0);
  answers->aabbLower = FromB2(aabb.lowerBound);
  answers->aabbUpper = FromB2(aabb.upperBound);
  for (int i = 0; i < queries.pointCount; ++i) answers->inside[i] = shape.TestPoint(xf, ToB2(queries.points[i]));
  for (int i = 0; i < queries.rayCount; ++i) {
    b2RayCastInput input;
    input.p1 = ToB2(queries.rays[i].p1);
    input.p2 = ToB2(queries.rays[i].p2);
    input.maxFraction = queries.rays[i].maxFraction;
    b2RayCastOutput output;
    RayHit& hit = answers->hits[i];
    hit.hit = shape.RayCast(&output, input, xf, 0);
    // The library fills the output only on a hit, so on a miss normal and fraction are left as the
    // caller had them.
    if (hit.hit) {
      hit.normal = FromB2(output.normal);
      hit.fraction = output.fraction;
    }
  }
}

// Reports vertices from the built polygon and not from the input, because Set computes a hull and
// may reorder or drop points.
void AskPolygon(const b2PolygonShape& polygon, const Queries& queries, Answers* answers) {
  answers->count = polygon.m_count;
  for (int i = 0; i < polygon.m_count; ++i) {
    answers->vertices[i] = FromB2(polygon.m_vertices[i]);
    answers->normals[i] = FromB2(polygon.m_normals[i]);
  }
  answers->centroid = FromB2(polygon.m_centroid);
  Ask(polygon, queries, answers);
}

}  // namespace

void Polygon(const Vec* points, int count, const Queries& queries, Answers* answers) {
  b2Vec2 ps[kMaxVertices];
  for (int i = 0; i < count && i < kMaxVertices; ++i) ps[i] = ToB2(points[i]);
  b2PolygonShape polygon;
  polygon.Set(ps, count);
  AskPolygon(polygon, queries, answers);
}

void Box(float hx, float hy, Vec center, float angle, const Queries& queries, Answers* answers) {
  b2PolygonShape polygon;
  polygon.SetAsBox(hx, hy, ToB2(center), angle);
  AskPolygon(polygon, queries, answers);
}

void Circle(Vec center, float radius, const Queries& queries, Answers* answers) {
  b2CircleShape circle;
  circle.m_p = ToB2(center);
  circle.m_radius = radius;
  answers->count = 0;
  Ask(circle, queries, answers);
}

namespace {

// A one-vertex set is a circle; more make a polygon with the set's vertices as given.
b2Shape* MakeShape(const Convex& set, b2CircleShape* circle, b2PolygonShape* polygon) {
  // Returns a pointer into whichever of the two objects the caller passed in, so both must outlive
  // its use. The set's own radius replaces the polygon's default skin.
  if (set.count == 1) {
    circle->m_p = ToB2(set.vertices[0]);
    circle->m_radius = set.radius;
    return circle;
  }
  b2Vec2 ps[kMaxVertices];
  for (int i = 0; i < set.count && i < kMaxVertices; ++i) ps[i] = ToB2(set.vertices[i]);
  polygon->Set(ps, set.count);
  polygon->m_radius = set.radius;
  return polygon;
}

// Copies sine and cosine directly; going through an angle would round them again and shift the
// comparison.
b2Transform Placement(const Convex& set) {
  b2Transform xf;
  xf.p = ToB2(set.position);
  xf.q.s = set.s;
  xf.q.c = set.c;
  return xf;
}

}  // namespace

void Distance(const Convex& a, const Convex& b, DistanceAnswer* answer) {
  b2CircleShape circleA, circleB;
  b2PolygonShape polygonA, polygonB;
  b2Shape* shapeA = MakeShape(a, &circleA, &polygonA);
  b2Shape* shapeB = MakeShape(b, &circleB, &polygonB);
  b2DistanceInput input;
  // A proxy points at its shape's vertices instead of copying them, which is why the shapes are
  // locals of this function.
  input.proxyA.Set(shapeA, 0);
  input.proxyB.Set(shapeB, 0);
  input.transformA = Placement(a);
  input.transformB = Placement(b);
  input.useRadii = true;
  b2SimplexCache cache;
  // A zero count means a cold start. It must be set, since the cache is otherwise uninitialised,
  // and it keeps the iteration count independent of earlier calls.
  cache.count = 0;
  b2DistanceOutput output;
  b2Distance(&output, &cache, &input);
  answer->pointA = FromB2(output.pointA);
  answer->pointB = FromB2(output.pointB);
  answer->distance = output.distance;
  answer->iterations = output.iterations;
  answer->overlap = b2TestOverlap(shapeA, 0, shapeB, 0, input.transformA, input.transformB);
}

namespace {

// Expanded here, the macro binds to the library's classes. The unnamed namespace keeps Engine
// local to this source file, so templates instantiated on it stay distinct from those made with
// another Engine elsewhere.
BOX2DREF_ENGINE(Engine)

}  // namespace

void RunDrop(const Drop& drop, DropCounts* counts) { RunDropIn<Engine>(drop, counts); }

void RunJointsAtRest(JointReactions* out) { RunJointsAtRestIn<Engine>(out); }

}  // namespace Box2DRef
