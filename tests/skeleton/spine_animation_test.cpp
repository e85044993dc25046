// Animations applied to a skeleton, the animation state's tracks, mixes and listener, and the
// constraints. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "skeleton/spine_support.h"

namespace {

// Bone "b" (setup rotation 10) under the root; "upper" and "lower" form an arm of two 10-long
// bones along x that the IK constraint "arm" bends towards the bone "target".
const char* const kSkeleton = R"({
  "skeleton": { "hash": "anim", "spine": "3.8.99" },
  "bones": [
    { "name": "root" },
    { "name": "b", "parent": "root", "x": 3, "y": 4, "rotation": 10 },
    { "name": "upper", "parent": "root", "length": 10 },
    { "name": "lower", "parent": "upper", "x": 10, "length": 10 },
    { "name": "target", "parent": "root", "x": 10, "y": 10 },
    { "name": "single", "parent": "root", "y": -20, "length": 5 },
    { "name": "aim", "parent": "root", "x": 5, "y": -15 }
  ],
  "slots": [ { "name": "s", "bone": "b", "color": "ffffffff" } ],
  "ik": [
    { "name": "arm", "bones": [ "upper", "lower" ], "target": "target" },
    { "name": "point", "order": 1, "bones": [ "single" ], "target": "aim" }
  ],
  "events": { "e": {} },
  "animations": {
    "curves": { "bones": { "b": { "rotate": [
      { "time": 0, "angle": 0 }, { "time": 1, "angle": 40, "curve": "stepped" },
      { "time": 2, "angle": 100, "curve": [ 0, 1, 1, 1 ] }, { "time": 4, "angle": 20 } ] } } },
    "setup": { "bones": { "b": {
      "rotate": [ { "time": 0, "angle": 0 }, { "time": 1, "angle": 90 } ],
      "translate": [ { "time": 0 }, { "time": 1, "x": 5, "y": -2 } ],
      "scale": [ { "time": 0 }, { "time": 1, "x": 2, "y": 3 } ],
      "shear": [ { "time": 0 }, { "time": 1, "x": 15, "y": 0 } ] } },
      "slots": { "s": { "color": [ { "time": 0, "color": "ffffffff" }, { "time": 1, "color": "00000000" } ] } } },
    "loop": {
      "bones": { "b": { "rotate": [ { "time": 0 }, { "time": 1, "angle": 30 } ] } },
      "events": [ { "time": 0, "name": "e", "int": 0 }, { "time": 0.5, "name": "e", "int": 1 },
                  { "time": 1, "name": "e", "int": 2 } ] },
    "twenty": { "bones": { "b": { "rotate": [ { "time": 0, "angle": 20 } ] } } },
    "sixty": { "bones": { "b": { "rotate": [ { "time": 0, "angle": 60 } ] } } },
    "near": { "bones": { "b": { "rotate": [ { "time": 0, "angle": 170 } ] } } },
    "far": { "bones": { "b": { "rotate": [ { "time": 0, "angle": -170 } ] } } },
    "spin": { "bones": { "b": { "rotate": [ { "time": 0, "angle": 0 }, { "time": 1, "angle": 360 } ] } } }
  }
})";

struct AnimFixture {
  spSkeletonJson* json = spSkeletonJson_create(nullptr);
  spSkeletonData* data = nullptr;
  spSkeleton* skeleton = nullptr;
  spAnimationStateData* stateData = nullptr;
  spAnimationState* state = nullptr;

  AnimFixture() {
    data = spSkeletonJson_readSkeletonData(json, kSkeleton);
    EXPECT_NE(data, nullptr) << json->error;
    if (!data) return;
    skeleton = spSkeleton_create(data);
    stateData = spAnimationStateData_create(data);
    state = spAnimationState_create(stateData);
  }
  ~AnimFixture() {
    spAnimationState_dispose(state);
    spAnimationStateData_dispose(stateData);
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(json);
  }
  spBone* Bone(const char* name) { return spSkeleton_findBone(skeleton, name); }
  spAnimation* Animation(const char* name) { return spSkeletonData_findAnimation(data, name); }
};

// What the listener saw: type and, for user events, the event's int.
struct Heard {
  spEventType type;
  int32_t track;
  int32_t value;
};
std::vector<Heard> s_Heard;

void Listen(spAnimationState*, spEventType type, spTrackEntry* entry, spEvent* event) {
  s_Heard.push_back({type, entry->trackIndex, event ? event->intValue : -1});
}

