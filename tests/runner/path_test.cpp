// Paths: curve computation and lengths, position look-up, point edits and transforms, the
// path table, and the PATH chunk as the builder writes it (its damaged forms: game_file_test).
#include "runner/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_file_support.h"
#include "gamebuild.h"
#include "value/value_test_support.h"

namespace {

struct Xy {
  float x, y;
};

class Paths : public testing::Test {
 protected:
  // Emptying the table makes the next test start at index 0, which several checks depend on.
  void TearDown() override { Path_FreeAll(); }

  // The points go in before the kind, the closing and the precision, so each setter has to
  // recompute the curve of a path that already has points. The table owns the result; callers must
  // not delete it.
  static CPath* Make(std::vector<PathPoint> points, int32_t kind, bool closed, int32_t precision) {
    CPath* path = Path_Get(Path_Add());
    for (const PathPoint& p : points) path->AddPoint(p.x, p.y, p.speed);
    path->SetKind(kind);
    path->SetClosed(closed);
    path->SetPrecision(precision);
    return path;
  }

  // Takes the computed points, not the ones that were added, and drops speed and length.
  static std::vector<Xy> Curve(const CPath* path) {
    std::vector<Xy> out;
    for (int32_t k = 0; k < path->GetCurveCount(); ++k) out.push_back({path->GetCurve()[k].x, path->GetCurve()[k].y});
    return out;
  }
};

void ExpectCurve(const std::vector<Xy>& got, const std::vector<Xy>& want) {
  // A wrong size ends this function at once, since the loop indexes both lists by the length of
  // want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(got[k].x, want[k].x, 1e-4) << "point " << k;
    EXPECT_NEAR(got[k].y, want[k].y, 1e-4) << "point " << k;
  }
}

// Two legs of 100 with a right angle at (100, 0), which keeps the expected midpoints easy to work
// out by hand.
const std::vector<PathPoint> kCorner = {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}};

TEST_F(Paths, ComputedPointsByKindClosedAndPrecision) {
  struct Case {
    const char* what;
    std::vector<PathPoint> points;
    int32_t kind;
    bool closed;
    int32_t precision;
    std::vector<Xy> curve;
  };
  // A smooth corner is a curve from the middle of one leg to the middle of the next, pulled by the
  // corner. Here these are (50, 0), (100, 0) and (100, 50), and its midpoint is (50 + 2 * 100 +
  // 100) / 4 = 87.5 and (0 + 0 + 50) / 4 = 12.5. Each further precision step halves the pieces
  // again: (50, 0), (75, 0), (87.5, 12.5) gives (71.875, 3.125).
  const Case cases[] = {
      {"smooth open, precision 1", kCorner, 1, false, 1, {{0, 0}, {87.5f, 12.5f}, {100, 100}}},
      {"smooth open, precision 2",
       kCorner,
       1,
       false,
       2,
       {{0, 0}, {71.875f, 3.125f}, {87.5f, 12.5f}, {96.875f, 28.125f}, {100, 100}}},
      {"smooth open, precision 0: the ends only", kCorner, 1, false, 0, {{0, 0}, {100, 100}}},
      {"smooth closed, precision 0: nothing to repeat", kCorner, 1, true, 0, {}},
      {"straight closed: the first point again", kCorner, 0, true, 4, {{0, 0}, {100, 0}, {100, 100}, {0, 0}}},
      {"straight open", kCorner, 0, false, 4, {{0, 0}, {100, 0}, {100, 100}}},
      {"smooth open of two points is straight", {{0, 0, 100}, {30, 40, 100}}, 1, false, 8, {{0, 0}, {30, 40}}},
      // Legs of exactly 4 are not split; a leg just over 4 is, once.
      {"legs of 4", {{0, 0, 100}, {8, 0, 100}, {8, 8, 100}}, 1, false, 8, {{0, 0}, {7, 1}, {8, 8}}},
      {"legs over 4",
       {{0, 0, 100}, {8.2f, 0, 100}, {8.2f, 8.2f, 100}},
       1,
       false,
       8,
       {{0, 0}, {5.89375f, 0.25625f}, {7.175f, 1.025f}, {7.94375f, 2.30625f}, {8.2f, 8.2f}}},
      {"no points", {}, 1, false, 4, {}},
  };
  for (const Case& c : cases) {
    // Every case shares the checks below, so the trace is what tells which row failed.
    SCOPED_TRACE(c.what);
    ExpectCurve(Curve(Make(c.points, c.kind, c.closed, c.precision)), c.curve);
  }
}

