// object_set_parent while a room runs: the instances join the new parent's lists and leave
// the old one's, so iteration by the parent, inherited events and collision events with the
// parent follow the new tree at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_run_support.h"
#include "app/game_loop.h"
#include "instance/instance_iterator.h"
#include "runner/commands.h"
#include "runner/runner_test_support.h"

namespace object_parent_test {

namespace {

using namespace game_run_test;
using Lines = std::vector<std::string>;

// p (0) has a step event; a (1) collides with p; c (2) starts without a parent; q (3) is
// another parent; d (4) is c's child.
const char kGame[] = R"(.game name=t format=1
.object p
.event step
.object a sprite=0
.event collision p
.object c sprite=0
.object q
.object d sprite=0 parent=c
.room r0
.instance a x=0 y=0 id=100001
.instance c x=8 y=0 id=100002
.instance d x=300 y=0 id=100003
)";

class ObjectParentRun : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    ASSERT_TRUE(Load(kGame));
    CSprite* s = SpriteTable_Define(0, "box");  // one frame, 16 x 16 from the origin
    s->bboxLeft = s->bboxTop = 0;
    s->bboxRight = s->bboxBottom = 15;
    s->width = s->height = 16;
    s->frameCount = 1;
    Run_Start();
    ClearTrace();
  }
  void TearDown() override {
    GameRun::TearDown();
    g_CollisionAllInstances = false;
  }

  static std::vector<int32_t> Ids(int32_t target) {
    std::vector<int32_t> ids;
    InstanceIterator it;
    InstanceIterator_Init(&it, target, nullptr, nullptr);
    while (KXObjectBase* o = InstanceIterator_Current(&it)) {
      InstanceIterator_Next(&it);
      ids.push_back(static_cast<CInstance*>(o)->id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  static void SetParent(double object, double parent) {
    std::vector<RValue> args(2);
    RValue_SetReal(&args[0], object);
    RValue_SetReal(&args[1], parent);
    runner_test::CallBuiltin("object_set_parent", nullptr, args);
  }

  // The frame's event lines, sorted.
  static Lines FrameLines() {
    ClearTrace();
    Frames(1);
    Lines lines = Trace();
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};

TEST_F(ObjectParentRun, AReparentedSubtreeMovesItsInstancesEventsAndCollisions) {
  using V = std::vector<int32_t>;
  EXPECT_EQ(Ids(0), V{});
  EXPECT_EQ(FrameLines(), Lines{});

  SetParent(2, 0);
  EXPECT_EQ(Ids(0), (V{100002, 100003}));  // c and its child d
  EXPECT_EQ(Object_Get(0)->children->Count(), 1);
  // p's step runs for c and d; a meets c through its collision event with p.
  EXPECT_EQ(FrameLines(), (Lines{"Object_a_Collision_p 100001", "Object_p_Step_0 100002", "Object_p_Step_0 100003"}));

  SetParent(2, 3);
  EXPECT_EQ(Ids(0), V{});
  EXPECT_EQ(Ids(3), (V{100002, 100003}));
  EXPECT_EQ(Object_Get(0)->children->Count(), 0);
  EXPECT_EQ(FrameLines(), Lines{});  // neither p's step nor a collision with p any more

  SetParent(2, -1);
  EXPECT_EQ(Ids(3), V{});
  EXPECT_EQ(Ids(2), (V{100002, 100003}));
  EXPECT_EQ(Object_Get(2)->parentIndex, -1);
  // d leaving the room takes it off every list it is on, whatever its ancestors were.
  Instance_Destroy(InstanceMap_Find(100003));
  Frames(1);
  EXPECT_EQ(Ids(2), (V{100002}));
}

}  // namespace

}  // namespace object_parent_test
