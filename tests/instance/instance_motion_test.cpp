/*
 * Tests how the fields that describe an instance's motion and picture are kept in step. Direction
 * and speed describe the same movement as hspeed and vspeed, and the setters of one pair recompute
 * the other, while a plain field write does not; several tests use such writes to set up a state.
 * The later tests follow the marks left on the bounding box, the untransformed flag, and the image
 * index as it is tied to the sprite's frame count, a sequence playhead or a skeleton animation.
 */
#include <cmath>
#include <vector>

#include "instance_test_support.h"
#include "sequence/sequence.h"
#include "sequence/sprite_frames_support.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_support.h"

namespace {

// Components with the direction and speed expected from them. The vertical axis points down while
// angles turn counterclockwise, so (3, -4) is up and to the right at 53.13 degrees and (0, 2) is
// 270.
struct SpeedCase {
  float hspeed, vspeed, direction, speed;
};

}  // namespace

TEST_F(InstanceTest, DirectionAndSpeedFromComponents) {
  const SpeedCase cases[] = {
      {3, -4, 53.130102f, 5},  {0, 0, 0, 0},     {0, 2, 270, 2},  {0, -2, 90, 2},
      {-1, 0, 180, 1},         {2, 2, 315, 2.828427f},
  };
  for (const SpeedCase& c : cases) {
    CInstance* i = Make(-1);
    // Plain writes, so that the call below is the only thing that computes direction and speed.
    i->hspeed = c.hspeed;
    i->vspeed = c.vspeed;
    CInstance_UpdateDirectionFromSpeeds(i);
    EXPECT_NEAR(i->direction, c.direction, 1e-4) << c.hspeed << "," << c.vspeed;
    EXPECT_FLOAT_EQ(i->speed, c.speed);
  }
  CInstance* i = Make(-1);
  CInstance_SetHSpeed(i, 3);
  CInstance_SetVSpeed(i, -4);
  EXPECT_EQ(i->speed, 5.0f);  // exactly
  // Compared exactly, so the expected value must go through the same float operations; 4 is the
  // negated vspeed.
  EXPECT_EQ(i->direction, atan2f(4.0f, 3.0f) * 180.0f / 3.1415927f);
}

TEST_F(InstanceTest, ComponentsFromDirectionSnapToWholeNumbers) {
  struct Case {
    float direction, stored, hspeed, vspeed;
  };
  // The stored direction is brought into the range from 0 up to but not including 360: -90 becomes
  // 270, 450 becomes 90 and 360 becomes 0.
  const Case cases[] = {{90, 90, 0, -4}, {-90, 270, 0, 4}, {450, 90, 0, -4}, {360, 0, 4, 0}, {180, 180, -4, 0}};
  for (const Case& c : cases) {
    CInstance* i = Make(-1);
    i->speed = 4;
    CInstance_SetDirection(i, c.direction);
    EXPECT_EQ(i->direction, c.stored) << c.direction;
    EXPECT_EQ(i->hspeed, c.hspeed) << c.direction;  // exact, not 1.7e-7
    EXPECT_EQ(i->vspeed, c.vspeed) << c.direction;
  }
  CInstance* i = Make(-1);
  CInstance_SetDirection(i, 45);
  CInstance_SetSpeed(i, 2);
  // At 45 degrees the components are about 1.41, far from a whole number, so the snapping leaves
  // them as computed.
  EXPECT_EQ(i->hspeed, cosf(45.0f * 3.1415927f / 180.0f) * 2.0f);
  EXPECT_EQ(i->vspeed, -(sinf(3.1415927f * 45.0f / 180.0f) * 2.0f));
}

