/*
 * Turns shape calls into vertices written straight into memory handed out by the shared vertex
 * batch. A public function settles the colours and pixel offsets, then it or a helper reserves an
 * exact number of vertices with AllocBatchVerts and fills them through Put. The tests that can
 * drop a shape come before the reservation, so that no reserved vertex is left unfilled. The round
 * shapes share the tables in s_Circle and read them at the moment of the call, so a change of
 * precision affects later shapes and not vertices already written. GR_Clear differs: it empties
 * the batch and then works on the device itself.
 */
#include "graphics/primitives.h"

#include <algorithm>
#include <cmath>

#include "graphics/draw_colour.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/surface.h"
#include "graphics/vertex_batch.h"
#include "runner/path.h"
#include "texture/texture.h"

namespace {

// EdgeRule adds this amount too. A coordinate that already has it is no longer whole, so the two
// do not add up: an outlined rectangle's edge at 10 becomes 10.01 and EdgeRule then leaves it
// there.
constexpr float kPixelOffset = 0.01f;
// What a filled rectangle adds to its second corner, so that it covers its last column and row.
constexpr float kFilledExtent = 1.0f;
// The edge rule truncates an edge to an int: outside that range no edge counts as whole.
constexpr float kIntRangeLow = -2147483648.0f, kIntRangeHigh = 2147483648.0f;
// Colour, depth and stencil, with a bit the device ignores.
constexpr int kClearAll = 7;
constexpr float kClearDepth = 1.0f;
constexpr float kPi = 3.1415927f;
constexpr uint32_t kButtonLight = 0xFFFFFF, kButtonDark = 0x808080;
constexpr float kButtonBevel = 2.0f;
constexpr uint32_t kBorderColour = 0x000000;
constexpr float kHealthFull = 100.0f, kHealthHalf = 50.0f;
enum HealthDirection { HEALTH_FROM_RIGHT = 1, HEALTH_FROM_TOP = 2, HEALTH_FROM_BOTTOM = 3 };
constexpr int kRectVerts = 5;  // four corners and the first again
constexpr int kFilledRectVerts = 6;
constexpr int kFilledRectCorners[kFilledRectVerts] = {0, 1, 2, 0, 2, 3};  // the corners of its two triangles
// The count for n = 24: 1 centre, four arcs of 24 / 4 + 1 = 7 points and 1 closing copy make 30,
// which is n + 6.
constexpr int kRoundRectExtraVerts = 6;  // centre, one more per quarter arc, the closing copy

// Entry n repeats entry 0.
struct CircleTables {
  // The number of rim segments n; entries 0 to n of both arrays are valid. It must be a multiple
  // of 4, because round rectangles cut the tables into four equal arcs.
  int precision = 0;
  float cosines[kMaxCirclePrecision + 1] = {};
  float sines[kMaxCirclePrecision + 1] = {};
};

// Entry j is the point at j / n of a full turn on the unit circle. With n = 24, entry 6 is a
// quarter turn, cosine about 0 and sine 1, which is the bottom of the rim because y runs down.
// Entry n is calculated like the others, so it meets entry 0 to within float rounding.
CircleTables MakeCircleTables(int n) {
  CircleTables t;
  t.precision = n;
  for (int j = 0; j <= n; ++j) {
    const float angle = (float)(2 * j) * kPi / (float)n;
    t.cosines[j] = cosf(angle);
    t.sines[j] = sinf(angle);
  }
  return t;
}

CircleTables s_Circle = MakeCircleTables(kDefaultCirclePrecision);

CGLTexture* WhiteTexture() { return TextureTable_GetGPUTexture(GR_GetWhiteSlot()); }

// The batch returns untyped memory, so the format key and the struct in the cast must describe the
// same layout. The caller has to fill all n vertices.
VertexPosColour* AllocPosColour(int kind, int n) {
  return (VertexPosColour*)AllocBatchVerts(kind, WhiteTexture(), kKeyPosColour, n);
}

VertexTexColourPos* AllocTexColourPos(int kind, int n) {
  return (VertexTexColourPos*)AllocBatchVerts(kind, WhiteTexture(), kKeyTexColourPos, n);
}

void Put(VertexPosColour* v, float x, float y, float z, uint32_t colour) { *v = {x, y, z, colour}; }
// The same arguments as the other overload, stored in a different field order; the pointer type
// picks the layout. Both texture coordinates are 0, so one texel serves the whole shape.
void Put(VertexTexColourPos* v, float x, float y, float z, uint32_t colour) { *v = {0.0f, 0.0f, colour, x, y, z}; }

// A right or bottom edge on a whole pixel moves out, so that the pixel before it is the last one lit.
float EdgeRule(float v) {
  // The range tests must come first, since converting a float outside the int range is undefined.
  // NaN fails them and is returned unchanged. Examples: 10 becomes 10.01, -3 becomes -2.99 and
  // 10.5 stays.
  const bool whole = v >= kIntRangeLow && v < kIntRangeHigh && (float)(int32_t)floorf(v) == v;
  return whole ? v + kPixelOffset : v;
}

// Left and top are the smaller coordinates; right and bottom are the larger ones with EdgeRule
// already applied.
struct Box {
  float left, top, right, bottom;
};

// Sorting comes before the edge rule, so whichever coordinate is larger gets moved: x values 10
// and 4 give left 4 and right 10.01.
Box SortedBox(float x1, float y1, float x2, float y2) {
  return {std::min(x1, x2), std::min(y1, y2), EdgeRule(std::max(x1, x2)), EdgeRule(std::max(y1, y2))};
}

// Corners already offset.
void EmitTriangle(const uint32_t colours[3], bool outline, float x1, float y1, float x2, float y2, float x3,
                  float y3) {
  const float xs[3] = {x1, x2, x3}, ys[3] = {y1, y2, y3};
  const float z = GR_GetDrawDepth();
  // A line strip does not close itself, so an outline takes a fourth vertex; k % 3 brings it back
  // to the first corner and its colour.
  const int n = outline ? 4 : 3;
  VertexTexColourPos* v = AllocTexColourPos(outline ? PRIM_LINE_STRIP : PRIM_TRIANGLE_LIST, n);
  for (int k = 0; k < n; ++k) Put(v + k, xs[k % 3], ys[k % 3], z, colours[k % 3]);
}

void EmitTriangleOneColour(uint32_t colour, bool outline, float x1, float y1, float x2, float y2, float x3,
                           float y3) {
  const uint32_t colours[3] = {colour, colour, colour};
  EmitTriangle(colours, outline, x1, y1, x2, y2, x3, y3);
}

void EmitLine(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2) {
  const float z = GR_GetDrawDepth();
  VertexPosColour* v = AllocPosColour(PRIM_LINE_LIST, 2);
  Put(v, x1 + kPixelOffset, y1 + kPixelOffset, z, c1);
  Put(v + 1, x2 + kPixelOffset, y2 + kPixelOffset, z, c2);
}

// Builds the quad by scaling the line's direction to half the width and turning it by 90 degrees,
// which makes (dx, dy) into (-dy, dx). From (0, 0) to (10, 0) with width 4, dx is 2 and dy is 0,
// so the corners lie at y 2.01 and -1.99, from x 0.01 to 10.01. The ends are flat and do not reach
// past the end points.
void EmitWideLine(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2, float width) {
  const float len = sqrtf((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  // Written as a negated test so that a NaN length returns here as well as a zero one, which would
  // otherwise be a divisor below.
  if (!(len > 0.0f)) return;
  const float p1x = x1 + kPixelOffset, p1y = y1 + kPixelOffset;
  const float p2x = x2 + kPixelOffset, p2y = y2 + kPixelOffset;
  const float h = width / 2;
  const float dx = (p2x - p1x) * h / len, dy = (p2y - p1y) * h / len;
  const float z = GR_GetDrawDepth();
  VertexPosColour* v = AllocPosColour(PRIM_TRIANGLE_FAN, 4);
  Put(v, p1x - dy, p1y + dx, z, c1);
  Put(v + 1, p2x - dy, p2y + dx, z, c2);
  Put(v + 2, p2x + dy, p2y - dx, z, c2);
  Put(v + 3, p1x + dy, p1y - dx, z, c1);
}

}  // namespace

void GR_Clear(uint32_t colourWord) {
  // Shapes still waiting in the batch were drawn before the clear; sent after it, they would show
  // on top of the cleared target.
  FlushBatch();
  // A surface whose texture is larger than itself gets its padding row and column cleared
  // too, so that filtering at its edges never reads what was there before.
  const CSurface* surface = Surface_Find(Surface_GetTargetExt(0));
  const CGLTexture* texture = surface ? TextureTable_GetGPUTexture(surface->texture) : nullptr;
  // A pointer into the device state, not a copy. The restore further down takes its size from the
  // surface instead, which the condition has shown to equal the viewport.
  const int* viewport = g_GLDevice.viewport;
  if (texture && viewport[0] == 0 && viewport[1] == 0 && viewport[2] == surface->width &&
      viewport[3] == surface->height && (texture->width != surface->width || texture->height != surface->height)) {
    // Grows by one column and one row, but not past the texture: a 100 x 60 surface on a 128 x 64
    // texture is cleared as 101 x 61. A viewport that covers just part of the surface does not get
    // here and is cleared as it stands.
    GR_SetViewport(0, 0, std::min(texture->width, surface->width + 1), std::min(texture->height, surface->height + 1));
    GL_Clear(colourWord, 0, kClearAll, kClearDepth);
    GR_SetViewport(0, 0, surface->width, surface->height);
    return;
  }
  GL_Clear(colourWord, 0, kClearAll, kClearDepth);
}

void GR_ClearAlpha(uint32_t colour, float alpha) { GR_Clear(MergeAlpha(colour, AlphaToByte(alpha))); }

void GR_DrawPoint(float x, float y) {
  Put(AllocPosColour(PRIM_POINT_LIST, 1), x + kPixelOffset, y + kPixelOffset, GR_GetDrawDepth(), g_DrawColour);
}

void GR_DrawPointColour(uint32_t colour, float x, float y) {
  Put(AllocPosColour(PRIM_POINT_LIST, 1), x + kPixelOffset, y + kPixelOffset, GR_GetDrawDepth(),
      GR_WithDrawAlpha(colour));
}

void GR_DrawLine(float x1, float y1, float x2, float y2) { EmitLine(g_DrawColour, g_DrawColour, x1, y1, x2, y2); }

void GR_DrawLineColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2) {
  EmitLine(GR_WithDrawAlpha(c1), GR_WithDrawAlpha(c2), x1, y1, x2, y2);
}

void GR_DrawLineWidth(float x1, float y1, float x2, float y2, float width) {
  EmitWideLine(g_DrawColour, g_DrawColour, x1, y1, x2, y2, width);
}

void GR_DrawLineWidthColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2, float width) {
  EmitWideLine(GR_WithDrawAlpha(c1), GR_WithDrawAlpha(c2), x1, y1, x2, y2, width);
}

