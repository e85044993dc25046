// Gesture recognisers and touch trackers, replayed as timelines: an injected clock, fixed
// device positions and 100 dots per inch; each frame's queued events are read back.
#include "input/gesture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ds/ds.h"
#include "ds/ds_map.h"
#include "input/input_state.h"
#include "platform/clock.h"
#include "value/game_data.h"
#include "value/rvalue.h"

namespace gesture_test {

namespace {

// Replays touches against a clock that moves when Step says so, which makes every time limit in
// the recognisers repeatable. A test sets finger positions with Finger, then calls Step, which
// advances the clock, runs Gesture_Process once and copies out the queued events. Each event names
// a map of details that is destroyed by the next frame, so a test must read it before stepping
// again. Input state, settings, clock and DPI source are globals, reset around each test.
int64_t s_Now = 0;
int64_t FakeClock() { return s_Now; }
// Waiting does nothing here; time passes through s_Now alone.
void NoSleep(int64_t) {}
const TimingSource kFakeClock = {FakeClock, NoSleep};
float FixedDpi() { return 100.0f; }

constexpr int64_t kFrame = 16000;  // microseconds between frames

// One queued event. The map id is good until the next Step, after which the lookup finds nothing.
struct Fired {
  int32_t subtype;
  int32_t map;
};

// Gives NaN when the map or the key is missing. NaN equals nothing, itself included, so a lost map
// or misspelt key fails an EXPECT_EQ instead of passing as 0. The lock is held across the lookup
// and the read, because the entry belongs to the map.
double MapNumber(int32_t map, const char* key) {
  DsMutexHold hold;
  RValue k;
  RValue_InitString(&k, key);
  CDS_Map* m = DsMap_GetById(map);
  DsMapEntry* e = m ? m->Find(&k) : nullptr;
  RValue_Release(&k);
  return e ? e->value.real : NAN;
}

class Gestures : public ::testing::Test {
 protected:
  void SetUp() override {
    s_Now = 0;
    Timing_SetSourceForTest(&kFakeClock);
    Timing_Init();  // the clock reads from 0 whatever base an earlier clock left
    Gesture_InstallDpiSource(FixedDpi, FixedDpi);
    g_InputState = IOFrameState();
    // Gestures run for new-format games; with this flag off, Gesture_Process queues nothing and
    // keeps no trackers.
    g_GameData.newFormat = true;
    Gesture_Settings() = GestureSettings();
    // Moved on after Timing_Init took its base at 0, so the first default Step runs at 1,016,000
    // microseconds.
    s_Now = 1000000;
  }
  void TearDown() override {
    Gesture_Shutdown();
    Gesture_Settings() = GestureSettings();
    g_GameData.newFormat = false;
    g_InputState = IOFrameState();
    Gesture_InstallDpiSource(nullptr, nullptr);
    Timing_SetSourceForTest(nullptr);
  }

  // Changes the input state alone; nothing is recognised until Step. Several fingers can therefore
  // be placed for the same frame.
  static void Finger(int device, bool down, int x, int y) {
    g_InputState.mouseDown[device][0] = down;
    g_InputState.deviceX[device] = x;
    g_InputState.deviceY[device] = y;
  }