int32_t CountHeard(spEventType type, int32_t value = -1) {
  int32_t n = 0;
  for (const Heard& h : s_Heard) n += h.type == type && h.value == value;
  return n;
}

TEST(SpineAnimation, CurvesAtChosenTimes) {
  AnimFixture f;
  ASSERT_TRUE(f.data);
  // linear between 0 and 40; held at 40 by the step; the Bezier [0, 1, 1, 1] from 100 to 20:
  // x(s) = 3s^2 - 2s^3, y(s) = 1 - (1 - s)^3, so s = 0.5 lies at t = 0.5 with y = 0.875, and
  // s = 0.25 at t = 0.15625 with y = 0.578125
  struct Case {
    float time, rotation;
  } cases[] = {{0, 10}, {0.25f, 20}, {1, 50}, {1.5f, 50}, {1.999f, 50}, {2, 110},
               {2.3125f, 110 - 80 * 0.578125f}, {3, 110 - 80 * 0.875f}, {4, 30}, {9, 30}};
  spBone* b = f.Bone("b");
  for (const Case& c : cases) {
    spAnimation_apply(f.Animation("curves"), f.skeleton, -1, c.time, false, nullptr, 1, SP_MIX_BLEND_SETUP);
    EXPECT_NEAR(b->rotation, c.rotation, 1e-3) << "at " << c.time;
  }
  spCurve ease{SP_CURVE_BEZIER, 0, 1, 1, 1};
  EXPECT_NEAR(spCurve_getPercent(&ease, 0), 0, 1e-6);
  EXPECT_NEAR(spCurve_getPercent(&ease, 1), 1, 1e-6);
}

TEST(SpineAnimation, FirstKeysHoldingTheSetupLeaveTheSetupPose) {
  AnimFixture f;
  ASSERT_TRUE(f.data);
  spAnimation_apply(f.Animation("setup"), f.skeleton, -1, 0, false, nullptr, 1, SP_MIX_BLEND_SETUP);
  spBone* b = f.Bone("b");
  EXPECT_FLOAT_EQ(b->rotation, 10);
  EXPECT_FLOAT_EQ(b->x, 3);
  EXPECT_FLOAT_EQ(b->y, 4);
  EXPECT_FLOAT_EQ(b->scaleX, 1);
  EXPECT_FLOAT_EQ(b->scaleY, 1);
  EXPECT_FLOAT_EQ(b->shearX, 0);
  EXPECT_FLOAT_EQ(f.skeleton->slots[0]->color.a, 1);
  // and half-way: offsets added, scales multiplied, colour absolute
  spAnimation_apply(f.Animation("setup"), f.skeleton, -1, 0.5f, false, nullptr, 1, SP_MIX_BLEND_SETUP);
  EXPECT_FLOAT_EQ(b->rotation, 55);
  EXPECT_FLOAT_EQ(b->x, 5.5f);
  EXPECT_FLOAT_EQ(b->y, 3);
  EXPECT_FLOAT_EQ(b->scaleX, 1.5f);
  EXPECT_FLOAT_EQ(b->scaleY, 2);
  EXPECT_FLOAT_EQ(b->shearX, 7.5f);
  EXPECT_FLOAT_EQ(f.skeleton->slots[0]->color.r, 0.5f);
}

TEST(SpineAnimationState, SplitUpdatesPoseLikeOneUpdate) {
  AnimFixture one, split;
  ASSERT_TRUE(one.data);
  std::mt19937 random(79);
  std::uniform_real_distribution<float> step(0, 1.5f);
  for (int32_t round = 0; round < 50; ++round) {
    for (AnimFixture* f : {&one, &split}) {
      spAnimationState_setAnimation(f->state, 0, f->Animation("curves"), true);
      spAnimationState_setAnimation(f->state, 1, f->Animation("setup"), false);
    }
    float a = step(random), b = step(random);
    spAnimationState_update(one.state, a + b);
    spAnimationState_update(split.state, a);
    spAnimationState_update(split.state, b);
    for (AnimFixture* f : {&one, &split}) {
      spAnimationState_apply(f->state, f->skeleton);
      spSkeleton_updateWorldTransform(f->skeleton);
    }
    for (size_t i = 0; i < one.skeleton->bones.size(); ++i) {
      const spBone* x = one.skeleton->bones[i];
      const spBone* y = split.skeleton->bones[i];
      EXPECT_NEAR(x->rotation, y->rotation, 1e-5) << a << " + " << b;
      EXPECT_NEAR(x->a, y->a, 1e-5);
      EXPECT_NEAR(x->worldX, y->worldX, 1e-5);
      EXPECT_NEAR(x->worldY, y->worldY, 1e-5);
    }
  }
}

