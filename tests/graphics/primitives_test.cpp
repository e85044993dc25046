// The shape routines on the recording GL, as the vertex tables they hand to the batch: the
// pixel offsets and the edge rule, circle precision and tables, round rectangles, wide lines,
// arrows, buttons, health bars, the draw colour and alpha, the colour helpers and the clear.
#include "graphics/primitives.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics/batch_fixture.h"
#include "graphics/draw_colour.h"
#include "graphics/graphics.h"
#include "value/game_header.h"

namespace {

// Black under full draw alpha. Colours here hold alpha in the top byte and red in the lowest, so
// the 0x000000 that SetUp sets comes out as 0xFF000000.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

struct P {
  float x, y;
};

// The draw colour, alpha and circle precision outlive a single draw call, so both ends of a test
// put them back: a test may change them freely and the next still starts from opaque black at
// precision 24.
class Primitives : public BatchCaptureTest {
 protected:
  void SetUp() override {
    BatchCaptureTest::SetUp();
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(0x000000);
    GR_InitCirclePrecision();
  }
  void TearDown() override {
    GR_SetDrawAlpha(1.0f);
    GR_SetDrawColour(0x000000);
    GR_InitCirclePrecision();
    BatchCaptureTest::TearDown();
  }

  // Compares a whole vertex table in order. The ASSERT on the size leaves only this helper, which
  // keeps the loop from reading past d.v; the calling test carries on. The tolerance of 1e-5
  // absorbs float rounding yet is far below the 0.01 offset that many tables check.
  static void ExpectPoints(const CapturedDraw& d, int kind, std::initializer_list<P> want, const char* what) {
    EXPECT_EQ(d.kind, kind) << what;
    ASSERT_EQ(d.v.size(), want.size()) << what;
    int i = 0;
    for (const P& p : want) {
      EXPECT_NEAR(d.v[i].x, p.x, 1e-5) << what << " vertex " << i;
      EXPECT_NEAR(d.v[i].y, p.y, 1e-5) << what << " vertex " << i;
      ++i;
    }
  }

