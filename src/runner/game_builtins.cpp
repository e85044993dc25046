// The game family of built-ins: room and game flow, saving and loading, timing, the
// geometry tests, the collision and instance queries, and instance creation, copy,
// destruction, change and activation. The room, game and instance members only read their
// arguments and call the commands or the save hooks; the geometry tests work on 32-bit floats, where a NaN argument never makes a
// test succeed. Instance results are ids as reals, -4 for none.
#include "runner/game_builtins.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "instance/collision_tree.h"
#include "instance/instance.h"
#include "instance/instance_iterator.h"
#include "platform/clock.h"
#include "runner/activation.h"
#include "runner/commands.h"
#include "runner/motion_builtins.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/game_header.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// With object semantics on in the game header an instance is returned as an object reference,
// otherwise as its id. A null instance gives the real number none in both modes, so each caller
// picks its own value for failure.
void SetInstanceResult(RValue& result, CInstance* instance, double none) {
  if (instance && (g_GameHeader.flags & kHeaderFlagObjectSemantics)) {
    result.obj = instance;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
    return;
  }
  RValue_SetReal(&result, instance ? instance->id : none);
}

// --- rooms and game -------------------------------------------------------------------------

void F_RoomGoto(RValue&, CInstance*, CInstance*, int32_t, Args a) { Command_RoomGoto(KXGId(a, 0)); }
void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int32_t, Args) { Command_RoomGotoPrevious(); }
void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int32_t, Args) { Command_RoomGotoNext(); }
void F_RoomRestart(RValue&, CInstance*, CInstance*, int32_t, Args) { Command_RoomRestart(); }

void F_RoomPrevious(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t room = KXGId(a, 0);
  // The condition groups as (unknown room or first room) ? -1 : previous, so RoomOrder_Previous is
  // asked only about an existing room that has one before it.
  RValue_SetReal(&r, !Room_Exists(room) || room == RoomOrder_First() ? -1 : RoomOrder_Previous(room));
}

void F_RoomNext(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t room = KXGId(a, 0);
  // The mirror of F_RoomPrevious: the last room and an unknown one both give -1.
  RValue_SetReal(&r, !Room_Exists(room) || room == RoomOrder_Last() ? -1 : RoomOrder_Next(room));
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int32_t argc, Args a) {
  if (argc >= 1) KXGI32(a, 0);
  // While the end codes are running, a further call makes no new request.
  if (!Game_EndCodesRunning()) Game_RequestEnd();
}

void F_GameRestart(RValue&, CInstance*, CInstance*, int32_t, Args) { Game_Restart(); }

// Until these are installed, the four save and load built-ins read their argument and do nothing
// more.
GameSaveHooks s_SaveHooks;

void F_GameLoad(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  const char* name = KXGS(a, 0);
  if (s_SaveHooks.loadFromFile) s_SaveHooks.loadFromFile(name);
}

void F_GameSave(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  const char* name = KXGS(a, 0);
  if (s_SaveHooks.saveToFile) s_SaveHooks.saveToFile(name);
}

void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  if (s_SaveHooks.saveToBuffer) s_SaveHooks.saveToBuffer(id);
}

void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  if (s_SaveHooks.queueLoadFromBuffer) s_SaveHooks.queueLoadFromBuffer(id);
}

void F_Sleep(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  // In 64 bits: a long sleep must not wrap into a negative or short one.
  int64_t micros = (int64_t)KXGI32(a, 0) * 1000;
  // Zero and negative times return at once. As an example of the range, 3000000 becomes 3000000000
  // microseconds, which is above the 32-bit limit of 2147483647.
  if (micros > 0) Timing_Sleep(micros, false);
}

// --- geometry ---------------------------------------------------------------------------------

void SetTest(RValue& r, int value) { RValue_SetReal(&r, value); }

