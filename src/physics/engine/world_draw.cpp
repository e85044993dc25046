// The world's debug drawing through the b2Draw its owner installed.
#include "physics/engine/chain_shape.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/draw.h"
#include "physics/engine/edge_shape.h"
#include "physics/engine/fixture.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/world.h"

namespace PhysicsEngine {

namespace {

// In world units, like the circle shapes' radii, and independent of the chain's own radius.
constexpr float32 kChainVertexRadius = 0.05f;

// The first matching test wins: an inactive body looks the same whatever its type, and sleep shows
// only on a body that is neither static nor kinematic.
b2Color ShapeColor(const b2Body* b) {
  if (!b->IsActive()) return b2Color(0.5f, 0.5f, 0.3f);
  if (b->GetType() == b2_staticBody) return b2Color(0.5f, 0.9f, 0.5f);
  if (b->GetType() == b2_kinematicBody) return b2Color(0.5f, 0.5f, 0.9f);
  if (!b->IsAwake()) return b2Color(0.6f, 0.6f, 0.6f);
  return b2Color(0.9f, 0.7f, 0.7f);
}

}  // namespace

// Needs m_debugDraw to be set, which DrawDebugData checks before it calls here. The type tag alone
// picks the cast, so it must match the shape's real class.
void b2World::DrawShape(b2Fixture* fixture, const b2Transform& xf, const b2Color& color) {
  switch (fixture->GetType()) {
    case b2Shape::e_circle: {
      const b2CircleShape* circle = (const b2CircleShape*)fixture->GetShape();
      // The axis is a direction, so it is rotated by xf.q but not translated; a quarter turn takes
      // (1, 0) to (0, 1).
      m_debugDraw->DrawSolidCircle(b2Mul(xf, circle->m_p), circle->m_radius, b2Mul(xf.q, b2Vec2(1.0f, 0.0f)), color);
      break;
    }
    case b2Shape::e_edge: {
      const b2EdgeShape* edge = (const b2EdgeShape*)fixture->GetShape();
      m_debugDraw->DrawSegment(b2Mul(xf, edge->m_vertex1), b2Mul(xf, edge->m_vertex2), color);
      break;
    }
    case b2Shape::e_chain: {
      const b2ChainShape* chain = (const b2ChainShape*)fixture->GetShape();
      // v1 carries the previous world vertex through the loop, so each vertex is transformed once;
      // 4 vertices give 3 segments. Reading vertex 0 up front needs a chain that has one.
      b2Vec2 v1 = b2Mul(xf, chain->m_vertices[0]);
      for (int32 i = 1; i < chain->m_count; ++i) {
        b2Vec2 v2 = b2Mul(xf, chain->m_vertices[i]);
        m_debugDraw->DrawSegment(v1, v2, color);
        m_debugDraw->DrawCircle(v1, kChainVertexRadius, color);
        v1 = v2;
      }
      break;
    }
    case b2Shape::e_polygon: {
      const b2PolygonShape* poly = (const b2PolygonShape*)fixture->GetShape();
      // The fixed array relies on m_count staying within b2_maxPolygonVertices.
      b2Vec2 vertices[b2_maxPolygonVertices];
      for (int32 i = 0; i < poly->m_count; ++i) vertices[i] = b2Mul(xf, poly->m_vertices[i]);
      m_debugDraw->DrawSolidPolygon(vertices, poly->m_count, color);
      break;
    }
    default:
      break;
  }
}

// By default a joint is drawn as a path from body A's origin through both anchors to body B's
// origin; where the anchors coincide, the middle segment shrinks to a point.
void b2World::DrawJoint(b2Joint* joint) {
  b2Vec2 x1 = joint->GetBodyA()->GetTransform().p;
  b2Vec2 x2 = joint->GetBodyB()->GetTransform().p;
  b2Vec2 p1 = joint->GetAnchorA();
  b2Vec2 p2 = joint->GetAnchorB();
  b2Color color(0.5f, 0.8f, 0.8f);
  switch (joint->GetType()) {
    case e_distanceJoint:
      m_debugDraw->DrawSegment(p1, p2, color);
      break;
    case e_mouseJoint:
      break;
    default:
      m_debugDraw->DrawSegment(x1, p1, color);
      m_debugDraw->DrawSegment(p1, p2, color);
      m_debugDraw->DrawSegment(x2, p2, color);
      break;
  }
}

void b2World::DrawParticleSystem(const b2ParticleSystem& system) {
  // Public callers can arrive without going through DrawDebugData, so the null check is made here
  // as well.
  if (m_debugDraw == nullptr || system.GetParticleCount() == 0) return;
  // Colours only when the system has them; asking would make them.
  m_debugDraw->DrawParticles(system.GetParticlePositionBuffer(), system.GetParticleRadius(),
                             system.m_colorBuffer.data, system.GetParticleCount());
}

// Each flag bit is tested on its own and walks the lists afresh, so any combination works and no
// bits means nothing is drawn.
void b2World::DrawDebugData() {
  if (m_debugDraw == nullptr) return;
  uint32 flags = m_debugDraw->GetFlags();

  if (flags & b2Draw::e_shapeBit) {
    for (b2Body* b = m_bodyList; b; b = b->GetNext()) {
      const b2Transform& xf = b->GetTransform();
      b2Color color = ShapeColor(b);
      for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) DrawShape(f, xf, color);
    }
    DrawParticleSystem(m_particleSystem);
  }

  if (flags & b2Draw::e_jointBit) {
    for (b2Joint* j = m_jointList; j; j = j->GetNext()) DrawJoint(j);
  }

  if (flags & b2Draw::e_aabbBit) {
    b2Color color(0.9f, 0.3f, 0.9f);
    const b2BroadPhase* bp = &m_contactManager.m_broadPhase;
    for (b2Body* b = m_bodyList; b; b = b->GetNext()) {
      if (!b->IsActive()) continue;
      for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
        for (int32 i = 0; i < f->m_proxyCount; ++i) {
          // The fat box is the one the broad phase keeps for the proxy, so it can be larger than
          // the shape's tight bounds.
          b2AABB aabb = bp->GetFatAABB(f->m_proxies[i].proxyId);
          // Corners run counterclockwise from the lower bound: a box from (0, 0) to (2, 1) gives
          // (0, 0), (2, 0), (2, 1), (0, 1).
          b2Vec2 vs[4] = {aabb.lowerBound, b2Vec2(aabb.upperBound.x, aabb.lowerBound.y), aabb.upperBound,
                          b2Vec2(aabb.lowerBound.x, aabb.upperBound.y)};
          m_debugDraw->DrawPolygon(vs, 4, color);
        }
      }
    }
  }

  if (flags & b2Draw::e_centerOfMassBit) {
    for (b2Body* b = m_bodyList; b; b = b->GetNext()) {
      // A copy, because its position is replaced by the centre of mass while the rotation is kept;
      // the body's own transform must not change.
      b2Transform xf = b->GetTransform();
      xf.p = b->GetWorldCenter();
      m_debugDraw->DrawTransform(xf);
    }
  }
}

}  // namespace PhysicsEngine
