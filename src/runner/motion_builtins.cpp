// The motion built-ins: random placement, place tests, snapping, wrapping, contact, outside
// and bounce moves, motion vectors, distances, starting and ending paths, and the planners
// and planning grids. They act on self; the moves and place tests are the commands'.
#include "runner/motion_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "platform/random.h"
#include "runner/commands.h"
#include "runner/motion_grid.h"
#include "runner/motion_planner.h"
#include "runner/path.h"
#include "runner/room.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Upper limit on the spots move_random tries; when none of them is free, self stays where it was.
constexpr int32_t kRandomPlaceAttempts = 100;
// Distance from the nearest multiple that still counts as snapped, so that rounding in a stored
// position does not matter.
constexpr double kSnapTolerance = 0.001;
// The answer of distance_to_object when no live instance matches. It is also the starting best, so
// a real distance beyond it is reported as this value too.
constexpr double kNoObjectDistance = 1000000.0;

// The type test must come first: flags is read through a cast to CInstance, which holds only once
// the object is known to be an instance.
bool LiveInstance(KXObjectBase* o) {
  return KXObjectBase_IsInstance(o) &&
         !(static_cast<CInstance*>(o)->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED));
}

// The box is cached behind a dirty flag, so this has to run before a read of bbox; otherwise the
// distances and the placement range could come from an old position.
void UpdateBox(CInstance* i) {
  if (i->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(i, true);
}

// --- movement and placement -------------------------------------------------------------------

// A random whole number in [min, min + span); the minimum itself when the range is empty.
float RandomIn(int64_t min, int64_t span) {
  // The span drops to zero or below when the collision box is as large as the room or larger, and
  // there is then nothing to draw from.
  if (span <= 0) return (float)min;
  // Random_Int takes an int, so a wider span is cut to INT32_MAX instead of being truncated to
  // some other number.
  return (float)(min + (int64_t)Random_Int((int)std::min<int64_t>(span, INT32_MAX)));
}

// Draws a spot, snaps it and tests it, and moves self to the first one that is free. Without a
// collision frame the range is the whole room, otherwise it is narrowed to keep the box inside.
void F_MoveRandom(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  float hsnap = KXGF(a, 0), vsnap = KXGF(a, 1);
  if (!g_RunRoom || !CInstance_IsInstance(self)) return;
  int64_t xmin = 0, xspan = g_RunRoom->width, ymin = 0, yspan = g_RunRoom->height;
  if (CInstance_CollisionFrameCount(self) > 0) {
    UpdateBox(self);
    const InstanceBBox& b = self->bbox;
    // The range starts at the offset from the box's edge to the position. With x 100, a box from
    // 90 to 109 and a room 640 wide, xmin is 10 and xspan is 631 - 10 = 621, so x is drawn from 10
    // to 630, and at 630 the box ends at 639.
    xmin = llrint(self->x - b.left);
    xspan = llrint(g_RunRoom->width + self->x - b.right) - xmin;
    ymin = llrint(self->y - b.top);
    yspan = llrint(g_RunRoom->height + self->y - b.bottom) - ymin;
  }
  for (int32_t attempt = 0; attempt < kRandomPlaceAttempts; ++attempt) {
    float x = RandomIn(xmin, xspan), y = RandomIn(ymin, yspan);
    // Snapping rounds down, so 37 with a snap of 16 becomes 32. A snap below 1 leaves the
    // coordinate as drawn, which also keeps zero out of the division.
    if (hsnap >= 1) x = hsnap * floorf(x / hsnap);
    if (vsnap >= 1) y = vsnap * floorf(y / vsnap);
    // The test comes after the snapping, so the spot tested is exactly the spot taken.
    if (Command_PlaceFree(self, x, y)) {
      CInstance_SetPosition(self, x, y);
      return;
    }
  }
}

void F_PlaceEmpty(RValue& r, CInstance* self, CInstance*, int32_t argc, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  // The target is optional: with two arguments the test covers TARGET_ALL.
  int32_t target = argc > 2 ? KXGId(a, 2) : TARGET_ALL;
  RValue_SetReal(&r, Command_PlaceEmpty(self, target, x, y));
}

void F_PlaceFree(RValue& r, CInstance* self, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  RValue_SetReal(&r, Command_PlaceFree(self, x, y));
}

void F_PlaceMeeting(RValue& r, CInstance* self, CInstance* other, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  int32_t target = KXGId(a, 2);
  // Nothing can be met at TARGET_NOONE, so the answer is 0 without a place test.
  if (target == TARGET_NOONE) return RValue_SetReal(&r, 0);
  // Command_PlaceMeeting is not given other, so the self and other keywords are turned into
  // instance ids here. A keyword whose instance does not exist is passed on unchanged.
  if (target == TARGET_SELF && CInstance_IsInstance(self)) target = self->id;
  if (target == TARGET_OTHER && CInstance_IsInstance(other)) target = other->id;
  RValue_SetReal(&r, Command_PlaceMeeting(self, target, x, y));
}

// Measures the distance to the nearest multiple of snap. With a snap of 16, 33 is 1 away from 32
// and so off the grid, while 47.9995 is 0.0005 away from 48 and counts as on it. A snap of 0 or
// less puts no condition on that axis.
bool OffGrid(double position, double snap) {
  return snap > 0 && fabs(position - snap * nearbyint(position / snap)) >= kSnapTolerance;
}

void F_PlaceSnapped(RValue& r, CInstance* self, CInstance*, int32_t, Args a) {
  double hsnap = KXGR(a, 0), vsnap = KXGR(a, 1);
  // Both axes have to pass, and a self that is no instance is reported as not snapped.
  bool snapped = CInstance_IsInstance(self) && !OffGrid(self->x, hsnap) && !OffGrid(self->y, vsnap);
  RValue_SetReal(&r, snapped);
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  float hsnap = KXGF(a, 0), vsnap = KXGF(a, 1);
  Command_MoveSnap(self, hsnap, vsnap);
}

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1), speed = KXGF(a, 2);
  Command_MoveTowardsPoint(self, x, y, speed);
}

