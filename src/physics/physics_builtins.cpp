// The physics built-ins of the world, fixture templates and bodies: lengths in pixels become
// metres with the world's scale, angles in degrees become radians; results are reals.
#include <cmath>
#include <string>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "physics/physics_world.h"
#include "runner/physics_hooks.h"
#include "runner/room.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/error.h"
#include "value/object.h"

using namespace PhysicsEngine;

namespace {

using Args = RValue*;

// Either bit alone rules an instance out, since ForEachTarget and JointInstance test the mask with
// a plain AND.
constexpr uint32_t kSkippedInstance = INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED;
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";

// Releases what the slot held before the real overwrites it. Handlers may therefore call this
// twice on one result, first with a default and later with the answer.
void SetReal(RValue& r, double d) {
  RValue_Release(&r);
  RValue_SetReal(&r, d);
}

// The world of the current room, or null after the message.
CPhysicsWorld* WorldOrError(const char* message) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) VM_ErrorText(message);
  return w;
}

// The template's id is argument 0 in the handlers that call this. An unknown id has already been
// reported when null comes back, so callers just return.
CPhysicsFixture* FixtureOrError(Args args) {
  CPhysicsFixture* f = CPhysicsFixture_Find(KXGId(args, 0));
  if (!f) VM_ErrorText(kNoFixture);
  return f;
}

// Three failures share one message: no self, no physics object, or a physics object without a
// body. A non-null result therefore has a body that callers can use without another test.
CPhysicsObject* BodyOrError(CInstance* self) {
  CPhysicsObject* o = self ? self->physicsObject : nullptr;
  if (!o || !o->body) VM_ErrorText(kNoBody);
  return o && o->body ? o : nullptr;
}

// Runs fn on every instance of the target that is neither marked for deletion nor deactivated.
template <typename Fn>
void ForEachTarget(int32_t target, CInstance* self, CInstance* other, Fn fn) {
  InstanceIterator it;
  InstanceIterator_Init(&it, target, self, other);
  for (KXObjectBase* candidate; (candidate = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
    // The iterator hands out base pointers, so the kind must be checked before the cast; flags may
    // be read only once the object is known to be an instance.
    if (candidate->m_objectKind != OBJECT_KIND_INSTANCE) continue;
    auto* i = (CInstance*)candidate;
    if (i->flags & kSkippedInstance) continue;
    fn(i);
  }
}

// --- world -------------------------------------------------------------------------------

void F_WorldCreate(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  CRoom* room = g_RunRoom;
  if (!room) return VM_ErrorText(kNoRoom);
  float scale = KXGF(args, 0);
  int32_t steps = Room_GameSpeed(room);
  // A room that already has a world keeps it: a second call only replaces the scale and the update
  // speed. Lengths converted earlier with the old scale are not converted again here.
  if (room->physicsWorld) {
    room->physicsWorld->scale = scale;
    room->physicsWorld->updateSpeed = steps;
    return;
  }
  room->physicsWorld = PhysicsWorld_Create(steps, scale);
}

// Tests the room first, so a script that runs without a room gets a different message from one
// whose room merely lacks a world.
CPhysicsWorld* WorldForSetting() {
  if (!g_RunRoom) {
    VM_ErrorText(kNoRoom);
    return nullptr;
  }
  return WorldOrError(kNoWorld);
}

void F_WorldGravity(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // Both components go over as the script gave them; unlike shape sizes and joint anchors, they
  // are not multiplied by the world's scale.
  if (CPhysicsWorld* w = WorldForSetting()) PhysicsWorld_SetGravity(w, KXGF(args, 0), KXGF(args, 1));
}

void F_WorldUpdateSpeed(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPhysicsWorld* w = WorldForSetting()) w->updateSpeed = KXGI32(args, 0);
}

void F_WorldUpdateIterations(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (CPhysicsWorld* w = WorldForSetting()) w->iterations = KXGI32(args, 0);
}

void F_WorldDrawDebug(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // The script's mask is passed on untranslated; PhysicsWorld_DrawDebug turns it into the engine's
  // own bits.
  if (CPhysicsWorld* w = WorldOrError(kNoWorld)) PhysicsWorld_DrawDebug(w, KXGU32(args, 0));
}

void F_PauseEnable(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return VM_ErrorText("physics_pause_enable() The current room does not have a physics world representation");
  w->paused = KXGB(args, 0);
}

