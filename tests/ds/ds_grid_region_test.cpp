// Grid regions, disks and aggregates: the rectangle and disk rules, the cell operation of
// set, add and multiply, grid-to-grid copies in both directions, sums, means, extremes with
// their warning, and searches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ds/ds_grid.h"
#include "ds_test_support.h"
#include "support/console_capture.h"

namespace {

// Region, disk and search built-ins are called by name on small grids, and the results are read
// back through built-ins too, so the tests depend on no cell layout. Marked shows which cells an
// area covers by writing 1 into a grid of zeros, while Row and Cells set up and read back one-row
// grids whose contents can be worked out by hand. The accessor switch is global and one test turns
// it off, so TearDown turns it on again. The first grid of a test has to get id 0, because an
// expected message names it.
class DsGridRegion : public DsTest {
 protected:
  void TearDown() override {
    DsGrid_SelectAccessors(true);
    DsTest::TearDown();
  }

 public:
  // The cells a w x h grid of zeros has set to 1 by the built-in, as "x,y" in visiting order.
  static std::vector<std::string> Marked(int w, int h, const char* builtin, std::initializer_list<RValue> area) {
    double g = Num("ds_grid_create", {Real(w), Real(h)});
    // The built-ins take the grid first, then the area, then the value, so a rectangle makes six
    // arguments and a disk five.
    std::vector<RValue> args = {Real(g)};
    args.insert(args.end(), area);
    args.push_back(Real(1));
    CallArgs(builtin, args);
    std::vector<std::string> marked;
    // The scan goes down one column before the next, so the expected lists run by x, then y, in
    // whatever order the built-in wrote the cells.
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y)
        if (Num("ds_grid_get", {Real(g), Real(x), Real(y)}) == 1) marked.push_back(std::to_string(x) + "," + std::to_string(y));
    return marked;
  }
  static void CallArgs(const char* builtin, std::vector<RValue>& args) {
    // The result is released at once; these calls are made for what they do to the grid.
    RValue r = CallBuiltin(builtin, args.data(), (int32_t)args.size());
    RValue_Release(&r);
  }
  // A w x 1 grid holding the values.
  static double Row(std::initializer_list<double> values) {
    double g = Num("ds_grid_create", {Real((double)values.size()), Real(1)});
    int x = 0;
    for (double v : values) Num("ds_grid_set", {Real(g), Real(x++), Real(0), Real(v)});
    return g;
  }
  static std::vector<double> Cells(double g) {
    std::vector<double> out;
    int w = (int)Num("ds_grid_width", {Real(g)}), h = (int)Num("ds_grid_height", {Real(g)});
    // Row by row, unlike the scan in Marked, so a grid of height 1 comes out in the order Row was
    // given.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(Num("ds_grid_get", {Real(g), Real(x), Real(y)}));
    return out;
  }
};

using Places = std::vector<std::string>;

TEST_F(DsGridRegion, RectanglesAndDisksVisitTheCellsTheirRulesName) {
  // Corners may come in either order and are clipped to the grid: 5 to 2 becomes 2 to 3 on both
  // axes.
  EXPECT_EQ(Marked(4, 4, "ds_grid_set_region", {Real(5), Real(5), Real(2), Real(2)}),
            (Places{"2,2", "2,3", "3,2", "3,3"}));
  EXPECT_EQ(Marked(4, 4, "ds_grid_set_region", {Real(-9), Real(0), Real(0), Real(-9)}), (Places{"0,0"}));
  // A rectangle wholly outside covers nothing; it is not pulled back onto the edge cells.
  EXPECT_EQ(Marked(4, 4, "ds_grid_set_region", {Real(5), Real(5), Real(9), Real(9)}), Places{});
  // A cell belongs to a disk when its distance from the centre is at most the radius. At radius 1
  // the four neighbours count and the diagonals, about 1.414 away, do not; at 1.5 the diagonals
  // join, which makes 9.
  EXPECT_EQ(Marked(5, 5, "ds_grid_set_disk", {Real(2), Real(2), Real(1)}), (Places{"1,2", "2,1", "2,2", "2,3", "3,2"}));
  EXPECT_EQ(Marked(5, 5, "ds_grid_set_disk", {Real(2), Real(2), Real(1.5)}).size(), 9u);
  // The square of 1e300 overflows a double to infinity, and the disk must still cover the whole
  // grid.
  EXPECT_EQ(Marked(3, 3, "ds_grid_set_disk", {Real(1), Real(1), Real(1e300)}).size(), 9u);
  // centres and radii far outside an int32 are clipped before they are converted
  EXPECT_EQ(Marked(3, 3, "ds_grid_set_disk", {Real(-1e20), Real(1), Real(5)}), Places{});
  EXPECT_EQ(Marked(3, 3, "ds_grid_set_disk", {Real(1e20), Real(1e20), Real(1e19)}), Places{});
  // A centre that is NaN covers no cell, whereas an infinite radius covers them all.
  EXPECT_EQ(Marked(3, 3, "ds_grid_set_disk", {Real(NAN), Real(1), Real(1)}), Places{});
  EXPECT_EQ(Marked(3, 3, "ds_grid_set_disk", {Real(1), Real(1), Real(INFINITY)}).size(), 9u);
}

