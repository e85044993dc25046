// The motion built-ins on a built game's room: place tests, snapping, wrapping, distances,
// the planners' steps and paths, planning grids filled from instances, and path following
// started and ended by script.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../value/builtin_call_support.h"
#include "../value/value_test_support.h"
#include "game_run_support.h"
#include "app/game_loop.h"
#include "runner/commands.h"
#include "runner/motion_grid.h"
#include "runner/motion_planner.h"
#include "runner/path.h"
#include "runner/path_support.h"

namespace motion_builtins_test {

namespace {

using namespace game_run_test;

// Objects: 0 mover, 1 wall (solid), 2 thing, 3 ghost (no instances), 4 block (solid, 64 x 64).
constexpr const char* kGame = R"(.game name=t format=1
.sprite box w=16 h=16 bbox=2 left=0 top=0 right=15 bottom=15 frames=-1
.sprite big w=64 h=64 bbox=2 left=0 top=0 right=63 bottom=63 frames=-1
.object mover sprite=0
.object wall sprite=0 solid=1
.object thing sprite=0
.object ghost sprite=0
.object block sprite=1 solid=1
.room r0 width=640 height=480
.instance mover x=100 y=100 id=100001
.instance wall x=200 y=100 id=100002
.instance thing x=300 y=300 id=100003
)";

// Runs the built-ins directly by name on a started room, with the mover as self. Tests place the
// mover, make a call, and read its fields or the result.
class MotionBuiltins : public GameRun {
 protected:
  CInstance* mover = nullptr;