// --- fixture templates -------------------------------------------------------------------

void F_FixtureCreate(RValue& r, CInstance*, CInstance*, int32_t, Args) { SetReal(r, CPhysicsFixture_Create()->id); }

// Builds a whole handler around one statement. Inside it f is the template named by argument 0,
// and the values start at argument 1. After an unknown id the statement is skipped, and the result
// slot is never touched.
#define FIXTURE_SETTER(fn, body)                                    \
  void fn(RValue&, CInstance*, CInstance*, int32_t, Args args) {    \
    CPhysicsFixture* f = FixtureOrError(args);                      \
    if (!f) return;                                                 \
    body;                                                           \
  }

// None of these setters needs a world, as no length is converted. Kinematic takes no value, so a
// call can only switch it on. Friction is kept at 0 or above: -0.5 becomes 0, and fmax also turns
// a NaN into 0. The group is narrowed to 16 bits.
FIXTURE_SETTER(F_FixtureSetKinematic, f->kinematic = true)
FIXTURE_SETTER(F_FixtureSetAwake, f->awake = KXGB(args, 1))
FIXTURE_SETTER(F_FixtureSetDensity, f->definition.density = KXGF(args, 1))
FIXTURE_SETTER(F_FixtureSetRestitution, f->definition.restitution = KXGF(args, 1))
FIXTURE_SETTER(F_FixtureSetFriction, f->definition.friction = std::fmax(KXGF(args, 1), 0.0f))
FIXTURE_SETTER(F_FixtureSetGroup, f->definition.filter.groupIndex = (int16_t)KXGI32(args, 1))
FIXTURE_SETTER(F_FixtureSetSensor, f->definition.isSensor = KXGB(args, 1))
FIXTURE_SETTER(F_FixtureSetLinearDamping, f->linearDamping = KXGF(args, 1))
FIXTURE_SETTER(F_FixtureSetAngularDamping, f->angularDamping = KXGF(args, 1))
FIXTURE_SETTER(F_FixtureSetPolygon, CPhysicsFixture_SetPolygon(f))
FIXTURE_SETTER(F_FixtureSetChain, CPhysicsFixture_SetChain(f, KXGB(args, 1)))

// The shape setters whose lengths need the world's scale.
#define FIXTURE_SHAPE(fn, body)                                     \
  void fn(RValue&, CInstance*, CInstance*, int32_t, Args args) {    \
    CPhysicsFixture* f = FixtureOrError(args);                      \
    CPhysicsWorld* w = f ? WorldOrError(kNoWorld) : nullptr;        \
    if (!w) return;                                                 \
    float s = w->scale;                                             \
    body;                                                           \
  }

FIXTURE_SHAPE(F_FixtureSetCircle, CPhysicsFixture_SetCircle(f, KXGF(args, 1) * s))
FIXTURE_SHAPE(F_FixtureSetBox, CPhysicsFixture_SetBox(f, KXGF(args, 1) * s, KXGF(args, 2) * s))
FIXTURE_SHAPE(F_FixtureSetEdge, CPhysicsFixture_SetEdge(f, KXGF(args, 1) * s, KXGF(args, 2) * s, KXGF(args, 3) * s,
                                                        KXGF(args, 4) * s))
FIXTURE_SHAPE(F_FixtureAddPoint, if (!CPhysicsFixture_AddPoint(f, KXGF(args, 1) * s, KXGF(args, 2) * s)) VM_ErrorText(
                                     "The fixture must be a polygon shape, convex, ordered clockwise and have no more "
                                     "than 8 points"))
#undef FIXTURE_SETTER
#undef FIXTURE_SHAPE

void Bind(RValue& r, CInstance* self, CInstance* other, Args args, float ox, float oy) {
  // Written before the checks, so the script gets -1 after an unknown fixture, after a missing
  // world and when no instance qualifies.
  SetReal(r, -1);
  CPhysicsFixture* f = FixtureOrError(args);
  if (!f) return;
  CPhysicsWorld* w = WorldOrError(kNoBindWorld);
  if (!w) return;
  // Each matching instance is bound in turn, but only the last result survives: if three binds
  // return 4, 5 and 6, the script gets 6. The offsets ox and oy are handed over without the
  // world's scale.
  int32_t last = -1;
  ForEachTarget(KXGId(args, 1), self, other,
                [&](CInstance* i) { last = PhysicsWorld_BindFixture(w, f, i, false, ox, oy); });
  SetReal(r, last);
}

