// The frame's collision pass: pairs from the candidates' searches, the events both ways,
// solid instances, bulk deletion, and one scene pinned to a hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game_run_support.h"
#include "app/game_loop.h"
#include "runner/commands.h"
#include "sprite/sprite.h"

namespace collision_events_test {

namespace {

using namespace game_run_test;
using Lines = std::vector<std::string>;

class CollisionRun : public GameRun {
 protected:
  void TearDown() override {
    GameRun::TearDown();
    SpriteTable_Clear();
    g_CollisionAllInstances = false;
  }

  // Sprite 0: one frame, a box of size x size pixels from the origin.
  static void BoxSprite(int32_t size) {
    CSprite* s = SpriteTable_Define(0, "box");
    s->bboxLeft = s->bboxTop = 0;
    s->bboxRight = s->bboxBottom = size - 1;
    s->width = s->height = size;
    s->frameCount = 1;
  }

  static Lines CollisionLines() {
    Lines out;
    for (const std::string& line : Trace())
      if (line.find("_Collision_") != std::string::npos) out.push_back(line);
    ClearTrace();
    return out;
  }

  static int32_t TreeEntries() {
    int32_t count = 0;
    if (CollisionRTree* tree = RTree_Get()) tree->Search(tree->Cover(), count, nullptr, nullptr);
    return count;
  }
};

TEST_F(CollisionRun, OverlappingCandidatesGiveOnePairWhoseSearcherGoesFirst) {
  ASSERT_TRUE(Load(R"(.game name=t format=1
.object a sprite=0
.event collision b
.object b sprite=0
.event collision a
.room r0
.instance a x=0 y=0 id=100001
.instance b x=8 y=0 id=100002
)"));
  BoxSprite(16);
  Run_Start();
  ClearTrace();
  Frames(1);
  Lines first = CollisionLines();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].substr(first[0].size() - 6), first[1].substr(first[1].size() - 6));
  // Only the second member of the pair searches again next pass, so it comes first then.
  Frames(1);
  EXPECT_EQ(CollisionLines(), (Lines{first[1], first[0]}));
  Frames(1);
  EXPECT_EQ(CollisionLines(), first);
}

TEST_F(CollisionRun, ObjectsWithoutEventsForEachOtherGiveNoPair) {
  ASSERT_TRUE(Load(R"(.game name=t format=1
.object a sprite=0
.event collision b
.object b sprite=0
.object d sprite=0
.event collision b
.room r0
.instance a x=0 y=0 id=100001
.instance d x=4 y=0 id=100002
.instance b x=300 y=0 id=100003
)"));
  BoxSprite(16);
  Run_Start();
  ClearTrace();
  Frames(2);
  EXPECT_EQ(CollisionLines(), Lines{});  // a and d overlap, and are in the tree
  EXPECT_EQ(TreeEntries(), 3);
  CInstance_SetPosition(InstanceMap_Find(100003), 2, 0);
  Frames(1);
  Lines lines = CollisionLines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (Lines{"Object_a_Collision_b 100001", "Object_d_Collision_b 100002"}));
}

TEST_F(CollisionRun, NewInstancesAreInTheTreeAtOnceAndARoomResetForgetsQueryMarks) {
  ASSERT_TRUE(Load(R"(.game name=t format=1
.object a sprite=0
.event collision a
.object b sprite=0
.room r0
.instance a x=0 y=0 id=100001
.instance b x=100 y=0 id=100002
)"));
  BoxSprite(16);
  Run_Start();
  Frames(1);
  ASSERT_EQ(TreeEntries(), 1);
  CInstance* made = g_RunRoom->AddInstance(40, 8, Object_Find("a"));
  InstanceBBox entry;
  ASSERT_TRUE(RTree_GetEntry(made, &entry));
  EXPECT_EQ(entry.left, 40);
  EXPECT_EQ(entry.bottom, 23);
  EXPECT_TRUE(CollisionTree_IsCandidate(made));

  // Queries marked b and asked for every instance; a room made at run time resets that.
  CObject* b = Object_Get(Object_Find("b"));
  b->flags |= OBJECT_COLLIDES;
  g_CollisionAllInstances = true;
  delete new CRoom();
  EXPECT_FALSE(g_CollisionAllInstances);
  EXPECT_FALSE(b->flags & OBJECT_COLLIDES);
  Frames(1);
  EXPECT_EQ(TreeEntries(), 2);
  EXPECT_FALSE(InstanceMap_Find(100002)->flags & INSTFLAG_IN_COLLISION_TREE);
}

// a moves right by 4 into b; b is 4 pixels past a's box after a's first step. The parameter
// is a's new hspeed in its event (0 keeps it).
class CollisionSolid : public CollisionRun, public testing::WithParamInterface<float> {};

TEST_P(CollisionSolid, InstancesAreBackWhenTheirEventsRunAndStayBackWhileStillColliding) {
  float bounce = GetParam();
  ASSERT_TRUE(Load(R"(.game name=t format=1
.object a sprite=0 solid=1
.event collision b
.object b sprite=0
.event collision a
.room r0
.instance a x=0 y=0 id=100001
.instance b x=20 y=0 id=100002
)"));
  BoxSprite(16);
  Run_Start();
  CInstance* a = InstanceMap_Find(100001);
  CInstance* b = InstanceMap_Find(100002);
  CInstance_SetHSpeed(a, 4);
  std::vector<float> seen;
  On("Object_a_Collision_b", [&](CInstance* self) {
    seen.push_back(self->x);
    if (bounce != 0) CInstance_SetHSpeed(self, bounce);
  });
  On("Object_b_Collision_a", [&](CInstance*) { seen.push_back(a->x); });
  Frames(1);
  EXPECT_EQ(a->x, 4.0f);
  EXPECT_TRUE(seen.empty());
  Frames(1);
  EXPECT_EQ(seen, (std::vector<float>{4, 4}));
  // Still colliding after the advance: back again; moving apart: the advance stays.
  EXPECT_EQ(a->x, bounce == 0 ? 4.0f : 0.0f);
  EXPECT_EQ(b->x, 20.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, CollisionSolid, testing::Values(0.0f, -4.0f));

// The parameter is the number of instances destroyed in one step.
class CollisionBulk : public CollisionRun, public testing::WithParamInterface<int32_t> {};

TEST_P(CollisionBulk, MoreThan250DeletionsInOneStepRebuildTheTree) {
  int32_t destroyed = GetParam();
  std::string source = ".game name=t format=1\n.object a sprite=0\n.event collision a\n.room r0\n";
  source += ".instance a x=5000 y=5000 id=100001\n";
  for (int32_t k = 0; k < 300; ++k)
    source += ".instance a x=" + std::to_string(k % 20 * 40) + " y=" + std::to_string(k / 20 * 40) + "\n";
  ASSERT_TRUE(Load(source));
  BoxSprite(16);
  Run_Start();
  Frames(1);
  CInstance* survivor = InstanceMap_Find(100001);
  ASSERT_EQ(TreeEntries(), 301);
  ASSERT_FALSE(CollisionTree_IsDirty(survivor));
  int32_t n = 0;
  for (CInstance* i = g_RunRoom->firstActive; i && n < destroyed; i = i->roomNext)
    if (i != survivor) Instance_Destroy(i), ++n;
  Frames(1);
  // A rebuild marks every instance left; removal one by one leaves the rest untouched.
  EXPECT_EQ(CollisionTree_IsDirty(survivor), destroyed > 250);
  EXPECT_EQ(TreeEntries(), 301 - destroyed);
  EXPECT_TRUE(survivor->flags & INSTFLAG_IN_COLLISION_TREE);
}

INSTANTIATE_TEST_SUITE_P(Cases, CollisionBulk, testing::Values(250, 251));

// 500 instances of two objects bounce off each other and wrap at the room's edges for 600
// frames; positions and event counts are pinned to one hash.
TEST_F(CollisionRun, FixedSceneIsDeterministic) {
  std::string source = ".game name=t format=1\n";
  source += ".object a sprite=0\n.event step\n.event collision b\n";
  source += ".object b sprite=0 solid=1\n.event step\n.event collision a\n.room r0 width=640 height=480\n";
  uint64_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (int32_t)((seed >> 33) % n);
  };
  for (int32_t k = 0; k < 500; ++k)
    source += std::string(".instance ") + (k % 2 ? "b" : "a") + " x=" + std::to_string(next(640)) +
              " y=" + std::to_string(next(480)) + "\n";
  ASSERT_TRUE(Load(source));
  BoxSprite(12);
  Run_Start();
  for (CInstance* i = g_RunRoom->firstActive; i; i = i->roomNext) {
    CInstance_SetHSpeed(i, (float)(next(7) - 3) * 0.75f);
    CInstance_SetVSpeed(i, (float)(next(7) - 3) * 0.5f);
  }
  uint64_t aEvents = 0, bEvents = 0;
  auto wrap = [](CInstance* self) {
    float x = self->x, y = self->y;
    if (x < 0) x += 640;
    if (x >= 640) x -= 640;
    if (y < 0) y += 480;
    if (y >= 480) y -= 480;
    CInstance_SetPosition(self, x, y);
  };
  On("Object_a_Step_0", wrap);
  On("Object_b_Step_0", wrap);
  On("Object_a_Collision_b", [&](CInstance* self) {
    ++aEvents;
    CInstance_SetHSpeed(self, -self->hspeed);
  });
  On("Object_b_Collision_a", [&](CInstance* self) {
    ++bEvents;
    CInstance_SetVSpeed(self, -self->vspeed);
  });
  for (int32_t frame = 0; frame < 600; ++frame) {
    MainLoopIteration();
    ClearTrace();
  }
  uint64_t hash = 14695981039346656037ULL;
  auto mix = [&](uint64_t v) {
    for (int32_t k = 0; k < 8; ++k) hash = (hash ^ ((v >> (8 * k)) & 0xFF)) * 1099511628211ULL;
  };
  int32_t count = 0;
  for (CInstance* i = g_RunRoom->firstActive; i; i = i->roomNext, ++count) {
    uint32_t x, y;
    memcpy(&x, &i->x, 4);
    memcpy(&y, &i->y, 4);
    mix(((uint64_t)x << 32) | y);
  }
  mix(aEvents);
  mix(bEvents);
  EXPECT_EQ(count, 500);
  EXPECT_GT(aEvents, 100u);
  EXPECT_EQ(hash, 9968773344822764111ULL) << aEvents << " " << bEvents;
}

}  // namespace

}  // namespace collision_events_test
