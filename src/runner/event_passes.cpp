// Per-frame event passes.
#include "runner/event_passes.h"

#include <cmath>

#include "instance/instance.h"
#include "instance/object.h"
#include "runner/collision_pass.h"
#include "runner/event.h"
#include "runner/room.h"
#include "value/game_data.h"

namespace {

// Entries stay null until a link is installed, so the calls below test an entry before using it.
AsyncStageLink s_AsyncLink;

// True if the sprite or the mask exists. A dirty box is brought up to date only on that path, so
// callers read i->bbox after this call; on false the box is left as it was and must not be used.
bool HasBox(CInstance* i) {
  if (!Instance_SpriteExists(i->spriteIndex) && !Instance_SpriteExists(i->maskIndex)) return false;
  if (i->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(i, true);
  return true;
}

// The bounds are filled for every area, the corners only when precise is set, so check precise
// before using cx and cy.
struct ViewArea {
  int32_t minx, miny, maxx, maxy;
  bool precise;
  double cx[4], cy[4];
};

// Cross product of edge k with the vector from its start to the point: negative inside, 0 on the
// edge, positive outside. For a square from 0 to 100, edge 0 runs from (0, 100) to (100, 100): the
// point (50, 50) gives 100 * (50 - 100) = -5000, and (50, 120) gives 2000.
double Side(const ViewArea& v, int32_t k, double px, double py) {
  int32_t n = (k + 1) & 3;
  double ex = v.cx[n] - v.cx[k], ey = v.cy[n] - v.cy[k];
  return ex * (py - v.cy[k]) - ey * (px - v.cx[k]);
}

// The area of a rectangle (x, y, width, height) turned by angle degrees about its centre:
// without a turn the rounded bounds; with one the corners for the precise test as well.
ViewArea AreaOfRect(float x, float y, float w, float h, float angle, bool alwaysPrecise) {
  ViewArea a = {};
  if (fabsf(angle) <= 0.0001f && !alwaysPrecise) {
    a.minx = (int32_t)lroundf(x), a.miny = (int32_t)lroundf(y);
    a.maxx = (int32_t)lroundf(x + w), a.maxy = (int32_t)lroundf(y + h);
    return a;
  }
  double hw = w / 2.0, hh = h / 2.0, cx = x + hw, cy = y + hh;
  // Without a turn the corners below go bottom left, bottom right, top right, top left, with y
  // growing downward. Side gets its sign from this order; reversing it would swap inside and
  // outside.
  double r = -angle * M_PI / 180.0, c = cos(r), s = sin(r);
  a.cx[0] = cx - c * hw + s * hh, a.cy[0] = cy + s * hw + c * hh;
  a.cx[1] = cx + c * hw + s * hh, a.cy[1] = cy - s * hw + c * hh;
  a.cx[2] = cx + c * hw - s * hh, a.cy[2] = cy - s * hw - c * hh;
  a.cx[3] = cx - c * hw - s * hh, a.cy[3] = cy + s * hw - c * hh;
  double x0 = a.cx[0], x1 = a.cx[0], y0 = a.cy[0], y1 = a.cy[0];
  for (int32_t k = 1; k < 4; ++k) {
    x0 = fmin(x0, a.cx[k]), x1 = fmax(x1, a.cx[k]);
    y0 = fmin(y0, a.cy[k]), y1 = fmax(y1, a.cy[k]);
  }
  // The casts cut toward zero where the unturned path rounds: 100.7 becomes 100 here and 101
  // there.
  a.minx = (int32_t)x0, a.maxx = (int32_t)x1, a.miny = (int32_t)y0, a.maxy = (int32_t)y1;
  a.precise = true;
  return a;
}

// New-format views show what their camera shows, always with the precise test; a view
// without a camera has an empty area.
ViewArea AreaOf(const RoomView& view) {
  if (!g_GameData.newFormat) return AreaOfRect(view.xview, view.yview, view.wview, view.hview, view.angle, false);
  float rect[5];
  auto viewRect = Room_CameraHooks().viewRect;
  // All fields are zero and precise is off, so the area is the single point (0, 0): a box from 10
  // to 20 is outside it, one that covers the origin is not.
  if (!viewRect || !viewRect(view.cameraId, rect)) return ViewArea{};
  return AreaOfRect(rect[0], rect[1], rect[2], rect[3], rect[4], true);
}

// Corners of a box, for the precise tests.
void Corners(const InstanceBBox& b, double x[4], double y[4]) {
  x[0] = b.left, y[0] = b.top, x[1] = b.right, y[1] = b.top;
  x[2] = b.right, y[2] = b.bottom, x[3] = b.left, y[3] = b.bottom;
}

// True if one edge of the area has all n points on or beyond it. Only the area's own edges are
// tried; the callers test the upright bounds first, which covers the directions of the box's
// sides.
bool AllOutsideSomeEdge(const ViewArea& a, const double x[4], const double y[4], int32_t n) {
  for (int32_t k = 0; k < 4; ++k) {
    bool out = true;
    for (int32_t c = 0; c < n && out; ++c) out = Side(a, k, x[c], y[c]) >= 0;
    if (out) return true;
  }
  return false;
}

// The bounds test settles most of the distance cheaply, and its strict comparisons leave a box
// that just touches the area inside. Without a box the instance's position is tested as a single
// point.
bool OutsideView(CInstance* i, const ViewArea& a) {
  if (HasBox(i)) {
    const InstanceBBox& b = i->bbox;
    if (b.right < a.minx || a.maxx < b.left || b.bottom < a.miny || a.maxy < b.top) return true;
    if (!a.precise) return false;
    double x[4], y[4];
    Corners(b, x, y);
    return AllOutsideSomeEdge(a, x, y, 4);
  }
  if (i->x < a.minx || i->x > a.maxx || i->y < a.miny || i->y > a.maxy) return true;
  double x[1] = {i->x}, y[1] = {i->y};
  return a.precise && AllOutsideSomeEdge(a, x, y, 1);
}

// Needs a box that is neither wholly outside nor wholly inside; an instance without one is never
// on the boundary.
bool OnViewBoundary(CInstance* i, const ViewArea& a) {
  if (!HasBox(i)) return false;
  const InstanceBBox& b = i->bbox;
  if (b.right < a.minx || a.maxx < b.left || b.bottom < a.miny || a.maxy < b.top) return false;
  // Touching from inside counts here: with maxx 640, a box whose right is 640 is on the boundary.
  // The precise test below needs a corner strictly beyond an edge.
  if (!a.precise) return !(b.right < a.maxx && b.left > a.minx && b.bottom < a.maxy && b.top > a.miny);
  double x[4], y[4];
  Corners(b, x, y);
  if (AllOutsideSomeEdge(a, x, y, 4)) return false;
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t c = 0; c < 4; ++c)
      if (Side(a, k, x[c], y[c]) > 0) return true;
  return false;
}

void ViewEvents(CRoom* room) {
  if (!room->viewsEnabled) return;
  for (int32_t k = 0; k < kRoomViews; ++k) {
    if (!room->views[k].visible) continue;
    // The area is fixed before both passes, so an event that moves the view does not change the
    // tests for this view in this call.
    ViewArea area = AreaOf(room->views[k]);
    CListedEventRun outside(EVENT_OTHER, EVENT_OTHER_OUTSIDE_VIEW + k), boundary(EVENT_OTHER, EVENT_OTHER_VIEW_BOUNDARY + k);
    // Both passes take a stamp of their own, so an instance created by an outside event can still
    // take part in the boundary pass.
    ForEachListed(EVENT_OTHER, EVENT_OTHER_OUTSIDE_VIEW + k, Run_NewPass(), [&](CInstance* i) {
      if (OutsideView(i, area)) outside.PerformOn(i);
    });
    ForEachListed(EVENT_OTHER, EVENT_OTHER_VIEW_BOUNDARY + k, Run_NewPass(), [&](CInstance* i) {
      if (OnViewBoundary(i, area)) boundary.PerformOn(i);
    });
  }
}

}  // namespace

