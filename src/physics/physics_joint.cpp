// The joints scripts make between two bodies, addressed by id through one process-wide table.
#include <memory>
#include <unordered_map>

#include "physics/engine/body.h"
#include "physics/engine/distance_rope_weld_joint.h"
#include "physics/engine/friction_motor_joint.h"
#include "physics/engine/prismatic_joint.h"
#include "physics/engine/pulley_gear_mouse_joint.h"
#include "physics/engine/revolute_joint.h"
#include "physics/engine/wheel_joint.h"
#include "physics/physics_assert.h"
#include "physics/physics_world.h"
#include "value/args.h"

using namespace PhysicsEngine;

namespace {

// byId owns the records, so that even an exit which skips the shutdown frees them.
struct JointTable {
  // Owns the records. Ids come from counter, which only goes up, so a stale id never reaches a
  // newer joint.
  std::unordered_map<int32_t, std::unique_ptr<PhysicsJointRecord>> byId;
  // Reverse index with borrowed pointers. An entry must go before its engine joint is freed, since
  // the engine could reuse that address for another joint.
  std::unordered_map<const b2Joint*, PhysicsJointRecord*> byJoint;
  int32_t counter = 0;
};

// Built on first use, so it doesn't depend on the order in which static objects are initialised.
JointTable& Table() {
  static JointTable table;
  return table;
}

// Declared early because DeleteRecord and DestroyEngineJoint call each other: destroying a joint
// may first have to delete the records of its gears.
void DestroyEngineJoint(b2Joint* joint);

// Gear joints coupling the joint go first: they hold pointers to it.
// Takes the record out of the table; a built-in may still hold it, so it is freed later and
// holds no joint meanwhile.
void RetireRecord(PhysicsJointRecord* record) {
  JointTable& t = Table();
  // Must come before the next line, which clears the pointer used as the key.
  t.byJoint.erase(record->joint);
  record->joint = nullptr;
  auto it = t.byId.find(record->id);
  Builtin_DeferDelete(it->second.release());
  t.byId.erase(it);
}

// The joint is saved first because RetireRecord nulls it in the record. With the record already
// out of both maps, nothing can look it up while the engine joint is being destroyed.
void DeleteRecord(PhysicsJointRecord* record) {
  b2Joint* joint = record->joint;
  RetireRecord(record);
  DestroyEngineJoint(joint);
}

// Forgets the record of a joint the engine destroys by itself.
void ForgetRecord(const b2Joint* joint) {
  // Joints without a record are passed over, so the caller can hand in any joint of a world.
  if (PhysicsJointRecord* r = JointTable_FindByJoint(joint)) RetireRecord(r);
}

// Each pass removes the gear it found, so the search moves on to the next and ends when none is
// left. A gear with a record goes through DeleteRecord, which retires its id too; one without is
// destroyed directly. The world is read from body A up front, while the joint still exists.
void DestroyEngineJoint(b2Joint* joint) {
  b2World* world = joint->GetBodyA()->GetWorld();
  while (b2Joint* gear = world->FindGearJoint(joint, nullptr)) {
    if (PhysicsJointRecord* r = JointTable_FindByJoint(gear))
      DeleteRecord(r);
    else
      world->DestroyJoint(gear);
  }
  world->DestroyJoint(joint);
  PhysicsAssert_RaisePending();
}

// Entry point for a joint known only by its engine pointer, whether or not it has a record.
void DeleteJoint(b2Joint* joint) {
  if (PhysicsJointRecord* r = JointTable_FindByJoint(joint))
    DeleteRecord(r);
  else
    DestroyEngineJoint(joint);
}

// Only once the joint's kind is known.
template <typename T>
T* As(b2Joint* j) {
  return static_cast<T*>(j);
}

// Both objects must be non-null and have bodies. Sleeping bodies are not simulated, so a new joint
// would otherwise have no effect on them until something else woke them.
void Wake(CPhysicsObject* a, CPhysicsObject* b) {
  a->body->SetAwake(true);
  b->body->SetAwake(true);
}

// Fills the fields common to all joint kinds. Where a definition has an Initialize, this runs
// after it, so the collide flag given here is the one that counts.
void Head(b2JointDef& def, CPhysicsObject* a, CPhysicsObject* b, bool collide) {
  def.userData = nullptr;
  def.bodyA = a->body;
  def.bodyB = b->body;
  def.collideConnected = collide;
}

// Scripts know a joint by its id; -1 stands for a creation that failed.
int32_t Make(CPhysicsWorld* w, const b2JointDef& def) {
  PhysicsJointRecord* r = JointTable_Create(w, &def);
  return r ? r->id : -1;
}

}  // namespace

