// The collision and placement queries and the moves built on them, on a built game's room:
// walk order on ties, the tree and the direct tests, free places, contact, outside and
// bounce, counting with this step's pending arrays, and the snapshots' stale marks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "game_run_support.h"
#include "app/game_loop.h"
#include "runner/activation.h"
#include "runner/commands.h"
#include "value/builtin_table.h"

namespace collision_queries_test {

namespace {

using namespace game_run_test;

// Sprite 0: a 16 x 16 box; sprite 1: one pixel. Neither is precise.
constexpr const char* kSprites = R"(.sprite box w=16 h=16 bbox=2 left=0 top=0 right=15 bottom=15 frames=-1
.sprite dot w=1 h=1 bbox=2 left=0 top=0 right=0 bottom=0 frames=-1
)";

class Queries : public GameRun {
 protected:
  void TearDown() override {
    GameRun::TearDown();
    g_CollisionAllInstances = false;
  }

  bool Start(const std::string& objectsAndRoom) {
    if (!Load(std::string(".game name=t format=1\n") + kSprites + objectsAndRoom)) return false;
    Run_Start();
    return g_RunRoom != nullptr;
  }

  static CInstance* I(int32_t id) { return InstanceMap_Find(id); }
  static int32_t Id(const CInstance* i) { return i ? i->id : -4; }

