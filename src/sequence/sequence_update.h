// What a frame of a sequence instance runs: heads and loop modes, the element transform, the
// walk that evaluates every track into the instance's node tree, and the per-type steps of
// graphic, nested-sequence, audio and instance tracks. The layer module drives it, once per
// frame for every sequence element of the room.
//
// Invariants:
// - the walk pushes and pops the same objects on the path every frame, so bindings are found
//   again; it leaves the path as it found it;
// - a node is made once per (parent, track) place and kept; it re-evaluates its parameters only
//   when its head moved or its parent was re-evaluated.
#pragma once

#include <cstdint>

#include "graphics/matrix.h"

class CSequence;
class CSequenceBaseTrack;
class CSequenceInstance;
class KXObjectBase;
class TrackEvalNode;

// What the walk reads of the element that plays the sequence, taken as the element's frame
// begins (no script runs during the walk).
struct SequenceElementView {
  float x = 0.0f, y = 0.0f;
  float xscale = 1.0f, yscale = 1.0f;
  float angle = 0.0f;
  float layerX = 0.0f, layerY = 0.0f;  // its layer's offset
  int32_t blend = -1;                  // a tint in the low 24 bits, white for none
  float alpha = 1.0f;
  uint32_t overrides = 0;  // the parameters a script set on the element since its last frame
};

// The loop mode applied after a step; nothing for a null sequence.
void Sequence_ApplyLoopMode(const CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped);
// u under a nested sequence's loop mode (once clamps, loop wraps, ping-pong bounces); the
// direction is set only by a bounce. A length of 0 or less keeps u for loop and ping-pong.
float Sequence_LoopPosition(const CSequence* sequence, float u, float* direction);

// The element matrix: identity for an unmoved element at the origin, else
// T(-origin) x S(scale) x Rz(rotation) x T(position + layer offset).
void Sequence_ElementMatrix(const CSequence* sequence, const SequenceElementView& element, Matrix44* out);

void Sequence_EvaluateTracks(const SequenceElementView& element, CSequence* sequence, CSequenceInstance* instance,
                             TrackEvalNode** slot, KXObjectBase* parentObject, float head, float prevHead, float direction,
                             Matrix44* matrix, CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* first, bool force);
// The node in the slot, made when empty (its parent set when parentObject is a node); the
// cursor moves to the node's nextSibling.
TrackEvalNode* EvalNode_GetOrCreate(KXObjectBase* parentObject, TrackEvalNode*** cursor);

// The keyframes of the track crossed by a step; false for a null track or sequence.
bool Track_FindCrossedKeys(CSequenceBaseTrack* track, const CSequence* sequence, int32_t firstIndex[2],
                           int32_t lastIndex[2], float head, float prevHead, float direction, float speedScale);