// The engine joint comes first and the record only if it exists, so a failed creation uses up no
// id and leaves no entry. Ids start at 1.
PhysicsJointRecord* JointTable_Create(CPhysicsWorld* world, const b2JointDef* def) {
  b2Joint* joint = world->world->CreateJoint(def);
  PhysicsAssert_RaisePending();
  if (!joint) return nullptr;
  JointTable& t = Table();
  auto owned = std::make_unique<PhysicsJointRecord>(PhysicsJointRecord{world, joint, ++t.counter});
  // Taken before the move, which leaves owned empty.
  PhysicsJointRecord* r = owned.get();
  t.byId[r->id] = std::move(owned);
  t.byJoint[joint] = r;
  return r;
}

PhysicsJointRecord* JointTable_Find(int32_t id) {
  auto it = Table().byId.find(id);
  if (it == Table().byId.end()) return nullptr;
  Builtin_Pin(it->second.get());
  return it->second.get();
}

// Gives null for a joint that has no record; callers use that to choose between deleting a record
// and destroying a bare joint.
PhysicsJointRecord* JointTable_FindByJoint(const b2Joint* joint) {
  auto it = Table().byJoint.find(joint);
  return it == Table().byJoint.end() ? nullptr : it->second;
}

// The joint is destroyed in its own bodies' engine world, whichever world the caller names.
bool JointTable_Delete(CPhysicsWorld*, int32_t id) {
  PhysicsJointRecord* r = JointTable_Find(id);
  if (!r) return false;
  // Gears coupled to this joint go with it, so one call can invalidate several ids.
  DeleteRecord(r);
  return true;
}

// Drops the records without calling the engine to destroy their joints, and frees them at once
// instead of deferring. The index goes first, so it never points at freed records. The counter
// keeps its value.
void JointTable_DeleteAll() {
  JointTable& t = Table();
  t.byJoint.clear();
  t.byId.clear();
}

// Has to run before the body is destroyed, because the engine then frees the attached joints
// itself and the table would keep dead pointers. Gears go first, as a gear can depend on this body
// through the joints it couples. Both loops ask again from the start each time, since one deletion
// can remove more than one joint.
void JointTable_ReleaseBody(b2Body* body) {
  b2World* world = body->GetWorld();
  while (b2Joint* gear = world->FindGearJoint(nullptr, body)) DeleteJoint(gear);
  while (b2JointEdge* edge = body->GetJointList()) DeleteJoint(edge->joint);
}

// Must run before the engine world is deleted. Forgetting a record changes only the table and not
// the engine's list, so the walk can go on. A record still held by a built-in then has a null
// joint, which the accessors below check for.
void JointTable_ReleaseWorld(CPhysicsWorld* w) {
  if (!w->world) return;
  // The engine world's deletion takes the joints themselves.
  for (b2Joint* j = w->world->GetJointList(); j; j = j->GetNext()) ForgetRecord(j);
}

// Joint kinds without a case here ignore the call, and their bodies are not woken.
void JointTable_EnableMotor(PhysicsJointRecord* r, bool enable) {
  b2Joint* j = r->joint;
  if (!j) return;
  switch (j->GetType()) {
    case e_revoluteJoint:
      j->GetBodyA()->SetAwake(true), j->GetBodyB()->SetAwake(true);
      static_cast<b2RevoluteJoint*>(j)->EnableMotor(enable);
      break;
    case e_prismaticJoint:
      j->GetBodyA()->SetAwake(true), j->GetBodyB()->SetAwake(true);
      static_cast<b2PrismaticJoint*>(j)->EnableMotor(enable);
      break;
    case e_wheelJoint:
      j->GetBodyA()->SetAwake(true), j->GetBodyB()->SetAwake(true);
      static_cast<b2WheelJoint*>(j)->EnableMotor(enable);
      break;
    default:
      break;
  }
}

