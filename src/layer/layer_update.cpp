// The layers' motion: a sprite element's frame as scripts set it, through its sprite's
// sequence when one drives its frames.
#include "layer/layer.h"
#include "sequence/sequence.h"
#include "sprite/sprite.h"

namespace {

const CSequenceTrack* FramesTrackOf(const CSprite* sprite) {
  return sprite ? Sequence_SpriteFramesTrack(sprite->sequence) : nullptr;
}

}  // namespace

void CLayerSpriteElement::SetFrame(float frame) {
  float wrapped, position;
  if (SequenceTrack_FramePosition(FramesTrackOf(SpriteTable_Get(sprite)), frame, &wrapped, &position)) {
    head_position = position;
    frame = wrapped;
  }
  index = frame;
}
