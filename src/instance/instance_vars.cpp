// Getters and setters of the instance built-in variables: most show one field of the
// instance; setters either store the field or call the instance operation that keeps the
// instance consistent (motion, bounding box, collision tree, depth order). The sprite
// extents, the layer and the physics variables are bound by their own modules.
//
// Every routine here is reached with the instance as self; a null self (compiled code that
// reads an instance variable as a global) reads undefined and writes nothing.
#include "instance/instance_vars.h"

#include <cstring>

#include "instance/collision_tree.h"
#include "instance/instance.h"
#include "instance/instance_internal.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "value/args.h"
#include "value/builtin_var_support.h"

namespace {

// Script numbers are doubles and the fields are floats, so 0.1 reads back as about 0.100000001.
float FloatValue(const RValue* value) { return (float)BV_Real(value); }
bool SetFlag(RValue* result, const CInstance& self, uint32_t flag) { return BV_SetReal(result, (self.flags & flag) ? 1.0 : 0.0); }
// Changes the bit and nothing else. A flag that the collision tree or the box depends on needs its
// own setter, as solid has.
void StoreFlag(CInstance& self, uint32_t flag, bool on) { self.flags = on ? (self.flags | flag) : (self.flags & ~flag); }

bool Bbox(RValue* result, CInstance& self, int32_t InstanceBBox::*side) {
  // The motion and image setters just mark the box as out of date, so it is brought up to date
  // before a side is read.
  Instance_RefreshBBox(&self);
  return BV_SetReal(result, self.bbox.*side);
}

// A path or timeline field, or its value when the instance has no path and timeline record.
template <typename T>
bool PathField(RValue* result, const CInstance& self, T InstancePathState::*field, double none) {
  // Reading works without a record and asks for none; the setters go through
  // CInstance_GetPathState instead.
  return BV_SetReal(result, self.pathState ? (double)(self.pathState->*field) : none);
}

// Declares the routine with the instance as a reference and wraps it in the registry's form.
#define GET(name)                                                                  \
  static bool Get_##name(CInstance& self, int32_t index, RValue* result);          \
  bool GV_##name(CInstance* self, int32_t index, RValue* result) {                 \
    return self ? Get_##name(*self, index, result) : BV_SetUndefined(result);           \
  }                                                                                \
  static bool Get_##name([[maybe_unused]] CInstance& self, [[maybe_unused]] int32_t index, RValue* result)
// Declares the static routine first, so the wrapper can call it and the braces after the macro
// become its body. The wrapper answers true for a null self too, although nothing was stored.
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
// Position is set as a pair, so the other coordinate is passed on as it stands.
SET(x) { CInstance_SetPosition(&self, FloatValue(value), self.y); }
GET(y) { return BV_SetReal(result, self.y); }
SET(y) { CInstance_SetPosition(&self, self.x, FloatValue(value)); }
// These four are plain records: storing them moves nothing and leaves the box valid.
FLOAT_FIELD(xprevious, xprevious)
FLOAT_FIELD(yprevious, yprevious)
FLOAT_FIELD(xstart, xstart)
FLOAT_FIELD(ystart, ystart)
GET(hspeed) { return BV_SetReal(result, self.hspeed); }
// Either component setter recomputes direction and speed, so the four motion variables stay in
// agreement. Writing the field directly would break that.
SET(hspeed) { CInstance_SetHSpeed(&self, FloatValue(value)); }
GET(vspeed) { return BV_SetReal(result, self.vspeed); }
SET(vspeed) { CInstance_SetVSpeed(&self, FloatValue(value)); }
GET(direction) { return BV_SetReal(result, self.direction); }
// Direction and speed work the other way round and recompute hspeed and vspeed.
SET(direction) { CInstance_SetDirection(&self, FloatValue(value)); }
GET(speed) { return BV_SetReal(result, self.speed); }
SET(speed) { CInstance_SetSpeed(&self, FloatValue(value)); }
// Friction and gravity are used when CInstance_ApplyFrictionGravity runs, so a plain store is
// enough.
FLOAT_FIELD(friction, friction)
FLOAT_FIELD(gravity, gravity)
FLOAT_FIELD(gravity_direction, gravityDirection)

