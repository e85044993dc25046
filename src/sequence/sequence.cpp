// Sequences and animation curves.
#include "sequence/sequence.h"
#include "sequence/track.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/game_file.h"
#include "sequence/anim_curve.h"
#include "sequence/sequence_object.h"
#include "sprite/sprite.h"

namespace {

std::vector<CSequence*> s_Sequences;

float F32(uint32_t at) {
  uint32_t bits = GameData_U32(at);
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

CSequence* Sequence_New() {
  s_Sequences.push_back(new CSequence());
  return s_Sequences.back();
}

bool Sequence_Read(CSequence* sequence, uint32_t entry) {
  if (!GameData_HasRange(entry, 32)) return GameFile_Fail("the sequence entry at %u lies outside the file", entry);
  if (!GameData_String(GameData_U32(entry), &sequence->name)) return false;
  sequence->loopmode = (int32_t)GameData_U32(entry + 4);
  sequence->playbackSpeed = F32(entry + 8);
  sequence->playbackSpeedType = (int32_t)GameData_U32(entry + 12);
  sequence->length = F32(entry + 16);
  sequence->xorigin = (float)(int32_t)GameData_U32(entry + 20);
  sequence->yorigin = (float)(int32_t)GameData_U32(entry + 24);
  sequence->volume = F32(entry + 28);
  return true;
}

const CSequenceTrack* Sequence_SpriteFramesTrack(const CSequence* sequence) {
  if (!sequence || sequence->trackCount <= 0 || !sequence->tracks) return nullptr;
  const CSequenceTrack* first = &sequence->tracks[0];
  return first->type == SEQUENCE_TRACK_SPRITE_FRAMES ? first : nullptr;
}

bool SequenceTrack_FramePosition(const CSequenceTrack* track, float frame, float* wrapped, float* position) {
  if (!track || track->keyframeCount <= 0 || !track->keyframes) return false;
  const float n = (float)track->keyframeCount;
  const float a = PositiveFmod(frame, n);
  if (!(a >= 0.0f && a < n)) return false;  // NaN and infinities
  const float whole = truncf(a);
  const SequenceKeyframe& k = track->keyframes[(int32_t)whole];
  *wrapped = a;
  *position = k.key + (a - whole) * k.length;
  return true;
}

void Sequence_FreeAll() {
  for (CSequence* sequence : s_Sequences) delete sequence;
  s_Sequences.clear();
  AnimCurveTable_Clear();
  Track_ClearMap();
  SequenceObject_Reset();
}

void Sequence_CallEventMethods(CRoom*, int32_t, int32_t) {}
