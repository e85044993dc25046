/*
 * Creates and destroys bodies and joints in the world's block allocator and advances them one step
 * at a time. Step first finds contacts for new fixtures, then locks the world, updates the
 * contacts, solves particles and bodies, and finally handles times of impact. The lock makes
 * creation, destruction, origin shifts and dumps return without acting while lists are being
 * walked. Joint changes that affect whether two bodies collide flag their contacts for filtering
 * again, and queries and ray casts ask both the broad phase and the particle system.
 */
#include "physics/engine/world.h"

#include <new>

#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/intrusive_list.h"
#include "physics/engine/pulley_gear_mouse_joint.h"
#include "physics/engine/timer.h"
#include "physics/engine/world_callbacks.h"

namespace PhysicsEngine {

namespace {

using BodyList = b2List<b2Body, &b2Body::m_prev, &b2Body::m_next>;
using JointList = b2List<b2Joint, &b2Joint::m_prev, &b2Joint::m_next>;
using JointEdgeList = b2List<b2JointEdge, &b2JointEdge::prev, &b2JointEdge::next>;

// The tree's answers for a box query, handed on as fixtures.
struct QueryWrapper {
  // The callback's answer goes straight back to the broad phase. Each proxy is one child of a
  // fixture, so a fixture with several children can be reported more than once.
  bool QueryCallback(int32 proxyId) {
    b2FixtureProxy* proxy = (b2FixtureProxy*)broadPhase->GetUserData(proxyId);
    return callback->ReportFixture(proxy->fixture);
  }
  const b2BroadPhase* broadPhase;
  b2QueryCallback* callback;
};

// The tree's leaves for a ray cast, tested against the fixture's child exactly.
struct RayCastWrapper {
  float32 RayCastCallback(const b2RayCastInput& input, int32 proxyId) {
    b2FixtureProxy* proxy = (b2FixtureProxy*)broadPhase->GetUserData(proxyId);
    b2Fixture* fixture = proxy->fixture;
    b2RayCastOutput output;
    // On a miss the current maximum is handed back, so the ray is neither shortened nor stopped
    // and the search goes on.
    if (!fixture->RayCast(&output, input, proxy->childIndex)) return input.maxFraction;
    float32 fraction = output.fraction;
    // The fraction runs along p1 to p2: from (0, 0) to (10, 0), 0.25 gives (2.5, 0). The
    // callback's return value becomes the new limit for the rest of the cast.
    b2Vec2 point = (1.0f - fraction) * input.p1 + fraction * input.p2;
    return callback->ReportFixture(fixture, point, output.normal, fraction);
  }
  const b2BroadPhase* broadPhase;
  b2RayCastCallback* callback;
};

}  // namespace

b2World::b2World(const b2Vec2& gravity) : m_gravity(gravity) {
  m_contactManager.m_allocator = &m_blockAllocator;
  m_particleSystem.m_world = this;
}

b2World::~b2World() {
  // Only what lives outside the block allocator needs returning: shape copies (a chain's
  // vertices) go through their destructors. The broad phase dies with the contact manager.
  for (b2Body* b = m_bodyList; b; b = b->m_next) {
    for (b2Fixture* f = b->m_fixtureList; f; f = f->m_next) {
      // The proxies are not removed one by one, as the whole broad phase is going away; the count
      // is cleared so that the fixture holds none when Destroy runs.
      f->m_proxyCount = 0;
      f->Destroy(&m_blockAllocator);
    }
  }
}

void b2World::SetAllowSleeping(bool flag) {
  if (flag == m_allowSleep) return;
  m_allowSleep = flag;
  if (!m_allowSleep) {
    // Bodies already asleep would otherwise stay so after sleeping is turned off.
    for (b2Body* b = m_bodyList; b; b = b->m_next) b->SetAwake(true);
  }
}

b2Body* b2World::CreateBody(const b2BodyDef* def) {
  b2Assert(IsLocked() == false);
  if (IsLocked()) return nullptr;

  void* mem = m_blockAllocator.Allocate((int32)sizeof(b2Body));
  // Constructed in place in allocator memory, so DestroyBody has to call the destructor itself and
  // free with the same size.
  b2Body* b = new (mem) b2Body(def, this);
  BodyList::PushFront(b, &m_bodyList);
  ++m_bodyCount;
  return b;
}

void b2World::DestroyBody(b2Body* b) {
  b2Assert(m_bodyCount > 0);
  b2Assert(IsLocked() == false);
  if (IsLocked()) return;

  // Joints, contacts and fixtures go before the body, since each of them refers to it.
  b2JointEdge* je = b->m_jointList;
  while (je) {
    // The edge is embedded in the joint, so DestroyJoint frees it and the next pointer must be
    // read first.
    b2JointEdge* next = je->next;
    // The listener is told while the joint is still intact, so that it can drop its own
    // references.
    if (m_destructionListener) m_destructionListener->SayGoodbye(je->joint);
    DestroyJoint(je->joint);
    b->m_jointList = next;
    je = next;
  }
  b->m_jointList = nullptr;

  b2ContactEdge* ce = b->m_contactList;
  while (ce) {
    b2ContactEdge* next = ce->next;
    m_contactManager.Destroy(ce->contact);
    ce = next;
  }
  b->m_contactList = nullptr;

  b2Fixture* f = b->m_fixtureList;
  while (f) {
    b2Fixture* next = f->m_next;
    if (m_destructionListener) m_destructionListener->SayGoodbye(f);
    // The proxies' user data leads back to the fixture, so they must leave the broad phase before
    // the fixture is freed.
    f->DestroyProxies(&m_contactManager.m_broadPhase);
    f->Destroy(&m_blockAllocator);
    f->~b2Fixture();
    m_blockAllocator.Free(f, (int32)sizeof(b2Fixture));
    b->m_fixtureList = next;
    --b->m_fixtureCount;
    f = next;
  }
  b->m_fixtureList = nullptr;
  b->m_fixtureCount = 0;

  BodyList::Unlink(b, &m_bodyList);
  --m_bodyCount;
  b->~b2Body();
  m_blockAllocator.Free(b, (int32)sizeof(b2Body));
}

void b2World::FlagContactsBetween(b2Body* bodyA, b2Body* bodyB) {
  // A contact has an edge in each body's list, so walking bodyB's list alone finds every contact
  // between the pair.
  for (b2ContactEdge* edge = bodyB->m_contactList; edge; edge = edge->next) {
    if (edge->other == bodyA) edge->contact->FlagForFiltering();
  }
}

// Touching the proxies queues them for pairing, and the flag makes the next Step run
// FindNewContacts before it collides.
void b2World::RepairProxies(b2Body* body) {
  for (b2Fixture* f = body->m_fixtureList; f; f = f->m_next) f->TouchProxies(&m_contactManager.m_broadPhase);
  m_flags |= e_newFixture;
}

b2Joint* b2World::CreateJoint(const b2JointDef* def) {
  b2Assert(IsLocked() == false);
  if (IsLocked()) return nullptr;

  b2Joint* j = b2Joint::Create(def, &m_blockAllocator);
  if (j == nullptr) return nullptr;

  JointList::PushFront(j, &m_jointList);
  ++m_jointCount;

  // The joint carries two edges, one linked into each body's list, and each names the opposite
  // body. Walking a body's joints thus yields its neighbours directly.
  j->m_edgeA.joint = j;
  j->m_edgeA.other = j->m_bodyB;
  JointEdgeList::PushFront(&j->m_edgeA, &j->m_bodyA->m_jointList);
  j->m_edgeB.joint = j;
  j->m_edgeB.other = j->m_bodyA;
  JointEdgeList::PushFront(&j->m_edgeB, &j->m_bodyB->m_jointList);

  // The bodies may already be in contact; those contacts must be filtered again now that the joint
  // forbids them.
  if (!def->collideConnected) FlagContactsBetween(def->bodyA, def->bodyB);
  return j;
}

void b2World::DestroyJoint(b2Joint* j) {
  b2Assert(IsLocked() == false);
  if (IsLocked()) return;

  // Read now, because the joint has been freed by the time it is needed below.
  bool collideConnected = j->m_collideConnected;

  JointList::Unlink(j, &m_jointList);

  b2Body* bodyA = j->m_bodyA;
  b2Body* bodyB = j->m_bodyB;
  // Bodies resting on the joint's support must be awake to move once it is gone.
  bodyA->SetAwake(true);
  bodyB->SetAwake(true);

  JointEdgeList::Unlink(&j->m_edgeA, &bodyA->m_jointList);
  JointEdgeList::Unlink(&j->m_edgeB, &bodyB->m_jointList);
  j->m_edgeA.prev = j->m_edgeA.next = nullptr;
  j->m_edgeB.prev = j->m_edgeB.next = nullptr;

  b2Joint::Destroy(j, &m_blockAllocator);

  b2Assert(m_jointCount > 0);
  --m_jointCount;

  if (!collideConnected) {
    FlagContactsBetween(bodyA, bodyB);
    // The joint's bodies may rest overlapping, their proxies never moving again: pair them
    // afresh before the next step so the contacts the joint suppressed come back then.
    RepairProxies(bodyB);
  }
}

// Returns the first gear joint in the list that couples the given joint or moves the given body.
// Either argument may be null, which skips its test.
b2Joint* b2World::FindGearJoint(const b2Joint* joint, const b2Body* body) {
  for (b2Joint* j = m_jointList; j; j = j->m_next) {
    if (j->m_type != e_gearJoint) continue;
    auto* gear = static_cast<b2GearJoint*>(j);
    if ((joint && gear->Couples(joint)) || (body && gear->Moves(body))) return j;
  }
  return nullptr;
}

void b2World::Step(float32 dt, int32 velocityIterations, int32 positionIterations) {
  b2Timer stepTimer;

  // Fixtures made since the last step get their contacts before this step collides.
  if (m_flags & e_newFixture) {
    // Runs before the lock is set, and the flag is cleared so that steps without new fixtures skip
    // the search.
    m_contactManager.FindNewContacts();
    m_flags &= ~e_newFixture;
  }

  m_flags |= e_locked;

  b2TimeStep step;
  step.dt = dt;
  step.velocityIterations = velocityIterations;
  step.positionIterations = positionIterations;
  step.inv_dt = dt > 0.0f ? 1.0f / dt : 0.0f;
  // Compares this step with the last one of positive length: after 1/60 s, a step of 1/30 s gives
  // 60 / 30 = 2.
  step.dtRatio = m_inv_dt0 * dt;
  step.warmStarting = m_warmStarting;

  {
    b2Timer timer;
    m_contactManager.Collide();
    m_profile.collide = timer.GetMilliseconds();
  }
  // A step of zero length still updates contacts above but moves nothing.
  if (m_stepComplete && step.dt > 0.0f) {
    b2Timer timer;
    m_particleSystem.Solve(step);
    Solve(step);
    m_profile.solve = timer.GetMilliseconds();
  }
  if (m_continuousPhysics && step.dt > 0.0f) {
    b2Timer timer;
    SolveTOI(step);
    m_profile.solveTOI = timer.GetMilliseconds();
  }
  // A zero-length step keeps the earlier value, so the next real step can still scale its
  // warm-start impulses.
  if (step.dt > 0.0f) m_inv_dt0 = step.inv_dt;
  if (m_flags & e_clearForces) ClearForces();

  m_flags &= ~e_locked;
  m_profile.step = stepTimer.GetMilliseconds();
}

void b2World::ClearForces() {
  for (b2Body* body = m_bodyList; body; body = body->GetNext()) {
    body->m_force.SetZero();
    body->m_torque = 0.0f;
  }
}

void b2World::QueryAABB(b2QueryCallback* callback, const b2AABB& aabb) const {
  QueryWrapper wrapper{&m_contactManager.m_broadPhase, callback};
  m_contactManager.m_broadPhase.Query(&wrapper, aabb);
  m_particleSystem.QueryAABB(callback, aabb);
}

void b2World::RayCast(b2RayCastCallback* callback, const b2Vec2& point1, const b2Vec2& point2) const {
  RayCastWrapper wrapper{&m_contactManager.m_broadPhase, callback};
  b2RayCastInput input;
  input.maxFraction = 1.0f;
  input.p1 = point1;
  input.p2 = point2;
  m_contactManager.m_broadPhase.RayCast(&wrapper, input);
  // Particles are tested over the full segment, whatever limit the fixture callbacks left behind.
  m_particleSystem.RayCast(callback, point1, point2);
}

void b2World::ShiftOrigin(const b2Vec2& newOrigin) {
  if (IsLocked()) return;
  for (b2Body* b = m_bodyList; b; b = b->m_next) {
    // The transform and both ends of the sweep move together; shifting just one would make
    // interpolated positions jump.
    b->m_xf.p -= newOrigin;
    b->m_sweep.c0 -= newOrigin;
    b->m_sweep.c -= newOrigin;
  }
  for (b2Joint* j = m_jointList; j; j = j->m_next) j->ShiftOrigin(newOrigin);
  m_contactManager.m_broadPhase.ShiftOrigin(newOrigin);
}

void b2World::Dump() {
  if (IsLocked()) return;

  b2Log("b2Vec2 g(%.15lef, %.15lef);\n", (double)m_gravity.x, (double)m_gravity.y);
  b2Log("m_world->SetGravity(g);\n");
  b2Log("b2Body** bodies = (b2Body**)b2Alloc(%d * sizeof(b2Body*));\n", m_bodyCount);
  b2Log("b2Joint** joints = (b2Joint**)b2Alloc(%d * sizeof(b2Joint*));\n", m_jointCount);

  int32 i = 0;
  for (b2Body* b = m_bodyList; b; b = b->m_next) {
    // Reuses the island index as the body's number in the dump, which joints can then refer to.
    // The joints are numbered the same way below, before any is written, so a gear can name its
    // joints by index.
    b->m_islandIndex = i++;
    b->Dump();
  }

  i = 0;
  for (b2Joint* j = m_jointList; j; j = j->m_next) j->m_index = i++;

  // A gear joint's definition names the joints it couples, so they come first.
  for (bool gears : {false, true}) {
    for (b2Joint* j = m_jointList; j; j = j->m_next) {
      // The first pass writes the ordinary joints and the second the gears; their numbers still
      // follow list order, not output order.
      if ((j->m_type == e_gearJoint) != gears) continue;
      b2Log("{\n");
      j->Dump();
      b2Log("}\n");
    }
  }

  b2Log("b2Free(joints);\n");
  b2Log("b2Free(bodies);\n");
  b2Log("joints = NULL;\n");
  b2Log("bodies = NULL;\n");
}

}  // namespace PhysicsEngine