void GR_DrawTriangle(bool outline, float x1, float y1, float x2, float y2, float x3, float y3) {
  const float o = kPixelOffset;
  // EmitTriangle expects corners that are already offset, so the offset is added here.
  // GR_DrawButton offsets its own corners and calls the helper directly, which avoids adding it
  // twice.
  EmitTriangleOneColour(g_DrawColour, outline, x1 + o, y1 + o, x2 + o, y2 + o, x3 + o, y3 + o);
}

void GR_DrawTriangleColour(uint32_t c1, uint32_t c2, uint32_t c3, bool outline, float x1, float y1, float x2,
                           float y2, float x3, float y3) {
  const uint32_t colours[3] = {GR_WithDrawAlpha(c1), GR_WithDrawAlpha(c2), GR_WithDrawAlpha(c3)};
  const float o = kPixelOffset;
  EmitTriangle(colours, outline, x1 + o, y1 + o, x2 + o, y2 + o, x3 + o, y3 + o);
}

void GR_DrawRectangle(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, bool outline, float x1, float y1,
                      float x2, float y2) {
  if (outline) {
    x1 += kPixelOffset, y1 += kPixelOffset, x2 += kPixelOffset, y2 += kPixelOffset;
  } else {
    // With x from 0 to 9 the right edge becomes 10 here and 10.01 in SortedBox, which covers the
    // ten pixel centres 0.5 to 9.5. The extent goes to the second corner as passed, before the
    // sorting.
    x2 += kFilledExtent, y2 += kFilledExtent;
  }
  const Box b = SortedBox(x1, y1, x2, y2);
  // Clockwise on screen from the top left. The corner colours, kFilledRectCorners and the outline
  // below all index this order.
  const float xs[4] = {b.left, b.right, b.right, b.left}, ys[4] = {b.top, b.top, b.bottom, b.bottom};
  const uint32_t colours[4] = {GR_WithDrawAlpha(c1), GR_WithDrawAlpha(c2), GR_WithDrawAlpha(c3),
                               GR_WithDrawAlpha(c4)};
  const float z = GR_GetDrawDepth();
  if (!outline) {
    // Two triangles of a list (the fan's, without its closing one), so that filled rectangles
    // share one run as filled circles do.
    VertexTexColourPos* v = AllocTexColourPos(PRIM_TRIANGLE_LIST, kFilledRectVerts);
    for (int k = 0; k < kFilledRectVerts; ++k) {
      const int c = kFilledRectCorners[k];
      Put(v + k, xs[c], ys[c], z, colours[c]);
    }
    return;
  }
  VertexTexColourPos* v = AllocTexColourPos(PRIM_LINE_STRIP, kRectVerts);
  for (int k = 0; k < kRectVerts; ++k) Put(v + k, xs[k % 4], ys[k % 4], z, colours[k % 4]);
  // A line strip may leave its corner pixels dark.
  VertexTexColourPos* p = AllocTexColourPos(PRIM_POINT_LIST, 4);
  for (int k = 0; k < 4; ++k) Put(p + k, xs[k], ys[k], z, colours[k]);
}

