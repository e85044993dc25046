// The drawing built-ins of the graphics list from screen_save to draw_vertex_texture_colour:
// screen capture and pixel reads, the draw colour and colours as numbers, shapes and free
// primitives. Each reads its arguments and calls one back end. Every name holding "colour" is
// entered a second time with "color", ahead of it, for the same routine.
#include "graphics/draw_builtins.h"

#include <algorithm>

#include "graphics/camera.h"
#include "graphics/draw_colour.h"
#include "graphics/free_primitive.h"
#include "graphics/graphics.h"
#include "graphics/primitives.h"
#include "graphics/screen_capture.h"
#include "graphics/window_map.h"
#include "platform/colour.h"
#include "runner/motion_grid.h"
#include "runner/path.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Keeps the blue, green and red bytes and drops the top one, so a masked result is a plain 24-bit
// script colour.
constexpr uint32_t kRgbMask = 0xFFFFFF;
// ORed into the colour by draw_clear, so that clear has alpha 255 whatever the script left in the
// top byte.
constexpr uint32_t kOpaque = 0xFF000000u;
// draw_roundrect and draw_roundrect_colour round their corners by this much on each axis.
constexpr float kRoundRectRadius = 10.0f;
constexpr float kMergeHalf = 0.5f;  // the health bar's middle colour lies halfway

// Releases what the result held before the number goes in, since overwriting a counted value would
// lose its reference. A double holds every 32-bit unsigned value exactly, so whole colour words
// can be returned this way.
void SetReal(RValue& result, double value) {
  RValue_Release(&result);
  RValue_SetReal(&result, value);
}

float F(Args args, int32_t i) { return KXGF(args, i); }
uint32_t Colour(Args args, int32_t i) { return KXGU32(args, i); }
// An outline flag read as a real: any value above 0 outlines.
bool AboveZero(Args args, int32_t i) { return KXGR(args, i) > 0; }

// ---- screen and pixels

void F_ScreenSave(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const char* file = KXGS(args, 0);
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // The rectangle comes back as edges, so the size passed on is a difference: edges 80, 0, 720 and
  // 480 save 640 x 480 pixels from (80, 0).
  Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  GR_SaveScreenRect(file, left, top, right - left, bottom - top);
}

// Cuts the asked rectangle down to the client area before saving. The arithmetic is in 64 bits, so
// adding a far negative origin to a size cannot overflow.
void F_ScreenSavePart(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const char* file = KXGS(args, 0);
  int64_t x = KXGIndex32(args, 1), y = KXGIndex32(args, 2), w = KXGIndex32(args, 3), h = KXGIndex32(args, 4);
  // A negative origin takes its overhang off the size: x = -10 and w = 100 become x = 0 and w =
  // 90. The size must change first, because x is then overwritten with 0. The next line does the
  // same for y and h.
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  // Trims the far edge: in a client area 640 wide, x = 600 and w = 100 leave w = 40, while x = 700
  // leaves w = -60, which the test below turns away. It has to follow the origin step, as it
  // relies on x being 0 or more.
  w = std::min<int64_t>(w, Window_Services().clientWidth() - x);
  h = std::min<int64_t>(h, Window_Services().clientHeight() - y);
  // Nothing of the rectangle is inside the client area, so no save is asked for and the script
  // gets no error.
  if (w < 1 || h < 1) return;
  GR_SaveScreenRect(file, (int)x, (int)y, (int)w, (int)h);
}

// Takes the position in room coordinates and converts it to window pixels through the current
// view, so the same arguments read a different pixel when the view changes. Both pixel built-ins
// share it and differ only in how much of the word they return.
uint32_t PixelAt(Args args) {
  const float roomX = F(args, 0), roomY = F(args, 1);
  int32_t x = 0, y = 0;
  Window_FromRoomCoords(g_CurrentView, &x, &y, roomX, roomY);
  return GR_GetPixel(x, y);
}