  // A built-in called as a script would, with numbers for arguments; the result's kind and
  // its real value (NaN for any other kind).
  static std::pair<uint32_t, double> Call(const char* name, CInstance* self, std::vector<double> args) {
    int32_t id = -1;
    if (!FunctionId_FromName(name, &id)) return {VALUE_UNSET, NAN};
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argc = 0;
    BuiltinTable_Get(id, &record, &routine, &argc);
    std::vector<RValue> values;
    for (double d : args) {
      RValue v = {{0}, 0, VALUE_REAL};
      v.real = d;
      values.push_back(v);
    }
    RValue result = {{0}, 0, VALUE_UNDEFINED};
    routine(result, self, nullptr, (int32_t)values.size(), values.data());
    uint32_t kind = RValue_Kind(&result);
    return {kind, kind == VALUE_REAL || kind == VALUE_BOOL ? result.real : NAN};
  }
};

using Result = std::pair<uint32_t, double>;

TEST_F(Queries, PositionMeetingAsksTheTreeForTheWholePixelAndADirectTestForThePoint) {
  // One solid pixel at (1, 1) of a 4 x 4 frame: at (10, 4) it is the room's (11, 5).
  ASSERT_TRUE(Load(R"(.game name=t format=2
.tpage page=0 w=4 h=4
.sprite dot w=4 h=4 bbox=2 left=0 top=0 right=3 bottom=3 collision=1 frames=0 masks=1 pixel=1,1
.object a sprite=0
.room r0
.instance a x=10 y=4 id=100001
)"));
  Run_Start();
  CInstance* a = I(100001);
  // (10.7, 5.2) rounds to the solid pixel; the tree's (10, 5) is beside it.
  EXPECT_EQ(Call("position_meeting", a, {10.7, 5.2, 100001}), Result(VALUE_BOOL, 1));
  EXPECT_EQ(Call("position_meeting", a, {10.7, 5.2, -1}), Result(VALUE_BOOL, 1));
  EXPECT_EQ(Call("position_meeting", a, {10.7, 5.2, 0}), Result(VALUE_BOOL, 0));
  EXPECT_EQ(Call("position_meeting", a, {11, 5, 0}), Result(VALUE_BOOL, 1));
  EXPECT_EQ(Call("position_empty", a, {11, 5}), Result(VALUE_REAL, 0));
  EXPECT_EQ(Call("position_empty", a, {10, 5}), Result(VALUE_REAL, 1));
}

TEST_F(Queries, InstanceResultsWithoutARoomAndUnderObjectSemantics) {
  ASSERT_TRUE(Load(std::string(".game name=t format=2\n") + kSprites + R"(.object a sprite=0
.room r0
.instance a x=0 y=0 id=100001
)"));
  EXPECT_EQ(Call("instance_create_depth", nullptr, {0, 0, 0, 0}), Result(VALUE_REAL, -1));
  EXPECT_EQ(Call("instance_create_layer", nullptr, {0, 0, 0, 0}), Result(VALUE_REAL, -4));
  EXPECT_EQ(Call("instance_number", nullptr, {0}), Result(VALUE_REAL, 0));
  EXPECT_EQ(Call("instance_copy", nullptr, {0}), Result(VALUE_REAL, -1));
  Run_Start();
  g_GameHeader.flags |= kHeaderFlagObjectSemantics;
  EXPECT_EQ(Call("instance_find", nullptr, {0, 0}).first, (uint32_t)VALUE_OBJECT);
  EXPECT_EQ(Call("instance_find", nullptr, {0, 1}), Result(VALUE_REAL, -4));
  EXPECT_EQ(Call("instance_find", nullptr, {-5, 0}), Result(VALUE_REAL, -4));
  EXPECT_EQ(Call("instance_exists", nullptr, {-5}), Result(VALUE_REAL, 0));
  EXPECT_EQ(Call("instance_create_depth", nullptr, {0, 0, 0, 0}).first, (uint32_t)VALUE_OBJECT);
}

TEST_F(Queries, NearestAndFurthestTakeTheFirstInWalkOrderOnATie) {
  ASSERT_TRUE(Start(R"(.object a sprite=0
.room r0 width=4000 height=4000
.instance a x=0 y=0 id=100001
.instance a x=20 y=0 id=100002
.instance a x=10 y=30 id=100003
)"));
  struct Row {
    int32_t target;
    float x, y;
    int32_t nearest, furthest;
  } rows[] = {
      {0, 10, 0, 100001, 100003},       // 100001 and 100002 are equally near
      {-3, 10, 0, 100001, 100003},      // the room's order is the same here
      {0, 10, 40, 100003, 100001},      // 100001 and 100002 are equally far
      {100002, 10, 0, -4, -4},          // an instance id finds nothing
      {-1, 10, 0, -4, -4},              // self must be an id already
      {7, 10, 0, -4, -4},               // no such object
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Id(Command_InstanceNearest(r.target, r.x, r.y)), r.nearest) << r.target << " from " << r.x << "," << r.y;
    EXPECT_EQ(Id(Command_InstanceFurthest(r.target, r.x, r.y)), r.furthest) << r.target << " from " << r.x << "," << r.y;
  }
  I(100001)->flags |= INSTFLAG_DESTROYED;
  EXPECT_EQ(Id(Command_InstanceNearest(0, 10, 0)), 100002);
  I(100001)->flags &= ~INSTFLAG_DESTROYED;
}

TEST_F(Queries, RectangleAndLineSearchTheTreeOrTestDirectly) {
  ASSERT_TRUE(Start(R"(.object mover sprite=0
.object wall sprite=0
.object speck sprite=1
.room r0 width=400 height=400
.instance mover x=0 y=0 id=100001
.instance wall x=100 y=100 id=100010
.instance speck x=-1 y=50 id=100020
)"));
  CInstance* mover = I(100001);
  struct Row {
    const char* what;
    int32_t target;
    bool notme;
    float x1, y1, x2, y2;
    int32_t found;
  } rows[] = {
      {"own id with notme: nothing", 100001, true, 0, 0, 10, 10, -4},
      {"own id without notme", 100001, false, 0, 0, 10, 10, 100001},
      {"every instance with notme", -3, true, 0, 0, 10, 10, -4},
      {"an object through the tree", 1, false, 110, 110, 120, 120, 100010},
      {"corners in any order", 1, false, 120, 120, 110, 110, 100010},
      {"past the box's last pixel", 1, false, 116, 116, 120, 120, -4},
      {"an edge at -0.5 is searched from 0 in the tree", 2, false, -0.5f, 50, 5, 55, -4},
      {"but tested unrounded for an id", 100020, false, -0.5f, 50, 5, 55, 100020},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Id(Command_CollisionRectangle(mover, r.target, false, r.notme, nullptr, r.x1, r.y1, r.x2, r.y2)), r.found)
        << r.what;
  // A line across the wall's box from either end, and one that passes beside it.
  EXPECT_EQ(Id(Command_CollisionLine(mover, 1, false, false, nullptr, 90, 90, 130, 130)), 100010);
  EXPECT_EQ(Id(Command_CollisionLine(mover, 1, false, false, nullptr, 130, 130, 90, 90)), 100010);
  EXPECT_EQ(Id(Command_CollisionLine(mover, 1, false, false, nullptr, 90, 130, 95, 90)), -4);
  InstanceMatches all;
  EXPECT_EQ(Command_CollisionRectangle(mover, -3, false, false, &all, -10, -10, 200, 200), nullptr);
  EXPECT_EQ(all.size(), 3u);
}

TEST_F(Queries, PointEllipseAndPositionWalkTheTarget) {
  ASSERT_TRUE(Start(R"(.object a sprite=0
.room r0 width=400 height=400
.instance a x=0 y=0 id=100001
.instance a x=8 y=0 id=100002
)"));
  CInstance* first = I(100001);
  EXPECT_EQ(Id(Command_CollisionPoint(first, 0, false, false, nullptr, 10, 5)), 100001);
  EXPECT_EQ(Id(Command_CollisionPoint(first, 0, false, true, nullptr, 10, 5)), 100002);
  EXPECT_EQ(Id(Command_CollisionPoint(first, 0, false, false, nullptr, 24, 5)), -4);
  EXPECT_EQ(Id(Command_InstancePosition(-3, nullptr, 23.5f, 15)), 100002);
  EXPECT_EQ(Id(Command_CollisionEllipse(first, 0, false, true, nullptr, 20, 0, 30, 10)), 100002);
  InstanceMatches both;
  Command_InstancePosition(0, &both, 10, 5);
  EXPECT_EQ(both.size(), 2u);
}

TEST_F(Queries, PlaceFreeIgnoresInstancesThatAreNotSolidAndPlaceEmptyCountsThem) {
  ASSERT_TRUE(Start(R"(.object mover sprite=0
.object wall sprite=0 solid=1
.object ghost sprite=0
.room r0 width=400 height=400
.instance mover x=0 y=0 id=100001
.instance wall x=100 y=0 id=100010
.instance ghost x=0 y=100 id=100020
)"));
  CInstance* mover = I(100001);
  InstanceBBox before = mover->bbox;
  struct Row {
    const char* what;
    float x, y;
    bool free, empty;
  } rows[] = {
      {"on the wall", 95, 0, false, false},
      {"on the ghost", 0, 95, true, false},
      {"clear of both", 50, 50, true, true},
      {"touching the wall's first column", 85, 0, false, false},
      {"one pixel short of it", 84, 0, true, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Command_PlaceFree(mover, r.x, r.y), r.free) << r.what;
    EXPECT_EQ(Command_PlaceEmpty(mover, -3, r.x, r.y), r.empty) << r.what;
    EXPECT_EQ(mover->x, 0.0f);
    EXPECT_EQ(mover->y, 0.0f);
  }
  EXPECT_EQ(Command_PlaceEmpty(mover, 100020, 0, 95), false);  // an id is tested directly
  EXPECT_EQ(Command_PlaceEmpty(mover, 2, 95, 0), true);
  EXPECT_TRUE(Command_PlaceMeeting(mover, 2, 0, 90));
  EXPECT_EQ(Id(Command_InstancePlace(mover, 1, nullptr, 90, 0)), 100010);
  EXPECT_EQ(Id(Command_InstancePlace(mover, 0, nullptr, 0, 0)), -4);  // never itself
  Collision_FlushDirty();
  EXPECT_EQ(mover->bbox.left, before.left);
  EXPECT_EQ(mover->bbox.right, before.right);
}

TEST_F(Queries, ContactOutsideAndSnapMoves) {
  ASSERT_TRUE(Start(R"(.object mover sprite=0
.object wall sprite=0 solid=1
.room r0 width=4000 height=400
.instance mover x=0 y=0 id=100001
.instance wall x=2000 y=0 id=100010
)"));
  CInstance* mover = I(100001);
  CInstance* wall = I(100010);
  Command_MoveContact(mover, false, 0, 0);  // maxdist 0: at most 1000 steps
  EXPECT_EQ(mover->x, 1000.0f);
  Command_MoveContact(mover, false, 0, 10.5f);  // halves round to even
  EXPECT_EQ(mover->x, 1010.0f);
  Command_MoveContact(mover, false, 0, 0);
  EXPECT_EQ(mover->x, 1984.0f);  // its last column meets the wall's first at 2000
  Command_MoveContact(mover, false, 0, 0);
  EXPECT_EQ(mover->x, 1984.0f);
  CInstance_SetPosition(mover, 1995, 0);
  Command_MoveContact(mover, false, 180, 0);  // not free where it stands: stays
  EXPECT_EQ(mover->x, 1995.0f);
  EXPECT_TRUE(Command_MoveOutside(mover, false, 180, 0));
  EXPECT_EQ(mover->x, 1984.0f);
  CInstance_SetPosition(mover, 2000, 0);
  EXPECT_FALSE(Command_MoveOutside(mover, true, 180, 3));
  EXPECT_EQ(mover->x, 1997.0f);
  wall->flags &= ~INSTFLAG_SOLID;
  EXPECT_TRUE(Command_MoveOutside(mover, false, 180, 3));  // free of solids already
  EXPECT_EQ(mover->x, 1997.0f);
  CInstance_SetPosition(mover, 13, 26);
  Command_MoveSnap(mover, 10, 4);
  EXPECT_EQ(mover->x, 10.0f);
  EXPECT_EQ(mover->y, 24.0f);  // 6.5 rounds to 6
}

// A distance past every room (2^63 - 1) moves only as far as a float position still moves:
// from 2^24 on, a one-pixel step leaves x as it was, and the move ends there. (Straight
// right, as every other direction's step has a sliver of the other axis that moves on.)
TEST_F(Queries, AHugeDistanceEndsWhereAStepNoLongerMoves) {
  ASSERT_TRUE(Start(R"(.object mover sprite=0
.object wall sprite=0 solid=1
.room r0 width=400 height=400
.instance mover x=0 y=0 id=100001
.instance wall x=200 y=200 id=100010
)"));
  CInstance* mover = I(100001);
  CInstance* wall = I(100010);
  constexpr float kEdge = 16777216.0f;
  constexpr double kHuge = 9223372036854775807.0;
  struct Row {
    const char* name;
    float from, wallX;  // the wall far away, or over the whole way
    float to;
  } rows[] = {
      {"move_contact_solid", kEdge - 40, 200, kEdge},
      {"move_contact_all", kEdge - 40, 200, kEdge},
      {"move_outside_solid", kEdge - 20, kEdge - 8, kEdge},  // still on the wall at the end
      {"move_outside_all", kEdge - 20, kEdge - 8, kEdge},
  };
  for (const Row& r : rows) {
    CInstance_SetPosition(wall, r.wallX, 0);
    CInstance_SetPosition(mover, r.from, 0);
    EXPECT_EQ(Call(r.name, mover, {0, kHuge}).first, (uint32_t)VALUE_UNDEFINED) << r.name;
    EXPECT_EQ(mover->x, r.to) << r.name;
    EXPECT_EQ(mover->y, 0.0f) << r.name;
  }
  EXPECT_FALSE(Command_MoveOutside(mover, false, 0, (float)kHuge));
}

// Once a long move has passed every other box on its way, the rest is counted, not tested:
// it lands where stepping the whole way lands, to the last bit, and a box still ahead is met.
TEST_F(Queries, ALongMovePastEverythingLandsWhereSteppingLands) {
  ASSERT_TRUE(Start(R"(.object mover sprite=0
.object wall sprite=0 solid=1
.room r0 width=400 height=400
.instance mover x=0 y=0 id=100001
.instance wall x=-500 y=0 id=100010
)"));
  CInstance* mover = I(100001);
  CInstance* wall = I(100010);
  // Every move of (dx, dy) as the built-in makes it, until the count or a move that moves nothing.
  auto stepped = [](float direction, int64_t steps) {
    float angle = direction * 3.1415927f / 180.0f, dx = cosf(angle), dy = -sinf(angle), x = 0, y = 0;
    for (int64_t k = 0; k < steps && (x + dx != x || y + dy != y); ++k) x += dx, y += dy;
    return std::make_pair(x, y);
  };
  struct Row {
    const char* what;
    float direction, distance, wallX;
    std::pair<float, float> to;
  } rows[] = {
      {"away from the wall", 30, 5000, -500, stepped(30, 5000)},
      {"as far as a float position goes", 30, 9.2e18f, -500, stepped(30, INT32_MAX)},
      {"along the wall's row, past it", 0, 3000, -500, {3000, 0}},
      {"up to a wall ahead, past the look", 0, 9.2e18f, 3000, {2984, 0}},
  };
  for (const Row& r : rows) {
    CInstance_SetPosition(wall, r.wallX, 0);
    CInstance_SetPosition(mover, 0, 0);
    Command_MoveContact(mover, false, r.direction, r.distance);
    EXPECT_EQ(std::make_pair(mover->x, mover->y), r.to) << r.what;
  }
  EXPECT_GT(stepped(30, INT32_MAX).first, 1e7f);  // far past the look
}

TEST_F(Queries, BounceReversesTheBlockedSpeeds) {
  ASSERT_TRUE(Start(R"(.object mover sprite=0
.object wall sprite=0 solid=1
.room r0 width=400 height=400
.instance mover x=16 y=16 id=100001
.instance wall x=0 y=16 id=100010
.instance wall x=16 y=0 id=100011
)"));
  CInstance* mover = I(100001);
  CInstance* top = I(100011);
  struct Row {
    const char* what;
    float topX;
    float hspeed, vspeed;
  } rows[] = {
      {"a corner reverses both", 16, 1, 1},
      {"a wall to the left reverses the horizontal speed", 300, 1, -1},
  };
  for (const Row& r : rows) {
    CInstance_SetPosition(top, r.topX, 0);
    CInstance_SetHSpeed(mover, -1);
    CInstance_SetVSpeed(mover, -1);
    Command_MoveBounce(mover, false, false);
    EXPECT_FLOAT_EQ(mover->hspeed, r.hspeed) << r.what;
    EXPECT_FLOAT_EQ(mover->vspeed, r.vspeed) << r.what;
  }
  // Free all round: nothing changes.
  CInstance_SetPosition(mover, 200, 200);
  CInstance_SetHSpeed(mover, -1);
  CInstance_SetVSpeed(mover, -1);
  Command_MoveBounce(mover, true, false);
  EXPECT_FLOAT_EQ(mover->direction, 135.0f);
  EXPECT_FLOAT_EQ(mover->hspeed, -1.0f);
}

TEST_F(Queries, SelfThatIsNotAnInstanceIsAnError) {
  ASSERT_TRUE(Start(R"(.object a sprite=0
.room r0
.instance a x=0 y=0 id=100001
)"));
  VMErrorQuietScope quiet;
  g_VMErrorSeen = false;
  EXPECT_EQ(Command_InstancePlace(Run_GlobalSelf(), -3, nullptr, 0, 0), nullptr);
  EXPECT_TRUE(g_VMErrorSeen);
  g_VMErrorSeen = false;
  EXPECT_FALSE(Command_PlaceFree(Run_GlobalSelf(), 0, 0));
  EXPECT_TRUE(g_VMErrorSeen);
}

TEST_F(Queries, CountingSeesThisStepsObjectChangesAndActivations) {
  ASSERT_TRUE(Start(R"(.object a sprite=0
.object b sprite=0
.room r0
.instance a x=0 y=0 id=100001
.instance a x=50 y=0 id=100002
.instance b x=100 y=0 id=100003
)"));
  struct Step {
    const char* what;
    std::function<void()> act;
    int32_t a, b;
  } steps[] = {
      {"at start", [] {}, 2, 1},
      {"an a changed into b", [] { Command_InstanceChange(I(100002), 1, false); }, 1, 2},
      {"the first b deactivated", [] { Activation_Set(I(100003), true); }, 1, 1},
      {"and taken back in the same step", [] { Activation_Set(I(100003), false); }, 1, 2},
      {"every instance deactivated", [] { Activation_DeactivateAll(nullptr, false); }, 0, 0},
      {"the arrays applied", [] { ProcessPendingInstanceOps(); }, 0, 0},
      {"b activated again", [] { Activation_ActivateObject(1, nullptr, nullptr); }, 0, 2},
      {"and applied", [] { ProcessPendingInstanceOps(); }, 0, 2},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(Command_InstanceNumber(0), s.a) << s.what;
    EXPECT_EQ(Command_InstanceNumber(1), s.b) << s.what;
    char fault[256];
    EXPECT_EQ(Room_ValidateInstanceLists(g_RunRoom, fault, sizeof fault), 0) << fault;
  }
  EXPECT_EQ(Command_InstanceNumber(100001), 0);
  EXPECT_EQ(Command_InstanceNumber(100003), 1);
  EXPECT_EQ(Command_InstanceNumber(-3), 2);
}

// A snapshot taken before an instance is destroyed without events must not hand the freed
// instance out in a later frame (ASan watches): nothing else marks it stale here.
TEST_F(Queries, DestroyWithoutEventsLeavesNoFreedInstanceInASnapshot) {
  ASSERT_TRUE(Load(std::string(".game name=t format=1\n") + kSprites + R"(.object keeper
.event step
.object a sprite=0
.room r0
.instance keeper x=0 y=0 id=100001
.instance a x=0 y=0 id=100002
)"));
  int frame = 0;
  On("Object_keeper_Step_0", [&](CInstance* self) {
    if (++frame == 1) {
      int32_t count = 0;
      InstanceSnapshot_Get(SNAPSHOT_ACTIVE, g_RunRoom, &count);
      EXPECT_EQ(count, 2);
      Instance_DestroyQuiet(I(100002));
      EXPECT_TRUE(g_InstanceListCacheDirty[SNAPSHOT_ACTIVE]);
      Activation_ActivateAll();
      return;
    }
    Activation_DeactivateAll(self, true);
    Activation_ActivateAll();
  });
  Run_Start();
  Frames(3);
  EXPECT_EQ(I(100002), nullptr);
  EXPECT_EQ(g_RunRoom->activeCount, 1);
}

}  // namespace

}  // namespace collision_queries_test