// A point added at the end recomputes only what it changes: after each addition the computed
// points, their lengths and the path's length are exactly those of the whole computation.
TEST_F(Paths, AddingPointsGivesTheWholeComputationExactly) {
  std::vector<PathPoint> points;
  for (int32_t i = 0; i < 14; ++i)  // long and short legs (a leg of 4 or less is not split)
    points.push_back({(float)(i * 37 % 11) * (i % 3 ? 9.7f : 0.9f), (float)(i * i % 7) * 13.1f, 100.0f - i});
  // Both kinds, open and closed, at four precisions: 16 settings, each grown from 1 to 14 points.
  // Closing matters because the end of the curve then depends on the first point, so an addition
  // changes more than the last piece.
  for (int32_t kind : {PATH_KIND_STRAIGHT, PATH_KIND_SMOOTH})
    for (bool closed : {false, true})
      for (int32_t precision : {0, 1, 4, 8}) {
        CPath* built = Path_Get(Path_Add());
        // The settings come before the first point here, unlike in Make, so that each AddPoint
        // extends a curve that is already in its final form.
        built->SetKind(kind);
        built->SetClosed(closed);
        built->SetPrecision(precision);
        // Not in the table. One object serves all rounds, since Load replaces the points and
        // settings it held before.
        CPath whole;
        for (size_t n = 1; n <= points.size(); ++n) {
          SCOPED_TRACE(testing::Message() << "kind " << kind << " closed " << closed << " precision " << precision
                                          << " points " << n);
          built->AddPoint(points[n - 1].x, points[n - 1].y, points[n - 1].speed);
          whole.Load(kind, closed, precision, points.data(), (int32_t)n);
          ASSERT_EQ(built->GetCurveCount(), whole.GetCurveCount());
          for (int32_t k = 0; k < whole.GetCurveCount(); ++k) {
            const PathCurvePoint &a = built->GetCurve()[k], &b = whole.GetCurve()[k];
            // Compared exactly and not within a tolerance: the shortcut must do the same float
            // operations in the same order as the full computation, or rounding differences would
            // show here.
            ASSERT_EQ(a.x, b.x) << k;
            ASSERT_EQ(a.y, b.y) << k;
            ASSERT_EQ(a.speed, b.speed) << k;
            ASSERT_EQ(a.length, b.length) << k;
          }
          ASSERT_EQ(built->GetLength(), whole.GetLength());
        }
      }
}

TEST_F(Paths, LengthAndPositionsAlongTheCurve) {
  CPath* path = Make(kCorner, 1, false, 1);
  // The curve has two pieces of equal length, from (0, 0) to (87.5, 12.5) and on to (100, 100).
  // Each is the root of 87.5² + 12.5² = 7812.5, about 88.388, which doubles to 176.777.
  EXPECT_NEAR(path->GetLength(), 176.7767f, 1e-3);
  EXPECT_FLOAT_EQ(path->GetCurve()[1].length, 88.38835f);
  struct {
    // The position is a fraction of the length: 0.25 is half of the first piece, (43.75, 6.25),
    // and 0.75 half of the second. Values below 0 or above 1 are held to the ends.
    float position, x, y;
  } const at[] = {{0.25f, 43.75f, 6.25f}, {0, 0, 0}, {-3, 0, 0}, {1, 100, 100}, {7, 100, 100}, {0.75f, 93.75f, 56.25f}};
  for (auto& a : at) {
    float x, y, speed;
    path->GetPosition(a.position, &x, &y, &speed);
    EXPECT_FLOAT_EQ(x, a.x) << a.position;
    EXPECT_FLOAT_EQ(y, a.y) << a.position;
    EXPECT_FLOAT_EQ(speed, 100) << a.position;
  }
  // Speeds are interpolated like positions.
  CPath* ramp = Make({{0, 0, 0}, {10, 0, 100}}, 0, false, 4);
  EXPECT_FLOAT_EQ(Path_GetSpeed(ramp, 0.3f), 30);
  EXPECT_FLOAT_EQ(Path_GetX(ramp, 0.3f), 3);
}

