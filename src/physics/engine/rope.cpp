/*
 * Simulates a chain of point masses by moving positions directly and deriving velocities from the
 * result. Initialize copies the definition and measures rest lengths and angles from the starting
 * shape. Step predicts new positions, lets SolveC2 and SolveC3 pull them towards those rest
 * values, then sets each velocity from the distance actually moved. An empty rope has a count of
 * zero, so the loops do nothing.
 */
#include "physics/engine/rope.h"

#include <cmath>

#include "physics/engine/draw.h"

namespace PhysicsEngine {

namespace {

const b2Color kRopeColor(0.4f, 0.5f, 0.7f);
constexpr int32 kMinVertices = 3;  // one bend constraint
constexpr float32 kMaxWrapTurns = 1024.0f;

}  // namespace

b2Rope::~b2Rope() { FreeArrays(); }

void b2Rope::FreeArrays() {
  b2Free(m_ps);
  b2Free(m_p0s);
  b2Free(m_vs);
  b2Free(m_ims);
  b2Free(m_Ls);
  b2Free(m_as);
  // Null pointers and a zero count make a repeated call harmless and leave a valid empty rope.
  m_ps = m_p0s = m_vs = nullptr;
  m_ims = m_Ls = m_as = nullptr;
  m_count = 0;
}

void b2Rope::Initialize(const b2RopeDef* def) {
  FreeArrays();
  if (def->count < kMinVertices) return;

  m_count = def->count;
  m_ps = (b2Vec2*)b2Alloc(m_count * (int32)sizeof(b2Vec2));
  m_p0s = (b2Vec2*)b2Alloc(m_count * (int32)sizeof(b2Vec2));
  m_vs = (b2Vec2*)b2Alloc(m_count * (int32)sizeof(b2Vec2));
  m_ims = (float32*)b2Alloc(m_count * (int32)sizeof(float32));

  for (int32 i = 0; i < m_count; ++i) {
    m_ps[i] = def->vertices[i];
    m_p0s[i] = def->vertices[i];
    m_vs[i].SetZero();
    float32 m = def->masses[i];
    // A mass of zero or less gives inverse mass 0, which gravity and the corrections cannot move.
    m_ims[i] = m > 0.0f ? 1.0f / m : 0.0f;
  }

  int32 count2 = m_count - 1;
  int32 count3 = m_count - 2;
  m_Ls = (float32*)b2Alloc(count2 * (int32)sizeof(float32));
  m_as = (float32*)b2Alloc(count3 * (int32)sizeof(float32));

  for (int32 i = 0; i < count2; ++i) m_Ls[i] = b2Distance(m_ps[i], m_ps[i + 1]);

  for (int32 i = 0; i < count3; ++i) {
    b2Vec2 d1 = m_ps[i + 1] - m_ps[i];
    b2Vec2 d2 = m_ps[i + 2] - m_ps[i + 1];
    float32 a = b2Cross(d1, d2);
    float32 b = b2Dot(d1, d2);
    // Signed bend between neighbouring segments: 0 when straight, about +1.57 for a left turn of
    // 90 degrees.
    m_as[i] = std::atan2(a, b);
  }

  m_gravity = def->gravity;
  m_damping = def->damping;
  m_k2 = def->k2;
  m_k3 = def->k3;
}

void b2Rope::Step(float32 h, int32 iterations) {
  if (h == 0.0f) return;

  // Exponential decay keeps the factor positive for any step length, so damping cannot reverse a
  // velocity.
  float32 d = std::exp(-h * m_damping);
  for (int32 i = 0; i < m_count; ++i) {
    m_p0s[i] = m_ps[i];
    if (m_ims[i] > 0.0f) m_vs[i] += h * m_gravity;
    m_vs[i] *= d;
    m_ps[i] += h * m_vs[i];
  }

  for (int32 i = 0; i < iterations; ++i) {
    // Stretch is solved again after bending, because the bend correction disturbs the segment
    // lengths.
    SolveC2();
    SolveC3();
    SolveC2();
  }

  float32 invH = 1.0f / h;
  for (int32 i = 0; i < m_count; ++i) m_vs[i] = invH * (m_ps[i] - m_p0s[i]);
}

void b2Rope::SolveC2() {
  int32 count2 = m_count - 1;
  for (int32 i = 0; i < count2; ++i) {
    b2Vec2 p1 = m_ps[i];
    b2Vec2 p2 = m_ps[i + 1];

    b2Vec2 d = p2 - p1;
    float32 L = d.Normalize();

    float32 im1 = m_ims[i];
    float32 im2 = m_ims[i + 1];
    // Two pinned ends cannot move, and the shares below would be 0/0.
    if (im1 + im2 == 0.0f) continue;

    float32 s1 = im1 / (im1 + im2);
    float32 s2 = im2 / (im1 + im2);

    // The error is split by inverse mass. With rest length 1, present length 1.5, equal masses and
    // m_k2 of 1, each end moves 0.25 inwards. The next segment already sees the moved point.
    p1 -= m_k2 * s1 * (m_Ls[i] - L) * d;
    p2 += m_k2 * s2 * (m_Ls[i] - L) * d;

    m_ps[i] = p1;
    m_ps[i + 1] = p2;
  }
}

void b2Rope::SetAngle(float32 angle) {
  int32 count3 = m_count - 2;
  for (int32 i = 0; i < count3; ++i) m_as[i] = angle;
}

void b2Rope::SolveC3() {
  int32 count3 = m_count - 2;
  for (int32 i = 0; i < count3; ++i) {
    b2Vec2 p1 = m_ps[i];
    b2Vec2 p2 = m_ps[i + 1];
    b2Vec2 p3 = m_ps[i + 2];

    float32 m1 = m_ims[i];
    float32 m2 = m_ims[i + 1];
    float32 m3 = m_ims[i + 2];

    b2Vec2 d1 = p2 - p1;
    b2Vec2 d2 = p3 - p2;

    float32 L1sqr = d1.LengthSquared();
    float32 L2sqr = d2.LengthSquared();
    // A segment of zero length has no direction, and its squared length is a divisor below.
    if (L1sqr * L2sqr == 0.0f) continue;

    float32 a = b2Cross(d1, d2);
    float32 b = b2Dot(d1, d2);
    float32 angle = std::atan2(a, b);

    b2Vec2 Jd1 = (-1.0f / L1sqr) * d1.Skew();
    b2Vec2 Jd2 = (1.0f / L2sqr) * d2.Skew();

    b2Vec2 J1 = -Jd1;
    // The three gradients sum to zero, so with no pinned vertex the correction bends the rope
    // without shifting its centre of mass.
    b2Vec2 J2 = Jd1 - Jd2;
    b2Vec2 J3 = Jd2;

    float32 mass = m1 * b2Dot(J1, J1) + m2 * b2Dot(J2, J2) + m3 * b2Dot(J3, J3);
    if (mass == 0.0f) continue;
    mass = 1.0f / mass;

    // Bring the error into [-pi, pi] by whole turns. A rest angle that is not finite or lies
    // very many turns away would keep these loops going (for ever, once 2 pi no longer moves a
    // float that large): its constraint is skipped.
    float32 C = angle - m_as[i];
    // Written as a negated <= so that a NaN, which fails every ordered comparison, is skipped too.
    if (!(std::fabs(C) <= kMaxWrapTurns * b2_twoPi)) continue;
    // Takes the short way round: angle 3.0 against rest -3.0 gives 6.0, which becomes about -0.28.
    while (C > b2_pi) {
      angle -= b2_twoPi;
      C = angle - m_as[i];
    }
    while (C < -b2_pi) {
      angle += b2_twoPi;
      C = angle - m_as[i];
    }

    float32 impulse = -m_k3 * mass * C;

    p1 += (m1 * impulse) * J1;
    p2 += (m2 * impulse) * J2;
    p3 += (m3 * impulse) * J3;

    m_ps[i] = p1;
    m_ps[i + 1] = p2;
    m_ps[i + 2] = p3;
  }
}

void b2Rope::Draw(b2Draw* draw) const {
  for (int32 i = 0; i < m_count - 1; ++i) draw->DrawSegment(m_ps[i], m_ps[i + 1], kRopeColor);
}

}  // namespace PhysicsEngine