// Answers 1 if the first rectangle lies wholly in the second, 2 if they overlap in another way, 0
// if they are apart. Corners may come in either order, since both rectangles are sorted first, and
// shared edges count as contact.
int RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2) {
  float sl = fminf(sx1, sx2), st = fminf(sy1, sy2), sr = fmaxf(sx1, sx2), sb = fmaxf(sy1, sy2);
  float dl = fminf(dx1, dx2), dt = fminf(dy1, dy2), dr = fmaxf(dx1, dx2), db = fmaxf(dy1, dy2);
  auto inD = [&](float x, float y) { return dl <= x && x <= dr && dt <= y && y <= db; };
  auto inS = [&](float x, float y) { return sl <= x && x <= sr && st <= y && y <= sb; };
  // Each test adds 0 or 1, so this is the number of corners of the first rectangle that lie in the
  // second.
  int inside = inD(sl, st) + inD(sr, st) + inD(sr, sb) + inD(sl, sb);
  if (inside == 4) return 1;
  if (inside > 0) return 2;
  // Reached with no corner of the first in the second. A second rectangle lying wholly in the
  // first is found here and answers 2, not 1.
  if (inS(dl, dt) || inS(dr, dt) || inS(dr, db) || inS(dl, db)) return 2;
  // Two bars can cross with no corner of either inside the other: 0..10 by 4..6 against 4..6 by
  // 0..10. Here the upright sides of the second meet the level sides of the first: x = 4, y = 4
  // passes, giving 2.
  for (float x : {dl, dr})
    for (float y : {st, sb})
      if (sl <= x && x <= sr && dt <= y && y <= db) return 2;
  // The same crossing with the roles exchanged: the upright sides of the first against the level
  // sides of the second.
  for (float x : {sl, sr})
    for (float y : {dt, db})
      if (dl <= x && x <= dr && st <= y && y <= sb) return 2;
  return 0;
}

// Separating axes: the two of the rectangle and the normals of the triangle's edges.
bool RectangleTriangleOverlap(const float rx[4], const float ry[4], const float tx[3], const float ty[3]) {
  // The last three rows are filled from the triangle's edges. They need no scaling to unit length,
  // because both shapes are projected on the same axis and only compared with each other.
  float axes[5][2] = {{0, 1}, {1, 0}, {0, 0}, {0, 0}, {0, 0}};
  for (int k = 0; k < 3; ++k) {
    int n = (k + 1) % 3;
    axes[2 + k][0] = -(ty[n] - ty[k]);
    axes[2 + k][1] = tx[n] - tx[k];
  }
  for (auto& axis : axes) {
    float rmin = INFINITY, rmax = -INFINITY, tmin = INFINITY, tmax = -INFINITY;
    for (int c = 0; c < 4; ++c) {
      float p = rx[c] * axis[0] + ry[c] * axis[1];
      rmin = fminf(rmin, p), rmax = fmaxf(rmax, p);
    }
    for (int c = 0; c < 3; ++c) {
      float p = tx[c] * axis[0] + ty[c] * axis[1];
      tmin = fminf(tmin, p), tmax = fmaxf(tmax, p);
    }
    // A gap on one axis is enough to prove the shapes apart. The comparison is strict, so shapes
    // that only touch do not overlap. Two equal triangle corners give a zero axis, on which all
    // projections are 0, and the answer is then false.
    if (!(tmin < rmax && rmin < tmax)) return false;
  }
  return true;
}

void F_PointInRectangle(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float px = KXGF(a, 0), py = KXGF(a, 1), x1 = KXGF(a, 2), y1 = KXGF(a, 3), x2 = KXGF(a, 4), y2 = KXGF(a, 5);
  // The corners are not sorted: with x1 = 10 and x2 = 0 no point passes. Points on the border
  // count as inside.
  SetTest(r, x1 <= px && px <= x2 && y1 <= py && py <= y2);
}

void F_PointInCircle(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float px = KXGF(a, 0), py = KXGF(a, 1), cx = KXGF(a, 2), cy = KXGF(a, 3), rad = KXGF(a, 4);
  float d = sqrtf((py - cy) * (py - cy) + (px - cx) * (px - cx));
  // The rim belongs to the circle. A distance is not below zero, so a negative radius holds no
  // point.
  SetTest(r, d <= rad);
}

void F_PointInTriangle(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  SetTest(r, PointInTriangle(KXGF(a, 0), KXGF(a, 1), KXGF(a, 2), KXGF(a, 3), KXGF(a, 4), KXGF(a, 5), KXGF(a, 6),
                             KXGF(a, 7)));
}

void F_RectangleInRectangle(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  SetTest(r, RectangleInRectangle(KXGF(a, 0), KXGF(a, 1), KXGF(a, 2), KXGF(a, 3), KXGF(a, 4), KXGF(a, 5), KXGF(a, 6),
                                  KXGF(a, 7)));
}

