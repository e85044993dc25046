// The published engine's side of the shape cross-check; the only test file that includes its headers.
#include "physics/engine/box2d_reference.h"

#include <box2d/box2d.h>

namespace Box2DRef {

namespace {

b2Vec2 ToB2(Vec v) { return b2Vec2(v.x, v.y); }
Vec FromB2(const b2Vec2& v) { return Vec{v.x, v.y}; }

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
    if (hit.hit) {
      hit.normal = FromB2(output.normal);
      hit.fraction = output.fraction;
    }
  }
}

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

}  // namespace Box2DRef
