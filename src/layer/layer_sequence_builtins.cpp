// The built-ins of sequence elements (layer_sequence_*, sequence_instance_exists) and
// layer_instance_get_instance. They follow the other element families: result preset, count
// check, the target room's element of the id, action only on the family's kind. The playback
// built-ins act on the element's sequence instance and do nothing while it has none (an
// element in a template room gets one when the room is entered).
#include <cmath>

#include "layer/layer.h"
#include "layer/layer_internal.h"
#include "layer/layer_sequence_update.h"
#include "platform/console.h"
#include "runner/room.h"
#include "sequence/sequence.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_manager.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/error.h"

namespace {

using Args = RValue*;

// Bits that the transform setters OR into an element's overrides field. The x and y setters share
// the position bit and the two scale setters share the scale bit, so the mask records that a pair
// was touched but not which half. The angle has a bit of its own.
constexpr uint32_t kOverridePosition = 0x4000;
constexpr uint32_t kOverrideScale = 0x8000;
constexpr uint32_t kOverrideAngle = 0x80000;
constexpr double kNoInstance = -4;

// Resolves argument 0 in the target room, which need not be the running room. Null covers both a
// missing room and an id that finds no sequence element. It reads args[0] directly, so callers
// check the argument count first.
CLayerSequenceElement* SequenceElement(Args args) {
  CRoom* room = Layer_GetTargetRoom();
  return room ? Layer_FindSequenceElement(room, KXGId(args, 0)) : nullptr;
}

// The element holds an index rather than a pointer, so the manager is asked again on each call.
// Null is accepted, which lets a failed element lookup pass straight through.
CSequenceInstance* InstanceOf(const CLayerSequenceElement* e) {
  return e ? SequenceManager_GetInstance(e->instanceIndex) : nullptr;
}

CSequenceInstance* Instance(Args args) { return InstanceOf(SequenceElement(args)); }

// A sequence named by its name, by a sequence object or by its index; -1 when none.
int32_t SequenceIndexOf(RValue* args, int32_t i) {
  // The string and object kinds are tested first, so that only the remaining values reach the
  // numeric conversion at the end.
  const RValue& v = args[i];
  if (RValue_Kind(&v) == VALUE_STRING) return Sequence_FindIndex(KXGS(args, i));
  if (RValue_Kind(&v) == VALUE_OBJECT) {
    // Other objects share VALUE_OBJECT, so the object kind has to be confirmed before the cast
    // below.
    if (!v.obj || v.obj->m_objectKind != SEQUENCE_KIND_SEQUENCE) return -1;
    const auto* s = static_cast<const CSequence*>(v.obj);
    // The object must still be the one registered under its own index. If it says index 5 but the
    // manager holds a different sequence there, the answer is -1 rather than that other sequence.
    return SequenceManager_GetSequence(s->index) == s ? s->index : -1;
  }
  const int32_t index = KXGId(args, i);
  return Sequence_Exists(index) ? index : -1;
}

// Fills the value in by hand after presetting it to a number. The pointer is stored as it is, so
// the script receives the live object and not a copy.
void SetObject(RValue& result, KXObjectBase* object) {
  LayerArg_Preset(result, 0);
  result.obj = object;
  result.flags = 0;
  result.kind = VALUE_OBJECT;
}

// The transform setters log the missing element on the console, without a line end.
#define TRANSFORM_SETTER(routine, name, field, bit)                                     \
  void routine(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {       \
    LayerArg_Preset(result, -1);                                                        \
    if (!LayerArg_CountIs(argc, 2, name "() - wrong number of arguments")) return;      \
    const float v = KXGF(args, 1);                                                      \
    CLayerSequenceElement* e = SequenceElement(args);                                   \
    if (!e) return (void)g_pReleaseConsole->Output("%s", name "() - invalid sequence element specified"); \
    e->field = v;                                                                       \
    e->overrides |= (bit);                                                              \
  }

// The statement is pasted where i is a non-null instance, so it may use i freely. The result keeps
// its preset of -1 even when the action ran, so a script cannot tell success from a missing
// instance.
#define INSTANCE_ACTION(routine, name, count, statement)                           \
  void routine(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) { \
    LayerArg_Preset(result, -1);                                                  \
    if (!LayerArg_CountIs(argc, count, name "() - wrong number of arguments")) return; \
    if (CSequenceInstance* i = Instance(args)) statement;                         \
  }

// An action given a number v (argument 1), read before the instance is looked up.
#define INSTANCE_SETTER(routine, name, statement)                                 \
  void routine(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) { \
    LayerArg_Preset(result, -1);                                                  \
    if (!LayerArg_CountIs(argc, 2, name "() - wrong number of arguments")) return; \
    const float v = KXGF(args, 1);                                                \
    if (CSequenceInstance* i = Instance(args)) statement;                         \
  }

// The expression reads e, the element itself, so these getters also answer for an element that has
// no sequence instance yet. The absent value is set only after the count check; a wrong count
// leaves the preset.
#define ELEMENT_GETTER(routine, name, absent, expression)                          \
  void routine(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) { \
    LayerArg_Preset(result, -1);                                                  \
    if (!LayerArg_CountIs(argc, 1, name "() - wrong number of arguments")) return; \
    RValue_SetReal(&result, absent);                                              \
    if (const CLayerSequenceElement* e = SequenceElement(args)) RValue_SetReal(&result, (expression)); \
  }

// A missing element and an element without an instance both give the absent value. It can differ
// from the preset: layer_sequence_get_headdir yields 1 with no instance but leaves -1 on a wrong
// count.
#define INSTANCE_GETTER(routine, name, absent, expression)                         \
  void routine(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) { \
    LayerArg_Preset(result, -1);                                                  \
    if (!LayerArg_CountIs(argc, 1, name "() - wrong number of arguments")) return; \
    RValue_SetReal(&result, absent);                                              \
    if (const CSequenceInstance* i = Instance(args)) RValue_SetReal(&result, (expression)); \
  }

void F_InstanceGetInstance(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // A wrong count, a missing room and an id that is not an instance element all leave this value.
  LayerArg_Preset(result, kNoInstance);
  if (!LayerArg_CountIs(argc, 1, "layer_instance_get_instance() - wrong number of arguments")) return;
  CRoom* room = Layer_GetTargetRoom();
  const CLayerElement* e = room ? Layer_FindElementById(room, KXGId(args, 0), nullptr) : nullptr;
  // The lookup by id finds elements of other kinds too, so the kind is checked before the cast.
  if (e && e->kind == LAYER_ELEMENT_INSTANCE)
    RValue_SetReal(&result, static_cast<const CLayerInstanceElement*>(e)->instanceId);
}

void F_SequenceCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 4, "layer_sequence_create() - wrong number of arguments")) return;
  const float x = static_cast<float>(KXGR(args, 1)), y = static_cast<float>(KXGR(args, 2));
  // Resolved before the layer is looked up but tested after it: when both are bad, the layer error
  // is the one reported.
  const int32_t sequence = SequenceIndexOf(args, 3);
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg_Layer(room, args, 0);
  if (!layer) return VM_ErrorText("layer_sequence_create() - could not find specified layer in current room");
  if (sequence < 0) return VM_ErrorText("layer_sequence_create() - couldn't find specified sequence\n");
  // Allocated only after both checks have passed, so the error returns above have nothing to free.
  auto* e = Layer_AllocElement<CLayerSequenceElement>();
  e->x = x;
  e->y = y;
  e->sequence = sequence;
  // The element is filled in before it is added. The last argument is true only when the target
  // room is the one running; the value returned here replaces the preset -1.
  RValue_SetReal(&result, Layer_AddElement(room, layer, e, room == g_RunRoom));
}

