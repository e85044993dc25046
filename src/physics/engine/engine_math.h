// The engine's small value types: vectors, rotations, transforms, sweeps, 2x2 and 3x3
// matrices and boxes. Plain copyable records of 32-bit floats, zero when default-made.
#pragma once

#include <cmath>

#include "physics/engine/settings.h"

namespace PhysicsEngine {

struct b2Vec2 {
  float32 x = 0.0f, y = 0.0f;

  b2Vec2() = default;
  constexpr b2Vec2(float32 xIn, float32 yIn) : x(xIn), y(yIn) {}

  void SetZero() { x = 0.0f, y = 0.0f; }
  void Set(float32 xIn, float32 yIn) { x = xIn, y = yIn; }
  b2Vec2 operator-() const { return b2Vec2(-x, -y); }
  void operator+=(const b2Vec2& v) { x += v.x, y += v.y; }
  void operator-=(const b2Vec2& v) { x -= v.x, y -= v.y; }
  void operator*=(float32 a) { x *= a, y *= a; }

  float32 Length() const { return std::sqrt(x * x + y * y); }
  float32 LengthSquared() const { return x * x + y * y; }
  // Scales to unit length and answers the old length; shorter than b2_epsilon: unchanged, 0.
  float32 Normalize();
  bool IsValid() const { return b2IsValid(x) && b2IsValid(y); }
  b2Vec2 Skew() const { return b2Vec2(-y, x); }
};

struct b2Vec3 {
  float32 x = 0.0f, y = 0.0f, z = 0.0f;

  b2Vec3() = default;
  constexpr b2Vec3(float32 xIn, float32 yIn, float32 zIn) : x(xIn), y(yIn), z(zIn) {}

  void SetZero() { x = 0.0f, y = 0.0f, z = 0.0f; }
  void Set(float32 xIn, float32 yIn, float32 zIn) { x = xIn, y = yIn, z = zIn; }
  b2Vec3 operator-() const { return b2Vec3(-x, -y, -z); }
  void operator+=(const b2Vec3& v) { x += v.x, y += v.y, z += v.z; }
  void operator-=(const b2Vec3& v) { x -= v.x, y -= v.y, z -= v.z; }
  void operator*=(float32 s) { x *= s, y *= s, z *= s; }
};

// Columns ex, ey.
struct b2Mat22 {
  b2Vec2 ex, ey;

  b2Mat22() = default;
  b2Mat22(const b2Vec2& c1, const b2Vec2& c2) : ex(c1), ey(c2) {}

  void SetIdentity() { ex.Set(1.0f, 0.0f), ey.Set(0.0f, 1.0f); }
  void SetZero() { ex.SetZero(), ey.SetZero(); }
  // A singular matrix gives zero.
  b2Mat22 GetInverse() const;
  b2Vec2 Solve(const b2Vec2& b) const;
};

// Columns ex, ey, ez. A zero determinant makes every solve zero.
struct b2Mat33 {
  b2Vec3 ex, ey, ez;

  b2Mat33() = default;
  b2Mat33(const b2Vec3& c1, const b2Vec3& c2, const b2Vec3& c3) : ex(c1), ey(c2), ez(c3) {}

  void SetZero() { ex.SetZero(), ey.SetZero(), ez.SetZero(); }
  b2Vec3 Solve33(const b2Vec3& b) const;
  b2Vec2 Solve22(const b2Vec2& b) const;  // the upper-left 2x2 block only
  void GetInverse22(b2Mat33* M) const;
  void GetSymInverse33(b2Mat33* M) const;
};

// Sine and cosine of an angle; the default is the identity.
struct b2Rot {
  float32 s = 0.0f, c = 1.0f;

  b2Rot() = default;
  explicit b2Rot(float32 angle) : s(std::sin(angle)), c(std::cos(angle)) {}

  void Set(float32 angle) { s = std::sin(angle), c = std::cos(angle); }
  void SetIdentity() { s = 0.0f, c = 1.0f; }
  float32 GetAngle() const { return std::atan2(s, c); }
  b2Vec2 GetXAxis() const { return b2Vec2(c, s); }
  b2Vec2 GetYAxis() const { return b2Vec2(-s, c); }
};

struct b2Transform {
  b2Vec2 p;
  b2Rot q;

  b2Transform() = default;
  b2Transform(const b2Vec2& position, const b2Rot& rotation) : p(position), q(rotation) {}

  void SetIdentity() { p.SetZero(), q.SetIdentity(); }
  void Set(const b2Vec2& position, float32 angle) { p = position, q.Set(angle); }
};

// A body's motion over a step: centre of mass and angle at alpha0 (c0, a0) and at the end (c, a).
struct b2Sweep {
  b2Vec2 localCenter;
  b2Vec2 c0, c;
  float32 a0 = 0.0f, a = 0.0f;
  float32 alpha0 = 0.0f;

  // The transform at fraction beta of the step.
  void GetTransform(b2Transform* xf, float32 beta) const;
  // Moves the start (c0, a0) forward to fraction alpha of the step; alpha0 becomes alpha.
  void Advance(float32 alpha);
  // Brings a0 into [0, 2 pi) and moves a by the same amount.
  void Normalize();
};

// The ray runs from p1 to p1 + maxFraction * (p2 - p1).
struct b2RayCastInput {
  b2Vec2 p1, p2;
  float32 maxFraction = 0.0f;
};

// The hit point is p1 + fraction * (p2 - p1); the normal is a world unit vector.
struct b2RayCastOutput {
  b2Vec2 normal;
  float32 fraction = 0.0f;
};

struct b2AABB {
  b2Vec2 lowerBound, upperBound;

