/*
 * Carries out the longer operations of the engine's value types: small linear solves, motion
 * interpolation over a step, and box tests. Solves and inverses share one convention: a
 * determinant of exactly zero is left at zero instead of being inverted, so the result is zero and
 * not infinity. Sweeps work on the centre of mass and turn it into a body origin only when a
 * transform is asked for.
 */
#include "physics/engine/engine_math.h"

namespace PhysicsEngine {

float32 b2Vec2::Normalize() {
  float32 length = Length();
  if (length < b2_epsilon) return 0.0f;
  float32 invLength = 1.0f / length;
  x *= invLength;
  y *= invLength;
  return length;
}

b2Mat22 b2Mat22::GetInverse() const {
  float32 a = ex.x, b = ey.x, c = ex.y, d = ey.y;
  float32 det = a * d - b * c;
  if (det != 0.0f) det = 1.0f / det;
  b2Mat22 B;
  B.ex.x = det * d;
  B.ey.x = -det * b;
  B.ex.y = -det * c;
  B.ey.y = det * a;
  return B;
}

b2Vec2 b2Mat22::Solve(const b2Vec2& b) const {
  float32 a11 = ex.x, a12 = ey.x, a21 = ex.y, a22 = ey.y;
  float32 det = a11 * a22 - a12 * a21;
  if (det != 0.0f) det = 1.0f / det;
  // Cramer's rule. With columns (2,0) and (0,4) and b (6,8), det becomes 1/8 and the answer is
  // (3,2).
  return b2Vec2(det * (a22 * b.x - a12 * b.y), det * (a11 * b.y - a21 * b.x));
}

b2Vec3 b2Mat33::Solve33(const b2Vec3& b) const {
  // The determinant as a scalar triple product; each unknown below repeats it with b in place of
  // that unknown's column.
  float32 det = b2Dot(ex, b2Cross(ey, ez));
  if (det != 0.0f) det = 1.0f / det;
  b2Vec3 x;
  x.x = det * b2Dot(b, b2Cross(ey, ez));
  x.y = det * b2Dot(ex, b2Cross(b, ez));
  x.z = det * b2Dot(ex, b2Cross(ey, b));
  return x;
}

b2Vec2 b2Mat33::Solve22(const b2Vec2& b) const { return b2Mat22(b2Vec2(ex.x, ex.y), b2Vec2(ey.x, ey.y)).Solve(b); }

void b2Mat33::GetInverse22(b2Mat33* M) const {
  b2Mat22 inverse = b2Mat22(b2Vec2(ex.x, ex.y), b2Vec2(ey.x, ey.y)).GetInverse();
  M->ex = b2Vec3(inverse.ex.x, inverse.ex.y, 0.0f);
  M->ey = b2Vec3(inverse.ey.x, inverse.ey.y, 0.0f);
  M->ez.SetZero();
}

void b2Mat33::GetSymInverse33(b2Mat33* M) const {
  float32 det = b2Dot(ex, b2Cross(ey, ez));
  if (det != 0.0f) det = 1.0f / det;
  // The cofactors read just the upper triangle and are mirrored below, so the matrix must be
  // symmetric. The entries are copied before any write, so M may be this same matrix.
  float32 a11 = ex.x, a12 = ey.x, a13 = ez.x;
  float32 a22 = ey.y, a23 = ez.y;
  float32 a33 = ez.z;
  M->ex.x = det * (a22 * a33 - a23 * a23);
  M->ex.y = det * (a13 * a23 - a12 * a33);
  M->ex.z = det * (a12 * a23 - a13 * a22);
  M->ey.x = M->ex.y;
  M->ey.y = det * (a11 * a33 - a13 * a13);
  M->ey.z = det * (a13 * a12 - a11 * a23);
  M->ez.x = M->ex.z;
  M->ez.y = M->ey.z;
  M->ez.z = det * (a11 * a22 - a12 * a12);
}

void b2Sweep::GetTransform(b2Transform* xf, float32 beta) const {
  xf->p = (1.0f - beta) * c0 + beta * c;
  float32 angle = (1.0f - beta) * a0 + beta * a;
  xf->q.Set(angle);
  // Steps from the centre of mass back to the body origin, which needs the rotation set first.
  // With centre (5,5), localCenter (1,0) and a quarter turn, the origin is (5,4).
  xf->p -= b2Mul(xf->q, localCenter);
}

void b2Sweep::Advance(float32 alpha) {
  // Rescales alpha to the part of the step still left: from alpha0 0.5 to alpha 0.75, beta is 0.5.
  // alpha0 must be below 1.
  float32 beta = (alpha - alpha0) / (1.0f - alpha0);
  c0 += beta * (c - c0);
  a0 += beta * (a - a0);
  alpha0 = alpha;
}

void b2Sweep::Normalize() {
  // The floor also handles negative angles: a0 of -pi/2 gives d = -2 pi and becomes 3 pi/2.
  // Shifting both angles keeps the turn a - a0.
  float32 d = b2_twoPi * std::floor(a0 / b2_twoPi);
  a0 -= d;
  a -= d;
}

b2Vec2 b2AABB::GetCenter() const { return 0.5f * (lowerBound + upperBound); }

b2Vec2 b2AABB::GetExtents() const { return 0.5f * (upperBound - lowerBound); }

float32 b2AABB::GetPerimeter() const {
  float32 wx = upperBound.x - lowerBound.x;
  float32 wy = upperBound.y - lowerBound.y;
  return 2.0f * (wx + wy);
}

bool b2AABB::IsValid() const {
  b2Vec2 d = upperBound - lowerBound;
  return d.x >= 0.0f && d.y >= 0.0f && lowerBound.IsValid() && upperBound.IsValid();
}

void b2AABB::Combine(const b2AABB& aabb) {
  lowerBound = b2Min(lowerBound, aabb.lowerBound);
  upperBound = b2Max(upperBound, aabb.upperBound);
}

void b2AABB::Combine(const b2AABB& aabb1, const b2AABB& aabb2) {
  lowerBound = b2Min(aabb1.lowerBound, aabb2.lowerBound);
  upperBound = b2Max(aabb1.upperBound, aabb2.upperBound);
}

bool b2AABB::Contains(const b2AABB& aabb) const {
  return lowerBound.x <= aabb.lowerBound.x && lowerBound.y <= aabb.lowerBound.y &&
         aabb.upperBound.x <= upperBound.x && aabb.upperBound.y <= upperBound.y;
}

bool b2AABB::RayCast(b2RayCastOutput* output, const b2RayCastInput& input) const {
  float32 tmin = -b2_maxFloat;
  float32 tmax = b2_maxFloat;
  const b2Vec2 p = input.p1;
  const b2Vec2 d = input.p2 - input.p1;
  const b2Vec2 absD = b2Abs(d);
  b2Vec2 normal;
  for (int32 axis = 0; axis < 2; ++axis) {
    float32 pi = axis == 0 ? p.x : p.y;
    float32 di = axis == 0 ? d.x : d.y;
    float32 adi = axis == 0 ? absD.x : absD.y;
    float32 lower = axis == 0 ? lowerBound.x : lowerBound.y;
    float32 upper = axis == 0 ? upperBound.x : upperBound.y;
    // Parallel to this axis' slab, the ray can't cross its sides, so it either lies within the
    // slab or misses; this also avoids dividing by a tiny di.
    if (adi < b2_epsilon) {
      if (pi < lower || upper < pi) return false;
      continue;
    }
    float32 t1 = (lower - pi) / di;
    float32 t2 = (upper - pi) / di;
    float32 s = -1.0f;
    if (t1 > t2) {
      float32 t = t1;
      t1 = t2;
      t2 = t;
      s = 1.0f;
    }
    // The latest entry over both axes is where the ray enters the box, and that axis gives the
    // normal. For the box (0,0)-(2,2) and a ray from (-2,1) to (2,1), x gives t1 0.5 and t2 1, so
    // the fraction is 0.5 and the normal (-1,0).
    if (t1 > tmin) {
      normal.SetZero();
      if (axis == 0) normal.x = s; else normal.y = s;
      tmin = t1;
    }
    tmax = t2 < tmax ? t2 : tmax;
    if (tmin > tmax) return false;
  }
  if (tmin < 0.0f || input.maxFraction < tmin) return false;
  output->fraction = tmin;
  output->normal = normal;
  return true;
}

}  // namespace PhysicsEngine
