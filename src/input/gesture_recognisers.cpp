// The recognisers' state machines and the pinch and rotate detectors.
#include "input/gesture_recognisers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ds/ds_map.h"
#include "graphics/gui_map.h"
#include "graphics/window_map.h"
#include "input/device_mouse.h"
#include "input/input_state.h"

namespace {

// Slightly below 180 / pi (57.2957795). The same constant turns limits into radians and event
// angles into degrees, so the two directions agree with each other.
constexpr double kDegreesPerRadian = 57.2957763671875;
constexpr float kStillInches = 0.001f;  // a movement below this counts as none
constexpr double kTwoPi = 2.0 * M_PI;

double Length(double x, double y) { return std::sqrt(x * x + y * y); }

// Each axis is divided by its own DPI, so the result stays right when horizontal and vertical
// density differ. At 100 DPI on both axes, a step of 30 and 40 pixels is 0.5 inch.
double InchesBetween(GesturePoint a, GesturePoint b) {
  return Length((b.x - a.x) / Gesture_DpiX(), (b.y - a.y) / Gesture_DpiY());
}

// Takes the short way round between two angles of 0..2 pi. One correction is enough, since their
// difference is never beyond 2 pi either way: from 350 to 10 degrees the raw delta of -340 becomes
// +20.
double Wrap(double delta) {
  if (delta > M_PI) return delta - kTwoPi;
  if (delta < -M_PI) return delta + kTwoPi;
  return delta;
}

// The room point of a window point through a view slot, or the topmost view holding it.
void ToRoom(int32_t view, float x, float y, double* rx, double* ry) {
  // Fractions of a pixel are dropped before the lookup. The outputs start as the window point, so
  // they hold a defined value before the call.
  int32_t ix = (int32_t)x, iy = (int32_t)y, ox = ix, oy = iy;
  if (view >= 0)
    Window_ToRoomCoords(view, ix, iy, &ox, &oy);
  else
    Window_ToRoomCoordsAll(ix, iy, &ox, &oy);
  *rx = ox, *ry = oy;
}

void ToGui(float x, float y, double* gx, double* gy) {
  float fx = 0, fy = 0;
  MapWindowToGUI(x, y, &fx, &fy);
  *gx = fx, *gy = fy;
}

// Room, raw and GUI pairs of one point, in that order.
void AddPairs(std::vector<DsMapPair>& pairs, int32_t view, float x, float y, const char* const keys[6]) {
  // The six keys must come in the order room x, y, raw x, y, GUI x, y. Only the pointers are
  // stored in the pairs, so the strings have to outlive the map's creation.
  double rx, ry, gx, gy;
  ToRoom(view, x, y, &rx, &ry);
  ToGui(x, y, &gx, &gy);
  pairs.push_back({keys[0], rx, nullptr});
  pairs.push_back({keys[1], ry, nullptr});
  pairs.push_back({keys[2], x, nullptr});
  pairs.push_back({keys[3], y, nullptr});
  pairs.push_back({keys[4], gx, nullptr});
  pairs.push_back({keys[5], gy, nullptr});
}

// A tracker that can no longer be found counts as ended, which lets a two-finger gesture finish
// after its touch is gone.
bool TouchEnded(const TouchTracker* t) { return !t || t->ended; }

bool Newest(const TouchTracker* t, TouchSample* s) { return t && Tracker_Sample(t, 0, s); }

// Compares pixels, not times, so a resting finger that is sampled again counts as still. A touch
// with a single sample has not moved either.
bool MovedSincePrevious(const TouchTracker* t) {
  TouchSample a, b;
  if (!t || !Tracker_Sample(t, 0, &a) || !Tracker_Sample(t, 1, &b)) return false;
  return a.x != b.x || a.y != b.y;
}

// The finger vector from touch 1 to touch 2 in inches; false without both newest samples.
bool FingerVector(const CTwoFingerGesture* g, double* vx, double* vy) {
  // On failure the outputs are not written, so callers set them to 0 first.
  TouchSample a, b;
  if (!Newest(Gesture_FindTouch(g->touch1), &a) || !Newest(Gesture_FindTouch(g->touch2), &b)) return false;
  *vx = b.ix - a.ix, *vy = b.iy - a.iy;
  return true;
}

// Half pixels are kept: x values of 101 and 200 give 150.5.
void Midpoint(const CTwoFingerGesture* g, float* x, float* y) {
  TouchSample a, b;
  Newest(Gesture_FindTouch(g->touch1), &a);
  Newest(Gesture_FindTouch(g->touch2), &b);
  *x = (float)(a.x + b.x) / 2.0f, *y = (float)(a.y + b.y) / 2.0f;
}

// 0..2 pi, measured from the y axis.
double AngleOf(double vx, double vy) {
  // The arc cosine only covers 0..pi, so vectors with a negative x are mirrored into the other
  // half: (0,1) gives 0, (1,0) pi/2, (0,-1) pi and (-1,0) 3 pi/2. The vector must not be zero, or
  // the division has no defined angle; the callers test the length first.
  double a = std::acos(vy / Length(vx, vy));
  return vx < 0 ? kTwoPi - a : a;
}

// A pair already taken: a recogniser of that kind uses both, or any two-finger one only one.
bool PairTaken(const TouchTracker* t1, const TouchTracker* t2, GestureKind kind) {
  // The kind matters only when both touches are shared. A pinch on touches 1 and 2 therefore
  // leaves the same pair open to a rotation, but blocks 1 with 3 for either kind.
  for (const CGesture* g : Gesture_List()) {
    if (g->TouchCount() != 2) continue;
    bool u1 = g->UsesTouch(t1->touchId), u2 = g->UsesTouch(t2->touchId);
    if ((u1 && u2 && g->kind == kind) || u1 != u2) return true;
  }
  return false;
}

// The movement is the whole displacement in inches since the touch began, not that of the last
// frame.
void Movement(const TouchTracker* t, double* mx, double* my) {
  TouchSample s;
  if (!Tracker_Sample(t, 0, &s)) {
    *mx = *my = 0;
    return;
  }
  *mx = s.ix - t->first.ix, *my = s.iy - t->first.iy;
}

// Compares directions by their cosines, so a larger value means a smaller angle and no arc cosine
// is needed. At least one finger must have travelled more than pinchDistance from its first
// contact. Then a finger has to move nearly straight towards the other (above a) or away from it
// (below -b), each with its own angle limit.
bool IsPinch(const TouchTracker* t1, const TouchTracker* t2) {
  const GestureSettings& cfg = Gesture_Settings();
  double a = std::cos(cfg.pinchAngleTowards / kDegreesPerRadian), b = std::cos(cfg.pinchAngleAway / kDegreesPerRadian);
  double c = std::cos(cfg.opposingAngle / kDegreesPerRadian), d = cfg.pinchDistance;
  double m1x, m1y, m2x, m2y;
  Movement(t1, &m1x, &m1y);
  Movement(t2, &m2x, &m2y);
  double l1 = Length(m1x, m1y), l2 = Length(m2x, m2y);
  if (!(l1 > d || l2 > d)) return false;
  TouchSample s1, s2;
  Tracker_Sample(t1, 0, &s1);
  Tracker_Sample(t2, 0, &s2);
  double vx = s2.ix - s1.ix, vy = s2.iy - s1.iy, lv = Length(vx, vy);
  // Fingers on the same spot leave a zero vector, which makes both projections below 0 instead of
  // dividing by zero.
  if (lv > 0) vx /= lv, vy /= lv;
  double u1x = l1 > 0 ? m1x / l1 : 0, u1y = l1 > 0 ? m1y / l1 : 0;
  double u2x = l2 > 0 ? m2x / l2 : 0, u2y = l2 > 0 ? m2y / l2 : 0;
  // The projection of each movement on the direction to the other finger; that direction is
  // reversed for the second finger, hence the minus. With touch 2 to the right of touch 1, touch 1
  // moving right gives e = 1 (towards) and touch 2 moving right gives h = -1 (away).
  double e = u1x * vx + u1y * vy, h = -(u2x * vx + u2y * vy);
  // With one finger resting, its direction means nothing, so only the moving finger is judged.
  if (l1 < kStillInches || l2 < kStillInches) {
    if (l2 >= kStillInches) return h > a || h < -b;
    return e > a || e < -b;
  }
  // When both move, their directions must also be opposed to within opposingAngle. Two fingers
  // swiping the same way have a dot product near 1 and fail here, although one of them is heading
  // for the other.
  return u1x * u2x + u1y * u2y < -c && (h > a || h < -b || e > a || e < -b);
}

// Walks both rings from the newest samples back in time and adds up the wrapped changes of the
// finger angle. The sum runs against the real turn because time is reversed, which is why only its
// size is tested. Newest first, angles of 0.5, 0.3 and 0.1 sum to -0.4, enough for a rotateAngle
// of 20 degrees (0.35 radians).
bool IsRotation(const TouchTracker* t1, const TouchTracker* t2, int64_t now) {
  int64_t w = now - Gesture_Settings().rotateTime;
  int32_t b1 = 0, b2 = 0;
  TouchSample s1, s2;
  if (!Tracker_Sample(t1, 0, &s1) || !Tracker_Sample(t2, 0, &s2)) return false;
  int64_t f = 0;
  double sum = 0, previous = 0;
  bool started = false;
  for (;;) {
    f = std::min(s1.time, s2.time);
    if (s1.time < w && s2.time < w) break;
    double vx = s2.ix - s1.ix, vy = s2.iy - s1.iy;
    // Coinciding fingers have no angle; the pair is skipped and the next change is measured from
    // the last usable one.
    if (Length(vx, vy) > 0) {
      double angle = AngleOf(vx, vy);
      if (!started) {
        started = true;
      } else {
        double next = sum + Wrap(angle - previous);
        // A sum that crosses zero means the turn changed direction, so the walk stops at that
        // moment.
        if ((sum > 0 && next < 0) || (sum < 0 && next > 0)) break;
        sum = next;
      }
      previous = angle;
    }
    // Steps back whichever sample is newer, or both at equal times, to keep the two rings aligned:
    // at times 100 and 80 only touch 1 moves. Both choices are made before either sample is
    // overwritten.
    bool back1 = s1.time >= s2.time, back2 = s2.time >= s1.time;
    if (back1 && !Tracker_Sample(t1, ++b1, &s1)) break;
    if (back2 && !Tracker_Sample(t2, ++b2, &s2)) break;
  }
  // The walk must have reached the start of the window. A reversal inside it, or touches younger
  // than rotateTime, leave f later than w and give no rotation.
  if (w < f) return false;
  return std::fabs(sum) > Gesture_Settings().rotateAngle / kDegreesPerRadian;
}

// Tries each unordered pair of live touches. A recogniser added here is seen by PairTaken for the
// following pairs, so with three fingers the first match keeps its two from pairing with the
// third. The recogniser gets touch ids, not tracker pointers, and looks the trackers up again on
// each use.
template <typename Detect, typename Make>
void DetectPairs(GestureKind kind, Detect detect, Make make) {
  const std::vector<TouchTracker*>& touches = Gesture_Touches();
  for (size_t i = 0; i < touches.size(); ++i) {
    for (size_t j = i + 1; j < touches.size(); ++j) {
      TouchTracker *t1 = touches[i], *t2 = touches[j];
      if (t1->ended || t2->ended || PairTaken(t1, t2, kind)) continue;
      if (detect(t1, t2)) Gesture_Add(make(t1->touchId, t2->touchId));
    }
  }
}

}  // namespace