void F_RectangleInTriangle(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x1 = KXGF(a, 0), y1 = KXGF(a, 1), x2 = KXGF(a, 2), y2 = KXGF(a, 3);
  float tx[3] = {KXGF(a, 4), KXGF(a, 6), KXGF(a, 8)}, ty[3] = {KXGF(a, 5), KXGF(a, 7), KXGF(a, 9)};
  // The corners go round the rectangle. x1 and x2 may come in either order, as may y1 and y2: the
  // same four corners result, and neither test below depends on which comes first.
  float rx[4] = {x1, x2, x2, x1}, ry[4] = {y1, y1, y2, y2};
  int inside = 0;
  for (int c = 0; c < 4; ++c) inside += PointInTriangle(rx[c], ry[c], tx[0], ty[0], tx[1], ty[1], tx[2], ty[2]);
  // Four corners in the triangle give 1 and one to three give 2. With none, the shapes can still
  // overlap, as when the triangle lies inside the rectangle, so the separating axes decide between
  // 2 and 0.
  SetTest(r, inside == 4 ? 1 : inside > 0 ? 2 : RectangleTriangleOverlap(rx, ry, tx, ty) ? 2 : 0);
}

void F_RectangleInCircle(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x1 = KXGF(a, 0), y1 = KXGF(a, 1), x2 = KXGF(a, 2), y2 = KXGF(a, 3), cx = KXGF(a, 4), cy = KXGF(a, 5),
        rad = KXGF(a, 6);
  // Clamping the centre to the rectangle gives the rectangle's nearest point to it, which needs x1
  // <= x2 and y1 <= y2; nothing here sorts them. For a rectangle from 0 to 10 both ways and a
  // centre at (15, 5) it is (10, 5), with a squared distance of 25.
  float nx = fminf(fmaxf(x1, cx), x2), ny = fminf(fmaxf(y1, cy), y2);
  // Only the square is used below, so a radius of -5 acts as 5.
  float r2 = rad * rad;
  // In the example above, radius 4 gives 16 < 25 and so 0; radius 5 gives 25, which is not less,
  // so touching counts as an overlap and answers 2.
  if (r2 < (ny - cy) * (ny - cy) + (nx - cx) * (nx - cx)) return SetTest(r, 0);
  auto within = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r2; };
  // A circle contains the rectangle exactly when it contains its four corners, so these decide
  // between 1 and 2.
  SetTest(r, within(x1, y1) && within(x2, y1) && within(x2, y2) && within(x1, y2) ? 1 : 2);
}

// --- instances --------------------------------------------------------------------------------

void F_InstanceCreateDepth(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  int32_t depth = KXGI32(a, 2), object = KXGId(a, 3);
  // A failed creation gives -1 here, while instance_create_layer gives -4.
  SetInstanceResult(r, Command_InstanceCreateDepth(object, depth, nullptr, x, y), -1);
}

void F_InstanceCreateLayer(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  int32_t object = KXGId(a, 3);
  // The layer argument is either a name or an id, and its kind decides: a string goes to the
  // lookup by name, everything else is read as an id.
  CInstance* made = RValue_Kind(&a[2]) == VALUE_STRING
                        ? Command_InstanceCreateLayerName(object, KXGS(a, 2), nullptr, x, y)
                        : Command_InstanceCreateLayerId(object, KXGId(a, 2), nullptr, x, y);
  SetInstanceResult(r, made, -4);
}

// Destroys the live instances that target stands for, with self and other resolving the special
// targets. The events flag chooses between Instance_Destroy and Instance_DestroyQuiet.
void DestroyTarget(int32_t target, CInstance* self, CInstance* other, bool events) {
  InstanceIterator it;
  InstanceIterator_Init(&it, target, self, other);
  while (KXObjectBase* o = InstanceIterator_Current(&it)) {
    // The iterator moves on before the current instance is destroyed, so it does not have to step
    // from an instance that is already gone.
    InstanceIterator_Next(&it);
    // The kind is tested before the cast below, since the iterator can give objects that are not
    // instances.
    if (o->m_objectKind != OBJECT_KIND_INSTANCE) continue;
    auto* i = static_cast<CInstance*>(o);
    // An event of an earlier instance in this loop may have destroyed or deactivated this one; it
    // is then left alone.
    if (i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) continue;
    if (events)
      Instance_Destroy(i);
    else
      Instance_DestroyQuiet(i);
  }
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int32_t argc, Args a) {
  // Without arguments the caller itself is destroyed directly, past the kind and flag tests of
  // DestroyTarget.
  if (argc == 0) {
    Instance_Destroy(self);
    return;
  }
  int32_t target = KXGId(a, 0);
  // The second argument is read only if it was passed; with one argument the events run.
  bool events = argc < 2 || KXGB(a, 1);
  DestroyTarget(target, self, other, events);
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  int32_t object = KXGId(a, 0);
  Command_InstanceChange(self, object, KXGB(a, 1));
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int32_t, Args a) { Command_PositionDestroy(KXGF(a, 0), KXGF(a, 1)); }

