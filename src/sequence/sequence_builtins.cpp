// The sequence and animation-curve rows of the resource family.
#include "sequence/sequence_builtins.h"

#include <cstring>

#include "ds/ds_map.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "sequence/anim_curve.h"
#include "sequence/keyframe_store.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_script.h"
#include "sequence/track.h"
#include "sequence/track_key.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/error.h"

namespace {

// Releases whatever result held before overwriting it, so a handler can set a placeholder first
// and call this again with the real answer. Most handlers below rely on that: they set -1 or 0 on
// entry, and any early return leaves that value for the script.
void SetReal(RValue& result, double d) {
  RValue_Release(&result);
  RValue_SetReal(&result, d);
}

// Raises "<name>() - wrong number of arguments" unless argc is expected.
bool CountIs(int32_t argc, int32_t expected, const char* message) {
  // The message goes in as an argument of "%s", so a percent sign in it would be printed and not
  // read as a format. Callers must return on false, since reading args[i] presumes that the count
  // has matched.
  if (argc == expected) return true;
  VM_Error("%s", message);
  return false;
}

// A name, a sequence object or a table index; null when nothing matches.
CSequence* SequenceFromValue(RValue* args, int32_t i) {
  RValue* v = &args[i];
  // The kind of the value picks the lookup: a string goes by name, an object by its kind tag,
  // anything else by table index. The tag has to be tested before the static_cast, which checks
  // nothing itself. An object is accepted without asking the manager's table, so a sprite's
  // embedded sequence works here too.
  if (RValue_Kind(v) == VALUE_STRING) return Sequence_FindByName(KXGS(args, i));
  if (RValue_Kind(v) == VALUE_OBJECT)
    return v->obj && v->obj->m_objectKind == SEQUENCE_KIND_SEQUENCE ? static_cast<CSequence*>(v->obj) : nullptr;
  return SequenceManager_GetSequence(KXGId(args, i));
}

// A track object or a track id.
CSequenceBaseTrack* TrackFromValue(RValue* args, int32_t i) {
  RValue* v = &args[i];
  // An object that is null or of another kind gives null straight away; it does not fall through
  // to the id lookup. Track names are not looked up, so a string takes the same path as a number.
  if (RValue_Kind(v) == VALUE_OBJECT)
    return v->obj && v->obj->m_objectKind == SEQUENCE_KIND_TRACK ? static_cast<CSequenceBaseTrack*>(v->obj) : nullptr;
  return Track_FindById(KXGId(args, i));
}

// Walks the sibling list twice, first to size the array and then to fill it. Only nextSibling is
// followed, so sub-tracks are left out and a script has to ask each track for its own. The array
// holds track ids, which TrackFromValue accepts back. A null first gives an array of length 0, not
// the caller's placeholder.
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

// A null text, such as the name of a sequence that was never given one, becomes a string result,
// so scripts get a string whenever the sequence or track was found.
void ReturnText(RValue& result, const char* text) {
  RValue_Release(&result);
  RValue_SetString(&result, text ? text : "");
}

// --- sequences ------------------------------------------------------------------------------

void SequenceLength(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The setters leave this -1 in place on success as well as on failure, so a script cannot tell
  // the two apart by the result.
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "sequence_length() - wrong number of arguments")) return;
  if (CSequence* s = SequenceFromValue(args, 0)) {
    // The length is taken as a whole number and floored at 0, so -3 is stored as 0. The field is a
    // float, which holds integers exactly up to 16777216; 16777217 would be stored as 16777216.
    const int32_t length = KXGI32(args, 1);
    s->length = (float)(length < 0 ? 0 : length);
  }
}

void SequenceFps(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "sequence_fps() - wrong number of arguments")) return;
  if (CSequence* s = SequenceFromValue(args, 0)) {
    // The test is written so that anything not above zero ends as 0: -5 gives 0, and so does NaN,
    // because a comparison with NaN is false. playbackSpeedType is left alone, so the number keeps
    // being read per second or per game frame as before.
    const float fps = (float)KXGR(args, 1);
    s->playbackSpeed = fps > 0.0f ? fps : 0.0f;
  }
}

