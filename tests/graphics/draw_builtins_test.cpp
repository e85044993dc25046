// The drawing built-ins as scripts call them, on the recording GL: colour arithmetic and the
// colour twins, the draw colour under the draw alpha, outline flags read as bools or reals,
// clears, free primitives, paths, and their errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/draw_builtins_fixture.h"
#include "graphics/draw_colour.h"
#include "graphics/graphics.h"
#include "runner/path.h"
#include "value/array.h"

namespace {

// Calls drawing built-ins by their script names and checks either the returned value or what
// reached the recording GL. Call gives back the raised message, empty on success, while Number
// also expects success and returns the result. Draw colour and alpha are global and last from one
// call to the next within a test, so the order of calls matters; the fixture starts each test
// opaque and black. Colours hold red in the low byte, then green, then blue, with alpha on top
// where there is one.
TEST_F(DrawBuiltins, ColourArithmeticAndTheColourGetters) {
  // The value of a colour is its largest channel: 0x80 in blue gives 128. Merging black and white
  // at 0.25 gives 63.75 a channel, which rounds to 64, or 0x40.
  const struct {
    const char* name;
    std::vector<double> args;
    double expected;
  } rows[] = {
      {"make_colour_rgb", {300, 0, 0}, 300},  // red spills into green
      {"make_colour_rgb", {1, 2, 3}, 1 + 2 * 256 + 3 * 65536},
      {"make_colour_hsv", {0, 255, 255}, 0x0000FF},
      {"make_colour_hsv", {-5, 300, 255}, 0x0000FF},  // clamped first
      {"colour_get_red", {0x123456}, 0x56},
      {"colour_get_green", {0x123456}, 0x34},
      {"colour_get_blue", {0x123456}, 0x12},
      {"colour_get_hue", {0x0000FF}, 0},
      {"colour_get_saturation", {0x0000FF}, 255},
      {"colour_get_value", {0x800000}, 128},
      {"merge_colour", {0x0000FF, 0xFF0000, 0.5}, 0x800080},  // 127.5 rounds to even
      {"merge_colour", {0x000000, 0xFFFFFF, 0.25}, 0x404040},
  };
  for (const auto& r : rows) EXPECT_EQ(Number(r.name, r.args), r.expected) << r.name;
}

TEST_F(DrawBuiltins, EveryColourNameHasAColorTwinJustAheadOnTheSameRoutine) {
  int twins = 0;
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argc = 0;
    BuiltinTable_Get(id, &record, &routine, &argc);
    // A copy, because the comparison below rewrites it in place while record->name still labels
    // the failures.
    std::string name = record->name;
    const size_t at = name.find("colour");
    if (at == std::string::npos) continue;
    BuiltinRecord* twin = nullptr;
    BuiltinRoutine twinRoutine = nullptr;
    int32_t twinArgc = 0;
    // The twin is looked up by position, one id lower, so registering anything between the two
    // spellings breaks this test.
    BuiltinTable_Get(id - 1, &twin, &twinRoutine, &twinArgc);
    EXPECT_EQ(std::string(twin->name), name.replace(at, 6, "color")) << record->name;
    EXPECT_EQ(twinRoutine, routine) << record->name;
    EXPECT_EQ(twinArgc, argc) << record->name;
    ++twins;
  }
  // Without the count, an empty table or a lost pair would pass unnoticed. Adding or removing a
  // colour built-in means changing this number.
  EXPECT_EQ(twins, 22);
}

TEST_F(DrawBuiltins, TheDrawColourKeepsTheDrawAlphaInItsTopByte) {
  // The top byte of the argument is dropped: the 0xFF read back two lines down comes from the
  // alpha of 1 set by the fixture.
  EXPECT_EQ(Call("draw_set_colour", {0xFF123456u}), "");
  EXPECT_EQ(Number("draw_get_colour", {}), 0x123456);
  EXPECT_EQ(GR_GetDrawColour(), 0xFF123456u);
  // Alpha is stored as a byte: 0.5 * 255 = 127.5 is cut to 127, or 0x7F, so reading it back gives
  // 127 / 255 and not 0.5.
  EXPECT_EQ(Call("draw_set_alpha", {0.5}), "");
  EXPECT_EQ(GR_GetDrawColour(), 0x7F123456u);
  EXPECT_FLOAT_EQ((float)Number("draw_get_alpha", {}), 127.0f / 255.0f);
  EXPECT_EQ(Call("draw_set_color", {0x00FF00}), "");
  EXPECT_EQ(GR_GetDrawColour(), 0x7F00FF00u);  // a new colour keeps the alpha
  // Alpha above 1 is clamped, so 7 becomes 0xFF and does not spill or wrap.
  EXPECT_EQ(Call("draw_set_alpha", {7}), "");
  EXPECT_EQ(GR_GetDrawColour(), 0xFF00FF00u);
}

