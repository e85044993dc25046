#include "physics/engine/joint.h"

#include "physics/engine/block_allocator.h"
#include "physics/engine/body.h"

namespace PhysicsEngine {

namespace {

b2JointKind s_kinds[e_jointTypeCount];

// The kind's row, or null (reported as "false") for a type without one.
const b2JointKind* KindOf(b2JointType type) {
  bool known = e_revoluteJoint <= type && type <= e_motorJoint && s_kinds[type].construct != nullptr;
  if (!known) {
    b2Assert(false);
    return nullptr;
  }
  return &s_kinds[type];
}

}  // namespace

b2JointKind b2Joint::SetKind(b2JointType type, const b2JointKind& kind) {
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
  const b2JointKind* kind = KindOf(joint->m_type);
  if (kind == nullptr) return;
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

bool b2Joint::IsActive() const { return m_bodyA->IsActive() && m_bodyB->IsActive(); }

void b2Joint::Dump() { b2Log("// Dump is not supported for this joint type.\n"); }

}  // namespace PhysicsEngine
