// The sequence and animation-curve rows of the resource family. Their routines come with the
// script-visible sequence objects; until then the rows hold least forms (getters answer -1,
// the rest does nothing).
#include "sequence/sequence_builtins.h"

#include "value/builtin_table.h"

namespace {

constexpr BuiltinRoutine kGet = Builtin_AnswerMinusOne;
constexpr BuiltinRoutine kNone = Builtin_DoNothing;

const BuiltinRow kSequenceRows[] = {
    {"sequence_length", kNone, 2},
    {"sequence_fps", kNone, 2},
    {"sequence_loopmode", kNone, 2},
    {"sequence_name", kNone, 2},
    {"sequence_get_length", kGet, 1},
    {"sequence_get_fps", kGet, 1},
    {"sequence_get_loopmode", kGet, 1},
    {"sequence_get_name", kNone, 1},
    {"sequence_get_tracks", kNone, 1},
    {"sequence_track_get_name", kNone, 1},
    {"sequence_track_get_type", kGet, 1},
    {"sequence_track_get_animcurves", kNone, 1},
    {"sequence_track_get_numkeyframes", kGet, 1},
    {"sequence_track_get_keyframe", kNone, 2},
    {"sequence_track_get_tracks", kNone, 1},
    {"animcurve_get", kNone, 1},
    {"animcurve_get_channel", kNone, 2},
    {"animcurve_get_channel_index", kGet, 2},
    {"animcurve_channel_evaluate", kGet, 2},
    {"sequence_create", kNone, 0},
    {"sequence_destroy", kNone, 1},
    {"sequence_get", kNone, 1},
    {"sequence_exists", Builtin_AnswerZero, 1},
    {"animcurve_create", kNone, 0},
    {"animcurve_destroy", kNone, 1},
    {"animcurve_exists", Builtin_AnswerZero, 1},
    {"animcurve_channel_new", kNone, 0},
    {"animcurve_point_new", kNone, 0},
    {"sequence_keyframe_new", kNone, 1},
    {"sequence_keyframedata_new", kNone, 1},
    {"sequence_track_new", kNone, 1},
    {"sequence_get_objects", kNone, 1},
    {"sequence_instance_override_object", kNone, 3},
};

}  // namespace

void Sequence_AddResourceRows() { BuiltinTable_AddRows(kSequenceRows); }
