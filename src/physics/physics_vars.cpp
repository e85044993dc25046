// The phy_ variables of instances: the body's state in room pixels, degrees and pixels per
// step. Reads without what they need are undefined; writes report one of two messages.
#include "physics/physics_vars.h"

#include <cmath>

#include "instance/instance.h"
#include "instance/object.h"
#include "physics/physics_world.h"
#include "runner/physics_hooks.h"
#include "runner/room.h"
#include "value/builtin_var_support.h"
#include "value/error.h"

using namespace PhysicsEngine;

namespace {

// Single precision is enough because the engine's state is float. The factor is about 57.29578, so
// a body angle of 1.5707964 radians reads as 90 degrees.
constexpr float kPi = 3.1415927f;
constexpr float kToDegrees = 180.0f / kPi;

// Null for a null instance, for one without a physics object, and for a physics object whose body
// PhysicsWorld_DestroyBody has already taken away. The readers and both write checks rely on it
// covering all three cases.
b2Body* BodyOf(CInstance* i) { return i && i->physicsObject ? i->physicsObject->body : nullptr; }

// The world's scale for a read that needs the world; false when the room, world or body is missing.
bool WorldScale(CInstance* i, float* scale) {
  // The scale comes from the current room's world, not from the world the body belongs to. When
  // the answer is false, *scale is left unset, so a caller must return before using it.
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w || !BodyOf(i)) return false;
  *scale = w->scale;
  return true;
}

// Turns rates per second into rates per step and back. At speed 60 and scale 0.1, a velocity of 30
// metres per second is 300 pixels per second, or 5 pixels per step.
float GameSpeed() { return (float)Room_GameSpeed(g_RunRoom); }

// Checks of a write that needs the world: false (after the message) when it cannot go on;
// with no current room at all, false without a message.
bool WorldWritable(CInstance* i, float* scale) {
  // Kept apart from the missing world below, because WORLD_SET answers !g_RunRoom after a failure:
  // this silent case counts as a handled write, the two reported ones do not.
  if (!g_RunRoom) return false;
  CPhysicsWorld* w = g_RunRoom->physicsWorld;
  if (!w) {
    VM_Error("Can not set any physics properties as physics has not been in this room.");
    return false;
  }
  // A null instance also ends up here, which is why the message picks index -1 instead of reading
  // through the pointer.
  if (!BodyOf(i)) {
    VM_Error("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
             Object_GetName(i ? i->objectIndex : -1));
    return false;
  }
  *scale = w->scale;
  return true;
}

// The check for writes that hold no room length. It asks for no world and no scale, so degrees,
// damping and flags can be set whenever the body exists.
bool BodyWritable(CInstance* i) {
  if (BodyOf(i)) return true;
  VM_Error("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
           Object_GetName(i ? i->objectIndex : -1));
  return false;
}

float Value(RValue* v) { return (float)BV_Real(v); }

// The expression is pasted into the function, so a row may name b and i directly. By then b is
// known not to be null.
#define BODY_GET(name, expr)                                          \
  bool GV_##name(CInstance* i, int32_t, RValue* result) {             \
    b2Body* b = BodyOf(i);                                            \
    if (!b) return BV_SetUndefined(result);                           \
    return BV_SetReal(result, (double)(expr));                        \
  }
#define WORLD_GET(name, expr)                                         \
  bool GV_##name(CInstance* i, int32_t, RValue* result) {             \
    float s;                                                          \
    if (!WorldScale(i, &s)) return BV_SetUndefined(result);           \
    [[maybe_unused]] b2Body* b = BodyOf(i);                           \
    return BV_SetReal(result, (double)(expr));                        \
  }

// Rows of BODY_GET need no current world. Mass and inertia come out in the engine's own units,
// angles are converted to degrees, and states read as 1 or 0.
BODY_GET(phy_mass, b->GetMass())
BODY_GET(phy_inertia, b->GetInertia())
BODY_GET(phy_angular_velocity, b->GetAngularVelocity() * kToDegrees)
BODY_GET(phy_rotation, b->GetAngle() * kToDegrees)
BODY_GET(phy_angular_damping, b->m_angularDamping)
BODY_GET(phy_linear_damping, b->m_linearDamping)
BODY_GET(phy_dynamic, b->GetType() == b2_dynamicBody ? 1 : 0)
BODY_GET(phy_kinematic, b->GetType() == b2_kinematicBody ? 1 : 0)
BODY_GET(phy_bullet, b->IsBullet() ? 1 : 0)
BODY_GET(phy_sleeping, b->IsAwake() ? 0 : 1)
BODY_GET(phy_fixed_rotation, b->IsFixedRotation() ? 1 : 0)
BODY_GET(phy_active, b->IsActive() ? 1 : 0)
WORLD_GET(phy_position_x, b->GetPosition().x / s)
WORLD_GET(phy_position_y, b->GetPosition().y / s)
WORLD_GET(phy_linear_velocity_x, b->GetLinearVelocity().x / s)
WORLD_GET(phy_linear_velocity_y, b->GetLinearVelocity().y / s)
WORLD_GET(phy_speed_x, b->GetLinearVelocity().x / s / GameSpeed())
WORLD_GET(phy_speed_y, b->GetLinearVelocity().y / s / GameSpeed())
WORLD_GET(phy_com_x, b->GetWorldCenter().x / s)
WORLD_GET(phy_com_y, b->GetWorldCenter().y / s)
WORLD_GET(phy_position_xprevious, i->physicsObject->previous.x / s)
WORLD_GET(phy_position_yprevious, i->physicsObject->previous.y / s)