  // Keeps the order of the vertices, so one comparison covers both the values and which vertex
  // carries which colour.
  static std::vector<uint32_t> Colours(const CapturedDraw& d) {
    std::vector<uint32_t> out;
    for (const CapturedVertex& v : d.v) out.push_back(v.colour);
    return out;
  }
};

TEST_F(Primitives, ColourHelpers) {
  // Each channel keeps its low byte: 0x1FF gives FF and 0x310 gives 10. The first argument lands
  // in the lowest byte, the third in bits 16 to 23.
  EXPECT_EQ(MakeColour(0x1FF, 0x80, 0x310), 0x1080FFu);
  EXPECT_EQ(MergeAlpha(0xAB123456u, 0x80), 0x80123456u);
  // Here the first argument goes to bits 16 to 23 and the third to the lowest byte, the reverse of
  // MakeColour; the fourth is the alpha.
  EXPECT_EQ(ComposeColour(0x111, 0x22, 0x33, 0x44), 0x44112233u);
  // The mix rounds to nearest: 255 * 0.5 = 127.5 becomes 0x80.
  EXPECT_EQ(GR_MergeColour(0x000000, 0xFFFFFF, 0.5f), 0x808080u);
  EXPECT_EQ(GR_MergeColour(0xFF0000FFu, 0xFF00FF00u, 0.0f), 0x0000FFu);  // alpha byte 0
  // A quarter of the way: red 255 * 0.75 = 191.25 gives BF, green 255 * 0.25 = 63.75 gives 40.
  EXPECT_EQ(GR_MergeColour(0x0000FF, 0x00FF00, 0.25f), 0x0040BFu);
}

TEST_F(Primitives, TheDrawColourCarriesTheDrawAlpha) {
  GR_SetDrawColour(0xFF123456u);
  EXPECT_EQ(GR_GetDrawColour(), 0xFF123456u);
  GR_SetDrawAlpha(0.5f);
  // Alpha is cut down to a byte, not rounded: 0.5 * 255 = 127.5 gives 7F. Colour mixing rounds the
  // same product up to 80.
  EXPECT_EQ(GR_GetDrawColour(), 0x7F123456u);
  // The alpha reads back from its byte, so it is 127/255 and not the 0.5 that was set.
  EXPECT_FLOAT_EQ(GR_GetDrawAlpha(), 127.0f / 255.0f);
  GR_SetDrawColour(0x00ABCDEFu);
  // The top byte of a new colour is ignored; the 7F set through the alpha stays.
  EXPECT_EQ(GR_GetDrawColour(), 0x7FABCDEFu);
  EXPECT_EQ(GR_WithDrawAlpha(0xFF010203u), 0x7F010203u);
  // Values outside 0..1 are clamped and NaN counts as 0. The last case shows the truncation again:
  // 0.999 * 255 = 254.7 gives 254.
  const struct {
    float alpha;
    uint32_t top;
  } cases[] = {{2.0f, 0xFF}, {-1.0f, 0}, {NAN, 0}, {1.0f, 0xFF}, {0.0f, 0}, {0.999f, 254}};
  for (const auto& c : cases) {
    GR_SetDrawAlpha(c.alpha);
    EXPECT_EQ(GR_GetDrawColour() >> 24, c.top) << c.alpha;
    EXPECT_FLOAT_EQ(GR_GetDrawAlpha(), (float)c.top / 255.0f) << c.alpha;
  }
}

TEST_F(Primitives, AFilledRectangleCoversItsLastPixelByTheEdgeRule) {
  auto d = Drawn([] { GR_DrawRectangleSimple(false, 0, 0, 9, 9); });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].key, kKeyTexColourPos);
  // The far edge gains 1 to take in the last pixel, and 0.01 more because 10 is a whole number: 9
  // becomes 10.01. The two triangles take corners 0, 1, 2 and 0, 2, 3, an order later tests rely
  // on when they index vertices.
  ExpectPoints(d[0], PRIM_TRIANGLE_LIST, {{0, 0}, {10.01f, 0}, {10.01f, 10.01f}, {0, 0}, {10.01f, 10.01f}, {0, 10.01f}},
               "0..9");
  EXPECT_EQ(Colours(d[0]), std::vector<uint32_t>(6, kOpaqueBlack));
  // x2 < x1: x2 still gains 1 before the corners are sorted.
  d = Drawn([] { GR_DrawRectangleSimple(false, 9, 0, 0, 9); });
  ASSERT_EQ(d.size(), 1u);
  // x2 = 0 becomes 1, sorting gives 1..9, and the right edge, now the whole number 9, gets its
  // 0.01. The y pair was in order and ends at 10.01 as before.
  ExpectPoints(d[0], PRIM_TRIANGLE_LIST, {{1, 0}, {9.01f, 0}, {9.01f, 10.01f}, {1, 0}, {9.01f, 10.01f}, {1, 10.01f}},
               "9..0");
  // An edge between pixels stays.
  d = Drawn([] { GR_DrawRectangleSimple(false, 0.5f, 0.5f, 9.5f, 9.5f); });
  ASSERT_EQ(d.size(), 1u);
  // Vertex 2 is the bottom-right corner. 9.5 + 1 = 10.5 is not whole, so no hundredth is added.
  EXPECT_FLOAT_EQ(d[0].v[2].x, 10.5f);
  // A degenerate one is drawn degenerate.
  d = Drawn([] { GR_DrawRectangleSimple(false, 4, 4, 3, 3); });
  ASSERT_EQ(d.size(), 1u);
  // 3 + 1 = 4 meets the near edge, and the hundredth leaves a sliver from 4 to 4.01 instead of no
  // draw at all.
  ExpectPoints(d[0], PRIM_TRIANGLE_LIST, {{4, 4}, {4.01f, 4}, {4.01f, 4.01f}, {4, 4}, {4.01f, 4.01f}, {4, 4.01f}},
               "4..3");
}

