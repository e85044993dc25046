// Skeleton instances over the walker skeleton: posing by frame, tracks and mixes, frame counts
// and event frames, skins and attachments, slot colours, bone values, copies, and the
// animation events and update events that reach instances of a played game.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/game_loop.h"
#include "ds/ds_map.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "platform/clock.h"
#include "runner/game_run_support.h"
#include "runner/run.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_support.h"
#include "skeleton/spine.h"
#include "sprite/sprite.h"
#include "support/console_capture.h"
#include "texture/texture.h"
#include "value/conversions.h"
#include "value/game_data.h"

namespace skeleton_instance_test {

namespace {

// The walker at the default rate of 30 frames per second: walk is 30 frames, run 60.
class SkeletonInstance : public testing::Test {
 protected:
  // The skeleton of k is made from this data, so the data has to outlive it; TearDown deletes k
  // before the members are destroyed.
  WalkerData walker;
  CSpineInstance* k = nullptr;

  void SetUp() override { k = CSpineInstance_New(&walker.data); }
  // Skeletons turn the runtime's y-down mode on; the runtime's own tests expect it off.
  void TearDown() override {
    // k is null here after the test that deletes its instance early.
    CSpineInstance_Delete(k);
    spBone_setYDown(false);
  }

  // The result is in seconds, so the tests multiply by 30 to get frames. The track must hold an
  // animation, because the current entry is read without a check.
  float TrackTime(int32_t track = 0) const { return spAnimationState_getCurrent(k->state, track)->trackTime; }
  // Poses with no owner, at the origin, unscaled and unturned, so that between two calls only the
  // frame can differ.
  void Pose(float frame) { k->Pose(nullptr, nullptr, frame, 0, 0, 1, 1, 0); }
};

// One step from frame to frame: last and direction are written into the instance, frame is then
// posed, and advance is the expected change of the track time, negative when it runs back.
struct StepCase {
  float last;
  int8_t direction;
  float frame;
  float advance;  // frames
};

TEST_F(SkeletonInstance, PosesAdvanceByTheFrameDifferenceWrappingAroundTheAnimation) {
  Pose(10);
  EXPECT_FLOAT_EQ(TrackTime() * 30, 10);
  Pose(11);
  EXPECT_FLOAT_EQ(TrackTime() * 30, 11);
  spBone* body = spSkeleton_findBone(k->skeleton, "body");
  const float worldX = body->worldX;
  body->x += 100;  // an unchanged pose without owner touches nothing, not even world transforms
  Pose(11);
  EXPECT_FLOAT_EQ(TrackTime() * 30, 11);
  EXPECT_EQ(body->worldX, worldX);
  // The animation has 30 frames. From 29 to 1 with direction 1 the difference is -28, and one
  // length more makes it 2. With direction 0, a drop from 20 to 3 stays 17 frames back, while 29
  // to 0 counts as one frame on.
  const StepCase cases[] = {{29, 1, 1, 2}, {20, 0, 3, -17}, {29, 0, 0, 1}, {5, -1, 3, -2}, {3, 0, 20, 17}};
  for (const StepCase& c : cases) {
    // The state is overwritten so that no case depends on the one before it. The track time is not
    // reset, which is why the loop compares differences and not absolute times.
    k->lastFrame = c.last;
    k->stepDirection = c.direction;
    const float before = TrackTime();
    Pose(c.frame);
    EXPECT_NEAR((TrackTime() - before) * 30, c.advance, 1e-3) << c.last << " -> " << c.frame;
    EXPECT_EQ(k->lastFrame, c.frame);
  }
  // The last case ended on frame 20. Starting from 0 makes the frame difference of the next two
  // poses zero, so a change of track time could not come from them.
  k->lastFrame = 0;
  Pose(0.0f);  // a changed scale alone poses again, without time passing
  const float before = TrackTime();
  k->Pose(nullptr, nullptr, 0, 0, 0, -2, 1, 30);
  EXPECT_EQ(TrackTime(), before);
  // The x scale of -2 is split: its sign goes to the skeleton and its size to the root bone. The
  // angle of 30 is negated because y points down.
  EXPECT_EQ(k->skeleton->scaleX, -1.0f);
  EXPECT_EQ(k->skeleton->root->scaleX, 2.0f);
  EXPECT_EQ(k->skeleton->root->rotation, -30.0f);
}

TEST_F(SkeletonInstance, SettingAnAnimationKeepsTheLastFrameOnlyWhenItMixes) {
  k->SetMix("walk", "run", 0.25f);
  k->lastFrame = 7;
  // True means that the change mixes. It does here because the instance starts on walk and a mix
  // from walk to run was just set; mixes hold in one direction only.
  EXPECT_TRUE(k->SetAnimationByName("run"));
  EXPECT_EQ(k->lastFrame, 7.0f);
  EXPECT_FALSE(k->SetAnimationByName("walk"));  // no mix from run to walk
  EXPECT_EQ(k->lastFrame, 0.0f);
  k->lastFrame = 3;
  // False also stands for an unknown name, but then nothing is changed: the last frame stays 3,
  // where a change without a mix would have put it to 0.
  EXPECT_FALSE(k->SetAnimationByName("nope"));
  EXPECT_EQ(k->lastFrame, 3.0f);
  // Track 1 was empty, so there is nothing to mix from and the result is false although the
  // animation is set, as the name read back shows.
  EXPECT_FALSE(k->SetAnimationOnTrack("run", 1));
  EXPECT_STREQ(k->GetTrackAnimationName(1), "run");
  EXPECT_STREQ(k->GetTrackAnimationName(0), "walk");
  EXPECT_FALSE(k->SetAnimationOnTrack(nullptr, 2));
  EXPECT_STREQ(k->GetTrackAnimationName(2), "");
  k->ClearTrack(1);
  // A track that was never used is accepted when clearing, and a negative one when asking for the
  // name.
  k->ClearTrack(99);
  EXPECT_STREQ(k->GetTrackAnimationName(1), "");
  EXPECT_STREQ(k->GetTrackAnimationName(-1), "");
}

TEST_F(SkeletonInstance, TrackFramesUseTheWholeGameSpeed) {
  spAnimationState_getCurrent(k->state, 0)->trackTime = 0.5f;
  const bool format = g_GameData.newFormat;
  g_GameData.newFormat = true;
  // The fraction of the speed is dropped: 59.9 counts as 59, so half a second is frame 29.5 and
  // the two seconds of run are 118 frames.
  GameClock_SetFps(&g_GameClock, 59.9);
  EXPECT_FLOAT_EQ(k->GetTrackFrame(0), 29.5f);
  EXPECT_EQ(k->GetAnimationFrames("run"), 118);
  // A speed below one becomes a whole rate of 0. Reading then gives frame 0, and setting hands
  // back its argument instead of a time.
  GameClock_SetFps(&g_GameClock, 0.5);
  EXPECT_EQ(k->GetTrackFrame(0), 0.0f);
  EXPECT_EQ(k->SetTrackFrame(0, 12), 12.0f);  // unchanged without a rate
  GameClock_SetFps(&g_GameClock, 0.0);
  // The format is global and has to be put back for later tests. From here on the rate is 30
  // again, so frame 15 is 0.5 seconds.
  g_GameData.newFormat = format;
  EXPECT_FLOAT_EQ(k->SetTrackFrame(0, 45), 0.5f);  // 45 wraps to 15 of 30
  EXPECT_TRUE(k->forcePose);
  EXPECT_FLOAT_EQ(k->GetTrackFrame(0), 15.0f);
  EXPECT_EQ(k->GetTrackFrame(3), 0.0f);
}

TEST_F(SkeletonInstance, FrameCountsAndEventFrames) {
  EXPECT_FLOAT_EQ(k->GetTrackFrameCount(nullptr, 0), 30.0f);
  EXPECT_EQ(k->GetTrackFrameCount(nullptr, -1), 0.0f);
  EXPECT_EQ(k->GetTrackFrameCount(nullptr, 4), 0.0f);
  CSprite sprite;
  // Walk lasts one second, so at the sprite's own speed of 12 it has 12 frames instead of the 30
  // counted without a sprite.
  sprite.playbackSpeed = 12;
  sprite.playbackSpeedType = 0;
  const bool format = g_GameData.newFormat;
  g_GameData.newFormat = true;
  EXPECT_FLOAT_EQ(k->GetTrackFrameCount(&sprite, 0), 12.0f);
  g_GameData.newFormat = format;
  EXPECT_EQ(k->GetAnimationFrames("run"), 60);
  // Starts at a value no call returns, which shows that the count is written on success and set to
  // 0 on failure.
  int32_t count = -1;
  float* frames = k->GetEventFrames("run", "step", &count);
  ASSERT_EQ(count, 1);
  EXPECT_FLOAT_EQ(frames[0], 45.0f);
  // The array belongs to the caller. When there are no frames the result is null.
  delete[] frames;
  // Capturing starts after the calls that succeed, so the log holds one line for each of the three
  // failing calls below, the last one from the duration.
  CaptureLog log;
  EXPECT_EQ(k->GetEventFrames("walk", "hop", &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(k->GetEventFrames("nope", "step", &count), nullptr);
  EXPECT_EQ(k->GetAnimationDuration("nope"), 0.0f);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"WARNING: Could not find event with name \"hop\" in animation \"walk\"\n",
                                                 "WARNING: Could not find animation \"nope\"\n",
                                                 "WARNING: Could not find animation \"nope\"\n"}));
}

TEST_F(SkeletonInstance, SlotColoursAndAlpha) {
  // An unknown slot reads as opaque white with alpha 1, the same as an untouched one, so a caller
  // can't tell them apart by the value.
  EXPECT_EQ(k->GetSlotColour("nope"), 0xffffffffu);
  EXPECT_EQ(k->GetSlotColour("body"), 0xffffffffu);
  EXPECT_EQ(k->GetSlotAlpha("nope"), 1.0f);
  k->SetSlotAlpha("body", 0.5f);
  k->SetSlotColour("body", 0x0000ff);
  // Red is the low byte. The top byte is ff although the alpha was set to a half: the colour call
  // leaves the alpha out, and the next line shows that it is still 0.5.
  EXPECT_EQ(k->GetSlotColour("body"), 0xff0000ffu);
  EXPECT_EQ(k->GetSlotAlpha("body"), 0.5f);
  k->SetSlotAlpha("body", 3);  // clamped
  EXPECT_EQ(k->GetSlotAlpha("body"), 1.0f);
  k->SetSlotColour("nope", 0);
}

TEST_F(SkeletonInstance, BoneDataIsTheSpritesAndBoneStateTheInstances) {
  CSpineInstance* other = CSpineInstance_New(&walker.data);
  const int32_t map = DsMap_Create();
  DsMap_AddReal(map, "x", 42);
  DsMap_AddReal(map, "angle", 7);
  // Writes the bone data shared by every instance of the sprite, which is why the other instance
  // reads the new values below. Keys the map lacks leave their values alone.
  EXPECT_TRUE(k->SetBoneData("body", map));
  EXPECT_FALSE(k->SetBoneData("nope", map));
  // No map has this id, so the call fails like the one for an unknown bone.
  EXPECT_FALSE(k->SetBoneData("body", map + 1000));
  const int32_t seen = DsMap_Create();
  ASSERT_TRUE(other->GetBoneData("body", seen));
  auto number = [](int32_t id, const char* key) {
    // The entry points into the map, so the lock is held until its value has been read. A missing
    // key gives NAN, which equals nothing and so fails any comparison with a number.
    DsMutexHold hold;
    RValue k;
    RValue_SetString(&k, key);
    const DsMapEntry* e = DsMap_GetById(id)->Find(&k);
    RValue_Release(&k);
    return e ? RValue_AsReal(&e->value) : NAN;
  };
  EXPECT_EQ(number(seen, "x"), 42);
  EXPECT_EQ(number(seen, "angle"), 7);
  EXPECT_EQ(number(seen, "y"), 3);  // kept
  EXPECT_EQ(number(seen, "length"), 5);
  // The other instance's bones have their own values and take up the changed data when they are
  // set to the setup pose.
  spSkeleton_setBonesToSetupPose(other->skeleton);
  EXPECT_EQ(spSkeleton_findBone(other->skeleton, "body")->x, 42.0f);
  DsMap_AddReal(map, "yscale", 2);
  // The state goes to the bones of this instance alone, so the other one keeps its y scale of 1.
  EXPECT_TRUE(k->SetBoneState("body", map));
  EXPECT_EQ(spSkeleton_findBone(k->skeleton, "body")->scaleY, 2.0f);
  EXPECT_EQ(spSkeleton_findBone(other->skeleton, "body")->scaleY, 1.0f);
  k->Pose(nullptr, nullptr, 1, 0, 0, 1, 1, 0);
  ASSERT_TRUE(k->GetBoneState("root", seen));
  EXPECT_TRUE(std::isnan(number(seen, "parent")));  // no key for the root
  ASSERT_TRUE(k->GetBoneState("body", seen));
  EXPECT_EQ(number(seen, "worldX"), spSkeleton_findBone(k->skeleton, "body")->worldX);
  CSpineInstance_Delete(other);
  DsMap_FreeAll();
}

// Without a current skin the other skins are asked, then the attachments made here.
TEST_F(SkeletonInstance, SlotAttachmentsComeFromEverySkinAndTheCreatedOnes) {
  spSkeleton_setSkinByName(k->skeleton, nullptr);
  EXPECT_STREQ(k->GetSkinName(), "");
  k->SetSlotAttachment("head", "hat", false);
  EXPECT_STREQ(k->GetSlotAttachmentName("head"), "hat");
  k->SetSlotAttachment("head", "hat", true);  // created only: none of that name, nothing changes
  EXPECT_STREQ(k->GetSlotAttachmentName("head"), "hat");
  const float white[4] = {1, 1, 1, 1};
  k->AddRegionAttachment("patch", "p", 0, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, white);
  k->SetSlotAttachment("body", "patch", false);
  EXPECT_STREQ(k->GetSlotAttachmentName("body"), "patch");
  EXPECT_STREQ(k->FindAttachment("head", "hat"), "hat");
  // An attachment made here is not tied to a slot: patch was put on body but is found for head as
  // well.
  EXPECT_STREQ(k->FindAttachment("head", "patch"), "patch");
  EXPECT_EQ(k->FindAttachment("head", "nope"), nullptr);
  k->SetSlotAttachment("head", nullptr, false);
  EXPECT_STREQ(k->GetSlotAttachmentName("head"), "");
  EXPECT_STREQ(k->GetSlotAttachmentName("nope"), "");
  k->SetSkin("fancy");
  EXPECT_STREQ(k->GetSkinName(), "fancy");
  k->SetSkin("nope");
  EXPECT_STREQ(k->GetSkinName(), "fancy");
  // Null selects the default skin, unlike the runtime call at the top of this test, which leaves
  // no skin at all.
  k->SetSkin(nullptr);
  EXPECT_STREQ(k->GetSkinName(), "default");
}

TEST_F(SkeletonInstance, AttachmentsFromBitmapFramesTakeTheTrimmedSize) {
  const std::vector<uint8_t> pixels(16 * 16 * 4, 0xff);
  const int32_t texture = TextureTable_CreateFromPixels(16, 16, pixels.data(), (int)pixels.size());
  TexturePageEntry entry = {2, 4, 3, 5, 1, 2, 3, 5, 6, 8, (int16_t)texture};  // trimmed from 6 x 8
  TexturePageEntry* entries[1] = {&entry};
  CSprite sprite;
  sprite.name = "trimmed";
  sprite.frameCount = 1;
  sprite.pageEntries = entries;
  sprite.pageEntryCount = 1;
  CaptureLog log;
  // Frame 3 of a sprite with a single frame still uses its only entry. The cropped sprite gets a
  // warning but the attachment is made, while the empty sprite below is refused.
  k->CreateAttachmentFromSprite("bit", &sprite, 3, 0x00ff00, 10, 20, 1, 1, 0, 0.5f);
  CSprite empty;
  empty.name = "empty";
  k->CreateAttachmentFromSprite("none", &empty, 0, 0, 0, 0, 1, 1, 0, 1);
  sprite.pageEntries = nullptr;  // not the sprite's to free
  // The names are literals and are taken away for the same reason, before the sprites are
  // destroyed.
  sprite.name = empty.name = nullptr;
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "WARNING: Sprite 'trimmed' is cropped, sprites used by Spine must be uncropped\n",
                           "ERROR: Sprite 'empty' is not valid for use as an attachment\n"}));
  ASSERT_EQ(k->createdAttachments.size(), 1u);
  const spRegionAttachment* a = k->createdAttachments[0];
  EXPECT_EQ(a->width, 3.0f);
  EXPECT_EQ(a->height, 5.0f);
  // The position is the given origin less the trim offset: 10 - 1 = 9 across and 20 - 2 = 18 down.
  EXPECT_EQ(a->x, 9.0f);
  EXPECT_EQ(a->y, 18.0f);
  EXPECT_EQ(a->color.g, 1.0f);
  EXPECT_EQ(a->color.a, 0.5f);
  const auto* region = static_cast<const spAtlasRegion*>(a->rendererObject);
  // The texture is 16 pixels wide and high. The entry starts at x 2, giving 2/16, and ends at y 4
  // + 5 = 9, giving 9/16.
  EXPECT_FLOAT_EQ(region->u, 2.0f / 16);
  EXPECT_FLOAT_EQ(region->v2, 9.0f / 16);
  // Deleted early to show that the attachment does not own the sprite's texture. k is then cleared
  // so that TearDown does not delete it a second time.
  CSpineInstance_Delete(k);
  k = nullptr;
  EXPECT_TRUE(TextureTable_IsValid(texture));
  TextureTable_Free(texture);
}

