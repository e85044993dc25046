// The game family of built-ins: room and game flow, timing, the geometry tests, and the
// instance creation, destruction and change members. The room and game members only read
// their arguments and call the commands; the geometry tests work on 32-bit floats, where
// a NaN argument never makes a test succeed.
#include "runner/game_builtins.h"

#include <cmath>
#include <initializer_list>

#include "instance/instance.h"
#include "platform/clock.h"
#include "runner/commands.h"
#include "runner/game_header.h"
#include "runner/instance_iterator.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "value/args.h"
#include "value/builtin_table.h"

namespace {

using Args = RValue*;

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

void F_RoomGoto(RValue&, CInstance*, CInstance*, int32_t, Args a) { Command_RoomGoto(KXGI32(a, 0)); }
void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int32_t, Args) { Command_RoomGotoPrevious(); }
void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int32_t, Args) { Command_RoomGotoNext(); }
void F_RoomRestart(RValue&, CInstance*, CInstance*, int32_t, Args) { Command_RoomRestart(); }

void F_RoomPrevious(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t room = KXGI32(a, 0);
  RValue_SetReal(&r, !Room_Exists(room) || room == RoomOrder_First() ? -1 : RoomOrder_Previous(room));
}

void F_RoomNext(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t room = KXGI32(a, 0);
  RValue_SetReal(&r, !Room_Exists(room) || room == RoomOrder_Last() ? -1 : RoomOrder_Next(room));
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int32_t argc, Args a) {
  if (argc >= 1) KXGI32(a, 0);
  if (!Game_EndCodesRunning()) Game_RequestEnd();
}

void F_GameRestart(RValue&, CInstance*, CInstance*, int32_t, Args) { Game_Restart(); }
void F_MinusOne(RValue& r, CInstance*, CInstance*, int32_t, Args) { RValue_SetReal(&r, -1); }
void F_Nothing(RValue&, CInstance*, CInstance*, int32_t, Args) {}

void F_Sleep(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  // In 64 bits: a long sleep must not wrap into a negative or short one.
  int64_t micros = (int64_t)KXGI32(a, 0) * 1000;
  if (micros > 0) Timing_Sleep(micros, false);
}

// --- geometry ---------------------------------------------------------------------------------

void SetTest(RValue& r, int value) { RValue_SetReal(&r, value); }

int RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2) {
  float sl = fminf(sx1, sx2), st = fminf(sy1, sy2), sr = fmaxf(sx1, sx2), sb = fmaxf(sy1, sy2);
  float dl = fminf(dx1, dx2), dt = fminf(dy1, dy2), dr = fmaxf(dx1, dx2), db = fmaxf(dy1, dy2);
  auto inD = [&](float x, float y) { return dl <= x && x <= dr && dt <= y && y <= db; };
  auto inS = [&](float x, float y) { return sl <= x && x <= sr && st <= y && y <= sb; };
  int inside = inD(sl, st) + inD(sr, st) + inD(sr, sb) + inD(sl, sb);
  if (inside == 4) return 1;
  if (inside > 0) return 2;
  if (inS(dl, dt) || inS(dr, dt) || inS(dr, db) || inS(dl, db)) return 2;
  for (float x : {dl, dr})
    for (float y : {st, sb})
      if (sl <= x && x <= sr && dt <= y && y <= db) return 2;
  for (float x : {sl, sr})
    for (float y : {dt, db})
      if (dl <= x && x <= dr && st <= y && y <= sb) return 2;
  return 0;
}

// Separating axes: the two of the rectangle and the normals of the triangle's edges.
bool RectangleTriangleOverlap(const float rx[4], const float ry[4], const float tx[3], const float ty[3]) {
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
    if (!(tmin < rmax && rmin < tmax)) return false;
  }
  return true;
}

void F_PointInRectangle(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float px = KXGF(a, 0), py = KXGF(a, 1), x1 = KXGF(a, 2), y1 = KXGF(a, 3), x2 = KXGF(a, 4), y2 = KXGF(a, 5);
  SetTest(r, x1 <= px && px <= x2 && y1 <= py && py <= y2);
}

void F_PointInCircle(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float px = KXGF(a, 0), py = KXGF(a, 1), cx = KXGF(a, 2), cy = KXGF(a, 3), rad = KXGF(a, 4);
  float d = sqrtf((py - cy) * (py - cy) + (px - cx) * (px - cx));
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
  float rx[4] = {x1, x2, x2, x1}, ry[4] = {y1, y1, y2, y2};
  int inside = 0;
  for (int c = 0; c < 4; ++c) inside += PointInTriangle(rx[c], ry[c], tx[0], ty[0], tx[1], ty[1], tx[2], ty[2]);
  SetTest(r, inside == 4 ? 1 : inside > 0 ? 2 : RectangleTriangleOverlap(rx, ry, tx, ty) ? 2 : 0);
}