// Without the mask the top byte would make the number differ from a script colour that looks the
// same, and comparing the two would fail.
void F_DrawGetPixel(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetReal(result, PixelAt(args) & kRgbMask);
}

// Returns the whole word, top byte included. As the word is unsigned, a set top bit does not turn
// the result negative: 0xFF0000FF comes back as 4278190335.
void F_DrawGetPixelExt(RValue& result, CInstance*, CInstance*, int32_t, Args args) { SetReal(result, PixelAt(args)); }

// ---- the draw colour and colours as numbers

void F_DrawSetColour(RValue&, CInstance*, CInstance*, int32_t, Args args) { GR_SetDrawColour(Colour(args, 0)); }
// Needs no range check here, because GR_SetDrawAlpha clamps to 0..1. It also rewrites the top byte
// of the draw colour, so later shapes pick the alpha up from there.
void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int32_t, Args args) { GR_SetDrawAlpha(F(args, 0)); }

// The stored word carries the draw alpha in its top byte. The mask removes it, so a script reads
// back the low 24 bits it set.
void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, GR_GetDrawColour() & kRgbMask);
}

// The alpha is stored as a byte, so it may not read back exactly: 0.5 is kept as 127 and returned
// as 127 / 255, about 0.498.
void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, GR_GetDrawAlpha()); }

// The components are not masked: a red above 255 spills into green.
void F_MakeColourRGB(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // Held as doubles so that large components cannot overflow an integer in the sum below. For
  // example 255, 128 and 0 give 255 + 128 * 256 = 33023.
  const double r = KXGI32(args, 0), g = KXGI32(args, 1), b = KXGI32(args, 2);
  SetReal(result, r + g * 256.0 + b * 65536.0);
}

// The three components are clamped in place before the conversion, so Colour_FromHSV gets only
// values that Colour_ClampHSV has let through.
void F_MakeColourHSV(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  float h = F(args, 0), s = F(args, 1), v = F(args, 2);
  Colour_ClampHSV(&h, &s, &v);
  SetReal(result, (uint32_t)Colour_FromHSV(h, s, v));
}

// The shift selects the channel: 0 red, 8 green, 16 blue. Colour 33023 (0x80FF) gives 255, 128 and
// 0.
template <int Shift>
void F_ColourGetByte(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // The mask comes after the shift, so the sign bits that a negative number brings down are cut
  // off and the result stays within 0..255.
  SetReal(result, (KXGI32(args, 0) >> Shift) & 0xFF);
}

// 0 hue, 1 saturation, 2 value.
template <int Component>
void F_ColourGetHSV(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  // One conversion fills all three components and the template argument picks the one to return,
  // so the hue, saturation and value getters cannot disagree about a colour.
  float hsv[3] = {};
  Colour_ToHSV(KXGI32(args, 0), &hsv[0], &hsv[1], &hsv[2]);
  SetReal(result, hsv[Component]);
}

// The amount weighs the second colour: 0 gives the first colour, 1 the second. Both colours are
// already in locals when the amount is read inside the call, which keeps the reading order.
void F_MergeColour(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t a = KXGI32(args, 0), b = KXGI32(args, 1);
  SetReal(result, (uint32_t)Colour_Merge(a, b, F(args, 2)));
}

// ---- shapes
// Arguments are read in order, each into a local, so that a reader's error names the first bad one.

void F_DrawClear(RValue&, CInstance*, CInstance*, int32_t, Args args) { GR_Clear(Colour(args, 0) | kOpaque); }

void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // Read ahead of the call because C++ does not fix the order in which a call's arguments are
  // evaluated. The alpha can stay inline as the only read left. Unlike draw_clear, no opaque byte
  // is added here, since the alpha is passed separately.
  const uint32_t colour = Colour(args, 0);
  GR_ClearAlpha(colour, F(args, 1));
}