TEST_F(SkeletonInstance, ACopyTakesTrackZeroSkinAttachmentsAndMixes) {
  k->SetAnimationByName("run");
  // Present only to show that tracks other than 0 are left behind.
  k->SetAnimationOnTrack("walk", 1);
  k->SetSkin("fancy");
  const float white[4] = {1, 1, 1, 1};
  k->AddRegionAttachment("patch", "p", 0, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0, white);
  k->SetSlotAttachment("head", "patch", true);
  k->SetMix("run", "walk", 0.5f);
  k->drawCollision = true;
  k->Pose(nullptr, nullptr, 12, 30, 40, 2, 1, 15);
  CSpineInstance* copy = CSpineInstance_New(nullptr);
  copy->CopyFrom(k);
  EXPECT_STREQ(copy->GetTrackAnimationName(0), "run");
  EXPECT_STREQ(copy->GetTrackAnimationName(1), "");
  EXPECT_STREQ(copy->GetSkinName(), "fancy");
  EXPECT_STREQ(copy->GetSlotAttachmentName("head"), "patch");
  // The copy has an attachment object of its own, so deleting either instance leaves the other's
  // intact.
  EXPECT_NE(copy->createdAttachments[0], k->createdAttachments[0]);
  EXPECT_TRUE(copy->SetAnimationByName("walk"));  // the mix came along
  // The change to walk mixes, so it keeps the last frame, which came from the source's pose at
  // frame 12.
  EXPECT_EQ(copy->lastFrame, 12.0f);
  EXPECT_TRUE(copy->drawCollision);
  EXPECT_EQ(copy->skeleton->x, 30.0f);
  EXPECT_EQ(copy->skeleton->root->rotation, -15.0f);
  EXPECT_EQ(copy->stepDirection, 0);
  CSpineInstance_Delete(copy);
}