void SequenceLoopmode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "sequence_loopmode() - wrong number of arguments")) return;
  // A sequence that is not found is passed over without an error, as in the other setters; only a
  // wrong argument count raises one.
  if (CSequence* s = SequenceFromValue(args, 0)) s->loopmode = KXGI32(args, 1);
}

void SequenceName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "sequence_name() - wrong number of arguments")) return;
  CSequence* s = SequenceFromValue(args, 0);
  if (!s) return;
  // The sequence owns its name, so it takes a copy of the argument. The copy is made before the
  // old name is freed, which keeps the source readable even if the argument text should share the
  // old buffer.
  char* text = String_Duplicate(KXGS(args, 1));
  MemoryManager::Free(s->name);
  s->name = text;
}

// One body serves both float getters, with the member pointer fixed at compile time. The error
// text is chosen by comparing Field with length, and every other field gets the fps text, so a
// third instantiation would need its own message.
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
  // Overwrites the -1 only when the sequence was found, so -1 is the answer for an unknown
  // sequence.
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
  // Lists the top-level tracks only, in list order. Sequence_InsertTrack adds at the front, so a
  // track inserted that way comes first.
  if (CSequence* s = SequenceFromValue(args, 0)) ReturnTrackIds(result, s->tracks);
}

void SequenceGetObjects(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_get_objects() - wrong number of arguments")) return;
  CSequence* s = SequenceFromValue(args, 0);
  if (!s) return;
  int32_t count = 0;
  // The block returned belongs to this handler, which copies the indices into the array and then
  // frees it. With no objects the count stays 0 and the script gets an empty array; -1 is left for
  // a sequence that was not found.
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
  // The manager makes the sequence, and null means that it could not. The -1 set above is then
  // what the script is left with, after the error.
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
  // Sequences that come with the game data are refused, so only those with createdInIDE unset can
  // be removed. The check must stand before the removal, as nothing after it looks at the flag.
  if (s->createdInIDE) {
    VM_Error("sequence_destroy() - can't delete a sequence created in the IDE");
    return;
  }
  SequenceManager_RemoveSequence(s);
}

void SequenceGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_get() - requires a sequence ID")) return;
  // Accepts all that SequenceFromValue does, so a name or an object works as well as an index. An
  // object simply comes back as itself once its kind tag has been checked.
  CSequence* s = SequenceFromValue(args, 0);
  if (!s) {
    VM_Error("sequence_get() - specified sequence not valid");
    return;
  }
  SequenceScript_SetObject(result, s);
}

void SequenceExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The default is 0 here and not -1, because the result is a truth value and -1 would not read as
  // a plain "no".
  SetReal(result, 0.0);
  if (!CountIs(argc, 1, "sequence_exists() - requires a sequence ID or struct")) return;
  RValue* v = &args[0];
  // An object must both carry the sequence tag and be held by the manager. An embedded sequence is
  // in no table, so it answers 0 here although sequence_get accepts it. A string is not looked up
  // by name in this function, unlike in SequenceFromValue.
  if (RValue_Kind(v) == VALUE_OBJECT) {
    const bool held = v->obj && v->obj->m_objectKind == SEQUENCE_KIND_SEQUENCE &&
                      SequenceManager_HasSequence(static_cast<CSequence*>(v->obj));
    SetReal(result, held ? 1.0 : 0.0);
    return;
  }
  SetReal(result, SequenceManager_GetSequence(KXGId(args, 0)) ? 1.0 : 0.0);
}

// --- tracks ---------------------------------------------------------------------------------

void TrackGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_track_get_name() - wrong number of arguments")) return;
  // A track without a name gives a string through ReturnText, whereas a track that was not found
  // leaves the -1.
  if (CSequenceBaseTrack* t = TrackFromValue(args, 0)) ReturnText(result, t->name);
}

void TrackGetType(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_track_get_type() - wrong number of arguments")) return;
  // Gives the raw type number, the same numbering that TrackNew takes and that KeyClassOfType maps
  // to a key class.
  if (CSequenceBaseTrack* t = TrackFromValue(args, 0)) SetReal(result, t->type);
}