// Filled rectangles are triangle lists: any number of them, of any colours, make one run.
TEST_F(Primitives, FilledRectanglesShareOneRun) {
  auto d = Drawn([] {
    for (int k = 0; k < 100; ++k)
      GR_DrawRectangle(0x000001u * (uint32_t)k, 0x0000FF, 0x00FF00, 0xFF0000, false, (float)k, 0, (float)k + 5, 9);
  });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, PRIM_TRIANGLE_LIST);
  EXPECT_EQ(d[0].v.size(), 100u * 6);
  // The eighth rectangle: its first, third and fourth corners with their own colours.
  EXPECT_EQ(d[0].v[6 * 7 + 0].colour, 0xFF000007u);
  // In the 0, 1, 2, 0, 2, 3 order, offset 2 is the third corner and offset 5 the fourth. The alpha
  // byte is FF because the fixture's draw alpha is 1.
  EXPECT_EQ(d[0].v[6 * 7 + 2].colour, 0xFF00FF00u);
  EXPECT_EQ(d[0].v[6 * 7 + 5].colour, 0xFFFF0000u);
}

// Unlike the filled form, an outline does not add 1 to the far edge: 9 becomes 9.01. Its points
// and lines run through the pixel coordinates themselves.
TEST_F(Primitives, AnOutlinedRectangleIsAStripAndItsFourCorners) {
  GR_SetDrawAlpha(0.5f);
  // Given from the bottom-right corner: the colours follow the sorted corners.
  auto d = Drawn([] { GR_DrawRectangle(0xFF000001u, 0x000002, 0x000003, 0x000004, true, 9, 9, 0, 0); });
  ASSERT_EQ(d.size(), 2u);
  // Five vertices for four corners: the strip repeats the first one to close the loop.
  ExpectPoints(d[0], PRIM_LINE_STRIP, {{0.01f, 0.01f}, {9.01f, 0.01f}, {9.01f, 9.01f}, {0.01f, 9.01f}, {0.01f, 0.01f}},
               "strip");
  // The FF in the first colour's top byte is replaced by the draw alpha's 7F, and the closing
  // vertex takes the first corner's colour again.
  EXPECT_EQ(Colours(d[0]), (std::vector<uint32_t>{0x7F000001u, 0x7F000002u, 0x7F000003u, 0x7F000004u, 0x7F000001u}));
  ExpectPoints(d[1], PRIM_POINT_LIST, {{0.01f, 0.01f}, {9.01f, 0.01f}, {9.01f, 9.01f}, {0.01f, 9.01f}}, "corners");
  EXPECT_EQ(Colours(d[1]), (std::vector<uint32_t>{0x7F000001u, 0x7F000002u, 0x7F000003u, 0x7F000004u}));
}