void F_FixtureBind(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) { Bind(r, self, other, args, 0, 0); }

void F_FixtureBindExt(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  // The offsets follow the fixture and the target, hence arguments 2 and 3; F_FixtureBind takes
  // the same path with both at zero.
  Bind(r, self, other, args, KXGF(args, 2), KXGF(args, 3));
}

// Unlike the setters, this does no lookup of its own and so reports nothing itself about an
// unknown id.
void F_FixtureDelete(RValue&, CInstance*, CInstance*, int32_t, Args args) { CPhysicsFixture_Delete(KXGId(args, 0)); }

// --- bodies ------------------------------------------------------------------------------

// Self's body in a room with a world; null after the matching message.
CPhysicsObject* BodyInWorld(CInstance* self, float* scale) {
  // The body is checked before the world, so an instance without a body gets that message even if
  // the world is missing too. The scale is written only on success; callers leave it uninitialised
  // and must not read it after a null result.
  CPhysicsObject* o = BodyOrError(self);
  if (!o) return nullptr;
  CPhysicsWorld* w = WorldOrError(kNoWorld);
  if (!w) return nullptr;
  *scale = w->scale;
  return o;
}

// The first pair is a point in pixels and is scaled; the second is the force or impulse and is
// not. With a scale of 0.1, the point (100, 50) becomes (10, 5), while a force of (20, 0) stays
// (20, 0).
#define BODY_POINT_VECTOR(fn, op)                                                   \
  void fn(RValue&, CInstance* self, CInstance*, int32_t, Args args) {               \
    float s;                                                                        \
    if (CPhysicsObject* o = BodyInWorld(self, &s))                                  \
      op(o, KXGF(args, 0) * s, KXGF(args, 1) * s, KXGF(args, 2), KXGF(args, 3));    \
  }
BODY_POINT_VECTOR(F_ApplyForce, PhysicsObject_ApplyForce)
BODY_POINT_VECTOR(F_ApplyImpulse, PhysicsObject_ApplyImpulse)
BODY_POINT_VECTOR(F_ApplyLocalForce, PhysicsObject_ApplyLocalForce)
BODY_POINT_VECTOR(F_ApplyLocalImpulse, PhysicsObject_ApplyLocalImpulse)
#undef BODY_POINT_VECTOR

void F_ApplyAngularImpulse(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  // The scale itself is not used. BodyInWorld is called for its world check, which F_ApplyTorque
  // does without.
  float s;
  if (CPhysicsObject* o = BodyInWorld(self, &s)) PhysicsObject_ApplyAngularImpulse(o, KXGF(args, 0));
}

void F_ApplyTorque(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  if (CPhysicsObject* o = BodyOrError(self)) PhysicsObject_ApplyTorque(o, KXGF(args, 0));
}

void F_MassProperties(RValue&, CInstance* self, CInstance*, int32_t, Args args) {
  float s;
  // Only arguments 1 and 2 are lengths, so they alone take the scale; the first and last values
  // pass unchanged.
  if (CPhysicsObject* o = BodyInWorld(self, &s))
    PhysicsObject_SetMassData(o, KXGF(args, 0), KXGF(args, 1) * s, KXGF(args, 2) * s, KXGF(args, 3));
}

void F_DrawDebug(RValue&, CInstance* self, CInstance*, int32_t, Args) {
  CPhysicsWorld* w = WorldOrError(kNoWorld);
  // Inverting the scale gives pixels per metre: 0.1 becomes 10. An instance without a physics
  // object or body draws nothing and raises no error, because PhysicsObject_DrawDebug tests for
  // both.
  if (w && self) PhysicsObject_DrawDebug(self->physicsObject, 1.0f / w->scale);
}

void F_TestOverlap(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  // A missing body or world leaves 0, the same answer as no overlap, though the error has been
  // reported by then.
  SetReal(r, 0);
  float s;
  if (!BodyInWorld(self, &s)) return;
  // The test position is in pixels and the angle in degrees, so 90 becomes about 1.5708 radians.
  float x = KXGF(args, 0) * s, y = KXGF(args, 1) * s, angle = KXGF(args, 2) * (b2_pi / 180.0f);
  bool hit = false;
  ForEachTarget(KXGId(args, 3), self, other, [&](CInstance* i) {
    // ForEachTarget cannot be stopped early, so after the first hit the remaining instances are
    // still visited but no longer tested.
    if (!hit) hit = PhysicsWorld_TestOverlap(Physics_CurrentWorld(), self, i, x, y, angle);
  });
  SetReal(r, hit ? 1 : 0);
}