TEST_F(Paths, PositionsOfEmptyAndZeroLengthPaths) {
  // Starting at 9 shows that each output is really written, even when there is nothing to look up.
  float x = 9, y = 9, speed = 9;
  Make({}, 0, false, 4)->GetPosition(0.5f, &x, &y, &speed);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(speed, 100);
  // Both points are in the same place, so the length is 0 and a fraction of it has no meaning. The
  // first point is returned as it is, with speed 50 and not the 60 halfway between, and no
  // division by zero may occur.
  Make({{5, 6, 50}, {5, 6, 70}}, 0, false, 4)->GetPosition(0.5f, &x, &y, &speed);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(speed, 50);
  // The free functions accept a null path and return 0, whereas the methods need a real one.
  EXPECT_EQ(Path_GetX(nullptr, 0.5f), 0);
  EXPECT_EQ(Path_GetLength(nullptr), 0);
}

TEST_F(Paths, SettersClampAndStraightenAndNewPathsAreClosed) {
  CPath* path = Path_Get(Path_Add());
  EXPECT_TRUE(path->GetClosed());
  EXPECT_EQ(path->GetKind(), 0);
  EXPECT_EQ(path->GetPrecision(), 4);
  path->SetKind(1);
  EXPECT_EQ(path->GetKind(), 1);
  // Only 1 means smooth. Other kinds, above or below, fall back to straight and are not clamped to
  // the nearest, so 2 turns a smooth path straight.
  path->SetKind(2);
  EXPECT_EQ(path->GetKind(), 0);
  path->SetKind(-1);
  EXPECT_EQ(path->GetKind(), 0);
  // Precision, in contrast, is clamped to the range 0 to 8.
  path->SetPrecision(12);
  EXPECT_EQ(path->GetPrecision(), 8);
  path->SetPrecision(-3);
  EXPECT_EQ(path->GetPrecision(), 0);
}

TEST_F(Paths, PointEditsWithinAndOutsideTheirRange) {
  CPath* path = Make({{0, 0, 100}, {10, 0, 100}}, 0, false, 4);
  path->InsertPoint(2, 20, 0, 50);  // at count: appends
  // The count is 3 by now, so 4 is one past the place where an insertion still appends.
  path->InsertPoint(4, 99, 99, 1);  // at count + 1: nothing
  path->InsertPoint(-1, 99, 99, 1);
  ASSERT_EQ(path->GetCount(), 3);
  EXPECT_EQ(path->GetPoint(2).speed, 50);
  EXPECT_FLOAT_EQ(path->GetLength(), 20);
  path->InsertPoint(0, -10, 0, 100);
  EXPECT_EQ(path->GetPoint(0).x, -10);
  // The new first point adds a leg of 10 in front of the existing 20.
  EXPECT_FLOAT_EQ(path->GetLength(), 30);
  // There are four points, so 4 is just past the end: neither the change nor the deletion may do
  // anything. The deletion of 0 then removes the point inserted last.
  path->ChangePoint(4, 1, 1, 1);
  path->DeletePoint(4);
  path->DeletePoint(0);
  EXPECT_EQ(path->GetCount(), 3);
  EXPECT_EQ(path->GetPoint(0).x, 0);
  for (int32_t bad : {-1, 3, 99}) {
    PathPoint p = path->GetPoint(bad);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    // A point out of range reads as speed 1, unlike the 100 that a position on an empty path
    // gives.
    EXPECT_EQ(p.speed, 1);
  }
  // The result is the index of the new point, which is the count before the addition.
  EXPECT_EQ(path->AddPoint(30, 0, 100), 3);
  // The source grows while it is read, so the count must be fixed beforehand or the loop would
  // never end; growing may also move the points being copied. Four points become eight, and point
  // 4 repeats point 0.
  path->Append(path);  // doubles its own list
  EXPECT_EQ(path->GetCount(), 8);
  EXPECT_EQ(path->GetPoint(4).x, 0);
  path->Append(nullptr);
  path->Clear();
  EXPECT_EQ(path->GetCount(), 0);
  EXPECT_EQ(path->GetLength(), 0);
  EXPECT_EQ(path->GetClosed(), false);  // kept
}

