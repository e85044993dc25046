// The dynamics stages of a world step: the islands of the awake bodies, solved one by one,
// then continuous collision, which moves pairs back to their first time of impact and
// solves them there with a sub-step of the remaining time.
#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/island.h"
#include "physics/engine/time_of_impact.h"
#include "physics/engine/timer.h"
#include "physics/engine/world.h"

namespace PhysicsEngine {

namespace {

// A contact stops taking part in the time-of-impact search after this many sub-steps.
constexpr int32 kMaxSubSteps = 8;
// The time-of-impact island's room; further contacts wait for the next step.
constexpr int32 kMaxTOIBodies = 64;
constexpr int32 kMaxTOIContacts = 32;
constexpr int32 kTOIPositionIterations = 20;

bool HasSensor(b2Contact* c) { return c->m_fixtureA->IsSensor() || c->m_fixtureB->IsSensor(); }

}  // namespace

void b2World::Solve(const b2TimeStep& step) {
  for (b2Body* b = m_bodyList; b; b = b->m_next) b->m_xf0 = b->m_xf;

  m_profile.solveInit = 0.0f;
  m_profile.solveVelocity = 0.0f;
  m_profile.solvePosition = 0.0f;

  b2Island island(m_bodyCount, m_contactManager.m_contactCount, m_jointCount, &m_stackAllocator,
                  m_contactManager.m_contactListener);

  for (b2Body* b = m_bodyList; b; b = b->m_next) b->m_flags &= ~b2Body::e_islandFlag;
  for (b2Contact* c = m_contactManager.m_contactList; c; c = c->m_next) c->m_flags &= ~b2Contact::e_islandFlag;
  for (b2Joint* j = m_jointList; j; j = j->m_next) j->m_islandFlag = false;

  // Depth-first search over the constraint graph; every body is pushed at most once.
  int32 stackSize = m_bodyCount;
  b2Body** stack = (b2Body**)m_stackAllocator.Allocate(stackSize * (int32)sizeof(b2Body*));
  for (b2Body* seed = m_bodyList; seed; seed = seed->m_next) {
    if (seed->m_flags & b2Body::e_islandFlag) continue;
    if (!seed->IsAwake() || !seed->IsActive()) continue;
    // A static body is never a seed: islands do not spread through it.
    if (seed->GetType() == b2_staticBody) continue;

    island.Clear();
    int32 stackCount = 0;
    stack[stackCount++] = seed;
    seed->m_flags |= b2Body::e_islandFlag;

    while (stackCount > 0) {
      b2Body* b = stack[--stackCount];
      b2Assert(b->IsActive());
      island.Add(b);
      b->SetAwake(true);
      if (b->GetType() == b2_staticBody) continue;

      for (b2ContactEdge* ce = b->m_contactList; ce; ce = ce->next) {
        b2Contact* contact = ce->contact;
        if (contact->m_flags & b2Contact::e_islandFlag) continue;
        if (!contact->IsEnabled() || !contact->IsTouching()) continue;
        if (HasSensor(contact)) continue;

        island.Add(contact);
        contact->m_flags |= b2Contact::e_islandFlag;

        b2Body* other = ce->other;
        if (other->m_flags & b2Body::e_islandFlag) continue;
        b2Assert(stackCount < stackSize);
        stack[stackCount++] = other;
        other->m_flags |= b2Body::e_islandFlag;
      }

      for (b2JointEdge* je = b->m_jointList; je; je = je->next) {
        if (je->joint->m_islandFlag) continue;
        b2Body* other = je->other;
        if (!other->IsActive()) continue;

        island.Add(je->joint);
        je->joint->m_islandFlag = true;

        if (other->m_flags & b2Body::e_islandFlag) continue;
        b2Assert(stackCount < stackSize);
        stack[stackCount++] = other;
        other->m_flags |= b2Body::e_islandFlag;
      }
    }

    b2Profile profile;
    island.Solve(&profile, step, m_gravity, m_allowSleep);
    m_profile.solveInit += profile.solveInit;
    m_profile.solveVelocity += profile.solveVelocity;
    m_profile.solvePosition += profile.solvePosition;

    // Static bodies may join other islands of this step.
    for (int32 i = 0; i < island.m_bodyCount; ++i) {
      b2Body* b = island.m_bodies[i];
      if (b->GetType() == b2_staticBody) b->m_flags &= ~b2Body::e_islandFlag;
    }
  }
  m_stackAllocator.Free(stack);

  {
    b2Timer timer;
    for (b2Body* b = m_bodyList; b; b = b->GetNext()) {
      if ((b->m_flags & b2Body::e_islandFlag) == 0) continue;
      if (b->GetType() == b2_staticBody) continue;
      b->SynchronizeFixtures();
    }
    m_contactManager.FindNewContacts();
    m_profile.broadphase = timer.GetMilliseconds();
  }
}

void b2World::SolveTOI(const b2TimeStep& step) {
  b2Island island(kMaxTOIBodies, kMaxTOIContacts, 0, &m_stackAllocator, m_contactManager.m_contactListener);

  if (m_stepComplete) {
    for (b2Body* b = m_bodyList; b; b = b->m_next) {
      b->m_flags &= ~b2Body::e_islandFlag;
      b->m_sweep.alpha0 = 0.0f;
    }
    for (b2Contact* c = m_contactManager.m_contactList; c; c = c->m_next) {
      c->m_flags &= ~(b2Contact::e_toiFlag | b2Contact::e_islandFlag);
      c->m_toiCount = 0;
      c->m_toi = 1.0f;
    }
  }

  // Each pass handles the earliest time of impact left in the step.
  for (;;) {
    b2Contact* minContact = nullptr;
    float32 minAlpha = 1.0f;

    for (b2Contact* c = m_contactManager.m_contactList; c; c = c->m_next) {
      if (!c->IsEnabled()) continue;
      if (c->m_toiCount > kMaxSubSteps) continue;

      float32 alpha = 1.0f;
      if (c->m_flags & b2Contact::e_toiFlag) {
        alpha = c->m_toi;
      } else {
        if (HasSensor(c)) continue;
        b2Fixture* fA = c->GetFixtureA();
        b2Fixture* fB = c->GetFixtureB();
        b2Body* bA = fA->GetBody();
        b2Body* bB = fB->GetBody();
        b2BodyType typeA = bA->m_type;
        b2BodyType typeB = bB->m_type;
        b2Assert(typeA == b2_dynamicBody || typeB == b2_dynamicBody);

        bool activeA = bA->IsAwake() && typeA != b2_staticBody;
        bool activeB = bB->IsAwake() && typeB != b2_staticBody;
        if (!activeA && !activeB) continue;

        // Two plain dynamic bodies are left to the discrete solve.
        bool collideA = bA->IsBullet() || typeA != b2_dynamicBody;
        bool collideB = bB->IsBullet() || typeB != b2_dynamicBody;
        if (!collideA && !collideB) continue;

        // Both sweeps must start at the same fraction of the step.
        float32 alpha0 = bA->m_sweep.alpha0;
        if (bA->m_sweep.alpha0 < bB->m_sweep.alpha0) {
          alpha0 = bB->m_sweep.alpha0;
          bA->m_sweep.Advance(alpha0);
        } else if (bB->m_sweep.alpha0 < bA->m_sweep.alpha0) {
          alpha0 = bA->m_sweep.alpha0;
          bB->m_sweep.Advance(alpha0);
        }
        b2Assert(alpha0 < 1.0f);

        b2TOIInput input;
        input.proxyA.Set(fA->GetShape(), c->GetChildIndexA());
        input.proxyB.Set(fB->GetShape(), c->GetChildIndexB());
        input.sweepA = bA->m_sweep;
        input.sweepB = bB->m_sweep;
        input.tMax = 1.0f;

        b2TOIOutput output;
        b2TimeOfImpact(&output, &input);

        float32 beta = output.t;
        if (output.state == b2TOIOutput::e_touching) {
          alpha = b2Min(alpha0 + (1.0f - alpha0) * beta, 1.0f);
        } else {
          alpha = 1.0f;
        }

        c->m_toi = alpha;
        c->m_flags |= b2Contact::e_toiFlag;
      }

      if (alpha < minAlpha) {
        minContact = c;
        minAlpha = alpha;
      }
    }

    if (minContact == nullptr || 1.0f - 10.0f * b2_epsilon < minAlpha) {
      m_stepComplete = true;
      break;
    }

    b2Fixture* fA = minContact->GetFixtureA();
    b2Fixture* fB = minContact->GetFixtureB();
    b2Body* bA = fA->GetBody();
    b2Body* bB = fB->GetBody();

    b2Sweep backup1 = bA->m_sweep;
    b2Sweep backup2 = bB->m_sweep;
    bA->Advance(minAlpha);
    bB->Advance(minAlpha);

    minContact->Update(m_contactManager.m_contactListener);
    minContact->m_flags &= ~b2Contact::e_toiFlag;
    ++minContact->m_toiCount;

    if (!minContact->IsEnabled() || !minContact->IsTouching()) {
      // Disabled by the listener or not touching after all: back to where they were.
      minContact->SetEnabled(false);
      bA->m_sweep = backup1;
      bB->m_sweep = backup2;
      bA->SynchronizeTransform();
      bB->SynchronizeTransform();
      continue;
    }

    bA->SetAwake(true);
    bB->SetAwake(true);

    island.Clear();
    island.Add(bA);
    island.Add(bB);
    island.Add(minContact);
    bA->m_flags |= b2Body::e_islandFlag;
    bB->m_flags |= b2Body::e_islandFlag;
    minContact->m_flags |= b2Contact::e_islandFlag;

    // The contacts of the impact bodies with static bodies (and with anything for a bullet).
    b2Body* bodies[2] = {bA, bB};
    for (b2Body* body : bodies) {
      if (body->m_type != b2_dynamicBody) continue;
      for (b2ContactEdge* ce = body->m_contactList; ce; ce = ce->next) {
        if (island.m_bodyCount == island.m_bodyCapacity) break;
        if (island.m_contactCount == island.m_contactCapacity) break;

        b2Contact* contact = ce->contact;
        if (contact->m_flags & b2Contact::e_islandFlag) continue;

        b2Body* other = ce->other;
        if (other->m_type == b2_dynamicBody && !body->IsBullet() && !other->IsBullet()) continue;
        if (HasSensor(contact)) continue;

        b2Sweep backup = other->m_sweep;
        if ((other->m_flags & b2Body::e_islandFlag) == 0) other->Advance(minAlpha);

        contact->Update(m_contactManager.m_contactListener);
        if (!contact->IsEnabled() || !contact->IsTouching()) {
          other->m_sweep = backup;
          other->SynchronizeTransform();
          continue;
        }

        contact->m_flags |= b2Contact::e_islandFlag;
        island.Add(contact);

        if (other->m_flags & b2Body::e_islandFlag) continue;
        other->m_flags |= b2Body::e_islandFlag;
        if (other->m_type != b2_staticBody) other->SetAwake(true);
        island.Add(other);
      }
    }

    b2TimeStep subStep;
    subStep.dt = (1.0f - minAlpha) * step.dt;
    subStep.inv_dt = 1.0f / subStep.dt;
    subStep.dtRatio = 1.0f;
    subStep.positionIterations = kTOIPositionIterations;
    subStep.velocityIterations = step.velocityIterations;
    subStep.warmStarting = false;
    island.SolveTOI(subStep, bA->m_islandIndex, bB->m_islandIndex);

    // The bodies moved: their fixtures, and the cached times of their contacts, are stale.
    for (int32 i = 0; i < island.m_bodyCount; ++i) {
      b2Body* body = island.m_bodies[i];
      body->m_flags &= ~b2Body::e_islandFlag;
      if (body->m_type != b2_dynamicBody) continue;
      body->SynchronizeFixtures();
      for (b2ContactEdge* ce = body->m_contactList; ce; ce = ce->next)
        ce->contact->m_flags &= ~(b2Contact::e_toiFlag | b2Contact::e_islandFlag);
    }

    // New contacts of the moved proxies join the search right away.
    m_contactManager.FindNewContacts();

    if (m_subStepping) {
      m_stepComplete = false;
      break;
    }
  }
}

}  // namespace PhysicsEngine
