// Grids: cells inside and outside, sizes that cannot be, the text form, resizing, copies,
// the pre and post setters, sorting rows, the shuffle's draws, the accessor switch, and the
// copy of a planning grid into a ds_grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ds/ds_grid.h"
#include "ds_test_support.h"
#include "platform/random.h"
#include "runner/motion_grid.h"
#include "support/console_capture.h"

namespace {

// Grids are made, changed and read through the script built-ins, with Get and Set as shorthands
// for number cells; where undefined or a string is expected the tests read with Text. Numbered
// gives each cell a value that tells where it came from, so a cell that moved or was overwritten
// shows. The accessor switch and the planning grids are global state beside the ds tables, so
// TearDown resets both before the base fixture cleans up. Ids are handed out from 0 in a fresh
// test, which the expected messages rely on.
class DsGrid : public DsTest {
 protected:
  void TearDown() override {
    DsGrid_SelectAccessors(true);
    MPGrid_FreeAll();
    DsTest::TearDown();
  }

 public:
  static double Get(double g, int x, int y) { return Num("ds_grid_get", {Real(g), Real(x), Real(y)}); }
  static void Set(double g, int x, int y, double v) { Num("ds_grid_set", {Real(g), Real(x), Real(y), Real(v)}); }
  // A grid whose cell (x, y) holds 10 x + y.
  static double Numbered(int w, int h) {
    // Values stay distinct up to a height of 10; beyond that (0,10) and (1,0) would both hold 10.
    double g = Num("ds_grid_create", {Real(w), Real(h)});
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y) Set(g, x, y, 10 * x + y);
    return g;
  }
};

TEST_F(DsGrid, CellsInsideAndOutside) {
  double g = Num("ds_grid_create", {Real(3), Real(2)});
  // Ends the test otherwise, because the messages below are written for grid 0.
  ASSERT_EQ(g, 0);
  EXPECT_EQ(Num("ds_grid_width", {Real(g)}), 3);
  EXPECT_EQ(Num("ds_grid_height", {Real(g)}), 2);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) EXPECT_EQ(Get(g, x, y), 0) << x << "," << y;
  CaptureLog log;
  EXPECT_EQ(Text("ds_grid_get", {Real(g), Real(3), Real(0)}), "undefined");
  Set(g, -1, 0, 5);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Grid 0, index out of bounds reading [3,0] - size is [3,2]\n",
                                                 "Grid 0, index out of bounds writing [-1,0] - size is [3,2]\n"}));
  // Had the write at x -1 wrapped round to the far column, a 5 would show here.
  for (int y = 0; y < 2; ++y) EXPECT_EQ(Get(g, 2, y), 0);
  EXPECT_EQ(RaisedMessage([&] { Get(g + 1, 0, 0); }), DS_BAD_ID);

  // A width of 0 is accepted and the height is kept as given; this grid takes id 1.
  double empty = Num("ds_grid_create", {Real(0), Real(5)});
  EXPECT_EQ(Num("ds_grid_width", {Real(empty)}), 0);
  EXPECT_EQ(Num("ds_grid_height", {Real(empty)}), 5);
  EXPECT_EQ(Text("ds_grid_get", {Real(empty), Real(0), Real(0)}), "undefined");
  EXPECT_EQ(log.lines.back(), "Grid 1, index out of bounds reading [0,0] - size is [0,5]\n");
  // Two negative sizes multiply to a positive 4900000000 cells, so a check of the product alone
  // would refuse them as too large. They count as no cells instead, and even (0,0) is then
  // outside.
  Num("ds_grid_resize", {Real(g), Real(-70000), Real(-70000)});  // stored as they are: no cells
  EXPECT_EQ(Num("ds_grid_width", {Real(g)}), -70000);
  EXPECT_EQ(Text("ds_grid_get", {Real(g), Real(0), Real(0)}), "undefined");
}