TEST_F(DsGridRegion, AddAndMultiplyFollowTheKindsOfBothSides) {
  double g = Num("ds_grid_create", {Real(1), Real(1)});
  DsTest::OwnedText a("a"), b("b");
  // Adding joins two strings and sums two numbers; with mixed kinds the value replaces the cell,
  // so 3 plus "b" leaves "b". Multiplying changes the cell only when both sides are numbers.
  struct Case {
    RValue cell;
    const char* builtin;
    RValue value;
    std::string expected;
  } cases[] = {
      {a, "ds_grid_add", b, "ab"},
      {Real(3), "ds_grid_add", b, "b"},
      {a, "ds_grid_add", Real(2), "2.000000"},
      {Real(2), "ds_grid_add", Real(3), "5.000000"},
      {a, "ds_grid_multiply", Real(2), "a"},
      {Real(2), "ds_grid_multiply", b, "2.000000"},
      {Real(2), "ds_grid_multiply", Real(3), "6.000000"},
  };
  for (const Case& c : cases) {
    // The cell is set anew for each case, so no case builds on the result of the one before.
    Num("ds_grid_set", {Real(g), Real(0), Real(0), c.cell});
    Num(c.builtin, {Real(g), Real(0), Real(0), c.value});
    EXPECT_EQ(Text("ds_grid_get", {Real(g), Real(0), Real(0)}), c.expected) << c.builtin << " " << c.expected;
  }
  // joined strings are cut to 1023 bytes
  std::string long600(600, 'x');
  DsTest::OwnedText half(long600.c_str());
  // The cell and the added value are both 600 characters long, so the join would be 1200.
  Num("ds_grid_set", {Real(g), Real(0), Real(0), half});
  Num("ds_grid_add", {Real(g), Real(0), Real(0), half});
  EXPECT_EQ(Text("ds_grid_get", {Real(g), Real(0), Real(0)}).size(), 1023u);
  // numbers from undefined raise the conversion's error; outside the grid only a message
  Num("ds_grid_set", {Real(g), Real(0), Real(0), Kind(VALUE_UNDEFINED)});
  // RaisedMessage gives an empty text when nothing was raised, so any message passes here.
  EXPECT_NE(RaisedMessage([&] { Num("ds_grid_add", {Real(g), Real(0), Real(0), Real(1)}); }), "");
  CaptureLog log;
  Num("ds_grid_multiply", {Real(g), Real(1), Real(0), Real(2)});
  EXPECT_EQ(log.lines, Places{"Grid 0, index out of bounds writing [1,0] - size is [1,1]\n"});
  // regions and disks add to every cell they visit
  double r = Row({1, 2, 3});
  // The region is clipped to x 1 and 2, giving 1, 12, 13. The disk of radius 1 around x 0 then
  // doubles x 0 and 1, giving 2, 24, 13.
  Num("ds_grid_add_region", {Real(r), Real(1), Real(0), Real(5), Real(0), Real(10)});
  Num("ds_grid_multiply_disk", {Real(r), Real(0), Real(0), Real(1), Real(2)});
  EXPECT_EQ(Cells(r), (std::vector<double>{2, 24, 13}));
}

