// Track evaluation: the image a sprite-frames track shows along its time line.
#include "sequence/track_eval.h"

#include <gtest/gtest.h>

#include "sequence/track.h"
#include "sequence_test_support.h"

namespace {

using TrackEvalTest = SequenceObjectTest;

void AddFrame(CSequenceBaseTrack* track, float frame, float length, int32_t image) {
  auto* key = new CSpriteFramesTrackKey();
  key->channel = 0;
  key->imageIndex = image;
  auto* map = new KeyChannelMap<CSpriteFramesTrackKey*>(1);
  map->Insert(0, key);
  ASSERT_TRUE(static_cast<CSequenceSpriteFramesTrack*>(track)->store->AddKeyframe(false, false, map, frame, length));
}

TEST_F(TrackEvalTest, SpriteFramesBlendTowardsTheNextImageOrAcrossTheSpan) {
  CSequenceBaseTrack* track = Track_New(TRACK_TYPE_SPRITE_FRAMES);
  EXPECT_EQ(SpriteFramesTrack_EvalFrame(track, 0), -1.0f);  // no keyframes
  AddFrame(track, 0, 10, 2);
  AddFrame(track, 10, 4, 7);
  const struct {
    float position, image;
  } rows[] = {{0, 2}, {5, 4.5f}, {10, 7}, {12, 7.5f}, {14, -1}, {20, -1}, {-1, -1}};
  for (const auto& row : rows) EXPECT_FLOAT_EQ(SpriteFramesTrack_EvalFrame(track, row.position), row.image) << row.position;

  CSequenceBaseTrack* zero = Track_New(TRACK_TYPE_SPRITE_FRAMES);
  AddFrame(zero, 3, 0, 4);
  EXPECT_EQ(SpriteFramesTrack_EvalFrame(zero, 3), -1.0f);  // a span of no length holds nothing

  // A linked track plays its target's frames; a target of another kind lends nothing.
  CSequenceBaseTrack* linked = Track_New(TRACK_TYPE_SPRITE_FRAMES);
  Track_AddTag(linked, new TagLink(track->id));
  EXPECT_FLOAT_EQ(SpriteFramesTrack_EvalFrame(linked, 5), 4.5f);
  Track_AddTag(linked, new TagLink(Track_New(TRACK_TYPE_REAL)->id));
  EXPECT_EQ(SpriteFramesTrack_EvalFrame(linked, 5), -1.0f);
  EXPECT_EQ(SpriteFramesTrack_EvalFrame(Track_New(TRACK_TYPE_GROUP), 5), -1.0f);
}

}  // namespace