void GR_DrawRectangleSimple(bool outline, float x1, float y1, float x2, float y2) {
  const uint32_t c = g_DrawColour;
  GR_DrawRectangle(c, c, c, c, outline, x1, y1, x2, y2);
}

void GR_SetCirclePrecision(int precision) {
  // Examples: 30 gives 28, 2 gives 4 and 100 gives 64. The upper bound also keeps the table writes
  // inside their arrays, and the multiple of 4 is what the quarter arcs of round rectangles rely
  // on.
  const int n = precision < kMinCirclePrecision   ? kMinCirclePrecision
                : precision > kMaxCirclePrecision ? kMaxCirclePrecision
                                                  : precision & ~3;
  s_Circle = MakeCircleTables(n);
}

int GR_GetCirclePrecision() { return s_Circle.precision; }

void GR_InitCirclePrecision() { GR_SetCirclePrecision(kDefaultCirclePrecision); }

void GR_DrawEllipseCore(uint32_t centreColour, uint32_t edgeColour, bool outline, float x1, float y1, float x2,
                        float y2) {
  const CircleTables& t = s_Circle;
  const int n = t.precision;
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  // Absolute values let the corners come in any order, and make a negative radius from
  // GR_DrawCircle draw the same circle as the positive one.
  const float rx = fabsf(x1 - x2) / 2, ry = fabsf(y1 - y2) / 2;
  const float z = GR_GetDrawDepth();
  if (outline) {
    VertexPosColour* v = AllocPosColour(PRIM_LINE_STRIP, n + 1);
    for (int j = 0; j <= n; ++j) Put(v + j, cx + t.cosines[j] * rx, cy + t.sines[j] * ry, z, edgeColour);
    return;
  }
  VertexPosColour* v = AllocPosColour(PRIM_TRIANGLE_LIST, 3 * n);
  // Triangle j spans rim points j and j + 1. The last one reads entry n, which the tables hold for
  // this purpose, so no index has to wrap. A list of separate triangles costs 3 * n vertices, 72
  // at the default precision.
  for (int j = 0; j < n; ++j, v += 3) {
    Put(v, cx, cy, z, centreColour);
    Put(v + 1, cx + t.cosines[j] * rx, cy + t.sines[j] * ry, z, edgeColour);
    Put(v + 2, cx + t.cosines[j + 1] * rx, cy + t.sines[j + 1] * ry, z, edgeColour);
  }
}