TEST_F(Paths, TransformsAboutTheCentreKeepSpeeds) {
  auto points = [](const CPath* p) {
    std::vector<Xy> out;
    for (int32_t i = 0; i < p->GetCount(); ++i) out.push_back({p->GetPoint(i).x, p->GetPoint(i).y});
    return out;
  };
  CPath* path = Make({{0, 0, 10}, {20, 0, 20}, {20, 10, 30}}, 0, false, 4);
  // The centre is that of the bounding box, (10, 5) here, and not the average of the points.
  // Mirroring maps x to 20 - x, flipping maps y to 10 - y.
  path->Mirror();
  ExpectCurve(points(path), {{20, 0}, {0, 0}, {0, 10}});
  path->Flip();
  ExpectCurve(points(path), {{20, 10}, {0, 10}, {0, 0}});
  path->Shift(5, -5);
  ExpectCurve(points(path), {{25, 5}, {5, 5}, {5, -5}});
  // After the shift the centre is (15, 0). Twice the width takes x = 25 to 15 + 2 * 10 = 35, and
  // half the height takes y = 5 to 2.5.
  path->Scale(2, 0.5f);
  ExpectCurve(points(path), {{35, 2.5f}, {-5, 2.5f}, {-5, -2.5f}});
  path->Reverse();
  ExpectCurve(points(path), {{-5, -2.5f}, {-5, 2.5f}, {35, 2.5f}});
  // Reversing moves whole points, so the speed 30 of the last one comes first.
  EXPECT_EQ(path->GetPoint(0).speed, 30);
  // A positive angle turns counter-clockwise on screen (y down): right becomes up.
  CPath* arm = Make({{0, 0, 100}, {10, 0, 100}}, 0, false, 4);
  // The centre is (5, 0). The right end lies 5 to the right of it and moves to 5 above, (5, -5),
  // while the left end goes to (5, 5).
  arm->Rotate(90);
  EXPECT_NEAR(arm->GetPoint(1).x, 5, 1e-5);
  EXPECT_NEAR(arm->GetPoint(1).y, -5, 1e-5);
  EXPECT_NEAR(arm->GetPoint(0).y, 5, 1e-5);
}

TEST_F(Paths, TheTableAddsDuplicatesDeletesAndAssigns) {
  EXPECT_EQ(Path_Add(), 0);
  EXPECT_EQ(Path_Add(), 1);
  EXPECT_STREQ(Path_GetName(1), "__newpath1");
  Path_Get(0)->AddPoint(3, 4, 100);
  // A duplicate gets the next index and a name made from that index, not the name of its source.
  EXPECT_EQ(Path_Duplicate(0), 2);
  EXPECT_EQ(Path_Get(2)->GetCount(), 1);
  EXPECT_STREQ(Path_GetName(2), "__newpath2");
  EXPECT_EQ(Path_Duplicate(7), -1);
  EXPECT_EQ(Path_Duplicate(-1), -1);
  EXPECT_TRUE(Path_Delete(1));
  EXPECT_FALSE(Path_Delete(1));
  EXPECT_STREQ(Path_GetName(1), "<undefined>");
  // Deleting empties the slot but keeps it: the count covers all slots, the live count only those
  // that hold a path. Indexes already handed out therefore keep their meaning.
  EXPECT_EQ(Path_Count(), 3);
  EXPECT_EQ(Path_CountLive(), 2);
  EXPECT_EQ(Path_Add(), 3);  // the deleted index is not reused
  EXPECT_EQ(Path_Find("__newpath3"), 3);
  EXPECT_EQ(Path_Find("__newpath1"), -1);
  // Into the deleted slot: a path is made there, without a name.
  EXPECT_TRUE(Path_Assign(1, 0));
  ASSERT_TRUE(Path_Exists(1));
  EXPECT_EQ(Path_Get(1)->GetPoint(0).x, 3);
  EXPECT_STREQ(Path_GetName(1), "");
  // A source or target outside the table just returns false. Assigning a path to itself is
  // different: it raises an error, even though the index is valid.
  EXPECT_FALSE(Path_Assign(9, 0));
  EXPECT_FALSE(Path_Assign(0, 9));
  EXPECT_FALSE(Path_Assign(-1, 0));
  EXPECT_EQ(RaisedMessage([] { Path_Assign(3, 3); }), "ERROR: Can not assign a path to itself!");
}

