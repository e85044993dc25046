// The sequence and animation-curve rows of the resource family. The sequence and track rows
// are built here; the curve, object-maker and override rows keep least forms (getters
// answer -1, the rest does nothing).
#include "sequence/sequence_builtins.h"

#include "platform/memory.h"
#include "platform/strings.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_script.h"
#include "sequence/track.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/error.h"

namespace {

constexpr BuiltinRoutine kGet = Builtin_AnswerMinusOne;
constexpr BuiltinRoutine kNone = Builtin_DoNothing;

void SetReal(RValue& result, double d) {
  RValue_Release(&result);
  RValue_SetReal(&result, d);
}

// Raises "<name>() - wrong number of arguments" unless argc is expected.
bool CountIs(int32_t argc, int32_t expected, const char* message) {
  if (argc == expected) return true;
  VM_Error("%s", message);
  return false;
}

// A name, a sequence object or a table index; null when nothing matches.
CSequence* SequenceFromValue(RValue* args, int32_t i) {
  RValue* v = &args[i];
  if (RValue_Kind(v) == VALUE_STRING) return Sequence_FindByName(KXGS(args, i));
  if (RValue_Kind(v) == VALUE_OBJECT)
    return v->obj && v->obj->m_objectKind == SEQUENCE_KIND_SEQUENCE ? static_cast<CSequence*>(v->obj) : nullptr;
  return SequenceManager_GetSequence(KXGI32(args, i));
}

// A track object or a track id.
CSequenceBaseTrack* TrackFromValue(RValue* args, int32_t i) {
  RValue* v = &args[i];
  if (RValue_Kind(v) == VALUE_OBJECT)
    return v->obj && v->obj->m_objectKind == SEQUENCE_KIND_TRACK ? static_cast<CSequenceBaseTrack*>(v->obj) : nullptr;
  return Track_FindById(KXGI32(args, i));
}

void ReturnTrackIds(RValue& result, CSequenceBaseTrack* first) {
  int32_t n = 0;
  for (CSequenceBaseTrack* t = first; t; t = t->nextSibling) ++n;
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_SetLength(array, n);
  int32_t i = 0;
  for (CSequenceBaseTrack* t = first; t; t = t->nextSibling) RValue_SetReal(&array->m_items[i++], t->id);
  RValue_Release(&result);
  RValue_SetArray(&result, array);
}

void ReturnText(RValue& result, const char* text) {
  RValue_Release(&result);
  RValue_SetString(&result, text ? text : "");
}

// --- sequences ------------------------------------------------------------------------------

void SequenceLength(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "sequence_length() - wrong number of arguments")) return;
  if (CSequence* s = SequenceFromValue(args, 0)) {
    const int32_t length = KXGI32(args, 1);
    s->length = (float)(length < 0 ? 0 : length);
  }
}

void SequenceFps(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "sequence_fps() - wrong number of arguments")) return;
  if (CSequence* s = SequenceFromValue(args, 0)) {
    const float fps = (float)KXGR(args, 1);
    s->playbackSpeed = fps > 0.0f ? fps : 0.0f;
  }
}

void SequenceLoopmode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "sequence_loopmode() - wrong number of arguments")) return;
  if (CSequence* s = SequenceFromValue(args, 0)) s->loopmode = KXGI32(args, 1);
}

void SequenceName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "sequence_name() - wrong number of arguments")) return;
  CSequence* s = SequenceFromValue(args, 0);
  if (!s) return;
  char* text = String_Duplicate(KXGS(args, 1));
  MemoryManager::Free(s->name);
  s->name = text;
}

template <float CSequence::*Field>
void SequenceGetFloat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  const char* message = Field == &CSequence::length ? "sequence_get_length() - wrong number of arguments"
                                                    : "sequence_get_fps() - wrong number of arguments";
  if (!CountIs(argc, 1, message)) return;
  if (CSequence* s = SequenceFromValue(args, 0)) SetReal(result, s->*Field);
}

void SequenceGetLoopmode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_get_loopmode() - wrong number of arguments")) return;
  if (CSequence* s = SequenceFromValue(args, 0)) SetReal(result, s->loopmode);
}

void SequenceGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_get_name() - wrong number of arguments")) return;
  if (CSequence* s = SequenceFromValue(args, 0)) ReturnText(result, s->name);
}

void SequenceGetTracks(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_get_tracks() - wrong number of arguments")) return;
  if (CSequence* s = SequenceFromValue(args, 0)) ReturnTrackIds(result, s->tracks);
}

void SequenceGetObjects(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_get_objects() - wrong number of arguments")) return;
  CSequence* s = SequenceFromValue(args, 0);
  if (!s) return;
  int32_t count = 0;
  int32_t* objects = Sequence_CollectObjects(s, &count);
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_SetLength(array, count);
  for (int32_t i = 0; i < count; ++i) RValue_SetReal(&array->m_items[i], objects[i]);
  MemoryManager::Free(objects);
  RValue_Release(&result);
  RValue_SetArray(&result, array);
}

void SequenceCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, -1.0);
  CSequence* s = SequenceManager_NewSequence();
  if (!s) {
    VM_Error("sequence_create() - could not create new sequence");
    return;
  }
  SequenceScript_SetObject(result, s);
}

void SequenceDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_destroy() - requires a sequence ID or object")) return;
  CSequence* s = SequenceFromValue(args, 0);
  if (!s) {
    VM_Error("sequence_destroy() - specified sequence not valid");
    return;
  }
  if (s->createdInIDE) {
    VM_Error("sequence_destroy() - can't delete a sequence created in the IDE");
    return;
  }
  SequenceManager_RemoveSequence(s);
}

void SequenceGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_get() - requires a sequence ID")) return;
  CSequence* s = SequenceFromValue(args, 0);
  if (!s) {
    VM_Error("sequence_get() - specified sequence not valid");
    return;
  }
  SequenceScript_SetObject(result, s);
}

void SequenceExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, 0.0);
  if (!CountIs(argc, 1, "sequence_exists() - requires a sequence ID or struct")) return;
  RValue* v = &args[0];
  if (RValue_Kind(v) == VALUE_OBJECT) {
    const bool held = v->obj && v->obj->m_objectKind == SEQUENCE_KIND_SEQUENCE &&
                      SequenceManager_HasSequence(static_cast<CSequence*>(v->obj));
    SetReal(result, held ? 1.0 : 0.0);
    return;
  }
  SetReal(result, SequenceManager_GetSequence(KXGI32(args, 0)) ? 1.0 : 0.0);
}

// --- tracks ---------------------------------------------------------------------------------

void TrackGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_track_get_name() - wrong number of arguments")) return;
  if (CSequenceBaseTrack* t = TrackFromValue(args, 0)) ReturnText(result, t->name);
}

void TrackGetType(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_track_get_type() - wrong number of arguments")) return;
  if (CSequenceBaseTrack* t = TrackFromValue(args, 0)) SetReal(result, t->type);
}

void TrackGetAnimcurves(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_track_get_animcurves() - wrong number of arguments")) return;
  CSequenceBaseTrack* t = TrackFromValue(args, 0);
  if (!t) return;
  RefDynamicArrayOfRValue* array = RefArray_New();
  RefArray_SetLength(array, t->curveCount);
  for (int32_t i = 0; i < t->curveCount; ++i)
    RValue_SetReal(&array->m_items[i], t->curves[i] ? t->curves[i]->index : -1);
  RValue_Release(&result);
  RValue_SetArray(&result, array);
}

void TrackGetNumKeyframes(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, 0.0);
  if (!CountIs(argc, 1, "sequence_track_get_numkeyframes() - wrong number of arguments")) return;
  if (CSequenceBaseTrack* t = TrackFromValue(args, 0)) SetReal(result, Track_GetKeyframeCount(t));
}

void TrackGetTracks(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, 0.0);
  if (!CountIs(argc, 1, "sequence_track_get_tracks() - wrong number of arguments")) return;
  if (CSequenceBaseTrack* t = TrackFromValue(args, 0)) ReturnTrackIds(result, t->firstSubTrack);
}

const BuiltinRow kSequenceRows[] = {
    {"sequence_length", SequenceLength, 2},
    {"sequence_fps", SequenceFps, 2},
    {"sequence_loopmode", SequenceLoopmode, 2},
    {"sequence_name", SequenceName, 2},
    {"sequence_get_length", SequenceGetFloat<&CSequence::length>, 1},
    {"sequence_get_fps", SequenceGetFloat<&CSequence::playbackSpeed>, 1},
    {"sequence_get_loopmode", SequenceGetLoopmode, 1},
    {"sequence_get_name", SequenceGetName, 1},
    {"sequence_get_tracks", SequenceGetTracks, 1},
    {"sequence_track_get_name", TrackGetName, 1},
    {"sequence_track_get_type", TrackGetType, 1},
    {"sequence_track_get_animcurves", TrackGetAnimcurves, 1},
    {"sequence_track_get_numkeyframes", TrackGetNumKeyframes, 1},
    {"sequence_track_get_keyframe", kNone, 2},
    {"sequence_track_get_tracks", TrackGetTracks, 1},
    {"animcurve_get", kNone, 1},
    {"animcurve_get_channel", kNone, 2},
    {"animcurve_get_channel_index", kGet, 2},
    {"animcurve_channel_evaluate", kGet, 2},
    {"sequence_create", SequenceCreate, 0},
    {"sequence_destroy", SequenceDestroy, 1},
    {"sequence_get", SequenceGet, 1},
    {"sequence_exists", SequenceExists, 1},
    {"animcurve_create", kNone, 0},
    {"animcurve_destroy", kNone, 1},
    {"animcurve_exists", Builtin_AnswerZero, 1},
    {"animcurve_channel_new", kNone, 0},
    {"animcurve_point_new", kNone, 0},
    {"sequence_keyframe_new", kNone, 1},
    {"sequence_keyframedata_new", kNone, 1},
    {"sequence_track_new", kNone, 1},
    {"sequence_get_objects", SequenceGetObjects, 1},
    {"sequence_instance_override_object", kNone, 3},
};

}  // namespace

void Sequence_AddResourceRows() { BuiltinTable_AddRows(kSequenceRows); }