void TrackGetAnimcurves(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequence_track_get_animcurves() - wrong number of arguments")) return;
  CSequenceBaseTrack* t = TrackFromValue(args, 0);
  if (!t) return;
  RefDynamicArrayOfRValue* array = RefArray_New();
  // The array has one item per curve slot, in slot order. A null slot is written as -1 and not
  // skipped, so positions in the script's array match those in the track's curves.
  RefArray_SetLength(array, t->curveCount);
  for (int32_t i = 0; i < t->curveCount; ++i)
    RValue_SetReal(&array->m_items[i], t->curves[i] ? t->curves[i]->index : -1);
  RValue_Release(&result);
  RValue_SetArray(&result, array);
}

void TrackGetNumKeyframes(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // A track that was not found reads as 0 keyframes, the same answer as for a track with none, so
  // a loop up to this count simply does not run.
  SetReal(result, 0.0);
  if (!CountIs(argc, 1, "sequence_track_get_numkeyframes() - wrong number of arguments")) return;
  if (CSequenceBaseTrack* t = TrackFromValue(args, 0)) SetReal(result, Track_GetKeyframeCount(t));
}

// The index value of the curve a real key refers to: an embedded curve of the track, or the
// table's curve; -1 when there is none or it is in no table.
double KeyCurveIndex(const CSequenceBaseTrack* track, const CRealTrackKey* key) {
  // A curveIndex of -1 marks a key without a curve and must be caught before any lookup. Otherwise
  // curveEmbedded decides where the number is looked up, in the track's own curves or in the
  // shared table, so the same number can mean two different curves.
  if (key->curveIndex == -1) return -1.0;
  const CAnimCurve* curve =
      key->curveEmbedded ? Track_FindCurve(track, key->curveIndex) : AnimCurveTable_Get(key->curveIndex);
  return curve ? curve->index : -1.0;
}

// A ds_map of the keyframe's position and flags and of its first key's values.
void TrackGetKeyframe(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "sequence_track_get_keyframe() - wrong number of arguments")) return;
  // The checks run from cheap to costly and all fail quietly with -1: a negative index, an unknown
  // track, a track type outside the supported ones, an index at or past the count, and a keyframe
  // without a key.
  const int32_t index = KXGI32(args, 1);
  if (index < 0) return;
  CSequenceBaseTrack* t = TrackFromValue(args, 0);
  if (!t) return;
  const uint32_t type = t->type;
  // Accepts the run of types from graphic to sequence, ends included, and the instance type by
  // itself. The range test depends on the numeric order of the track types, so a type numbered
  // inside that run is accepted without a change here.
  if (type < TRACK_TYPE_GRAPHIC || (type > TRACK_TYPE_SEQUENCE && type != TRACK_TYPE_INSTANCE)) return;
  if (index >= Track_GetKeyframeCount(t)) return;
  // The store is untyped at this level, so the keyframe comes back through a cast to KeyframeBase.
  // Only the first key is reported, even if the keyframe holds more.
  IKeyframeStore* store = Track_GetKeyframeStore(t);
  auto* keyframe = store ? static_cast<KeyframeBase*>(store->GetKeyframe(index)) : nullptr;
  CTrackKeyBase* key = keyframe ? keyframe->FirstKeyBase() : nullptr;
  if (!key) return;
  // Seven slots are four shared entries plus at most three for one key class, which audio uses in
  // full. A class that adds more than three needs a larger array, as nothing checks n against its
  // size.
  DsMapPair pairs[7] = {
      {"key", keyframe->frame, nullptr},
      {"length", keyframe->length, nullptr},
      {"stretch", keyframe->stretch ? 1.0 : 0.0, nullptr},
      {"disabled", keyframe->disabled ? 1.0 : 0.0, nullptr},
  };
  int32_t n = 4;
  // keyClass tells which concrete type the key has, so each static_cast must match its case. A
  // class with no case here still gives a map, with just the four shared entries.
  switch (key->keyClass) {
    case TRACKKEY_GRAPHIC:
      pairs[n++] = {"sprite_index", (double)static_cast<CGraphicTrackKey*>(key)->spriteIndex, nullptr};
      break;
    case TRACKKEY_AUDIO: {
      auto* a = static_cast<CAudioTrackKey*>(key);
      pairs[n++] = {"sound_index", (double)a->soundIndex, nullptr};
      pairs[n++] = {"emitter_index", (double)a->emitterIndex, nullptr};
      pairs[n++] = {"mode", (double)a->playbackMode, nullptr};
      break;
    }
    // Both the plain value and the curve are reported. A curve_index of -1 tells the script that
    // no curve index could be given for the key.
    case TRACKKEY_REAL: {
      auto* r = static_cast<CRealTrackKey*>(key);
      pairs[n++] = {"value", r->value, nullptr};
      pairs[n++] = {"curve_index", KeyCurveIndex(t, r), nullptr};
      break;
    }
    case TRACKKEY_COLOUR:
      pairs[n++] = {"value", (double)static_cast<CColorTrackKey*>(key)->colour, nullptr};
      break;
    case TRACKKEY_BOOL:
      pairs[n++] = {"value", static_cast<CBoolTrackKey*>(key)->value ? 1.0 : 0.0, nullptr};
      break;
    // Text travels in the third field of the pair, with 0.0 as filler in the number field; the
    // numeric entries do the reverse and leave the text null.
    case TRACKKEY_STRING: {
      const char* text = static_cast<CStringTrackKey*>(key)->value;
      pairs[n++] = {"value", 0.0, text ? text : ""};
      break;
    }
    case TRACKKEY_SEQUENCE:
      pairs[n++] = {"sequence_index", (double)static_cast<CSequenceTrackKey*>(key)->sequence, nullptr};
      break;
    case TRACKKEY_INSTANCE:
      pairs[n++] = {"object_index", (double)static_cast<CInstanceTrackKey*>(key)->objectIndex, nullptr};
      break;
    default:
      break;
  }
  // Only the first n pairs are passed on: 5 for a sprite key, 6 for a real key, 7 for an audio
  // key. The result is the new map's number, which replaces the -1.
  SetReal(result, DsMap_CreateFromPairs(n, pairs));
}