// N floats from args[first], read in order.
template <int N>
struct Floats {
  float v[N];
};

// Reads in a loop, since N reads written straight into a back end's argument list could run in any
// order. The array starts uninitialised, and the loop fills all N elements before it is returned.
template <int N>
Floats<N> ReadFloats(Args args, int32_t first = 0) {
  Floats<N> f;
  for (int i = 0; i < N; ++i) f.v[i] = KXGF(args, first + i);
  return f;
}

void F_DrawPoint(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<2>(args);
  GR_DrawPoint(p.v[0], p.v[1]);
}

void F_DrawPointColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<2>(args);
  GR_DrawPointColour(Colour(args, 2), p.v[0], p.v[1]);
}

void F_DrawLine(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<4>(args);
  GR_DrawLine(p.v[0], p.v[1], p.v[2], p.v[3]);
}

void F_DrawLineWidth(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<5>(args);
  GR_DrawLineWidth(p.v[0], p.v[1], p.v[2], p.v[3], p.v[4]);
}

void F_DrawLineColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<4>(args);
  // Scripts give the coordinates first and the colours after them, while the back end takes the
  // colours first. Most of the coloured shapes below reorder their arguments in this way.
  const uint32_t c1 = Colour(args, 4), c2 = Colour(args, 5);
  GR_DrawLineColour(c1, c2, p.v[0], p.v[1], p.v[2], p.v[3]);
}

void F_DrawLineWidthColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<5>(args);
  const uint32_t c1 = Colour(args, 5), c2 = Colour(args, 6);
  GR_DrawLineWidthColour(c1, c2, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4]);
}

void F_DrawRectangle(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<4>(args);
  GR_DrawRectangleSimple(KXGB(args, 4), p.v[0], p.v[1], p.v[2], p.v[3]);
}

// The four colours are handed on in the script's order, one for each corner. FillGridCell further
// down uses the same back end with one colour repeated to get a flat fill.
void F_DrawRectangleColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<4>(args);
  const uint32_t c1 = Colour(args, 4), c2 = Colour(args, 5), c3 = Colour(args, 6), c4 = Colour(args, 7);
  GR_DrawRectangle(c1, c2, c3, c4, KXGB(args, 8), p.v[0], p.v[1], p.v[2], p.v[3]);
}

void F_DrawRoundRect(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<4>(args);
  GR_DrawRoundRect(KXGB(args, 4), p.v[0], p.v[1], p.v[2], p.v[3], kRoundRectRadius, kRoundRectRadius);
}

void F_DrawRoundRectExt(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<6>(args);
  GR_DrawRoundRect(AboveZero(args, 6), p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5]);
}

void F_DrawRoundRectColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<4>(args);
  const uint32_t c1 = Colour(args, 4), c2 = Colour(args, 5);
  GR_DrawRoundRectColour(c1, c2, KXGB(args, 6), p.v[0], p.v[1], p.v[2], p.v[3], kRoundRectRadius, kRoundRectRadius);
}

void F_DrawRoundRectColourExt(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<6>(args);
  const uint32_t c1 = Colour(args, 6), c2 = Colour(args, 7);
  GR_DrawRoundRectColour(c1, c2, KXGB(args, 8), p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5]);
}

// The outline flag goes through AboveZero, so 0.2 outlines and -1 fills. The coloured form below
// leaves that decision to KXGB, so the two readers should not be swapped without checking such
// values.
void F_DrawTriangle(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<6>(args);
  GR_DrawTriangle(AboveZero(args, 6), p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5]);
}

// The indices follow the script's layout: three points in 0 to 5, a colour for each point in 6 to
// 8, then the outline flag in 9.
void F_DrawTriangleColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<6>(args);
  const uint32_t c1 = Colour(args, 6), c2 = Colour(args, 7), c3 = Colour(args, 8);
  GR_DrawTriangleColour(c1, c2, c3, KXGB(args, 9), p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5]);
}