// The Update methods here read lastUpdateTime but do not write it; it has to be advanced outside
// them, after the update, for speeds to cover a single frame.
CGesture::CGesture(GestureKind k, int64_t now) : id(Gesture_NextId()), kind(k), startTime(now), lastUpdateTime(now) {}

CSingleFingerGesture::CSingleFingerGesture(GestureKind k, int64_t now, int32_t d, GesturePoint c, GesturePoint s)
    : CGesture(k, now), device(d), current(c), start(s) {}

bool CSingleFingerGesture::FingerDown() const { return IO_MouseButtonDown(1, device); }

// Far means held longer than dragTime or moved more than dragDistance within the last frame. The
// distance is not summed from the start, so a slow finger qualifies by time alone.
bool CSingleFingerGesture::MovedFar(int64_t now) const {
  if (now - startTime > Gesture_Settings().dragTime) return true;
  return InchesBetween(GesturePoint{}, frameMove) > Gesture_Settings().dragDistance;
}

void CSingleFingerGesture::UpdatePosition(int64_t now) {
  // With the finger up, current, previous and frameMove stay as last seen, so release events still
  // report the last touched point and the drag can work out its release speed.
  if (!FingerDown()) return;
  previous = current;
  current = GesturePoint{Device_GetMouseRawX(device), Device_GetMouseRawY(device)};
  frameMove = GesturePoint{current.x - previous.x, current.y - previous.y};
  // Without elapsed time the old speed is kept, which avoids a division by zero.
  if (now > lastUpdateTime) speed = (float)(InchesBetween(GesturePoint{}, frameMove) / ((double)(now - lastUpdateTime) / 1e6));
  // The first view found is kept for good, so later points are converted through the same view
  // even after the finger leaves it.
  if (view == -1) view = Window_FindViewAtPoint(current.x, current.y);
}