void TrackGetTracks(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // An unknown track gives 0, not the -1 that sequence_get_tracks uses. A known track without
  // sub-tracks gives an empty array, so a script can tell the two apart by the kind of the result.
  SetReal(result, 0.0);
  if (!CountIs(argc, 1, "sequence_track_get_tracks() - wrong number of arguments")) return;
  if (CSequenceBaseTrack* t = TrackFromValue(args, 0)) ReturnTrackIds(result, t->firstSubTrack);
}

void TrackNew(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequencetrack_new() - requires a type parameter")) return;
  const int32_t type = KXGI32(args, 0);
  // The sign is tested before the cast because -1 would turn into 4294967295 as an unsigned type.
  // Zero is refused by the same test, and refused numbers share the error below with types that
  // Track_New does not make.
  CSequenceBaseTrack* t = type > 0 ? Track_New((uint32_t)type) : nullptr;
  if (!t) {
    VM_Error("Unsupported track type");
    return;
  }
  SequenceScript_SetObject(result, t);
}

// The key class of a track type number (15 message events, 16 moments), -1 for none.
int32_t KeyClassOfType(int32_t type) {
  // Message events and moments are kept in a sequence's own stores and not on tracks, so they
  // appear as bare numbers beside the track types. The -1 for anything else passes through to the
  // factories, whose callers turn a null into the script error.
  switch (type) {
    case TRACK_TYPE_GRAPHIC: return TRACKKEY_GRAPHIC;
    case TRACK_TYPE_AUDIO: return TRACKKEY_AUDIO;
    case TRACK_TYPE_REAL: return TRACKKEY_REAL;
    case TRACK_TYPE_COLOUR: return TRACKKEY_COLOUR;
    case TRACK_TYPE_BOOL: return TRACKKEY_BOOL;
    case TRACK_TYPE_STRING: return TRACKKEY_STRING;
    case TRACK_TYPE_SEQUENCE: return TRACKKEY_SEQUENCE;
    case TRACK_TYPE_SPRITE_FRAMES: return TRACKKEY_SPRITE_FRAMES;
    case TRACK_TYPE_INSTANCE: return TRACKKEY_INSTANCE;
    case 15: return TRACKKEY_MESSAGE_EVENT;
    case 16: return TRACKKEY_MOMENT_EVENT;
    default: return -1;
  }
}