// The cell accessors read the id and the cell as the argument readers do, whatever way they
// take: a real truncates toward 0 (so above -1 reads cell 0), NaN reads 0, an index past 32 bits
// stays outside instead of wrapping, and integers and bools are numbers.
TEST_F(DsGrid, CellArgumentsReadAsTheReadersReadThem) {
  double g = Numbered(3, 2);
  RValue yes;
  RValue_SetBool(&yes, true);
  const std::string outside = "Grid 0, index out of bounds ";
  // The ids vary as well: -0.5 and 0.7 both truncate to grid 0. 4294967297 is 2^32 + 1 and would
  // name column 1 if it wrapped to 32 bits.
  struct Case {
    const char* name;
    RValue id, x, y;
    int cx, cy;        // the cell named, or -1
    const char* shown;  // the place the message gives
  } const kCases[] = {
      {"fractions truncate", Real(0), Real(1.99), Real(1.5), 1, 1, nullptr},
      {"above -1 reads 0", Real(-0.5), Real(-0.99), Real(-0.5), 0, 0, nullptr},
      {"the last cell", Real(0.7), Real(2.999), Real(1.999), 2, 1, nullptr},
      {"one past", Real(0), Real(3), Real(0), -1, -1, "[3,0]"},
      {"minus one", Real(0), Real(-1), Real(1), -1, -1, "[-1,1]"},
      {"NaN reads 0", Real(0), Real(std::nan("")), Real(1), 0, 1, nullptr},
      {"past 32 bits", Real(0), Real(4294967297.0), Real(0), -1, -1, "[4294967297,0]"},
      {"an int32 and a bool", Real(0), Kind(VALUE_INT32, 2), yes, 2, 1, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CaptureLog log;
    // The read comes before the write, so it gives the numbered value and not the 99.
    std::string got = Text("ds_grid_get", {c.id, c.x, c.y});
    Num("ds_grid_set", {c.id, c.x, c.y, Real(99)});
    if (c.cx < 0) {
      EXPECT_EQ(got, "undefined");
      // An outside cell logs once for the read and once for the write, in that order, and neither
      // raises.
      EXPECT_EQ(log.lines, (std::vector<std::string>{outside + "reading " + c.shown + " - size is [3,2]\n",
                                                     outside + "writing " + c.shown + " - size is [3,2]\n"}));
      continue;
    }
    // std::to_string prints a double with six decimals, as the built-in's text does: cell (2,1) is
    // "21.000000".
    EXPECT_EQ(got, std::to_string(10.0 * c.cx + c.cy));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(Get(g, c.cx, c.cy), 99);
    // Puts the numbered value back, so the next case and the check of the whole grid after the
    // loop start from known cells.
    Set(g, c.cx, c.cy, 10 * c.cx + c.cy);
  }
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) EXPECT_EQ(Get(g, x, y), 10 * x + y) << "no other cell written";
}

// Cells past 1 GiB are refused before anything changes: the grid keeps its size and values,
// and no grid is made. Sizes are not wrapped to 32 bits (2^32 + 2 is not 2).
TEST_F(DsGrid, SizesPastTheLimitRaiseAndChangeNothing) {
  double g = Numbered(3, 2);
  // A cell takes 16 bytes. 65536 x 65537 would wrap to 65536 cells in 32 bits and pass as 1 MiB;
  // 46340 x 46340 fits an int32 as a cell count but not as bytes. 1e30 x 1e30 exceeds 64 bits, so
  // the message gives the largest such number instead of a size.
  const struct {
    double width, height;
    const char* bytes;
  } cases[] = {{65536, 65537, "68720525312"},
               {46340, 46340, "34358329600"},
               {4294967298.0, 1, "68719476768"},
               {1e30, 1e30, "more than 18446744073709551615"}};
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedMessage([&] { Num("ds_grid_resize", {Real(g), Real(c.width), Real(c.height)}); }),
              std::string("ds_grid_resize :: grid of ") + c.bytes + " bytes exceeds 1 GiB")
        << c.width << " x " << c.height;
    EXPECT_EQ(Num("ds_grid_width", {Real(g)}), 3);
    EXPECT_EQ(Num("ds_grid_height", {Real(g)}), 2);
    for (int x = 0; x < 3; ++x)
      for (int y = 0; y < 2; ++y) EXPECT_EQ(Get(g, x, y), 10 * x + y) << x << "," << y;
    // Creation applies the same limit under its own name in the message.
    EXPECT_EQ(RaisedMessage([&] { Num("ds_grid_create", {Real(c.width), Real(c.height)}); }),
              std::string("ds_grid_create :: grid of ") + c.bytes + " bytes exceeds 1 GiB");
  }
  EXPECT_EQ(Num("ds_grid_create", {Real(1), Real(1)}), g + 1);  // the refused creations took no id
}

TEST_F(DsGrid, ResizeKeepsTheOverlapAtItsPlace) {
  double g = Numbered(3, 2);
  // Column 2 with its 20 and 21 is dropped and row 2 is new and zero. Cells keep their x and y:
  // had the old rows merely been read with the new width, (0,1) would hold 20 instead of 1.
  Num("ds_grid_resize", {Real(g), Real(2), Real(3)});
  EXPECT_EQ(Get(g, 0, 0), 0);
  EXPECT_EQ(Get(g, 1, 0), 10);
  EXPECT_EQ(Get(g, 0, 1), 1);
  EXPECT_EQ(Get(g, 1, 1), 11);
  EXPECT_EQ(Get(g, 0, 2), 0);
  EXPECT_EQ(Get(g, 1, 2), 0);
}