  // The extra text follows the last instance of r0, so instance lines in it join that room.
  void Start(const std::string& extra = "") {
    ASSERT_TRUE(Load(kGame + extra));
    Run_Start();
    ASSERT_NE(g_RunRoom, nullptr);
    mover = InstanceMap_Find(100001);
    ASSERT_NE(mover, nullptr);
  }
  // Grids, paths and the potential settings outlive a test, so they are put back here. Without the
  // last reset, the one-degree settings made by the first test would steer the potential planner
  // in later ones.
  void TearDown() override {
    MPGrid_FreeAll();
    Path_FreeAll();
    MPPotential_Settings(true, 30, 10, 3);
    GameRun::TearDown();
  }
  // The built-in with self, real arguments; its real result (-99 when it set none).
  double Call(const char* name, std::vector<double> args) {
    // A name without a routine also ends as -99, since the call is then skipped and the preset
    // result stays.
    int32_t argc;
    BuiltinRoutine routine = FindBuiltin(name, &argc);
    std::vector<RValue> values(args.size());
    for (size_t k = 0; k < args.size(); ++k) RValue_SetReal(&values[k], args[k]);
    RValue result;
    RValue_SetReal(&result, -99);
    BuiltinCallScope call(name, (int32_t)values.size(), values.data());  // as the interpreter publishes it
    if (routine) routine(result, mover, nullptr, (int32_t)values.size(), values.data());
    return result.real;
  }
  void Put(float x, float y) { CInstance_SetPosition(mover, x, y); }
};

TEST_F(MotionBuiltins, PlaceTestsSnapWrapAndDistances) {
  Start();
  struct Case {
    const char* what;
    float x, y;
    const char* name;
    std::vector<double> args;
    // The mover's box covers 16 pixels, so at 100, 100 it ends at 115. The point 120, 100 is then
    // 5 away, and 118, 119 is 3 across and 4 down, also 5. The wall starts at 200, which gives 85.
    // Target -3 gives 85 too and not 0, because self is left out. At 190 the box reaches 205 and
    // meets the solid wall, while the thing is not solid and does not stop place_free.
    double expected;
  } cases[] = {
      {"meeting the wall", 100, 100, "place_meeting", {200, 100, 1}, 1},
      {"meeting noone", 100, 100, "place_meeting", {200, 100, -4}, 0},
      {"meeting self by keyword", 100, 100, "place_meeting", {100, 100, -1}, 0},
      {"empty tests every instance", 100, 100, "place_empty", {300, 300}, 0},
      {"empty of one object", 100, 100, "place_empty", {300, 300, 1}, 1},
      {"free ignores the thing", 100, 100, "place_free", {300, 300}, 1},
      {"free meets the wall", 100, 100, "place_free", {190, 100}, 0},
      {"snapped within a thousandth", 64.0005f, 32, "place_snapped", {32, 0}, 1},
      {"not snapped", 64.002f, 32, "place_snapped", {32, 0}, 0},
      {"vertical off the grid", 64, 33, "place_snapped", {32, 32}, 0},
      {"point inside the box", 100, 100, "distance_to_point", {108, 110}, 0},
      {"point beside the box", 100, 100, "distance_to_point", {120, 100}, 5},
      {"point off a corner", 100, 100, "distance_to_point", {118, 119}, 5},
      {"nearest wall", 100, 100, "distance_to_object", {1}, 85},
      {"every instance but self", 100, 100, "distance_to_object", {-3}, 85},
      {"no instances", 100, 100, "distance_to_object", {3}, 1000000},
  };
  for (const Case& c : cases) {
    Put(c.x, c.y);
    EXPECT_EQ(Call(c.name, c.args), c.expected) << c.what;
  }

  // -17 lies beyond the margin of 16, so the mover reappears on the far side: -17 + 640 + 2 * 16 =
  // 655.
  Put(-17, 50);
  Call("move_wrap", {1, 0, 16});
  EXPECT_EQ(mover->x, 655.0f);
  // With no margin, 500 wraps by the room's height alone: 500 - 480 = 20.
  Put(-17, 500);
  Call("move_wrap", {0, 1, 0});
  EXPECT_EQ(mover->x, -17.0f) << "horizontal left alone";
  EXPECT_EQ(mover->y, 20.0f);

  Call("motion_set", {90, 4});
  EXPECT_EQ(mover->direction, 90.0f);
  EXPECT_EQ(mover->speed, 4.0f);
  // The values 0, -5 and 0.5 are each raised to the minimum of 1.
  Call("mp_potential_settings", {0, -5, 0.5, 1});
  const PotentialSettings& s = MPPotential_GetSettings();
  EXPECT_EQ(s.maxRotation, 1.0f);
  EXPECT_EQ(s.rotateStep, 1.0f);
  EXPECT_EQ(s.ahead, 1.0f);
  EXPECT_TRUE(s.onTheSpot);
}

TEST_F(MotionBuiltins, MoveRandomFindsAFreeSnappedPlace) {
  Start();
  // The places are random, so the loop checks what must hold for each: on the snap grid, the whole
  // box inside the room, and free of solids.
  for (int k = 0; k < 20; ++k) {
    Call("move_random", {32, 16});
    EXPECT_EQ(fmodf(mover->x, 32), 0.0f);
    EXPECT_EQ(fmodf(mover->y, 16), 0.0f);
    EXPECT_TRUE(mover->x >= 0 && mover->x + 15 < 640 && mover->y >= 0 && mover->y + 15 < 480);
    EXPECT_TRUE(Command_PlaceFree(mover, mover->x, mover->y));
  }
}

TEST_F(MotionBuiltins, MoveRandomInARoomNarrowerThanTheBox) {
  ASSERT_TRUE(Load(R"(.game name=t format=1
.sprite box w=16 h=16 bbox=2 left=0 top=0 right=15 bottom=15 frames=-1
.object mover sprite=0
.room r0 width=8 height=480
.instance mover x=3 y=100 id=100001
)"));
  Run_Start();
  mover = InstanceMap_Find(100001);
  // A box of 16 in a room of 8 would need x between 0 and -8, a range with nothing in it. The
  // mover starts at 3, so the result 0 shows that it was moved.
  Call("move_random", {0, 0});
  EXPECT_EQ(mover->x, 0.0f) << "the empty range's minimum";
}

TEST_F(MotionBuiltins, LinearStepsStopAtWhatIsInTheWay) {
  Start();
  Put(170, 100);  // the wall's box starts at x = 200
  EXPECT_EQ(Call("mp_linear_step", {300, 100, 10, 0}), 0);
  EXPECT_EQ(mover->x, 180.0f) << "free: one step";
  // A step to 190 would put the box's right edge at 205, inside the wall. From 180 the edge is at
  // 195.
  EXPECT_EQ(Call("mp_linear_step", {300, 100, 10, 0}), 0);
  EXPECT_EQ(mover->x, 180.0f) << "blocked: stays";
  // The result says that the goal is within one step, not that the mover got there: at 189 the box
  // would reach 204, so it stays at 180. At 184 it ends at 199, just short of the wall, and does
  // move.
  EXPECT_EQ(Call("mp_linear_step", {189, 100, 10, 0}), 1) << "goal within a step, blocked";
  EXPECT_EQ(mover->x, 180.0f);
  EXPECT_EQ(Call("mp_linear_step", {184, 100, 10, 0}), 1);
  EXPECT_EQ(mover->x, 184.0f);
  EXPECT_EQ(Call("mp_linear_step", {184, 100, 10, 0}), 1) << "on the goal";
  // Object 2 is the thing, so the wall is ignored and the step to 194 goes into it.
  EXPECT_EQ(Call("mp_linear_step_object", {300, 100, 10, 2}), 0) << "only things count";
  EXPECT_EQ(mover->x, 194.0f);
}

TEST_F(MotionBuiltins, PathPlannersLeaveTheInstanceWhereItStarted) {
  Start("\n.instance block x=400 y=400 id=100004\n");
  // A single point that no planner would produce, so an untouched path can be told from a written
  // one.
  PathPoint before[1] = {{7, 7, 100}};
  Test_DefinePath(0, before, 1);
  struct Case {
    const char* what;
    float x, y;
    const char* name;
    std::vector<double> args;
    double expected;
    int32_t minPoints, maxPoints;  // -1 path untouched
  } cases[] = {
      {"linear reaches", 100, 100, "mp_linear_path", {0, 160, 100, 25, 0}, 1, 4, 4},
      {"linear blocked", 170, 100, "mp_linear_path", {0, 300, 100, 10, 0}, 0, 2, 2},
      {"linear without a step", 100, 100, "mp_linear_path", {0, 160, 100, 0, 0}, 0, -1, -1},
      {"potential round the wall", 170, 100, "mp_potential_path", {0, 260, 100, 4, 4, 0}, 1, 10, 1000},
      {"potential longer than the factor", 170, 100, "mp_potential_path", {0, 260, 100, 4, 1, 0}, 0, 2, 1000},
      {"potential stalls inside a block", 420, 420, "mp_potential_path", {0, 100, 420, 2, 10, 0}, 0, 102, 102},
      {"potential factor below 1", 100, 100, "mp_potential_path", {0, 160, 100, 4, 0.5, 0}, 0, -1, -1},
      {"potential object form", 170, 100, "mp_potential_path_object", {0, 260, 100, 4, 4, 2}, 1, 2, 100},
      {"linear toward infinity", 100, 100, "mp_linear_path", {0, INFINITY, 100, 1, 0}, 0, -1, -1},
      {"potential toward infinity", 100, 100, "mp_potential_path", {0, 100, -INFINITY, 1, 4, 0}, 0, -1, -1},
  };
  for (const Case& c : cases) {
    // The path is defined anew so that an earlier case's route cannot pass for this one's result.
    Test_DefinePath(0, before, 1);
    Put(c.x, c.y);
    // The potential planner turns the instance as it searches, so the direction must be put back
    // as well as the position.
    CInstance_SetDirection(mover, 45);
    EXPECT_EQ(Call(c.name, c.args), c.expected) << c.what;
    EXPECT_EQ(mover->x, c.x) << c.what;
    EXPECT_EQ(mover->y, c.y) << c.what;
    EXPECT_EQ(mover->direction, 45.0f) << c.what;
    const CPath* p = Path_Get(0);
    // Refused arguments leave the one old point in place, and the checks on a written route do not
    // apply.
    if (c.minPoints < 0) {
      EXPECT_EQ(p->GetCount(), 1) << c.what;
      continue;
    }
    EXPECT_GE(p->GetCount(), c.minPoints) << c.what;
    EXPECT_LE(p->GetCount(), c.maxPoints) << c.what;
    EXPECT_EQ(p->GetPoint(0).x, c.x) << c.what;
    // Only a route that succeeds has to end on the goal; a blocked one keeps the points it got to.
    if (c.expected == 1) {
      EXPECT_EQ(p->GetPoint(p->GetCount() - 1).x, (float)c.args[1]) << c.what;
    }
  }
  EXPECT_EQ(RaisedMessage([&] { Call("mp_linear_path", {5, 0, 0, 1, 0}); }),
            "Trying to assign to a non-existing path.");
  // A goal whose route would pass the largest path is refused before a step: a point a pixel
  // over 2^32 pixels (2^32 as a float) away, a step a pixel.
  Test_DefinePath(0, before, 1);
  // From x = 0 the distance is 2^32 steps of one pixel. The size in the message is (2^32 + 2) * 16
  // bytes, and it is the same for both planners although the second has a factor of 4.
  Put(0, 100);
  EXPECT_EQ(RaisedMessage([&] { Call("mp_linear_path", {0, 4294967297.0, 100, 1, 0}); }),
            "mp_linear_path :: path of 68719476768 bytes exceeds 1 GiB");
  EXPECT_EQ(RaisedMessage([&] { Call("mp_potential_path", {0, 4294967297.0, 100, 1, 4, 0}); }),
            "mp_potential_path :: path of 68719476768 bytes exceeds 1 GiB");
  EXPECT_EQ(Path_Get(0)->GetCount(), 1);
  EXPECT_EQ(mover->x, 0);
  EXPECT_EQ(RaisedMessage([&] { Call("mp_grid_path", {0, 5, 0, 0, 1, 1, 0}); }),
            "Trying to assign to a non-existing path.");
}

TEST_F(MotionBuiltins, GridsFromInstancesAndScriptRoutes) {
  Start();
  // A route is written only into a path that exists, so an empty one is made first.
  Test_DefinePath(0, nullptr, 0);
  // 20 by 15 cells of 32 pixels cover the room of 640 by 480 exactly.
  double g = Call("mp_grid_create", {0, 0, 20, 15, 32, 32});
  ASSERT_EQ(g, 0);
  EXPECT_EQ(Call("mp_grid_create", {0, 0, 20, 15, 0, 32}), -1);
  Call("mp_grid_add_instances", {g, 1, 0});
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 6, 3}), -1);  // the wall, 200..215 x 100..115
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 5, 3}), 0);
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 7, 3}), 0);
  Call("mp_grid_add_instances", {g, -3, 1});  // precise: the boxes fill their cells' corners
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 9, 9}), -1);  // the thing at 300, 300
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 3, 3}), -1);  // the mover itself
  // The route starts in cell 3, 3, which the mover's own box has just forbidden, and a forbidden
  // start finds no route.
  Call("mp_grid_clear_cell", {g, 3, 3});
  // From column 3 to column 7 of row 3, with column 6 blocked, takes six orthogonal steps instead
  // of four. The seven points are the given start and goal and the centres of the five cells
  // between.
  EXPECT_EQ(Call("mp_grid_path", {g, 0, 112, 112, 240, 112, 0}), 1);
  EXPECT_EQ(Path_Get(0)->GetCount(), 7);  // round the wall's cell: 5 cells between
  EXPECT_EQ(Call("mp_grid_path", {g, 0, 112, 112, 208, 108, 1}), 0) << "goal on the wall";
  Call("mp_grid_destroy", {g});
  EXPECT_EQ(Call("mp_grid_get_cell", {g, 5, 3}), -1);
}