TEST_F(DrawBuiltins, OutlineFlagsReadAsBoolsOrAsRealsAboveZero) {
  // 0.3 is not above 0.5 as a bool but is above 0 as a real.
  EXPECT_EQ(Kinds("draw_rectangle", {0, 0, 9, 9, 0.3}), std::vector<int>{PRIM_TRIANGLE_LIST});
  // An outlined rectangle takes two draws, a line strip and then points.
  EXPECT_EQ(Kinds("draw_rectangle", {0, 0, 9, 9, 0.6}), (std::vector<int>{PRIM_LINE_STRIP, PRIM_POINT_LIST}));
  // The same 0.3 that filled the rectangle outlines the triangle, because this built-in compares
  // the flag as a real.
  EXPECT_EQ(Kinds("draw_triangle", {0, 0, 9, 0, 0, 9, 0.3}), std::vector<int>{PRIM_LINE_STRIP});
  EXPECT_EQ(Kinds("draw_triangle", {0, 0, 9, 0, 0, 9, 0}), std::vector<int>{PRIM_TRIANGLE_LIST});
  EXPECT_EQ(Kinds("draw_roundrect_ext", {0, 0, 20, 20, 4, 4, 0.3}), std::vector<int>{PRIM_LINE_STRIP});
  EXPECT_EQ(Kinds("draw_roundrect_colour_ext", {0, 0, 20, 20, 4, 4, 0xFF, 0xFF00, 0}),
            std::vector<int>{PRIM_TRIANGLE_FAN});
  // Registered with 5, draw_roundrect_ext reads the radius it was not given as undefined.
  EXPECT_EQ(Call("draw_roundrect_ext", {0, 0, 20, 20, 1}),
            "draw_roundrect_ext argument 6 incorrect type (undefined) expecting a Number (KXGF)");
}

TEST_F(DrawBuiltins, ShapesDrawInTheirColoursUnderTheDrawAlpha) {
  Call("draw_set_alpha", {0.5});
  auto d = Drawn([&] { Call("draw_line_colour", {0, 0, 10, 0, 0x0000FF, 0x00FF00}); });
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].v.size(), 2u);
  // The colours passed in have no alpha of their own; the draw alpha of 0.5 supplies the 0x7F.
  EXPECT_EQ(d[0].v[0].colour, 0x7F0000FFu);
  EXPECT_EQ(d[0].v[1].colour, 0x7F00FF00u);
  // The health bar's middle colour lies halfway between its min and max colours.
  d = Drawn([&] { Call("draw_healthbar", {0, 0, 9, 9, 50, 0, 0x0000FF, 0x00FF00, 0, 0, 0}); });
  ASSERT_EQ(d.size(), 1u);
  // At an amount of 50 the bar has exactly the middle colour: half of 255 in red and in green,
  // rounded to 0x80 each. Background and border are switched off by the last two arguments, which
  // leaves one draw.
  EXPECT_EQ(d[0].v[0].colour, 0x7F008080u);
}

TEST_F(DrawBuiltins, ClearsAreOpaqueOrCarryTheirAlpha) {
  // Returns the first clear colour in the log, so the log must be emptied before each clear or an
  // earlier one would be found.
  const auto clearColour = [] {
    for (const std::string& line : GLFake_Log())
      if (line.rfind("glClearColor", 0) == 0) return line;
    return std::string("none");
  };
  GLFake_Clear();
  EXPECT_EQ(Call("draw_clear_alpha", {0, 0.5}), "");
  // 0.498039 is 127 / 255, the same byte truncation the draw alpha goes through.
  EXPECT_EQ(clearColour(), "glClearColor(0, 0, 0, 0.498039)");
  GLFake_Clear();
  EXPECT_EQ(Call("draw_clear", {0x0000FF}), "");
  EXPECT_EQ(clearColour(), "glClearColor(1, 0, 0, 1)");
}

TEST_F(DrawBuiltins, CirclePrecisionAndFreePrimitives) {
  EXPECT_EQ(Call("draw_set_circle_precision", {30}), "");
  // The precision drops to a multiple of four: 30 becomes 28.
  EXPECT_EQ(Number("draw_get_circle_precision", {}), 28);
  const auto d = Drawn([&] {
    Call("draw_primitive_begin", {PRIM_TRIANGLE_LIST});
    Call("draw_vertex", {0, 0});
    // This vertex brings its own colour and alpha, while its neighbours use the current draw
    // colour.
    Call("draw_vertex_colour", {10, 0, 0x00FF00, 0.5});
    Call("draw_vertex_texture", {0, 10, 0.5, 0.25});
    Call("draw_primitive_end", {});
  });
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].v.size(), 3u);
  EXPECT_EQ(d[0].v[1].colour, 0x7F00FF00u);
  EXPECT_FLOAT_EQ(d[0].v[2].u, 0.5f);
  // A number that is no valid texture handle raises an error when the primitive begins, before any
  // vertex is given.
  EXPECT_EQ(Call("draw_primitive_begin_texture", {PRIM_TRIANGLE_LIST, 1e12}), "Illegal texture supplied.");
}

TEST_F(DrawBuiltins, APathIsDrawnAQuarterOfItsLengthInPointsFromWhereItIsOrFromAPoint) {
  CPath* path = Path_Get(Path_Add());
  // Left open, the path is 40 long; closing it would add the way back and change the number of
  // points.
  path->SetClosed(false);
  path->AddPoint(0, 0, 100);
  path->AddPoint(40, 0, 100);
  // Path 0 is the one just added, which relies on the table being empty at the start. The last
  // argument, 0, moves the path's start to (100, 50).
  auto d = Drawn([&] { EXPECT_EQ(Call("draw_path", {0, 100, 50, 0}), ""); });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, PRIM_LINE_STRIP);
  ASSERT_EQ(d[0].v.size(), 10u);  // 40 / 4, the end left out
  EXPECT_FLOAT_EQ(d[0].v[0].x, 100);
  EXPECT_FLOAT_EQ(d[0].v[0].y, 50);
  // Ten points at tenths of the length put the last one at 0.9 * 40 = 36 from the start.
  EXPECT_NEAR(d[0].v[9].x, 136, 1e-4);
  // With the last argument 1 the path stays at its own coordinates and the point (100, 50) is
  // ignored.
  d = Drawn([&] { EXPECT_EQ(Call("draw_path", {0, 100, 50, 1}), ""); });
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].v[0].x, 0);
  EXPECT_EQ(Call("draw_path", {3, 0, 0, 1}), "Trying to drawn non-existing path.");
}

}  // namespace
