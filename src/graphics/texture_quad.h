// The quad emitters: a texture (TexQuad_, by texture id) or a texture-page entry (PageQuad_)
// drawn at a place becomes six textured 24-byte vertices written straight into the vertex
// batch (a tiled texture: one fan of four per tile). Each answers false, writing nothing,
// for a handle that is not usable: an id or page that is not a valid slot, a null entry, or
// a slot without an image.
// - Rotation turns about the drawing point: a corner at (dx, dy) from (x, y) lands at
//   (x + dx cos a + dy sin a, y - dx sin a + dy cos a), counter-clockwise on a y-down screen;
//   below an emitter's threshold the angle is not applied and no sine is taken.
// - Every vertex lies at the current draw depth.
// - A page entry's target size of 0 is raised to 1 in the entry itself by the emitters that
//   scale by it (Draw, DrawExt).
// Main thread only; nothing else may write into the batch while an emitter runs.
#pragma once

#include <cstdint>

struct CGLTexture;
struct TexturePageEntry;

// White at the draw alpha, at the slot's size.
bool TexQuad_Draw(int32_t id, float x, float y);
bool PageQuad_Draw(TexturePageEntry* entry, float x, float y);
// Scaled about the origin and turned by angle radians about (x, y). TexQuad_DrawExt gives a
// slot without a size 8 x 8 pixels (scales 0.125) in the slot itself.
bool TexQuad_DrawExt(int32_t id, uint32_t colour, float originX, float originY, float x, float y, float xscale,
                     float yscale, float angle, float alpha);
bool PageQuad_DrawExt(TexturePageEntry* entry, uint32_t colour, float originX, float originY, float x, float y,
                      float xscale, float yscale, float angle, float alpha);
bool TexQuad_DrawStretched(int32_t id, uint32_t colour, float x, float y, float width, float height, float alpha);
// The corners top-left, top-right, bottom-right, bottom-left.
bool PageQuad_DrawPos(TexturePageEntry* entry, uint32_t colour, float x1, float y1, float x2, float y2, float x3,
                      float y3, float x4, float y4, float alpha);
// A part (left, top, width, height) of the image. For a page entry the part is in pixels of
// the untrimmed image: what lies in the trimmed border is not drawn, and the drawing point
// moves along the turned axes by what was cut on the left and top. PageQuad_DrawPart answers
// true for a usable entry even when nothing of the part is visible.
bool TexQuad_DrawPart(int32_t id, uint32_t colour, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle, float alpha);
bool PageQuad_DrawPart(TexturePageEntry* entry, uint32_t colour, float left, float top, float width, float height,
                       float x, float y, float xscale, float yscale, float angle, float alpha);
// As DrawPart with a colour per corner (top-left, top-right, bottom-right, bottom-left).
bool TexQuad_DrawGeneral(int32_t id, uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4,
                         float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, float alpha);
bool PageQuad_DrawGeneral(TexturePageEntry* entry, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                          uint32_t colour4, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, float alpha);
// Repeats the image across the view in the tiled directions. TexQuad_DrawTiled tiles the
// given view and draws each tile as its own fan; PageQuad_DrawTiled tiles the visible world
// rectangle, reserving whole runs of tiles at once, and in a new-format game under an active
// 3D camera does not tile. False for a scale that makes no tile.
bool TexQuad_DrawTiled(int32_t id, bool htiled, bool vtiled, uint32_t colour, float originX, float originY, float x,
                       float y, float xscale, float yscale, float viewLeft, float viewTop, float viewWidth,
                       float viewHeight, float alpha);
bool PageQuad_DrawTiled(TexturePageEntry* entry, bool htiled, bool vtiled, uint32_t colour, float originX,
                        float originY, float x, float y, float xscale, float yscale, float viewLeft, float viewTop,
                        float viewWidth, float viewHeight, float alpha);
// The quad (x0, y0)..(x3, y3) of the texture itself with the colours as given (copies
// between render targets).
void TexQuad_EmitCopy(CGLTexture* texture, uint32_t colour0, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                      float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float uLeft,
                      float vTop, float uRight, float vBottom);
