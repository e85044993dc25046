/*
 * Ties a private copy of a shape to a body and keeps one broad-phase proxy per shape child. Create
 * reserves the proxy array, CreateProxies registers the boxes, Synchronize moves them with the
 * body, and DestroyProxies must run before Destroy. Point and ray queries go to the shape with the
 * body's current transform. Filter changes reach both the existing contacts and the broad phase,
 * and Dump logs the fixture as source text.
 */
#include "physics/engine/fixture.h"

#include <new>

#include "physics/engine/block_allocator.h"
#include "physics/engine/body.h"
#include "physics/engine/broad_phase.h"
#include "physics/engine/chain_shape.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/contact.h"
#include "physics/engine/edge_shape.h"
#include "physics/engine/polygon_shape.h"
#include "physics/engine/world.h"
#include "platform/assert.h"

namespace PhysicsEngine {

namespace {

// The allocator wants the block size back on Free, so this must name the same class that the
// shape's Clone allocated. A new shape type needs a case here.
int32 ShapeSize(b2Shape::Type type) {
  switch (type) {
    case b2Shape::e_circle: return (int32)sizeof(b2CircleShape);
    case b2Shape::e_edge: return (int32)sizeof(b2EdgeShape);
    case b2Shape::e_polygon: return (int32)sizeof(b2PolygonShape);
    case b2Shape::e_chain: return (int32)sizeof(b2ChainShape);
    default: return 0;
  }
}

void DumpVec(const char* format, const b2Vec2& v) { b2Log(format, (double)v.x, (double)v.y); }

}  // namespace

void b2Fixture::Create(b2BlockAllocator* allocator, b2Body* body, const b2FixtureDef* def) {
  m_userData = def->userData;
  m_friction = def->friction;
  m_restitution = def->restitution;
  m_body = body;
  m_next = nullptr;
  m_filter = def->filter;
  m_isSensor = def->isSensor;
  // The fixture owns this clone and frees it in Destroy, so the definition's shape is not tied to
  // the fixture's lifetime.
  m_shape = def->shape->Clone(allocator);

  int32 childCount = m_shape->GetChildCount();
  m_proxies = (b2FixtureProxy*)allocator->Allocate(childCount * (int32)sizeof(b2FixtureProxy));
  for (int32 i = 0; i < childCount; ++i) new (&m_proxies[i]) b2FixtureProxy;
  // Counts the registered proxies, not the array's slots: the array already has a slot for each
  // child, but the count stays 0 until CreateProxies.
  m_proxyCount = 0;
  m_density = def->density;
}

void b2Fixture::Destroy(b2BlockAllocator* allocator) {
  RUNNER_ASSERT(m_proxyCount == 0);
  // The array's size is worked out again from the shape, so the proxies have to be freed while the
  // shape still exists.
  int32 childCount = m_shape->GetChildCount();
  allocator->Free(m_proxies, childCount * (int32)sizeof(b2FixtureProxy));
  m_proxies = nullptr;

  // Read before the destructor runs, because the type is still needed afterwards to find the block
  // size.
  b2Shape::Type type = m_shape->GetType();
  m_shape->~b2Shape();
  allocator->Free(m_shape, ShapeSize(type));
  m_shape = nullptr;
}

void b2Fixture::CreateProxies(b2BroadPhase* broadPhase, const b2Transform& xf) {
  RUNNER_ASSERT(m_proxyCount == 0);
  m_proxyCount = m_shape->GetChildCount();
  for (int32 i = 0; i < m_proxyCount; ++i) {
    b2FixtureProxy* proxy = m_proxies + i;
    m_shape->ComputeAABB(&proxy->aabb, xf, i);
    // The broad phase is handed the address of this array element, so the array must stay in place
    // while its proxies are registered.
    proxy->proxyId = broadPhase->CreateProxy(proxy->aabb, proxy);
    proxy->fixture = this;
    proxy->childIndex = i;
  }
}

void b2Fixture::DestroyProxies(b2BroadPhase* broadPhase) {
  for (int32 i = 0; i < m_proxyCount; ++i) {
    b2FixtureProxy* proxy = m_proxies + i;
    broadPhase->DestroyProxy(proxy->proxyId);
    proxy->proxyId = b2BroadPhase::e_nullProxy;
  }
  // A zero count is what the asserts in CreateProxies and Destroy require, so the fixture can now
  // be registered again or torn down. The array itself is kept.
  m_proxyCount = 0;
}

void b2Fixture::Synchronize(b2BroadPhase* broadPhase, const b2Transform& xf1, const b2Transform& xf2) {
  for (int32 i = 0; i < m_proxyCount; ++i) {
    b2FixtureProxy* proxy = m_proxies + i;
    b2AABB aabb1, aabb2;
    m_shape->ComputeAABB(&aabb1, xf1, proxy->childIndex);
    m_shape->ComputeAABB(&aabb2, xf2, proxy->childIndex);
    // The union of the start and end boxes covers both poses, so a fast body is less likely to
    // slip past others. A box spanning x 0 to 1 that moves to 3 to 4 is registered as 0 to 4, with
    // a displacement of 3 along x.
    proxy->aabb.Combine(aabb1, aabb2);
    broadPhase->MoveProxy(proxy->proxyId, proxy->aabb, xf2.p - xf1.p);
  }
}

void b2Fixture::SetFilterData(const b2Filter& filter) {
  m_filter = filter;
  Refilter();
}

// Works in two steps: contacts that already involve this fixture are flagged for a new filter
// check, then the proxies are touched so that pairs without a contact can be considered again.
// Without a body it does nothing, and without a world it stops after the flagging.
void b2Fixture::Refilter() {
  if (m_body == nullptr) return;
  for (b2ContactEdge* edge = m_body->m_contactList; edge; edge = edge->next) {
    b2Contact* contact = edge->contact;
    // The list holds the body's contacts for all its fixtures, so those of sibling fixtures are
    // passed over.
    if (contact->m_fixtureA == this || contact->m_fixtureB == this) contact->FlagForFiltering();
  }
  b2World* world = m_body->m_world;
  if (world == nullptr) return;
  TouchProxies(&world->m_contactManager.m_broadPhase);
}

void b2Fixture::TouchProxies(b2BroadPhase* broadPhase) {
  for (int32 i = 0; i < m_proxyCount; ++i) broadPhase->TouchProxy(m_proxies[i].proxyId);
}

void b2Fixture::SetSensor(bool sensor) {
  // Setting the same value returns early, so it does not wake the body.
  if (sensor == m_isSensor) return;
  m_body->SetAwake(true);
  m_isSensor = sensor;
}

bool b2Fixture::TestPoint(const b2Vec2& p) const { return m_shape->TestPoint(m_body->m_xf, p); }

bool b2Fixture::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, int32 childIndex) const {
  return m_shape->RayCast(output, input, m_body->m_xf, childIndex);
}