// A played game: the object's "other" events 58 (animation update) and 59 (animation event).
class SkeletonGame : public game_run_test::GameRun {
 protected:
  void TearDown() override {
    GameRun::TearDown();
    spBone_setYDown(false);
  }

  // Starts a one-room game whose single instance has both events and returns that instance, or
  // null if it is missing. The trace is cleared last, so a test sees only the events it causes.
  CInstance* Start() {
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(Load(".game name=t format=1\n" + WalkerSprite("w", 2, "walker_red.png") +
                     ".object o sprite=0\n.event other animationupdate\n.event other animationevent\n"
                     ".room r0\n.instance o x=0 y=0 id=100001\n"));
    Run_Start();
    ClearTrace();
    return InstanceMap_Find(100001);
  }
};

TEST_F(SkeletonGame, UserEventsReachTheCurrentInstanceOncePerCrossing) {
  CInstance* inst = Start();
  ASSERT_NE(inst, nullptr);
  CSpineInstance* k = CInstance_GetSkeleton(inst);
  ASSERT_NE(k, nullptr);
  std::vector<std::string> seen;
  On("Object_o_Other_59", [&](CInstance*) {
    DsMutexHold hold;
    // The map lives only while the event runs: afterwards the event's data is -1 and the number of
    // live maps is what it was before.
    CDS_Map* map = DsMap_GetById(g_CurrentEvent.data);
    ASSERT_NE(map, nullptr);
    std::string line;
    for (const char* key : {"name", "track", "integer", "float", "string"}) {
      RValue kv;
      RValue_SetString(&kv, key);
      const DsMapEntry* e = map->Find(&kv);
      RValue_Release(&kv);
      ASSERT_NE(e, nullptr) << key;
      line += RValue_Kind(&e->value) == VALUE_STRING ? std::string(e->value.str->text)
                                                     : std::to_string(RValue_AsReal(&e->value));
      line += " ";
    }
    seen.push_back(line);
  });
  const int32_t maps = DsMap_CountLive();
  for (float frame = 0; frame <= 70; frame += 5) k->Pose(nullptr, nullptr, frame, 0, 0, 1, 1, 0);
  EXPECT_TRUE(seen.empty());  // no current instance: nothing performed, no map made
  EXPECT_EQ(DsMap_CountLive(), maps);
  g_CurrentSkeletonInstance = inst;
  // The first pass left the track at frame 70. The last frame, direction and both track times are
  // put back so that the second pass crosses the same events again from the start.
  k->lastFrame = 0;
  k->stepDirection = 0;
  spAnimationState_getCurrent(k->state, 0)->trackTime = 0;
  spAnimationState_getCurrent(k->state, 0)->lastAppliedTime = -1;
  for (float frame = 5; frame <= 70; frame += 5) k->Pose(nullptr, nullptr, frame, 0, 0, 1, 1, 0);
  g_CurrentSkeletonInstance = nullptr;
  const std::string step = "step 0.000000 3.000000 1.500000 left ";
  // Walk repeats every 30 frames, so its step at frame 15 comes again at 45; the next one, at 75,
  // is not reached.
  EXPECT_EQ(seen, (std::vector<std::string>{step, step}));  // at frames 15 and 45 of 0..70
  EXPECT_EQ(g_CurrentEvent.data, -1);
  EXPECT_EQ(DsMap_CountLive(), maps);
  // The update event goes to the owner passed to the pose, which is null here, whereas the
  // animation event goes to the current instance.
  for (const std::string& line : Trace()) EXPECT_EQ(line.find("Other_58"), std::string::npos);
}

