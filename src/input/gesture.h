// Touches and gestures: a touch tracker per finger (a device whose left button is down), the
// active recognisers, the queue of gesture events (ev_gesture) they emit in a frame, and the
// settings scripts change through the gesture_* built-ins.
//
// Invariants: everything runs on the main thread, in Gesture_Process, once per frame of a
// new-format game. A queued event's map lives from the frame it is emitted until the start of
// the next gesture stage. Touch and gesture ids are never reused. Settings keep their values
// for the whole run.
#pragma once

#include <cstdint>

// Event subtypes of ev_gesture; the global variant of each is the subtype plus this.
constexpr int32_t kGestureTap = 0;
constexpr int32_t kGestureDoubleTap = 1;
constexpr int32_t kGestureDragStart = 2;
constexpr int32_t kGestureDragging = 3;
constexpr int32_t kGestureDragEnd = 4;
constexpr int32_t kGestureFlick = 5;
constexpr int32_t kGesturePinchStart = 6;
constexpr int32_t kGesturePinchIn = 7;
constexpr int32_t kGesturePinchOut = 8;
constexpr int32_t kGesturePinchEnd = 9;
constexpr int32_t kGestureRotateStart = 10;
constexpr int32_t kGestureRotating = 11;
constexpr int32_t kGestureRotateEnd = 12;
constexpr int32_t kGestureGlobalOffset = 64;

// Times in microseconds, distances in inches, angles in degrees.
struct GestureSettings {
  int64_t dragTime = 160000;
  float dragDistance = 0.1f;
  float flickSpeed = 2.0f;  // inches per second
  int64_t doubleTapTime = 100000;
  float doubleTapDistance = 0.1f;
  float pinchDistance = 0.1f;
  float pinchAngleTowards = 45.0f;
  float pinchAngleAway = 45.0f;
  float opposingAngle = 45.0f;  // no built-in sets it
  int64_t rotateTime = 160000;
  float rotateAngle = 5.0f;
  bool tapCount = true;
};
GestureSettings& Gesture_Settings();

// The display's dots per inch as the window measured them; without a source (or a reading
// that is not above 0) both are 96.
void Gesture_InstallDpiSource(float (*dpiX)(), float (*dpiY)());
bool Gesture_DpiSourceInstalled();

// The gesture stage, first in the mouse stage; nothing in a game without the new-format flag.
void Gesture_Process();
// Deletes every tracker and recogniser and clears the event queue (its maps destroyed).
void Gesture_Shutdown();

// The ids of the instances of objects with event (ev_gesture, subtype) that hold the window
// point (precise), through the topmost view holding it. Without append the list is emptied
// first; with it an id already there is not added again.
struct GestureIdList;
void Gesture_CollectInstances(float x, float y, int32_t subtype, GestureIdList* list, bool append);

// The event queue of the current frame, for inspection: subtype and map per event.
int32_t Gesture_QueuedCount();
bool Gesture_QueuedEvent(int32_t index, int32_t* subtype, int32_t* map);
int32_t Gesture_TouchCount();    // live touch trackers
int32_t Gesture_ActiveCount();   // active recognisers

void Gesture_RegisterBuiltins();
