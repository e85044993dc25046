// Track evaluation: what a track shows at a play-head position. Parameter sub-tracks (real
// and colour tracks) turn their keys, and the curves keys name, into one sorted row of
// samples per channel and look positions up in it; an evaluation node gathers the values the
// sub-tracks of one track write.
//
// Invariants:
// - a row holds its samples in keyframe order; its count is -1 when the row exists but was
//   never built;
// - rows are rebuilt only when the key store changed after the track's stamp, and that is
//   asked at most once per value of the change counter;
// - a node keeps every field its sub-tracks do not write from one evaluation to the next,
//   except the origin, writtenMask and the low byte of validFlags, which start each one
//   cleared.
#pragma once

#include <cstdint>

#include "graphics/matrix.h"
#include "sequence/sequence_object.h"

class CAnimCurve;
class CSequence;
class CSequenceBaseTrack;

// validFlags bits.
enum EvalNodeValid : uint32_t {
  EVALNODE_VALID_XORIGIN = 0x1,
  EVALNODE_VALID_YORIGIN = 0x2,
  EVALNODE_VALID_IMAGE_SPEED = 0x4,
  EVALNODE_VALID_IMAGE_INDEX = 0x8,
  EVALNODE_VALID_WIDTH = 0x10,
  EVALNODE_VALID_HEIGHT = 0x20,
};

class TrackEvalNode : public CSequenceBaseClass {
 public:
  TrackEvalNode();
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;

  CSequenceBaseTrack* track = nullptr;
  Matrix44 matrix = {};
  float lastHead = -1.0f;
  uint32_t validFlags = 0;
  uint32_t persistentMask = 0;  // bit (1 << parameter id) held by applied-once sub-tracks
  uint32_t writtenMask = 0;     // bit (1 << parameter id) written by the last evaluation
  float posx = 0.0f, posy = 0.0f;
  float rotation = 0.0f;  // degrees
  float scalex = 1.0f, scaley = 1.0f;
  float colormultiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // R, G, B, A
  float coloradd[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float xorigin = 0.0f, yorigin = 0.0f;
  float gain = 1.0f;
  float pitch = 1.0f;
  float falloff = 0.0f;
  float width = 0.0f, height = 0.0f;
  float imageindex = 0.0f;
  float imagespeed = 1.0f;
  union {  // by the track's type: graphic, audio, instance, sequence
    int32_t spriteIndex;
    int32_t emitterIndex;
    int32_t instanceID;
    CSequence* sequence;
  } id = {};
  int32_t soundIndex = 0;
  int32_t sequenceID = 0;
  TrackEvalNode* nextSibling = nullptr;
  TrackEvalNode* parent = nullptr;
  TrackEvalNode* firstChild = nullptr;
};

// Fills the node from the parameter sub-tracks of track at head (length: the sequence's).
// mask: all ones for a node without a parent node, else what the parent leaves to it.
void Track_EvaluateParameters(CSequenceBaseTrack* track, TrackEvalNode* node, uint32_t mask, float head, float length);
// matrix := matrix x T(-origin) x S(scale) x Rz(rotation) x T(position).
void EvalNode_ComposeMatrix(TrackEvalNode* node);

// The value of a real track's channel at head; false, with out untouched, when the track is
// disabled, has no keys or the row is empty.
bool RealTrack_EvaluateChannel(CSequenceBaseTrack* track, int32_t channel, float* out, float head, float length);
// The packed colour of a colour track at head; false as for real tracks, or when one of its
// four channels yields nothing.
bool ColorTrack_EvaluateChannel(CSequenceBaseTrack* track, uint32_t* out, float head, float length);
// Keeps the rows of a real or colour track current and looks head up in row channel.
bool ParameterTrack_Lookup(CSequenceBaseTrack* track, int32_t channel, float* out, float head, float length);
// Appends the curve channel's samples to the track's row, mapped to x * span + start and
// y * scale.
void AnimCurve_AppendRowSamples(CAnimCurve* curve, CSequenceBaseTrack* track, int32_t curveChannel, int32_t row,
                                float start, float span, float scale);
// Fractions (alpha, red, green, blue) to a colour word: each x 255, truncated, clamped to a byte.
uint32_t TrackColour_Pack(const float fractions[4]);

// The image index a sprite-frames track shows at position (blended towards the next keyframe's
// image, or across the keyframe's own span), -1 when no keyframe holds position.
float SpriteFramesTrack_EvalFrame(CSequenceBaseTrack* track, float position);
// The image of the keyframe under position, -1 when none.
float SpriteFramesTrack_FrameAt(CSequenceBaseTrack* track, float position);