void F_DrawCircle(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<3>(args);
  GR_DrawCircle(KXGB(args, 3), p.v[0], p.v[1], p.v[2]);
}

void F_DrawCircleColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<3>(args);
  const uint32_t c1 = Colour(args, 3), c2 = Colour(args, 4);
  GR_DrawCircleColour(c1, c2, KXGB(args, 5), p.v[0], p.v[1], p.v[2]);
}

void F_DrawEllipse(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<4>(args);
  GR_DrawEllipse(KXGB(args, 4), p.v[0], p.v[1], p.v[2], p.v[3]);
}

void F_DrawEllipseColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<4>(args);
  const uint32_t c1 = Colour(args, 4), c2 = Colour(args, 5);
  GR_DrawEllipseColour(c1, c2, KXGB(args, 6), p.v[0], p.v[1], p.v[2], p.v[3]);
}

void F_DrawArrow(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<5>(args);
  GR_DrawArrow(p.v[0], p.v[1], p.v[2], p.v[3], p.v[4]);
}

void F_DrawButton(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<4>(args);
  GR_DrawButton(KXGB(args, 4), p.v[0], p.v[1], p.v[2], p.v[3]);
}

// The back end wants the colours and flags in another order than the script gives them, so every
// argument is read into a local first and rearranged only in the final call.
void F_DrawHealthbar(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<5>(args);
  const uint32_t back = Colour(args, 5), minColour = Colour(args, 6), maxColour = Colour(args, 7);
  const int32_t direction = KXGI32(args, 8);
  const bool showBack = KXGB(args, 9), showBorder = KXGB(args, 10);
  // The script supplies only the two end colours, and the back end also needs one for the middle.
  // Pure red and pure green, for example, give red and green at about half strength each.
  const uint32_t mid = (uint32_t)Colour_Merge((int)minColour, (int)maxColour, kMergeHalf);
  GR_DrawHealthbar(back, minColour, mid, maxColour, direction, showBack, p.v[0], p.v[1], p.v[2], p.v[3], p.v[4],
                   showBorder);
}

void F_DrawPath(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // The lookup gives null for an id without a path. That must be caught here, before either
  // drawing call below receives the pointer.
  const CPath* path = Path_Get(KXGId(args, 0));
  if (!path) {
    VM_Error("Trying to drawn non-existing path.");
    return;
  }
  // The flag is the last argument but is looked at before the position. When it is true, arguments
  // 1 and 2 are never read and zeros are passed instead, so a wrong type in them raises no error.
  if (KXGB(args, 3)) {
    GR_DrawPath(path, true, 0.0f, 0.0f);
    return;
  }
  const auto p = ReadFloats<2>(args, 1);
  GR_DrawPath(path, false, p.v[0], p.v[1]);
}

void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  GR_SetCirclePrecision(KXGI32(args, 0));
}

void F_DrawGetCirclePrecision(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  SetReal(result, GR_GetCirclePrecision());
}

// ---- free primitives

void F_PrimitiveBegin(RValue&, CInstance*, CInstance*, int32_t, Args args) { GR_PrimitiveBegin(KXGI32(args, 0), -1); }

void F_PrimitiveBeginTexture(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  // Read into a local first, so that a bad kind is reported ahead of a bad texture.
  const int32_t kind = KXGI32(args, 0);
  // The texture is passed on as a 64-bit value, wide enough for a pointer as well as an integer.
  // The untextured begin passes -1 in its place.
  GR_PrimitiveBegin(kind, KXGPtrOrInt(args, 1));
}

void F_PrimitiveEnd(RValue&, CInstance*, CInstance*, int32_t, Args) { GR_PrimitiveEnd(); }

// The vertex takes the draw colour in force at this call, so a script can give each vertex its own
// by changing the draw colour between calls.
void F_Vertex(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<2>(args);
  GR_PrimitiveVertex(p.v[0], p.v[1]);
}