void F_PositionChange(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  int32_t object = KXGId(a, 2);
  Command_PositionChange(object, KXGB(a, 3), x, y);
}

// --- collision and instance queries ---------------------------------------------------------

ResultListHooks s_ResultLists;

// Gives the id as a real even with object semantics on, unlike SetInstanceResult, and TARGET_NOONE
// for null.
void SetId(RValue& r, const CInstance* instance) { RValue_SetReal(&r, instance ? instance->id : TARGET_NOONE); }

// Finds the caller's list before a query is run. Callers return on null and leave their result
// untouched. FinishList calls the add hook without a test, so whoever installs getChecked must
// install add with it.
void* CheckedResultList(int32_t id) {
  if (s_ResultLists.getChecked) return s_ResultLists.getChecked(id);
  VM_Error("Data structure with index does not exist.");
  return nullptr;
}

// The matches' ids appended to the caller's list, nearest to (x, y) first when ordered; the
// result is their number.
void FinishList(RValue& r, void* list, InstanceMatches& matches, bool ordered, float x, float y) {
  // The distance is measured to the instance's x and y, not to its box, and left squared because
  // only the order matters. std::sort is not stable, so instances at equal distance may come in
  // either order.
  if (ordered) {
    auto distance = [x, y](const CInstance* i) {
      float dx = i->x - x, dy = i->y - y;
      return dx * dx + dy * dy;
    };
    std::sort(matches.begin(), matches.end(),
              [&](const CInstance* a, const CInstance* b) { return distance(a) < distance(b); });
  }
  // The list is not emptied first: earlier entries stay, and the ids are added behind them as
  // reals.
  for (CInstance* i : matches) {
    RValue id = {{0}, 0, VALUE_REAL};
    id.real = i->id;
    s_ResultLists.add(list, &id);
  }
  // This is the number of ids added by this call, not the length of the list.
  RValue_SetReal(&r, (double)matches.size());
}

// The arguments every collision query shares: the shape's coordinates, then obj, prec, notme.
struct ShapeArgs {
  // Entries beyond the shape's own coordinates stay 0 and are passed on to the query, which takes
  // four in each case.
  float c[4];
  int32_t target;
  bool precise, notme;
};

// The three common arguments follow directly after the coordinates. With two coordinates, target
// is argument 2, precise is 3 and notme is 4, five arguments in all, as in the collision_point
// row.
ShapeArgs ReadShape(Args a, int32_t coordinates) {
  ShapeArgs s = {};
  for (int32_t k = 0; k < coordinates; ++k) s.c[k] = KXGF(a, k);
  s.target = KXGId(a, coordinates);
  s.precise = KXGB(a, coordinates + 1);
  s.notme = KXGB(a, coordinates + 2);
  return s;
}

using ShapeQuery = CInstance* (*)(CInstance*, int32_t, bool, bool, InstanceMatches*, float, float, float, float);

// The shape queries with four coordinates, and the point and circle forms mapped onto them.
CInstance* PointQuery(CInstance* self, int32_t target, bool precise, bool notme, InstanceMatches* list, float x,
                      float y, float, float) {
  // The last two coordinates are dropped; they are in the signature only so that this function
  // fits ShapeQuery.
  return Command_CollisionPoint(self, target, precise, notme, list, x, y);
}

CInstance* CircleQuery(CInstance* self, int32_t target, bool precise, bool notme, InstanceMatches* list, float x,
                       float y, float radius, float) {
  // The circle becomes the ellipse in its bounding box: centre (100, 50) with radius 10 gives 90,
  // 40, 110, 60.
  return Command_CollisionEllipse(self, target, precise, notme, list, x - radius, y - radius, x + radius, y + radius);
}