// All is fixed by the table row: the _solid names use false and the _all names true. The contact
// and outside moves below follow the same pattern.
template <bool All>
void F_MoveBounce(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  Command_MoveBounce(self, KXGB(a, 0), All);
}

template <bool All>
void F_MoveContact(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  float direction = KXGF(a, 0), maxdist = KXGF(a, 1);
  Command_MoveContact(self, All, direction, maxdist);
}

template <bool All>
void F_MoveOutside(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  float direction = KXGF(a, 0), maxdist = KXGF(a, 1);
  Command_MoveOutside(self, All, direction, maxdist);
}

// The coordinate wrapped once past each edge, margin beyond the room.
float Wrapped(float p, float size, float margin) {
  // With a size of 640 and a margin of 16 the shift is 672, so -20 becomes 652 and 660 becomes
  // -12. A coordinate exactly on a limit stays. The first shift cannot land beyond size + margin,
  // so the second test never undoes it.
  if (p < -margin) p += size + 2 * margin;
  if (p > size + margin) p -= size + 2 * margin;
  return p;
}

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  bool hor = KXGB(a, 0), vert = KXGB(a, 1);
  float margin = KXGF(a, 2);
  if (!g_RunRoom || !CInstance_IsInstance(self)) return;
  float x = hor ? Wrapped(self->x, (float)g_RunRoom->width, margin) : self->x;
  float y = vert ? Wrapped(self->y, (float)g_RunRoom->height, margin) : self->y;
  // An instance that did not wrap is not repositioned at all.
  if (x != self->x || y != self->y) CInstance_SetPosition(self, x, y);
}

void F_MotionSet(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  float direction = KXGF(a, 0), speed = KXGF(a, 1);
  if (!CInstance_IsInstance(self)) return;
  CInstance_SetDirection(self, direction);
  CInstance_SetSpeed(self, speed);
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  float direction = KXGF(a, 0), speed = KXGF(a, 1);
  if (CInstance_IsInstance(self)) CInstance_MotionAdd(self, direction, speed);
}

// --- distances --------------------------------------------------------------------------------

double Gap(double p, double low, double high) { return p < low ? p - low : p > high ? p - high : 0.0; }