// The given alpha is used in place of the draw alpha, so draw_set_alpha has no effect on these
// vertices.
void F_VertexColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<2>(args);
  const uint32_t colour = Colour(args, 2);
  GR_PrimitiveVertexColour(p.v[0], p.v[1], colour, F(args, 3));
}

void F_VertexTexture(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<4>(args);
  GR_PrimitiveVertexTexture(p.v[0], p.v[1], p.v[2], p.v[3]);
}

// The same recording as the plain vertex calls, so textured, coloured and plain vertices may be
// mixed within one primitive.
void F_VertexTextureColour(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const auto p = ReadFloats<4>(args);
  const uint32_t colour = Colour(args, 4);
  GR_PrimitiveVertexTextureColour(p.v[0], p.v[1], p.v[2], p.v[3], colour, F(args, 5));
}

// Rows are entered in this order, which has to match the graphics list, so a new name belongs at
// its place in that list and not simply at the end. Each spelling needs a row of its own, and both
// must name the same routine.
const BuiltinRow kDrawRows[] = {
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
    {"draw_getpixel", F_DrawGetPixel, 2},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"make_color_rgb", F_MakeColourRGB, 3},
    {"make_colour_rgb", F_MakeColourRGB, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"color_get_red", F_ColourGetByte<0>, 1},
    {"colour_get_red", F_ColourGetByte<0>, 1},
    {"color_get_green", F_ColourGetByte<8>, 1},
    {"colour_get_green", F_ColourGetByte<8>, 1},
    {"color_get_blue", F_ColourGetByte<16>, 1},
    {"colour_get_blue", F_ColourGetByte<16>, 1},
    {"color_get_hue", F_ColourGetHSV<0>, 1},
    {"colour_get_hue", F_ColourGetHSV<0>, 1},
    {"color_get_saturation", F_ColourGetHSV<1>, 1},
    {"colour_get_saturation", F_ColourGetHSV<1>, 1},
    {"color_get_value", F_ColourGetHSV<2>, 1},
    {"colour_get_value", F_ColourGetHSV<2>, 1},
    {"merge_color", F_MergeColour, 3},
    {"merge_colour", F_MergeColour, 3},
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
    {"draw_point", F_DrawPoint, 2},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_roundrect", F_DrawRoundRect, 5},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 5},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 7},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 7},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_path", F_DrawPath, 4},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_get_circle_precision", F_DrawGetCirclePrecision, 0},
    {"draw_primitive_begin", F_PrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_PrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_PrimitiveEnd, 0},
    {"draw_vertex", F_Vertex, 2},
    {"draw_vertex_color", F_VertexColour, 4},
    {"draw_vertex_colour", F_VertexColour, 4},
    {"draw_vertex_texture", F_VertexTexture, 4},
    {"draw_vertex_texture_color", F_VertexTextureColour, 6},
    {"draw_vertex_texture_colour", F_VertexTextureColour, 6},
};

}  // namespace

namespace {

// Gives the motion grid a way to draw a cell without calling the graphics code directly. The same
// colour at all four corners makes a flat fill, and false asks for a filled rectangle, not an
// outline.
void FillGridCell(uint32_t colour, float x1, float y1, float x2, float y2) {
  GR_DrawRectangle(colour, colour, colour, colour, false, x1, y1, x2, y2);
}

}  // namespace

void Draw_RegisterBuiltins() {
  BuiltinTable_AddRows(kDrawRows);
  // Works on a copy of the present hooks and changes one member, so hooks set by other modules
  // survive. Starting from an empty MotionGridHooks would wipe them.
  MotionGridHooks hooks = MPGrid_Hooks();
  hooks.fillRectangle = FillGridCell;
  // Puts the changed copy back. Without this call the new hook would exist only in the local
  // variable.
  MPGrid_SetHooks(hooks);
}
