// Fixture templates: one process-wide table by id (ids from 1, never reused), the shape
// setters, the polygon's point-by-point convexity test and the binding that copies a
// template into an engine fixture on an instance's body.
#include <cmath>
#include <memory>
#include <unordered_map>

#include "instance/instance.h"
#include "instance/object.h"
#include "physics/engine/chain_shape.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/edge_shape.h"
#include "physics/engine/polygon_shape.h"
#include "physics/physics_assert.h"
#include "physics/physics_world.h"
#include "value/args.h"
#include "value/error.h"

using namespace PhysicsEngine;

namespace {

// A polygon's point list is allocated at this size once and never grows, so
// CPhysicsFixture_AddPoint refuses a point beyond it.
constexpr int32_t kPolygonPoints = b2_maxPolygonVertices;
constexpr int32_t kFirstChainCapacity = 8;
// Slightly below zero, so that collinear points (cross product 0) and small rounding errors still
// pass as convex.
constexpr float kConvexTolerance = -0.00001f;

struct FixtureTable {
  std::unordered_map<int32_t, std::unique_ptr<CPhysicsFixture>> byId;  // freed at exit
  // The last id handed out. CPhysicsFixture_DeleteAll leaves it alone, so after ids 1 to 3 are
  // cleared the next template gets 4.
  int32_t counter = 0;
};
FixtureTable s_Fixtures;

// The shape is owned through f->shape; definition.shape is a second pointer to it and is only
// nulled. The point counts keep their old values, so they mean something only while points is
// non-null.
void ClearShape(CPhysicsFixture* f) {
  delete f->shape;
  f->shape = nullptr;
  f->definition.shape = nullptr;
  delete[] f->points;
  f->points = nullptr;
}

// Overwrites the points pointer without freeing it, so ClearShape must have run first.
void NewPointList(CPhysicsFixture* f, int32_t count, int32_t capacity) {
  f->points = new b2Vec2[(size_t)capacity];
  f->pointCount = count;
  f->pointCapacity = capacity;
}

void SetShape(CPhysicsFixture* f, b2Shape* shape) {
  f->shape = shape;
  f->definition.shape = shape;
}

// PhysicsWorld_BindFixture calls this in pairs, with d and then -d, to shift a template's shape
// just while the engine reads it.
void Translate(b2Shape* shape, b2Vec2 d) {
  switch (shape->GetType()) {
    case b2Shape::e_circle: ((b2CircleShape*)shape)->m_p += d; break;
    case b2Shape::e_edge: {
      auto* e = (b2EdgeShape*)shape;
      e->m_vertex1 += d;
      e->m_vertex2 += d;
      break;
    }
    case b2Shape::e_polygon: {
      auto* p = (b2PolygonShape*)shape;
      for (int32_t k = 0; k < p->m_count; ++k) p->m_vertices[k] += d;
      break;
    }
    case b2Shape::e_chain: {
      auto* c = (b2ChainShape*)shape;
      for (int32_t k = 0; k < c->m_count; ++k) c->m_vertices[k] += d;
      break;
    }
    default: break;
  }
}

// The angle is in radians: (1, 0) turned by pi/2 gives (0, 1).
b2Vec2 Rotated(b2Vec2 v, float angle) {
  if (v.x == 0.0f && v.y == 0.0f) return v;
  float c = std::cos(angle), s = std::sin(angle);
  return b2Vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}

const char* ObjectNameOf(CInstance* instance) { return Object_GetName(instance ? instance->objectIndex : -1); }

}  // namespace

CPhysicsFixture::~CPhysicsFixture() {
  delete shape;
  delete[] points;
}

// The table owns the new template and the caller only borrows the pointer. It has no shape until
// one of the setters runs.
CPhysicsFixture* CPhysicsFixture_Create() {
  auto* f = new CPhysicsFixture();
  f->id = ++s_Fixtures.counter;
  f->definition.friction = 0.2f;
  s_Fixtures.byId[f->id].reset(f);
  return f;
}

CPhysicsFixture* CPhysicsFixture_Find(int32_t id) {
  auto it = s_Fixtures.byId.find(id);
  if (it == s_Fixtures.byId.end()) return nullptr;
  Builtin_Pin(it->second.get());
  return it->second.get();
}

// The entry gives up ownership before it is erased, so the erase frees nothing and the id stops
// resolving at once.
bool CPhysicsFixture_Delete(int32_t id) {
  auto it = s_Fixtures.byId.find(id);
  if (it == s_Fixtures.byId.end()) return false;
  Builtin_DeferDelete(it->second.release());  // a built-in may still hold it
  s_Fixtures.byId.erase(it);
  return true;
}