TEST_F(Primitives, PointsLinesAndTrianglesAreOffsetAHundredthOfAPixel) {
  GR_SetDrawColour(0x102030);
  auto d = Drawn([] { GR_DrawPoint(3, 4); });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].key, kKeyPosColour);
  ExpectPoints(d[0], PRIM_POINT_LIST, {{3.01f, 4.01f}}, "point");
  EXPECT_EQ(d[0].v[0].colour, 0xFF102030u);
  d = Drawn([] {
    GR_DrawLine(0, 0, 5, 6);
    // Explicit colours get the draw alpha as well: 0x00FF00 arrives as 0xFF00FF00 although its own
    // top byte is 0.
    GR_DrawLineColour(0xFF0000FFu, 0x00FF00, 1, 1, 2, 2);
  });
  ASSERT_EQ(d.size(), 1u);  // line lists share a run
  ExpectPoints(d[0], PRIM_LINE_LIST, {{0.01f, 0.01f}, {5.01f, 6.01f}, {1.01f, 1.01f}, {2.01f, 2.01f}}, "lines");
  EXPECT_EQ(Colours(d[0]), (std::vector<uint32_t>{0xFF102030u, 0xFF102030u, 0xFF0000FFu, 0xFF00FF00u}));
  d = Drawn([] { GR_DrawTriangle(false, 0, 0, 4, 0, 0, 4); });
  ASSERT_EQ(d.size(), 1u);
  // Filled triangles use the same vertex key as filled rectangles, not the one points use.
  EXPECT_EQ(d[0].key, kKeyTexColourPos);
  ExpectPoints(d[0], PRIM_TRIANGLE_LIST, {{0.01f, 0.01f}, {4.01f, 0.01f}, {0.01f, 4.01f}}, "filled");
  d = Drawn([] { GR_DrawTriangleColour(1, 2, 3, true, 0, 0, 4, 0, 0, 4); });
  ASSERT_EQ(d.size(), 1u);
  // The outline is a strip closed by repeating the first vertex with its colour, but without the
  // extra corner points that a rectangle's outline gets.
  ExpectPoints(d[0], PRIM_LINE_STRIP, {{0.01f, 0.01f}, {4.01f, 0.01f}, {0.01f, 4.01f}, {0.01f, 0.01f}}, "outline");
  EXPECT_EQ(Colours(d[0]), (std::vector<uint32_t>{0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000001u}));
}

// Width and heads are built from the line's direction, and a line whose ends coincide has none, so
// such calls must leave the batch empty.
TEST_F(Primitives, WideLinesAndArrowsOfNoLengthDrawNothing) {
  auto d = Drawn([] { GR_DrawLineWidthColour(1, 2, 0, 0, 10, 0, 2); });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].key, kKeyPosColour);
  // Width 2 puts the sides 1 to either side of the line: y = 1 and y = -1, plus the 0.01 offset.
  // The fan goes along one side and back along the other, so the colours run start, end, end,
  // start.
  ExpectPoints(d[0], PRIM_TRIANGLE_FAN, {{0.01f, 1.01f}, {10.01f, 1.01f}, {10.01f, -0.99f}, {0.01f, -0.99f}}, "wide");
  EXPECT_EQ(Colours(d[0]), (std::vector<uint32_t>{0xFF000001u, 0xFF000002u, 0xFF000002u, 0xFF000001u}));
  EXPECT_TRUE(Drawn([] { GR_DrawLineWidth(5, 5, 5, 5, 3); }).empty());
  EXPECT_TRUE(Drawn([] { GR_DrawArrow(5, 5, 5, 5, 3); }).empty());
  // The head is at most the line's length.
  d = Drawn([] { GR_DrawArrow(0, 0, 10, 0, 4); });
  ASSERT_EQ(d.size(), 2u);
  ExpectPoints(d[0], PRIM_LINE_LIST, {{0.01f, 0.01f}, {10.01f, 0.01f}}, "shaft");
  // Size 4 on a line of length 10 puts the head's base at 10 - 4 = 6, a third of the size to each
  // side, with the tip at the line's end.
  ExpectPoints(d[1], PRIM_TRIANGLE_LIST, {{6.01f, 4.0f / 3 + 0.01f}, {10.01f, 0.01f}, {6.01f, -4.0f / 3 + 0.01f}},
               "head");
  d = Drawn([] { GR_DrawArrow(0, 0, 0, 3, 30); });
  ASSERT_EQ(d.size(), 2u);
  // Size 30 is cut to the length 3, so the base falls on the start point and reaches 3 / 3 = 1 to
  // each side.
  ExpectPoints(d[1], PRIM_TRIANGLE_LIST, {{-1 + 0.01f, 0.01f}, {0.01f, 3.01f}, {1 + 0.01f, 0.01f}}, "long head");
}