// The target comes first and the fixture second, the reverse of the bind calls. The result is -1
// if the world is missing or no target has a physics object; otherwise it is 1 or 0 for the last
// such target alone.
void F_RemoveFixture(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  SetReal(r, -1);
  if (!WorldOrError(kNoBindWorld)) return;
  int32_t localId = KXGId(args, 1);
  int32_t last = -1;
  ForEachTarget(KXGId(args, 0), self, other, [&](CInstance* i) {
    // Targets without a physics object are passed over and leave the previous answer standing.
    if (i->physicsObject) last = PhysicsObject_RemoveFixture(i->physicsObject, localId) ? 1 : 0;
  });
  SetReal(r, last);
}

// Builds a getter for self's body, with the fixture's id in argument 0. The -1 written first
// remains if there is no body.
#define FIXTURE_GET(fn, getter)                                               \
  void fn(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {       \
    SetReal(r, -1);                                                           \
    if (CPhysicsObject* o = BodyOrError(self)) SetReal(r, getter(o, KXGId(args, 0))); \
  }
FIXTURE_GET(F_GetFriction, PhysicsObject_GetFriction)
FIXTURE_GET(F_GetDensity, PhysicsObject_GetDensity)
FIXTURE_GET(F_GetRestitution, PhysicsObject_GetRestitution)
#undef FIXTURE_GET

void F_SetFriction(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  // The result is 0 whether or not the change was made, so a script cannot tell success from
  // failure by it. F_SetDensity and F_SetRestitution do the same.
  SetReal(r, 0);
  // Negative friction is raised to 0, the same rule the template setter keeps; density and
  // restitution are passed on unclamped.
  if (CPhysicsObject* o = BodyOrError(self)) PhysicsObject_SetFriction(o, KXGId(args, 0), std::fmax(KXGF(args, 1), 0.0f));
}

void F_SetDensity(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, 0);
  if (CPhysicsObject* o = BodyOrError(self)) PhysicsObject_SetDensity(o, KXGId(args, 0), KXGF(args, 1));
}

void F_SetRestitution(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, 0);
  if (CPhysicsObject* o = BodyOrError(self)) PhysicsObject_SetRestitution(o, KXGId(args, 0), KXGF(args, 1));
}

// --- joints ------------------------------------------------------------------------------

constexpr const char* kNoJoint = "A joint does not exist";
// Starts with a colon because ResolveEnds puts the built-in's name in front of it.
constexpr const char* kNoPhysics = ": An instance does not have an associated physics representation";

// The first live instance an instance reference names, or null after the message.
CInstance* JointInstance(int32_t ref, CInstance* self, CInstance* other) {
  CInstance* found = nullptr;
  InstanceIterator it;
  InstanceIterator_Init(&it, ref, self, other);
  // The found pointer is tested before the iterator is read again, so the search ends at the first
  // match. A reference that covers several instances therefore joins just one of them.
  for (KXObjectBase* c; !found && (c = InstanceIterator_Current(&it)); InstanceIterator_Next(&it)) {
    if (c->m_objectKind != OBJECT_KIND_INSTANCE) continue;
    auto* i = (CInstance*)c;
    if (!(i->flags & kSkippedInstance)) found = i;
  }
  // Reached also when the reference matched only deleted or deactivated instances, since those
  // were skipped above.
  if (!found) VM_Error("Unable to find instance: %d", ref);
  return found;
}

// Both bodies of a creating built-in and the room's world; false after the message.
struct JointEnds {
  // ResolveEnds fills these fields, and they may be read only after it returned true. Both objects
  // then have bodies, and s is a copy of the world's scale.
  CPhysicsWorld* world;
  CPhysicsObject* a;
  CPhysicsObject* b;
  float s;
};

