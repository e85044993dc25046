// Getters and setters of the instance built-in variables: most show one field of the
// instance; setters either store the field or call the instance operation that keeps the
// instance consistent (motion, bounding box, collision tree, depth order, layers). The
// physics variables come with the physics step and read as undefined until then.
//
// Every routine here is reached with the instance as self; a null self (compiled code that
// reads an instance variable as a global) reads undefined and writes nothing. The frame and
// renderer variables do not read self.
#include <cstring>

#include "graphics/graphics.h"
#include "instance/instance.h"
#include "layer/layer.h"
#include "runner/collision_tree.h"
#include "runner/instance_lists.h"
#include "runner/object.h"
#include "runner/room.h"
#include "runner/run.h"
#include "sprite/sprite.h"
#include "value/args.h"
#include "value/builtin_var_list.h"
#include "value/builtin_var_support.h"

namespace {

// Turns reads and writes of instance variables into uniform GV_ and SV_ routines that differ only
// in their bodies. A read goes from the field, sometimes through a step that derives the value,
// into result by BV_SetReal; a write first converts the value, then stores it or hands it to an
// instance call. Some state is lazy: the bounding box is refreshed on read while its dirty bit is
// set, and a depth change is queued for the room. Path and timeline values live in a separate
// record that an instance may not have.
bool Undefined(RValue* result) {
  RValue_SetUndefined(result);
  return true;
}

// Instance fields are single precision, so the value is narrowed here: a written 16777217 is kept
// as 16777216, the nearest float.
float FloatValue(const RValue* value) { return (float)BV_Real(value); }
// Only reports the flag: it writes 1 or 0 to result and leaves self.flags alone. StoreFlag is the
// one that changes the instance.
bool SetFlag(RValue* result, const CInstance& self, uint32_t flag) { return BV_SetReal(result, (self.flags & flag) ? 1.0 : 0.0); }
// Changes nothing but the given bit, so it suits flags with no side effects. The solid setter does
// not use it because the box and the collision tree must follow that flag.
void StoreFlag(CInstance& self, uint32_t flag, bool on) { self.flags = on ? (self.flags | flag) : (self.flags & ~flag); }

// Sprite extents scale in single precision; no sprite reads 0.
bool SpriteExtent(RValue* result, const CInstance& self, int32_t CSprite::*field, float scale) {
  // The instance may have no sprite, so the lookup is tested before the field is read.
  const CSprite* sprite = SpriteTable_Get(self.spriteIndex);
  // The sign of the scale is kept: a sprite 33 wide at scale -0.5 reads -16.5, so a mirrored
  // sprite has a negative width.
  return BV_SetReal(result, sprite ? (float)(sprite->*field) * scale : 0.0f);
}

// The member pointer picks the side, so the four bbox getters share one refresh rule. Self is not
// const because a read may recompute the box.
bool Bbox(RValue* result, CInstance& self, int32_t InstanceBBox::*side) {
  // Has to come before the read: after a change that only marked the box dirty, as setting solid
  // does, the old edges would be returned.
  if (self.flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(&self, true);
  return BV_SetReal(result, self.bbox.*side);
}

// A path or timeline field, or its value when the instance has no path and timeline record.
template <typename T>
bool PathField(RValue* result, const CInstance& self, T InstancePathState::*field, double none) {
  // A read never creates the record; without one the caller's default is shown. The cast gives
  // both arms of the conditional one type, whatever T is.
  return BV_SetReal(result, self.pathState ? (double)(self.pathState->*field) : none);
}

}  // namespace

// Declares the routine with the instance as a reference and wraps it in the registry's form.
#define GET(name)                                                                  \
  static bool Get_##name(CInstance& self, int32_t index, RValue* result);          \
  bool GV_##name(CInstance* self, int32_t index, RValue* result) {                 \
    return self ? Get_##name(*self, index, result) : Undefined(result);           \
  }                                                                                \
  static bool Get_##name([[maybe_unused]] CInstance& self, [[maybe_unused]] int32_t index, RValue* result)