// --- Identity and state ----------------------------------------------------------------------

GET(in_collision_tree) { return SetFlag(result, self, INSTFLAG_IN_COLLISION_TREE); }
GET(object_index) { return BV_SetReal(result, self.objectIndex); }
GET(id) {
  // An instance whose class name is exactly "Object" shows id -1; a missing class name falls
  // through to the real id.
  bool plainObject = self.m_className && strcmp(self.m_className, "Object") == 0;
  return BV_SetReal(result, plainObject ? -1 : self.id);
}

// The index is checked again in CInstance_GetAlarm, so one outside the alarms reads as -1.
GET(alarm) { return BV_SetReal(result, CInstance_GetAlarm(&self, BV_Index(index, INSTANCE_ALARM_COUNT))); }
// The value is truncated to a whole number, and an index outside the alarms stores nothing.
SET(alarm) { CInstance_SetAlarm(&self, BV_Index(index, INSTANCE_ALARM_COUNT), BV_TruncValue(value)); }

GET(solid) { return SetFlag(result, self, INSTFLAG_SOLID); }
SET(solid) {
  if (BV_RoundFloatValue(value) != 0) {
    // Becoming solid marks the box out of date, even if the instance was solid already, and passes
    // that on through Instance_MarkBBoxDirty.
    self.flags |= INSTFLAG_SOLID | INSTFLAG_BBOX_DIRTY;
    Instance_MarkBBoxDirty(&self);
    return;
  }
  self.flags &= ~INSTFLAG_SOLID;
  // Losing solidity takes the instance out of the tree just when it has no other reason to be
  // there: it stays when all instances collide or when its object does.
  if (!g_CollisionAllInstances && !Object_Collides(self.objectDef)) RTree_RemoveInstance(&self);
}

GET(visible) { return SetFlag(result, self, INSTFLAG_VISIBLE); }
// Any value that rounds to non-zero turns the flag on, negative ones included.
SET(visible) { StoreFlag(self, INSTFLAG_VISIBLE, BV_RoundFloatValue(value) != 0); }
GET(persistent) { return SetFlag(result, self, INSTFLAG_PERSISTENT); }
SET(persistent) { StoreFlag(self, INSTFLAG_PERSISTENT, BV_RoundFloatValue(value) != 0); }

// The room re-sorts the instance when the pending depth changes are applied.
GET(depth) { return BV_SetReal(result, self.depth); }
SET(depth) {
  float depth = FloatValue(value);
  // An unchanged depth queues nothing. Several changes before the queue is applied leave one
  // entry, because the pending array holds an instance once, and the last depth counts.
  if (depth == self.depth) return;
  self.depth = depth;
  Pending_Add(PENDING_DEPTH_CHANGE, &self);
}

// --- Bounding box ----------------------------------------------------------------------------

GET(bbox_left) { return Bbox(result, self, &InstanceBBox::left); }
GET(bbox_right) { return Bbox(result, self, &InstanceBBox::right); }
GET(bbox_top) { return Bbox(result, self, &InstanceBBox::top); }
GET(bbox_bottom) { return Bbox(result, self, &InstanceBBox::bottom); }

// --- Sprite and image ------------------------------------------------------------------------