// Room and GUI differences are taken between converted points, so they follow the scaling of the
// view and the GUI, while the raw ones stay in window pixels. The start point goes through the
// present view too.
int32_t CSingleFingerGesture::FillMap(GesturePoint p, GesturePoint prev, const char* extraKey, double extra) const {
  double rx, ry, px, py, gx, gy, gpx, gpy, sx, sy, gsx, gsy;
  ToRoom(view, (float)p.x, (float)p.y, &rx, &ry);
  ToRoom(view, (float)prev.x, (float)prev.y, &px, &py);
  ToRoom(view, (float)start.x, (float)start.y, &sx, &sy);
  ToGui((float)p.x, (float)p.y, &gx, &gy);
  ToGui((float)prev.x, (float)prev.y, &gpx, &gpy);
  ToGui((float)start.x, (float)start.y, &gsx, &gsy);
  std::vector<DsMapPair> pairs = {
      {"gesture", (double)id, nullptr},         {"touch", (double)device, nullptr},
      {"posX", rx, nullptr},                    {"posY", ry, nullptr},
      {"rawposX", (double)p.x, nullptr},        {"rawposY", (double)p.y, nullptr},
      {"guiposX", gx, nullptr},                 {"guiposY", gy, nullptr},
      {"diffX", rx - px, nullptr},              {"diffY", ry - py, nullptr},
      {"rawdiffX", (double)(p.x - prev.x), nullptr}, {"rawdiffY", (double)(p.y - prev.y), nullptr},
      {"guidiffX", gx - gpx, nullptr},          {"guidiffY", gy - gpy, nullptr},
      {"rawstartposX", (double)start.x, nullptr}, {"rawstartposY", (double)start.y, nullptr},
      {"guistartposX", gsx, nullptr},           {"guistartposY", gsy, nullptr},
      {"viewstartposX", sx, nullptr},           {"viewstartposY", sy, nullptr}};
  if (extraKey) pairs.push_back({extraKey, extra, nullptr});
  return DsMap_CreateFromPairs((int32_t)pairs.size(), pairs.data());
}