TEST_F(Paths, TheTableGrowsPastItsCapacity) {
  // Each index must follow the last while the table grows, and the last name shows that the late
  // entries are usable.
  for (int32_t i = 0; i < 40; ++i) ASSERT_EQ(Path_Add(), i);
  EXPECT_STREQ(Path_GetName(39), "__newpath39");
  EXPECT_EQ(Path_CountLive(), 40);
}

// The points without a third number leave the speed to the builder, and pth_empty gives no
// settings at all, so its checks see defaults.
const char* const kPathGame = R"(.game name=paths
.path pth_corner kind=1 closed=0 precision=2
.point 0 0
.point 100 0 50
.point 100 100
.path pth_empty
.room r
)";

TEST_F(Paths, TheBuilderWritesAndTheLoaderReadsThem) {
  gamebuild::Output out;
  std::string error;
  ASSERT_TRUE(gamebuild::Build(kPathGame, ".", gamebuild::Damage::None, &out, &error)) << error;
  game_file_test::LoadedGame game(out.game);
  ASSERT_TRUE(game.Loaded()) << GameFile_LastError();
  ASSERT_EQ(Path_Count(), 2);
  EXPECT_STREQ(Path_GetName(0), "pth_corner");
  EXPECT_EQ(Path_Find("pth_empty"), 1);
  const CPath* corner = Path_Get(0);
  EXPECT_EQ(corner->GetKind(), 1);
  EXPECT_FALSE(corner->GetClosed());
  EXPECT_EQ(corner->GetPrecision(), 2);
  EXPECT_EQ(corner->GetPoint(1).speed, 50);
  // Three stored points give five computed ones: the two ends and three from splitting the corner
  // twice, 1 + 2.
  EXPECT_EQ(corner->GetCurveCount(), 5);
  const CPath* empty = Path_Get(1);
  EXPECT_TRUE(empty->GetClosed());
  EXPECT_EQ(empty->GetCount(), 0);
}

TEST_F(Paths, BuilderRefusesPointsOutsideAPath) {
  gamebuild::Output out;
  std::string error;
  // The three refusals are a point before any path, a coordinate that is no number, and a second
  // path of the same name. Only the first has its message checked.
  EXPECT_FALSE(gamebuild::Build(".game name=p\n.point 1 2\n.room r\n", ".", gamebuild::Damage::None, &out, &error));
  EXPECT_NE(error.find(".point outside a path"), std::string::npos) << error;
  EXPECT_FALSE(gamebuild::Build(".game name=p\n.path a\n.point 1 x\n.room r\n", ".", gamebuild::Damage::None, &out, &error));
  EXPECT_FALSE(gamebuild::Build(".game name=p\n.path a\n.path a\n.room r\n", ".", gamebuild::Damage::None, &out, &error));
}

// A stored precision far out of range cannot make a curve of distant points subdivide
// without end: it reads as 8 (and a negative one as 0).
TEST_F(Paths, AStoredPrecisionIsHeldToTheScriptRange) {
  CPath path;
  // With legs this long, halving them eight times still leaves them far above the length of 4 at
  // which splitting stops, so only the precision can end it.
  const PathPoint far[] = {{0, 0, 100}, {1e30f, 0, 100}, {1e30f, 1e30f, 100}};
  path.Load(1, false, 1000, far, 3);
  EXPECT_EQ(path.GetPrecision(), 8);
  // The two ends, plus 1 + 2 + 4 + ... + 128 = 255 midpoints from eight levels of splitting.
  EXPECT_EQ(path.GetCurveCount(), 2 + 255);
  path.Load(1, false, -5, far, 3);
  // Held to 0, there is no splitting at all and just the two ends remain.
  EXPECT_EQ(path.GetCurveCount(), 2);
}

}  // namespace