void GR_DrawCircle(bool outline, float x, float y, float r) {
  GR_DrawEllipseCore(g_DrawColour, g_DrawColour, outline, x - r, y - r, x + r, y + r);
}

void GR_DrawCircleColour(uint32_t c1, uint32_t c2, bool outline, float x, float y, float r) {
  GR_DrawEllipseCore(GR_WithDrawAlpha(c1), GR_WithDrawAlpha(c2), outline, x - r, y - r, x + r, y + r);
}

void GR_DrawEllipse(bool outline, float x1, float y1, float x2, float y2) {
  GR_DrawEllipseCore(g_DrawColour, g_DrawColour, outline, x1, y1, x2, y2);
}

void GR_DrawEllipseColour(uint32_t c1, uint32_t c2, bool outline, float x1, float y1, float x2, float y2) {
  GR_DrawEllipseCore(GR_WithDrawAlpha(c1), GR_WithDrawAlpha(c2), outline, x1, y1, x2, y2);
}

// Neither sorts the corners nor applies the edge rule; GR_DrawRoundRect and GR_DrawRoundRectColour
// do both through SortedBox first.
void GR_DrawRoundRectCore(uint32_t centreColour, uint32_t edgeColour, bool outline, float x1, float y1, float x2,
                          float y2, float rx, float ry) {
  const CircleTables& t = s_Circle;
  const int n = t.precision, quarter = n / 4;
  const float w = fabsf(x2 - x1), h = fabsf(y2 - y1);
  // The corner ellipse sizes are full widths and heights, not radii. A 100 x 40 box with rx 20 and
  // ry 60 gives ew 20 and eh 40, so the arc centres lie 40 to each side of the middle (ax) and 0
  // above or below it (ay): the short sides become half ellipses.
  const float ew = std::min(w, rx), eh = std::min(h, ry);
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const float ax = w / 2 - ew / 2, ay = h / 2 - eh / 2;
  const float z = GR_GetDrawDepth();
  const int count = n + kRoundRectExtraVerts;
  VertexTexColourPos* v = AllocTexColourPos(outline ? PRIM_LINE_STRIP : PRIM_TRIANGLE_FAN, count);
  Put(v, cx, cy, z, centreColour);
  // With y down the arcs run bottom-right, bottom-left, top-left, top-right.
  const float signX[4] = {1, -1, -1, 1}, signY[4] = {1, 1, -1, -1};
  int i = 1;
  // Neighbouring arcs both include the table entry where they meet: with n = 24 the first uses
  // entries 0 to 6 and the second 6 to 12. The same direction taken from two arc centres gives the
  // two ends of a straight side.
  for (int q = 0; q < 4; ++q) {
    const float ccx = cx + signX[q] * ax, ccy = cy + signY[q] * ay;
    for (int j = q * quarter; j <= (q + 1) * quarter; ++j, ++i)
      Put(v + i, ccx + t.cosines[j] * ew / 2, ccy + t.sines[j] * eh / 2, z, edgeColour);
  }
  // The first rim point closes the shape, so the arcs must be written before this. In an outline
  // it also replaces the centre in slot 0, which would otherwise draw a line from the middle to
  // the rim.
  v[count - 1] = v[1];
  if (outline) v[0] = v[1];
}