// Emits no event itself: a release before MovedFar makes a tap, otherwise a drag begins. The drag
// is given the start point, so its start event reports where the finger came down.
void CGestureUnknown::Update(int64_t now) {
  UpdatePosition(now);
  if (!FingerDown()) {
    Gesture_Add(new CGestureTap(now, device, current, start));
    state = kGestureFinished;
  } else if (MovedFar(now)) {
    Gesture_Add(new CGestureDrag(now, device, start));
    state = kGestureFinished;
  }
}

void CGestureTap::EmitTap(int32_t count) {
  Gesture_CollectInstances((float)current.x, (float)current.y, kGestureTap, &instances, false);
  Gesture_Emit(this, kGestureTap, FillMap(current, previous, "tapcount", count));
}

// Works in two modes. Without tapCount the single tap is held back until it is known that no
// second tap follows. With it each tap is reported at once and the recogniser lives on to number
// the next: state 1 waits for a press, state 2 for its release.
void CGestureTap::Update(int64_t now) {
  UpdatePosition(now);
  const GestureSettings& cfg = Gesture_Settings();
  if (!cfg.tapCount) {
    // The tap recogniser is created on release, so the wait runs from the moment the finger was
    // lifted.
    if (now - startTime > cfg.doubleTapTime) {
      EmitTap(1);
    } else if (!FingerDown()) {
      return;
    } else if (InchesBetween(start, current) < cfg.doubleTapDistance) {
      // No tap is emitted on this path; the double tap recogniser takes over and reports the
      // held-back tap itself if the press turns into a drag.
      Gesture_Add(new CGestureDoubleTap(now, device, current));
    } else {
      EmitTap(1);
    }
    state = kGestureFinished;
    return;
  }
  switch (state) {
    case 0:
      counter = 1;
      EmitTap(1);
      startTime = now;
      state = 1;
      break;
    case 1:
      // With a doubleTapTime of 0.2 s, a release at 0 emits count 1, a near press at 0.1 s leads
      // to state 2, and its release emits count 2 and restarts the wait.
      if (now - startTime > cfg.doubleTapTime) {
        state = kGestureFinished;
      } else if (!FingerDown()) {
        return;
      } else if (InchesBetween(start, current) < cfg.doubleTapDistance) {
        // Restarting the clock makes MovedFar time this press alone.
        startTime = now;
        state = 2;
        // Only the second tap of a series can be a double tap; later ones just raise the count.
        if (counter == 1) Gesture_Add(new CGestureDoubleTap(now, device, current));
      } else {
        state = kGestureFinished;
      }
      break;
    case 2:
      if (FingerDown()) {
        if (MovedFar(now)) {
          Gesture_Add(new CGestureDrag(now, device, start));
          state = kGestureFinished;
        }
      } else {
        EmitTap(++counter);
        startTime = now;
        state = 1;
      }
      break;
    default:
      break;
  }
}