// One body for all shapes, chosen at compile time. The null list asks for a single instance
// instead of a collection of matches.
template <ShapeQuery Query, int32_t Coordinates>
void F_Collision(RValue& r, CInstance* self, CInstance*, int32_t, Args a) {
  ShapeArgs s = ReadShape(a, Coordinates);
  SetId(r, Query(self, s.target, s.precise, s.notme, nullptr, s.c[0], s.c[1], s.c[2], s.c[3]));
}

// The list forms; the reference point of the order: the first point, or the centre.
template <ShapeQuery Query, int32_t Coordinates, bool FromCentre>
void F_CollisionList(RValue& r, CInstance* self, CInstance*, int32_t, Args a) {
  ShapeArgs s = ReadShape(a, Coordinates);
  // The list follows the shared arguments and is checked before the query, so a bad id costs no
  // search.
  void* list = CheckedResultList(KXGId(a, Coordinates + 3));
  if (!list) return;
  bool ordered = KXGB(a, Coordinates + 4);
  InstanceMatches matches;
  Query(self, s.target, s.precise, s.notme, &matches, s.c[0], s.c[1], s.c[2], s.c[3]);
  // Rectangles and ellipses are given by two corners, so their centre is the mean of these. A
  // circle uses FromCentre = false because its first two coordinates are the centre already, and
  // averaging with c[2], the radius, would give a wrong point.
  float x = FromCentre ? (s.c[0] + s.c[2]) / 2 : s.c[0], y = FromCentre ? (s.c[1] + s.c[3]) / 2 : s.c[1];
  FinishList(r, list, matches, ordered, x, y);
}

void F_InstanceFind(RValue& r, CInstance* self, CInstance* other, int32_t, Args a) {
  int32_t target = KXGId(a, 0);
  int64_t n = KXGIndex(a, 1);
  CInstance* found = nullptr;
  InstanceIterator it;
  InstanceIterator_Init(&it, target, self, other);
  // A negative n skips the loop and leaves nothing found. The loop also ends when the iterator
  // runs out, so an n past the last live instance gives the same answer.
  for (int64_t live = 0; n >= 0 && !found;) {
    KXObjectBase* o = InstanceIterator_Current(&it);
    if (!o) break;
    InstanceIterator_Next(&it);
    if (!KXObjectBase_IsInstance(o)) continue;
    auto* i = static_cast<CInstance*>(o);
    if (i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) continue;
    // live counts only the instances that passed the tests above. With n = 1 the first live one
    // compares 0 and is passed over, the second compares 1 and is taken.
    if (live++ == n) found = i;
  }
  SetInstanceResult(r, found, TARGET_NOONE);
}

void F_InstanceExists(RValue& r, CInstance* self, CInstance* other, int32_t, Args a) {
  InstanceIterator it;
  InstanceIterator_Init(&it, KXGId(a, 0), self, other);
  bool exists = false;
  // The first live instance settles the answer. Destroyed and deactivated ones are passed over, so
  // a target with only such instances does not exist.
  while (KXObjectBase* o = InstanceIterator_Current(&it)) {
    InstanceIterator_Next(&it);
    if (KXObjectBase_IsInstance(o) && !(static_cast<CInstance*>(o)->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED))) {
      exists = true;
      break;
    }
  }
  RValue_SetReal(&r, exists);
}

void F_InstanceNumber(RValue& r, CInstance* self, CInstance* other, int32_t, Args a) {
  int32_t target = KXGId(a, 0);
  // Self and other each mean one instance at most, so the answer is 1 or 0. They are handled here
  // because Command_InstanceNumber is given neither self nor other.
  if (target == TARGET_SELF || target == TARGET_OTHER) {
    CInstance* i = target == TARGET_SELF ? self : other;
    bool live = CInstance_IsInstance(i) && !(i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED));
    RValue_SetReal(&r, live);
    return;
  }
  RValue_SetReal(&r, Command_InstanceNumber(target));
}

void F_InstancePosition(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  SetId(r, Command_InstancePosition(KXGId(a, 2), nullptr, x, y));
}

void F_InstancePositionList(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  int32_t target = KXGId(a, 2);
  // The list is checked before the search, as in the collision list forms, and the tested point
  // also serves as the reference for the order.
  void* list = CheckedResultList(KXGId(a, 3));
  if (!list) return;
  bool ordered = KXGB(a, 4);
  InstanceMatches matches;
  Command_InstancePosition(target, &matches, x, y);
  FinishList(r, list, matches, ordered, x, y);
}

