// Shapes drawn straight into the vertex batch with the white texture at the draw depth:
// points, lines and wide lines, triangles, rectangles, circles, ellipses, round rectangles,
// arrows, buttons and health bars, and the clear of the current target.
// - Colours passed in are script colours: their low 24 bits go out with the draw alpha. The
//   draw colour forms use g_DrawColour as it is.
// - Points, lines, wide lines, triangles, outlined rectangles, arrows and buttons add 0.01 to
//   every coordinate; a filled rectangle adds 1 to its second corner instead, so that whole
//   pixel coordinates light the pixels scripts expect. Sorted rectangle-like shapes move a
//   right or bottom edge on a whole number 0.01 further out. Circles, ellipses and round
//   rectangles add nothing.
// - Circles follow the circle precision n (a multiple of 4 from 4 to 64, 24 at start): a
//   rim of n segments from tables rebuilt at every change.
// - A zero-length wide line or arrow draws nothing; zero-size shapes draw degenerate.
// Main thread only.
#pragma once

#include <cstdint>

class CPath;

constexpr int kDefaultCirclePrecision = 24;
constexpr int kMinCirclePrecision = 4;
constexpr int kMaxCirclePrecision = 64;

// Flushes the batch and clears colour, depth and stencil of the current target.
void GR_Clear(uint32_t colourWord);
void GR_ClearAlpha(uint32_t colour, float alpha);

void GR_DrawPoint(float x, float y);
void GR_DrawPointColour(uint32_t colour, float x, float y);
void GR_DrawLine(float x1, float y1, float x2, float y2);
void GR_DrawLineColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2);
// A quad of the width about the line, c1 at the start and c2 at the end.
void GR_DrawLineWidth(float x1, float y1, float x2, float y2, float width);
void GR_DrawLineWidthColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2, float width);
void GR_DrawTriangle(bool outline, float x1, float y1, float x2, float y2, float x3, float y3);
void GR_DrawTriangleColour(uint32_t c1, uint32_t c2, uint32_t c3, bool outline, float x1, float y1, float x2,
                           float y2, float x3, float y3);
// Corner colours top-left, top-right, bottom-right, bottom-left after sorting. An outline
// also lights its four corners as points.
void GR_DrawRectangle(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, bool outline, float x1, float y1,
                      float x2, float y2);
void GR_DrawRectangleSimple(bool outline, float x1, float y1, float x2, float y2);

// Below 4 gives 4, above 64 gives 64, else rounded down to a multiple of 4.
void GR_SetCirclePrecision(int precision);
int GR_GetCirclePrecision();

// The ellipse inscribed in the box: an outline is a line strip of n + 1 rim points in the
// edge colour, a filled one n triangles from the centre.
void GR_DrawEllipseCore(uint32_t centreColour, uint32_t edgeColour, bool outline, float x1, float y1, float x2,
                        float y2);
void GR_DrawCircle(bool outline, float x, float y, float r);
void GR_DrawCircleColour(uint32_t c1, uint32_t c2, bool outline, float x, float y, float r);
void GR_DrawEllipse(bool outline, float x1, float y1, float x2, float y2);
void GR_DrawEllipseColour(uint32_t c1, uint32_t c2, bool outline, float x1, float y1, float x2, float y2);
// Corners rounded by an ellipse of rx x ry (at most the box's size), drawn as a fan from the
// centre, or as a strip along the rim for an outline.
void GR_DrawRoundRectCore(uint32_t centreColour, uint32_t edgeColour, bool outline, float x1, float y1, float x2,
                          float y2, float rx, float ry);
void GR_DrawRoundRect(bool outline, float x1, float y1, float x2, float y2, float rx, float ry);
void GR_DrawRoundRectColour(uint32_t c1, uint32_t c2, bool outline, float x1, float y1, float x2, float y2,
                            float rx, float ry);
// A line with a filled head at (x2, y2) of at most size along the line.
void GR_DrawArrow(float x1, float y1, float x2, float y2, float size);
// Two bevel triangles, light on the top-left when up, and a face in the draw colour.
void GR_DrawButton(bool up, float x1, float y1, float x2, float y2);
// amount 0..100 of the box filled in a colour between min, mid and max; direction 1 fills from
// the right, 2 from the top, 3 from the bottom, any other from the left.
void GR_DrawHealthbar(uint32_t backColour, uint32_t minColour, uint32_t midColour, uint32_t maxColour,
                      int direction, bool showBack, float x1, float y1, float x2, float y2, float amount,
                      bool showBorder);
// The path as a line strip in the draw colour, one point every quarter of its length rounded
// (kMaxPathPoints at most), the end itself left out; closed paths get one point more. Drawn
// where it lies when absolute, else moved so that it starts at (x, y).
constexpr int kMaxPathPoints = 65536;
void GR_DrawPath(const CPath* path, bool absolute, float x, float y);