// The prototype comes first because the wrapper calls Set_name before its body, which is the text
// written after the macro. The wrapper returns true for a null self too, so a dropped write is not
// reported as a failure.
#define SET(name)                                                                  \
  static void Set_##name(CInstance& self, int32_t index, const RValue* value);     \
  bool SV_##name(CInstance* self, int32_t index, RValue* value) {                  \
    if (self) Set_##name(*self, index, value);                                     \
    return true;                                                                   \
  }                                                                                \
  static void Set_##name([[maybe_unused]] CInstance& self, [[maybe_unused]] int32_t index, const RValue* value)
// A float field shown and stored as it is.
#define FLOAT_FIELD(name, field)                      \
  GET(name) { return BV_SetReal(result, self.field); } \
  SET(name) { self.field = FloatValue(value); }

// --- Position and motion ---------------------------------------------------------------------

GET(x) { return BV_SetReal(result, self.x); }
// Passes the current y along, so only x changes while the move still goes through the one position
// call. The y setter mirrors this.
SET(x) { CInstance_SetPosition(&self, FloatValue(value), self.y); }
GET(y) { return BV_SetReal(result, self.y); }
SET(y) { CInstance_SetPosition(&self, self.x, FloatValue(value)); }
// Plain stores: writing a previous or start position moves neither the instance nor its box.
FLOAT_FIELD(xprevious, xprevious)
FLOAT_FIELD(yprevious, yprevious)
FLOAT_FIELD(xstart, xstart)
FLOAT_FIELD(ystart, ystart)
GET(hspeed) { return BV_SetReal(result, self.hspeed); }
// hspeed, vspeed, speed and direction describe one velocity, so none is stored alone. With hspeed
// 3 and vspeed 4 the speed is 5; a bare store of hspeed would leave speed and direction stale.
SET(hspeed) { CInstance_SetHSpeed(&self, FloatValue(value)); }
GET(vspeed) { return BV_SetReal(result, self.vspeed); }
SET(vspeed) { CInstance_SetVSpeed(&self, FloatValue(value)); }
GET(direction) { return BV_SetReal(result, self.direction); }
// The polar side of the same velocity: a new direction or speed has to bring hspeed and vspeed
// along with it.
SET(direction) { CInstance_SetDirection(&self, FloatValue(value)); }
GET(speed) { return BV_SetReal(result, self.speed); }
SET(speed) { CInstance_SetSpeed(&self, FloatValue(value)); }
FLOAT_FIELD(friction, friction)
FLOAT_FIELD(gravity, gravity)
FLOAT_FIELD(gravity_direction, gravityDirection)

// --- Identity and state ----------------------------------------------------------------------

GET(in_collision_tree) { return SetFlag(result, self, INSTFLAG_IN_COLLISION_TREE); }
GET(object_index) { return BV_SetReal(result, self.objectIndex); }
GET(id) {
  // An instance whose class name is exactly "Object" reads -1 in place of its id. The name may be
  // null, and strcmp must not be given null, so that is tested first.
  bool plainObject = self.m_className && strcmp(self.m_className, "Object") == 0;
  return BV_SetReal(result, plainObject ? -1 : self.id);
}

// Alarm is the only variable here that uses index. Getter and setter pass it through the same
// BV_Index call, so an index read back names the alarm it was written to.
GET(alarm) { return BV_SetReal(result, CInstance_GetAlarm(&self, BV_Index(index, INSTANCE_ALARM_COUNT))); }
SET(alarm) { CInstance_SetAlarm(&self, BV_Index(index, INSTANCE_ALARM_COUNT), BV_TruncValue(value)); }

GET(solid) { return SetFlag(result, self, INSTFLAG_SOLID); }
SET(solid) {
  // Any value that does not round to 0 turns the flag on, negative ones included.
  if (BV_RoundFloatValue(value) != 0) {
    // Both bits are set before the call below, so Instance_MarkBBoxDirty already sees a solid
    // instance, and the next bbox read recomputes the edges.
    self.flags |= INSTFLAG_SOLID | INSTFLAG_BBOX_DIRTY;
    Instance_MarkBBoxDirty(&self);
    return;
  }
  self.flags &= ~INSTFLAG_SOLID;
  // The instance leaves the tree only when nothing else keeps it there. If all instances collide,
  // or its object still takes part in collisions, it stays although it is no longer solid.
  if (!g_CollisionAllInstances && !Object_Collides(self.objectDef)) RTree_RemoveInstance(&self);
}