bool GV_phy_speed(CInstance* i, int32_t, RValue* result) {
  float s;
  if (!WorldScale(i, &s)) return BV_SetUndefined(result);
  float g = GameSpeed();
  // Both components are brought to pixels per step before the root is taken, so the result is the
  // length of (phy_speed_x, phy_speed_y): 3 and 4 give 5. It is never negative and holds no
  // direction.
  float vx = BodyOf(i)->GetLinearVelocity().x / s / g, vy = BodyOf(i)->GetLinearVelocity().y / s / g;
  return BV_SetReal(result, (double)std::sqrt(vx * vx + vy * vy));
}

#undef BODY_GET
#undef WORLD_GET

bool SV_phy_rotation(CInstance* i, int32_t, RValue* v) {
  if (!BodyWritable(i)) return false;
  // The value is passed on in degrees because PhysicsObject_SetRotation takes degrees. Only the
  // getter converts, since it reads the engine's radians directly.
  PhysicsObject_SetRotation(i->physicsObject, Value(v));
  return true;
}

bool SV_phy_angular_velocity(CInstance* i, int32_t, RValue* v) {
  if (!BodyWritable(i)) return false;
  // Also passed on unconverted: the callee takes degrees per second, the unit the getter answers
  // in.
  PhysicsObject_SetAngularVelocity(i->physicsObject, Value(v));
  return true;
}

// The setters that need the world; with no room at all they are ignored.
#define WORLD_SET(name, call)                                         \
  bool SV_##name(CInstance* i, int32_t, RValue* v) {                  \
    float s;                                                          \
    if (!WorldWritable(i, &s)) return !g_RunRoom;                     \
    CPhysicsObject* o = i->physicsObject;                             \
    b2Vec2 p = o->body->GetPosition(), vel = o->body->GetLinearVelocity(); \
    (void)p, (void)vel;                                               \
    float value = Value(v);                                           \
    call;                                                             \
    return true;                                                      \
  }

// The engine setters take both axes at once, so each row writes one and hands back the other from
// p or vel; setting x keeps y. Positions and velocities are multiplied by the scale: 200 pixels at
// 0.1 become 20 metres. The speed rows also multiply by the game speed, so 5 pixels per step at
// speed 60 becomes 30 metres per second.
WORLD_SET(phy_position_x, PhysicsObject_SetPosition(o, value * s, p.y))
WORLD_SET(phy_position_y, PhysicsObject_SetPosition(o, p.x, value * s))
WORLD_SET(phy_linear_velocity_x, PhysicsObject_SetLinearVelocity(o, value * s, vel.y))
WORLD_SET(phy_linear_velocity_y, PhysicsObject_SetLinearVelocity(o, vel.x, value * s))
WORLD_SET(phy_speed_x, PhysicsObject_SetLinearVelocity(o, value * s * GameSpeed(), vel.y))
WORLD_SET(phy_speed_y, PhysicsObject_SetLinearVelocity(o, vel.x, value * s * GameSpeed()))
#undef WORLD_SET

bool SV_phy_angular_damping(CInstance* i, int32_t, RValue* v) {
  if (!BodyWritable(i)) return false;
  // Stored straight into the body with no clamping, and the store does not wake a sleeping body.
  i->physicsObject->body->m_angularDamping = Value(v);
  return true;
}

bool SV_phy_linear_damping(CInstance* i, int32_t, RValue* v) {
  if (!BodyWritable(i)) return false;
  i->physicsObject->body->m_linearDamping = Value(v);
  return true;
}

bool SV_phy_bullet(CInstance* i, int32_t, RValue* v) {
  if (!BodyWritable(i)) return false;
  b2Body* b = i->physicsObject->body;
  // Anything above 0.5 counts as true, and exactly 0.5 as false. Only the bullet bit changes, so
  // the other states packed into m_flags survive. The complement is computed as an int, hence the
  // cast back to 16 bits.
  if (BV_Real(v) > 0.5)
    b->m_flags |= b2Body::e_bulletFlag;
  else
    b->m_flags &= (uint16_t)~b2Body::e_bulletFlag;
  return true;
}