// A selector that doesn't apply to the joint's kind reads as 0, so a caller can't tell that from a
// real 0. The scale s turns engine lengths back into room units and must not be zero: an anchor at
// 3.2 with s = 0.1 reads as 32.
float JointTable_GetValue(PhysicsJointRecord* r, int32_t selector, float s, int32_t updateSpeed) {
  b2Joint* j = r->joint;
  if (!j) return 0;
  b2JointType type = j->GetType();
  // One engine step lasts 1/updateSpeed seconds, so impulses per step become forces this way.
  float invDt = (float)updateSpeed;
  switch (selector) {
    case 0: return j->GetAnchorA().x / s;
    case 1: return j->GetAnchorA().y / s;
    case 2: return j->GetAnchorB().x / s;
    case 3: return j->GetAnchorB().y / s;
    // With updateSpeed 60, an impulse of 0.5 per step reads as a force of 30.
    case 4: return j->GetReactionForce(invDt).x;
    case 5: return j->GetReactionForce(invDt).y;
    case 6: return j->GetReactionTorque(invDt);
    case 7:
      if (type == e_revoluteJoint) return As<b2RevoluteJoint>(j)->GetMotorSpeed();
      if (type == e_prismaticJoint) return As<b2PrismaticJoint>(j)->GetMotorSpeed();
      if (type == e_wheelJoint) return As<b2WheelJoint>(j)->GetMotorSpeed();
      return 0;
    case 8:
      // Left in the engine's radians, while the limits under 19 and 20 are converted to degrees.
      if (type == e_revoluteJoint) return As<b2RevoluteJoint>(j)->GetJointAngle();
      if (type == e_weldJoint) return As<b2WeldJoint>(j)->GetReferenceAngle();
      return 0;
    case 9:
      if (type == e_revoluteJoint) return As<b2RevoluteJoint>(j)->GetMotorTorque(invDt);
      if (type == e_wheelJoint) return As<b2WheelJoint>(j)->GetMotorTorque(invDt);
      return 0;
    case 10:
      if (type == e_revoluteJoint) return As<b2RevoluteJoint>(j)->GetMaxMotorTorque();
      if (type == e_wheelJoint) return As<b2WheelJoint>(j)->GetMaxMotorTorque();
      return 0;
    case 11:
      if (type == e_prismaticJoint) return As<b2PrismaticJoint>(j)->GetJointTranslation() / s;
      if (type == e_wheelJoint) return As<b2WheelJoint>(j)->GetJointTranslation() / s;
      return 0;
    case 12:
      if (type == e_prismaticJoint) return As<b2PrismaticJoint>(j)->GetJointSpeed();
      if (type == e_wheelJoint) return As<b2WheelJoint>(j)->GetJointSpeed();
      return 0;
    case 13: return type == e_prismaticJoint ? As<b2PrismaticJoint>(j)->GetMotorForce(invDt) : 0;
    case 14: return type == e_prismaticJoint ? As<b2PrismaticJoint>(j)->GetMaxMotorForce() : 0;
    case 15:
      // Selector 15 is the length of a distance joint but the first side of a pulley; 16 is the
      // pulley's second side.
      if (type == e_distanceJoint) return As<b2DistanceJoint>(j)->GetLength() / s;
      if (type == e_pulleyJoint) return As<b2PulleyJoint>(j)->GetLengthA() / s;
      return 0;
    case 16: return type == e_pulleyJoint ? As<b2PulleyJoint>(j)->GetLengthB() / s : 0;
    case 17:
      if (type == e_distanceJoint) return As<b2DistanceJoint>(j)->GetDampingRatio();
      if (type == e_weldJoint) return As<b2WeldJoint>(j)->GetDampingRatio();
      if (type == e_wheelJoint) return As<b2WheelJoint>(j)->GetDampingRatio();
      return 0;
    case 18:
      if (type == e_distanceJoint) return As<b2DistanceJoint>(j)->GetFrequency();
      if (type == e_weldJoint) return As<b2WeldJoint>(j)->GetFrequency();
      if (type == e_wheelJoint) return As<b2WheelJoint>(j)->GetFrequency();
      return 0;
    case 19: return type == e_revoluteJoint ? As<b2RevoluteJoint>(j)->GetLowerLimit() * (180.0f / b2_pi) : 0;
    case 20: return type == e_revoluteJoint ? As<b2RevoluteJoint>(j)->GetUpperLimit() * (180.0f / b2_pi) : 0;
    case 21: return type == e_revoluteJoint && As<b2RevoluteJoint>(j)->IsLimitEnabled() ? 1 : 0;
    case 22: return type == e_ropeJoint ? static_cast<b2RopeJoint*>(j)->GetMaxLength() / s : 0;
    case 23: return type == e_frictionJoint ? As<b2FrictionJoint>(j)->GetMaxTorque() : 0;
    case 24: return type == e_frictionJoint ? As<b2FrictionJoint>(j)->GetMaxForce() : 0;
    default: return 0;
  }
}

