// Planning grids: routes on small grids as tables, the marks a search leaves, rectangles,
// slot reuse, refused grids, the copy to a ds_grid, and routes against networkx's lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../value/value_test_support.h"
#include "runner/motion_grid.h"
#include "runner/path.h"
#include "runner/path_support.h"

namespace {

struct Point {
  float x, y;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// A missing path reads as an empty list, the same as a path without points.
std::vector<Point> PathPoints(int32_t index) {
  std::vector<Point> out;
  const CPath* p = Path_Get(index);
  for (int32_t k = 0; p && k < p->GetCount(); ++k) out.push_back({p->GetPoint(k).x, p->GetPoint(k).y});
  return out;
}

// Coordinates are cut to whole numbers, so a fraction does not show in the text.
std::string Show(const std::vector<Point>& points) {
  std::string s;
  for (const Point& p : points) s += "(" + std::to_string((int)p.x) + "," + std::to_string((int)p.y) + ")";
  return s;
}

// Path 0 exists and is empty before each test, ready to receive a route. The hooks are saved and
// put back because they are shared by the whole process and one test replaces them.
class MotionGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    Test_DefinePath(0, nullptr, 0);
    m_hooks = MPGrid_Hooks();
  }
  void TearDown() override {
    MPGrid_FreeAll();
    MPGrid_SetHooks(m_hooks);  // the ds module's, when it registered in this process
    Path_FreeAll();
  }
  MotionGridHooks m_hooks;
  // Every cell of the grid reads 0 or -1.
  static bool OnlyFreeOrForbidden(int32_t grid) {
    // A search numbers cells as it goes. Anything but 0 or -1 afterwards is a leftover mark that
    // would mislead the next search.
    const CGrid* g = MPGrid_Get(grid);
    for (int32_t k = 0; k < g->cellCount; ++k)
      if (g->cells[k] != 0 && g->cells[k] != -1) return false;
    return true;
  }
};

TEST_F(MotionGrid, RoutesOnAThreeByThreeGrid) {
  struct Case {
    const char* what;
    bool middleForbidden, diagonal;
    int32_t x1, y1, x2, y2;
    const char* route;
  } cases[] = {
      {"diagonal", false, true, 10, 10, 80, 80, "(10,10)(48,48)(80,80)"},
      {"orthogonal", false, false, 10, 10, 80, 80, "(10,10)(16,48)(16,80)(48,80)(80,80)"},
      {"diagonal round a forbidden middle", true, true, 10, 10, 80, 80, "(10,10)(16,48)(16,80)(48,80)(80,80)"},
      {"one cell", false, true, 3, 4, 30, 31, "(3,4)(30,31)"},
      {"next cell", false, false, 10, 10, 40, 10, "(10,10)(40,10)"},
  };
  for (const Case& c : cases) {
    int32_t g = MPGrid_Create(0, 0, 3, 3, 32, 32);
    if (c.middleForbidden) MPGrid_AddCell(g, 1, 1);
    EXPECT_TRUE(MPGrid_Path(g, 0, c.x1, c.y1, c.x2, c.y2, c.diagonal)) << c.what;
    EXPECT_EQ(Show(PathPoints(0)), c.route) << c.what;
    EXPECT_FALSE(Path_Get(0)->GetClosed()) << c.what;
    EXPECT_TRUE(OnlyFreeOrForbidden(g)) << c.what;
    MPGrid_Destroy(g);
  }
}

