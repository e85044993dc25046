// The physics_particle_ built-ins: particles, group slots, the system's settings, data into
// buffers and drawing, in the current room's physics world. Without one each raises its own
// text and does nothing else. An argument the call did not pass reads as 0: several are
// registered with fewer arguments than they read.
#include <algorithm>
#include <cmath>

#include "buffer/buffer_table.h"
#include "ds/ds_list.h"
#include "physics/engine/circle_shape.h"
#include "physics/engine/polygon_shape.h"
#include "physics/physics_assert.h"
#include "physics/physics_world.h"
#include "value/args.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/error.h"

using namespace PhysicsEngine;

namespace {

using Args = RValue*;

// Game code gives and gets angles in degrees while the engine works in radians, so this converts
// both ways: an angular velocity of 180 is stored as 3.1415927.
constexpr float kPi = 3.1415927f;
// The engine's own vertex limit also sizes the fixed arrays in F_DeleteRegionPoly, so the point
// count there has to be clamped to it before they are filled.
constexpr int32_t kMaxRegionPoints = b2_maxPolygonVertices;

// Joins the name to the message by adjacent string literals, so the argument has to be a literal
// and not a variable. The macro is undefined again below the last setter.
#define NO_WORLD(name) name "() The current room does not have a physics world representation"

// The arguments of one call, each read only when the call passed it.
struct Call {
  // The bounds checks compare against this count, so it must be the number of values the call
  // really passed, not the number registered for the built-in.
  int32_t argc;
  Args args;
  // Nothing is cached: a second F(i) converts the argument again. The built-ins that need a value
  // more than once read it into a local first.
  float F(int32_t i) const { return i < argc ? KXGF(args, i) : 0.0f; }
  int32_t I(int32_t i) const { return i < argc ? KXGI32(args, i) : 0; }
  uint32_t U(int32_t i) const { return i < argc ? KXGU32(args, i) : 0u; }
};

// Raises the message itself and still returns null, so the caller must test the result and leave
// before it touches the world.
CPhysicsWorld* WorldOr(const char* message) {
  CPhysicsWorld* w = Physics_CurrentWorld();
  if (!w) VM_ErrorText(message);
  return w;
}

// --- particles ---------------------------------------------------------------------------

void F_Create(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  // The failure result is set before the world is looked up, so the early return below leaves -1
  // in place.
  Return_Real(r, -1);
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_create"));
  if (!w) return;
  Call c{argc, args};
  // Positions and velocities are multiplied by the scale on the way in and divided by it on the
  // way out. With a scale of 0.1, x = 320 becomes 32 in the engine and reads back as 320.
  const float s = w->scale;
  b2ParticleDef def;
  def.flags = c.U(0);
  def.position = b2Vec2(c.F(1) * s, c.F(2) * s);
  def.velocity = b2Vec2(c.F(3) * s, c.F(4) * s);
  def.color = PhysicsParticles_Colour(c.I(5), c.F(6));
  // The category number is stored in the pointer's own bits. It points at nothing, so there is
  // nothing to free when the particle goes.
  def.userData = PhysicsParticles_Category(c.I(7));
  // The result is the engine's particle index, the number that F_Delete, F_SetFlags and
  // F_GetDataParticle take.
  Return_Real(r, w->world->CreateParticle(def));
}

void F_Delete(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_delete"));
  if (!w) return;
  const int32_t index = Call{argc, args}.I(0);
  // An index outside the buffer is ignored without a message. A deleted particle is only marked,
  // so the count stays the same until the next step removes it.
  if (index >= 0 && index < w->world->GetParticleCount()) w->world->DestroyParticle(index);
}

// Shared end of the three region deletes. The shape is only read during the call, which is why the
// callers can build it on the stack.
void DeleteInShape(CPhysicsWorld* w, const b2Shape& shape, const b2Transform& xf) {
  w->world->DestroyParticlesInShape(shape, xf);
  PhysicsAssert_RaisePending();
}

// Deletes the particles inside a shape, unturned, centred on the call's (x, y); make builds the
// shape from the rest of the call.
template <typename Shape, typename Make>
void DeleteRegion(const char* noWorld, int32_t argc, Args args, Make make) {
  CPhysicsWorld* w = WorldOr(noWorld);
  if (!w) return;
  const Call c{argc, args};
  const float s = w->scale;
  // The centre goes into the transform and not into the shape, so make has to build the shape
  // around its own origin.
  const b2Vec2 at(c.F(0) * s, c.F(1) * s);
  Shape shape;
  make(c, s, &shape);
  // An assertion caused by building the shape is raised here, before the delete runs, so it is not
  // mixed up with one from the delete itself.
  PhysicsAssert_RaisePending();
  DeleteInShape(w, shape, b2Transform(at, b2Rot(0.0f)));
}

void F_DeleteRegionCircle(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The third argument is the radius in room units and takes the same scale as the centre.
  DeleteRegion<b2CircleShape>(NO_WORLD("physics_particle_delete_region_circle"), argc, args,
                              [](const Call& c, float s, b2CircleShape* circle) { circle->m_radius = c.F(2) * s; });
}

void F_DeleteRegionBox(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  DeleteRegion<b2PolygonShape>(NO_WORLD("physics_particle_delete_region_box"), argc, args,
                               [](const Call& c, float s, b2PolygonShape* box) {
                                 // C++ leaves the order in which function arguments are evaluated
                                 // open. Reading the half width into a local first fixes that it
                                 // is converted before the half height.
                                 const float hw = c.F(2) * s;
                                 // SetAsBox takes half sizes, so arguments of 10 and 5 clear an
                                 // area 20 wide and 10 high in room units.
                                 box->SetAsBox(hw, c.F(3) * s);
                               });
}

void F_DeleteRegionPoly(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // This first lookup only decides whether to go on. Its pointer is dropped, because converting
  // the coordinates below may run game code.
  if (!WorldOr(NO_WORLD("physics_particle_delete_region_poly"))) return;
  CDS_List* list = DsList_GetChecked(Call{argc, args}.I(0));
  // A missing or empty list ends the call before a polygon is built, so no polygon assertion comes
  // from it.
  if (!list || list->Empty()) return;
  // The coordinates are copied out before any is converted: a struct's valueOf may change the
  // list, and the world is found again after.
  struct Coordinates {
    // The entries start zeroed, so the destructor can release the whole array even when only the
    // first 2 * n were filled.
    RValue v[2 * kMaxRegionPoints] = {};
    // Releasing in a destructor covers the early return for a missing world as well as the normal
    // end.
    ~Coordinates() {
      for (RValue& c : v) RValue_Release(&c);
    }
  } copied;
  // Two values make one point, so a list of 7 values gives 3 points and the last value is dropped.
  // Points beyond the limit are ignored.
  const int32_t n = std::min(list->Size() / 2, kMaxRegionPoints);
  // This loop must finish before the next one starts. Merging the two would read the list after a
  // conversion had had the chance to change it.
  for (int32_t i = 0; i < 2 * n; ++i) RValue_CopyShared(&copied.v[i], list->GetPtr(i));
  float xy[2 * kMaxRegionPoints];
  // From here on plain floats are used, so nothing below can call back into game code through a
  // coordinate.
  for (int32_t i = 0; i < 2 * n; ++i) xy[i] = (float)RValue_AsReal(&copied.v[i]);
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_delete_region_poly"));
  if (!w) return;
  b2Vec2 points[kMaxRegionPoints];
  // The scale comes from the world found just above, not from the one seen at the start of the
  // call.
  for (int32_t k = 0; k < n; ++k) points[k] = w->scale * b2Vec2(xy[2 * k], xy[2 * k + 1]);
  b2PolygonShape polygon;
  polygon.Set(points, n);  // fewer than 3 points: the assertion, then the 2 x 2 box
  PhysicsAssert_RaisePending();
  // The points are room positions already, not offsets from a centre, so the transform must leave
  // them where they are.
  b2Transform identity;
  identity.SetIdentity();
  DeleteInShape(w, polygon, identity);
}

void F_SetFlags(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_set_flags"));
  if (!w) return;
  Call c{argc, args};
  const int32_t index = c.I(0);
  // The whole flags word is replaced, not merged: flags that should stay have to be part of the
  // new value. The index is checked first because the buffer is written directly.
  if (index >= 0 && index < w->world->GetParticleCount()) w->world->GetParticleFlagsBuffer()[index] = c.U(1);
}

void F_SetCategoryFlags(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_set_category_flags"));
  if (!w) return;
  Call c{argc, args};
  const int32_t category = c.I(0);
  // Both arguments are converted before the count and the buffers are fetched, so no conversion
  // can run while the buffer pointers are held.
  const uint32_t flags = c.U(1);
  const int32_t count = w->world->GetParticleCount();
  if (count <= 0) return;
  uint32_t* buffer = w->world->GetParticleFlagsBuffer();
  // Entry i of this buffer and entry i of the flags buffer belong to the same particle. Category 0
  // matches each particle, so it rewrites the flags of the whole system.
  void* const* user = w->world->GetParticleUserDataBuffer();
  for (int32_t i = 0; i < count; ++i)
    if (PhysicsParticles_InCategory(user[i], category)) buffer[i] = flags;
}

void F_Count(RValue& r, CInstance*, CInstance*, int32_t, Args) {
  Return_Real(r, -1);
  // Deleted particles still count until the next step, so a count taken right after a delete does
  // not drop yet.
  if (CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_count"))) Return_Real(r, w->world->GetParticleCount());
}

// --- groups ------------------------------------------------------------------------------

void F_SetGroupFlags(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_set_group_flags"));
  if (!w) return;
  Call c{argc, args};
  // A slot that is out of range or empty gives null and the call does nothing. As with single
  // particles, the new value replaces the old one.
  if (b2ParticleGroup* g = PhysicsParticles_Group(w, c.I(0))) g->SetGroupFlags(c.U(1));
}

// Fills the world's pending definition field by field. A shape built-in then adds the outline,
// F_GroupAddPoint extends a polygon, and F_GroupEnd creates the group from the result.
void F_GroupBegin(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_group_begin"));
  if (!w) return;
  Call c{argc, args};
  const float s = w->scale;
  // This is a reference to state kept in the world, so the values outlive the call. The shape
  // field is not touched here: a shape set earlier stays until a shape built-in replaces it.
  b2ParticleGroupDef& def = w->pendingGroup;
  def.flags = c.U(0);
  def.groupFlags = c.U(1);
  def.position = b2Vec2(c.F(2) * s, c.F(3) * s);
  // An angle of 90 is stored as about -1.5708.
  def.angle = -c.F(4) * kPi / 180.0f;  // the engine turns the other way
  def.linearVelocity = b2Vec2(c.F(5) * s, c.F(6) * s);
  def.angularVelocity = c.F(7) * kPi / 180.0f;
  def.color = PhysicsParticles_Colour(c.I(8), c.F(9));
  def.strength = c.F(10);
  // Lets the engine free the group once its last particle is gone. The listener then empties the
  // slot, so a slot number may later stand for a different group.
  def.destroyAutomatically = true;
  def.userData = PhysicsParticles_Category(c.I(11));
}

void F_GroupCircle(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  // The shape built-ins replace the pending shape, so the last one called before F_GroupEnd
  // decides the outline.
  if (CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_group_circle")))
    PhysicsParticles_SetCircle(w, Call{argc, args}.F(0) * w->scale);
}

void F_GroupBox(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_group_box"));
  if (!w) return;
  Call c{argc, args};
  // Half sizes in room units. The replacement of 0 by 1 happens before scaling, so a zero width
  // gives a box 2 room units wide: a half width of 1 on either side of the centre.
  float hw = c.F(0), hh = c.F(1);
  if (hw == 0.0f) hw = 1.0f;
  if (hh == 0.0f) hh = 1.0f;
  PhysicsParticles_SetBox(w, hw * w->scale, hh * w->scale);
}

void F_GroupPolygon(RValue&, CInstance*, CInstance*, int32_t, Args) {
  // Starts with no points. F_GroupAddPoint has to supply them before F_GroupEnd builds the
  // outline.
  if (CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_group_polygon"))) PhysicsParticles_SetPolygon(w);
}

void F_GroupAddPoint(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_group_add_point"));
  if (!w) return;
  Call c{argc, args};
  // The point is relative to the group's position from F_GroupBegin, since the engine places the
  // shape with that position and angle.
  PhysicsParticles_AddPoint(w, c.F(0) * w->scale, c.F(1) * w->scale);
}

void F_GroupEnd(RValue& r, CInstance*, CInstance*, int32_t, Args) {
  Return_Real(r, -1);
  // The result is a slot number for the other group built-ins, not an engine index.
  if (CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_group_end"))) Return_Real(r, PhysicsParticles_EndGroup(w));
}

void F_GroupJoin(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_group_join"));
  if (!w) return;
  Call c{argc, args};
  // The first argument is the slot that keeps its group. The second slot is empty afterwards,
  // because its group has been merged into the first.
  PhysicsParticles_Join(w, c.I(0), c.I(1));
}

void F_GroupDelete(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  if (CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particle_group_delete")))
    PhysicsParticles_DeleteGroup(w, Call{argc, args}.I(0));
}

// A group's value, 0 for a slot without a group.
#define GROUP_GETTER(fn, name, expression)                                             \
  void fn(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {                \
    Return_Real(r, -1);                                                                \
    CPhysicsWorld* w = WorldOr(NO_WORLD(name));                                        \
    if (!w) return;                                                                    \
    const b2ParticleGroup* g = PhysicsParticles_Group(w, Call{argc, args}.I(0));       \
    [[maybe_unused]] const float s = w->scale;                                         \
    Return_Real(r, g ? (double)(expression) : 0.0);                                    \
  }
// These getters set -1 first, so -1 means no world and 0 may mean an empty slot. In the
// expressions g is the group, tested for null before it is used, and s is the world's scale.
// Lengths are divided by s and angles turned into degrees, while mass and inertia are returned in
// the engine's units.
GROUP_GETTER(F_GetGroupFlags, "physics_particle_get_group_flags", g->GetGroupFlags())
GROUP_GETTER(F_GroupCount, "physics_particle_group_count", g->GetParticleCount())
GROUP_GETTER(F_GroupMass, "physics_particle_group_get_mass", g->GetMass())
GROUP_GETTER(F_GroupInertia, "physics_particle_group_get_inertia", g->GetInertia())
GROUP_GETTER(F_GroupCentreX, "physics_particle_group_get_centre_x", g->GetCenter().x / s)
GROUP_GETTER(F_GroupCentreY, "physics_particle_group_get_centre_y", g->GetCenter().y / s)
GROUP_GETTER(F_GroupVelX, "physics_particle_group_get_vel_x", g->GetLinearVelocity().x / s)
GROUP_GETTER(F_GroupVelY, "physics_particle_group_get_vel_y", g->GetLinearVelocity().y / s)
GROUP_GETTER(F_GroupAngVel, "physics_particle_group_get_ang_vel", g->GetAngularVelocity() * 180.0f / kPi)
GROUP_GETTER(F_GroupX, "physics_particle_group_get_x", g->GetPosition().x / s)
GROUP_GETTER(F_GroupY, "physics_particle_group_get_y", g->GetPosition().y / s)
GROUP_GETTER(F_GroupAngle, "physics_particle_group_get_angle", g->GetAngle() * 180.0f / kPi)
#undef GROUP_GETTER

// --- data --------------------------------------------------------------------------------

// The world and the buffer (argument i) of a data built-in, whose result is -1 whatever
// happens; false after the message.
bool DataTarget(RValue& r, const char* noWorld, const Call& c, int32_t i, CPhysicsWorld** w, IBuffer** buffer) {
  // Set before either lookup can fail, so the data built-ins need not set a result themselves.
  Return_Real(r, -1);
  *w = WorldOr(noWorld);
  // The world is checked before the buffer argument is converted, so without a world only that one
  // message is raised.
  if (!*w) return false;
  *buffer = Buffer_GetChecked(c.I(i));
  // The caller may use both out pointers only after true. After false the buffer pointer may not
  // have been set at all.
  return *buffer != nullptr;
}

void F_GetData(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  const Call c{argc, args};
  CPhysicsWorld* w;
  IBuffer* buffer;
  // The range runs from 0 up to but not including the count. With no particles
  // PhysicsParticles_WriteData rejects it and the buffer stays untouched.
  if (DataTarget(r, NO_WORLD("physics_particle_data"), c, 0, &w, &buffer))
    PhysicsParticles_WriteData(w, buffer, 0, w->world->GetParticleCount(), c.U(1));
}

void F_GetDataParticle(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  const Call c{argc, args};
  CPhysicsWorld* w;
  IBuffer* buffer;
  if (!DataTarget(r, NO_WORLD("physics_particle_get_data_particle"), c, 1, &w, &buffer)) return;
  const int32_t index = c.I(0);
  // The upper bound is tested here so that index + 1 cannot overflow. A negative index passes this
  // test and is turned away by PhysicsParticles_WriteData.
  if (index < w->world->GetParticleCount()) PhysicsParticles_WriteData(w, buffer, index, index + 1, c.U(2));
}

void F_GroupGetData(RValue& r, CInstance*, CInstance*, int32_t argc, Args args) {
  const Call c{argc, args};
  CPhysicsWorld* w;
  IBuffer* buffer;
  if (!DataTarget(r, NO_WORLD("physics_particle_group_get_data"), c, 1, &w, &buffer)) return;
  // A group's particles lie side by side in the engine's buffers, so two indices describe them,
  // the last one exclusive. They are read fresh on each call because they move when particles are
  // removed.
  if (const b2ParticleGroup* g = PhysicsParticles_Group(w, c.I(0)))
    PhysicsParticles_WriteData(w, buffer, g->m_firstIndex, g->m_lastIndex, c.U(2));
}

// --- drawing -----------------------------------------------------------------------------

void F_Draw(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particles_draw"));
  if (!w) return;
  Call c{argc, args};
  // The arguments are the type mask, category, sprite and subimage. A category of 0 draws
  // particles of any category.
  PhysicsParticles_Draw(w, c.U(0), c.I(1), c.I(2), c.I(3));
}

void F_DrawExt(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  CPhysicsWorld* w = WorldOr(NO_WORLD("physics_particles_draw"));
  if (!w) return;
  Call c{argc, args};
  // Braces evaluate from left to right, so arguments 4 to 8 are converted in that order. They fill
  // PhysicsParticleLook by position, so reordering its fields would change what each argument
  // means.
  PhysicsParticles_DrawExt(w, c.U(0), c.I(1), c.I(2), c.I(3), {c.F(4), c.F(5), c.F(6), c.I(7), c.F(8)});
}

// --- the system's settings ---------------------------------------------------------------

#define SYSTEM_GETTER(fn, name, expression)                              \
  void fn(RValue& r, CInstance*, CInstance*, int32_t, Args) {            \
    Return_Real(r, -1);                                                  \
    CPhysicsWorld* w = WorldOr(NO_WORLD(name));                          \
    if (!w) return;                                                      \
    const b2World* world = w->world;                                     \
    Return_Real(r, (double)(expression));                                \
  }
// Only the radius is a length and is divided by the scale. The other values pass through as the
// engine holds them, and the setters below mirror this.
SYSTEM_GETTER(F_GetMaxCount, "physics_particle_max_count", world->GetParticleMaxCount())
SYSTEM_GETTER(F_GetRadius, "physics_particle_radius", world->GetParticleRadius() / w->scale)
SYSTEM_GETTER(F_GetDensity, "physics_particle_density", world->GetParticleDensity())
SYSTEM_GETTER(F_GetDamping, "physics_particle_damping", world->GetParticleDamping())
SYSTEM_GETTER(F_GetGravityScale, "physics_particle_gravity_scale", world->GetParticleGravityScale())
#undef SYSTEM_GETTER

#define SYSTEM_SETTER(fn, name, statement)                                 \
  void fn(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {      \
    CPhysicsWorld* w = WorldOr(NO_WORLD(name));                            \
    if (!w) return;                                                        \
    const Call c{argc, args};                                              \
    b2World* world = w->world;                                             \
    statement;                                                             \
  }
SYSTEM_SETTER(F_SetMaxCount, "physics_particle_set_max_count", world->SetParticleMaxCount(c.I(0)))
SYSTEM_SETTER(F_SetRadius, "physics_particle_set_radius", world->SetParticleRadius(c.F(0) * w->scale))
SYSTEM_SETTER(F_SetDensity, "physics_particle_set_density", world->SetParticleDensity(c.F(0)))
SYSTEM_SETTER(F_SetDamping, "physics_particle_set_damping", world->SetParticleDamping(c.F(0)))
SYSTEM_SETTER(F_SetGravityScale, "physics_particle_set_gravity_scale", world->SetParticleGravityScale(c.F(0)))
#undef SYSTEM_SETTER
#undef NO_WORLD

}  // namespace

// Ties the script names to the functions above. The number in a row is the argument count the
// built-in is registered with.
void PhysicsParticles_RegisterBuiltins() {
  // Static, so the rows stay valid after this function returns, whether or not the table copies
  // them.
  static const BuiltinRow kRows[] = {
      {"physics_particle_create", F_Create, 8},
      {"physics_particle_delete", F_Delete, 1},
      {"physics_particle_delete_region_circle", F_DeleteRegionCircle, 3},
      {"physics_particle_delete_region_box", F_DeleteRegionBox, 4},
      {"physics_particle_delete_region_poly", F_DeleteRegionPoly, 1},
      {"physics_particle_set_flags", F_SetFlags, 2},
      {"physics_particle_set_category_flags", F_SetCategoryFlags, 2},
      {"physics_particle_set_group_flags", F_SetGroupFlags, 2},
      {"physics_particle_get_group_flags", F_GetGroupFlags, 1},
      {"physics_particle_group_begin", F_GroupBegin, 12},
      {"physics_particle_group_circle", F_GroupCircle, 2},
      {"physics_particle_group_box", F_GroupBox, 3},
      {"physics_particle_group_polygon", F_GroupPolygon, 1},
      {"physics_particle_group_add_point", F_GroupAddPoint, 3},
      {"physics_particle_group_end", F_GroupEnd, 0},
      {"physics_particle_group_join", F_GroupJoin, 2},
      {"physics_particle_group_delete", F_GroupDelete, 1},
      {"physics_particle_draw", F_Draw, 4},
      {"physics_particle_draw_ext", F_DrawExt, 9},
      {"physics_particle_count", F_Count, 0},
      {"physics_particle_get_data", F_GetData, 2},
      {"physics_particle_get_data_particle", F_GetDataParticle, 2},
      {"physics_particle_group_count", F_GroupCount, 1},
      {"physics_particle_group_get_data", F_GroupGetData, 3},
      {"physics_particle_group_get_mass", F_GroupMass, 1},
      {"physics_particle_group_get_inertia", F_GroupInertia, 1},
      {"physics_particle_group_get_centre_x", F_GroupCentreX, 1},
      {"physics_particle_group_get_centre_y", F_GroupCentreY, 1},
      {"physics_particle_group_get_vel_x", F_GroupVelX, 1},
      {"physics_particle_group_get_vel_y", F_GroupVelY, 1},
      {"physics_particle_group_get_ang_vel", F_GroupAngVel, 1},
      {"physics_particle_group_get_x", F_GroupX, 1},
      {"physics_particle_group_get_y", F_GroupY, 1},
      {"physics_particle_group_get_angle", F_GroupAngle, 1},
      {"physics_particle_get_max_count", F_GetMaxCount, 0},
      {"physics_particle_get_radius", F_GetRadius, 0},
      {"physics_particle_get_density", F_GetDensity, 0},
      {"physics_particle_get_damping", F_GetDamping, 0},
      {"physics_particle_get_gravity_scale", F_GetGravityScale, 0},
      {"physics_particle_set_max_count", F_SetMaxCount, 1},
      {"physics_particle_set_radius", F_SetRadius, 1},
      {"physics_particle_set_density", F_SetDensity, 1},
      {"physics_particle_set_damping", F_SetDamping, 1},
      {"physics_particle_set_gravity_scale", F_SetGravityScale, 1},
  };
  // Has to change together with the rows, so a row lost or added by accident stops the build.
  static_assert(sizeof kRows / sizeof kRows[0] == 44);
  BuiltinTable_AddRows(kRows);
}