// Writes statements that rebuild this fixture, ending with a CreateFixture call on the body at
// bodyIndex. The number format is exponent notation followed by a literal f, so 0.5 is logged as
// 5.000000000000000e-01f, a float constant.
void b2Fixture::Dump(int32 bodyIndex) {
  b2Log("    b2FixtureDef fd;\n");
  b2Log("    fd.friction = %.15lef;\n", (double)m_friction);
  b2Log("    fd.restitution = %.15lef;\n", (double)m_restitution);
  b2Log("    fd.density = %.15lef;\n", (double)m_density);
  b2Log("    fd.isSensor = bool(%d);\n", m_isSensor ? 1 : 0);
  // The text keeps its 16-bit type names; the values are the full 32-bit ones.
  b2Log("    fd.filter.categoryBits = uint16(%d);\n", (int)m_filter.categoryBits);
  b2Log("    fd.filter.maskBits = uint16(%d);\n", (int)m_filter.maskBits);
  b2Log("    fd.filter.groupIndex = int16(%d);\n", (int)m_filter.groupIndex);

  switch (m_shape->m_type) {
    case b2Shape::e_circle: {
      const b2CircleShape* s = (const b2CircleShape*)m_shape;
      b2Log("    b2CircleShape shape;\n");
      b2Log("    shape.m_radius = %.15lef;\n", (double)s->m_radius);
      DumpVec("    shape.m_p.Set(%.15lef, %.15lef);\n", s->m_p);
      break;
    }
    case b2Shape::e_edge: {
      const b2EdgeShape* s = (const b2EdgeShape*)m_shape;
      b2Log("    b2EdgeShape shape;\n");
      b2Log("    shape.m_radius = %.15lef;\n", (double)s->m_radius);
      // The fields are logged one by one and not as a call to Set, which would clear both
      // neighbour flags.
      DumpVec("    shape.m_vertex0.Set(%.15lef, %.15lef);\n", s->m_vertex0);
      DumpVec("    shape.m_vertex1.Set(%.15lef, %.15lef);\n", s->m_vertex1);
      DumpVec("    shape.m_vertex2.Set(%.15lef, %.15lef);\n", s->m_vertex2);
      DumpVec("    shape.m_vertex3.Set(%.15lef, %.15lef);\n", s->m_vertex3);
      b2Log("    shape.m_hasVertex0 = bool(%d);\n", s->m_hasVertex0 ? 1 : 0);
      b2Log("    shape.m_hasVertex3 = bool(%d);\n", s->m_hasVertex3 ? 1 : 0);
      break;
    }
    case b2Shape::e_polygon: {
      const b2PolygonShape* s = (const b2PolygonShape*)m_shape;
      b2Log("    b2PolygonShape shape;\n");
      // Declared at the full polygon limit, though only the first m_count entries are filled and
      // passed to Set; the chain case below sizes its array exactly.
      b2Log("    b2Vec2 vs[%d];\n", b2_maxPolygonVertices);
      for (int32 i = 0; i < s->m_count; ++i) {
        b2Log("    vs[%d].Set(%.15lef, %.15lef);\n", i, (double)s->m_vertices[i].x, (double)s->m_vertices[i].y);
      }
      b2Log("    shape.Set(vs, %d);\n", s->m_count);
      break;
    }
    case b2Shape::e_chain: {
      const b2ChainShape* s = (const b2ChainShape*)m_shape;
      b2Log("    b2ChainShape shape;\n");
      b2Log("    b2Vec2 vs[%d];\n", s->m_count);
      for (int32 i = 0; i < s->m_count; ++i) {
        b2Log("    vs[%d].Set(%.15lef, %.15lef);\n", i, (double)s->m_vertices[i].x, (double)s->m_vertices[i].y);
      }
      b2Log("    shape.CreateChain(vs, %d);\n", s->m_count);
      DumpVec("    shape.m_prevVertex.Set(%.15lef, %.15lef);\n", s->m_prevVertex);
      DumpVec("    shape.m_nextVertex.Set(%.15lef, %.15lef);\n", s->m_nextVertex);
      b2Log("    shape.m_hasPrevVertex = bool(%d);\n", s->m_hasPrevVertex ? 1 : 0);
      b2Log("    shape.m_hasNextVertex = bool(%d);\n", s->m_hasNextVertex ? 1 : 0);
      break;
    }
    default:
      // Any other type leaves here, after the fd settings were logged but before the lines that
      // attach a shape and create the fixture.
      return;
  }

  b2Log("\n");
  b2Log("    fd.shape = &shape;\n");
  b2Log("\n");
  b2Log("    bodies[%d]->CreateFixture(&fd);\n", bodyIndex);
}

}  // namespace PhysicsEngine