void F_SequenceDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 1, "layer_sequence_destroy() - wrong number of arguments")) return;
  // The destroy event goes out while the element and its instance still exist; an element without
  // an instance skips it. The call below gets only args, so no pointer taken before the event is
  // used after it.
  if (CSequenceInstance* i = Instance(args)) SequenceInstance_CallEventMethod(i, SEQUENCE_EVENT_DESTROY, 0);
  LayerArg_DestroyElement(result, argc, args, "layer_sequence_destroy() - wrong number of arguments");
}

void F_SequenceExists(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, 0);
  if (!LayerArg_CountIs(argc, 2, "layer_sequence_exists() - wrong number of arguments")) return;
  const int32_t id = KXGId(args, 1);
  CLayer* layer = LayerArg_Layer(Layer_GetTargetRoom(), args, 0);
  // Searches the one layer given, not the whole room: a sequence element that sits on another
  // layer gives 0. An id that belongs to another kind of element also gives 0.
  const CLayerElement* e = layer ? Layer_FirstElementWithId(layer, id) : nullptr;
  if (e && e->kind == LAYER_ELEMENT_SEQUENCE) RValue_SetReal(&result, 1);
}

// These write to the element and not to its sequence instance, so they take effect even before an
// instance exists.
TRANSFORM_SETTER(F_SequenceX, "layer_sequence_x", x, kOverridePosition)
TRANSFORM_SETTER(F_SequenceY, "layer_sequence_y", y, kOverridePosition)
TRANSFORM_SETTER(F_SequenceAngle, "layer_sequence_angle", angle, kOverrideAngle)
TRANSFORM_SETTER(F_SequenceXScale, "layer_sequence_xscale", xscale, kOverrideScale)
TRANSFORM_SETTER(F_SequenceYScale, "layer_sequence_yscale", yscale, kOverrideScale)