GET(visible) { return SetFlag(result, self, INSTFLAG_VISIBLE); }
SET(visible) { StoreFlag(self, INSTFLAG_VISIBLE, BV_RoundFloatValue(value) != 0); }
GET(persistent) { return SetFlag(result, self, INSTFLAG_PERSISTENT); }
SET(persistent) { StoreFlag(self, INSTFLAG_PERSISTENT, BV_RoundFloatValue(value) != 0); }

// The room re-sorts the instance when the pending depth changes are applied.
GET(depth) { return BV_SetReal(result, self.depth); }
SET(depth) {
  // Narrowed before the comparison so that float meets float. The double 0.1 never equals a stored
  // 0.1f, so comparing unconverted would queue a change on each repeated write.
  float depth = FloatValue(value);
  if (depth == self.depth) return;
  self.depth = depth;
  // The field already holds the new depth, so a script reads it back at once, while the room order
  // changes only when the queue is applied.
  Pending_Add(PENDING_DEPTH_CHANGE, &self);
}

// Layers the runner made for a depth are not the script's to see.
GET(layer) {
  // The flag decides, not self.layer, because the setter may have stored an id that matches no
  // layer.
  const CLayer* layer = (self.flags & INSTFLAG_ON_LAYER) ? Layer_FindById(g_RunRoom, self.layer) : nullptr;
  return BV_SetReal(result, layer && !layer->managed ? self.layer : -1);
}
SET(layer) {
  // Leaves the old layer while self.layer still holds its id; the new id is stored only
  // afterwards.
  Layer_RemoveInstance(g_RunRoom, &self);
  self.layer = BV_TruncValue(value);
  // If no layer in the room has this id, the instance ends up on no layer. The id stays stored,
  // but the getter then reads -1.
  if (CLayer* layer = Layer_FindById(g_RunRoom, self.layer)) Layer_AddInstance(g_RunRoom, layer, &self);
}

// --- Bounding box ----------------------------------------------------------------------------

GET(bbox_left) { return Bbox(result, self, &InstanceBBox::left); }
GET(bbox_right) { return Bbox(result, self, &InstanceBBox::right); }
GET(bbox_top) { return Bbox(result, self, &InstanceBBox::top); }
GET(bbox_bottom) { return Bbox(result, self, &InstanceBBox::bottom); }

// --- Sprite and image ------------------------------------------------------------------------