TEST_F(Primitives, CirclePrecisionIsAMultipleOfFourFromFourTo64) {
  // A request is held within 4..64 and rounded down to a multiple of 4: 30 gives 28, 63 gives 60,
  // and 7, 2 and -8 all give 4. The multiple of four puts a vertex at every quarter turn.
  const int cases[][2] = {{30, 28}, {2, 4}, {100, 64}, {24, 24}, {4, 4}, {64, 64}, {7, 4}, {63, 60}, {-8, 4}};
  for (const auto& c : cases) {
    GR_SetCirclePrecision(c[0]);
    EXPECT_EQ(GR_GetCirclePrecision(), c[1]) << c[0];
  }
  GR_InitCirclePrecision();
  EXPECT_EQ(GR_GetCirclePrecision(), 24);
}

TEST_F(Primitives, CirclesFollowThePrecision) {
  auto d = Drawn([] { GR_DrawCircle(true, 20, 30, 10); });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].key, kKeyPosColour);
  EXPECT_EQ(d[0].kind, PRIM_LINE_STRIP);
  // 24 segments need 25 vertices, the last lying on the first to close the ring.
  ASSERT_EQ(d[0].v.size(), 25u);
  // The ring is centred exactly on the given point; circles do not take the 0.01 offset that
  // points and lines do.
  for (const CapturedVertex& v : d[0].v) EXPECT_NEAR(std::hypot(v.x - 20, v.y - 30), 10.0f, 1e-4);
  EXPECT_NEAR(d[0].v[0].x, 30.0f, 1e-5);
  EXPECT_NEAR(d[0].v[6].y, 40.0f, 1e-5);  // a quarter turn on: down the screen
  EXPECT_NEAR(d[0].v[24].x, d[0].v[0].x, 1e-5);
  EXPECT_NEAR(d[0].v[24].y, d[0].v[0].y, 1e-5);
  // Two filled circles: 72 vertices each in one run; centre and rim colours with the draw alpha.
  GR_SetDrawAlpha(0.5f);
  d = Drawn([] {
    GR_DrawCircleColour(0x0000FF, 0x00FF00, false, 20, 30, 10);
    GR_DrawCircle(false, 0, 0, 1);
  });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, PRIM_TRIANGLE_LIST);
  ASSERT_EQ(d[0].v.size(), 144u);
  // Each of the 24 triangles is the centre followed by two neighbouring rim points, so every third
  // vertex has the centre colour.
  for (int k = 0; k < 72; k += 3) {
    EXPECT_EQ(d[0].v[k].colour, 0x7F0000FFu);
    EXPECT_FLOAT_EQ(d[0].v[k].x, 20.0f);
    EXPECT_EQ(d[0].v[k + 1].colour, 0x7F00FF00u);
    EXPECT_EQ(d[0].v[k + 2].colour, 0x7F00FF00u);
  }
  // Vertex 72 opens the second circle, which uses the current draw colour: black with alpha 7F.
  EXPECT_EQ(d[0].v[72].colour, 0x7F000000u);
  // At precision 4 a filled circle is a diamond.
  GR_SetCirclePrecision(4);
  d = Drawn([] { GR_DrawEllipse(false, 10, 20, 30, 60); });
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].v.size(), 12u);
  // The box 10..30 by 20..60 has its centre at (20, 40) and radii 10 and 20. The rim starts at the
  // right and goes down first; the fifth entry repeats the first so that triangle j can use
  // entries j and j + 1.
  const P rim[5] = {{30, 40}, {20, 60}, {10, 40}, {20, 20}, {30, 40}};
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(d[0].v[3 * j + 1].x, rim[j].x, 1e-5) << j;
    EXPECT_NEAR(d[0].v[3 * j + 1].y, rim[j].y, 1e-5) << j;
    EXPECT_NEAR(d[0].v[3 * j + 2].x, rim[j + 1].x, 1e-5) << j;
    EXPECT_NEAR(d[0].v[3 * j + 2].y, rim[j + 1].y, 1e-5) << j;
  }
  // Degenerate: every point at the centre.
  d = Drawn([] { GR_DrawCircle(true, 5, 5, 0); });
  ASSERT_EQ(d.size(), 1u);
  // Exact equality holds here, since a radius of 0 adds nothing to the centre.
  for (const CapturedVertex& v : d[0].v) EXPECT_TRUE(v.x == 5 && v.y == 5);
}

