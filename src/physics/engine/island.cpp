/*
 * Advances a group of connected bodies through a step by copying their state into flat position
 * and velocity arrays, letting the solvers work on those, and copying the result back. A full
 * solve applies forces, iterates on velocities, moves the bodies, corrects positions, then reports
 * and considers sleep. The time-of-impact solve corrects positions first and then handles
 * velocities, with contacts only. Contacts and joints share the same arrays, so each sees the
 * others' changes at once. Bodies, contacts and joints must be added before either solve.
 */
#include "physics/engine/island.h"

#include "physics/engine/body.h"
#include "physics/engine/contact.h"
#include "physics/engine/contact_solver.h"
#include "physics/engine/joint.h"
#include "physics/engine/stack_allocator.h"
#include "physics/engine/timer.h"
#include "physics/engine/world_callbacks.h"

namespace PhysicsEngine {

// Takes raw arrays sized by the three capacities. The Add methods don't check them, so the caller
// must pass upper bounds for what it will add.
b2Island::b2Island(int32 bodyCapacity, int32 contactCapacity, int32 jointCapacity, b2StackAllocator* allocator,
                   b2ContactListener* listener)
    : m_allocator(allocator),
      m_listener(listener),
      m_bodyCapacity(bodyCapacity),
      m_contactCapacity(contactCapacity),
      m_jointCapacity(jointCapacity) {
  m_bodies = (b2Body**)m_allocator->Allocate(bodyCapacity * (int32)sizeof(b2Body*));
  m_contacts = (b2Contact**)m_allocator->Allocate(contactCapacity * (int32)sizeof(b2Contact*));
  m_joints = (b2Joint**)m_allocator->Allocate(jointCapacity * (int32)sizeof(b2Joint*));
  m_velocities = (b2Velocity*)m_allocator->Allocate(bodyCapacity * (int32)sizeof(b2Velocity));
  m_positions = (b2Position*)m_allocator->Allocate(bodyCapacity * (int32)sizeof(b2Position));
}

b2Island::~b2Island() {
  // A stack allocator needs frees in the reverse order of allocation; a new array in the
  // constructor needs its matching place here.
  m_allocator->Free(m_positions);
  m_allocator->Free(m_velocities);
  m_allocator->Free(m_joints);
  m_allocator->Free(m_contacts);
  m_allocator->Free(m_bodies);
}

// The index is the slot the body takes: the first body gets 0, the next 1. Joining another island
// overwrites it, so it holds only for the island filled last.
void b2Island::Add(b2Body* body) {
  body->m_islandIndex = m_bodyCount;
  m_bodies[m_bodyCount++] = body;
}

void b2Island::IntegratePositions(float32 h) {
  for (int32 i = 0; i < m_bodyCount; ++i) {
    b2Vec2 c = m_positions[i].c;
    float32 a = m_positions[i].a;
    b2Vec2 v = m_velocities[i].v;
    float32 w = m_velocities[i].w;

    // Caps keep a wild velocity from carrying a body across the world in one step.
    b2Vec2 translation = h * v;
    // Scaling the velocity, not just the move, keeps the two consistent: a translation of twice
    // the cap halves v, and the direction is kept.
    if (b2Dot(translation, translation) > b2_maxTranslationSquared) {
      float32 ratio = b2_maxTranslation / translation.Length();
      v *= ratio;
    }
    float32 rotation = h * w;
    if (rotation * rotation > b2_maxRotationSquared) {
      // The absolute value keeps the ratio positive, so w keeps its sense of rotation.
      float32 ratio = b2_maxRotation / std::fabs(rotation);
      w *= ratio;
    }

    c += h * v;
    a += h * w;

    m_positions[i].c = c;
    m_positions[i].a = a;
    // The capped velocities are stored too, so the bodies leave the step with them.
    m_velocities[i].v = v;
    m_velocities[i].w = w;
  }
}

void b2Island::StoreBodies() {
  for (int32 i = 0; i < m_bodyCount; ++i) {
    b2Body* body = m_bodies[i];
    body->m_sweep.c = m_positions[i].c;
    body->m_sweep.a = m_positions[i].a;
    body->m_linearVelocity = m_velocities[i].v;
    body->m_angularVelocity = m_velocities[i].w;
    // Must follow the sweep assignments, since the transform is brought into line with the new
    // centre and angle.
    body->SynchronizeTransform();
  }
}

void b2Island::Solve(b2Profile* profile, const b2TimeStep& step, const b2Vec2& gravity, bool allowSleep) {
  b2Timer timer;
  float32 h = step.dt;

  for (int32 i = 0; i < m_bodyCount; ++i) {
    b2Body* b = m_bodies[i];
    b2Vec2 c = b->m_sweep.c;
    float32 a = b->m_sweep.a;
    b2Vec2 v = b->m_linearVelocity;
    float32 w = b->m_angularVelocity;

    // Keeps the pose at the start of the step before anything moves, so the sweep spans the motion
    // from c0, a0 to the solved c, a.
    b->m_sweep.c0 = b->m_sweep.c;
    b->m_sweep.a0 = b->m_sweep.a;

    // Static and kinematic bodies skip forces, gravity and damping, and enter the solver with the
    // velocity they had.
    if (b->m_type == b2_dynamicBody) {
      // Gravity is an acceleration and needs no mass; the force is scaled by the inverse mass.
      // With h = 0.1, scale 1, gravity -10, inverse mass 0.5 and force 10, v changes by 0.1 * (-10
      // + 5) = -0.5.
      v += h * (b->m_gravityScale * gravity + b->m_invMass * b->m_force);
      w += h * b->m_invI * b->m_torque;
      // The clamp keeps a large h × damping from reversing the motion and a negative
      // damping from adding speed.
      v *= b2Clamp(1.0f - h * b->m_linearDamping, 0.0f, 1.0f);
      // At h = 1/60 a damping of 6 keeps 0.9 of the speed, while a damping of 90 would give -0.5
      // and is clamped to a full stop.
      w *= b2Clamp(1.0f - h * b->m_angularDamping, 0.0f, 1.0f);
    }

    m_positions[i].c = c;
    m_positions[i].a = a;
    m_velocities[i].v = v;
    m_velocities[i].w = w;
  }

  timer.Reset();

  b2SolverData solverData;
  solverData.step = step;
  solverData.positions = m_positions;
  solverData.velocities = m_velocities;

  b2ContactSolverDef contactSolverDef;
  contactSolverDef.step = step;
  contactSolverDef.contacts = m_contacts;
  contactSolverDef.count = m_contactCount;
  contactSolverDef.positions = m_positions;
  contactSolverDef.velocities = m_velocities;
  contactSolverDef.allocator = m_allocator;

  // As a local, the solver is destroyed when Solve returns, before the island frees its own
  // arrays, which suits the shared stack allocator.
  b2ContactSolver contactSolver(&contactSolverDef);
  contactSolver.InitializeVelocityConstraints();
  if (step.warmStarting) contactSolver.WarmStart();
  // Joints warm start inside this call, after the contacts, so they read velocities that already
  // include the contacts' warm start.
  for (int32 i = 0; i < m_jointCount; ++i) m_joints[i]->InitVelocityConstraints(solverData);
  profile->solveInit = timer.GetMilliseconds();

  timer.Reset();
  for (int32 i = 0; i < step.velocityIterations; ++i) {
    // Joints go first so that contacts have the last word in each iteration; when the two
    // conflict, the remaining error falls more on the joints.
    for (int32 j = 0; j < m_jointCount; ++j) m_joints[j]->SolveVelocityConstraints(solverData);
    contactSolver.SolveVelocityConstraints();
  }
  // Saves the final impulses with the contacts, for the next step's warm start.
  contactSolver.StoreImpulses();
  profile->solveVelocity = timer.GetMilliseconds();

  // Moves the bodies with the solved velocities before the position iterations, which then correct
  // the error left at the new poses.
  IntegratePositions(h);

  timer.Reset();
  // Stays false if the iterations run out, or if there are none, and the island then can't fall
  // asleep in this step.
  bool positionSolved = false;
  for (int32 i = 0; i < step.positionIterations; ++i) {
    bool contactsOkay = contactSolver.SolvePositionConstraints();
    // Every joint corrects its error in every iteration, whatever the others answer.
    bool jointsOkay = true;
    for (int32 j = 0; j < m_jointCount; ++j) {
      bool jointOkay = m_joints[j]->SolvePositionConstraints(solverData);
      jointsOkay = jointsOkay && jointOkay;
    }
    if (contactsOkay && jointsOkay) {
      positionSolved = true;
      break;
    }
  }

  // Must precede the report and the sleep test: the listener then finds the bodies in their solved
  // state, and the test reads velocities from the bodies, not the arrays.
  StoreBodies();
  profile->solvePosition = timer.GetMilliseconds();

  Report(contactSolver);

  if (allowSleep) {
    float32 minSleepTime = b2_maxFloat;
    const float32 linTolSqr = b2_linearSleepTolerance * b2_linearSleepTolerance;
    const float32 angTolSqr = b2_angularSleepTolerance * b2_angularSleepTolerance;

    for (int32 i = 0; i < m_bodyCount; ++i) {
      b2Body* b = m_bodies[i];
      // Static bodies don't move and must not influence the island's sleep time.
      if (b->GetType() == b2_staticBody) continue;
      // The least rested body decides: times of 0.7 and 0.2 give 0.2. One body that is too fast or
      // may not sleep brings the minimum to 0 for the whole island.
      if ((b->m_flags & b2Body::e_autoSleepFlag) == 0 || b->m_angularVelocity * b->m_angularVelocity > angTolSqr ||
          b2Dot(b->m_linearVelocity, b->m_linearVelocity) > linTolSqr) {
        b->m_sleepTime = 0.0f;
        minSleepTime = 0.0f;
      } else {
        b->m_sleepTime += h;
        minSleepTime = b2Min(minSleepTime, b->m_sleepTime);
      }
    }

    // An island sleeps as a whole, and only once its positions have settled.
    if (minSleepTime >= b2_timeToSleep && positionSolved) {
      for (int32 i = 0; i < m_bodyCount; ++i) m_bodies[i]->SetAwake(false);
    }
  }
}

// Resolves an impact between the bodies at the two island indices. Forces, damping, joints and
// sleep play no part, and c0 and a0 of any other body in the island stay as they were.
void b2Island::SolveTOI(const b2TimeStep& subStep, int32 toiIndexA, int32 toiIndexB) {
  b2Assert(toiIndexA < m_bodyCount);
  b2Assert(toiIndexB < m_bodyCount);

  for (int32 i = 0; i < m_bodyCount; ++i) {
    b2Body* b = m_bodies[i];
    m_positions[i].c = b->m_sweep.c;
    m_positions[i].a = b->m_sweep.a;
    m_velocities[i].v = b->m_linearVelocity;
    m_velocities[i].w = b->m_angularVelocity;
  }

  b2ContactSolverDef contactSolverDef;
  contactSolverDef.contacts = m_contacts;
  contactSolverDef.count = m_contactCount;
  contactSolverDef.allocator = m_allocator;
  contactSolverDef.step = subStep;
  contactSolverDef.positions = m_positions;
  contactSolverDef.velocities = m_velocities;
  b2ContactSolver contactSolver(&contactSolverDef);

  for (int32 i = 0; i < subStep.positionIterations; ++i) {
    // Stops early once the solver answers that the overlap is resolved well enough.
    if (contactSolver.SolveTOIPositionConstraints(toiIndexA, toiIndexB)) break;
  }

  // The corrected positions are the two bodies' new safe start.
  m_bodies[toiIndexA]->m_sweep.c0 = m_positions[toiIndexA].c;
  m_bodies[toiIndexA]->m_sweep.a0 = m_positions[toiIndexA].a;
  m_bodies[toiIndexB]->m_sweep.c0 = m_positions[toiIndexB].c;
  m_bodies[toiIndexB]->m_sweep.a0 = m_positions[toiIndexB].a;

  // No warm start: the sub-step's impulses are unrelated to the step's.
  contactSolver.InitializeVelocityConstraints();
  // These impulses aren't stored back to the contacts, so those saved by the full step remain for
  // the next warm start.
  for (int32 i = 0; i < subStep.velocityIterations; ++i) contactSolver.SolveVelocityConstraints();

  // Runs after the new sweep starts are recorded, because it moves the same array entries on by
  // the sub-step's time.
  IntegratePositions(subStep.dt);

  StoreBodies();

  Report(contactSolver);
}

void b2Island::Report(const b2ContactSolver& solver) {
  if (m_listener == nullptr) return;
  for (int32 i = 0; i < m_contactCount; ++i) {
    b2Contact* c = m_contacts[i];
    // The solver was built from m_contacts in this order, so constraint i belongs to contact i.
    const b2ContactVelocityConstraint* vc = solver.m_velocityConstraints + i;
    b2ContactImpulse impulse;
    impulse.count = vc->pointCount;
    for (int32 j = 0; j < vc->pointCount; ++j) {
      impulse.normalImpulses[j] = vc->points[j].normalImpulse;
      impulse.tangentImpulses[j] = vc->points[j].tangentImpulse;
    }
    // The impulse record is a local of this loop pass, so a listener must copy what it wants to
    // keep; only the first count entries are filled.
    m_listener->PostSolve(c, &impulse);
  }
}

}  // namespace PhysicsEngine