TEST(SpineAnimationState, LoopEventsFireOncePerLoop) {
  for (bool smallSteps : {true, false}) {
    AnimFixture f;
    ASSERT_TRUE(f.data);
    s_Heard.clear();
    f.state->listener = Listen;
    spAnimationState_setAnimation(f.state, 0, f.Animation("loop"), true);
    if (smallSteps) {
      spAnimationState_apply(f.state, f.skeleton);
      for (int32_t i = 0; i < 295; ++i) {
        spAnimationState_update(f.state, 0.01f);
        spAnimationState_apply(f.state, f.skeleton);
      }
    } else {
      spAnimationState_update(f.state, 2.95f);
      spAnimationState_apply(f.state, f.skeleton);
    }
    // over 2.95 s: the start key at 0, 1 and 2, the middle at 0.5, 1.5 and 2.5, the end at 1 and 2
    EXPECT_EQ(CountHeard(SP_ANIMATION_EVENT, 0), 3) << smallSteps;
    EXPECT_EQ(CountHeard(SP_ANIMATION_EVENT, 1), 3) << smallSteps;
    EXPECT_EQ(CountHeard(SP_ANIMATION_EVENT, 2), 2) << smallSteps;
    EXPECT_EQ(CountHeard(SP_ANIMATION_COMPLETE), 2) << smallSteps;
    EXPECT_EQ(CountHeard(SP_ANIMATION_START), 1);
    // in time order: each loop's end key before the next loop's start key
    std::vector<int32_t> order;
    for (const Heard& h : s_Heard)
      if (h.type == SP_ANIMATION_EVENT) order.push_back(h.value);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0, 1})) << smallSteps;
  }
}

TEST(SpineAnimationState, MixingBetweenTwoRotations) {
  AnimFixture f;
  ASSERT_TRUE(f.data);
  s_Heard.clear();
  f.state->listener = Listen;
  spAnimationStateData_setMixByName(f.stateData, "twenty", "sixty", 0.2f);
  spAnimationStateData_setMixByName(f.stateData, "twenty", "nothing", 0.5f);  // unknown: ignored
  EXPECT_EQ(f.stateData->mixes.size(), 1u);
  spTrackEntry* first = spAnimationState_setAnimation(f.state, 0, f.Animation("twenty"), true);
  EXPECT_EQ(first->mixDuration, 0);
  spAnimationState_update(f.state, 0.1f);
  spAnimationState_apply(f.state, f.skeleton);
  spBone* b = f.Bone("b");
  EXPECT_FLOAT_EQ(b->rotation, 30);
  spTrackEntry* second = spAnimationState_setAnimation(f.state, 0, f.Animation("sixty"), true);
  EXPECT_FLOAT_EQ(second->mixDuration, 0.2f);
  EXPECT_EQ(second->animation, f.Animation("sixty"));
  EXPECT_EQ(second->trackIndex, 0);
  EXPECT_EQ(CountHeard(SP_ANIMATION_INTERRUPT), 1);
  EXPECT_EQ(CountHeard(SP_ANIMATION_END), 0);
  spAnimationState_update(f.state, 0.1f);
  spAnimationState_apply(f.state, f.skeleton);
  EXPECT_NEAR(b->rotation, (30 + 70) / 2.0f, 1e-4);  // half-way between 10 + 20 and 10 + 60
  EXPECT_FLOAT_EQ(second->trackTime, 0.1f);
  spAnimationState_update(f.state, 0.15f);
  EXPECT_EQ(CountHeard(SP_ANIMATION_END), 1);  // the mix is over: the old entry goes
  EXPECT_EQ(CountHeard(SP_ANIMATION_DISPOSE), 1);
  spAnimationState_apply(f.state, f.skeleton);
  EXPECT_FLOAT_EQ(b->rotation, 70);
  // no mix set from sixty back to twenty: 0, and the old entry ends at once
  spTrackEntry* third = spAnimationState_setAnimation(f.state, 0, f.Animation("twenty"), true);
  EXPECT_EQ(third->mixDuration, 0);
  EXPECT_EQ(CountHeard(SP_ANIMATION_END), 2);
  // clearing the track ends it and it is no longer applied
  s_Heard.clear();
  spAnimationState_clearTrack(f.state, 0);
  EXPECT_EQ(CountHeard(SP_ANIMATION_END), 1);
  EXPECT_EQ(CountHeard(SP_ANIMATION_DISPOSE), 1);
  EXPECT_EQ(spAnimationState_getCurrent(f.state, 0), nullptr);
  b->rotation = 5;
  spAnimationState_update(f.state, 0.1f);
  spAnimationState_apply(f.state, f.skeleton);
  EXPECT_FLOAT_EQ(b->rotation, 5);
  // refused: unknown animation, negative or runaway track
  EXPECT_EQ(spAnimationState_setAnimationByName(f.state, 0, "nothing", true), nullptr);
  EXPECT_EQ(spAnimationState_setAnimation(f.state, -1, f.Animation("twenty"), true), nullptr);
  EXPECT_EQ(spAnimationState_setAnimation(f.state, 1 << 30, f.Animation("twenty"), true), nullptr);
  spAnimationState_clearTrack(f.state, 99);  // nothing there: nothing happens
}