// Checks run in a fixed order: first instance, second instance, world, then both bodies. The first
// failure is reported and ends the call, so a script sees one message per attempt. The name is
// used only in the message about missing bodies.
bool ResolveEnds(const char* name, CInstance* self, CInstance* other, Args args, JointEnds* e) {
  CInstance* ia = JointInstance(KXGId(args, 0), self, other);
  if (!ia) return false;
  CInstance* ib = JointInstance(KXGId(args, 1), self, other);
  if (!ib) return false;
  e->world = Physics_CurrentWorld();
  // The comma reports the error and still yields false, since VM_ErrorText itself gives no value
  // to return.
  if (!e->world) return VM_ErrorText(kNoWorld), false;
  e->a = ia->physicsObject && ia->physicsObject->body ? ia->physicsObject : nullptr;
  e->b = ib->physicsObject && ib->physicsObject->body ? ib->physicsObject : nullptr;
  if (!e->a || !e->b) {
    std::string text = std::string(name) + kNoPhysics;
    VM_ErrorText(text.c_str());
    return false;
  }
  e->s = e->world->scale;
  return true;
}

// Reads a pair of arguments starting at i as a point in pixels. With a scale of 0.1, the pair
// (320, 240) becomes (32, 24).
b2Vec2 Scaled(Args args, int32_t i, float s) { return b2Vec2(KXGF(args, i) * s, KXGF(args, i + 1) * s); }
// Reads a pair like Scaled but leaves it unconverted, as needed for an axis, whose numbers are not
// pixel lengths.
b2Vec2 Plain(Args args, int32_t i) { return b2Vec2(KXGF(args, i), KXGF(args, i + 1)); }
constexpr float kDegToRad = b2_pi / 180.0f;

// The joint creators share this pattern: -1 is stored first, ResolveEnds checks arguments 0 and 1,
// and only a completed creation replaces the -1 with the call's result. The joint's own arguments
// therefore start at index 2.
void F_JointDistance(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  SetReal(r, -1);
  JointEnds e;
  if (!ResolveEnds("physics_joint_distance_create", self, other, args, &e)) return;
  SetReal(r, PhysicsWorld_CreateDistanceJoint(e.world, e.a, e.b, Scaled(args, 2, e.s), Scaled(args, 4, e.s),
                                              KXGB(args, 6)));
}

void F_JointRope(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  SetReal(r, -1);
  JointEnds e;
  if (!ResolveEnds("physics_rope_distance_create", self, other, args, &e)) return;
  // The two anchors and the length at 6 all take the scale; leaving one out would mix pixels with
  // metres.
  SetReal(r, PhysicsWorld_CreateRopeJoint(e.world, e.a, e.b, Scaled(args, 2, e.s), Scaled(args, 4, e.s),
                                          KXGF(args, 6) * e.s, KXGB(args, 7)));
}

void F_JointRevolute(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  SetReal(r, -1);
  JointEnds e;
  if (!ResolveEnds("physics_joint_revolute_create", self, other, args, &e)) return;
  // The anchor is scaled, and the angles at 4 and 5 turn from degrees to radians: -45 becomes
  // about -0.785. The numbers at 7 and 8 pass unchanged.
  SetReal(r, PhysicsWorld_CreateRevoluteJoint(e.world, e.a, e.b, Scaled(args, 2, e.s), KXGF(args, 4) * kDegToRad,
                                              KXGF(args, 5) * kDegToRad, KXGB(args, 6), KXGF(args, 7), KXGF(args, 8),
                                              KXGB(args, 9), KXGB(args, 10)));
}

void F_JointPrismatic(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  SetReal(r, -1);
  JointEnds e;
  if (!ResolveEnds("physics_joint_prismatic_create", self, other, args, &e)) return;
  // The anchor at 2 and the distances at 6 and 7 are scaled. The pair at 4 stays plain, as do the
  // numbers at 9 and 10.
  SetReal(r, PhysicsWorld_CreatePrismaticJoint(e.world, e.a, e.b, Scaled(args, 2, e.s), Plain(args, 4),
                                               KXGF(args, 6) * e.s, KXGF(args, 7) * e.s, KXGB(args, 8), KXGF(args, 9),
                                               KXGF(args, 10), KXGB(args, 11), KXGB(args, 12)));
}

