// Neighbours without a tree: each proxy's 32-bit tag is its grid cell (row in the top 12
// bits, x in 1/256 diameter in the low 20), the proxies are sorted by tag, and a sweep with
// forward-only cursors over the sorted list finds every pair closer than one diameter. Range
// searches over the same list give the particles near a fixture, in a box or along a ray.
//  - Tags wrap beyond +/-2048 diameters; the explicit position tests then reject false
//    candidates and genuine neighbours across the wrap are missed.
#include <algorithm>
#include <bit>

#include "physics/engine/fixture.h"
#include "physics/engine/particle_system.h"
#include "physics/engine/shape.h"
#include "physics/engine/world.h"
#include "physics/engine/world_callbacks.h"

namespace PhysicsEngine {

namespace {

constexpr float32 kTagRowOffset = 2048.0f;        // row 2048 at y = 0
constexpr float32 kTagColumnScale = 256.0f;       // columns per diameter
constexpr float32 kTagColumnOffset = 524288.0f;   // column 524288 at x = 0
constexpr uint32 kTagRowShift = 20;
constexpr uint32 kTagColumnShift = 8;

constexpr uint32 RelativeTag(uint32 tag, int32 dx, int32 dy) {
  return tag + ((uint32)dy << kTagRowShift) + ((uint32)dx << kTagColumnShift);
}

// The low 32 bits of a float truncated towards zero; out of the 64-bit range (NaN
// included) gives 0 instead of undefined behaviour.
uint32 TruncatedLow32(float32 v) {
  constexpr float32 kLimit = 9.2e18f;
  return v > -kLimit && v < kLimit ? (uint32)(int64)v : 0u;
}

// (x', y') in particle diameters.
uint32 CellTag(float32 x, float32 y) {
  return (TruncatedLow32(y + kTagRowOffset) << kTagRowShift) + TruncatedLow32(kTagColumnScale * x + kTagColumnOffset);
}

bool InsideClosed(const b2AABB& box, const b2Vec2& p) {
  return box.lowerBound.x <= p.x && p.x <= box.upperBound.x && box.lowerBound.y <= p.y && p.y <= box.upperBound.y;
}

bool InsideOpen(const b2AABB& box, const b2Vec2& p) {
  return box.lowerBound.x < p.x && p.x < box.upperBound.x && box.lowerBound.y < p.y && p.y < box.upperBound.y;
}

// [first, last): the proxies with lowerTag <= tag <= upperTag.
struct ProxyRange {
  const b2ParticleProxy* first;
  const b2ParticleProxy* last;
};

ProxyRange FindProxies(const b2ParticleProxy* begin, const b2ParticleProxy* end, uint32 lowerTag, uint32 upperTag) {
  const b2ParticleProxy* first =
      std::lower_bound(begin, end, lowerTag, [](const b2ParticleProxy& p, uint32 tag) { return p.tag < tag; });
  const b2ParticleProxy* last =
      std::upper_bound(first, end, upperTag, [](uint32 tag, const b2ParticleProxy& p) { return tag < p.tag; });
  return {first, last};
}

b2AABB Widened(const b2AABB& box, float32 margin) {
  b2AABB out;
  out.lowerBound = box.lowerBound - b2Vec2(margin, margin);
  out.upperBound = box.upperBound + b2Vec2(margin, margin);
  return out;
}

// An empty list gives the inverted box, which no query meets.
b2AABB EmptyBox() {
  b2AABB box;
  box.lowerBound.Set(b2_maxFloat, b2_maxFloat);
  box.upperBound.Set(-b2_maxFloat, -b2_maxFloat);
  return box;
}

void Extend(b2AABB* box, const b2Vec2& p) {
  box->lowerBound = b2Min(box->lowerBound, p);
  box->upperBound = b2Max(box->upperBound, p);
}

uint32 PointTag(const b2ParticleSystem& system, const b2Vec2& p) {
  return CellTag(system.m_inverseDiameter * p.x, system.m_inverseDiameter * p.y);
}

}  // namespace

// One Newton step after the bit-level first guess; finite (large) at 0.
float32 b2InvSqrt(float32 x) {
  int32 i = std::bit_cast<int32>(x);
  float32 y = std::bit_cast<float32>(0x5F3759DF - (i >> 1));
  return (-0.5f * x * y * y + 1.5f) * y;
}

void b2ParticleSystem::UpdateContacts(bool exceptZombie) {
  b2ParticleProxy* begin = m_proxyBuffer;
  b2ParticleProxy* end = m_proxyBuffer + m_proxyCount;
  for (b2ParticleProxy* proxy = begin; proxy < end; ++proxy) {
    proxy->tag = PointTag(*this, m_positionBuffer.data[proxy->index]);
  }
  std::sort(begin, end, [](const b2ParticleProxy& a, const b2ParticleProxy& b) { return a.tag < b.tag; });

  // The candidate loop is the hottest of the step: it works on local copies (stores into the
  // contact records could otherwise alias the members, which would be reloaded every time),
  // and it writes every candidate and lets the distance test decide only whether the count
  // moves on, since about half the candidates are too far in no predictable order.
  const b2Vec2* x = m_positionBuffer.data;
  const uint32* flags = m_flagsBuffer.data;
  const float32 squaredDiameter = m_squaredDiameter;
  const float32 inverseDiameter = m_inverseDiameter;
  b2ParticleContact* contacts = m_contactBuffer;
  int32 count = 0;
  int32 capacity = m_contactCapacity;
  auto addContact = [&](int32 a, int32 b) {
    if (count == capacity) {
      if (!GrowRecordsIfFull(&m_contactBuffer, count, &m_contactCapacity)) return;
      contacts = m_contactBuffer;
      capacity = m_contactCapacity;
    }
    b2Vec2 d = x[b] - x[a];
    float32 distBtParticlesSq = b2Dot(d, d);
    float32 invD = b2InvSqrt(distBtParticlesSq);
    b2ParticleContact& contact = contacts[count];
    contact.indexA = a;
    contact.indexB = b;
    contact.flags = flags[a] | flags[b];
    contact.weight = 1.0f - distBtParticlesSq * invD * inverseDiameter;
    contact.normal = invD * d;
    count += !(distBtParticlesSq >= squaredDiameter);
  };
  const b2ParticleProxy* c = begin;
  for (const b2ParticleProxy* a = begin; a < end; ++a) {
    // The same row to the right, then the row below from one cell left to one cell right;
    // rows above are covered from the other particle's side.
    uint32 rightTag = RelativeTag(a->tag, 1, 0);
    for (const b2ParticleProxy* b = a + 1; b < end && b->tag <= rightTag; ++b) addContact(a->index, b->index);
    uint32 bottomLeftTag = RelativeTag(a->tag, -1, 1);
    while (c < end && c->tag < bottomLeftTag) ++c;
    uint32 bottomRightTag = RelativeTag(a->tag, 1, 1);
    for (const b2ParticleProxy* b = c; b < end && b->tag <= bottomRightTag; ++b) addContact(a->index, b->index);
  }
  m_contactCount = count;

  if (exceptZombie) {
    b2ParticleContact* last = std::remove_if(m_contactBuffer, m_contactBuffer + m_contactCount,
                                             [](const b2ParticleContact& k) { return (k.flags & b2_zombieParticle) != 0; });
    m_contactCount = (int32)(last - m_contactBuffer);
  }
}

namespace {

// The sorted proxies whose position lies in the fixture child's box widened by one
// diameter, bounds included.
template <typename Visit>
void ForEachParticleNearChild(const b2ParticleSystem& system, const b2Fixture* fixture, int32 childIndex, Visit visit) {
  b2AABB box = Widened(fixture->GetAABB(childIndex), system.m_particleDiameter);
  ProxyRange range = FindProxies(system.m_proxyBuffer, system.m_proxyBuffer + system.m_proxyCount,
                                 PointTag(system, box.lowerBound),
                                 PointTag(system, box.upperBound));
  const b2Vec2* position = system.m_positionBuffer.data;
  for (const b2ParticleProxy* proxy = range.first; proxy < range.last; ++proxy) {
    if (InsideClosed(box, position[proxy->index])) visit(proxy->index);
  }
}

class UpdateBodyContactsCallback : public b2QueryCallback {
 public:
  explicit UpdateBodyContactsCallback(b2ParticleSystem* system) : m_system(system) {}

