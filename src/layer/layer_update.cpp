// The layers' motion: once per frame every layer moves by its speeds, background and sprite
// elements advance their frames and tilemaps their tile animation; scripts set a sprite
// element's frame through SetFrame. Frame counts, speeds and frame times come from game data
// and scripts, so a zero count, speed or time leaves the value where it is.
#include <cmath>

#include "layer/layer.h"
#include "platform/clock.h"
#include "runner/room.h"
#include "sequence/sequence.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_update.h"
#include "sequence/track_eval.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "value/game_data.h"

namespace {

// speed_type 1: the speed counts frames per game frame; any other: frames per second.
constexpr int32_t kSpeedPerFrame = 1;
constexpr double kMicrosPerSecond = 1000000.0;

CSequenceBaseTrack* FramesTrackOf(const CSprite* sprite) {
  return sprite ? Sequence_SpriteFramesTrack(sprite->sequence) : nullptr;
}

// The index advanced by one frame's worth of speed and wrapped once into the sprite's frames.
void AdvanceFrame(float* index, float speed, int32_t speedType, const CSprite* sprite, double fps) {
  if (speedType == kSpeedPerFrame) *index += speed;
  else if (fps != 0.0) *index += (float)(speed / fps);
  const int32_t n = sprite ? sprite->frameCount : 0;
  if (n <= 0) return;
  if (*index >= (float)n) *index -= (float)n;
  else if (*index < 0.0f) *index += (float)n;
}

void AnimateTiles(CLayerTilemapElement* m, double fps) {
  const CBackgroundResource* b = BackgroundTable_Get(m->tileset);
  if (!b || b->tileSet.frameTime <= 0 || b->tileSet.framesPerTile <= 0 || fps <= 0.0) return;
  m->frame += (float)(kMicrosPerSecond / (double)b->tileSet.frameTime / fps);
  m->frame = fmodf(m->frame, (float)b->tileSet.framesPerTile);
}

// A sprite whose frames its sequence drives: the playhead moves by the element's speed in the
// sprite's own units, under the sequence's loop mode, and shows the keyframe under it.
void PlayFrames(CLayerSpriteElement* s, const CSprite* sprite, CSequenceBaseTrack* frames, double fps) {
  CSequence* sequence = sprite->sequence;
  float step = s->speed * sprite->playbackSpeed;
  if (sprite->playbackSpeedType != kSpeedPerFrame) step = fps != 0.0 ? (float)(step / fps) : 0.0f;
  const float previous = s->head_position;
  s->head_position += step * s->head_direction;
  bool finished = false, wrapped = false;
  Sequence_ApplyLoopMode(sequence, &s->head_position, &s->head_direction, &finished, &wrapped);
  s->index = SpriteFramesTrack_FrameAt(frames, s->head_position);
  Sequence_GatherEventKeys(sequence, s->id, fps, s->speed, s->head_direction, previous, s->head_position);
}

void UpdateElement(CLayerElement* e, double fps) {
  switch (e->kind) {
    case LAYER_ELEMENT_BACKGROUND:
      if (CLayerBackgroundData* d = static_cast<CLayerBackgroundElement*>(e)->data)
        AdvanceFrame(&d->index, d->speed, d->speed_type, SpriteTable_Get(d->sprite), fps);
      return;
    case LAYER_ELEMENT_SPRITE: {
      auto* s = static_cast<CLayerSpriteElement*>(e);
      const CSprite* sprite = SpriteTable_Get(s->sprite);
      if (CSequenceBaseTrack* frames = FramesTrackOf(sprite)) return PlayFrames(s, sprite, frames, fps);
      AdvanceFrame(&s->index, s->speed, s->speed_type, sprite, fps);
      return;
    }
    case LAYER_ELEMENT_TILEMAP:
      AnimateTiles(static_cast<CLayerTilemapElement*>(e), fps);
      return;
    default:
      return;
  }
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

void Room_UpdateLayers(CRoom* room) {
  if (!g_GameData.newFormat || !room) return;
  const double fps = GameClock_GetFps(&g_GameClock);
  for (CLayer* layer = room->firstLayer; layer; layer = layer->next) {
    layer->x += layer->hspeed;
    layer->y += layer->vspeed;
    for (CLayerElement* e = layer->elements.first; e; e = e->next) UpdateElement(e, fps);
  }
}