  // One frame after `elapsed` microseconds; the events it queued.
  std::vector<Fired> Step(int64_t elapsed = kFrame) {
    // Time moves before processing, so this frame sees the full `elapsed` since the last one.
    s_Now += elapsed;
    Gesture_Process();
    std::vector<Fired> out;
    for (int32_t k = 0; k < Gesture_QueuedCount(); ++k) {
      Fired f;
      Gesture_QueuedEvent(k, &f.subtype, &f.map);
      out.push_back(f);
    }
    return out;
  }
  static std::vector<int32_t> Subtypes(const std::vector<Fired>& fired) {
    std::vector<int32_t> s;
    for (const Fired& f : fired) s.push_back(f.subtype);
    return s;
  }
  // Runs frames until one queues something (at most `limit`); its events.
  std::vector<Fired> StepUntilEvent(int limit = 40) {
    // Forty frames of 16 ms cover 640 ms. An empty result means that nothing fired in that time,
    // and the caller's check on the subtypes then fails.
    for (int k = 0; k < limit; ++k) {
      std::vector<Fired> f = Step();
      if (!f.empty()) return f;
    }
    return {};
  }
  // A press and release at (x, y) on device 0: the release frame's events.
  std::vector<Fired> Tap(int x, int y) {
    // The press lasts one 16 ms frame, and that frame must queue nothing.
    Finger(0, true, x, y);
    EXPECT_TRUE(Step().empty());
    Finger(0, false, x, y);
    return Step();
  }
};

using Subs = std::vector<int32_t>;

TEST_F(Gestures, QuickPressGivesOneTapInTheReleaseFrameMeasuredFromOrigin) {
  std::vector<Fired> f = Tap(30, 40);
  ASSERT_EQ(Subtypes(f), Subs{kGestureTap});
  EXPECT_EQ(MapNumber(f[0].map, "tapcount"), 1);
  EXPECT_EQ(MapNumber(f[0].map, "rawposX"), 30);
  EXPECT_EQ(MapNumber(f[0].map, "rawdiffX"), 30);  // the new recogniser's previous point is (0, 0)
  EXPECT_EQ(MapNumber(f[0].map, "rawdiffY"), 40);
  EXPECT_EQ(MapNumber(f[0].map, "touch"), 0);
  int32_t map = f[0].map;
  Step();
  EXPECT_EQ(DsMap_GetById(map), nullptr) << "the map lives one frame";
}

TEST_F(Gestures, FingerHeldStillPastTheDragTimeStartsADrag) {
  Finger(0, true, 50, 50);
  Step();
  // The finger has been down for 100 ms here, which is still too short, so the drag time lies
  // between 100 and 170 ms.
  EXPECT_TRUE(Step(100000).empty());
  std::vector<Fired> f = Step(70000);  // 170 ms since the press
  ASSERT_EQ(Subtypes(f), Subs{kGestureDragStart});
  EXPECT_EQ(MapNumber(f[0].map, "rawposX"), 50);
  EXPECT_TRUE(Step().empty()) << "no dragging without movement";
}

TEST_F(Gestures, QuickTapsCountUpAndGiveOneDoubleTap) {
  EXPECT_EQ(Subtypes(Tap(20, 20)), Subs{kGestureTap});
  std::vector<Fired> second = Tap(21, 20);
  ASSERT_EQ(Subtypes(second), (Subs{kGestureTap, kGestureDoubleTap}));
  EXPECT_EQ(MapNumber(second[0].map, "tapcount"), 2);
  // The third tap raises the count to 3 but gives no second double tap.
  std::vector<Fired> third = Tap(20, 21);
  ASSERT_EQ(Subtypes(third), Subs{kGestureTap});
  EXPECT_EQ(MapNumber(third[0].map, "tapcount"), 3);
  EXPECT_EQ(MapNumber(second[0].map, "gesture"), MapNumber(third[0].map, "gesture")) << "one recogniser counts";
}

TEST_F(Gestures, WithoutTapCountATapWaitsForTheDoubleTapTime) {
  Gesture_Settings().tapCount = false;
  EXPECT_TRUE(Tap(20, 20).empty());
  // With counting off, a tap can't be reported at release, since a second press might still turn
  // it into a double tap. It comes once that wait runs out.
  std::vector<Fired> f = StepUntilEvent();
  ASSERT_EQ(Subtypes(f), Subs{kGestureTap});
  EXPECT_EQ(MapNumber(f[0].map, "tapcount"), 1);

  EXPECT_TRUE(Tap(60, 60).empty());
  Finger(0, true, 61, 60);  // a second press inside the double-tap distance
  EXPECT_TRUE(Step().empty());
  Finger(0, false, 61, 60);
  EXPECT_EQ(Subtypes(Step()), Subs{kGestureDoubleTap});
  // Another 320 ms without events, so the first press's withheld tap was absorbed by the double
  // tap and doesn't arrive late.
  for (int k = 0; k < 20; ++k) EXPECT_TRUE(Step().empty()) << "no tap for the first press";
}

TEST_F(Gestures, DragReleasedFastIsAFlickSlowIsNot) {
  // The last move before release sets the two cases apart: 10 pixels in 16 ms is 625 pixels or
  // 6.25 inches per second, while 1 pixel is a tenth of that.
  struct Case {
    int stepPixels;
    double isFlick;
    Subs end;
  } cases[] = {{10, 1, {kGestureDragEnd, kGestureFlick}}, {1, 0, {kGestureDragEnd}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stepPixels);
    int x = 100;
    Finger(0, true, x, 100);
    Step();
    // Distance alone starts this drag: only 16 ms have passed since the press, far below the drag
    // time.
    Finger(0, true, x += 20, 100);  // moved far: the drag starts
    EXPECT_EQ(Subtypes(Step()), Subs{kGestureDragStart});
    Finger(0, true, x += c.stepPixels, 100);
    EXPECT_EQ(Subtypes(Step()), Subs{kGestureDragging});
    Finger(0, false, x, 100);
    std::vector<Fired> f = Step();
    ASSERT_EQ(Subtypes(f), c.end);
    EXPECT_EQ(MapNumber(f[0].map, "isflick"), c.isFlick);
    // A lifted finger's tracker stays for one more frame; this step clears it before the next case
    // presses again.
    Step();
  }
}

// Fingers 0 and 1 on a horizontal line, each moving 5 pixels outwards per frame.
TEST_F(Gestures, TwoFingersMovingApartPinchOutUntilOneLifts) {
  Finger(0, true, 200, 200);
  Finger(1, true, 300, 200);
  Step();
  EXPECT_EQ(Gesture_TouchCount(), 2);
  std::vector<int32_t> pinchEvents;
  int32_t pinchMap = -1;
  // The gap grows by 10 pixels a frame, from 100 to 160, while the midpoint stays at 250.
  for (int k = 1; k <= 6; ++k) {
    Finger(0, true, 200 - 5 * k, 200);
    Finger(1, true, 300 + 5 * k, 200);
    for (const Fired& f : Step()) {
      // Each moving finger can also give events of its own, such as drags, so the rest is filtered
      // out. The test relies on the pinch subtypes being numbered in one run from start to end.
      if (f.subtype < kGesturePinchStart || f.subtype > kGesturePinchEnd) continue;
      pinchEvents.push_back(f.subtype);
      // Keeps the newest map; one from an earlier frame would be gone by the time it is read after
      // the loop.
      if (f.subtype == kGesturePinchOut) pinchMap = f.map;
    }
  }
  ASSERT_GE(pinchEvents.size(), 2u);
  EXPECT_EQ(pinchEvents[0], kGesturePinchStart);
  for (size_t k = 1; k < pinchEvents.size(); ++k) EXPECT_EQ(pinchEvents[k], kGesturePinchOut);
  ASSERT_GE(pinchMap, 0);
  EXPECT_GT(MapNumber(pinchMap, "relativescale"), 1.0);
  EXPECT_GT(MapNumber(pinchMap, "absolutescale"), 1.0);
  EXPECT_EQ(MapNumber(pinchMap, "touch1"), 0);
  EXPECT_EQ(MapNumber(pinchMap, "touch2"), 1);
  EXPECT_EQ(MapNumber(pinchMap, "rawmidpointX"), 250);

  // Lifted where it last stood (300 + 30), so the end comes from the lift and not from a further
  // move.
  Finger(1, false, 330, 200);
  Subs ends;
  for (const Fired& f : Step())
    if (f.subtype == kGesturePinchEnd) ends.push_back(f.subtype);
  EXPECT_EQ(ends, Subs{kGesturePinchEnd});
}

TEST_F(Gestures, SecondFingerGetsTheNextTouchIdAndItsOwnRecogniser) {
  Finger(0, true, 10, 10);
  Finger(1, true, 90, 10);
  Step();
  EXPECT_EQ(Gesture_TouchCount(), 2);
  EXPECT_EQ(Gesture_ActiveCount(), 2);
  Finger(0, false, 10, 10);
  Finger(1, false, 90, 10);
  std::vector<Fired> f = Step();
  ASSERT_EQ(Subtypes(f), (Subs{kGestureTap, kGestureTap}));
  EXPECT_EQ(MapNumber(f[0].map, "touch"), 0);
  EXPECT_EQ(MapNumber(f[1].map, "touch"), 1);
  EXPECT_EQ(Gesture_TouchCount(), 2) << "trackers outlive the lift by one frame";
  Step();
  EXPECT_EQ(Gesture_TouchCount(), 0);
}

TEST_F(Gestures, SteadyTurnGivesRotateStartRotatingAndTheTotal) {
  // Fingers on a circle of radius 100 around (300, 300), turning 1 degree per 16 ms frame.
  auto place = [](double degrees) {
    // The fingers sit at opposite ends of a diameter, which keeps their distance near 200 while
    // the angle changes. Rounding to whole pixels makes the steps uneven: at 1 degree they are at
    // (298, 200) and (302, 400).
    double r = degrees * M_PI / 180.0, dx = 100 * std::sin(r), dy = 100 * std::cos(r);
    Finger(0, true, (int)std::lround(300 - dx), (int)std::lround(300 - dy));
    Finger(1, true, (int)std::lround(300 + dx), (int)std::lround(300 + dy));
  };
  Subs seen;
  double relativeSum = 0, total = NAN;
  int frame = 0;
  for (; frame <= 30; ++frame) {
    place(frame);
    for (const Fired& f : Step()) {
      // Drops the other gestures' events, relying on the rotate subtypes having the highest
      // numbers.
      if (f.subtype < kGestureRotateStart) continue;
      seen.push_back(f.subtype);
      // Added up inside the loop because each map is gone a frame later.
      if (f.subtype == kGestureRotating) relativeSum += MapNumber(f.map, "relativeangle");
    }
  }
  // One lifted finger ends the rotation. The jump to (0, 0) in the same frame must not add to the
  // total, which is compared with the sum below.
  Finger(0, false, 0, 0);
  for (const Fired& f : Step()) {
    if (f.subtype != kGestureRotateEnd) continue;
    seen.push_back(f.subtype);
    total = MapNumber(f.map, "absoluteangle");
  }
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), kGestureRotateStart);
  EXPECT_EQ(seen.back(), kGestureRotateEnd);
  for (size_t k = 1; k + 1 < seen.size(); ++k) EXPECT_EQ(seen[k], kGestureRotating);
  EXPECT_NEAR(total, relativeSum, 1e-3);
  // The total equals the sum of the rotating events, so turning done before the start event isn't
  // in it. That keeps it under the 30 degrees the fingers travelled.
  EXPECT_GT(std::fabs(total), 10.0);
  EXPECT_LT(std::fabs(total), 30.0);
}

TEST_F(Gestures, OldFormatGameGetsNothingAndKeepsNoTrackers) {
  g_GameData.newFormat = false;
  EXPECT_TRUE(Tap(5, 5).empty());
  EXPECT_EQ(Gesture_TouchCount(), 0);
  EXPECT_EQ(Gesture_ActiveCount(), 0);
}

}  // namespace

}  // namespace gesture_test