bool SV_phy_fixed_rotation(CInstance* i, int32_t, RValue* v) {
  if (!BodyWritable(i)) return false;
  // Goes through the engine's setter instead of editing the flag, because Box2D must recompute the
  // body's mass data when its rotation is locked or freed.
  i->physicsObject->body->SetFixedRotation(BV_Real(v) > 0.5);
  return true;
}

bool SV_phy_active(CInstance* i, int32_t, RValue* v) {
  if (!BodyWritable(i)) return false;
  // A plain flag edit would not do here either: Box2D's SetActive adds or removes the fixtures'
  // broad-phase proxies and destroys the contacts of a body being switched off.
  i->physicsObject->body->SetActive(BV_Real(v) > 0.5);
  return true;
}

// Contact variables: undefined without a world; they read the contact being reported.
bool GV_phy_collision_points(CInstance* i, int32_t, RValue* result) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return BV_SetUndefined(result);
  // With a world present the answer is a number: 0 when no collision event is running or the
  // instance is not part of the reported pair.
  return BV_SetReal(result, PhysicsWorld_GetCollisionPointCount(w, i));
}

template <bool kNormal, bool kY>
bool ContactRead(CInstance* i, int32_t index, RValue* result) {
  // The four readers below share this body: kNormal chooses the normal or the point, and kY the
  // component to answer.
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) return BV_SetUndefined(result);
  float x, y;
  bool found = kNormal ? PhysicsWorld_GetCollisionNormal(w, i, index, &x, &y)
                       : PhysicsWorld_GetCollisionPoint(w, i, index, &x, &y);
  // x and y are set only when the index names a point of the current contact. Otherwise the result
  // is left as the caller passed it, and the read still answers true.
  if (found) BV_SetReal(result, kY ? y : x);
  return true;
}

bool GV_phy_collision_x(CInstance* i, int32_t index, RValue* r) { return ContactRead<false, false>(i, index, r); }
bool GV_phy_collision_y(CInstance* i, int32_t index, RValue* r) { return ContactRead<false, true>(i, index, r); }
// The index counts points here too, not manifolds, so two points of one manifold give the same
// normal. Normals are unit vectors and are not scaled to pixels.
bool GV_phy_col_normal_x(CInstance* i, int32_t index, RValue* r) { return ContactRead<true, false>(i, index, r); }
bool GV_phy_col_normal_y(CInstance* i, int32_t index, RValue* r) { return ContactRead<true, true>(i, index, r); }

}  // namespace

void PhysicsVars_Register() {
  // The functions above sit in an unnamed namespace, so a variable can be reached only through its
  // row here. An RW row needs both a GV_ and an SV_ function, while the RO rows are those with a
  // getter alone.
  const BuiltinVarRow rows[] = {
      BUILTIN_ROW_RW(phy_rotation),           BUILTIN_ROW_RW(phy_position_x),        BUILTIN_ROW_RW(phy_position_y),
      BUILTIN_ROW_RW(phy_angular_velocity),   BUILTIN_ROW_RW(phy_linear_velocity_x), BUILTIN_ROW_RW(phy_linear_velocity_y),
      BUILTIN_ROW_RW(phy_speed_x),            BUILTIN_ROW_RW(phy_speed_y),           BUILTIN_ROW_RW(phy_angular_damping),
      BUILTIN_ROW_RW(phy_linear_damping),     BUILTIN_ROW_RW(phy_bullet),            BUILTIN_ROW_RW(phy_fixed_rotation),
      BUILTIN_ROW_RW(phy_active),             BUILTIN_ROW_RO(phy_mass),              BUILTIN_ROW_RO(phy_inertia),
      BUILTIN_ROW_RO(phy_com_x),              BUILTIN_ROW_RO(phy_com_y),             BUILTIN_ROW_RO(phy_speed),
      BUILTIN_ROW_RO(phy_dynamic),            BUILTIN_ROW_RO(phy_kinematic),         BUILTIN_ROW_RO(phy_sleeping),
      BUILTIN_ROW_RO(phy_position_xprevious), BUILTIN_ROW_RO(phy_position_yprevious), BUILTIN_ROW_RO(phy_collision_points),
      BUILTIN_ROW_RO(phy_collision_x),        BUILTIN_ROW_RO(phy_collision_y),       BUILTIN_ROW_RO(phy_col_normal_x),
      BUILTIN_ROW_RO(phy_col_normal_y)};
  BuiltinVar_BindRows(rows);
}