TEST_F(MotionGrid, NoRouteLeavesThePathAndClearsTheMarks) {
  PathPoint before[2] = {{1, 2, 100}, {3, 4, 100}};
  Test_DefinePath(0, before, 2);
  int32_t g = MPGrid_Create(0, 0, 4, 4, 10, 10);
  // Both corners belong to the rectangle: 20..29 is column 2 and 0..39 is all four rows, so not
  // even a diagonal passes.
  MPGrid_AddRectangle(g, 20, 0, 29, 39);  // a wall down column 2
  struct Case {
    const char* what;
    int32_t x1, y1, x2, y2;
  } cases[] = {
      {"walled off", 5, 5, 35, 5},     {"start outside", -1, 5, 5, 5},   {"goal outside", 5, 5, 40, 5},
      {"start forbidden", 25, 5, 5, 5}, {"goal forbidden", 5, 5, 25, 15}, {"goal below", 5, 5, 5, 40},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(MPGrid_Path(g, 0, c.x1, c.y1, c.x2, c.y2, true)) << c.what;
    EXPECT_EQ(Show(PathPoints(0)), "(1,2)(3,4)") << c.what;
    EXPECT_TRUE(OnlyFreeOrForbidden(g)) << c.what;
  }
  EXPECT_FALSE(MPGrid_Path(g, 7, 5, 5, 15, 5, true)) << "missing path";
  EXPECT_FALSE(MPGrid_Path(g + 1, 0, 5, 5, 15, 5, true)) << "missing grid";
}

TEST_F(MotionGrid, DiagonalsNeedBothSideCellsFree) {
  int32_t g = MPGrid_Create(0, 0, 2, 2, 10, 10);
  // The direct step to the goal passes between cells 1, 0 and 0, 1. One of them is forbidden, so
  // the route goes through the centre of the other, 5, 15.
  MPGrid_AddCell(g, 1, 0);
  ASSERT_TRUE(MPGrid_Path(g, 0, 5, 5, 15, 15, true));
  EXPECT_EQ(Show(PathPoints(0)), "(5,5)(5,15)(15,15)");
}

TEST_F(MotionGrid, RectanglesCellsAndSlots) {
  int32_t g = MPGrid_Create(100, 100, 5, 5, 10, 10);
  MPGrid_AddRectangle(g, 131, 139, 112, 121);  // corners swapped: columns 1..3, rows 2..3
  for (int32_t c = 0; c < 5; ++c)
    for (int32_t r = 0; r < 5; ++r)
      EXPECT_EQ(MPGrid_GetCell(g, c, r), (c >= 1 && c <= 3 && r >= 2 && r <= 3) ? -1 : 0) << c << "," << r;
  // A rectangle larger than the grid is cut to it and clears every cell.
  MPGrid_ClearRectangle(g, 0, 0, 1000, 1000);
  // The offsets -5 to -1 divide to 0 when cut toward zero, so this rectangle marks the first cell.
  MPGrid_AddRectangle(g, 95, 95, 99, 99);  // left of and above the grid by less than a cell
  EXPECT_EQ(MPGrid_GetCell(g, 0, 0), -1);
  MPGrid_AddRectangle(g, 0, 0, 50, 50);  // wholly outside
  // This one begins at column 6 of 5. Cutting it to the grid must not pull it onto the last cell.
  MPGrid_AddRectangle(g, 160, 160, 200, 200);
  EXPECT_EQ(MPGrid_GetCell(g, 4, 4), 0);
  MPGrid_AddCell(g, 5, 0);  // outside: ignored
  // Outside cells and missing grids read as forbidden, so -1 alone does not prove that a cell
  // exists.
  EXPECT_EQ(MPGrid_GetCell(g, 5, 0), -1);
  EXPECT_EQ(MPGrid_GetCell(g + 9, 0, 0), -1);
  MPGrid_AddCell(g, 2, 2);
  MPGrid_ClearCell(g, 0, 0);
  EXPECT_EQ(MPGrid_GetCell(g, 0, 0), 0);
  MPGrid_ClearAll(g);
  EXPECT_EQ(MPGrid_GetCell(g, 2, 2), 0);

  // A second grid stays in use, so the new one below can only match g by taking the freed slot.
  // Its cells start free, whatever the old grid held.
  int32_t second = MPGrid_Create(0, 0, 1, 1, 1, 1);
  EXPECT_EQ(MPGrid_CountExisting(), 2);
  MPGrid_Destroy(g);
  EXPECT_EQ(MPGrid_CountExisting(), 1);
  EXPECT_EQ(MPGrid_Get(g), nullptr);
  EXPECT_EQ(MPGrid_Create(0, 0, 2, 2, 8, 8), g) << "the destroyed grid's slot is reused";
  EXPECT_EQ(MPGrid_GetCell(g, 1, 1), 0);
  EXPECT_NE(second, g);
}