TEST_F(DsGrid, CopiesClearsAndThePreAndPostSetters) {
  double g = Numbered(3, 2), h = Num("ds_grid_create", {Real(1), Real(1)});
  std::string text = Text("ds_grid_write", {Real(g)});
  // Copying a grid onto itself must leave it whole, so its cells may not be cleared before they
  // are read.
  Num("ds_grid_copy", {Real(g), Real(g)});
  EXPECT_EQ(Text("ds_grid_write", {Real(g)}), text);
  // The destination starts as 1 x 1 and takes over the source's size along with its cells.
  Num("ds_grid_copy", {Real(h), Real(g)});
  EXPECT_EQ(Text("ds_grid_write", {Real(h)}), text);
  EXPECT_EQ(RaisedMessage([&] { Num("ds_grid_copy", {Real(h), Real(h + 1)}); }), DS_BAD_ID);

  double f = Num("ds_grid_create", {Real(2), Real(2)});
  // The post setter returns what the cell held before, here the 0 of a new grid, and the pre
  // setter returns the value just written. Writing 8 with pre and then 9 with post therefore gives
  // 8 both times.
  EXPECT_EQ(Num("ds_grid_set_post", {Real(f), Real(0), Real(0), Real(7)}), 0);
  EXPECT_EQ(Get(f, 0, 0), 7);
  EXPECT_EQ(Num("ds_grid_set_pre", {Real(f), Real(1), Real(0), Real(8)}), 8);
  EXPECT_EQ(Num("ds_grid_set_post", {Real(f), Real(1), Real(0), Real(9)}), 8);
  CaptureLog log;
  // Outside the grid both return undefined, with one log line each.
  EXPECT_EQ(Text("ds_grid_set_pre", {Real(f), Real(2), Real(0), Real(1)}), "undefined");
  EXPECT_EQ(Text("ds_grid_set_post", {Real(f), Real(0), Real(2), Real(1)}), "undefined");
  EXPECT_EQ(log.lines.size(), 2u);
  DsTest::OwnedText word("w");
  Num("ds_grid_clear", {Real(f), word});
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y) EXPECT_EQ(Text("ds_grid_get", {Real(f), Real(x), Real(y)}), "w");
}

TEST_F(DsGrid, SortReordersWholeRowsByAColumn) {
  double g = Num("ds_grid_create", {Real(2), Real(3)});
  // Row by row the grid holds 3 c, 1 a, 2 b, so the number and the name sort into the same order
  // and a row that was split up shows.
  const double keys[] = {3, 1, 2};
  const char* names[] = {"c", "a", "b"};
  for (int y = 0; y < 3; ++y) {
    Set(g, 0, y, keys[y]);
    DsTest::OwnedText name(names[y]);
    Num("ds_grid_set", {Real(g), Real(1), Real(y), name});
  }
  std::string before = Text("ds_grid_write", {Real(g)});
  // The nearest columns outside a grid of width 2, on either side; sorting by them leaves the rows
  // as they are.
  for (double column : {-1.0, 2.0}) {
    Num("ds_grid_sort", {Real(g), Real(column), Real(1)});
    EXPECT_EQ(Text("ds_grid_write", {Real(g)}), before) << column;
  }
  // A last argument of 1 sorts ascending, giving 1 a, 2 b, 3 c.
  Num("ds_grid_sort", {Real(g), Real(0), Real(1)});
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(Get(g, 0, y), y + 1);
    EXPECT_EQ(Text("ds_grid_get", {Real(g), Real(1), Real(y)}), std::string(1, (char)('a' + y)));
  }
  // Sorting by column 1 compares strings, and the numbers in column 0 follow their rows to 3, 2,
  // 1.
  Num("ds_grid_sort", {Real(g), Real(1), Real(0)});  // descending by the names
  EXPECT_EQ(Get(g, 0, 0), 3);
  EXPECT_EQ(Get(g, 0, 2), 1);
}

TEST_F(DsGrid, ShuffleDrawsFourNumbersPerRoundAndKeepsEveryValue) {
  double g = Numbered(2, 2), empty = Num("ds_grid_create", {Real(0), Real(3)});
  // The seed is set before both shuffles, so a single draw for the empty grid would put the
  // comparison below out of step.
  Random_Seed(42);
  Num("ds_grid_shuffle", {Real(empty)});  // no cells: no draws
  Num("ds_grid_shuffle", {Real(g)});
  // The next number tells how far the generator has advanced without counting the draws
  // themselves.
  uint32_t after = Random_Next();
  Random_Seed(42);
  // Eight rounds for each of the 4 cells with four draws a round make 128 draws.
  for (int i = 0; i < 8 * 2 * 2 * 4; ++i) Random_Next();
  EXPECT_EQ(after, Random_Next());
  std::vector<double> values;
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y) values.push_back(Get(g, x, y));
  // Where each value ends up depends on the draws, so only the set of values is checked.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<double>{0, 1, 10, 11}));
}

