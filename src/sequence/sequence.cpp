// Sequences and animation curves.
#include "sequence/sequence.h"

const CSequenceTrack* Sequence_SpriteFramesTrack(const CSequence* sequence) {
  if (!sequence || sequence->trackCount <= 0 || !sequence->tracks) return nullptr;
  const CSequenceTrack* first = &sequence->tracks[0];
  return first->type == SEQUENCE_TRACK_SPRITE_FRAMES ? first : nullptr;
}

void Sequence_FreeAll() {}