TEST(SpineAnimationState, RotationsMixTheShortWayAndKeepTheirWay) {
  auto same = [](float degrees, float expected) { return std::fabs(std::remainder(degrees - expected, 360.0f)) < 1e-3f; };
  for (int32_t track : {0, 1}) {  // track 0 from the setup pose, track 1 over the (empty) track below
    AnimFixture f;
    ASSERT_TRUE(f.data);
    spBone* b = f.Bone("b");
    // from 180 to -160: half-way through the 20 degrees between them, not round through 10
    spAnimationStateData_setMixByName(f.stateData, "near", "far", 0.2f);
    spAnimationState_setAnimationByName(f.state, track, "near", true);
    spAnimationState_setAnimationByName(f.state, track, "far", true);
    spAnimationState_update(f.state, 0.1f);
    spAnimationState_apply(f.state, f.skeleton);
    EXPECT_TRUE(same(b->rotation, 190)) << track << ": " << b->rotation;
    // The old pose spins a full turn a second while mixing over a second into 30: the way from
    // 10 + 360 t to 30 starts as +20 and keeps shrinking past -180 instead of flipping to the
    // short way, so the bone sits at (10 + 360 t) + (20 - 360 t) t throughout.
    spAnimationStateData_setMixByName(f.stateData, "spin", "twenty", 1);
    spAnimationState_setAnimationByName(f.state, track, "spin", false);
    spAnimationState_setAnimationByName(f.state, track, "twenty", true);
    for (int32_t step = 0; step < 10; ++step) {
      spTrackEntry* entry = spAnimationState_getCurrent(f.state, track);
      ASSERT_NE(entry->mixingFrom, nullptr) << step;
      float t = entry->mixTime;
      spAnimationState_apply(f.state, f.skeleton);
      EXPECT_TRUE(same(b->rotation, 10 + 360 * t + (20 - 360 * t) * t)) << track << " at " << t << ": " << b->rotation;
      spAnimationState_update(f.state, 0.1f);
    }
    spAnimationState_apply(f.state, f.skeleton);
    EXPECT_TRUE(same(b->rotation, 30)) << track << ": " << b->rotation;
  }
}