void F_RectangleInCircle(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x1 = KXGF(a, 0), y1 = KXGF(a, 1), x2 = KXGF(a, 2), y2 = KXGF(a, 3), cx = KXGF(a, 4), cy = KXGF(a, 5),
        rad = KXGF(a, 6);
  float nx = fminf(fmaxf(x1, cx), x2), ny = fminf(fmaxf(y1, cy), y2);
  float r2 = rad * rad;
  if (r2 < (ny - cy) * (ny - cy) + (nx - cx) * (nx - cx)) return SetTest(r, 0);
  auto within = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r2; };
  SetTest(r, within(x1, y1) && within(x2, y1) && within(x2, y2) && within(x1, y2) ? 1 : 2);
}

// --- instances --------------------------------------------------------------------------------

void F_InstanceCreateDepth(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  int32_t depth = KXGI32(a, 2), object = KXGI32(a, 3);
  SetInstanceResult(r, Command_InstanceCreateDepth(object, depth, nullptr, x, y), -1);
}

void F_InstanceCreateLayer(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  int32_t object = KXGI32(a, 3);
  CInstance* made = RValue_Kind(&a[2]) == VALUE_STRING
                        ? Command_InstanceCreateLayerName(object, KXGS(a, 2), nullptr, x, y)
                        : Command_InstanceCreateLayerId(object, KXGI32(a, 2), nullptr, x, y);
  SetInstanceResult(r, made, -4);
}

void DestroyTarget(int32_t target, CInstance* self, CInstance* other, bool events) {
  InstanceIterator it;
  InstanceIterator_Init(&it, target, self, other);
  while (KXObjectBase* o = InstanceIterator_Current(&it)) {
    InstanceIterator_Next(&it);
    if (o->m_objectKind != OBJECT_KIND_INSTANCE) continue;
    auto* i = static_cast<CInstance*>(o);
    if (i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) continue;
    if (events)
      Instance_Destroy(i);
    else
      Instance_DestroyQuiet(i);
  }
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int32_t argc, Args a) {
  if (argc == 0) {
    Instance_Destroy(self);
    return;
  }
  int32_t target = KXGI32(a, 0);
  bool events = argc < 2 || KXGB(a, 1);
  DestroyTarget(target, self, other, events);
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int32_t, Args a) {
  int32_t object = KXGI32(a, 0);
  Command_InstanceChange(self, object, KXGB(a, 1));
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int32_t, Args a) { Command_PositionDestroy(KXGF(a, 0), KXGF(a, 1)); }

void F_PositionChange(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  float x = KXGF(a, 0), y = KXGF(a, 1);
  int32_t object = KXGI32(a, 2);
  Command_PositionChange(object, KXGB(a, 3), x, y);
}

}  // namespace

bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
  float ex = x3 - x1, ey = y3 - y1, fx = x2 - x1, fy = y2 - y1, gx = px - x1, gy = py - y1;
  float ee = ex * ex + ey * ey, ef = ex * fx + ey * fy, eg = ex * gx + ey * gy;
  float ff = fx * fx + fy * fy, fg = fx * gx + fy * gy;
  float inv = 1.0f / (ee * ff - ef * ef);
  float u = inv * (ff * eg - ef * fg), v = inv * (ee * fg - ef * eg);
  return u >= 0 && v >= 0 && u + v < 1;
}

void Game_RegisterBuiltins() {
  BuiltinTable_Add("room_goto", F_RoomGoto, 1);
  BuiltinTable_Add("room_goto_previous", F_RoomGotoPrevious, 0);
  BuiltinTable_Add("room_goto_next", F_RoomGotoNext, 0);
  BuiltinTable_Add("room_previous", F_RoomPrevious, 1);
  BuiltinTable_Add("room_next", F_RoomNext, 1);
  BuiltinTable_Add("room_restart", F_RoomRestart, 0);
  BuiltinTable_Add("game_end", F_GameEnd, -1);
  BuiltinTable_Add("game_restart", F_GameRestart, 0);
  BuiltinTable_Add("transition_define", F_MinusOne, 2);
  BuiltinTable_Add("transition_exists", F_MinusOne, 1);
  BuiltinTable_Add("sleep", F_Sleep, 1);
  BuiltinTable_Add("scheduler_resolution_set", F_Nothing, 1);
  BuiltinTable_Add("scheduler_resolution_get", F_MinusOne, 0);
  BuiltinTable_Add("point_in_rectangle", F_PointInRectangle, 6);
  BuiltinTable_Add("point_in_triangle", F_PointInTriangle, 8);
  BuiltinTable_Add("point_in_circle", F_PointInCircle, 5);
  BuiltinTable_Add("rectangle_in_rectangle", F_RectangleInRectangle, 8);
  BuiltinTable_Add("rectangle_in_triangle", F_RectangleInTriangle, 10);
  BuiltinTable_Add("rectangle_in_circle", F_RectangleInCircle, 7);
  BuiltinTable_Add("instance_create_depth", F_InstanceCreateDepth, 4);
  BuiltinTable_Add("instance_create_layer", F_InstanceCreateLayer, 4);
  BuiltinTable_Add("instance_destroy", F_InstanceDestroy, -1);
  BuiltinTable_Add("instance_change", F_InstanceChange, 2);
  BuiltinTable_Add("position_destroy", F_PositionDestroy, 2);
  BuiltinTable_Add("position_change", F_PositionChange, 4);
}