// Uses the selector numbers of JointTable_GetValue, but only some can be written: 0 to 6, 8, 9, 11
// to 13 and 16 fall through to the default and change nothing. A kind that doesn't match is
// ignored as well.
void JointTable_SetValue(PhysicsJointRecord* r, int32_t selector, float v) {
  b2Joint* j = r->joint;
  if (!j) return;
  b2JointType type = j->GetType();
  switch (selector) {
    case 7:
      if (type == e_revoluteJoint) As<b2RevoluteJoint>(j)->SetMotorSpeed(v);
      if (type == e_prismaticJoint) As<b2PrismaticJoint>(j)->SetMotorSpeed(v);
      if (type == e_wheelJoint) As<b2WheelJoint>(j)->SetMotorSpeed(v);
      break;
    case 10:
      if (type == e_revoluteJoint) As<b2RevoluteJoint>(j)->SetMaxMotorTorque(v);
      if (type == e_wheelJoint) As<b2WheelJoint>(j)->SetMaxMotorTorque(v);
      break;
    case 14:
      if (type == e_prismaticJoint) As<b2PrismaticJoint>(j)->SetMaxMotorForce(v);
      break;
    case 15:
      // There is no scale parameter, so this length and the one under 22 are stored as given, in
      // engine units. The getter divides by s: 3.2 stored here reads back as 32 with s = 0.1.
      if (type == e_distanceJoint) As<b2DistanceJoint>(j)->SetLength(v);
      break;
    case 17:
      if (type == e_distanceJoint) As<b2DistanceJoint>(j)->SetDampingRatio(v);
      if (type == e_weldJoint) As<b2WeldJoint>(j)->SetDampingRatio(v);
      if (type == e_wheelJoint) As<b2WheelJoint>(j)->SetDampingRatio(v);
      break;
    case 18:
      if (type == e_distanceJoint) As<b2DistanceJoint>(j)->SetFrequency(v);
      if (type == e_weldJoint) As<b2WeldJoint>(j)->SetFrequency(v);
      if (type == e_wheelJoint) As<b2WheelJoint>(j)->SetFrequency(v);
      break;
    case 19:
      // The engine sets both limits together, so the other one is read back and passed along. It
      // asserts that lower does not exceed upper, so the order of two calls matters: going from
      // -10..10 to 20..40 degrees, the upper limit must be raised first.
      if (type == e_revoluteJoint) As<b2RevoluteJoint>(j)->SetLimits(v * (b2_pi / 180.0f), As<b2RevoluteJoint>(j)->GetUpperLimit());
      break;
    case 20:
      if (type == e_revoluteJoint) As<b2RevoluteJoint>(j)->SetLimits(As<b2RevoluteJoint>(j)->GetLowerLimit(), v * (b2_pi / 180.0f));
      break;
    case 21:
      // Turns the float into a flag, matching the 1 or 0 that the getter returns.
      if (type == e_revoluteJoint) As<b2RevoluteJoint>(j)->EnableLimit(v > 0.5f);
      break;
    case 22:
      if (type == e_ropeJoint) static_cast<b2RopeJoint*>(j)->SetMaxLength(v);
      break;
    case 23:
      if (type == e_frictionJoint) As<b2FrictionJoint>(j)->SetMaxTorque(v);
      break;
    case 24:
      if (type == e_frictionJoint) As<b2FrictionJoint>(j)->SetMaxForce(v);
      break;
    default:
      break;
  }
  // Reports any engine assertion that the setters above have left pending.
  PhysicsAssert_RaisePending();
}

// --- Creation ------------------------------------------------------------------------------

int32_t PhysicsWorld_CreateDistanceJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA,
                                         b2Vec2 anchorB, bool collide) {
  Wake(a, b);
  b2DistanceJointDef def;
  // Works out the local anchors and the rest length from the world anchors: (0,0) and (3,4) give a
  // length of 5.
  def.Initialize(a->body, b->body, anchorA, anchorB);
  Head(def, a, b, collide);
  return Make(w, def);
}

int32_t PhysicsWorld_CreateRopeJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA,
                                     b2Vec2 anchorB, float maxLength, bool collide) {
  Wake(a, b);
  b2RopeJointDef def;
  Head(def, a, b, collide);
  // The rope definition has no Initialize, so the world anchors are converted to each body's own
  // coordinates here. The length limit is the caller's and isn't measured from the anchors.
  def.localAnchorA = a->body->GetLocalPoint(anchorA);
  def.localAnchorB = b->body->GetLocalPoint(anchorB);
  def.maxLength = maxLength;
  return Make(w, def);
}