TEST_F(InstanceTest, FrictionStopsAtZeroAndNeverStartsMotion) {
  CInstance* i = Make(-1);
  i->direction = 0;
  i->speed = 1;
  // Friction larger than the speed: 1 - 3 would be -2 and reverse the motion, so the speed stops
  // at 0. The second call shows that it also stays there.
  i->friction = 3;
  CInstance_ApplyFrictionGravity(i);
  EXPECT_EQ(i->speed, 0.0f);
  EXPECT_EQ(i->hspeed, 0.0f);
  CInstance_ApplyFrictionGravity(i);
  EXPECT_EQ(i->speed, 0.0f);

  CInstance* slowing = Make(-1);
  CInstance_SetSpeed(slowing, 5);
  slowing->friction = 0.5f;
  CInstance_ApplyFrictionGravity(slowing);
  EXPECT_EQ(slowing->speed, 4.5f);
  EXPECT_EQ(slowing->hspeed, 4.5f);

  CInstance* growing = Make(-1);
  CInstance_SetSpeed(growing, 2);
  // Negative friction speeds the instance up: 2 - (-1) = 3.
  growing->friction = -1;
  CInstance_ApplyFrictionGravity(growing);
  EXPECT_EQ(growing->speed, 3.0f);
}

TEST_F(InstanceTest, GravityAddsAlongItsDirectionEachStep) {
  CInstance* i = Make(-1);
  i->gravity = 0.5f;
  for (int32_t step = 1; step <= 4; ++step) {
    CInstance_ApplyFrictionGravity(i);
    // A new instance has gravity direction 270, straight down, so the whole 0.5 goes into vspeed:
    // 0.5, 1, 1.5, 2. These are exact in float, which permits the exact comparison.
    EXPECT_EQ(i->vspeed, 0.5f * step);
    EXPECT_NEAR(i->hspeed, 0.0f, 1e-7);  // cos of 270 degrees in float, not snapped here
    EXPECT_EQ(i->direction, 270.0f);
    EXPECT_EQ(i->speed, 0.5f * step);
  }
  CInstance* sideways = Make(-1);
  sideways->gravity = 1;
  sideways->gravityDirection = 0;
  CInstance_ApplyFrictionGravity(sideways);
  EXPECT_EQ(sideways->hspeed, 1.0f);
  EXPECT_EQ(sideways->direction, 0.0f);
}

TEST_F(InstanceTest, MotionAddCombinesVectors) {
  CInstance* i = Make(-1);
  CInstance_MotionAdd(i, 0, 3);
  // 3 to the right and 4 up give the components (3, -4), hence speed 5.
  CInstance_MotionAdd(i, 90, 4);
  EXPECT_EQ(i->speed, 5.0f);
  EXPECT_NEAR(i->direction, 53.1301f, 1e-4);
}

TEST_F(InstanceTest, UnchangedSettersDoNotMarkTheBox) {
  MakeObject(1, -1, OBJECT_SOLID);
  CInstance* i = Make(1, 10, 20);
  CInstance_UpdateBBox(i, true);
  // Updating the box clears its dirty flag and the removal takes the instance off the collision
  // dirty list, so a mark found later was made by one of the setters.
  RTree_RemoveInstance(i);
  CInstance_SetPosition(i, 10, 20);
  CInstance_SetImageXScale(i, 1);
  CInstance_SetImageAngle(i, 0);
  CInstance_SetMaskIndex(i, i->maskIndex);
  EXPECT_FALSE(i->flags & INSTFLAG_BBOX_DIRTY);
  EXPECT_FALSE(CollisionTree_IsDirty(i));
  // A move of one pixel is enough to mark both the box and the collision tree.
  CInstance_SetPosition(i, 11, 20);
  EXPECT_TRUE(i->flags & INSTFLAG_BBOX_DIRTY);
  EXPECT_TRUE(CollisionTree_IsDirty(i));
}