// Measures from the point to the nearest edge of the box, and gives 0 inside it. For a box from 10
// to 20 on both axes, the point (23, 24) has gaps 3 and 4 and lies at distance 5.
void F_DistanceToPoint(RValue& r, CInstance* self, CInstance*, int32_t, Args a) {
  double x = KXGR(a, 0), y = KXGR(a, 1);
  if (!CInstance_IsInstance(self)) return RValue_SetReal(&r, 0);
  UpdateBox(self);
  const InstanceBBox& b = self->bbox;
  double dx = Gap(x, b.left, b.right), dy = Gap(y, b.top, b.bottom);
  RValue_SetReal(&r, sqrt(dx * dx + dy * dy));
}

// The gap between two boxes along one axis in whole pixels, 0 where they overlap.
int64_t BoxGap(int32_t selfLow, int32_t selfHigh, int32_t low, int32_t high) {
  // The sign differs between the two cases but vanishes when the caller squares the gap. Edges are
  // pixel positions: 0..15 against 20..30 gives -5, and boxes side by side, 0..15 and 16..31, are
  // still 1 apart. The 64-bit subtraction cannot overflow.
  if (selfHigh < low) return (int64_t)selfHigh - low;
  if (high < selfLow) return (int64_t)selfLow - high;
  return 0;
}

void F_DistanceToObject(RValue& r, CInstance* self, CInstance* other, int32_t, Args a) {
  int32_t target = KXGId(a, 0);
  double best = kNoObjectDistance;
  if (CInstance_IsInstance(self)) {
    InstanceIterator it;
    InstanceIterator_Init(&it, target, self, other);
    while (KXObjectBase* o = InstanceIterator_Current(&it)) {
      // Stepping on before the body lets the continue below skip an object without stalling the
      // loop.
      InstanceIterator_Next(&it);
      // Self is left out, so asking for its own object gives the nearest other instance instead of
      // 0.
      if (!LiveInstance(o) || o == self) continue;
      auto* i = static_cast<CInstance*>(o);
      UpdateBox(self);
      UpdateBox(i);
      float dx = (float)BoxGap(self->bbox.left, self->bbox.right, i->bbox.left, i->bbox.right);
      float dy = (float)BoxGap(self->bbox.top, self->bbox.bottom, i->bbox.top, i->bbox.bottom);
      double d = sqrtf(dx * dx + dy * dy);
      if (d < best) best = d;
    }
  }
  RValue_SetReal(&r, best);
}

// --- paths ------------------------------------------------------------------------------------

void F_PathStart(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  int32_t path = KXGId(a, 0);
  float speed = KXGF(a, 1);
  int32_t endAction = KXGI32(a, 2);
  bool absolute = KXGB(a, 3);
  // The script says whether the path is absolute, while CInstance_StartPath takes the opposite,
  // hence the negation.
  if (CInstance_IsInstance(self)) CInstance_StartPath(self, path, !absolute, endAction, speed, 1.0f, 0.0f);
}

void F_PathEnd(RValue&, CInstance* self, CInstance*, int32_t, Args) {
  // Ending goes through the same call as starting, with -1 for the path and a speed of 0.
  if (CInstance_IsInstance(self)) CInstance_StartPath(self, -1, false, 0, 0.0f, 1.0f, 0.0f);
}

// --- planners ---------------------------------------------------------------------------------

// The planners move self; a self that is no instance has nowhere to go.
CInstance* PlannerSelf(CInstance* self) {
  // Reports the error itself, so a caller only has to stop on null; the result r is then left
  // untouched.
  if (CInstance_IsInstance(self)) return self;
  VM_Error("current self is not an instance");
  return nullptr;
}

// Asked before a planner or grid search runs, so no search is made whose route could not be
// stored.
bool PathToWrite(int32_t path) {
  if (Path_Exists(path)) return true;
  VM_Error("Trying to assign to a non-existing path.");
  return false;
}

