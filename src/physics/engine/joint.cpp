/*
 * Turns a joint definition into a live joint and back into free memory through one mutable table
 * indexed by joint type. Create and Destroy both look up the same row, so the size given back
 * matches the size taken only while that row stays unchanged. The remaining code serves the joint
 * kinds themselves: copying body data for the solver, computing soft constraint terms and logging
 * definitions.
 */
#include "physics/engine/joint.h"

#include "physics/engine/block_allocator.h"
#include "physics/engine/body.h"
#include "physics/engine/distance_rope_weld_joint.h"
#include "physics/engine/friction_motor_joint.h"
#include "physics/engine/prismatic_joint.h"
#include "physics/engine/pulley_gear_mouse_joint.h"
#include "physics/engine/revolute_joint.h"
#include "physics/engine/wheel_joint.h"

namespace PhysicsEngine {

namespace {

template <class Kind>
constexpr b2JointKind KindRow() {
  return {(int32)sizeof(Kind), Kind::Construct};
}

// By b2JointType; row 0 names no kind.
b2JointKind s_kinds[e_jointTypeCount] = {
    {},
    KindRow<b2RevoluteJoint>(),
    KindRow<b2PrismaticJoint>(),
    KindRow<b2DistanceJoint>(),
    KindRow<b2PulleyJoint>(),
    KindRow<b2MouseJoint>(),
    KindRow<b2GearJoint>(),
    KindRow<b2WheelJoint>(),
    KindRow<b2WeldJoint>(),
    KindRow<b2FrictionJoint>(),
    KindRow<b2RopeJoint>(),
    KindRow<b2MotorJoint>(),
};

// The kind's row, or null (reported as "false") for a type without one.
const b2JointKind* KindOf(b2JointType type) {
  // The range tests come first and short-circuit, so an out-of-range type never indexes the table.
  bool known = e_revoluteJoint <= type && type <= e_motorJoint && s_kinds[type].construct != nullptr;
  if (!known) {
    b2Assert(false);
    return nullptr;
  }
  return &s_kinds[type];
}

}  // namespace

b2JointKind b2Joint::SetKind(b2JointType type, const b2JointKind& kind) {
  // Refused without a report, unlike KindOf; the empty row returned looks the same as replacing an
  // empty one.
  if (type <= e_unknownJoint || type >= e_jointTypeCount) return {};
  b2JointKind previous = s_kinds[type];
  s_kinds[type] = kind;
  return previous;
}

b2Joint* b2Joint::Create(const b2JointDef* def, b2BlockAllocator* allocator) {
  const b2JointKind* kind = KindOf(def->type);
  if (kind == nullptr) return nullptr;
  void* mem = allocator->Allocate(kind->size);
  return kind->construct(mem, def);
}

void b2Joint::Destroy(b2Joint* joint, b2BlockAllocator* allocator) {
  // Looked up before the destructor runs, because m_type can't be read afterwards.
  const b2JointKind* kind = KindOf(joint->m_type);
  if (kind == nullptr) return;
  // The virtual call runs the concrete kind's destructor; the block itself goes back to the
  // allocator, so delete must not be used.
  joint->~b2Joint();
  allocator->Free(joint, kind->size);
}

b2Joint::b2Joint(const b2JointDef* def)
    : m_type(def->type),
      m_bodyA(def->bodyA),
      m_bodyB(def->bodyB),
      m_collideConnected(def->collideConnected),
      m_userData(def->userData) {
  b2Assert(def->bodyA != def->bodyB);
}

b2Softness b2Soften(float32 mass, float32 frequencyHz, float32 dampingRatio, float32 h) {
  float32 omega = b2_twoPi * frequencyHz;
  float32 d = 2.0f * mass * dampingRatio * omega;
  b2Softness s;
  s.h = h;
  s.k = mass * omega * omega;
  // Holds the denominator until the next line inverts it. With mass 1, omega 2, damping ratio 0.5
  // and h 0.5, d is 2 and k is 4, so 0.5 * (2 + 0.5 * 4) = 2 and gamma ends as 0.5. Zero frequency
  // gives 0, and so no bias.
  s.gamma = h * (d + h * s.k);
  s.gamma = s.gamma != 0.0f ? 1.0f / s.gamma : 0.0f;
  return s;
}

void b2JointBodyCache::CacheBodies(const b2Body* bodyA, const b2Body* bodyB) {
  m_indexA = bodyA->m_islandIndex;
  m_indexB = bodyB->m_islandIndex;
  m_localCenterA = bodyA->m_sweep.localCenter;
  m_localCenterB = bodyB->m_sweep.localCenter;
  m_invMassA = bodyA->m_invMass;
  m_invMassB = bodyB->m_invMass;
  m_invIA = bodyA->m_invI;
  m_invIB = bodyB->m_invI;
}

bool b2Joint::IsActive() const { return m_bodyA->IsActive() && m_bodyB->IsActive(); }

void b2Joint::WakeBodies() {
  m_bodyA->SetAwake(true);
  m_bodyB->SetAwake(true);
}

void b2Joint::DumpHead(const char* defName) {
  b2Log("  %s jd;\n", defName);
  // The body's island index is printed as its subscript, so it must hold the dump's body numbering
  // at this point.
  b2Log("  jd.bodyA = bodies[%d];\n", m_bodyA->m_islandIndex);
  b2Log("  jd.bodyB = bodies[%d];\n", m_bodyB->m_islandIndex);
  b2Log("  jd.collideConnected = bool(%d);\n", m_collideConnected);
}

void b2Joint::DumpTail() { b2Log("  joints[%d] = m_world->CreateJoint(&jd);\n", m_index); }

void b2Joint::Dump() { b2Log("// Dump is not supported for this joint type.\n"); }

}  // namespace PhysicsEngine