void F_InstanceNearest(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  SetId(r, Command_InstanceNearest(KXGId(a, 2), x, y));
}

void F_InstanceFurthest(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  SetId(r, Command_InstanceFurthest(KXGId(a, 2), x, y));
}

void F_InstancePlace(RValue& r, CInstance* self, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  SetId(r, Command_InstancePlace(self, KXGId(a, 2), nullptr, x, y));
}

void F_InstancePlaceList(RValue& r, CInstance* self, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  int32_t target = KXGId(a, 2);
  void* list = CheckedResultList(KXGId(a, 3));
  if (!list) return;
  bool ordered = KXGB(a, 4);
  InstanceMatches matches;
  // The returned instance is not needed: the matches are taken from the collection.
  Command_InstancePlace(self, target, &matches, x, y);
  FinishList(r, list, matches, ordered, x, y);
}

void F_InstanceCopy(RValue& r, CInstance* self, CInstance*, int32_t, Args a) {
  SetId(r, Command_InstanceCopy(self, KXGB(a, 0)));
  // Without a running room the result is -1 in place of the one set above.
  if (!g_RunRoom) RValue_SetReal(&r, -1);
}

void F_InstanceIdGet(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  RValue_SetReal(&r, Room_ActiveInstanceId(KXGIndex32(a, 0)));
}

void F_PositionEmpty(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  // Answers 1 if the search over all instances finds nothing at the point, otherwise 0.
  RValue_SetReal(&r, Command_InstancePosition(TARGET_ALL, nullptr, x, y) == nullptr);
}

void F_PositionMeeting(RValue& r, CInstance* self, CInstance* other, int32_t, Args a) {
  int32_t target = KXGId(a, 2);
  // Command_PositionMeeting receives neither self nor other, so the two special targets are
  // replaced by the id of the instance they mean. If that is not an instance, the target is passed
  // on as it is.
  if (target == TARGET_SELF && CInstance_IsInstance(self)) target = self->id;
  if (target == TARGET_OTHER && CInstance_IsInstance(other)) target = other->id;
  // The position is passed twice, as floats and as 32-bit integers. The result is a bool, while
  // instance_exists and position_empty give a real.
  RValue_SetBool(&r, Command_PositionMeeting(target, KXGF(a, 0), KXGF(a, 1), KXGI32(a, 0), KXGI32(a, 1)));
}

// --- activation -------------------------------------------------------------------------------

void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  Activation_DeactivateAll(self, KXGB(a, 0));
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int32_t, Args a) {
  Activation_DeactivateObject(KXGId(a, 0), self, other);
}

void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  // The region is given by its top left corner and its size, not by two corners as in the
  // collision queries.
  float left = KXGF(a, 0), top = KXGF(a, 1), width = KXGF(a, 2), height = KXGF(a, 3);
  bool inside = KXGB(a, 4), notme = KXGB(a, 5);
  Activation_DeactivateRegion(self, left, top, width, height, inside, notme);
}

void F_InstanceActivateAll(RValue&, CInstance*, CInstance*, int32_t, Args) { Activation_ActivateAll(); }

void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int32_t, Args a) {
  Activation_ActivateObject(KXGId(a, 0), self, other);
}

void F_InstanceActivateRegion(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  float left = KXGF(a, 0), top = KXGF(a, 1), width = KXGF(a, 2), height = KXGF(a, 3);
  Activation_ActivateRegion(left, top, width, height, KXGB(a, 4));
}