int32_t PhysicsWorld_CreateRevoluteJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor,
                                         float lower, float upper, bool enableLimit, float maxTorque, float speed,
                                         bool enableMotor, bool collide) {
  Wake(a, b);
  b2RevoluteJointDef def;
  // Also records the current angle between the bodies as the reference, so the limits count from
  // their pose at creation.
  def.Initialize(a->body, b->body, anchor);
  Head(def, a, b, collide);
  def.enableLimit = enableLimit;
  // Taken in radians, unlike the degrees that JointTable_SetValue accepts for the same limits.
  def.lowerAngle = lower;
  def.upperAngle = upper;
  def.enableMotor = enableMotor;
  def.motorSpeed = speed;
  def.maxMotorTorque = maxTorque;
  return Make(w, def);
}

int32_t PhysicsWorld_CreatePrismaticJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor,
                                          b2Vec2 axis, float lower, float upper, bool enableLimit, float maxForce,
                                          float speed, bool enableMotor, bool collide) {
  Wake(a, b);
  b2PrismaticJointDef def;
  // The anchor and axis are in world coordinates, and a translation of 0 is the position at
  // creation. The limits below are therefore distances along the axis from there, in engine units.
  def.Initialize(a->body, b->body, anchor, axis);
  Head(def, a, b, collide);
  def.enableLimit = enableLimit;
  def.lowerTranslation = lower;
  def.upperTranslation = upper;
  def.enableMotor = enableMotor;
  def.maxMotorForce = maxForce;
  def.motorSpeed = speed;
  return Make(w, def);
}

int32_t PhysicsWorld_CreatePulleyJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 groundA,
                                       b2Vec2 groundB, b2Vec2 localA, b2Vec2 localB, float ratio, bool collide) {
  Wake(a, b);
  b2PulleyJointDef def;
  // The body anchors arrive in local coordinates but Initialize wants world points. It measures
  // each side from ground point to anchor, so a ground point at (0,0) and an anchor at (0,5) give
  // a length of 5.
  def.Initialize(a->body, b->body, groundA, groundB, a->body->GetWorldPoint(localA), b->body->GetWorldPoint(localB),
                 ratio);
  // Initialize asserts on a ratio that isn't above zero, so this is raised before the joint is
  // created.
  PhysicsAssert_RaisePending();
  Head(def, a, b, collide);
  return Make(w, def);
}

int32_t PhysicsWorld_CreateWheelJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor,
                                      b2Vec2 axis, bool enableMotor, float maxTorque, float speed, float frequency,
                                      float damping, bool collide) {
  Wake(a, b);
  b2WheelJointDef def;
  // The axis is the direction in which the wheel may travel; frequency and damping below describe
  // the spring along it.
  def.Initialize(a->body, b->body, anchor, axis);
  Head(def, a, b, collide);
  def.enableMotor = enableMotor;
  def.maxMotorTorque = maxTorque;
  def.motorSpeed = speed;
  def.frequencyHz = frequency;
  def.dampingRatio = damping;
  return Make(w, def);
}

int32_t PhysicsWorld_CreateGearJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, PhysicsJointRecord* j1,
                                     PhysicsJointRecord* j2, float ratio) {
  // The engine can gear only revolute and prismatic joints. The null test covers a record whose
  // joint is already gone. Both records themselves must be non-null.
  auto geared = [](const b2Joint* j) { return j && (j->GetType() == e_revoluteJoint || j->GetType() == e_prismaticJoint); };
  // Refused before anything is woken or created.
  if (!geared(j1->joint) || !geared(j2->joint)) return -1;
  Wake(a, b);
  b2GearJointDef def;
  Head(def, a, b, false);
  // The gear keeps both pointers, which is why DestroyEngineJoint removes gears before the joints
  // they couple.
  def.joint1 = j1->joint;
  def.joint2 = j2->joint;
  def.ratio = ratio;
  return Make(w, def);
}

int32_t PhysicsWorld_CreateWeldJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor,
                                     float referenceAngle, float frequency, float damping, bool collide) {
  Wake(a, b);
  b2WeldJointDef def;
  def.Initialize(a->body, b->body, anchor);
  Head(def, a, b, collide);
  // Replaces the angle that Initialize measured between the bodies, so it must be set after that
  // call. A frequency of 0 makes the weld rigid.
  def.referenceAngle = referenceAngle;
  def.frequencyHz = frequency;
  def.dampingRatio = damping;
  return Make(w, def);
}

int32_t PhysicsWorld_CreateFrictionJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor,
                                         float maxForce, float maxTorque, bool collide) {
  Wake(a, b);
  b2FrictionJointDef def;
  def.Initialize(a->body, b->body, anchor);
  Head(def, a, b, collide);
  // Upper bounds on what the joint may apply to resist sliding and turning, not constant forces.
  def.maxForce = maxForce;
  def.maxTorque = maxTorque;
  return Make(w, def);
}