  bool ReportFixture(b2Fixture* fixture) override {
    if (fixture->IsSensor()) return true;
    b2ParticleSystem* s = m_system;
    const b2Shape* shape = fixture->GetShape();
    b2Body* body = fixture->GetBody();
    b2Vec2 bp = body->GetWorldCenter();
    float32 bm = body->GetMass();
    float32 bI = body->GetInertia() - bm * b2Dot(body->GetLocalCenter(), body->GetLocalCenter());
    float32 invBm = bm > 0.0f ? 1.0f / bm : 0.0f;
    float32 invBI = bI > 0.0f ? 1.0f / bI : 0.0f;
    const int32 childCount = shape->GetChildCount();
    for (int32 child = 0; child < childCount; ++child) {
      ForEachParticleNearChild(*s, fixture, child, [&](int32 a) {
        b2Vec2 ap = s->m_positionBuffer.data[a];
        float32 d;
        b2Vec2 n;
        shape->ComputeDistance(body->GetTransform(), ap, &d, &n, child);
        if (d >= s->m_particleDiameter) return;
        if (!s->GrowRecordsIfFull(&s->m_bodyContactBuffer, s->m_bodyContactCount, &s->m_bodyContactCapacity)) return;
        float32 invAm = (s->m_flagsBuffer.data[a] & b2_wallParticle) ? 0.0f : s->GetParticleInvMass();
        float32 rpn = b2Cross(ap - bp, n);
        float32 invM = invAm + invBm + invBI * rpn * rpn;
        b2ParticleBodyContact& contact = s->m_bodyContactBuffer[s->m_bodyContactCount++];
        contact.index = a;
        contact.body = body;
        contact.weight = 1.0f - d * s->m_inverseDiameter;
        contact.normal = -n;
        // A wall particle against a static body has no inverse mass at all: no push either way.
        contact.mass = invM > 0.0f ? 1.0f / invM : 0.0f;
      });
    }
    return true;
  }