TEST_F(Primitives, VerticesLieAtTheDrawDepth) {
  const bool newFormat = g_GameHeader.newFormat;
  g_GameHeader.newFormat = true;
  ASSERT_TRUE(GR_SetDrawDepth(-7.5f));
  auto d = Drawn([] {
    GR_DrawCircle(true, 0, 0, 1);
    GR_DrawRectangleSimple(false, 0, 0, 1, 1);
    GR_DrawRoundRect(false, 0, 0, 9, 9, 2, 2);
  });
  // Depth and flag are put back before the count is asserted, because a failed ASSERT returns at
  // once and would carry them into later tests.
  GR_SetDrawDepth(0);
  g_GameHeader.newFormat = newFormat;
  // A strip, a triangle list and a fan cannot share a run, so three shapes make three draws.
  ASSERT_EQ(d.size(), 3u);
  for (const CapturedDraw& draw : d)
    for (const CapturedVertex& v : draw.v) EXPECT_EQ(v.z, -7.5f);
}

TEST_F(Primitives, ARoundRectangleIsAFanOfFourQuarterArcs) {
  GR_SetCirclePrecision(8);
  // 0..10 after the edge rule is 0..10.01; corner ellipses 4 x 2.
  auto d = Drawn([] { GR_DrawRoundRectColour(0x000001, 0x000002, false, 10, 10, 0, 0, 4, 2); });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].key, kKeyTexColourPos);
  EXPECT_EQ(d[0].kind, PRIM_TRIANGLE_FAN);
  // With n = 8, each corner has n / 4 + 1 = 3 points. The centre, four corners of 3 and one
  // repeated rim point make 1 + 12 + 1 = 14.
  ASSERT_EQ(d[0].v.size(), 14u);  // n + 6
  // c is the middle of the box; ax and ay reach from it to the centres of the corner arcs. The
  // sizes 4 and 2 are full widths of the corner ellipse, so radii 2 and 1 come off the half box.
  const float c = 10.01f / 2, ax = 10.01f / 2 - 2, ay = 10.01f / 2 - 1;
  // The sine and cosine of 45 degrees, for the middle point of each arc.
  const float r2 = std::sqrt(0.5f);
  const P want[14] = {{c, c},
                      {c + ax + 2, c + ay},  {c + ax + 2 * r2, c + ay + r2},  {c + ax, c + ay + 1},
                      {c - ax, c + ay + 1},  {c - ax - 2 * r2, c + ay + r2},  {c - ax - 2, c + ay},
                      {c - ax - 2, c - ay},  {c - ax - 2 * r2, c - ay - r2},  {c - ax, c - ay - 1},
                      {c + ax, c - ay - 1},  {c + ax + 2 * r2, c - ay - r2},  {c + ax + 2, c - ay},
                      {c + ax + 2, c + ay}};
  for (int i = 0; i < 14; ++i) {
    EXPECT_NEAR(d[0].v[i].x, want[i].x, 1e-5) << i;
    EXPECT_NEAR(d[0].v[i].y, want[i].y, 1e-5) << i;
    EXPECT_EQ(d[0].v[i].colour, i == 0 ? 0xFF000001u : 0xFF000002u) << i;
  }
  // An outline runs only along the rim; radii above the box's size are cut to it.
  d = Drawn([] { GR_DrawRoundRect(true, 0.5f, 0.5f, 4.5f, 2.5f, 100, 100); });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, PRIM_LINE_STRIP);
  ASSERT_EQ(d[0].v.size(), 14u);
  // A fan keeps its centre in slot 0. In the outline that slot lies on the rim instead, so the
  // count stays 14 but no line runs to the middle.
  EXPECT_EQ(d[0].v[0].x, d[0].v[1].x);
  EXPECT_EQ(d[0].v[13].y, d[0].v[1].y);
  for (const CapturedVertex& v : d[0].v) {
    // The sizes are cut to 4 and 2, the box itself, which leaves a plain ellipse around (2.5,
    // 1.5). Dividing by its radii 2 and 1 maps it to the unit circle.
    const float dx = (v.x - 2.5f) / 2, dy = v.y - 1.5f;
    EXPECT_NEAR(dx * dx + dy * dy, 1.0f, 1e-4);
  }
}