// Takes a key class, not a track type number, so script input has to go through KeyClassOfType
// first. A new kind of key needs a case in both switches: if it is missing from either one,
// sequencekeyframedata_new reports the type as unsupported.
CTrackKeyBase* TrackKey_NewOfClass(int32_t keyClass) {
  switch (keyClass) {
    case TRACKKEY_GRAPHIC: return new CGraphicTrackKey();
    case TRACKKEY_INSTANCE: return new CInstanceTrackKey();
    case TRACKKEY_SEQUENCE: return new CSequenceTrackKey();
    case TRACKKEY_AUDIO: return new CAudioTrackKey();
    case TRACKKEY_SPRITE_FRAMES: return new CSpriteFramesTrackKey();
    case TRACKKEY_BOOL: return new CBoolTrackKey();
    case TRACKKEY_STRING: return new CStringTrackKey();
    case TRACKKEY_COLOUR: return new CColorTrackKey();
    case TRACKKEY_REAL: return new CRealTrackKey();
    case TRACKKEY_MESSAGE_EVENT: return new CMessageEventKey();
    case TRACKKEY_MOMENT_EVENT: return new CMomentEventKey();
    default: return nullptr;
  }
}

void KeyframeNew(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequencekeyframe_new() - requires a type parameter")) return;
  // Makes the keyframe, the holder with a frame position, length and flags. The key that carries
  // the value is a separate object, made by KeyframeDataNew from the same type numbers.
  KeyframeBase* k = Keyframe_NewOfKeyClass(KeyClassOfType(KXGI32(args, 0)));
  if (!k) {
    VM_Error("Unsupported keyframe type");
    return;
  }
  SequenceScript_SetObject(result, k);
}

void KeyframeDataNew(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "sequencekeyframedata_new() - requires a type parameter")) return;
  // The key is handed to the script on its own, attached to no keyframe or track.
  CTrackKeyBase* key = TrackKey_NewOfClass(KeyClassOfType(KXGI32(args, 0)));
  if (!key) {
    VM_Error("Unsupported keyframe type");
    return;
  }
  SequenceScript_SetObject(result, key);
}

// --- animation curves -----------------------------------------------------------------------

// A curve object or a table index; null when nothing matches. notCurve is set for an object
// of another kind.
CAnimCurve* CurveFromValue(RValue* args, int32_t i, bool* notCurve) {
  // A null result has two causes, and notCurve separates them: it is true for an object that is
  // null or of another kind, and false for an index that matches nothing. It is written on every
  // call, so callers need not reset it. Curves are not looked up by name.
  RValue* v = &args[i];
  *notCurve = false;
  if (RValue_Kind(v) == VALUE_OBJECT) {
    if (v->obj && v->obj->m_objectKind == SEQUENCE_KIND_CURVE) return static_cast<CAnimCurve*>(v->obj);
    *notCurve = true;
    return nullptr;
  }
  return AnimCurveTable_Get(KXGId(args, i));
}

void CurveGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "animcurve_get() - requires a curve ID")) return;
  bool notCurve = false;
  // notCurve is filled but not read here, since a wrong object and an unknown index raise the same
  // error.
  CAnimCurve* c = CurveFromValue(args, 0, &notCurve);
  if (!c) {
    VM_Error("animcurve_get() - specified curve not valid");
    return;
  }
  SequenceScript_SetObject(result, c);
}

// Compares names exactly, including case, and returns the first match, so of two channels with the
// same name the lower index wins. Null channels and channels without a name are stepped over but
// still count, which keeps the result usable as an index into channels.
int32_t ChannelNamed(const CAnimCurve* c, const char* name) {
  for (int32_t i = 0; i < c->channelCount; ++i)
    if (c->channels[i] && c->channels[i]->name && strcmp(c->channels[i]->name, name) == 0) return i;
  return -1;
}

