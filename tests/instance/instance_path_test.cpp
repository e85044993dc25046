/*
 * Tests moving an instance along a path. CInstance_StartPath sets up the path state and the
 * starting position, and each CInstance_FollowPath advances the position, a fraction from 0 to 1,
 * by speed over path length; it returns true on the step that reaches an end, where the end action
 * decides what follows. The tests trace these fractions for each action, for open and closed
 * paths, for relative and absolute starts and for paths that can't be followed.
 */
#include "instance_test_support.h"

namespace {

// A straight 100-pixel path from (0, 0) to (100, 0).
// A straight open path from points, as a script would make it; its index.
int32_t MakePath(const PathPoint* points, int32_t count, bool closed) {
  // The first path a test adds gets index 0, which the tests below pass as a plain number.
  int32_t index = Path_Add();
  CPath* path = Path_Get(index);
  path->SetClosed(closed);
  for (int32_t i = 0; i < count; ++i) path->AddPoint(points[i].x, points[i].y, points[i].speed);
  return index;
}

// midSpeed is the speed factor of the point halfway along, in percent; 100 keeps the speed even
// over the whole path.
int32_t StraightPath(float midSpeed = 100) {
  PathPoint points[3] = {{0, 0, 100}, {50, 0, midSpeed}, {100, 0, 100}};
  return MakePath(points, 3, false);
}

}  // namespace

TEST_F(InstanceTest, PathAdvancesBySpeedOverLength) {
  StraightPath();
  CInstance* i = Make(-1, 10, 10);
  // After the path index come relative start, end action, speed, scale and orientation. Speed 4 on
  // 100 pixels is 0.04 a step, so three steps move x from 10 to 22.
  CInstance_StartPath(i, 0, true, 0, 4, 1, 0);
  for (int32_t step = 1; step <= 3; ++step) {
    EXPECT_FALSE(CInstance_FollowPath(i));
    EXPECT_FLOAT_EQ(i->pathState->pathPosition, 0.04f * step);
  }
  EXPECT_FLOAT_EQ(i->x, 22);
  EXPECT_EQ(i->y, 10);
  // The path sets the position itself. A speed left over here would move the instance a second
  // time through its ordinary motion.
  EXPECT_EQ(i->speed, 0.0f);
  EXPECT_EQ(i->hspeed, 0.0f);
  EXPECT_EQ(i->direction, 0.0f);  // along the path
}

TEST_F(InstanceTest, PointSpeedFactorScalesTheAdvance) {
  StraightPath(50);
  CInstance* i = Make(-1);
  CInstance_StartPath(i, 0, true, 0, 4, 1, 0);
  CInstance_SetPathPosition(i, 0.5f);
  CInstance_FollowPath(i);
  // The factor of 50 at the middle halves the speed: 4 * 0.5 / 100 = 0.02.
  EXPECT_FLOAT_EQ(i->pathState->pathPosition, 0.52f);
}

TEST_F(InstanceTest, StopActionEndsOnTheLastPointOnce) {
  StraightPath();
  CInstance* i = Make(-1);
  CInstance_StartPath(i, 0, false, 0, 30, 1, 0);
  int32_t ends = 0;
  // The positions are 0.3, 0.6 and 0.9, and the fourth step is cut to 1 and ends the path. The
  // last two calls find no path and return false.
  for (int32_t step = 0; step < 6; ++step) ends += CInstance_FollowPath(i) ? 1 : 0;
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(i->pathState->pathIndex, -1);
  EXPECT_EQ(i->pathState->pathPosition, 1.0f);
  EXPECT_EQ(i->x, 100.0f);
}

TEST_F(InstanceTest, RestartContinueAndReverse) {
  StraightPath();
  CInstance* restart = Make(-1);
  // End action 1 goes back to the start: two steps of 0.5 reach the end and the position returns
  // to 0.
  CInstance_StartPath(restart, 0, false, 1, 50, 1, 0);
  CInstance_FollowPath(restart);
  EXPECT_TRUE(CInstance_FollowPath(restart));
  EXPECT_EQ(restart->pathState->pathPosition, 0.0f);
  EXPECT_EQ(restart->x, 0.0f);

  CInstance* cont = Make(-1);
  // End action 2 goes on from where the lap ended, by moving the origin by the distance from the
  // first point to the last.
  CInstance_StartPath(cont, 0, false, 2, 50, 1, 0);
  CInstance_FollowPath(cont);
  EXPECT_TRUE(CInstance_FollowPath(cont));
  EXPECT_EQ(cont->pathState->pathOriginX, 100.0f);  // open path: each lap moves on
  EXPECT_EQ(cont->x, 100.0f);
  CInstance_FollowPath(cont);
  EXPECT_EQ(cont->x, 150.0f);

  CInstance* reverse = Make(-1);
  // End action 3 turns around by negating the speed, at the far end and again at the start.
  CInstance_StartPath(reverse, 0, false, 3, 50, 1, 0);
  CInstance_FollowPath(reverse);
  EXPECT_TRUE(CInstance_FollowPath(reverse));
  EXPECT_EQ(reverse->pathState->pathSpeed, -50.0f);
  EXPECT_EQ(reverse->pathState->pathPosition, 1.0f);
  CInstance_FollowPath(reverse);
  EXPECT_EQ(reverse->x, 50.0f);
  EXPECT_TRUE(CInstance_FollowPath(reverse));
  EXPECT_EQ(reverse->pathState->pathSpeed, 50.0f);
  EXPECT_EQ(reverse->x, 0.0f);

  CInstance* other = Make(-1);
  // An end action above 3 stops like action 0. Position 1 is stored at the end even though this
  // path ran backwards.
  CInstance_StartPath(other, 0, false, 7, -50, 1, 0);
  CInstance_FollowPath(other);
  EXPECT_TRUE(CInstance_FollowPath(other));
  EXPECT_EQ(other->pathState->pathIndex, -1);
  EXPECT_EQ(other->pathState->pathPosition, 1.0f);
}