TEST(SpineAnimationState, AMixInterruptedGoesOnUnderTheNextOne) {
  for (int32_t track : {0, 1}) {
    AnimFixture f;
    ASSERT_TRUE(f.data);
    s_Heard.clear();
    f.state->listener = Listen;
    spBone* b = f.Bone("b");
    spAnimationStateData_setMixByName(f.stateData, "twenty", "sixty", 0.2f);
    spAnimationStateData_setMixByName(f.stateData, "sixty", "near", 0.2f);
    spAnimationState_setAnimationByName(f.state, track, "twenty", true);
    spAnimationState_update(f.state, 0.1f);
    spAnimationState_setAnimationByName(f.state, track, "sixty", true);
    spAnimationState_update(f.state, 0.1f);
    spAnimationState_apply(f.state, f.skeleton);
    EXPECT_NEAR(b->rotation, 50, 1e-3) << track;
    // no jump to 70 when the half-done mix is interrupted: it goes on under the new one
    spAnimationState_setAnimationByName(f.state, track, "near", true);
    spAnimationState_apply(f.state, f.skeleton);
    EXPECT_NEAR(b->rotation, 50, 1e-3) << track;
    EXPECT_EQ(CountHeard(SP_ANIMATION_END), 0) << track;
    // the older mix at 0.75 gives 60, the newer at 0.25 a quarter of the way on to 180
    spAnimationState_update(f.state, 0.05f);
    spAnimationState_apply(f.state, f.skeleton);
    EXPECT_NEAR(b->rotation, 90, 1e-3) << track;
    // the older mix is over: "twenty" ends, the rest mixes from 70
    spAnimationState_update(f.state, 0.05f);
    EXPECT_EQ(CountHeard(SP_ANIMATION_END), 1) << track;
    spAnimationState_apply(f.state, f.skeleton);
    EXPECT_NEAR(b->rotation, 125, 1e-3) << track;
    spAnimationState_update(f.state, 0.1f);
    EXPECT_EQ(CountHeard(SP_ANIMATION_END), 2) << track;
    EXPECT_EQ(CountHeard(SP_ANIMATION_DISPOSE), 2) << track;
  }
  // switching every frame keeps at most eight entries mixing under the newest
  AnimFixture f;
  ASSERT_TRUE(f.data);
  s_Heard.clear();
  f.state->listener = Listen;
  f.stateData->defaultMix = 1;
  for (int32_t i = 0; i < 12; ++i) spAnimationState_setAnimationByName(f.state, 0, i % 2 ? "sixty" : "twenty", true);
  int32_t depth = 0;
  for (spTrackEntry* e = spAnimationState_getCurrent(f.state, 0); e->mixingFrom; e = e->mixingFrom) ++depth;
  EXPECT_EQ(depth, 8);
  EXPECT_EQ(CountHeard(SP_ANIMATION_END), 3);
  spAnimationState_clearTrack(f.state, 0);
  EXPECT_EQ(CountHeard(SP_ANIMATION_DISPOSE), 12);
}

TEST(SpineAnimationState, EventsOfAnEntryMixingOutBelowItsThreshold) {
  struct Case {
    float threshold;
    int32_t start, middle, end;  // reports of the keys at 0, 0.5 and 1 after the switch
  } cases[] = {{0, 0, 0, 0}, {0.5f, 0, 1, 0}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    AnimFixture f;
    ASSERT_TRUE(f.data);
    f.state->listener = Listen;
    spAnimationStateData_setMixByName(f.stateData, "loop", "twenty", 1);
    spTrackEntry* loop = spAnimationState_setAnimationByName(f.state, 0, "loop", true);
    loop->eventThreshold = c.threshold;
    spAnimationState_update(f.state, 0.2f);
    spAnimationState_apply(f.state, f.skeleton);
    spAnimationState_setAnimationByName(f.state, 0, "twenty", true);
    s_Heard.clear();
    // the old entry's time runs 0.3 .. 1.1 while mixing 0.1 .. 0.9, then the mix is over
    for (int32_t step = 0; step < 12; ++step) {
      spAnimationState_update(f.state, 0.1f);
      spAnimationState_apply(f.state, f.skeleton);
    }
    EXPECT_EQ(CountHeard(SP_ANIMATION_EVENT, 0), c.start) << c.threshold;
    EXPECT_EQ(CountHeard(SP_ANIMATION_EVENT, 1), c.middle) << c.threshold;
    EXPECT_EQ(CountHeard(SP_ANIMATION_EVENT, 2), c.end) << c.threshold;
    EXPECT_EQ(CountHeard(SP_ANIMATION_END), 1) << c.threshold;
  }
}