void F_JointPulley(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  SetReal(r, -1);
  JointEnds e;
  if (!ResolveEnds("physics_joint_pulley_create", self, other, args, &e)) return;
  // Only the pairs at 2 and 4 take the scale; those at 6 and 8 and the number at 10 are handed
  // over as given.
  SetReal(r, PhysicsWorld_CreatePulleyJoint(e.world, e.a, e.b, Scaled(args, 2, e.s), Scaled(args, 4, e.s),
                                            Plain(args, 6), Plain(args, 8), KXGF(args, 10), KXGB(args, 11)));
}

void F_JointWheel(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  SetReal(r, -1);
  JointEnds e;
  if (!ResolveEnds("physics_joint_wheel_create", self, other, args, &e)) return;
  // The anchor is the only scaled value here; the pair at 4 and the four numbers from 7 to 10 go
  // over as they are.
  SetReal(r, PhysicsWorld_CreateWheelJoint(e.world, e.a, e.b, Scaled(args, 2, e.s), Plain(args, 4), KXGB(args, 6),
                                           KXGF(args, 7), KXGF(args, 8), KXGF(args, 9), KXGF(args, 10),
                                           KXGB(args, 11)));
}

void F_JointGear(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  SetReal(r, -1);
  JointEnds e;
  if (!ResolveEnds("physics_joint_gear_create", self, other, args, &e)) return;
  // The joints to couple are looked up only after the instances and the world have passed, so a
  // missing instance is reported first. One message covers either joint being absent, and the
  // result then stays -1.
  PhysicsJointRecord* j1 = JointTable_Find(KXGId(args, 2));
  PhysicsJointRecord* j2 = JointTable_Find(KXGId(args, 3));
  if (!j1 || !j2) return VM_ErrorText(kNoJoint);
  SetReal(r, PhysicsWorld_CreateGearJoint(e.world, e.a, e.b, j1, j2, KXGF(args, 4)));
}

// The reference angle is in degrees, turned the engine's way like the revolute limits.
void F_JointWeld(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  SetReal(r, -1);
  JointEnds e;
  if (!ResolveEnds("physics_joint_weld_create", self, other, args, &e)) return;
  SetReal(r, PhysicsWorld_CreateWeldJoint(e.world, e.a, e.b, Scaled(args, 2, e.s), KXGF(args, 4) * kDegToRad,
                                          KXGF(args, 5), KXGF(args, 6), KXGB(args, 7)));
}

void F_JointFriction(RValue& r, CInstance* self, CInstance* other, int32_t, Args args) {
  SetReal(r, -1);
  JointEnds e;
  if (!ResolveEnds("physics_joint_friction_create", self, other, args, &e)) return;
  // The numbers at 4 and 5 are not lengths in pixels as far as this call is concerned: only the
  // anchor is scaled.
  SetReal(r, PhysicsWorld_CreateFrictionJoint(e.world, e.a, e.b, Scaled(args, 2, e.s), KXGF(args, 4), KXGF(args, 5),
                                              KXGB(args, 6)));
}

// Looks up the joint in argument 0 for the handlers that act on an existing joint; null means the
// error is already out.
PhysicsJointRecord* JointOrError(Args args) {
  PhysicsJointRecord* j = JointTable_Find(KXGId(args, 0));
  if (!j) VM_ErrorText(kNoJoint);
  return j;
}

void F_JointEnableMotor(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  if (PhysicsJointRecord* j = JointOrError(args)) JointTable_EnableMotor(j, KXGB(args, 1));
}

void F_JointGetValue(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  SetReal(r, 0);
  PhysicsJointRecord* j = JointOrError(args);
  if (!j) return;
  // The scale and update speed come from the current world. If there is none, the world stored in
  // the joint's record supplies them, so a joint can still be read then.
  const CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) w = j->world;
  SetReal(r, JointTable_GetValue(j, KXGI32(args, 1), w->scale, w->updateSpeed));
}

void F_JointSetValue(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // The value goes over raw: unlike F_JointGetValue, this passes neither the scale nor the update
  // speed.
  if (PhysicsJointRecord* j = JointOrError(args)) JointTable_SetValue(j, KXGI32(args, 1), KXGF(args, 2));
}

void F_JointDelete(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // Only the world is checked here; the id goes to JointTable_Delete without a lookup.
  if (CPhysicsWorld* w = WorldOrError(kNoWorld)) JointTable_Delete(w, KXGId(args, 0));
}

}  // namespace