// The head stays inside [0, length]; both positions move so that no keys count as crossed.
void SetHead(CSequenceInstance* i, float head) {
  // With a length of 60, -5 becomes 0 and 75 becomes 60. fmax returns its other operand for a NaN,
  // so a NaN also becomes 0. If the sequence cannot be found, only the lower bound applies.
  head = std::fmax(head, 0.0f);
  if (const CSequence* s = SequenceManager_GetSequence(i->sequence)) head = std::fmin(head, s->length);
  i->headPosition = head;
  i->prevHeadPosition = head;
}

// Only the sign counts: 0.25 gives 1 and -3 gives -1, while 0 leaves the direction as it was.
// Playback rate is set separately, through speedScale.
void SetDirection(CSequenceInstance* i, float direction) {
  if (direction > 0) i->headDirection = 1.0f;
  if (direction < 0) i->headDirection = -1.0f;
}

// A finished sequence starts again from the end it plays away from.
void Play(CSequenceInstance* i) {
  // Resuming comes first and is unconditional; a sequence that has not finished then carries on
  // from its current head.
  SequenceInstance_Resume(i);
  if (!i->finished) return;
  float head = 0.0f;
  if (i->headDirection < 0) {
    const CSequence* s = SequenceManager_GetSequence(i->sequence);
    // Backward play restarts one short of the length: 59 for a length of 60. Without the sequence
    // there is no length to use, so the head stays where it is.
    head = s ? s->length - 1.0f : i->headPosition;
  }
  i->headPosition = head;
  i->prevHeadPosition = head;
  // Cleared so that the next play call only resumes instead of rewinding again.
  i->finished = false;
}

// The statements name i and v, which the macros declare. The head position is clamped and the
// direction reduced to its sign, but speedscale stores v as given, zero and negative values
// included.
INSTANCE_SETTER(F_SequenceHeadPos, "layer_sequence_headpos", SetHead(i, v))
INSTANCE_SETTER(F_SequenceHeadDir, "layer_sequence_headdir", SetDirection(i, v))
INSTANCE_ACTION(F_SequencePause, "layer_sequence_pause", 1, SequenceInstance_Pause(i))
INSTANCE_ACTION(F_SequencePlay, "layer_sequence_play", 1, Play(i))
INSTANCE_SETTER(F_SequenceSpeedScale, "layer_sequence_speedscale", i->speedScale = v)

ELEMENT_GETTER(F_SequenceGetX, "layer_sequence_get_x", -1, e->x)
ELEMENT_GETTER(F_SequenceGetY, "layer_sequence_get_y", -1, e->y)
ELEMENT_GETTER(F_SequenceGetAngle, "layer_sequence_get_angle", -1, e->angle)
ELEMENT_GETTER(F_SequenceGetXScale, "layer_sequence_get_xscale", -1, e->xscale)
ELEMENT_GETTER(F_SequenceGetYScale, "layer_sequence_get_yscale", -1, e->yscale)
INSTANCE_GETTER(F_SequenceGetHeadPos, "layer_sequence_get_headpos", -1, i->headPosition)
INSTANCE_GETTER(F_SequenceGetHeadDir, "layer_sequence_get_headdir", 1, i->headDirection)
INSTANCE_GETTER(F_SequenceIsPaused, "layer_sequence_is_paused", -1, i->paused ? 1 : 0)
INSTANCE_GETTER(F_SequenceIsFinished, "layer_sequence_is_finished", -1, i->finished ? 1 : 0)
INSTANCE_GETTER(F_SequenceGetSpeedScale, "layer_sequence_get_speedscale", -1, i->speedScale)