TEST_F(InstanceTest, UntransformedFlagFollowsScaleAndAngle) {
  CInstance* i = Make(-1);
  CInstance_SetImageXScale(i, 2);
  EXPECT_FALSE(i->flags & INSTFLAG_UNTRANSFORMED);
  CInstance_SetImageXScale(i, 1);
  EXPECT_TRUE(i->flags & INSTFLAG_UNTRANSFORMED);
  // The plain write leaves the flag alone. The angle setters below work it out again and then take
  // the alpha into account.
  i->imageAlpha = 0.5f;
  CInstance_SetImageAngle(i, 10);
  CInstance_SetImageAngle(i, 0);
  EXPECT_FALSE(i->flags & INSTFLAG_UNTRANSFORMED);  // alpha still off
}

TEST_F(InstanceTest, SpriteChangeResetsAnOutOfRangeImageIndex) {
  MakeSprite(1, 0, 0, 7, 7, 0, 0, 5);
  MakeSprite(2, 0, 0, 7, 7, 0, 0, 6);
  CInstance* i = Make(-1);
  i->imageIndex = 5;
  // The last MakeSprite argument is the number of frames. Index 5 is the last of sprite 2's six
  // frames and stays, but lies past the end of sprite 1's five and is reset to 0.
  CInstance_SetSpriteIndex(i, 2);
  EXPECT_EQ(i->imageIndex, 5.0f);
  CInstance_SetSpriteIndex(i, 1);
  EXPECT_EQ(i->imageIndex, 0.0f);
  i->imageIndex = -1;
  CInstance_SetSpriteIndex(i, 2);
  EXPECT_EQ(i->imageIndex, -1.0f);
  // The reset applies to an index at or above the frame count. With no frames, -1 is still below
  // the count and stays, while 0.5 further down is above it and becomes 0.
  CInstance_SetSpriteIndex(i, 9);  // no such sprite: no frames
  EXPECT_EQ(i->imageIndex, -1.0f);
  i->imageIndex = 0.5f;
  CInstance_SetSpriteIndex(i, 8);
  EXPECT_EQ(i->imageIndex, 0.0f);
  EXPECT_EQ(CInstance_GetImageNumber(i), 0.0f);
}

// Instances see the sprite table through their look: a sprite exists exactly when the table holds it.
TEST_F(InstanceTest, ASpriteExistsForInstancesExactlyWhenTheTableHoldsIt) {
  MakeSprite(1, 0, 0, 7, 7);
  MakeSprite(3, 0, 0, 7, 7);
  // Covers the gaps between the two sprites, indexes past them and both ends of the integer range.
  for (int32_t index : {-1, 0, 1, 2, 3, 4, 1000, INT32_MAX, INT32_MIN})
    EXPECT_EQ(Instance_SpriteExists(index), SpriteTable_Get(index) != nullptr) << index;
  // Without this check the loop would also pass if both functions denied every sprite.
  EXPECT_TRUE(Instance_SpriteExists(3));
}

TEST_F(InstanceTest, SequenceSpriteImageIndexMovesThePlayhead) {
  // Each key is a start and a length, one per image: image 1 begins at 10 and lasts 20.
  SequenceKeyframe keys[3] = {{0, 10}, {10, 20}, {30, 5}};
  SpriteFramesSequence frames(keys, 3);
  MakeSprite(1, 0, 0, 7, 7, 0, 0, 3)->sequence = frames.sequence;
  CInstance* i = Make(-1);
  CInstance_SetSpriteIndex(i, 1);
  // Halfway through image 1 is 10 + 0.5 * 20 = 20.
  CInstance_SetImageIndex(i, 1.5f);
  EXPECT_EQ(i->sequencePosition, 20.0f);
  CInstance_SetImageIndex(i, -1.0f);  // wraps to frame 2
  EXPECT_EQ(i->sequencePosition, 30.0f);
  EXPECT_EQ(i->imageIndex, -1.0f);
  // Not a number has no place on the timeline, and the playhead is still at 30 afterwards.
  CInstance_SetImageIndex(i, NAN);
  EXPECT_EQ(i->sequencePosition, 30.0f);
  // frames is local to the test, while the sprite would go on holding its sequence.
  SpriteTable_Get(1)->sequence = nullptr;
}