 private:
  b2ParticleSystem* m_system;
};

class SolveCollisionCallback : public b2QueryCallback {
 public:
  SolveCollisionCallback(b2ParticleSystem* system, const b2TimeStep& step) : m_system(system), m_step(step) {}

  bool ReportFixture(b2Fixture* fixture) override {
    if (fixture->IsSensor()) return true;
    b2ParticleSystem* s = m_system;
    const b2Shape* shape = fixture->GetShape();
    b2Body* body = fixture->GetBody();
    const int32 childCount = shape->GetChildCount();
    for (int32 child = 0; child < childCount; ++child) {
      ForEachParticleNearChild(*s, fixture, child, [&](int32 a) {
        b2Vec2 ap = s->m_positionBuffer.data[a];
        b2Vec2 av = s->m_velocityBuffer.data[a];
        b2RayCastInput input;
        // Where the body's last motion carried the particle, to where it is heading.
        input.p1 = b2Mul(body->m_xf, b2MulT(body->m_xf0, ap));
        input.p2 = ap + m_step.dt * av;
        input.maxFraction = 1.0f;
        b2RayCastOutput output;
        if (!shape->RayCast(&output, input, body->m_xf, child)) return;
        b2Vec2 p = (1.0f - output.fraction) * input.p1 + output.fraction * input.p2 + b2_linearSlop * output.normal;
        b2Vec2 v = m_step.inv_dt * (p - ap);
        s->m_velocityBuffer.data[a] = v;
        b2Vec2 f = s->GetParticleMass() * (av - v);
        f = b2Dot(f, output.normal) * output.normal;
        if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(f, p);
      });
    }
    return true;
  }

 private:
  b2ParticleSystem* m_system;
  b2TimeStep m_step;
};

class DestroyParticlesInShapeCallback : public b2QueryCallback {
 public:
  DestroyParticlesInShapeCallback(b2ParticleSystem* system, const b2Shape& shape, const b2Transform& xf,
                                  bool callDestructionListener)
      : m_system(system), m_shape(shape), m_xf(xf), m_callDestructionListener(callDestructionListener) {}

  bool ReportFixture(b2Fixture*) override { return false; }