void F_SequenceGetLength(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 1, "layer_sequence_get_length() - wrong number of arguments")) return;
  const CSequenceInstance* i = Instance(args);
  // The length belongs to the sequence, not the instance, so two lookups must succeed; if either
  // fails, the result stays -1.
  if (const CSequence* s = i ? SequenceManager_GetSequence(i->sequence) : nullptr) RValue_SetReal(&result, s->length);
}

void F_SequenceGetSequence(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 1, "layer_sequence_get_sequence() - wrong number of arguments")) return;
  const CSequenceInstance* i = Instance(args);
  // The index comes from the instance, not the element, so an element without an instance gives -1
  // even though it names a sequence. The object returned can be passed to layer_sequence_create,
  // which accepts sequence objects.
  if (CSequence* s = i ? SequenceManager_GetSequence(i->sequence) : nullptr) SetObject(result, s);
}

void F_SequenceGetInstance(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 1, "layer_sequence_get_instance() - wrong number of arguments")) return;
  // The result is an object on success and the number -1 otherwise, so callers must expect either
  // kind.
  if (CSequenceInstance* i = Instance(args)) SetObject(result, i);
}

void F_SequenceInstanceExists(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, 0);
  // Turns the numeric preset into a bool, so that the early returns and the end of the loop all
  // answer with a bool.
  RValue_SetBool(&result, false);
  if (!LayerArg_CountIs(argc, 1, "sequence_instance_exists() - wrong number of arguments")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (!room) return;
  const int32_t sequence = KXGId(args, 0);
  // Walks the room's list of sequence element ids and stops at the first match. It compares the
  // sequence index stored in each element, so an element counts even while it has no sequence
  // instance.
  for (int32_t n = 0; n < room->sequenceElementCount; ++n) {
    const CLayerElement* e = Layer_FindElementById(room, room->sequenceElementIds[n], nullptr);
    // An id that no longer resolves, or resolves to another kind, is passed over.
    if (e && e->kind == LAYER_ELEMENT_SEQUENCE && static_cast<const CLayerSequenceElement*>(e)->sequence == sequence)
      return RValue_SetBool(&result, true);
  }
}

// The last column repeats the argument count that each routine checks for itself, so the two have
// to be changed together.
const BuiltinRow kSequenceRows[] = {
    {"layer_instance_get_instance", F_InstanceGetInstance, 1},
    {"layer_sequence_create", F_SequenceCreate, 4},
    {"layer_sequence_destroy", F_SequenceDestroy, 1},
    {"layer_sequence_exists", F_SequenceExists, 2},
    {"layer_sequence_x", F_SequenceX, 2},
    {"layer_sequence_y", F_SequenceY, 2},
    {"layer_sequence_angle", F_SequenceAngle, 2},
    {"layer_sequence_xscale", F_SequenceXScale, 2},
    {"layer_sequence_yscale", F_SequenceYScale, 2},
    {"layer_sequence_headpos", F_SequenceHeadPos, 2},
    {"layer_sequence_headdir", F_SequenceHeadDir, 2},
    {"layer_sequence_pause", F_SequencePause, 1},
    {"layer_sequence_play", F_SequencePlay, 1},
    {"layer_sequence_speedscale", F_SequenceSpeedScale, 2},
    {"layer_sequence_get_x", F_SequenceGetX, 1},
    {"layer_sequence_get_y", F_SequenceGetY, 1},
    {"layer_sequence_get_angle", F_SequenceGetAngle, 1},
    {"layer_sequence_get_xscale", F_SequenceGetXScale, 1},
    {"layer_sequence_get_yscale", F_SequenceGetYScale, 1},
    {"layer_sequence_get_headpos", F_SequenceGetHeadPos, 1},
    {"layer_sequence_get_headdir", F_SequenceGetHeadDir, 1},
    {"layer_sequence_get_sequence", F_SequenceGetSequence, 1},
    {"layer_sequence_get_instance", F_SequenceGetInstance, 1},
    {"layer_sequence_is_paused", F_SequenceIsPaused, 1},
    {"layer_sequence_is_finished", F_SequenceIsFinished, 1},
    {"layer_sequence_get_speedscale", F_SequenceGetSpeedScale, 1},
    {"layer_sequence_get_length", F_SequenceGetLength, 1},
    {"sequence_instance_exists", F_SequenceInstanceExists, 1},
};

}  // namespace

// The routines above have internal linkage, so this call is what makes them reachable from
// outside. The rows have static storage and stay valid after it returns.
void LayerElement_AddSequenceBuiltins() { BuiltinTable_AddRows(kSequenceRows); }
