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
  return b2Vec2(det * (a22 * b.x - a12 * b.y), det * (a11 * b.y - a21 * b.x));
}

b2Vec3 b2Mat33::Solve33(const b2Vec3& b) const {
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
  xf->p -= b2Mul(xf->q, localCenter);
}

void b2Sweep::Normalize() {
  float32 d = b2_twoPi * std::floor(a0 / b2_twoPi);
  a0 -= d;
  a -= d;
}

}  // namespace PhysicsEngine