// The plain forms end with checkall, the object forms with obj (checking all).
template <bool Potential, bool ObjectForm>
void F_PlannerStep(RValue& r, CInstance* self, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1), speed = KXGF(a, 2);
  // The fourth argument has two readings: an object in the object forms, the checkall flag in the
  // plain ones.
  int32_t object = ObjectForm ? KXGId(a, 3) : kPlannerAnyObject;
  bool checkAll = ObjectForm ? true : KXGB(a, 3);
  if (!PlannerSelf(self)) return;
  // Both step functions share one signature, so the choice of planner is a choice of pointer.
  auto step = Potential ? MPPotential_Step : MPLinear_Step;
  RValue_SetReal(&r, step(self, object, checkAll, x, y, speed));
}

template <bool Potential, bool ObjectForm>
void F_PlannerPath(RValue& r, CInstance* self, CInstance*, int32_t, Args a) {
  int32_t path = KXGId(a, 0);
  float x = KXGF(a, 1), y = KXGF(a, 2), step = KXGF(a, 3);
  // The potential form has a factor at position 4, which pushes its final argument to 5; the
  // linear form ends at 4. The rows' argument counts of 6 and 5 depend on this.
  int32_t last = Potential ? 5 : 4;
  // The linear planner takes no factor, so the 1.0 is never passed on. Argument 4 must not be read
  // as one there, because it is the object or the flag.
  float factor = Potential ? KXGF(a, 4) : 1.0f;
  int32_t object = ObjectForm ? KXGId(a, last) : kPlannerAnyObject;
  bool checkAll = ObjectForm ? true : KXGB(a, last);
  if (!PathToWrite(path) || !PlannerSelf(self)) return;
  bool reached = Potential ? MPPotential_Path(self, path, object, checkAll, x, y, step, factor)
                           : MPLinear_Path(self, path, object, checkAll, x, y, step);
  RValue_SetReal(&r, reached);
}

void F_PotentialSettings(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  float maxRotation = KXGF(a, 0), rotateStep = KXGF(a, 1), ahead = KXGF(a, 2);
  // The flag is the script's last argument but the first parameter here.
  MPPotential_Settings(KXGB(a, 3), maxRotation, rotateStep, ahead);
}

// --- planning grids ---------------------------------------------------------------------------

void F_GridCreate(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  // The script's order matches the parameters: left, top, columns, rows, cell width, cell height.
  // Refused sizes come back to the script as -1.
  RValue_SetReal(&r, MPGrid_Create(KXGI32(a, 0), KXGI32(a, 1), KXGI32(a, 2), KXGI32(a, 3), KXGI32(a, 4), KXGI32(a, 5)));
}

void F_GridDestroy(RValue&, CInstance*, CInstance*, int32_t, Args a) { MPGrid_Destroy(KXGId(a, 0)); }
void F_GridClearAll(RValue&, CInstance*, CInstance*, int32_t, Args a) { MPGrid_ClearAll(KXGId(a, 0)); }
void F_GridDraw(RValue&, CInstance*, CInstance*, int32_t, Args a) { MPGrid_Draw(KXGId(a, 0)); }

// One wrapper serves clearing and adding; the row names the grid function as a template argument.
// Cell positions count columns and rows, not room coordinates.
template <void (*Cell)(int32_t, int32_t, int32_t)>
void F_GridCell(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  Cell(KXGId(a, 0), KXGIndex32(a, 1), KXGIndex32(a, 2));
}

void F_GridGetCell(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  RValue_SetReal(&r, MPGrid_GetCell(KXGId(a, 0), KXGIndex32(a, 1), KXGIndex32(a, 2)));
}

// Takes the corners in room coordinates, in either order, since the filling code sorts them.
template <void (*Rectangle)(int32_t, int32_t, int32_t, int32_t, int32_t)>
void F_GridRectangle(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  Rectangle(KXGId(a, 0), KXGIndex32(a, 1), KXGIndex32(a, 2), KXGIndex32(a, 3), KXGIndex32(a, 4));
}

void F_GridAddInstances(RValue&, CInstance* self, CInstance* other, int32_t, Args a) {
  int32_t grid = KXGId(a, 0), target = KXGId(a, 1);
  bool precise = KXGB(a, 2);
  InstanceIterator it;
  InstanceIterator_Init(&it, target, self, other);
  while (KXObjectBase* o = InstanceIterator_Current(&it)) {
    InstanceIterator_Next(&it);
    // Unlike distance_to_object, this does not skip self: when the target matches it, its own
    // cells are forbidden too, and a later route starting there fails.
    if (LiveInstance(o)) MPGrid_AddInstance(grid, static_cast<CInstance*>(o), precise);
  }
}