// With an owner an unchanged pose runs only event 58, then the world transform and bounds.
TEST_F(SkeletonGame, AnOwnersUnchangedPoseRunsOnlyTheUpdateEvent) {
  CInstance* inst = Start();
  CSpineInstance* k = CInstance_GetSkeleton(inst);
  ASSERT_NE(k, nullptr);
  spBone* body = spSkeleton_findBone(k->skeleton, "body");
  On("Object_o_Other_58", [&](CInstance*) { body->rotation = 45; });
  k->Pose(inst, nullptr, 10, 0, 0, 1, 1, 0);
  k->Pose(inst, nullptr, 11, 0, 0, 1, 1, 0);
  const float time = spAnimationState_getCurrent(k->state, 0)->trackTime;
  // Clears what the handler set in the earlier poses, so the 45 degrees can only come back if the
  // event runs again.
  body->rotation = 0;
  ClearTrace();
  k->Pose(inst, nullptr, 11, 0, 0, 1, 1, 0);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"Object_o_Other_58 100001"}));
  EXPECT_EQ(spAnimationState_getCurrent(k->state, 0)->trackTime, time);
  // The angle set in the handler shows up in the world rotation, so the world transform is
  // computed after the event.
  EXPECT_NEAR(spBone_getWorldRotationX(body), -45.0f, 1e-3);  // y down mirrors the angle
}

}  // namespace

}  // namespace skeleton_instance_test