TEST_F(DsGrid, TheAccessorSwitch) {
  double g = Num("ds_grid_create", {Real(2), Real(2)});
  // Selects the fast pair for ds_grid_get and ds_grid_set; valid cells behave as before.
  DsGrid_SelectAccessors(false);
  Set(g, 1, 1, 4);
  EXPECT_EQ(Get(g, 1, 1), 4);
  {
    CaptureLog log;
    // the fast pair: a bad id or cell reads undefined and writes nothing, silently
    EXPECT_EQ(RaisedMessage([&] {
                // These run inside one RaisedMessage call, whose empty result shows that none of
                // them raised.
                EXPECT_EQ(Text("ds_grid_get", {Real(g + 5), Real(0), Real(0)}), "undefined");
                EXPECT_EQ(Text("ds_grid_get", {Real(g), Real(2), Real(0)}), "undefined");
                EXPECT_EQ(Text("ds_grid_get", {Real(g), Real(-1), Real(0)}), "undefined");
                Set(g + 5, 0, 0, 1);
                Set(g, 0, -1, 1);
                Set(-1, 0, 0, 1);
              }),
              "");
    EXPECT_TRUE(log.lines.empty());
    // set_pre and set_post validate in both modes
    EXPECT_EQ(RaisedMessage([&] { Num("ds_grid_set_pre", {Real(g + 5), Real(0), Real(0), Real(1)}); }), DS_BAD_ID);
    EXPECT_EQ(Text("ds_grid_set_post", {Real(g), Real(2), Real(0), Real(1)}), "undefined");
    // Only the outside cell is logged; the bad id above raises instead and leaves no line.
    EXPECT_EQ(log.lines.size(), 1u);
  }
  DsGrid_SelectAccessors(true);
  // Back on the checking pair, the ids that were passed over in silence raise again.
  EXPECT_EQ(RaisedMessage([&] { Get(g + 5, 0, 0); }), DS_BAD_ID);
  EXPECT_EQ(RaisedMessage([&] { Set(g + 5, 0, 0, 1); }), DS_BAD_ID);
}

TEST_F(DsGrid, DestroyIdsExistsAndShutdown) {
  double g = Num("ds_grid_create", {Real(1), Real(1)});
  EXPECT_EQ(Num("ds_exists", {Real(g), Real(DS_KIND_GRID)}), 1);
  Num("ds_grid_destroy", {Real(g)});
  EXPECT_EQ(Num("ds_exists", {Real(g), Real(DS_KIND_GRID)}), 0);
  EXPECT_EQ(RaisedMessage([&] { Num("ds_grid_destroy", {Real(g)}); }), DS_BAD_ID);
  // A destroyed grid's id is given out again, so an old id kept by a script may come to name a new
  // grid.
  EXPECT_EQ(Num("ds_grid_create", {Real(1), Real(1)}), g);
  DS_FreeAll();
  EXPECT_EQ(Num("ds_exists", {Real(g), Real(DS_KIND_GRID)}), 0);
}

TEST_F(DsGrid, PlanningGridsCopyIntoARealDsGrid) {
  // Both have 6 cells, so the refusal below shows that width and height are compared and not the
  // number of cells.
  int32_t mp = MPGrid_Create(0, 0, 2, 3, 8, 8), wrong = MPGrid_Create(0, 0, 3, 2, 8, 8);
  MPGrid_AddCell(mp, 1, 2);
  double g = Num("ds_grid_create", {Real(2), Real(3)});
  // A mark that survives the refused copy and is then overwritten by the accepted one.
  Set(g, 0, 0, 7);
  EXPECT_EQ(RaisedMessage([&] { MPGrid_ToDsGrid(wrong, (int32_t)g); }),
            "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
  EXPECT_EQ(Get(g, 0, 0), 7);
  EXPECT_EQ(RaisedMessage([&] { MPGrid_ToDsGrid(mp, (int32_t)g + 1); }), "Invalid source or destination grid");
  EXPECT_EQ(MPGrid_ToDsGrid(mp, (int32_t)g), 3);
  // The cell added to the planning grid arrives as -1 and the free ones as 0.
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 3; ++y) EXPECT_EQ(Get(g, x, y), x == 1 && y == 2 ? -1 : 0) << x << "," << y;
  Num("ds_grid_destroy", {Real(g)});
  // A destroyed grid gives the same error as an id that was never used.
  EXPECT_EQ(RaisedMessage([&] { MPGrid_ToDsGrid(mp, (int32_t)g); }), "Invalid source or destination grid");
}

}  // namespace