TEST_F(DsGridRegion, GridToGridCopiesReadEverySourceCellBeforeItIsOverwritten) {
  double g = Row({1, 2, 3, 4});
  // Cells 0 to 2 move one place right within the same grid. Copying left to right in place would
  // spread the first value and give 1, 1, 1, 1.
  Num("ds_grid_set_grid_region", {Real(g), Real(g), Real(0), Real(0), Real(2), Real(0), Real(1), Real(0)});
  EXPECT_EQ(Cells(g), (std::vector<double>{1, 1, 2, 3}));
  double h = Row({1, 2, 3, 4});
  // The opposite shift, where copying from the right end in place would give 4, 4, 4, 4. With both
  // tests no single fixed direction passes.
  Num("ds_grid_set_grid_region", {Real(h), Real(h), Real(1), Real(0), Real(3), Real(0), Real(0), Real(0)});
  EXPECT_EQ(Cells(h), (std::vector<double>{2, 3, 4, 4}));
  // The source area is clipped to its 4 x 1 grid, so 1, 1, 2, 3 is added to 2, 3, 4, 4.
  Num("ds_grid_add_grid_region", {Real(h), Real(g), Real(0), Real(0), Real(9), Real(9), Real(0), Real(0)});
  EXPECT_EQ(Cells(h), (std::vector<double>{3, 4, 6, 7}));

  double s = Num("ds_grid_create", {Real(10), Real(10)});
  // Each value names its source cell, and starting at 100 keeps it apart from the zeros of
  // untouched cells.
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 10; ++y) Num("ds_grid_set", {Real(s), Real(x), Real(y), Real(100 + 10 * x + y)});
  double d = Num("ds_grid_create", {Real(10), Real(10)});
  // Placed at (-1,-1), source row 0 and column 0 fall outside and are dropped without moving the
  // rest: (1,1) lands on (0,0) as 111 and (2,2) on (1,1) as 122.
  Num("ds_grid_set_grid_region", {Real(d), Real(s), Real(0), Real(0), Real(2), Real(2), Real(-1), Real(-1)});
  EXPECT_EQ(Num("ds_grid_get", {Real(d), Real(0), Real(0)}), 111);
  EXPECT_EQ(Num("ds_grid_get", {Real(d), Real(1), Real(1)}), 122);
  // The sum over the whole grid shows that no fifth cell was written.
  EXPECT_EQ(Num("ds_grid_get_sum", {Real(d), Real(0), Real(0), Real(9), Real(9)}), 111 + 112 + 121 + 122);
  double e = Num("ds_grid_create", {Real(10), Real(10)});
  // Placed at x 8, source columns 0 and 1 fit and column 2 would land on x 10, so six cells
  // arrive, not wrapped into another row.
  Num("ds_grid_set_grid_region", {Real(e), Real(s), Real(0), Real(0), Real(2), Real(2), Real(8), Real(0)});
  EXPECT_EQ(Num("ds_grid_get", {Real(e), Real(8), Real(0)}), 100);
  EXPECT_EQ(Num("ds_grid_get", {Real(e), Real(9), Real(2)}), 112);
  EXPECT_EQ(Num("ds_grid_get_sum", {Real(e), Real(0), Real(0), Real(9), Real(9)}), 100 + 101 + 102 + 110 + 111 + 112);
  // the destination is checked first, then the source
  EXPECT_EQ(RaisedMessage([&] {
              // The destination is valid and e + 1 is not in use, so the error comes from the
              // source.
              Num("ds_grid_set_grid_region", {Real(e), Real(e + 1), Real(0), Real(0), Real(1), Real(1), Real(0), Real(0)});
            }),
            DS_BAD_ID);
}