TEST(SpineConstraint, TwoBoneIkReachesOrPointsAtTheTarget) {
  struct Case {
    float targetX, targetY;
    bool bendPositive;
    float upper, lower;  // world rotations in degrees
  } cases[] = {
      // reachable at (10, 10): the 10-10-sqrt(200) triangle bends 45 degrees at the base
      {10, 10, true, 0, 90},
      {10, 10, false, 90, 0},
      // out of reach: both point at it
      {0, 40, true, 90, 90},
      {-30, 0, true, 180, 180},
  };
  for (const Case& c : cases) {
    AnimFixture f;
    ASSERT_TRUE(f.data);
    f.Bone("target")->x = c.targetX;
    f.Bone("target")->y = c.targetY;
    f.skeleton->ikConstraints[0]->bendDirection = c.bendPositive ? 1 : -1;
    spSkeleton_updateWorldTransform(f.skeleton);
    auto angle = [](float degrees) { return std::remainder(degrees, 360.0f); };
    EXPECT_NEAR(angle(spBone_getWorldRotationX(f.Bone("upper")) - c.upper), 0, 1e-3) << c.targetX << "," << c.targetY;
    EXPECT_NEAR(angle(spBone_getWorldRotationX(f.Bone("lower")) - c.lower), 0, 1e-3) << c.targetX << "," << c.targetY;
  }
  // the single-bone constraint turns "single" at (0, -20) towards (5, -15): 45 degrees
  AnimFixture f;
  ASSERT_TRUE(f.data);
  spSkeleton_updateWorldTransform(f.skeleton);
  EXPECT_NEAR(spBone_getWorldRotationX(f.Bone("single")), 45, 1e-3);
  // half the mix: half the turn
  f.skeleton->ikConstraints[1]->mix = 0.5f;
  spSkeleton_updateWorldTransform(f.skeleton);
  EXPECT_NEAR(spBone_getWorldRotationX(f.Bone("single")), 22.5f, 1e-3);
}

// A follower pulled to a target turned 30 degrees, scaled 2 at (5, 5); slot "s1" switches
// between two points and the draw order swaps "s1" behind "s0".
const char* const kSlotsAndTransform = R"({
  "skeleton": { "hash": "tc", "spine": "3.8.99" },
  "bones": [
    { "name": "root" },
    { "name": "follower", "parent": "root" },
    { "name": "target", "parent": "root", "x": 5, "y": 5, "rotation": 30, "scaleX": 2 }
  ],
  "slots": [ { "name": "s0", "bone": "root", "attachment": "box" },
             { "name": "s1", "bone": "root", "attachment": "p" } ],
  "skins": [ { "name": "default", "attachments": { "s1": {
    "p": { "type": "point", "x": 1 }, "q": { "type": "point", "x": 2 } },
    "s0": { "box": { "type": "boundingbox", "vertexCount": 2, "vertices": [ 0, 0, 4, 0 ] } } } } ],
  "transform": [ { "name": "pull", "bones": [ "follower" ], "target": "target" } ],
  "animations": {
    "swap": {
      "slots": { "s1": { "attachment": [ { "time": 0.5, "name": "q" }, { "time": 1, "name": null } ] } },
      "drawOrder": [ { "time": 0.5, "offsets": [ { "slot": "s1", "offset": -1 } ] }, { "time": 1 } ],
      "deform": { "default": { "s0": { "box": [ { "time": 0 },
        { "time": 1, "offset": 2, "vertices": [ 2, 6 ] } ] } } },
      "transform": { "pull": [ { "time": 0, "rotateMix": 0.5, "translateMix": 0.5, "scaleMix": 0, "shearMix": 0 } ] }
    }
  }
})";