void CPhysicsFixture_DeleteAll() { s_Fixtures.byId.clear(); }

void CPhysicsFixture_SetCircle(CPhysicsFixture* f, float radius) {
  ClearShape(f);
  auto* circle = new b2CircleShape();
  circle->m_radius = radius;
  SetShape(f, circle);
}

// A box is an engine polygon without a point list. That missing list makes
// CPhysicsFixture_AddPoint refuse it and CPhysicsFixture_Finalise leave it as built here.
void CPhysicsFixture_SetBox(CPhysicsFixture* f, float halfWidth, float halfHeight) {
  ClearShape(f);
  auto* box = new b2PolygonShape();
  box->SetAsBox(halfWidth, halfHeight);
  SetShape(f, box);
  PhysicsAssert_RaisePending();
}

void CPhysicsFixture_SetEdge(CPhysicsFixture* f, float x1, float y1, float x2, float y2) {
  ClearShape(f);
  NewPointList(f, 2, 2);
  f->points[0] = b2Vec2(x1, y1);
  f->points[1] = b2Vec2(x2, y2);
  auto* edge = new b2EdgeShape();
  edge->Set(f->points[0], f->points[1]);
  SetShape(f, edge);
}

// The engine shape stays empty while points are collected; CPhysicsFixture_Finalise fills it from
// the list at binding time.
void CPhysicsFixture_SetPolygon(CPhysicsFixture* f) {
  ClearShape(f);
  NewPointList(f, 0, kPolygonPoints);
  SetShape(f, new b2PolygonShape());
}

void CPhysicsFixture_SetChain(CPhysicsFixture* f, bool loop) {
  ClearShape(f);
  f->loop = loop;
  NewPointList(f, 0, kFirstChainCapacity);
  SetShape(f, new b2ChainShape());
}

// For each edge i to k, every other point must lie on the same side. With (0,0), (1,0), (1,1) the
// first edge gives a cross product of 1 and passes; in reverse order the products are -1 and the
// test fails. Each edge is checked against all points, not just the next one.
bool CPhysicsFixture_CheckConvex(const CPhysicsFixture* f) {
  int32_t n = f->pointCount;
  const b2Vec2* p = f->points;
  for (int32_t i = 0; i < n; ++i) {
    int32_t k = (i + 1) % n;
    for (int32_t j = 0; j < n; ++j) {
      if (j == i || j == k) continue;
      float cross = (p[k].x - p[i].x) * (p[j].y - p[i].y) - (p[k].y - p[i].y) * (p[j].x - p[i].x);
      if (cross <= kConvexTolerance) return false;
    }
  }
  return true;
}

bool CPhysicsFixture_AddPoint(CPhysicsFixture* f, float x, float y) {
  if (!f->shape) {
    VM_Error("physics_fixture_add_point called without shape having been set");
    return false;
  }
  if (f->shape->GetType() == b2Shape::e_chain) {
    if (f->pointCount >= f->pointCapacity) {
      // Grows by half: 8, 12, 18, 27. The starting capacity must be at least 2 for this to gain
      // room.
      int32_t capacity = f->pointCount * 3 / 2;
      auto* grown = new b2Vec2[(size_t)capacity];
      for (int32_t k = 0; k < f->pointCount; ++k) grown[k] = f->points[k];
      delete[] f->points;
      f->points = grown;
      f->pointCapacity = capacity;
    }
    f->points[f->pointCount++] = b2Vec2(x, y);
    return true;
  }
  if (f->shape->GetType() != b2Shape::e_polygon || !f->points) return false;
  if (f->pointCount >= kPolygonPoints) return false;
  f->points[f->pointCount++] = b2Vec2(x, y);
  // Fewer than three points have no winding to test. From the third on, the whole list is tested
  // again after each point.
  if (f->pointCount < 3) return true;
  if (CPhysicsFixture_CheckConvex(f)) return true;
  VM_Error("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", f->id);
  return false;
}