void Physics_RegisterBuiltins() {
  Physics_InstallRunnerHooks();
  // Each row gives the script name, the handler and the argument count. Handlers read arguments by
  // fixed index and ignore the count they receive, so a row must cover the highest index used:
  // F_JointPrismatic reads index 12 and needs 13. The rows are static and outlive this call.
  static const BuiltinRow kRows[] = {
      {"physics_world_create", F_WorldCreate, 1},
      {"physics_world_gravity", F_WorldGravity, 2},
      {"physics_world_update_speed", F_WorldUpdateSpeed, 1},
      {"physics_world_update_iterations", F_WorldUpdateIterations, 1},
      {"physics_world_draw_debug", F_WorldDrawDebug, 1},
      {"physics_pause_enable", F_PauseEnable, 1},
      {"physics_fixture_create", F_FixtureCreate, 0},
      {"physics_fixture_set_kinematic", F_FixtureSetKinematic, 1},
      {"physics_fixture_set_awake", F_FixtureSetAwake, 2},
      {"physics_fixture_set_density", F_FixtureSetDensity, 2},
      {"physics_fixture_set_restitution", F_FixtureSetRestitution, 2},
      {"physics_fixture_set_friction", F_FixtureSetFriction, 2},
      {"physics_fixture_set_collision_group", F_FixtureSetGroup, 2},
      {"physics_fixture_set_sensor", F_FixtureSetSensor, 2},
      {"physics_fixture_set_linear_damping", F_FixtureSetLinearDamping, 2},
      {"physics_fixture_set_angular_damping", F_FixtureSetAngularDamping, 2},
      {"physics_fixture_set_circle_shape", F_FixtureSetCircle, 2},
      {"physics_fixture_set_box_shape", F_FixtureSetBox, 3},
      {"physics_fixture_set_edge_shape", F_FixtureSetEdge, 5},
      {"physics_fixture_set_polygon_shape", F_FixtureSetPolygon, 1},
      {"physics_fixture_set_chain_shape", F_FixtureSetChain, 2},
      {"physics_fixture_add_point", F_FixtureAddPoint, 3},
      {"physics_fixture_bind", F_FixtureBind, 2},
      {"physics_fixture_bind_ext", F_FixtureBindExt, 4},
      {"physics_fixture_delete", F_FixtureDelete, 1},
      {"physics_apply_force", F_ApplyForce, 4},
      {"physics_apply_impulse", F_ApplyImpulse, 4},
      {"physics_apply_angular_impulse", F_ApplyAngularImpulse, 1},
      {"physics_apply_local_force", F_ApplyLocalForce, 4},
      {"physics_apply_local_impulse", F_ApplyLocalImpulse, 4},
      {"physics_apply_torque", F_ApplyTorque, 1},
      {"physics_mass_properties", F_MassProperties, 4},
      {"physics_draw_debug", F_DrawDebug, 0},
      {"physics_test_overlap", F_TestOverlap, 4},
      {"physics_remove_fixture", F_RemoveFixture, 2},
      {"physics_get_friction", F_GetFriction, 1},
      {"physics_get_density", F_GetDensity, 1},
      {"physics_get_restitution", F_GetRestitution, 1},
      {"physics_set_friction", F_SetFriction, 2},
      {"physics_set_density", F_SetDensity, 2},
      {"physics_set_restitution", F_SetRestitution, 2},
      {"physics_joint_distance_create", F_JointDistance, 7},
      {"physics_joint_rope_create", F_JointRope, 8},
      {"physics_joint_revolute_create", F_JointRevolute, 11},
      {"physics_joint_prismatic_create", F_JointPrismatic, 13},
      {"physics_joint_pulley_create", F_JointPulley, 12},
      {"physics_joint_wheel_create", F_JointWheel, 12},
      {"physics_joint_gear_create", F_JointGear, 5},
      {"physics_joint_weld_create", F_JointWeld, 8},
      {"physics_joint_friction_create", F_JointFriction, 7},
      {"physics_joint_enable_motor", F_JointEnableMotor, 2},
      {"physics_joint_get_value", F_JointGetValue, 2},
      {"physics_joint_set_value", F_JointSetValue, 3},
      {"physics_joint_delete", F_JointDelete, 1},
  };
  BuiltinTable_AddRows(kRows);
  // The particle built-ins keep their own registration, so they are added from here and not
  // through the rows above.
  PhysicsParticles_RegisterBuiltins();
}