TEST_F(MotionGrid, UnusableGridsAreRefused) {
  struct Case {
    // The last size has 2^32 cells, a count that 32 bits would wrap to 0.
    int32_t columns, rows, w, h;
  } cases[] = {{3, 3, 0, 8}, {3, 3, 8, -1}, {-1, 3, 8, 8}, {3, -2, 8, 8}, {65536, 65536, 1, 1}};
  for (const Case& c : cases) EXPECT_EQ(MPGrid_Create(0, 0, c.columns, c.rows, c.w, c.h), -1) << c.columns << "x" << c.rows;
  EXPECT_EQ(MPGrid_CountExisting(), 0);
  int32_t empty = MPGrid_Create(0, 0, 0, 0, 8, 8);  // no cells: usable, nothing to find
  ASSERT_GE(empty, 0);
  EXPECT_FALSE(MPGrid_Path(empty, 0, 0, 0, 0, 0, false));
}

// A fake ds_grid table: one 2 x 3 grid at index 0.
struct FakeDsGrid {
  // 7 is neither 0 nor -1, so a cell that the copy did not write can be seen.
  double cells[2][3] = {{7, 7, 7}, {7, 7, 7}};
} s_Ds;

// A null result means that there is no such grid, and the sizes are then left unset.
void* FakeDsGet(int32_t index, int32_t* width, int32_t* height) {
  if (index != 0) return nullptr;
  *width = 2, *height = 3;
  return &s_Ds;
}
void FakeDsSet(void* grid, int32_t x, int32_t y, double value) { static_cast<FakeDsGrid*>(grid)->cells[x][y] = value; }