TEST_F(MotionBuiltins, PathStartAndEndDriveTheInstance) {
  Start();
  PathPoint points[3] = {{50, 50, 100}, {90, 50, 100}, {90, 70, 100}};
  Test_DefinePath(0, points, 3);
  // Speed 10 covers the first leg of 40 pixels in four frames and the second of 20 in two. The
  // seventh frame shows that the mover stays at the end of the path.
  Call("path_start", {0, 10, 0, 1});
  std::vector<std::string> positions;
  auto record = [&] { positions.push_back(std::to_string((int)mover->x) + "," + std::to_string((int)mover->y)); };
  record();
  for (int k = 0; k < 7; ++k) {
    Frames(1);
    record();
  }
  EXPECT_EQ(positions, (std::vector<std::string>{"50,50", "60,50", "70,50", "80,50", "90,50", "90,60", "90,70",
                                                 "90,70"}));
  Call("path_start", {0, 10, 0, 0});  // relative: from where it stands
  Frames(1);
  EXPECT_EQ(mover->x, 100.0f);
  // Two more frames without movement show that the path's speed does not carry on after it is
  // ended.
  Call("path_end", {});
  Frames(2);
  EXPECT_EQ(mover->x, 100.0f);
  EXPECT_EQ(mover->y, 70.0f);
}

}  // namespace

}  // namespace motion_builtins_test