  b2Vec2 GetCenter() const;
  b2Vec2 GetExtents() const;  // half widths
  float32 GetPerimeter() const;
  bool IsValid() const;  // lower <= upper and both finite
  void Combine(const b2AABB& aabb);
  void Combine(const b2AABB& aabb1, const b2AABB& aabb2);
  bool Contains(const b2AABB& aabb) const;  // bounds included
  // Slab test of the segment; a ray starting inside the box misses.
  bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input) const;
};

inline b2Vec2 operator+(const b2Vec2& a, const b2Vec2& b) { return b2Vec2(a.x + b.x, a.y + b.y); }
inline b2Vec2 operator-(const b2Vec2& a, const b2Vec2& b) { return b2Vec2(a.x - b.x, a.y - b.y); }
inline b2Vec2 operator*(float32 s, const b2Vec2& a) { return b2Vec2(s * a.x, s * a.y); }
inline bool operator==(const b2Vec2& a, const b2Vec2& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const b2Vec2& a, const b2Vec2& b) { return !(a == b); }

inline b2Vec3 operator+(const b2Vec3& a, const b2Vec3& b) { return b2Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline b2Vec3 operator-(const b2Vec3& a, const b2Vec3& b) { return b2Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline b2Vec3 operator*(float32 s, const b2Vec3& a) { return b2Vec3(s * a.x, s * a.y, s * a.z); }

inline float32 b2Dot(const b2Vec2& a, const b2Vec2& b) { return a.x * b.x + a.y * b.y; }
inline float32 b2Cross(const b2Vec2& a, const b2Vec2& b) { return a.x * b.y - a.y * b.x; }
inline b2Vec2 b2Cross(const b2Vec2& a, float32 s) { return b2Vec2(s * a.y, -s * a.x); }
inline b2Vec2 b2Cross(float32 s, const b2Vec2& a) { return b2Vec2(-s * a.y, s * a.x); }
inline float32 b2Distance(const b2Vec2& a, const b2Vec2& b) { return (a - b).Length(); }
inline float32 b2DistanceSquared(const b2Vec2& a, const b2Vec2& b) { return (a - b).LengthSquared(); }

inline float32 b2Dot(const b2Vec3& a, const b2Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline b2Vec3 b2Cross(const b2Vec3& a, const b2Vec3& b) {
  return b2Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline b2Vec2 b2Mul(const b2Mat22& A, const b2Vec2& v) {
  return b2Vec2(A.ex.x * v.x + A.ey.x * v.y, A.ex.y * v.x + A.ey.y * v.y);
}
inline b2Vec2 b2MulT(const b2Mat22& A, const b2Vec2& v) { return b2Vec2(b2Dot(v, A.ex), b2Dot(v, A.ey)); }

inline b2Vec3 b2Mul(const b2Mat33& A, const b2Vec3& v) { return v.x * A.ex + v.y * A.ey + v.z * A.ez; }
// The upper-left 2x2 block times v.
inline b2Vec2 b2Mul22(const b2Mat33& A, const b2Vec2& v) {
  return b2Vec2(A.ex.x * v.x + A.ey.x * v.y, A.ex.y * v.x + A.ey.y * v.y);
}
inline b2Vec2 b2Mul(const b2Rot& q, const b2Vec2& v) { return b2Vec2(q.c * v.x - q.s * v.y, q.s * v.x + q.c * v.y); }
inline b2Vec2 b2MulT(const b2Rot& q, const b2Vec2& v) { return b2Vec2(q.c * v.x + q.s * v.y, -q.s * v.x + q.c * v.y); }
// The rotation by angle2 - angle1.
inline b2Rot b2MulT(const b2Rot& q, const b2Rot& r) {
  b2Rot qr;
  qr.s = q.c * r.s - q.s * r.c;
  qr.c = q.c * r.c + q.s * r.s;
  return qr;
}

inline b2Vec2 b2Mul(const b2Transform& T, const b2Vec2& v) { return b2Mul(T.q, v) + T.p; }
inline b2Vec2 b2MulT(const b2Transform& T, const b2Vec2& v) { return b2MulT(T.q, v - T.p); }
// B seen from A.
inline b2Transform b2MulT(const b2Transform& A, const b2Transform& B) {
  return b2Transform(b2MulT(A.q, B.p - A.p), b2MulT(A.q, B.q));
}

inline float32 b2Min(float32 a, float32 b) { return a < b ? a : b; }
inline float32 b2Max(float32 a, float32 b) { return a > b ? a : b; }
inline float32 b2Abs(float32 a) { return a > 0.0f ? a : -a; }
inline float32 b2Clamp(float32 a, float32 low, float32 high) { return b2Max(low, b2Min(a, high)); }
inline b2Vec2 b2Min(const b2Vec2& a, const b2Vec2& b) {
  return b2Vec2(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y);
}
inline b2Vec2 b2Max(const b2Vec2& a, const b2Vec2& b) {
  return b2Vec2(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y);
}
inline b2Vec2 b2Abs(const b2Vec2& a) { return b2Vec2(std::fabs(a.x), std::fabs(a.y)); }

// Touching boxes overlap.
inline bool b2TestOverlap(const b2AABB& a, const b2AABB& b) {
  if (b.lowerBound.x - a.upperBound.x > 0.0f || b.lowerBound.y - a.upperBound.y > 0.0f) return false;
  if (a.lowerBound.x - b.upperBound.x > 0.0f || a.lowerBound.y - b.upperBound.y > 0.0f) return false;
  return true;
}

}  // namespace PhysicsEngine
