// The gesture_* built-ins: setters and getters of the gesture settings. Times are given and
// answered in seconds and kept in microseconds; no range test is made.
#include <cstdint>

#include "input/gesture.h"
#include "value/args.h"
#include "value/builtin_table.h"

namespace {

using Args = RValue*;

// Scale between the script's seconds and the stored microseconds: 0.25 is kept as 250000.
constexpr double kMicrosPerSecond = 1000000.0;

GestureSettings& Cfg() { return Gesture_Settings(); }

// The field is a template argument, so each table row gets a plain function of the built-in
// signature with its target fixed at compile time.
template <int64_t GestureSettings::*Field>
void SetTime(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // The cast cuts toward zero, so a fraction of a microsecond is lost: 0.0000015 s is kept as 1.
  Cfg().*Field = (int64_t)(KXGR(args, 0) * kMicrosPerSecond);
}

template <int64_t GestureSettings::*Field>
void GetTime(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // The division is done in double; in integers 250000 would come back as 0 instead of 0.25.
  RValue_SetReal(&result, (double)(Cfg().*Field) / kMicrosPerSecond);
}

template <float GestureSettings::*Field>
void SetValue(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // Narrowing to float means the getter can answer a slightly different number than was set: 0.1
  // comes back as about 0.1000000015.
  Cfg().*Field = (float)KXGR(args, 0);
}

template <float GestureSettings::*Field>
void GetValue(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  RValue_SetReal(&result, Cfg().*Field);
}

void SetTapCount(RValue&, CInstance*, CInstance*, int32_t, Args args) { Cfg().tapCount = KXGB(args, 0); }
// The flag is answered as the real 1 or 0.
void GetTapCount(RValue& result, CInstance*, CInstance*, int32_t, Args) { RValue_SetReal(&result, Cfg().tapCount ? 1 : 0); }

using S = GestureSettings;
// The last column is the argument count: 1 for the setters, which read argument 0, and 0 for the
// getters. Fields kept in microseconds need the SetTime and GetTime pair; giving an int64_t field
// to SetValue does not compile, because that template takes pointers to float members.
const BuiltinRow kGestureBuiltins[] = {
    {"gesture_drag_time", SetTime<&S::dragTime>, 1},
    {"gesture_drag_distance", SetValue<&S::dragDistance>, 1},
    {"gesture_flick_speed", SetValue<&S::flickSpeed>, 1},
    {"gesture_double_tap_time", SetTime<&S::doubleTapTime>, 1},
    {"gesture_double_tap_distance", SetValue<&S::doubleTapDistance>, 1},
    {"gesture_pinch_distance", SetValue<&S::pinchDistance>, 1},
    {"gesture_pinch_angle_towards", SetValue<&S::pinchAngleTowards>, 1},
    {"gesture_pinch_angle_away", SetValue<&S::pinchAngleAway>, 1},
    {"gesture_rotate_time", SetTime<&S::rotateTime>, 1},
    {"gesture_rotate_angle", SetValue<&S::rotateAngle>, 1},
    {"gesture_tap_count", SetTapCount, 1},
    {"gesture_get_drag_time", GetTime<&S::dragTime>, 0},
    {"gesture_get_drag_distance", GetValue<&S::dragDistance>, 0},
    {"gesture_get_flick_speed", GetValue<&S::flickSpeed>, 0},
    {"gesture_get_double_tap_time", GetTime<&S::doubleTapTime>, 0},
    {"gesture_get_double_tap_distance", GetValue<&S::doubleTapDistance>, 0},
    {"gesture_get_pinch_distance", GetValue<&S::pinchDistance>, 0},
    {"gesture_get_pinch_angle_towards", GetValue<&S::pinchAngleTowards>, 0},
    {"gesture_get_pinch_angle_away", GetValue<&S::pinchAngleAway>, 0},
    {"gesture_get_rotate_time", GetTime<&S::rotateTime>, 0},
    {"gesture_get_rotate_angle", GetValue<&S::rotateAngle>, 0},
    {"gesture_get_tap_count", GetTapCount, 0},
};

}  // namespace

void Gesture_RegisterBuiltins() { BuiltinTable_AddRows(kGestureBuiltins); }
