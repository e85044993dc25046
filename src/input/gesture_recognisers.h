// The recognisers behind the gesture stage and the touch trackers they read. Shared by the
// stage (gesture.cpp) and the state machines (gesture_recognisers.cpp) only.
//
// Invariants: a tracker's ring holds at most kTouchRingSize - 1 samples (write == read means
// empty); a recogniser that creates a successor finishes (state kGestureFinished) in the same
// Update, and the successor, appended to the list, is updated in the same frame.
#pragma once

#include <cstdint>
#include <vector>

#include "input/gesture.h"

constexpr int32_t kTouchRingSize = 64;
constexpr int32_t kGestureFinished = -1;  // state: deleted after this frame's events

struct TouchSample {
  int64_t time = 0;
  int32_t x = 0, y = 0;     // window pixels
  float ix = 0, iy = 0;     // inches
};

struct TouchTracker {
  int32_t device = 0;
  int32_t touchId = 0;
  TouchSample first;
  TouchSample ring[kTouchRingSize];
  int32_t write = 0, read = 0;
  bool ended = false;
  int64_t endTime = -1;
};

struct GestureIdList {
  std::vector<int32_t> ids;
};

enum GestureKind : int32_t { GESTURE_UNKNOWN, GESTURE_TAP, GESTURE_DOUBLE_TAP, GESTURE_DRAG, GESTURE_PINCH, GESTURE_ROTATE };

class CGesture {
 public:
  CGesture(GestureKind kind, int64_t now);
  virtual ~CGesture() = default;
  virtual void Update(int64_t now) = 0;
  virtual bool UsesDevice(int32_t device) const = 0;
  virtual bool UsesTouch(int32_t touchId) const = 0;
  virtual int32_t TouchCount() const = 0;

  int32_t id;
  GestureKind kind;
  GestureIdList instances;
  int32_t state = 0;
  int64_t startTime;
  int64_t lastUpdateTime;
};

struct GesturePoint {
  int32_t x = 0, y = 0;
};

class CSingleFingerGesture : public CGesture {
 public:
  CSingleFingerGesture(GestureKind kind, int64_t now, int32_t device, GesturePoint current, GesturePoint start);
  bool UsesDevice(int32_t d) const override { return d == device; }
  bool UsesTouch(int32_t) const override { return false; }
  int32_t TouchCount() const override { return 1; }
  void UpdatePosition(int64_t now);
  // The event map of a single-finger event at p with previous point prev; extraKey (when
  // not null) adds one more number.
  int32_t FillMap(GesturePoint p, GesturePoint prev, const char* extraKey = nullptr, double extra = 0) const;
  bool FingerDown() const;
  bool MovedFar(int64_t now) const;

  int32_t device;
  int32_t view = -1;
  GesturePoint current, previous, start;
  GesturePoint frameMove;
  float speed = 0;
};

class CGestureUnknown : public CSingleFingerGesture {
 public:
  CGestureUnknown(int64_t now, int32_t device, GesturePoint p) : CSingleFingerGesture(GESTURE_UNKNOWN, now, device, p, p) {}
  void Update(int64_t now) override;
};

class CGestureTap : public CSingleFingerGesture {
 public:
  CGestureTap(int64_t now, int32_t device, GesturePoint current, GesturePoint start, GestureKind kind = GESTURE_TAP)
      : CSingleFingerGesture(kind, now, device, current, start) {}
  void Update(int64_t now) override;
  void EmitTap(int32_t count);

  int32_t counter = 0;
};

class CGestureDoubleTap : public CGestureTap {
 public:
  CGestureDoubleTap(int64_t now, int32_t device, GesturePoint p) : CGestureTap(now, device, p, p, GESTURE_DOUBLE_TAP) {}
  void Update(int64_t now) override;
};

class CGestureDrag : public CSingleFingerGesture {
 public:
  CGestureDrag(int64_t now, int32_t device, GesturePoint p) : CSingleFingerGesture(GESTURE_DRAG, now, device, p, p) {}
  void Update(int64_t now) override;
};

// Pinch and rotate: two touches found by touch id each frame.
class CTwoFingerGesture : public CGesture {
 public:
  CTwoFingerGesture(GestureKind kind, int64_t now, int32_t touch1, int32_t touch2);
  bool UsesDevice(int32_t device) const override;
  bool UsesTouch(int32_t t) const override { return t == touch1 || t == touch2; }
  int32_t TouchCount() const override { return 2; }
  // The map's first fifteen pairs (gesture, touches, both fingers) plus the centre's six and
  // the two values given.
  int32_t FillMap(const char* centre, const char* value1, double v1, const char* value2, double v2) const;

  int32_t touch1, touch2;
  float midX = 0, midY = 0;  // window pixels
  float startValue = 0, lastValue = 0;
  float accumulated = 0;
  int32_t view = -1;
};

class CGesturePinch : public CTwoFingerGesture {
 public:
  CGesturePinch(int64_t now, int32_t t1, int32_t t2) : CTwoFingerGesture(GESTURE_PINCH, now, t1, t2) {}
  void Update(int64_t now) override;
};

class CGestureRotate : public CTwoFingerGesture {
 public:
  CGestureRotate(int64_t now, int32_t t1, int32_t t2) : CTwoFingerGesture(GESTURE_ROTATE, now, t1, t2) {}
  void Update(int64_t now) override;
};

// Services of the stage to the recognisers.
int32_t Gesture_NextId();
void Gesture_Add(CGesture* gesture);  // appended; the list owns it
void Gesture_Emit(const CGesture* gesture, int32_t subtype, int32_t map);
float Gesture_DpiX();
float Gesture_DpiY();
const std::vector<CGesture*>& Gesture_List();
const std::vector<TouchTracker*>& Gesture_Touches();
TouchTracker* Gesture_FindTouch(int32_t touchId);
int32_t Tracker_Count(const TouchTracker* t);
// The newest sample (back 0) or an older one; false when the ring holds fewer.
bool Tracker_Sample(const TouchTracker* t, int32_t back, TouchSample* out);
void Gesture_DetectPinch(int64_t now);
void Gesture_DetectRotate(int64_t now);