GET(sprite_index) { return BV_SetReal(result, self.spriteIndex); }
SET(sprite_index) { CInstance_SetSpriteIndex(&self, RValue_AsI32(value)); }
// The stored index is not wrapped; readers see it through CInstance_GetImageIndex.
GET(image_index) { return BV_SetReal(result, CInstance_GetImageIndex(&self)); }
SET(image_index) { self.imageIndex = FloatValue(value); }
// Reads -1 while the image animates, which means any nonzero image speed, and the current image
// when it stands still.
GET(image_single) { return BV_SetReal(result, self.imageSpeed != 0.0f ? -1.0f : CInstance_GetImageIndex(&self)); }
// Writing 2 stores image 2 and stops the animation. Writing -1 restarts it at speed 1, not at the
// speed it had before, and keeps the current image index.
SET(image_single) {
  double v = BV_Real(value);
  if (v >= 0.0) {
    self.imageIndex = (float)v;
    self.imageSpeed = 0.0f;
  } else {
    self.imageSpeed = 1.0f;
  }
}
GET(image_number) { return BV_SetReal(result, CInstance_GetImageNumber(&self)); }
GET(sprite_width) { return SpriteExtent(result, self, &CSprite::width, self.imageXScale); }
GET(sprite_height) { return SpriteExtent(result, self, &CSprite::height, self.imageYScale); }
// The origin scales like the size: an origin of 16 at scale 2 reads 32.
GET(sprite_xoffset) { return SpriteExtent(result, self, &CSprite::originX, self.imageXScale); }
GET(sprite_yoffset) { return SpriteExtent(result, self, &CSprite::originY, self.imageYScale); }
GET(image_xscale) { return BV_SetReal(result, self.imageXScale); }
// Scale and angle reshape the collision area, so unlike alpha and blend they go through instance
// calls.
SET(image_xscale) { CInstance_SetImageXScale(&self, FloatValue(value)); }
GET(image_yscale) { return BV_SetReal(result, self.imageYScale); }
SET(image_yscale) { CInstance_SetImageYScale(&self, FloatValue(value)); }
GET(image_angle) { return BV_SetReal(result, self.imageAngle); }
SET(image_angle) { CInstance_SetImageAngle(&self, FloatValue(value)); }
// Alpha and blend change no collision area: the box stays as it is.
GET(image_alpha) { return BV_SetReal(result, self.imageAlpha); }
SET(image_alpha) {
  self.imageAlpha = FloatValue(value);
  // The call is given only the instance, so the new alpha must be stored before it runs.
  CInstance_UpdateUntransformedFlag(&self);
}
GET(image_blend) { return BV_SetReal(result, self.imageBlend); }
SET(image_blend) {
  // The colour avoids FloatValue because a float is exact only up to 16777216 and would drop low
  // bits of a 32-bit value. KXGU32 takes an argument array and a position, so the single value is
  // passed as argument 0.
  self.imageBlend = KXGU32(const_cast<RValue*>(value), 0);
  CInstance_UpdateUntransformedFlag(&self);
}
// image_single depends on this field: writing 0 here makes it show the current image, and any
// other speed makes it read -1.
FLOAT_FIELD(image_speed, imageSpeed)
GET(mask_index) { return BV_SetReal(result, self.maskIndex); }
SET(mask_index) { CInstance_SetMaskIndex(&self, BV_RoundFloatValue(value)); }

// --- Paths and timelines ---------------------------------------------------------------------

GET(path_index) { return PathField(result, self, &InstancePathState::pathIndex, -1.0); }
GET(path_position) { return PathField(result, self, &InstancePathState::pathPosition, 0.0); }
SET(path_position) { CInstance_SetPathPosition(&self, FloatValue(value)); }
GET(path_positionprevious) { return PathField(result, self, &InstancePathState::pathPositionPrevious, 0.0); }
SET(path_positionprevious) { CInstance_SetPathPositionPrevious(&self, FloatValue(value)); }
GET(path_speed) { return PathField(result, self, &InstancePathState::pathSpeed, 0.0); }
// The result is used without a null test, so CInstance_GetPathState has to supply a record even
// for an instance that had none. Getters go through PathField and do not ask for one.
SET(path_speed) { CInstance_GetPathState(&self)->pathSpeed = FloatValue(value); }
GET(path_scale) { return PathField(result, self, &InstancePathState::pathScale, 0.0); }
SET(path_scale) { CInstance_GetPathState(&self)->pathScale = FloatValue(value); }
GET(path_orientation) { return PathField(result, self, &InstancePathState::pathOrientation, 0.0); }
SET(path_orientation) { CInstance_GetPathState(&self)->pathOrientation = FloatValue(value); }
GET(path_endaction) { return PathField(result, self, &InstancePathState::pathEndAction, 0.0); }
SET(path_endaction) { CInstance_GetPathState(&self)->pathEndAction = BV_RoundFloatValue(value); }
GET(timeline_index) { return PathField(result, self, &InstancePathState::timelineIndex, -1.0); }
// Stores the index alone: the timeline position and the running flag stay as they were.
SET(timeline_index) { CInstance_GetPathState(&self)->timelineIndex = BV_RoundFloatValue(value); }
// Without a record this reads -1, as timeline_speed does, whereas path_position and path_speed
// read 0.
GET(timeline_position) { return PathField(result, self, &InstancePathState::timelinePosition, -1.0); }
SET(timeline_position) { CInstance_GetPathState(&self)->timelinePosition = FloatValue(value); }
GET(timeline_speed) { return PathField(result, self, &InstancePathState::timelineSpeed, -1.0); }
SET(timeline_speed) { CInstance_GetPathState(&self)->timelineSpeed = FloatValue(value); }
GET(timeline_running) { return SetFlag(result, self, INSTFLAG_TIMELINE_RUNNING); }
// The flag sits in the instance, not in the path record, so a write needs no record and a read
// gives 0 or 1. The test is for at least 1, so -1 means off here though it turns solid on.
SET(timeline_running) { StoreFlag(self, INSTFLAG_TIMELINE_RUNNING, BV_RoundValue(value) >= 1); }
GET(timeline_loop) { return SetFlag(result, self, INSTFLAG_TIMELINE_LOOPS); }
SET(timeline_loop) { StoreFlag(self, INSTFLAG_TIMELINE_LOOPS, BV_RoundValue(value) >= 1); }