  bool ReportParticle(int32 index) override {
    if (m_shape.TestPoint(m_xf, m_system->m_positionBuffer.data[index])) {
      m_system->DestroyParticle(index, m_callDestructionListener);
      ++m_destroyed;
    }
    return true;
  }

  int32 Destroyed() const { return m_destroyed; }

 private:
  b2ParticleSystem* m_system;
  const b2Shape& m_shape;
  b2Transform m_xf;
  bool m_callDestructionListener;
  int32 m_destroyed = 0;
};

}  // namespace

void b2ParticleSystem::UpdateBodyContacts() {
  b2AABB box = EmptyBox();
  for (int32 i = 0; i < m_count; ++i) Extend(&box, m_positionBuffer.data[i]);
  box = Widened(box, m_particleDiameter);
  m_bodyContactCount = 0;
  UpdateBodyContactsCallback callback(this);
  m_world->QueryAABB(&callback, box);
}

void b2ParticleSystem::SolveCollision(const b2TimeStep& step) {
  b2AABB box = EmptyBox();
  for (int32 i = 0; i < m_count; ++i) {
    b2Vec2 p1 = m_positionBuffer.data[i];
    Extend(&box, p1);
    Extend(&box, p1 + step.dt * m_velocityBuffer.data[i]);
  }
  SolveCollisionCallback callback(this, step);
  m_world->QueryAABB(&callback, box);
}

int32 b2ParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf,
                                                bool callDestructionListener) {
  b2AABB box;
  shape.ComputeAABB(&box, xf, 0);
  DestroyParticlesInShapeCallback callback(this, shape, xf, callDestructionListener);
  m_world->QueryAABB(&callback, box);
  return callback.Destroyed();
}

void b2ParticleSystem::QueryAABB(b2QueryCallback* callback, const b2AABB& aabb) const {
  if (m_proxyCount == 0) return;
  ProxyRange range = FindProxies(m_proxyBuffer, m_proxyBuffer + m_proxyCount,
                                 PointTag(*this, aabb.lowerBound),
                                 PointTag(*this, aabb.upperBound));
  for (const b2ParticleProxy* proxy = range.first; proxy < range.last; ++proxy) {
    int32 i = proxy->index;
    if (InsideOpen(aabb, m_positionBuffer.data[i]) && !callback->ReportParticle(i)) break;
  }
}

void b2ParticleSystem::RayCast(b2RayCastCallback* callback, const b2Vec2& point1, const b2Vec2& point2) const {
  if (m_proxyCount == 0) return;
  b2Vec2 v = point2 - point1;
  float32 vv = b2Dot(v, v);
  // A ray of no length crosses nothing; the fractions below would divide by it.
  if (vv <= 0.0f) return;
  b2Vec2 lower = b2Min(point1, point2);
  b2Vec2 upper = b2Max(point1, point2);
  ProxyRange range = FindProxies(
      m_proxyBuffer, m_proxyBuffer + m_proxyCount,
      CellTag(m_inverseDiameter * lower.x - 1.0f, m_inverseDiameter * lower.y - 1.0f),
      CellTag(m_inverseDiameter * upper.x + 1.0f, m_inverseDiameter * upper.y + 1.0f));
  float32 fraction = 1.0f;
  for (const b2ParticleProxy* proxy = range.first; proxy < range.last; ++proxy) {
    int32 i = proxy->index;
    b2Vec2 p = point1 - m_positionBuffer.data[i];
    float32 pv = b2Dot(p, v);
    float32 qq = b2Dot(p, p) - m_squaredDiameter;
    float32 determinant = pv * pv - vv * qq;
    if (determinant < 0.0f) continue;
    float32 sqrtDeterminant = std::sqrt(determinant);
    // The entry point, or the exit point for a ray that starts inside the disc.
    float32 t = (-pv - sqrtDeterminant) / vv;
    if (t > fraction) continue;
    if (t < 0.0f) {
      t = (-pv + sqrtDeterminant) / vv;
      if (t < 0.0f || t > fraction) continue;
    }
    b2Vec2 n = p + t * v;
    n.Normalize();
    float32 f = callback->ReportParticle(i, point1 + t * v, n, t);
    fraction = std::min(fraction, f);
    if (fraction <= 0.0f) break;
  }
}

}  // namespace PhysicsEngine