TEST_F(InstanceTest, ClosedPathContinuesInPlace) {
  PathPoint square[4] = {{0, 0, 100}, {10, 0, 100}, {10, 10, 100}, {0, 10, 100}};
  // Closed, the square is 40 pixels long, so speed 20 is half a lap and eight steps are four laps.
  // A lap ends where it began, so the origin does not move.
  const int32_t closed = MakePath(square, 4, true);
  CInstance* i = Make(-1, 5, 5);
  CInstance_StartPath(i, closed, true, 2, 20, 1, 0);
  for (int32_t step = 0; step < 8; ++step) CInstance_FollowPath(i);
  EXPECT_EQ(i->pathState->pathOriginX, 5.0f);
  EXPECT_EQ(i->x, 5.0f);
  EXPECT_EQ(i->y, 5.0f);
}

TEST_F(InstanceTest, RelativeAndAbsoluteStarts) {
  StraightPath();
  CInstance* relative = Make(-1, 30, 40);
  CInstance_StartPath(relative, 0, true, 0, 4, 1, 0);
  EXPECT_EQ(relative->x, 30.0f);
  EXPECT_EQ(relative->pathState->pathOriginX, 30.0f);
  CInstance* absolute = Make(-1, 30, 40);
  // An absolute start puts the instance on the path's own first point instead of moving the path
  // to the instance.
  CInstance_StartPath(absolute, 0, false, 0, 4, 1, 0);
  EXPECT_EQ(absolute->x, 0.0f);
  EXPECT_EQ(absolute->y, 0.0f);
  CInstance* backwards = Make(-1, 30, 40);
  // A negative speed begins at the far end, with position 1.
  CInstance_StartPath(backwards, 0, false, 0, -4, 1, 0);
  EXPECT_EQ(backwards->x, 100.0f);
  EXPECT_EQ(backwards->pathState->pathPosition, 1.0f);
  // Orientation 90 and scale 2 turn the path upwards from the instance.
  CInstance* turned = Make(-1, 0, 0);
  CInstance_StartPath(turned, 0, true, 0, 20, 2, 90);
  CInstance_FollowPath(turned);
  EXPECT_NEAR(turned->x, 0.0f, 1e-5);
  EXPECT_FLOAT_EQ(turned->y, -20.0f);  // 0.1 of a 200-pixel room length
}

TEST_F(InstanceTest, PathEndBadPathsAndNegativeScale) {
  StraightPath();
  PathPoint dot = {5, 5, 100};
  // Asserted because a call below names this path by its index.
  ASSERT_EQ(MakePath(&dot, 1, false), 1);
  CInstance* i = Make(-1);
  CInstance_StartPath(i, 0, true, 0, 4, 1, 0);
  CInstance_FollowPath(i);
  CInstance_StartPath(i, -1, true, 0, 0, 1, 0);  // path_end keeps the position
  EXPECT_EQ(i->pathState->pathIndex, -1);
  EXPECT_FLOAT_EQ(i->pathState->pathPosition, 0.04f);
  EXPECT_FALSE(CInstance_FollowPath(i));
  // A negative scale, a path of zero length and a missing path are all refused, which leaves the
  // instance without a path.
  CInstance_StartPath(i, 0, true, 0, 4, -1, 0);
  EXPECT_EQ(i->pathState->pathIndex, -1);
  CInstance_StartPath(i, 1, true, 0, 4, 1, 0);  // zero length
  EXPECT_EQ(i->pathState->pathIndex, -1);
  CInstance_StartPath(i, 9, true, 0, 4, 1, 0);
  EXPECT_EQ(i->pathState->pathIndex, -1);
  // Scale 0: the path has no length in the room, the instance is at its end at once.
  CInstance_StartPath(i, 0, true, 0, 4, 0, 0);
  // Unlike a path that is itself of zero length, scale 0 is accepted at the start and ends on the
  // first step.
  EXPECT_TRUE(CInstance_FollowPath(i));
  EXPECT_EQ(i->pathState->pathPosition, 1.0f);
}

TEST_F(InstanceTest, PathPositionSettersClamp) {
  CInstance* i = Make(-1);
  // No path was started, so the setter creates the path state itself; the checks at the end read
  // the defaults of such a new state.
  CInstance_SetPathPosition(i, 1.5f);
  EXPECT_EQ(i->pathState->pathPosition, 1.0f);
  CInstance_SetPathPositionPrevious(i, -2);
  EXPECT_EQ(i->pathState->pathPositionPrevious, 0.0f);
  EXPECT_EQ(i->pathState->pathIndex, -1);
  EXPECT_EQ(i->pathState->timelineIndex, -1);
  EXPECT_EQ(i->pathState->timelineSpeed, 1.0f);
}
