// The gesture stage: touch trackers, the recogniser list, the event queue and its performing.
#include "input/gesture.h"

#include <algorithm>

#include "ds/ds.h"
#include "ds/ds_map.h"
#include "graphics/window_map.h"
#include "input/device_mouse.h"
#include "input/gesture_recognisers.h"
#include "input/input_state.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "platform/clock.h"
#include "runner/event.h"
#include "runner/event_passes.h"
#include "runner/room.h"
#include "runner/run.h"
#include "value/game_data.h"

namespace {

// Runs the gesture stage of a frame over the state held in s_Gesture. Gesture_Process drops the
// previous frame's events, samples the touches, then updates the recognisers, which queue events
// through Gesture_Emit. The queue is performed next, finished recognisers are deleted, and devices
// that are down but unclaimed get a new one. That order matters: recognisers need this frame's
// samples, and an event's map must outlive its handlers.
constexpr float kDefaultDpi = 96.0f;

// Instances are held by id, not by pointer, so one destroyed before its turn is simply not found.
// A map of -1 means there is none to destroy.
struct GestureEvent {
  int32_t subtype = 0;
  int32_t map = -1;
  std::vector<int32_t> instances;
};

// Owns the trackers and recognisers through raw pointers, so whatever leaves these lists must be
// deleted too. The id counters only go up, and Gesture_Shutdown does not reset them.
struct GestureState {
  std::vector<TouchTracker*> touches;
  std::vector<CGesture*> gestures;
  std::vector<GestureEvent> queue;
  int32_t nextTouchId = 0;
  int32_t nextGestureId = 0;
  float (*dpiX)() = nullptr;
  float (*dpiY)() = nullptr;
};

GestureState s_Gesture;
GestureSettings s_Settings;

bool LeftDown(int32_t device) { return IO_MouseButtonDown(1, device); }

void AddSample(TouchTracker* t, int64_t now) {
  TouchSample& s = t->ring[t->write];
  s.time = now;
  s.x = Device_GetMouseRawX(t->device);
  s.y = Device_GetMouseRawY(t->device);
  // Pixels divided by dots per inch give inches: 192 pixels at 96 are 2 inches.
  s.ix = (float)s.x / Gesture_DpiX();
  s.iy = (float)s.y / Gesture_DpiY();
  t->write = (t->write + 1) % kTouchRingSize;
  // When the ring is full the oldest sample is dropped. One slot thus stays unused, so write ==
  // read can only mean an empty ring.
  if (t->write == t->read) t->read = (t->read + 1) % kTouchRingSize;
}

bool HasTracker(int32_t device) {
  for (TouchTracker* t : s_Gesture.touches)
    if (t->device == device) return true;
  return false;
}

void UpdateTrackers(int64_t now) {
  auto& touches = s_Gesture.touches;
  for (size_t k = 0; k < touches.size();) {
    TouchTracker* t = touches[k];
    // A tracker is deleted one stage after it ended, which lets the recognisers still find it in
    // the stage where the finger lifts.
    if (t->ended) {
      delete t;
      touches.erase(touches.begin() + (ptrdiff_t)k);
      // The erase moves the next tracker into slot k, so k must not advance.
      continue;
    }
    if (LeftDown(t->device)) {
      AddSample(t, now);
    } else {
      t->ended = true;
      t->endTime = now;
    }
    ++k;
  }
  for (int32_t d = 0; d < kMouseDevices; ++d) {
    if (!LeftDown(d) || HasTracker(d)) continue;
    TouchTracker* t = new TouchTracker;
    t->device = d;
    t->touchId = s_Gesture.nextTouchId++;
    AddSample(t, now);
    // Kept apart from the ring because a long touch pushes its oldest samples out.
    t->first = t->ring[t->read];
    touches.push_back(t);
  }
}

void ClearQueue() {
  // Held while the maps are destroyed and the queue is emptied.
  DsMutexHold hold;
  for (const GestureEvent& e : s_Gesture.queue)
    if (e.map >= 0) DsMap_Destroy(e.map);
  s_Gesture.queue.clear();
}

// The serial test leaves out instances created after the pass began, such as those made by a
// handler of the same event.
bool Skipped(CInstance* i, uint64_t stamp) {
  return !i || (i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) || i->creationSerial > stamp;
}

void PerformQueue() {
  // Events performed may queue nothing, but index access keeps this safe if they ever do.
  for (size_t k = 0; k < s_Gesture.queue.size(); ++k) {
    // A copy, because a reference would dangle if the queue grew and moved its storage during a
    // handler.
    GestureEvent e = s_Gesture.queue[k];
    uint64_t stamp = Run_NewPass();
    // Handlers find the event's map through this field; it goes back to -1 once the event is done.
    g_CurrentEvent.data = e.map;
    for (int32_t id : e.instances) {
      // Looked up anew for each id, since an earlier handler may have destroyed or deactivated the
      // instance.
      CInstance* i = InstanceMap_Find(id);
      if (Skipped(i, stamp) || !Object_HasEvent(i->objectDef, EVENT_GESTURE, e.subtype)) continue;
      Instance_PerformEventSafe(i, i, EVENT_GESTURE, e.subtype);
    }
    // The global variant goes to every listed instance, touched or not. A tap, 0, becomes 64 and a
    // flick, 5, becomes 69.
    int32_t global = e.subtype + kGestureGlobalOffset;
    ForEachListed(EVENT_GESTURE, global, stamp, [global](CInstance* i) { Instance_PerformEventSafe(i, i, EVENT_GESTURE, global); });
    g_CurrentEvent.data = -1;
  }
}

bool Claimed(int32_t device) {
  for (CGesture* g : s_Gesture.gestures)
    if (g->UsesDevice(device)) return true;
  return false;
}

}  // namespace