GET(sprite_index) { return BV_SetReal(result, self.spriteIndex); }
// May also change image_index: an index at or beyond the new sprite's frame count goes back to 0.
SET(sprite_index) { CInstance_SetSpriteIndex(&self, RValue_AsI32(value)); }
// The stored index is not wrapped; readers see it through CInstance_GetImageIndex.
GET(image_index) { return BV_SetReal(result, CInstance_GetImageIndex(&self)); }
// Stores the field directly and not through CInstance_SetImageIndex, so the sequence position of a
// sequence sprite is not moved.
SET(image_index) { self.imageIndex = FloatValue(value); }
// Reads -1 while the image is animating, and the current image once imageSpeed is 0.
GET(image_single) { return BV_SetReal(result, self.imageSpeed != 0.0f ? -1.0f : CInstance_GetImageIndex(&self)); }
SET(image_single) {
  double v = BV_Real(value);
  // Assigning 2 shows image 2 and stops the animation, so 2 reads back. Assigning -1 restarts it
  // at speed 1 from the current image.
  if (v >= 0.0) {
    self.imageIndex = (float)v;
    self.imageSpeed = 0.0f;
  } else {
    self.imageSpeed = 1.0f;
  }
}
GET(image_number) { return BV_SetReal(result, CInstance_GetImageNumber(&self)); }
GET(image_xscale) { return BV_SetReal(result, self.imageXScale); }
// Scale and angle change the collision area, so their setters mark the box as well as updating the
// untransformed flag.
SET(image_xscale) { CInstance_SetImageXScale(&self, FloatValue(value)); }
GET(image_yscale) { return BV_SetReal(result, self.imageYScale); }
SET(image_yscale) { CInstance_SetImageYScale(&self, FloatValue(value)); }
GET(image_angle) { return BV_SetReal(result, self.imageAngle); }
SET(image_angle) { CInstance_SetImageAngle(&self, FloatValue(value)); }
// Alpha and blend change no collision area: the box stays as it is.
GET(image_alpha) { return BV_SetReal(result, self.imageAlpha); }
SET(image_alpha) {
  // Alpha is part of the identity test, so the flag must be recomputed even though the box is not
  // touched.
  self.imageAlpha = FloatValue(value);
  CInstance_UpdateUntransformedFlag(&self);
}
GET(image_blend) { return BV_SetReal(result, self.imageBlend); }
SET(image_blend) {
  // The cast is there because KXGU32 takes a non-const pointer; the value is read as an unsigned
  // 32-bit number.
  self.imageBlend = KXGU32(const_cast<RValue*>(value), 0);
  CInstance_UpdateUntransformedFlag(&self);
}
// Takes effect at the next Instance_AnimationStep, which multiplies or adds it.
FLOAT_FIELD(image_speed, imageSpeed)
GET(mask_index) { return BV_SetReal(result, self.maskIndex); }
SET(mask_index) { CInstance_SetMaskIndex(&self, BV_RoundFloatValue(value)); }

// --- Paths and timelines ---------------------------------------------------------------------

GET(path_index) { return PathField(result, self, &InstancePathState::pathIndex, -1.0); }
GET(path_position) { return PathField(result, self, &InstancePathState::pathPosition, 0.0); }
// Both position setters clamp to 0..1; the path setters below store what they are given.
SET(path_position) { CInstance_SetPathPosition(&self, FloatValue(value)); }
GET(path_positionprevious) { return PathField(result, self, &InstancePathState::pathPositionPrevious, 0.0); }
SET(path_positionprevious) { CInstance_SetPathPositionPrevious(&self, FloatValue(value)); }
GET(path_speed) { return PathField(result, self, &InstancePathState::pathSpeed, 0.0); }
SET(path_speed) { CInstance_GetPathState(&self)->pathSpeed = FloatValue(value); }
GET(path_scale) { return PathField(result, self, &InstancePathState::pathScale, 0.0); }
SET(path_scale) { CInstance_GetPathState(&self)->pathScale = FloatValue(value); }
GET(path_orientation) { return PathField(result, self, &InstancePathState::pathOrientation, 0.0); }
SET(path_orientation) { CInstance_GetPathState(&self)->pathOrientation = FloatValue(value); }
GET(path_endaction) { return PathField(result, self, &InstancePathState::pathEndAction, 0.0); }
SET(path_endaction) { CInstance_GetPathState(&self)->pathEndAction = BV_RoundFloatValue(value); }
// The three numeric timeline variables read -1 without a record, unlike most of the path ones.
GET(timeline_index) { return PathField(result, self, &InstancePathState::timelineIndex, -1.0); }
SET(timeline_index) { CInstance_GetPathState(&self)->timelineIndex = BV_RoundFloatValue(value); }
GET(timeline_position) { return PathField(result, self, &InstancePathState::timelinePosition, -1.0); }
SET(timeline_position) { CInstance_GetPathState(&self)->timelinePosition = FloatValue(value); }
GET(timeline_speed) { return PathField(result, self, &InstancePathState::timelineSpeed, -1.0); }
SET(timeline_speed) { CInstance_GetPathState(&self)->timelineSpeed = FloatValue(value); }
GET(timeline_running) { return SetFlag(result, self, INSTFLAG_TIMELINE_RUNNING); }
// The test is for at least 1, so -1 leaves the timeline stopped although the same value would turn
// visible on. The flag lives in the instance, so no path record is needed.
SET(timeline_running) { StoreFlag(self, INSTFLAG_TIMELINE_RUNNING, BV_RoundValue(value) >= 1); }
GET(timeline_loop) { return SetFlag(result, self, INSTFLAG_TIMELINE_LOOPS); }
SET(timeline_loop) { StoreFlag(self, INSTFLAG_TIMELINE_LOOPS, BV_RoundValue(value) >= 1); }