TEST_F(Primitives, AButtonIsTwoBevelsAndAFace) {
  GR_SetDrawColour(0x0000FF);
  GR_SetDrawAlpha(0.5f);
  for (bool up : {true, false}) {
    auto d = Drawn([up] { GR_DrawButton(up, 0, 0, 10, 10); });
    ASSERT_EQ(d.size(), 1u) << up;  // the bevels and the face share one run of triangles
    ASSERT_EQ(d[0].v.size(), 12u) << up;
    // Both halves start as copies of the one draw, so each keeps its kind for ExpectPoints; then
    // one keeps the first six vertices and the other the last six.
    CapturedDraw bevels = d[0], face = d[0];
    bevels.v.resize(6);
    face.v.erase(face.v.begin(), face.v.begin() + 6);
    // The bevels split the box from top-right to bottom-left, so the first triangle holds the top
    // and left edges and the second the bottom and right.
    ExpectPoints(bevels, PRIM_TRIANGLE_LIST,
                 {{0.01f, 0.01f}, {10.01f, 0.01f}, {0.01f, 10.01f}, {0.01f, 10.01f}, {10.01f, 0.01f}, {10.01f, 10.01f}},
                 "bevels");
    const uint32_t light = 0x7FFFFFFFu, dark = 0x7F808080u;
    // A raised button is light at the top left; a pressed one swaps the two shades and nothing
    // else.
    const uint32_t first = up ? light : dark, second = up ? dark : light;
    EXPECT_EQ(Colours(bevels), (std::vector<uint32_t>{first, first, first, second, second, second})) << up;
    // The face leaves two pixels at the top and left and one at the bottom and right, so the
    // bevels show around it.
    ExpectPoints(face, PRIM_TRIANGLE_LIST,
                 {{2.01f, 2.01f}, {9.01f, 2.01f}, {9.01f, 9.01f}, {2.01f, 2.01f}, {9.01f, 9.01f}, {2.01f, 9.01f}}, "face");
    EXPECT_EQ(Colours(face), std::vector<uint32_t>(6, 0x7F0000FFu));
  }
}