// Turns the collected points into engine geometry. Circles and boxes have no list and return at
// once; an edge was completed by its setter. It runs at each binding, so a template can gain
// points and be bound again.
void CPhysicsFixture_Finalise(CPhysicsFixture* f, CInstance* instance) {
  if (!f->points || !f->shape) return;
  switch (f->shape->GetType()) {
    case b2Shape::e_chain: {
      // The engine's chain can be filled only once, so a fresh one is built each time instead of
      // refilling the old.
      auto* chain = new b2ChainShape();
      if (f->pointCount > 0) {
        if (f->loop)
          chain->CreateLoop(f->points, f->pointCount);
        else
          chain->CreateChain(f->points, f->pointCount);
      }
      delete f->shape;
      SetShape(f, chain);
      PhysicsAssert_RaisePending();
      break;
    }
    case b2Shape::e_polygon:
      if (f->pointCount > 2) {
        ((b2PolygonShape*)f->shape)->Set(f->points, f->pointCount);
        PhysicsAssert_RaisePending();
      } else {
        VM_Error("Too few vertices in polygon shape fixture for %s", ObjectNameOf(instance));
      }
      break;
    default: break;
  }
}

// Returns the fixture's local id on the instance's physics object, or -1. The first binding
// creates the body and that object; later ones add fixtures to the same body.
int32_t PhysicsWorld_BindFixture(CPhysicsWorld* w, CPhysicsFixture* f, CInstance* instance, bool fromObject, float ox,
                                 float oy) {
  CPhysicsFixture_Finalise(f, instance);
  // A polygon that never got its points is no shape the engine can take.
  bool empty = f->shape && f->shape->GetType() == b2Shape::e_polygon && ((b2PolygonShape*)f->shape)->m_count < 3;
  if (!f->shape || empty) {
    VM_Error("No fixture shape data present for %s\n", ObjectNameOf(instance));
    return -1;
  }
  int32_t s = PhysicsWorld_CategoryForObject(w, instance->objectIndex);
  f->definition.filter.categoryBits = s >= 0 ? (uint32_t)w->categories[s].bits : 0;
  f->definition.filter.maskBits = s >= 0 ? (uint32_t)w->categories[s].mask : 0;
  // Positive density wins over the kinematic flag: density 0.5 with kinematic set still gives a
  // dynamic body.
  b2BodyType type = f->definition.density > 0.0f ? b2_dynamicBody : f->kinematic ? b2_kinematicBody : b2_staticBody;
  float angle = instance->imageAngle * (-b2_pi / 180.0f);
  b2Vec2 d(ox * w->scale, oy * w->scale);
  if (CPhysicsObject* o = instance->physicsObject) {
    if (!o->body) return -1;
    // Only the first fixture on a body decides its type; later templates leave it as it is.
    if (!o->body->GetFixtureList()) o->body->SetType(type);
    d = Rotated(d, angle);
    Translate(f->shape, d);
    b2Fixture* fixture = o->body->CreateFixture(&f->definition);
    // The engine clones the shape in CreateFixture, so the template can be moved back. This comes
    // before the pending assertion is raised, so the template is restored even if raising leaves
    // the function.
    Translate(f->shape, b2Vec2(-d.x, -d.y));
    PhysicsAssert_RaisePending();
    return fixture ? PhysicsObject_AddFixture(o, fixture) : -1;
  }
  b2BodyDef def;
  def.type = type;
  def.angle = angle;
  def.linearDamping = f->linearDamping;
  def.angularDamping = f->angularDamping;
  def.awake = f->awake;
  def.userData = instance;
  if (fromObject) {
    b2Vec2 e = Rotated(b2Vec2(ox, oy), angle);
    // Here the offset moves the body instead of the shape. With x = 100, ox = -16, angle 0 and
    // scale 0.1, the body lands at (100 + 16) * 0.1 = 11.6.
    def.position = b2Vec2((instance->x - e.x) * w->scale, (instance->y - e.y) * w->scale);
  } else {
    def.position = b2Vec2(instance->x * w->scale, instance->y * w->scale);
  }
  b2Body* body = w->world->CreateBody(&def);
  if (!body) {
    PhysicsAssert_RaisePending();
    return -1;
  }
  if (!fromObject) {
    d = Rotated(d, angle);
    Translate(f->shape, d);
  }
  b2Fixture* fixture = body->CreateFixture(&f->definition);
  if (!fromObject) Translate(f->shape, b2Vec2(-d.x, -d.y));
  auto* o = new CPhysicsObject();
  o->world = w;
  o->body = body;
  // Kept because the body's origin no longer matches the instance's position.
  if (fromObject) o->offsetX = ox, o->offsetY = oy;
  o->previous = body->GetPosition();
  o->category = s;
  instance->physicsObject = o;
  int32_t id = fixture ? PhysicsObject_AddFixture(o, fixture) : -1;
  PhysicsWorld_RefreshFilters(w);
  PhysicsAssert_RaisePending();
  return id;
}
