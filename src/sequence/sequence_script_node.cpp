// The properties scripts read and write on evaluation nodes: the values a track shows, its
// matrix and colour factors, and what the node's track plays.
//
// Setters keep the node consistent the way an evaluation would leave it: a transform value
// recomposes the matrix, a sized or timed value sets its valid flag, and matrix and colour
// writes mark the parameters they stand for in the written mask.
#include <iterator>

#include "sequence/sequence.h"
#include "sequence/sequence_manager.h"
#include "sequence/sequence_script.h"
#include "sequence/track.h"
#include "sequence/track_eval.h"
#include "value/conversions.h"

namespace {

// Maps the property names scripts use on an evaluation node to getter and setter functions,
// through one table that SequenceScript_EvalNodeRows hands out. An accessor first has AsNode check
// the object and leaves without touching anything if it is of another kind. It then takes the
// accessor index, which tells a whole value from one array element. Plain floats, ids and objects
// share templates whose parameter names the field or the reader, while the matrix and colours
// handle their own arrays. Setters change the node in place and mark validFlags or writtenMask,
// which the track walk in sequence_update.cpp reads when it adds origins, combines a node with its
// parent and drives instances.
constexpr int32_t kMatrixElements = 16;
constexpr int32_t kColourElements = 4;
// An element write names the array with a capital letter.
constexpr const char* kElementWriteOutOfRange = "Trying to access index %d from an array with %d elements";
constexpr int32_t kNoInstance = -4;  // instanceID of a node whose track is no instance track
constexpr uint32_t Bit(int32_t parameterId) { return 1u << parameterId; }
// A matrix holds place, turn and size at once, and InstanceTrack_Evaluate tests these bits one by
// one, so a script's matrix write has to mark all four to reach a bound instance.
constexpr uint32_t kMatrixWritten =
    Bit(TRACK_PARAM_ROTATION) | Bit(TRACK_PARAM_POSITION) | Bit(TRACK_PARAM_SCALE) | Bit(TRACK_PARAM_IMAGE_ANGLE);
constexpr uint32_t kMultiplyWritten = Bit(TRACK_PARAM_BLEND_MULTIPLY) | Bit(TRACK_PARAM_IMAGE_BLEND);
constexpr uint32_t kAddWritten = Bit(TRACK_PARAM_BLEND_ADD);

// The kind test has to come before the static_cast, which checks nothing itself. Null and objects
// of other kinds both give null.
TrackEvalNode* AsNode(KXObjectBase* o) {
  return o && o->m_objectKind == SEQUENCE_KIND_EVAL_NODE ? static_cast<TrackEvalNode*>(o) : nullptr;
}

// A node that has no track yet matches no type, so the id readers below fall back to their "none"
// value.
bool TrackIs(const TrackEvalNode* n, uint32_t type) { return n->track && n->track->type == type; }

// Starting from identity drops whatever the matrix held, so writing posx after a whole matrix
// replaces that matrix with one composed from the separate fields.
void Recompose(TrackEvalNode* n) {
  n->matrix = kIdentityMatrix;
  EvalNode_ComposeMatrix(n);
}

template <float TrackEvalNode::*Field>
void GetFloat(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  TrackEvalNode* n = AsNode(self);
  // These properties are single numbers, so a call that carries an array index is refused and the
  // result stays as it was.
  if (!n || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, n->*Field);
}
template <float TrackEvalNode::*Field, uint32_t ValidFlag, bool Transform>
void SetFloat(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  TrackEvalNode* n = AsNode(self);
  if (!n || NativeAccessor_RefuseIndex(NativeAccessor_SetterIndex(args))) return;
  n->*Field = SequenceScript_AsFloat(args[0]);
  // The flag marks the value as set on the node itself. With EVALNODE_VALID_XORIGIN set, for
  // example, the graphic and sequence steps no longer add the sprite's or nested sequence's
  // origin. Fields without such a flag pass 0, which changes nothing.
  n->validFlags |= ValidFlag;
  if (Transform) Recompose(n);
}

#define NODE_FLOAT(name, field, flag, transform) \
  {name, GetFloat<&TrackEvalNode::field>, SetFloat<&TrackEvalNode::field, flag, transform>}

// --- matrix ---------------------------------------------------------------------------------

void GetMatrix(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  TrackEvalNode* n = AsNode(self);
  if (!n) return;
  const int64_t index = NativeAccessor_GetterIndex(argc, args);
  if (index == ARRAY_NO_INDEX) {
    // The node stores floats and ReturnRealArray is given doubles, so the elements are widened
    // into a local copy, and the script's array does not alias the node.
    double values[kMatrixElements];
    for (int32_t i = 0; i < kMatrixElements; ++i) values[i] = n->matrix.m[i];
    ReturnRealArray(result, kMatrixElements, values);
    return;
  }
  if (!SequenceScript_InRange(index, kMatrixElements, kSequenceScriptIndexOutOfRange)) return;
  SequenceScript_SetReal(result, n->matrix.m[index]);
}

// Takes either one element or an array of exactly 16. The separate fields such as posx and
// rotation are not derived back from the matrix, so they keep their earlier values.
void SetMatrix(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  TrackEvalNode* n = AsNode(self);
  if (!n) return;
  const int64_t index = NativeAccessor_SetterIndex(args);
  if (index != ARRAY_NO_INDEX) {
    if (!SequenceScript_InRange(index, kMatrixElements, kElementWriteOutOfRange)) return;
    n->matrix.m[index] = SequenceScript_AsFloat(args[0]);
  } else {
    // Anything that is not an array becomes null here and ends in the same error as an array of
    // the wrong length.
    const RefDynamicArrayOfRValue* array = RValue_Kind(args[0]) == VALUE_ARRAY ? args[0]->arr : nullptr;
    if (!array || array->m_length != kMatrixElements || !array->m_items) {
      VM_Error("Invalid array passed to matrix property");
      return;
    }
    // All elements are converted before the first one is stored, so the node's matrix changes only
    // once the whole array has been read.
    float values[kMatrixElements];
    for (int32_t i = 0; i < kMatrixElements; ++i) values[i] = SequenceScript_AsFloat(&array->m_items[i]);
    for (int32_t i = 0; i < kMatrixElements; ++i) n->matrix.m[i] = values[i];
  }
  n->writtenMask |= kMatrixWritten;
}

// --- colour factors ---------------------------------------------------------------------------

// Stored red, green, blue, alpha; a whole value reads and writes alpha first.
constexpr int32_t kStoredOfWhole[kColourElements] = {3, 0, 1, 2};

template <float (TrackEvalNode::*Field)[kColourElements]>
void GetColour(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  TrackEvalNode* n = AsNode(self);
  if (!n) return;
  const float* stored = n->*Field;
  const int64_t index = NativeAccessor_GetterIndex(argc, args);
  if (index == ARRAY_NO_INDEX) {
    double values[kColourElements];
    // Stored {0.2, 0.4, 0.6, 1} reads as [1, 0.2, 0.4, 0.6]. An indexed read below skips this
    // mapping and uses the stored order, so index 0 is red.
    for (int32_t i = 0; i < kColourElements; ++i) values[i] = stored[kStoredOfWhole[i]];
    ReturnRealArray(result, kColourElements, values);
    return;
  }
  if (!SequenceScript_InRange(index, kColourElements, kSequenceScriptIndexOutOfRange)) return;
  SequenceScript_SetReal(result, stored[index]);
}

// A number is a colour word 0xAABBGGRR; it may carry alpha bits above the 32-bit integers.
template <float (TrackEvalNode::*Field)[kColourElements], uint32_t Written>
void SetColour(KXObjectBase* self, KXObjectBase*, RValue&, int32_t, RValue** args) {
  TrackEvalNode* n = AsNode(self);
  if (!n) return;
  float* stored = n->*Field;
  const int64_t index = NativeAccessor_SetterIndex(args);
  if (index != ARRAY_NO_INDEX) {
    if (!SequenceScript_InRange(index, kColourElements, kElementWriteOutOfRange)) return;
    stored[index] = SequenceScript_AsFloat(args[0]);
    return;
  }
  float values[kColourElements];
  // Both whole forms fill the local values in stored order first, so a refused array leaves the
  // node's colour and mask alone.
  if (RValue_Kind(args[0]) == VALUE_ARRAY) {
    const RefDynamicArrayOfRValue* array = args[0]->arr;
    if (!array || array->m_length != kColourElements || !array->m_items) {
      VM_Error(Written == kAddWritten ? "Invalid array passed to colorAdd property"
                                      : "Invalid array passed to colorMultiply property");
      return;
    }
    for (int32_t i = 0; i < kColourElements; ++i) values[kStoredOfWhole[i]] = SequenceScript_AsFloat(&array->m_items[i]);
  } else {
    // Going through 64 bits and keeping the low 32 preserves a set top alpha bit. The word
    // 0x80FF4000 gives red 0, green 64/255, blue 1 and alpha 128/255.
    const uint32_t word = (uint32_t)RValue_AsI64(args[0]);
    for (int32_t i = 0; i < kColourElements; ++i) values[i] = (float)((word >> (8 * i)) & 0xFFu) / 255.0f;
  }
  for (int32_t i = 0; i < kColourElements; ++i) stored[i] = values[i];
  n->writtenMask |= Written;
}

// --- what the track plays -----------------------------------------------------------------------

int32_t SpriteIndexOf(const TrackEvalNode* n) { return TrackIs(n, TRACK_TYPE_GRAPHIC) ? n->id.spriteIndex : -1; }
int32_t EmitterIndexOf(const TrackEvalNode* n) { return TrackIs(n, TRACK_TYPE_AUDIO) ? n->id.emitterIndex : -1; }
// The value is the voice that AudioTrack_Evaluate stored in the node, not the sound named by the
// key, and it is -1 while nothing plays.
int32_t SoundIndexOf(const TrackEvalNode* n) { return TrackIs(n, TRACK_TYPE_AUDIO) ? n->soundIndex : -1; }
int32_t InstanceIdOf(const TrackEvalNode* n) { return TrackIs(n, TRACK_TYPE_INSTANCE) ? n->id.instanceID : kNoInstance; }
int32_t SequenceIdOf(const TrackEvalNode* n) { return TrackIs(n, TRACK_TYPE_SEQUENCE) ? n->sequenceID : -1; }

// The reader is a template argument, so each id property gets its own plain function pointer for
// the table.
template <int32_t (*Of)(const TrackEvalNode*)>
void GetId(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  TrackEvalNode* n = AsNode(self);
  if (!n || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetReal(result, Of(n));
}

KXObjectBase* SequenceOf(TrackEvalNode* n) {
  // The sequence is looked up again from its id instead of being taken from the pointer kept in
  // the node.
  return TrackIs(n, TRACK_TYPE_SEQUENCE) ? SequenceManager_GetSequence(n->sequenceID) : nullptr;
}
KXObjectBase* TrackOf(TrackEvalNode* n) { return n->track; }
// Null for a top-level node, because EvalNode_GetOrCreate sets a parent only when the owner is
// itself an evaluation node.
KXObjectBase* ParentOf(TrackEvalNode* n) { return n->parent; }

template <KXObjectBase* (*Of)(TrackEvalNode*)>
void GetObject(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  TrackEvalNode* n = AsNode(self);
  if (!n || NativeAccessor_RefuseIndex(NativeAccessor_GetterIndex(argc, args))) return;
  SequenceScript_SetObject(result, Of(n));
}

void GetChildren(KXObjectBase* self, KXObjectBase*, RValue& result, int32_t argc, RValue** args) {
  if (TrackEvalNode* n = AsNode(self)) SequenceScript_ReadList(result, n->firstChild, NativeAccessor_GetterIndex(argc, args));
}

// A null setter marks a property that has no write function. The British and American colour names
// share the same functions, so a change to one row of a pair belongs in the other too.
const NativeAccessor kNodeRows[] = {
    NODE_FLOAT("posx", posx, 0, true),
    NODE_FLOAT("posy", posy, 0, true),
    NODE_FLOAT("rotation", rotation, 0, true),
    NODE_FLOAT("scalex", scalex, 0, true),
    NODE_FLOAT("scaley", scaley, 0, true),
    NODE_FLOAT("xorigin", xorigin, EVALNODE_VALID_XORIGIN, true),
    NODE_FLOAT("yorigin", yorigin, EVALNODE_VALID_YORIGIN, true),
    NODE_FLOAT("gain", gain, 0, false),
    NODE_FLOAT("pitch", pitch, 0, false),
    NODE_FLOAT("falloff", falloff, 0, false),
    NODE_FLOAT("width", width, EVALNODE_VALID_WIDTH, false),
    NODE_FLOAT("height", height, EVALNODE_VALID_HEIGHT, false),
    NODE_FLOAT("imageindex", imageindex, EVALNODE_VALID_IMAGE_INDEX, false),
    NODE_FLOAT("imagespeed", imagespeed, EVALNODE_VALID_IMAGE_SPEED, false),
    {"matrix", GetMatrix, SetMatrix},
    {"colormultiply", GetColour<&TrackEvalNode::colormultiply>, SetColour<&TrackEvalNode::colormultiply, kMultiplyWritten>},
    {"colourmultiply", GetColour<&TrackEvalNode::colormultiply>, SetColour<&TrackEvalNode::colormultiply, kMultiplyWritten>},
    {"coloradd", GetColour<&TrackEvalNode::coloradd>, SetColour<&TrackEvalNode::coloradd, kAddWritten>},
    {"colouradd", GetColour<&TrackEvalNode::coloradd>, SetColour<&TrackEvalNode::coloradd, kAddWritten>},
    {"spriteIndex", GetId<SpriteIndexOf>, nullptr},
    {"emitterIndex", GetId<EmitterIndexOf>, nullptr},
    {"soundIndex", GetId<SoundIndexOf>, nullptr},
    {"instanceID", GetId<InstanceIdOf>, nullptr},
    {"sequenceID", GetId<SequenceIdOf>, nullptr},
    {"sequence", GetObject<SequenceOf>, nullptr},
    {"track", GetObject<TrackOf>, nullptr},
    {"parent", GetObject<ParentOf>, nullptr},
    {"activeTracks", GetChildren, nullptr},
};

#undef NODE_FLOAT

}  // namespace

const NativeAccessor* SequenceScript_EvalNodeRows(int32_t* count) {
  *count = (int32_t)std::size(kNodeRows);
  return kNodeRows;
}