GestureSettings& Gesture_Settings() { return s_Settings; }

void Gesture_InstallDpiSource(float (*dpiX)(), float (*dpiY)()) {
  s_Gesture.dpiX = dpiX;
  s_Gesture.dpiY = dpiY;
}

bool Gesture_DpiSourceInstalled() { return s_Gesture.dpiX && s_Gesture.dpiY; }

float Gesture_DpiX() {
  float d = s_Gesture.dpiX ? s_Gesture.dpiX() : 0.0f;
  // The fallback also covers a reading of 0, which AddSample would otherwise divide by.
  return d > 0 ? d : kDefaultDpi;
}

float Gesture_DpiY() {
  float d = s_Gesture.dpiY ? s_Gesture.dpiY() : 0.0f;
  return d > 0 ? d : kDefaultDpi;
}

int32_t Gesture_NextId() { return s_Gesture.nextGestureId++; }
void Gesture_Add(CGesture* gesture) { s_Gesture.gestures.push_back(gesture); }
const std::vector<CGesture*>& Gesture_List() { return s_Gesture.gestures; }
const std::vector<TouchTracker*>& Gesture_Touches() { return s_Gesture.touches; }

TouchTracker* Gesture_FindTouch(int32_t touchId) {
  for (TouchTracker* t : s_Gesture.touches)
    if (t->touchId == touchId) return t;
  return nullptr;
}

// The ring size is added because write may have wrapped below read, and % keeps the sign of a
// negative number. With write 1 and read 3 the count is the size less 2.
int32_t Tracker_Count(const TouchTracker* t) { return (t->write - t->read + kTouchRingSize) % kTouchRingSize; }

// Counts back from the newest sample, which is 0 and sits just before write. The added sizes keep
// the index from going negative, and out is left alone on failure.
bool Tracker_Sample(const TouchTracker* t, int32_t back, TouchSample* out) {
  if (back < 0 || back >= Tracker_Count(t)) return false;
  *out = t->ring[(t->write - 1 - back + 2 * kTouchRingSize) % kTouchRingSize];
  return true;
}

// The ids are copied, so the event does not depend on the recogniser afterwards. The queue takes
// over the map and ClearQueue destroys it, so the emitter must not.
void Gesture_Emit(const CGesture* gesture, int32_t subtype, int32_t map) {
  s_Gesture.queue.push_back(GestureEvent{subtype, map, gesture->instances.ids});
}

void Gesture_CollectInstances(float x, float y, int32_t subtype, GestureIdList* list, bool append) {
  int32_t rx = 0, ry = 0;
  Window_ToRoomCoordsAll((int32_t)x, (int32_t)y, &rx, &ry);
  if (!append) list->ids.clear();
  ForEachListed(EVENT_GESTURE, subtype, Run_NewPass(), [&](CInstance* i) {
    if (!CInstance_CollidePoint(i, true, (float)rx, (float)ry)) return;
    if (append && std::find(list->ids.begin(), list->ids.end(), i->id) != list->ids.end()) return;
    list->ids.push_back(i->id);
  });
}

void Gesture_Process() {
  if (!g_GameData.newFormat) return;
  ClearQueue();
  int64_t now = GetTimeMicros();
  UpdateTrackers(now);
  std::vector<CGesture*> finished;
  auto& gestures = s_Gesture.gestures;
  for (size_t k = 0; k < gestures.size(); ++k) {
    CGesture* g = gestures[k];
    g->Update(now);
    g->lastUpdateTime = now;
    // Only noted here, since erasing inside the loop would shift the indexes.
    if (g->state == kGestureFinished) finished.push_back(g);
  }
  PerformQueue();
  for (CGesture* g : finished) {
    // Searched by pointer each time, because every erase moves the later positions.
    gestures.erase(std::find(gestures.begin(), gestures.end(), g));
    delete g;
  }
  // Runs after the finished recognisers are gone, so a device that one of them held can be claimed
  // anew in the same frame. The new recogniser gets its first Update in the next stage.
  for (int32_t d = 0; d < kMouseDevices; ++d)
    if (LeftDown(d) && !Claimed(d))
      Gesture_Add(new CGestureUnknown(now, d, GesturePoint{Device_GetMouseRawX(d), Device_GetMouseRawY(d)}));
  Gesture_DetectPinch(now);
  Gesture_DetectRotate(now);
}

void Gesture_Shutdown() {
  for (CGesture* g : s_Gesture.gestures) delete g;
  for (TouchTracker* t : s_Gesture.touches) delete t;
  s_Gesture.gestures.clear();
  s_Gesture.touches.clear();
  ClearQueue();
}

int32_t Gesture_QueuedCount() { return (int32_t)s_Gesture.queue.size(); }

bool Gesture_QueuedEvent(int32_t index, int32_t* subtype, int32_t* map) {
  if (index < 0 || index >= Gesture_QueuedCount()) return false;
  *subtype = s_Gesture.queue[(size_t)index].subtype;
  *map = s_Gesture.queue[(size_t)index].map;
  return true;
}

int32_t Gesture_TouchCount() { return (int32_t)s_Gesture.touches.size(); }
int32_t Gesture_ActiveCount() { return (int32_t)s_Gesture.gestures.size(); }