void GR_DrawRoundRect(bool outline, float x1, float y1, float x2, float y2, float rx, float ry) {
  const Box b = SortedBox(x1, y1, x2, y2);
  GR_DrawRoundRectCore(g_DrawColour, g_DrawColour, outline, b.left, b.top, b.right, b.bottom, rx, ry);
}

void GR_DrawRoundRectColour(uint32_t c1, uint32_t c2, bool outline, float x1, float y1, float x2, float y2,
                            float rx, float ry) {
  const Box b = SortedBox(x1, y1, x2, y2);
  GR_DrawRoundRectCore(GR_WithDrawAlpha(c1), GR_WithDrawAlpha(c2), outline, b.left, b.top, b.right, b.bottom, rx,
                       ry);
}

void GR_DrawArrow(float x1, float y1, float x2, float y2, float size) {
  const float len = sqrtf((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  if (!(len > 0.0f)) return;
  GR_DrawLine(x1, y1, x2, y2);
  // The head is no longer than the line itself. From (0, 0) to (30, 0) with size 12, a is 12 and b
  // is 0, so the head has its tip at (30, 0) and its base corners at (18, 4) and (18, -4): its
  // base is two thirds of its length.
  const float s = std::min(len, size);
  const float a = (x2 - x1) * s / len, b = (y2 - y1) * s / len;
  GR_DrawTriangle(false, x2 - a - b / 3, y2 - b + a / 3, x2, y2, x2 - a + b / 3, y2 - b - a / 3);
}

void GR_DrawButton(bool up, float x1, float y1, float x2, float y2) {
  x1 += kPixelOffset, y1 += kPixelOffset, x2 += kPixelOffset, y2 += kPixelOffset;
  const uint32_t light = GR_WithDrawAlpha(kButtonLight), dark = GR_WithDrawAlpha(kButtonDark);
  // The two triangles share the diagonal from top right to bottom left. The face drawn afterwards
  // covers their middle and leaves the bevel showing around it.
  EmitTriangleOneColour(up ? light : dark, false, x1, y1, x2, y1, x1, y2);
  EmitTriangleOneColour(up ? dark : light, false, x1, y2, x2, y1, x2, y2);
  const float e = kButtonBevel;
  GR_DrawRectangle(g_DrawColour, g_DrawColour, g_DrawColour, g_DrawColour, false, x1 + e, y1 + e, x2 - e, y2 - e);
}

void GR_DrawHealthbar(uint32_t backColour, uint32_t minColour, uint32_t midColour, uint32_t maxColour,
                      int direction, bool showBack, float x1, float y1, float x2, float y2, float amount,
                      bool showBorder) {
  const uint32_t k = kBorderColour;
  if (showBack) {
    GR_DrawRectangle(backColour, backColour, backColour, backColour, false, x1, y1, x2, y2);
    if (showBorder) GR_DrawRectangle(k, k, k, k, true, x1, y1, x2, y2);
  }
  if (!(amount > 0.0f)) return;  // NaN draws no bar either
  // The cap keeps the bar inside its box and the merge factor below at 1 or less.
  amount = std::min(amount, kHealthFull);
  const float f = amount / kHealthFull;
  // One edge moves and the opposite one stays. For a box from x 0 to 200 and amount 25, the
  // default puts x2 at 50, while filling from the right puts x1 at 150.
  switch (direction) {
    case HEALTH_FROM_RIGHT: x1 = x2 - (x2 - x1) * f; break;
    case HEALTH_FROM_TOP: y2 = y1 + (y2 - y1) * f; break;
    case HEALTH_FROM_BOTTOM: y1 = y2 - (y2 - y1) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
  }
  // Each half of the range has its own blend: 75 lies halfway between mid and max, 25 halfway
  // between min and mid. Exactly 50 takes the second branch with factor 1.
  const uint32_t bar = amount > kHealthHalf ? GR_MergeColour(midColour, maxColour, (amount - kHealthHalf) / kHealthHalf)
                                            : GR_MergeColour(minColour, midColour, amount / kHealthHalf);
  GR_DrawRectangle(bar, bar, bar, bar, false, x1, y1, x2, y2);
  // Frames the filled part, since the coordinates have been changed by now; the border drawn with
  // the background frames the whole box.
  if (showBorder) GR_DrawRectangle(k, k, k, k, true, x1, y1, x2, y2);
}

void GR_DrawPath(const CPath* path, bool absolute, float x, float y) {
  const float quarter = std::nearbyint(Path_GetLength(path) * 0.25f);
  // Under the default rounding mode halves go to the even number, so a path of length 2 gives 0
  // and draws nothing. NaN returns here too, before the conversion to int.
  if (!(quarter >= 1.0f)) return;
  // The limit is applied while the value is still a float, so the conversion cannot overflow. It
  // is one below kMaxPathPoints to leave room for the extra point of a closed path.
  const int d = (int)std::min(quarter, (float)kMaxPathPoints - 1);
  const int n = path->GetClosed() ? d + 1 : d;
  float startX = 0.0f, startY = 0.0f, speed = 0.0f;
  path->GetPosition(0.0f, &startX, &startY, &speed);
  const float dx = absolute ? 0.0f : x - startX, dy = absolute ? 0.0f : y - startY;
  // At least 1 by the test above, n is a valid divisor. An open path of length 100 gets 25 points
  // at positions 0, 0.04 and so on up to about 0.96.
  const float step = 1.0f / (float)n, z = GR_GetDrawDepth();
  VertexPosColour* v = AllocPosColour(PRIM_LINE_STRIP, n);
  float at = 0.0f;
  for (int k = 0; k < n; ++k, at += step) {
    float px = 0.0f, py = 0.0f;
    path->GetPosition(at, &px, &py, &speed);
    Put(v + k, px + dx, py + dy, z, g_DrawColour);
  }
}