// --- Sequences ----------------------------------------------------------------

GET(in_sequence) { return SetFlag(result, self, INSTFLAG_IN_SEQUENCE); }
GET(sequence_instance) {
  // No sequence reads as undefined and not as a null object.
  if (!self.sequenceInstance) return BV_SetUndefined(result);
  result->v64 = 0;
  // The result refers to the instance's own sequence object; no copy is made here.
  result->obj = self.sequenceInstance;
  result->flags = 0;
  result->kind = VALUE_OBJECT;
  return true;
}

}  // namespace

void InstanceVars_Register() {
  // A variable becomes reachable through its row here. The RO rows are exactly the variables
  // without a SET above; adding a setter means changing its row to RW as well.
  const BuiltinVarRow rows[] = {
      BUILTIN_ROW_RW(x),               BUILTIN_ROW_RW(y),               BUILTIN_ROW_RW(xprevious),
      BUILTIN_ROW_RW(yprevious),       BUILTIN_ROW_RW(xstart),          BUILTIN_ROW_RW(ystart),
      BUILTIN_ROW_RW(hspeed),          BUILTIN_ROW_RW(vspeed),          BUILTIN_ROW_RW(direction),
      BUILTIN_ROW_RW(speed),           BUILTIN_ROW_RW(friction),        BUILTIN_ROW_RW(gravity),
      BUILTIN_ROW_RW(gravity_direction), BUILTIN_ROW_RO(in_collision_tree), BUILTIN_ROW_RO(object_index),
      BUILTIN_ROW_RO(id),              BUILTIN_ROW_RW(alarm),           BUILTIN_ROW_RW(solid),
      BUILTIN_ROW_RW(visible),         BUILTIN_ROW_RW(persistent),      BUILTIN_ROW_RW(depth),
      BUILTIN_ROW_RO(bbox_left),       BUILTIN_ROW_RO(bbox_right),      BUILTIN_ROW_RO(bbox_top),
      BUILTIN_ROW_RO(bbox_bottom),     BUILTIN_ROW_RW(sprite_index),    BUILTIN_ROW_RW(image_index),
      BUILTIN_ROW_RW(image_single),    BUILTIN_ROW_RO(image_number),    BUILTIN_ROW_RW(image_xscale),
      BUILTIN_ROW_RW(image_yscale),    BUILTIN_ROW_RW(image_angle),     BUILTIN_ROW_RW(image_alpha),
      BUILTIN_ROW_RW(image_blend),     BUILTIN_ROW_RW(image_speed),     BUILTIN_ROW_RW(mask_index),
      BUILTIN_ROW_RO(path_index),      BUILTIN_ROW_RW(path_position),   BUILTIN_ROW_RW(path_positionprevious),
      BUILTIN_ROW_RW(path_speed),      BUILTIN_ROW_RW(path_scale),      BUILTIN_ROW_RW(path_orientation),
      BUILTIN_ROW_RW(path_endaction),  BUILTIN_ROW_RW(timeline_index),  BUILTIN_ROW_RW(timeline_position),
      BUILTIN_ROW_RW(timeline_speed),  BUILTIN_ROW_RW(timeline_running), BUILTIN_ROW_RW(timeline_loop),
      BUILTIN_ROW_RO(in_sequence),     BUILTIN_ROW_RO(sequence_instance)};
  BuiltinVar_BindRows(rows);
}