TEST_F(DsGridRegion, SumsMeansAndExtremes) {
  double g = Num("ds_grid_create", {Real(3), Real(1)});
  DsTest::OwnedText four("4"), word("x");
  // With 2, "4" and 6 in the row, a sum that converts the string gives 12 and one that skips it
  // gives 8.
  Num("ds_grid_set", {Real(g), Real(0), Real(0), Real(2)});
  Num("ds_grid_set", {Real(g), Real(1), Real(0), four});
  Num("ds_grid_set", {Real(g), Real(2), Real(0), Real(6)});
  EXPECT_EQ(Num("ds_grid_get_mean", {Real(g), Real(0), Real(0), Real(2), Real(0)}), 4) << "the string is skipped";
  EXPECT_EQ(Num("ds_grid_get_sum", {Real(g), Real(0), Real(0), Real(2), Real(0)}), 12) << "the string converts";
  EXPECT_EQ(Num("ds_grid_get_disk_sum", {Real(g), Real(1), Real(0), Real(1)}), 8) << "a disk takes numbers only";
  EXPECT_EQ(Num("ds_grid_get_disk_mean", {Real(g), Real(1), Real(0), Real(1)}), 4);
  // outside: 0, undefined and -1
  EXPECT_EQ(Num("ds_grid_get_sum", {Real(g), Real(5), Real(5), Real(9), Real(9)}), 0);
  EXPECT_EQ(Num("ds_grid_get_mean", {Real(g), Real(5), Real(5), Real(9), Real(9)}), 0);
  EXPECT_EQ(Text("ds_grid_get_max", {Real(g), Real(5), Real(5), Real(9), Real(9)}), "undefined");
  EXPECT_EQ(Text("ds_grid_get_disk_min", {Real(g), Real(-5), Real(-5), Real(1)}), "undefined");
  EXPECT_EQ(Num("ds_grid_value_x", {Real(g), Real(5), Real(5), Real(9), Real(9), Real(2)}), -1);
  // a string that is no number fails the sum's reader
  Num("ds_grid_set", {Real(g), Real(1), Real(0), word});
  EXPECT_EQ(RaisedMessage([&] { Num("ds_grid_get_sum", {Real(g), Real(0), Real(0), Real(2), Real(0)}); }),
            "ds_grid_get_sum argument 1 incorrect type (string) expecting a Number (KXGR)");

  double e = Num("ds_grid_create", {Real(2), Real(1)});
  Num("ds_grid_set", {Real(e), Real(0), Real(0), Real(5)});
  // The two numbers differ by so little that they compare as equal, and the later, slightly larger
  // one does not replace the first.
  Num("ds_grid_set", {Real(e), Real(1), Real(0), Real(5.000000001)});
  // The raw number is checked because the text form has six decimals and would show 5.000000 for
  // both.
  RValue max = Call("ds_grid_get_max", {Real(e), Real(0), Real(0), Real(1), Real(0)});
  EXPECT_EQ(max.real, 5) << "equal values keep the first";
  EXPECT_EQ(Num("ds_grid_get_min", {Real(e), Real(0), Real(0), Real(1), Real(0)}), 5);
  Num("ds_grid_set", {Real(e), Real(0), Real(0), Real(2)});
  Num("ds_grid_set", {Real(e), Real(1), Real(0), word});
  CaptureLog log;
  EXPECT_EQ(Text("ds_grid_get_max", {Real(e), Real(0), Real(0), Real(1), Real(0)}), "2.000000") << "x is no number: 1";
  // Called for its warning only: radius 1 takes in both the number and the string, and the message
  // must name this built-in.
  Num("ds_grid_get_disk_min", {Real(e), Real(0), Real(0), Real(1)});
  EXPECT_EQ(log.lines, (Places{"Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n",
                              "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n"}));
  DsGrid_SelectAccessors(false);  // release mode silences the warning
  Num("ds_grid_get_max", {Real(e), Real(0), Real(0), Real(1), Real(0)});
  // Still the two lines from before the switch, so the last call added none.
  EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(DsGridRegion, SearchesScanColumnsFirst) {
  double g = Num("ds_grid_create", {Real(4), Real(3)});
  // The value stands at (3,0) and (1,2). Going down the columns meets (1,2) first, while going
  // along the rows would meet (3,0) first.
  Num("ds_grid_set", {Real(g), Real(3), Real(0), Real(9)});
  Num("ds_grid_set", {Real(g), Real(1), Real(2), Real(9)});
  EXPECT_EQ(Num("ds_grid_value_x", {Real(g), Real(0), Real(0), Real(3), Real(2), Real(9)}), 1);
  EXPECT_EQ(Num("ds_grid_value_y", {Real(g), Real(0), Real(0), Real(3), Real(2), Real(9)}), 2);
  // Starting at x 2 leaves (1,2) out, so the match is the one at (3,0).
  EXPECT_EQ(Num("ds_grid_value_exists", {Real(g), Real(2), Real(0), Real(3), Real(2), Real(9)}), 1);
  EXPECT_EQ(Num("ds_grid_value_exists", {Real(g), Real(0), Real(0), Real(3), Real(2), Real(8)}), 0);
  // The disk around (3,1) takes in (3,0) but not (1,2), which is more than 2 away.
  EXPECT_EQ(Num("ds_grid_value_disk_x", {Real(g), Real(3), Real(1), Real(1), Real(9)}), 3);
  EXPECT_EQ(Num("ds_grid_value_disk_y", {Real(g), Real(3), Real(1), Real(1), Real(9)}), 0);
  EXPECT_EQ(Num("ds_grid_value_disk_exists", {Real(g), Real(0), Real(0), Real(1), Real(9)}), 0);
  // Without a match the position searches give -1, as 0 is a valid place, and the exists searches
  // give 0.
  EXPECT_EQ(Num("ds_grid_value_disk_y", {Real(g), Real(0), Real(0), Real(1), Real(9)}), -1);
}

}  // namespace