void StepEvents_Perform(int32_t which) {
  CListedEventRun step(EVENT_STEP, which);
  ForEachListed(EVENT_STEP, which, Run_NewPass(), [&step](CInstance* i) { step.PerformOn(i); });
}

void Alarms_Step() {
  // One stamp serves all alarms: an instance created by the event of alarm 0 is not counted down
  // by the later alarms of this call.
  uint64_t stamp = Run_NewPass();
  for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) {
    CListedEventRun alarm(EVENT_ALARM, a);
    ForEachListed(EVENT_ALARM, a, stamp, [a, &alarm](CInstance* i) {
      // A negative alarm is off. An alarm of 2 goes to 1, then to 0 and fires on the second pass;
      // one set to 0 goes to -1 without firing. Instances whose object is not listed for the alarm
      // event do not count down.
      if (i->alarms[a] < 0) return;
      --i->alarms[a];
      // The event runs with the alarm at 0 and may set it again; otherwise the next pass takes it
      // to -1.
      if (i->alarms[a] == 0) alarm.PerformOn(i);
    });
  }
}

void OtherEvents_Perform() {
  CRoom* room = g_RunRoom;
  if (!room) return;
  float w = (float)room->width, h = (float)room->height;
  CListedEventRun outside(EVENT_OTHER, EVENT_OTHER_OUTSIDE_ROOM), boundary(EVENT_OTHER, EVENT_OTHER_INTERSECT_BOUNDARY);
  ForEachListed(EVENT_OTHER, EVENT_OTHER_OUTSIDE_ROOM, Run_NewPass(), [&](CInstance* i) {
    bool inside;
    if (HasBox(i))
      inside = i->bbox.right >= 0 && i->bbox.left <= w && i->bbox.bottom >= 0 && i->bbox.top <= h;
    else
      inside = i->x >= 0 && i->x <= w && i->y >= 0 && i->y <= h;
    // INSTFLAG_OUTSIDE_ROOM makes the event fire once per exit: it is cleared here on return and
    // set below after the event, even if the event moved the instance back. Touching the room's
    // edge still counts as inside.
    if (inside) {
      i->flags &= ~INSTFLAG_OUTSIDE_ROOM;
      return;
    }
    if (!(i->flags & INSTFLAG_OUTSIDE_ROOM)) outside.PerformOn(i);
    i->flags |= INSTFLAG_OUTSIDE_ROOM;
  });
  ForEachListed(EVENT_OTHER, EVENT_OTHER_INTERSECT_BOUNDARY, Run_NewPass(), [&](CInstance* i) {
    bool within;
    if (HasBox(i))
      within = i->bbox.left >= 0 && i->bbox.right <= w && i->bbox.top >= 0 && i->bbox.bottom <= h;
    else
      within = i->x >= 0 && i->x <= w && i->y >= 0 && i->y <= h;
    // No flag here: the event repeats on each call while any part is beyond the room, also when
    // the whole box is.
    if (!within) boundary.PerformOn(i);
  });
  // The view events are skipped if an event above has made another room the running one.
  if (g_RunRoom == room) ViewEvents(room);
}