void F_GridPath(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t grid = KXGId(a, 0), path = KXGId(a, 1);
  // positions read whole: one past 32 bits lies outside the grid instead of wrapping into it
  int32_t x1 = KXGIndex32(a, 2), y1 = KXGIndex32(a, 3), x2 = KXGIndex32(a, 4), y2 = KXGIndex32(a, 5);
  bool diagonal = KXGB(a, 6);
  // A missing path is a runtime error, whereas a missing grid or a blocked end simply gives false
  // from MPGrid_Path.
  if (!PathToWrite(path)) return;
  RValue_SetReal(&r, MPGrid_Path(grid, path, x1, y1, x2, y2, diagonal));
}

void F_GridToDsGrid(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t grid = KXGId(a, 0), dsGrid = KXGId(a, 1);
  RValue_SetReal(&r, MPGrid_ToDsGrid(grid, dsGrid));
}

// The number is the count of arguments the function reads by position; place_empty alone looks at
// argc for one more. For the templates, the flags and the number have to agree, or an argument
// would be read that the row does not promise.
const BuiltinRow kMotionRows[] = {
    {"move_random", F_MoveRandom, 2},
    {"place_empty", F_PlaceEmpty, 2},
    {"place_free", F_PlaceFree, 2},
    {"place_meeting", F_PlaceMeeting, 3},
    {"place_snapped", F_PlaceSnapped, 2},
    {"move_snap", F_MoveSnap, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3},
    {"move_bounce_solid", F_MoveBounce<false>, 1},
    {"move_bounce_all", F_MoveBounce<true>, 1},
    {"move_contact_solid", F_MoveContact<false>, 2},
    {"move_contact_all", F_MoveContact<true>, 2},
    {"move_outside_solid", F_MoveOutside<false>, 2},
    {"move_outside_all", F_MoveOutside<true>, 2},
    {"move_wrap", F_MoveWrap, 3},
    {"motion_set", F_MotionSet, 2},
    {"motion_add", F_MotionAdd, 2},
    {"distance_to_point", F_DistanceToPoint, 2},
    {"distance_to_object", F_DistanceToObject, 1},
    {"path_start", F_PathStart, 4},
    {"path_end", F_PathEnd, 0},
    {"mp_linear_step", F_PlannerStep<false, false>, 4},
    {"mp_potential_step", F_PlannerStep<true, false>, 4},
    {"mp_linear_step_object", F_PlannerStep<false, true>, 4},
    {"mp_potential_step_object", F_PlannerStep<true, true>, 4},
    {"mp_potential_settings", F_PotentialSettings, 4},
    {"mp_linear_path", F_PlannerPath<false, false>, 5},
    {"mp_potential_path", F_PlannerPath<true, false>, 6},
    {"mp_linear_path_object", F_PlannerPath<false, true>, 5},
    {"mp_potential_path_object", F_PlannerPath<true, true>, 6},
    {"mp_grid_create", F_GridCreate, 6},
    {"mp_grid_destroy", F_GridDestroy, 1},
    {"mp_grid_clear_all", F_GridClearAll, 1},
    {"mp_grid_clear_cell", F_GridCell<MPGrid_ClearCell>, 3},
    {"mp_grid_clear_rectangle", F_GridRectangle<MPGrid_ClearRectangle>, 5},
    {"mp_grid_add_cell", F_GridCell<MPGrid_AddCell>, 3},
    {"mp_grid_get_cell", F_GridGetCell, 3},
    {"mp_grid_add_rectangle", F_GridRectangle<MPGrid_AddRectangle>, 5},
    {"mp_grid_add_instances", F_GridAddInstances, 3},
    {"mp_grid_path", F_GridPath, 7},
    {"mp_grid_draw", F_GridDraw, 1},
    {"mp_grid_to_ds_grid", F_GridToDsGrid, 2},
};

}  // namespace

// The rows carry no end marker or separate count, so the array itself must be passed, not a
// pointer to it.
void Motion_RegisterBuiltins() { BuiltinTable_AddRows(kMotionRows); }