// --- Event data and sequences ----------------------------------------------------------------

bool GV_async_load(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_AsyncLoad); }
bool GV_event_data(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_EventData); }
bool GV_iap_data(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, -1.0); }
GET(in_sequence) { return SetFlag(result, self, INSTFLAG_IN_SEQUENCE); }
GET(sequence_instance) {
  if (!self.sequenceInstance) return Undefined(result);
  // Clears all eight bytes first, so no old bits remain beside the pointer where a pointer is
  // narrower than v64.
  result->v64 = 0;
  result->obj = self.sequenceInstance;
  result->flags = 0;
  result->kind = VALUE_OBJECT;
  return true;
}

// --- Frame and renderer state ----------------------------------------------------------------

bool GV_display_aa(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, g_AntiAliasLevel); }
bool GV_delta_time(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, (double)g_DeltaTime); }
bool GV_webgl_enabled(CInstance*, int32_t, RValue* result) { return BV_SetReal(result, 1.0); }

// --- Physics (with the physics step) ---------------------------------------------------------

#define PHYSICS_PENDING_GET(name) \
  bool GV_##name(CInstance*, int32_t, RValue* result) { return Undefined(result); }
// Accepts the write and drops it, so a script that sets such a variable carries on and still reads
// undefined afterwards.
#define PHYSICS_PENDING_SET(name) \
  bool SV_##name(CInstance*, int32_t, RValue*) { return true; }
// Gives a variable both routines. The names further down that use PHYSICS_PENDING_GET alone have
// no setter.
#define PHYSICS_RW(name) PHYSICS_PENDING_GET(name) PHYSICS_PENDING_SET(name)
PHYSICS_RW(phy_rotation)
PHYSICS_RW(phy_position_x)
PHYSICS_RW(phy_position_y)
PHYSICS_RW(phy_angular_velocity)
PHYSICS_RW(phy_linear_velocity_x)
PHYSICS_RW(phy_linear_velocity_y)
PHYSICS_RW(phy_speed_x)
PHYSICS_RW(phy_speed_y)
PHYSICS_RW(phy_angular_damping)
PHYSICS_RW(phy_linear_damping)
PHYSICS_RW(phy_bullet)
PHYSICS_RW(phy_fixed_rotation)
PHYSICS_RW(phy_active)
PHYSICS_PENDING_GET(phy_mass)
PHYSICS_PENDING_GET(phy_inertia)
PHYSICS_PENDING_GET(phy_com_x)
PHYSICS_PENDING_GET(phy_com_y)
PHYSICS_PENDING_GET(phy_speed)
PHYSICS_PENDING_GET(phy_dynamic)
PHYSICS_PENDING_GET(phy_kinematic)
PHYSICS_PENDING_GET(phy_sleeping)
PHYSICS_PENDING_GET(phy_position_xprevious)
PHYSICS_PENDING_GET(phy_position_yprevious)
PHYSICS_PENDING_GET(phy_collision_points)
PHYSICS_PENDING_GET(phy_collision_x)
PHYSICS_PENDING_GET(phy_collision_y)
PHYSICS_PENDING_GET(phy_col_normal_x)
PHYSICS_PENDING_GET(phy_col_normal_y)