TEST_F(MotionGrid, CopiesToADsGridOfTheSameSize) {
  s_Ds = FakeDsGrid{};  // as a run before this one left it, it would hold that run's copy
  MPGrid_SetHooks({nullptr, FakeDsGet, FakeDsSet});
  // 3 by 2 has as many cells as 2 by 3, so comparing only the counts would let this copy through.
  int32_t wrongSize = MPGrid_Create(0, 0, 3, 2, 8, 8);
  int32_t g = MPGrid_Create(0, 0, 2, 3, 8, 8);
  MPGrid_AddCell(g, 1, 2);
  EXPECT_EQ(RaisedMessage([&] { MPGrid_ToDsGrid(wrongSize, 0); }),
            "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
  EXPECT_EQ(s_Ds.cells[0][0], 7) << "a refused copy changes nothing";
  EXPECT_EQ(RaisedMessage([&] { MPGrid_ToDsGrid(g, 1); }), "Invalid source or destination grid");
  EXPECT_EQ(RaisedMessage([&] { MPGrid_ToDsGrid(9, 0); }), "Invalid source or destination grid");
  EXPECT_EQ(MPGrid_ToDsGrid(g, 0), 3);
  EXPECT_EQ(s_Ds.cells[1][2], -1);
  EXPECT_EQ(s_Ds.cells[0][2], 0);
  MPGrid_SetHooks({});
  EXPECT_EQ(RaisedMessage([&] { MPGrid_ToDsGrid(g, 0); }), "Invalid source or destination grid")
      << "no ds_grids without the hooks";
}

// The forbidden text holds the cells row by row, with '#' for a forbidden one. Negative steps mean
// that no route exists, and 0 that start and goal share a cell.
struct RouteCase {
  int32_t columns, rows;
  const char* forbidden;
  int32_t c1, r1, c2, r2, steps;
};
const RouteCase kRouteCases[] = {
#include "data/grid_routes.inc"
};

// Routes without diagonals exist exactly where networkx finds one, with its length, and walk
// from cell to neighbouring cell through free cells only.
TEST_F(MotionGrid, RoutesMatchNetworkxShortestPaths) {
  constexpr int32_t kCell = 16;
  for (const RouteCase& c : kRouteCases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " " + c.forbidden);
    int32_t g = MPGrid_Create(-40, 24, c.columns, c.rows, kCell, kCell);
    for (int32_t r = 0; r < c.rows; ++r)
      for (int32_t col = 0; col < c.columns; ++col)
        if (c.forbidden[r * c.columns + col] == '#') MPGrid_AddCell(g, col, r);
    Test_DefinePath(0, nullptr, 0);
    // The points lie off the cells' centres, and the goal on its cell's top row of pixels, so the
    // conversion from pixels to cells is tested at an edge and with an origin other than 0.
    int32_t x1 = -40 + c.c1 * kCell + 3, y1 = 24 + c.r1 * kCell + 5, x2 = -40 + c.c2 * kCell + 11, y2 = 24 + c.r2 * kCell;
    bool found = MPGrid_Path(g, 0, x1, y1, x2, y2, false);
    EXPECT_EQ(found, c.steps >= 0);
    EXPECT_TRUE(OnlyFreeOrForbidden(g));
    std::vector<Point> route = PathPoints(0);
    if (!found) {
      EXPECT_TRUE(route.empty());
    } else {
      // A route of n steps visits n + 1 cells, one point each. Within one cell the start and the
      // goal are still two points.
      ASSERT_EQ((int32_t)route.size(), c.steps == 0 ? 2 : c.steps + 1);
      EXPECT_EQ(route.front(), (Point{(float)x1, (float)y1}));
      EXPECT_EQ(route.back(), (Point{(float)x2, (float)y2}));
      int32_t pc = c.c1, pr = c.r1;
      for (size_t k = 1; k + 1 < route.size(); ++k) {
        // Takes off the grid's origin of -40, 24 to get back from a centre to its cell.
        int32_t col = ((int32_t)route[k].x + 40) / kCell, row = ((int32_t)route[k].y - 24) / kCell;
        EXPECT_EQ(route[k].x, (float)(-40 + col * kCell + kCell / 2));
        EXPECT_EQ(std::abs(col - pc) + std::abs(row - pr), 1);
        EXPECT_EQ(MPGrid_GetCell(g, col, row), 0);
        pc = col, pr = row;
      }
      // The loop leaves out the goal, so the last step is checked here. With two points there is
      // no cell between to check.
      if (route.size() > 2) {
        EXPECT_EQ(std::abs(c.c2 - pc) + std::abs(c.r2 - pr), 1);
      }
    }
    MPGrid_Destroy(g);
  }
}

// A search over more cells than the first queue holds grows the queue and keeps its order.
TEST_F(MotionGrid, LargeOpenGridGrowsTheQueue) {
  // With cells of one pixel, the far corner is 299 + 299 = 598 orthogonal steps away, hence 599
  // points, or 299 diagonal steps and 300 points. The second search runs on the same grid and
  // needs the first one's marks gone.
  int32_t g = MPGrid_Create(0, 0, 300, 300, 1, 1);
  ASSERT_TRUE(MPGrid_Path(g, 0, 0, 0, 299, 299, false));
  EXPECT_EQ(PathPoints(0).size(), 599u);
  ASSERT_TRUE(MPGrid_Path(g, 0, 0, 0, 299, 299, true));
  EXPECT_EQ(PathPoints(0).size(), 300u);
  EXPECT_TRUE(OnlyFreeOrForbidden(g));
}

}  // namespace