void Collisions_Perform() {
  const CollisionInstancePair* pairs = nullptr;
  // The number of pairs is fixed before the first one is processed.
  int32_t count = Collision_CollectPairs(&pairs);
  for (int32_t k = 0; k < count; ++k) Collision_ProcessPair(pairs[k]);
}

void Async_InstallStageLink(const AsyncStageLink& link) { s_AsyncLink = link; }
const AsyncStageLink& Async_StageLink() { return s_AsyncLink; }

void Async_ProcessRequests() {
  if (s_AsyncLink.processRequests) s_AsyncLink.processRequests();
}

void Async_DispatchEvent(int32_t subtype) {
  if (subtype < EVENT_OTHER_ASYNC_FIRST || subtype > EVENT_OTHER_ASYNC_LAST || subtype == EVENT_OTHER_ASYNC_UNUSED) return;
  if (s_AsyncLink.sequenceEvent && g_RunRoom) s_AsyncLink.sequenceEvent(g_RunRoom, EVENT_OTHER, subtype);
  ForEachListed(EVENT_OTHER, subtype, Run_NewPass(), [subtype](CInstance* i) {
    // The object index is read afresh for each instance. Nothing here catches an exception, so one
    // that leaves PerformEvent also ends the pass.
    PerformEvent(i, i, i->objectIndex, EVENT_OTHER, subtype);
  });
}