TEST_F(Primitives, AHealthBarFillsItsShareInAColourBetweenItsThree) {
  const uint32_t back = 0x111111, low = 0x0000FF, mid = 0x00FFFF, high = 0x00FF00;
  // Nothing to fill: the back and its border only.
  auto d = Drawn([&] { GR_DrawHealthbar(back, low, mid, high, 0, true, 0, 0, 19, 9, 0, true); });
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].kind, PRIM_TRIANGLE_LIST);
  EXPECT_EQ(d[0].v[0].colour, 0xFF111111u);
  EXPECT_EQ(d[1].kind, PRIM_LINE_STRIP);
  EXPECT_EQ(d[1].v[0].colour, kOpaqueBlack);
  EXPECT_EQ(d[2].kind, PRIM_POINT_LIST);
  // Without a back, an amount at or below 0 or a NaN draws nothing, even when the border is asked
  // for.
  EXPECT_TRUE(Drawn([&] { GR_DrawHealthbar(back, low, mid, high, 0, false, 0, 0, 19, 9, -5, true); }).empty());
  EXPECT_TRUE(Drawn([&] { GR_DrawHealthbar(back, low, mid, high, 0, false, 0, 0, 19, 9, NAN, false); }).empty());

  struct Case {
    int direction;
    float amount;
    P topLeft, bottomRight;  // of the bar's first triangle
    uint32_t colour;
  };
  // On the 0..20 by 0..9 box, 50 from the left fills to 10, and the edge rule makes that 11.01;
  // from the right the bar starts at 20 - 10 = 10. 75 from the top reaches 6.75 + 1 = 7.75, not
  // whole, so it stays. Colours blend low to middle up to 50 and middle to high above: 25 is
  // halfway in the first half, 0x0080FF.
  const Case cases[] = {
      {0, 50, {0, 0}, {11.01f, 10.01f}, 0xFF00FFFFu},    // from the left; halfway is the middle colour
      {7, 25, {0, 0}, {6.01f, 10.01f}, 0xFF0080FFu},     // any other direction fills from the left too
      {1, 50, {10, 0}, {21.01f, 10.01f}, 0xFF00FFFFu},  // from the right
      {2, 75, {0, 0}, {21.01f, 7.75f}, 0xFF00FF80u},    // from the top
      {3, 150, {0, 0}, {21.01f, 10.01f}, 0xFF00FF00u},  // from the bottom; above 100 is full
  };
  for (const Case& c : cases) {
    d = Drawn([&] { GR_DrawHealthbar(back, low, mid, high, c.direction, false, 0, 0, 20, 9, c.amount, false); });
    ASSERT_EQ(d.size(), 1u) << c.direction;
    EXPECT_FLOAT_EQ(d[0].v[0].x, c.topLeft.x) << c.direction;
    EXPECT_FLOAT_EQ(d[0].v[0].y, c.topLeft.y) << c.direction;
    EXPECT_FLOAT_EQ(d[0].v[2].x, c.bottomRight.x) << c.direction;
    EXPECT_FLOAT_EQ(d[0].v[2].y, c.bottomRight.y) << c.direction;
    EXPECT_EQ(d[0].v[0].colour, c.colour) << c.direction;
  }
  // With a border the bar gets one too.
  d = Drawn([&] { GR_DrawHealthbar(back, low, mid, high, 0, false, 0, 0, 20, 9, 50, true); });
  ASSERT_EQ(d.size(), 3u);
  // The border follows the filled share, 0..10, rather than the whole box, and as an outline it
  // gains 0.01 but no extra pixel.
  ExpectPoints(d[1], PRIM_LINE_STRIP,
               {{0.01f, 0.01f}, {10.01f, 0.01f}, {10.01f, 9.01f}, {0.01f, 9.01f}, {0.01f, 0.01f}}, "border");
}

TEST_F(Primitives, AClearDrawsWhatIsPendingFirst) {
  // The point stays in the batch until something flushes it; emptying the log next means that the
  // draw call found below comes from the clear.
  GR_DrawPoint(1, 1);
  GLFake_Clear();
  GR_ClearAlpha(0xFF123456u, 0.5f);
  const GLLog log = GLFake_Log();
  // Gives the index of the first log line with this prefix, or -1. The bracket in "glClear(" keeps
  // glClearColor from matching.
  const auto at = [&](const char* prefix) {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].rfind(prefix, 0) == 0) return (int)i;
    return -1;
  };
  // Both calls must be present before their order means anything: a missing draw at -1 would pass
  // the comparison below.
  ASSERT_GE(at("glDrawArrays"), 0);
  ASSERT_GE(at("glClear("), 0);
  EXPECT_LT(at("glDrawArrays"), at("glClear("));
  // No run is left open after the clear, so later vertices begin a new one.
  EXPECT_EQ(Batch_State().primitive, -1);
}

}  // namespace