// Name, function and number of arguments. The functions read their arguments without testing how
// many came, except the two rows with -1, which look at argc. A collision row therefore needs its
// coordinates plus 3, and a list form plus 5: a circle has 3 coordinates, so 6 and 8.
const BuiltinRow kGameRows[] = {
    {"room_goto", F_RoomGoto, 1},
    {"room_goto_previous", F_RoomGotoPrevious, 0},
    {"room_goto_next", F_RoomGotoNext, 0},
    {"room_previous", F_RoomPrevious, 1},
    {"room_next", F_RoomNext, 1},
    {"room_restart", F_RoomRestart, 0},
    {"game_end", F_GameEnd, -1},
    {"game_restart", F_GameRestart, 0},
    {"game_load", F_GameLoad, 1},
    {"game_save", F_GameSave, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1},
    {"transition_define", Builtin_AnswerMinusOne, 2},
    {"transition_exists", Builtin_AnswerMinusOne, 1},
    {"sleep", F_Sleep, 1},
    {"scheduler_resolution_set", Builtin_DoNothing, 1},
    {"scheduler_resolution_get", Builtin_AnswerMinusOne, 0},
    {"point_in_rectangle", F_PointInRectangle, 6},
    {"point_in_triangle", F_PointInTriangle, 8},
    {"point_in_circle", F_PointInCircle, 5},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7},
    {"collision_point", F_Collision<PointQuery, 2>, 5},
    {"collision_point_list", F_CollisionList<PointQuery, 2, false>, 7},
    {"collision_rectangle", F_Collision<Command_CollisionRectangle, 4>, 7},
    {"collision_rectangle_list", F_CollisionList<Command_CollisionRectangle, 4, true>, 9},
    {"collision_ellipse", F_Collision<Command_CollisionEllipse, 4>, 7},
    {"collision_ellipse_list", F_CollisionList<Command_CollisionEllipse, 4, true>, 9},
    {"collision_circle", F_Collision<CircleQuery, 3>, 6},
    {"collision_circle_list", F_CollisionList<CircleQuery, 3, false>, 8},
    {"collision_line", F_Collision<Command_CollisionLine, 4>, 7},
    {"collision_line_list", F_CollisionList<Command_CollisionLine, 4, false>, 9},
    {"instance_find", F_InstanceFind, 2},
    {"instance_exists", F_InstanceExists, 1},
    {"instance_number", F_InstanceNumber, 1},
    {"instance_position", F_InstancePosition, 3},
    {"instance_position_list", F_InstancePositionList, 5},
    {"instance_nearest", F_InstanceNearest, 3},
    {"instance_furthest", F_InstanceFurthest, 3},
    {"instance_place", F_InstancePlace, 3},
    {"instance_place_list", F_InstancePlaceList, 5},
    {"instance_create_depth", F_InstanceCreateDepth, 4},
    {"instance_create_layer", F_InstanceCreateLayer, 4},
    {"instance_copy", F_InstanceCopy, 1},
    {"instance_destroy", F_InstanceDestroy, -1},
    {"instance_change", F_InstanceChange, 2},
    {"instance_id_get", F_InstanceIdGet, 1},
    {"position_destroy", F_PositionDestroy, 2},
    {"position_change", F_PositionChange, 4},
    {"position_empty", F_PositionEmpty, 2},
    {"position_meeting", F_PositionMeeting, 3},
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6},
    {"instance_activate_all", F_InstanceActivateAll, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1},
    {"instance_activate_region", F_InstanceActivateRegion, 5},
};

}  // namespace

// The hooks are copied as a set, so an entry left null in a new set also removes the earlier one.
void Game_SetResultListHooks(const ResultListHooks& hooks) { s_ResultLists = hooks; }
const ResultListHooks& Game_ResultListHooks() { return s_ResultLists; }
void Game_SetSaveHooks(const GameSaveHooks& hooks) { s_SaveHooks = hooks; }
const GameSaveHooks& Game_SaveHooks() { return s_SaveHooks; }

// Writes the point as corner 1 plus u times the side to corner 3 plus v times the side to corner
// 2. For (0, 0), (10, 0), (0, 10) and the point (2, 3), u is 0.3 and v is 0.2, so it is inside.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
  float ex = x3 - x1, ey = y3 - y1, fx = x2 - x1, fy = y2 - y1, gx = px - x1, gy = py - y1;
  float ee = ex * ex + ey * ey, ef = ex * fx + ey * fy, eg = ex * gx + ey * gy;
  float ff = fx * fx + fy * fy, fg = fx * gx + fy * gy;
  // The divisor is 0 when the corners lie on one line. inv is then infinite, u and v come out
  // infinite or NaN, and the test below fails, so no separate check is needed.
  float inv = 1.0f / (ee * ff - ef * ef);
  float u = inv * (ff * eg - ef * fg), v = inv * (ee * fg - ef * eg);
  // The two sides that meet at corner 1 belong to the triangle, the side opposite does not: in the
  // example above (5, 5) has u + v = 1 and is outside. The order of the corners therefore matters
  // for points on the border.
  return u >= 0 && v >= 0 && u + v < 1;
}

void Game_RegisterBuiltins() {
  // The motion built-ins are registered through this call too, ahead of the rows of this table.
  Motion_RegisterBuiltins();
  BuiltinTable_AddRows(kGameRows);
}
