// Path constraints placing bones along a path attachment, and two-bone IK with stretch and
// softness. Expected places and angles are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "skeleton/spine_support.h"

namespace {

// Bones "c1" and "c2" (10 long each, "c2" a child of "c1") follow the path "p" on slot "s"; the
// path's points (in handle, point, out handle per path vertex) and the constraint's settings
// are the test's.
std::string PathSkeleton(const std::string& vertices, int32_t vertexCount, const std::string& lengths, bool closed,
                         bool constantSpeed, const std::string& constraint) {
  return R"({ "skeleton": { "spine": "3.8.99" },
    "bones": [ { "name": "root" }, { "name": "holder", "parent": "root" },
               { "name": "c1", "parent": "root", "x": 3, "y": 3, "length": 10 },
               { "name": "c2", "parent": "c1", "x": 10, "length": 10 } ],
    "slots": [ { "name": "s", "bone": "holder", "attachment": "p" } ],
    "skins": [ { "name": "default", "attachments": { "s": { "p": { "type": "path", "closed": )" +
         std::string(closed ? "true" : "false") + R"(, "constantSpeed": )" + (constantSpeed ? "true" : "false") +
         R"(, "vertexCount": )" + std::to_string(vertexCount) + R"(, "vertices": [ )" + vertices +
         R"( ], "lengths": [ )" + lengths + R"( ] } } } } ],
    "path": [ { "name": "follow", "bones": [ "c1", "c2" ], "target": "s", )" +
         constraint + R"( } ] })";
}

// A straight path from (0, 0) to (30, 0), its handles a third of the way along: the curve's
// parameter runs with the distance.
const char* const kLine = "-10, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40, 0";
// The same ends with the handles on their points: x(t) = 30 (3t^2 - 2t^3).
const char* const kEased = "0, 0, 0, 0, 0, 0, 30, 0, 30, 0, 30, 0";
// From (0, 0) to (30, 0) and back again, both curves at an even speed.
const char* const kLoop = "10, 0, 0, 0, 10, 0, 20, 0, 30, 0, 20, 0";
// From (0, 0) heading along x to (20, 10), arriving heading along y.
const char* const kBend = "-10, 0, 0, 0, 10, 0, 20, 0, 20, 10, 20, 20";

TEST(SpineConstraint, PathConstraintPlacesBonesAlongThePath) {
  struct Case {
    const char* name;
    const char* vertices;
    bool closed, constantSpeed;
    const char* constraint;
    float x1, y1, r1, x2, y2, r2;  // world places and rotations of c1 and c2
  } cases[] = {
      {"start", kLine, false, true, R"("position": 0)", 0, 0, 0, 10, 0, 0},
      {"percent", kLine, false, true, R"("position": 0.5)", 15, 0, 0, 25, 0, 0},
      {"fixed", kLine, false, true, R"("positionMode": "fixed", "position": 4, "spacing": 2)", 4, 0, 0, 16, 0, 0},
      // past the end of an open path the bones go on straight
      {"beyond", kLine, false, true, R"("position": 1)", 30, 0, 0, 40, 0, 0},
      {"before", kLine, false, true, R"("positionMode": "fixed", "position": -5)", -5, 0, 0, 5, 0, 0},
      {"percent spacing", kLine, false, true, R"("spacingMode": "percent", "spacing": 0.5)", 0, 0, 0, 15, 0, 0},
      // the bend's end heads along y
      {"tangent", kBend, false, true, R"("position": 1)", 20, 10, 90, 20, 20, 90},
      {"offset", kLine, false, true, R"("rotation": 30)", 0, 0, 30, 10, 0, 30},
      // constant speed finds the distance along the curve; without it 7.5 of 30 is t = 0.25
      {"constant speed", kEased, false, true, R"("positionMode": "fixed", "position": 7.5)", 7.5f, 0, 0, 17.5f, 0, 0},
      // and 17.5 of 30 is t = 7 / 12: 30 (3 (49 / 144) - 2 (343 / 1728))
      {"curve parameter", kEased, false, false, R"("positionMode": "fixed", "position": 7.5)", 4.6875f, 0, 0, 18.7153f,
       0, 0},
      // half the mixes: half way from the posed places (3, 3) and (13, 3), and rotations
      {"mixed", kLine, false, true, R"("position": 0.5, "rotation": 90, "translateMix": 0.5, "rotateMix": 0.5)", 9, 1.5f,
       45, 19, 1.5f, 45},
      // a closed path wraps: out along x over the first curve, back over the second
      {"closed wrap", kLoop, true, true, R"("positionMode": "fixed", "position": 85)", 25, 0, 0, 25, 0, 180},
      {"closed back", kLoop, true, true, R"("positionMode": "fixed", "position": 45)", 15, 0, 180, 5, 0, 180},
      {"closed before", kLoop, true, true, R"("positionMode": "fixed", "position": -5)", 5, 0, 180, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SpineTextSkeleton s(PathSkeleton(c.vertices, 6, "30, 60", c.closed, c.constantSpeed, c.constraint));
    ASSERT_TRUE(s.skeleton) << c.name;
    spSkeleton_updateWorldTransform(s.skeleton);
    spBone* c1 = s.Bone("c1");
    spBone* c2 = s.Bone("c2");
    EXPECT_NEAR(c1->worldX, c.x1, 0.05f) << c.name;
    EXPECT_NEAR(c1->worldY, c.y1, 0.05f) << c.name;
    EXPECT_NEAR(std::remainder(spBone_getWorldRotationX(c1) - c.r1, 360.0f), 0, 0.05f) << c.name;
    EXPECT_NEAR(c2->worldX, c.x2, 0.05f) << c.name;
    EXPECT_NEAR(c2->worldY, c.y2, 0.05f) << c.name;
    EXPECT_NEAR(std::remainder(spBone_getWorldRotationX(c2) - c.r2, 360.0f), 0, 0.05f) << c.name;
  }
}

TEST(SpineConstraint, PathConstraintChainsWrapsAndStaysStillWithoutAPath) {
  // chain scale: places 15 apart, each bone stretched from 10 to reach the next
  SpineTextSkeleton chain(PathSkeleton(kLine, 6, "30, 60", false, true,
                                       R"("spacingMode": "fixed", "spacing": 15, "rotateMode": "chainScale")"));
  ASSERT_TRUE(chain.skeleton);
  spSkeleton_updateWorldTransform(chain.skeleton);
  EXPECT_NEAR(chain.Bone("c2")->worldX, 15, 1e-3);
  EXPECT_NEAR(spBone_getWorldScaleX(chain.Bone("c1")), 1.5f, 1e-3);
  EXPECT_NEAR(spBone_getWorldScaleX(chain.Bone("c2")), 1.5f, 1e-3);
  EXPECT_NEAR(spBone_getWorldRotationX(chain.Bone("c2")), 0, 1e-3);

  SpineTextSkeleton open(PathSkeleton(kLine, 6, "30, 60", false, true, R"("position": 0.5)"));
  ASSERT_TRUE(open.skeleton);

  // no path shown: the bones keep their posed places; a path of too few points: the same
  spSkeleton_setAttachment(open.skeleton, "s", nullptr);
  spSkeleton_updateWorldTransform(open.skeleton);
  EXPECT_FLOAT_EQ(open.Bone("c1")->worldX, 3);
  EXPECT_FLOAT_EQ(open.Bone("c1")->worldY, 3);
  SpineTextSkeleton tiny(PathSkeleton("-10, 0, 0, 0, 10, 0", 3, "30", false, true, R"("position": 0.5)"));
  ASSERT_TRUE(tiny.skeleton);
  spSkeleton_updateWorldTransform(tiny.skeleton);
  EXPECT_FLOAT_EQ(tiny.Bone("c1")->worldX, 3);

  // y down mirrors the path and the offset with it: the bend's end heads up the screen
  {
    struct YDown {
      YDown() { spBone_setYDown(true); }
      ~YDown() { spBone_setYDown(false); }
    } yDown;
    SpineTextSkeleton down(PathSkeleton(kBend, 6, "30, 60", false, true, R"("position": 1, "rotation": 30)"));
    ASSERT_TRUE(down.skeleton);
    spSkeleton_updateWorldTransform(down.skeleton);
    EXPECT_NEAR(down.Bone("c1")->worldX, 20, 0.05f);
    EXPECT_NEAR(down.Bone("c1")->worldY, -10, 0.05f);
    EXPECT_NEAR(spBone_getWorldRotationX(down.Bone("c1")), -120, 0.05f);
  }

  // the path follows its slot's bone: moved by 5 up, turned 90 degrees
  SpineTextSkeleton moved(PathSkeleton(kLine, 6, "30, 60", false, true, R"("position": 0.5)"));
  moved.Bone("holder")->y = 5;
  moved.Bone("holder")->rotation = 90;
  spSkeleton_updateWorldTransform(moved.skeleton);
  EXPECT_NEAR(moved.Bone("c1")->worldX, 0, 1e-3);
  EXPECT_NEAR(moved.Bone("c1")->worldY, 20, 1e-3);
  EXPECT_NEAR(spBone_getWorldRotationX(moved.Bone("c1")), 90, 1e-3);
}

TEST(SpineConstraint, PathTimelinesMoveTheBones) {
  std::string text = PathSkeleton(kLine, 6, "30, 60", false, true, R"("position": 0)");
  text.insert(text.rfind('}'), R"(, "animations": { "slide": { "path": { "follow": {
      "position": [ { "time": 0, "position": 0 }, { "time": 1, "position": 1 } ],
      "spacing": [ { "time": 0, "spacing": 5 } ],
      "mix": [ { "time": 0, "rotateMix": 1, "translateMix": 1 } ] } } } })");
  SpineTextSkeleton s(text);
  ASSERT_TRUE(s.skeleton);
  spAnimation_apply(spSkeletonData_findAnimation(s.data, "slide"), s.skeleton, -1, 0.5f, false, nullptr, 1,
                    SP_MIX_BLEND_SETUP);
  spSkeleton_updateWorldTransform(s.skeleton);
  EXPECT_NEAR(s.Bone("c1")->worldX, 15, 1e-3);
  EXPECT_NEAR(s.Bone("c2")->worldX, 30, 1e-3);  // 10 long plus 5 of spacing
}

// An arm of two 10-long bones along x from the origin, bent towards "target" by "arm".
std::string IkSkeleton(const std::string& settings) {
  return R"({ "skeleton": { "spine": "3.8.99" },
    "bones": [ { "name": "root" }, { "name": "upper", "parent": "root", "length": 10 },
               { "name": "lower", "parent": "upper", "x": 10, "length": 10 },
               { "name": "target", "parent": "root" } ],
    "ik": [ { "name": "arm", "bones": [ "upper", "lower" ], "target": "target", )" +
         settings + R"( } ] })";
}

TEST(SpineConstraint, TwoBoneIkStretchesAndSoftens) {
  struct Case {
    const char* name;
    const char* settings;
    float targetX, targetY;
    float tipX, tipY;  // where the lower bone's end lands
    float scaleX, scaleY;  // the upper bone's world scale
  } cases[] = {
      // out of reach: pointing at the target, or stretched to reach it
      {"plain", R"("mix": 1)", 30, 0, 20, 0, 1, 1},
      {"stretch", R"("stretch": true)", 30, 0, 30, 0, 1.5f, 1},
      {"uniform", R"("stretch": true, "uniform": true)", 0, 30, 0, 30, 1.5f, 1.5f},
      {"stretch in reach", R"("stretch": true)", 10, 10, 10, 10, 1, 1},
      {"half stretch", R"("stretch": true, "mix": 0.5)", 30, 0, 25, 0, 1.25f, 1},
      // softness 4 eases from 16 on: at 20, u = 0.5, the chain reaches 16 + 4 (1 - 0.25) = 19
      {"soft at reach", R"("softness": 4)", 20, 0, 19, 0, 1, 1},
      {"soft far", R"("softness": 4)", 40, 0, 20, 0, 1, 1},
      {"soft within", R"("softness": 4)", 10, 10, 10, 10, 1, 1},
  };
  for (const Case& c : cases) {
    SpineTextSkeleton s(IkSkeleton(c.settings));
    ASSERT_TRUE(s.skeleton) << c.name;
    s.Bone("target")->x = c.targetX;
    s.Bone("target")->y = c.targetY;
    spSkeleton_updateWorldTransform(s.skeleton);
    float tipX, tipY;
    spBone_localToWorld(s.Bone("lower"), 10, 0, &tipX, &tipY);
    EXPECT_NEAR(tipX, c.tipX, 1e-3) << c.name;
    EXPECT_NEAR(tipY, c.tipY, 1e-3) << c.name;
    EXPECT_NEAR(spBone_getWorldScaleX(s.Bone("upper")), c.scaleX, 1e-4) << c.name;
    EXPECT_NEAR(spBone_getWorldScaleY(s.Bone("upper")), c.scaleY, 1e-4) << c.name;
  }
}

TEST(SpineConstraint, IkSoftnessAndStretchFollowTheirKeys) {
  std::string text = IkSkeleton(R"("softness": 0)");
  text.insert(text.rfind('}'), R"(, "animations": { "soften": { "ik": { "arm": [
      { "time": 0, "softness": 4, "stretch": false }, { "time": 1, "softness": 4, "stretch": true } ] } } })");
  SpineTextSkeleton s(text);
  ASSERT_TRUE(s.skeleton);
  s.Bone("target")->x = 20;
  spAnimation* soften = spSkeletonData_findAnimation(s.data, "soften");
  spAnimation_apply(soften, s.skeleton, -1, 0.5f, false, nullptr, 1, SP_MIX_BLEND_SETUP);
  spSkeleton_updateWorldTransform(s.skeleton);
  float tipX, tipY;
  spBone_localToWorld(s.Bone("lower"), 10, 0, &tipX, &tipY);
  EXPECT_NEAR(tipX, 19, 1e-3);
  s.Bone("target")->x = 30;
  spAnimation_apply(soften, s.skeleton, -1, 1, false, nullptr, 1, SP_MIX_BLEND_SETUP);
  spSkeleton_updateWorldTransform(s.skeleton);
  spBone_localToWorld(s.Bone("lower"), 10, 0, &tipX, &tipY);
  EXPECT_NEAR(tipX, 30, 1e-3);  // stretching, softness has nothing to ease
}

TEST(SpineConstraint, ASkinRequiredConstraintAppliesOnlyWithASkinNamingIt) {
  std::string text = IkSkeleton(R"("skin": true)");
  text.insert(text.rfind('}'), R"(, "skins": [ { "name": "default", "attachments": {} },
                                             { "name": "armed", "attachments": {}, "ik": [ "arm" ] } ])");
  SpineTextSkeleton s(text);
  ASSERT_TRUE(s.skeleton);
  s.Bone("target")->y = 30;
  float tipX, tipY;
  for (const char* skin : {"default", "armed", "default"}) {
    ASSERT_EQ(spSkeleton_setSkinByName(s.skeleton, skin), 1);
    spSkeleton_updateWorldTransform(s.skeleton);
    spBone_localToWorld(s.Bone("lower"), 10, 0, &tipX, &tipY);
    bool armed = std::string(skin) == "armed";
    EXPECT_NEAR(tipX, armed ? 0 : 20, 1e-3) << skin;
    EXPECT_NEAR(tipY, armed ? 20 : 0, 1e-3) << skin;
  }
}

}  // namespace