TEST_F(InstanceTest, ASequenceSpriteAnimatesThroughItsPlayheadAndLoopMode) {
  SequenceKeyframe keys[3] = {{0, 10}, {10, 10}, {20, 10}};
  SpriteFramesSequence frames(keys, 3);
  frames.sequence->length = 30.0f;
  // Ten units per game frame is exactly one key per step: the playhead goes 0, 10, 20 and then
  // wraps from 30 to 0, showing images 1, 2, 0.
  frames.sequence->playbackSpeed = 10.0f;
  frames.sequence->playbackSpeedType = 1;  // per game frame
  frames.sequence->loopmode = SEQUENCE_LOOP_REPEAT;
  MakeSprite(1, 0, 0, 7, 7, 0, 0, 3)->sequence = frames.sequence;
  g_GameHeader.newFormat = true;
  CInstance* i = Make(-1);
  CInstance_SetSpriteIndex(i, 1);
  std::vector<float> shown;
  bool ended = false;
  for (int32_t step = 0; step < 3; ++step) {
    // The step is called on the left of the ||, so it still runs once ended is true.
    ended = Instance_AnimationStep(i) || ended;
    shown.push_back(i->imageIndex);
  }
  EXPECT_EQ(shown, (std::vector<float>{1.0f, 2.0f, 0.0f}));
  EXPECT_FALSE(ended) << "a looping sequence never ends";

  // A script's image index moves the playhead first; a play-once sequence ends at its end.
  i->imageIndex = 1.0f;
  frames.sequence->loopmode = SEQUENCE_LOOP_ONCE;
  // The playhead stood at 0. Image 1 puts it at 10 and the step adds 10, giving 20; the next step
  // reaches the length, 30, and stays there.
  EXPECT_FALSE(Instance_AnimationStep(i));
  EXPECT_EQ(i->sequencePosition, 20.0f);
  EXPECT_TRUE(Instance_AnimationStep(i));
  EXPECT_EQ(i->sequencePosition, 30.0f);
  SpriteTable_Get(1)->sequence = nullptr;
}

TEST_F(InstanceTest, SkeletonAnimationLengthChangeRescalesImageIndex) {
  WalkerData walker;
  CSprite* s = MakeSprite(1, 0, 0, 7, 7);
  s->kind = SPRITE_KIND_SKELETAL;
  CInstance* i = Make(-1);
  CInstance_SetSpriteIndex(i, 1);
  EXPECT_EQ(i->skeleton, nullptr);  // a skeletal sprite without skeleton data makes none
  s->skeletonData = &walker.data;
  // The sprite is deselected and chosen again, because the skeleton is made when a sprite is set
  // and the data was attached only afterwards.
  CInstance_SetSpriteIndex(i, -1);
  CInstance_SetSpriteIndex(i, 1);
  ASSERT_NE(i->skeleton, nullptr);
  i->imageIndex = 4;
  i->skeleton->lastFrame = 4;
  EXPECT_EQ(CInstance_GetImageIndex(i), 4.0f);  // walk: 30 frames
  i->skeleton->SetAnimationByName("run");         // 60 frames
  i->skeleton->lastFrame = 4;
  // The image index keeps its relative place in the animation: 4 of 30 frames becomes 8 of 60.
  EXPECT_EQ(CInstance_GetImageIndex(i), 8.0f);
  EXPECT_EQ(i->skeleton->lastFrame, 8.0f);
  // An object that is not an instance has no image index and reads as 0.
  EXPECT_EQ(CInstance_GetImageIndex(KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN)), 0.0f);
  CSpineInstance_Delete(i->skeleton);
  i->skeleton = nullptr;
  // walker is local to the test, so the sprite must not keep a pointer to its data.
  s->skeletonData = nullptr;
}