void CGestureDoubleTap::Update(int64_t now) {
  UpdatePosition(now);
  if (!FingerDown()) {
    Gesture_CollectInstances((float)current.x, (float)current.y, kGestureDoubleTap, &instances, false);
    Gesture_Emit(this, kGestureDoubleTap, FillMap(current, previous));
    state = kGestureFinished;
  } else if (MovedFar(now)) {
    // With tapCount on, the tap recogniser has already reported its tap and starts the drag from
    // its own state 2, so doing it here too would give two drags. With it off, this is the only
    // place left to do both.
    if (!Gesture_Settings().tapCount) {
      Gesture_Add(new CGestureDrag(now, device, start));
      Gesture_CollectInstances((float)start.x, (float)start.y, kGestureTap, &instances, false);
      Gesture_Emit(this, kGestureTap, FillMap(start, previous, "tapcount", 1));
    }
    state = kGestureFinished;
  }
}

// The first update reports the start whatever the finger does, so a drag has its start event
// before any other. Later updates report movement, and the release ends it.
void CGestureDrag::Update(int64_t now) {
  UpdatePosition(now);
  if (state == 0) {
    float sx = (float)start.x, sy = (float)start.y;
    Gesture_CollectInstances(sx, sy, kGestureDragStart, &instances, false);
    // Targets for the later events are gathered once at the start point, so the dragged instances
    // keep receiving them when the finger has moved elsewhere.
    for (int32_t s : {kGestureDragging, kGestureDragEnd, kGestureFlick}) Gesture_CollectInstances(sx, sy, s, &instances, true);
    Gesture_Emit(this, kGestureDragStart, FillMap(start, start));
    state = 1;
    return;
  }
  if (FingerDown()) {
    // A resting finger emits nothing.
    if (current.x != previous.x || current.y != previous.y) Gesture_Emit(this, kGestureDragging, FillMap(current, previous));
    return;
  }
  double dt = (double)(now - lastUpdateTime) / 1e6;
  int32_t vx = 0, vy = 0;
  // Speed is cut to whole pixels per second, then turned into inches: 40 pixels in 0.02 s is 2000,
  // or 20 inches per second at 100 DPI. With no elapsed time it stays 0.
  if (dt != 0) vx = (int32_t)((current.x - previous.x) / dt), vy = (int32_t)((current.y - previous.y) / dt);
  bool flick = Length(vx / Gesture_DpiX(), vy / Gesture_DpiY()) > Gesture_Settings().flickSpeed;
  // The drag end comes before the flick and already says whether one follows.
  Gesture_Emit(this, kGestureDragEnd, FillMap(current, previous, "isflick", flick ? 1 : 0));
  if (flick) {
    Gesture_CollectInstances((float)current.x, (float)current.y, kGestureFlick, &instances, true);
    Gesture_Emit(this, kGestureFlick, FillMap(current, previous));
  }
  state = kGestureFinished;
}