void CurveGetChannel(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "animcurve_get_channel() - wrong number of arguments")) return;
  bool notCurve = false;
  CAnimCurve* c = CurveFromValue(args, 0, &notCurve);
  // A wrong object raises an error, while an index that matches no curve returns -1 without one.
  if (notCurve) {
    VM_Error("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    return;
  }
  if (!c) return;
  if (RValue_Kind(&args[1]) == VALUE_STRING) {
    const int32_t i = ChannelNamed(c, KXGS(args, 1));
    // A name that no channel has leaves the -1 and raises nothing, in contrast to an index out of
    // range, which is an error below.
    if (i >= 0) SequenceScript_SetObject(result, c->channels[i]);
    return;
  }
  // The index is held in 64 bits and checked before it is used, so 4294967296 counts as out of
  // range and is not cut down to 0.
  const int64_t i = KXGIndex(args, 1);
  if (i < 0 || i >= c->channelCount) {
    VM_Error("animcurve_get_channel() - specified channel index out of range");
    return;
  }
  // An index can be in range and still point at an empty slot, so this needs a check of its own
  // before the object is handed out.
  if (!c->channels[i]) {
    VM_Error("animcurve_get_channel() - specified channel is invalid");
    return;
  }
  SequenceScript_SetObject(result, c->channels[i]);
}

void CurveGetChannelIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "animcurve_get_channel_index() - wrong number of arguments")) return;
  bool notCurve = false;
  CAnimCurve* c = CurveFromValue(args, 0, &notCurve);
  // Stricter than animcurve_get_channel about the curve: an unknown index is an error here too,
  // not a quiet -1.
  if (!c) {
    VM_Error("animcurve_get() - specified curve not valid");
    return;
  }
  if (RValue_Kind(&args[1]) != VALUE_STRING) {
    VM_Error("animcurve_get_channel() - second parameter must be channel name");
    return;
  }
  // ChannelNamed already gives -1 for a name it does not find, so its result goes to the script
  // unchanged and no error is raised.
  SetReal(result, ChannelNamed(c, KXGS(args, 1)));
}

void ChannelEvaluate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, 0.0);
  if (!CountIs(argc, 2, "animcurvechannel_evaluate() - wrong number of arguments")) return;
  RValue* v = &args[0];
  // Only a channel object is accepted, as no number is looked up for channels. The null test has
  // to stand before the read of m_objectKind.
  if (RValue_Kind(v) != VALUE_OBJECT || !v->obj || v->obj->m_objectKind != SEQUENCE_KIND_CURVE_CHANNEL) {
    VM_Error("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
    return;
  }
  float x = (float)KXGR(args, 1);
  // Brings x into 0 to 1 before the evaluation. The negated comparison also catches NaN, which x <
  // 0 would let through: -0.5 and NaN both become 0, 0.25 stays, and 1.5 becomes 1.
  if (!(x >= 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  SetReal(result, AnimCurveChannel_Evaluate(static_cast<CAnimCurveChannel*>(v->obj), x));
}

void CurveCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, -1.0);
  CAnimCurve* c = new CAnimCurve();
  // The curve goes into the table before the script sees it, so a curve that was returned is one
  // that animcurve_exists can find. A negative result means that it was not added, and the script
  // is left with -1.
  if (AnimCurveTable_Add(c) < 0) {
    VM_Error("animcurve_create() - could not create new curve");
    return;
  }
  SequenceScript_SetObject(result, c);
}

void CurveDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "animcurve_destroy() - requires a curve ID or object")) return;
  bool notCurve = false;
  CAnimCurve* c = CurveFromValue(args, 0, &notCurve);
  if (!c) {
    VM_Error("animcurve_destroy() - specified curve not valid");
    return;
  }
  // Curves made in the IDE are refused as sequences are in SequenceDestroy, and before anything is
  // removed. On success the result remains -1.
  if (c->createdInIDE) {
    VM_Error("animcurve_destroy() - can't delete a curve created in the IDE");
    return;
  }
  AnimCurveTable_Remove(c);
}

void CurveExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, 0.0);
  if (!CountIs(argc, 1, "animcurve_exists() - requires an animcurve ID or struct")) return;
  RValue* v = &args[0];
  // Follows SequenceExists: an object must have the curve tag and also be held by the table, so a
  // curve that has been removed, or one that belongs only to a track, answers 0.
  if (RValue_Kind(v) == VALUE_OBJECT) {
    const bool held = v->obj && v->obj->m_objectKind == SEQUENCE_KIND_CURVE &&
                      AnimCurves_HasCurve(static_cast<CAnimCurve*>(v->obj));
    SetReal(result, held ? 1.0 : 0.0);
    return;
  }
  SetReal(result, AnimCurveTable_Get(KXGId(args, 0)) ? 1.0 : 0.0);
}

void ChannelNew(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // No placeholder is set first, because there is no argument to check and no early return. The
  // channel belongs to no curve until the script puts it in one.
  SequenceScript_SetObject(result, new CAnimCurveChannel());
}

void PointNew(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Like ChannelNew, this gives a loose object, here a point that is in no channel yet.
  SequenceScript_SetObject(result, new CCurvePoint());
}

// --- instances ------------------------------------------------------------------------------

// Pops the sequence path however the call ends.
struct SequencePathScope {
  // The push and the pop are tied to the life of the variable, so each push is matched by one pop
  // on every way out of the enclosing block.
  explicit SequencePathScope(const void* object) { SequencePath_Push(object); }
  ~SequencePathScope() { SequencePath_Pop(); }
};

void InstanceOverrideObject(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 3, "sequence_instance_override_object() - wrong number of arguments")) return;
  RValue* v = &args[0];
  // The instance must be given as an object; there is no lookup by number. Its sequence is then
  // found by the index it stores, and if the table has none the call ends quietly with -1.
  if (RValue_Kind(v) != VALUE_OBJECT || !v->obj || v->obj->m_objectKind != SEQUENCE_KIND_INSTANCE) {
    VM_Error("sequence_instance_override_object() - specified sequence instance is not valid");
    return;
  }
  auto* instance = static_cast<CSequenceInstance*>(v->obj);
  CSequence* s = SequenceManager_GetSequence(instance->sequence);
  if (!s) return;
  const int32_t object = KXGId(args, 1);
  const int32_t replacement = KXGId(args, 2);
  // The path is pushed only after all early returns are past. The scope needs a name: an unnamed
  // temporary would be destroyed at the end of its own statement and pop the path before
  // SequenceInstance_BindInstances runs.
  SequencePathScope path(s);
  SequenceInstance_BindInstances(instance, s->tracks, object, replacement, -1);
}


// Each row ties a script name to its handler and an argument count. For handlers that call CountIs
// the count repeats the one checked there, so both have to change together; the rows with 0 belong
// to handlers that ignore their arguments.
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
    {"sequence_track_get_keyframe", TrackGetKeyframe, 2},
    {"sequence_track_get_tracks", TrackGetTracks, 1},
    {"animcurve_get", CurveGet, 1},
    {"animcurve_get_channel", CurveGetChannel, 2},
    {"animcurve_get_channel_index", CurveGetChannelIndex, 2},
    {"animcurve_channel_evaluate", ChannelEvaluate, 2},
    {"sequence_create", SequenceCreate, 0},
    {"sequence_destroy", SequenceDestroy, 1},
    {"sequence_get", SequenceGet, 1},
    {"sequence_exists", SequenceExists, 1},
    {"animcurve_create", CurveCreate, 0},
    {"animcurve_destroy", CurveDestroy, 1},
    {"animcurve_exists", CurveExists, 1},
    {"animcurve_channel_new", ChannelNew, 0},
    {"animcurve_point_new", PointNew, 0},
    {"sequence_keyframe_new", KeyframeNew, 1},
    {"sequence_keyframedata_new", KeyframeDataNew, 1},
    {"sequence_track_new", TrackNew, 1},
    {"sequence_get_objects", SequenceGetObjects, 1},
    {"sequence_instance_override_object", InstanceOverrideObject, 3},
};

}  // namespace

// The rows and handlers are private to this translation unit, so this call is the one way in to
// them. The table has static storage and stays valid for the whole run.
void Sequence_AddResourceRows() { BuiltinTable_AddRows(kSequenceRows); }