TEST(SpineConstraint, TransformConstraintPullsTowardsItsTarget) {
  spSkeletonJson* json = spSkeletonJson_create(nullptr);
  spSkeletonData* data = spSkeletonJson_readSkeletonData(json, kSlotsAndTransform);
  ASSERT_NE(data, nullptr) << json->error;
  spSkeleton* skeleton = spSkeleton_create(data);
  spSkeleton_updateWorldTransform(skeleton);
  spBone* follower = spSkeleton_findBone(skeleton, "follower");
  EXPECT_NEAR(spBone_getWorldRotationX(follower), 30, 1e-3);
  EXPECT_NEAR(spBone_getWorldScaleX(follower), 2, 1e-4);
  EXPECT_NEAR(spBone_getWorldScaleY(follower), 1, 1e-4);
  EXPECT_NEAR(follower->worldX, 5, 1e-4);
  EXPECT_NEAR(follower->worldY, 5, 1e-4);
  // the animation halves the rotate and translate mixes and turns scale off
  spAnimation* swap = spSkeletonData_findAnimation(data, "swap");
  spAnimation_apply(swap, skeleton, -1, 0.25f, false, nullptr, 1, SP_MIX_BLEND_SETUP);
  spSkeleton_updateWorldTransform(skeleton);
  EXPECT_NEAR(spBone_getWorldRotationX(follower), 15, 1e-3);
  EXPECT_NEAR(spBone_getWorldScaleX(follower), 1, 1e-4);
  EXPECT_NEAR(follower->worldX, 2.5f, 1e-4);
  spSkeleton_setBonesToSetupPose(skeleton);
  EXPECT_EQ(skeleton->transformConstraints[0]->rotateMix, 1);
  // the follower turned 10 by itself: absolute modes take it to 30, relative ones to 10 + 30;
  // both place it at (5, 5) and scale it by 2 (relative: 1 x (1 + (2 - 1)))
  struct Mode {
    bool local, relative;
    float rotation;
  } modes[] = {{false, false, 30}, {false, true, 40}, {true, false, 30}, {true, true, 40}};
  for (const Mode& m : modes) {
    data->transformConstraints[0]->local = m.local;
    data->transformConstraints[0]->relative = m.relative;
    follower->rotation = 10;
    spSkeleton_updateWorldTransform(skeleton);
    EXPECT_NEAR(spBone_getWorldRotationX(follower), m.rotation, 1e-3) << m.local << m.relative;
    EXPECT_NEAR(spBone_getWorldScaleX(follower), 2, 1e-4) << m.local << m.relative;
    EXPECT_NEAR(follower->worldX, 5, 1e-4) << m.local << m.relative;
    EXPECT_NEAR(follower->worldY, 5, 1e-4) << m.local << m.relative;
  }
  spSkeleton_dispose(skeleton);
  spSkeletonData_dispose(data);
  spSkeletonJson_dispose(json);
}

TEST(SpineAnimation, AttachmentAndDrawOrderKeys) {
  spSkeletonJson* json = spSkeletonJson_create(nullptr);
  spSkeletonData* data = spSkeletonJson_readSkeletonData(json, kSlotsAndTransform);
  ASSERT_NE(data, nullptr) << json->error;
  spSkeleton* skeleton = spSkeleton_create(data);
  spAnimation* swap = spSkeletonData_findAnimation(data, "swap");
  spSlot* s0 = skeleton->slots[0];
  spSlot* s1 = skeleton->slots[1];
  struct Case {
    float time;
    const char* attachment;  // null: none
    spSlot* first;           // drawn first
  } cases[] = {{0.25f, "p", s0}, {0.5f, "q", s1}, {0.75f, "q", s1}, {1, nullptr, s0}, {0.1f, "p", s0}};
  for (const Case& c : cases) {
    spAnimation_apply(swap, skeleton, -1, c.time, false, nullptr, 1, SP_MIX_BLEND_SETUP);
    if (c.attachment) {
      ASSERT_NE(s1->attachment, nullptr) << c.time;
      EXPECT_EQ(s1->attachment->name, c.attachment) << c.time;
    } else {
      EXPECT_EQ(s1->attachment, nullptr) << c.time;
    }
    EXPECT_EQ(skeleton->drawOrder[0], c.first) << c.time;
  }
  // the deform offsets the second vertex from (4, 0) by up to (2, 6)
  spSlot* box = skeleton->slots[0];
  spAnimation_apply(swap, skeleton, -1, 0.5f, false, nullptr, 1, SP_MIX_BLEND_SETUP);
  EXPECT_EQ(box->deform, (std::vector<float>{0, 0, 5, 3}));
  spAnimation_apply(swap, skeleton, -1, 0.5f, false, nullptr, 0.5f, SP_MIX_BLEND_SETUP);
  EXPECT_EQ(box->deform, (std::vector<float>{0, 0, 4.5f, 1.5f}));
  // a blend over the pose keeps what it finds before the first key; a weight under a half
  // leaves the discrete keys alone
  spAnimation_apply(swap, skeleton, -1, 0.75f, false, nullptr, 1, SP_MIX_BLEND_SETUP);
  spAnimation_apply(swap, skeleton, -1, 0.25f, false, nullptr, 1, SP_MIX_BLEND_REPLACE);
  EXPECT_EQ(s1->attachment->name, "q");
  spAnimation_apply(swap, skeleton, -1, 1, false, nullptr, 0.4f, SP_MIX_BLEND_REPLACE);
  EXPECT_EQ(s1->attachment->name, "q");
  spSkeleton_dispose(skeleton);
  spSkeletonData_dispose(data);
  spSkeletonJson_dispose(json);
}

}  // namespace