CTwoFingerGesture::CTwoFingerGesture(GestureKind k, int64_t now, int32_t t1, int32_t t2) : CGesture(k, now), touch1(t1), touch2(t2) {}

// Goes from touch id to device through the trackers; a touch without one matches no device.
bool CTwoFingerGesture::UsesDevice(int32_t device) const {
  const TouchTracker *a = Gesture_FindTouch(touch1), *b = Gesture_FindTouch(touch2);
  return (a && a->device == device) || (b && b->device == device);
}

int32_t CTwoFingerGesture::FillMap(const char* centre, const char* value1, double v1, const char* value2, double v2) const {
  static const char* const kFinger1[6] = {"posX1", "posY1", "rawposX1", "rawposY1", "guiposX1", "guiposY1"};
  static const char* const kFinger2[6] = {"posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2"};
  static const char* const kMidpoint[6] = {"midpointX", "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX", "guimidpointY"};
  static const char* const kPivot[6] = {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY"};
  // A touch without a tracker is reported as device -1, with its raw position at 0, 0.
  const TouchTracker *a = Gesture_FindTouch(touch1), *b = Gesture_FindTouch(touch2);
  TouchSample sa, sb;
  Newest(a, &sa);
  Newest(b, &sb);
  std::vector<DsMapPair> pairs = {{"gesture", (double)id, nullptr},
                                  {"touch1", a ? (double)a->device : -1.0, nullptr},
                                  {"touch2", b ? (double)b->device : -1.0, nullptr}};
  AddPairs(pairs, view, (float)sa.x, (float)sa.y, kFinger1);
  AddPairs(pairs, view, (float)sb.x, (float)sb.y, kFinger2);
  // Only the first letter of centre is read: m selects the midpoint keys, anything else the pivot
  // keys. The centre is set in the first update and then stays put, even as the fingers move.
  AddPairs(pairs, view, midX, midY, centre[0] == 'm' ? kMidpoint : kPivot);
  pairs.push_back({value1, v1, nullptr});
  pairs.push_back({value2, v2, nullptr});
  return DsMap_CreateFromPairs((int32_t)pairs.size(), pairs.data());
}

void CGesturePinch::Update([[maybe_unused]] int64_t now) {
  const TouchTracker *a = Gesture_FindTouch(touch1), *b = Gesture_FindTouch(touch2);
  if (state == 0) {
    Midpoint(this, &midX, &midY);
    Gesture_CollectInstances(midX, midY, kGesturePinchIn, &instances, false);
    for (int32_t s : {kGesturePinchOut, kGesturePinchStart, kGesturePinchEnd}) Gesture_CollectInstances(midX, midY, s, &instances, true);
    double vx = 0, vy = 0;
    FingerVector(this, &vx, &vy);
    // Finger distance in inches, the base for both scales.
    startValue = lastValue = (float)Length(vx, vy);
    view = Window_FindViewAtPoint((int32_t)midX, (int32_t)midY);
    Gesture_Emit(this, kGesturePinchStart, FillMap("midpoint", "relativescale", 1, "absolutescale", 1));
    state = 1;
    return;
  }
  if (TouchEnded(a) || TouchEnded(b)) {
    Gesture_Emit(this, kGesturePinchEnd, FillMap("midpoint", "relativescale", 1, "absolutescale", 1));
    state = kGestureFinished;
    return;
  }
  if (!MovedSincePrevious(a) && !MovedSincePrevious(b)) return;
  double vx = 0, vy = 0;
  FingerVector(this, &vx, &vy);
  double d = Length(vx, vy);
  double absolute = startValue > 0 ? d / startValue : 1.0;
  if (!(lastValue > 0)) return;
  // Relative is against the last change, absolute against the start: starting at 2 inches, last 3
  // and now 3.3 give 1.1 and 1.65.
  double relative = d / lastValue;
  lastValue = (float)d;
  // Fingers that moved but kept their distance are neither closing nor opening.
  if (relative == 1.0) return;
  Gesture_Emit(this, relative > 1.0 ? kGesturePinchOut : kGesturePinchIn, FillMap("midpoint", "relativescale", relative, "absolutescale", absolute));
}

void CGestureRotate::Update([[maybe_unused]] int64_t now) {
  const TouchTracker *a = Gesture_FindTouch(touch1), *b = Gesture_FindTouch(touch2);
  double vx = 0, vy = 0;
  bool have = FingerVector(this, &vx, &vy) && Length(vx, vy) > 0;
  if (state == 0) {
    Midpoint(this, &midX, &midY);
    Gesture_CollectInstances(midX, midY, kGestureRotating, &instances, false);
    for (int32_t s : {kGestureRotateStart, kGestureRotateEnd}) Gesture_CollectInstances(midX, midY, s, &instances, true);
    if (have) startValue = lastValue = (float)AngleOf(vx, vy);
    view = Window_FindViewAtPoint((int32_t)midX, (int32_t)midY);
    Gesture_Emit(this, kGestureRotateStart, FillMap("pivot", "relativeangle", 0, "absoluteangle", 0));
    state = 1;
    return;
  }
  // Tested before the vector, because a vanished tracker also makes have false and the end event
  // would otherwise never be sent.
  if (TouchEnded(a) || TouchEnded(b)) {
    Gesture_Emit(this, kGestureRotateEnd, FillMap("pivot", "relativeangle", 0, "absoluteangle", accumulated * kDegreesPerRadian));
    state = kGestureFinished;
    return;
  }
  // While the fingers coincide, lastValue is kept and the next usable angle is measured from it.
  if (!have) return;
  // Rounded to float first, so that an unchanged angle compares equal to the stored one.
  float angle = (float)AngleOf(vx, vy);
  if (angle == lastValue) return;
  // Passing the y axis needs the wrap: from 6.2 to 0.1 the step is 0.183, about 10.5 degrees.
  // Adding up such steps lets the absolute angle grow past a full turn.
  double delta = Wrap((double)angle - lastValue);
  accumulated += (float)delta;
  lastValue = angle;
  Gesture_Emit(this, kGestureRotating, FillMap("pivot", "relativeangle", delta * kDegreesPerRadian, "absoluteangle", accumulated * kDegreesPerRadian));
}

void Gesture_DetectPinch(int64_t now) {
  DetectPairs(GESTURE_PINCH, IsPinch, [now](int32_t a, int32_t b) -> CGesture* { return new CGesturePinch(now, a, b); });
}

// The time is captured here because DetectPairs hands a detector only the two trackers; the pinch
// test needs none.
void Gesture_DetectRotate(int64_t now) {
  DetectPairs(GESTURE_ROTATE, [now](const TouchTracker* a, const TouchTracker* b) { return IsRotation(a, b, now); },
              [now](int32_t a, int32_t b) -> CGesture* { return new CGestureRotate(now, a, b); });
}
