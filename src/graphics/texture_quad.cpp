/*
 * Turns whole textures, texture-page entries and parts of them into textured, coloured vertices in
 * the shared batch. Apart from TexQuad_EmitCopy, the public functions first look up a slot and
 * return false if it has no texture. They then work out corner positions, texture coordinates and
 * colours; single quads go through Emit as two triangles, while the tiled functions write their
 * vertices themselves. The TexQuad functions measure in pixels of the texture, whereas page
 * entries map a source rectangle on the page to a target rectangle inside the untrimmed image.
 * Draw depth, and in some functions draw alpha, are read from the global draw state at the time of
 * the call.
 */
#include "graphics/texture_quad.h"

#include <algorithm>
#include <cmath>

#include "graphics/camera.h"
#include "graphics/draw_colour.h"
#include "graphics/graphics.h"
#include "graphics/vertex_batch.h"
#include "texture/texture.h"
#include "value/game_header.h"

namespace {

// Angles below these (radians) are drawn unturned.
constexpr float kTurnThreshold = 0.001f;
// Used by the two General functions. An angle of 0.0005 is turned by them but drawn upright by the
// functions that use kTurnThreshold.
constexpr float kFineTurnThreshold = 0.0001f;
constexpr uint32_t kRgbMask = 0xFFFFFF;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// What TexQuad_DrawExt makes of a slot without a size.
constexpr int16_t kNoSizeSide = 8;
// Makes the texture coordinates of such a slot end at 8 * 1/8 = 1, the far edge of the texture.
constexpr float kNoSizeScale = 1.0f / kNoSizeSide;
// Page tiling refuses scales below this.
constexpr float kMinTileScale = 0.0001f;
// Page tiling refuses more tiles than this: their vertices would not fit an int.
constexpr float kMaxTiles = (float)(INT32_MAX / 6);
// Two triangles with three vertices each; Emit and page tiling both count in this unit.
constexpr int kQuadVerts = 6;
constexpr int kTileFanVerts = 4;
// Corner bits of PageQuad_DrawGeneral's colours while corner ids are on.
constexpr uint32_t kCornerBitRed = 0x1, kCornerBitBlue = 0x10000;

// Corners are numbered top-left, top-right, bottom-right, bottom-left.
constexpr int kQuadOrder[kQuadVerts] = {0, 1, 2, 2, 3, 0};
// Splits the quad from top-right to bottom-left, where kQuadOrder splits it from top-left to
// bottom-right. Colours that differ between corners blend differently across the two splits. Both
// orders wind the same way.
constexpr int kPartOrder[kQuadVerts] = {0, 1, 3, 1, 2, 3};

// Positions and colours are kept per corner, but texture coordinates only as two opposite corners,
// so the texture area is always an upright rectangle. Nothing is initialised by default: whoever
// declares a Quad has to fill every member that is read later.
struct Quad {
  float x[4], y[4];
  float u0, v0, u1, v1;  // at the top-left and bottom-right corners
  uint32_t colour[4];
};

// Corners placed about a drawing point, turned when the angle passes the threshold.
struct Turn {
  float x, y;
  bool on;
  float s = 0.0f, c = 1.0f;

  // The angle is in radians. Its absolute value is compared, so small negative angles count as
  // unturned too, and a NaN angle fails the comparison and draws upright. Sine and cosine are only
  // computed when they are needed.
  Turn(float px, float py, float angle, float threshold) : x(px), y(py), on(std::fabs(angle) >= threshold) {
    if (on) s = sinf(angle), c = cosf(angle);
  }
  // With the sine and cosine already known.
  Turn(float px, float py, float angle, float threshold, float sine, float cosine)
      : x(px), y(py), on(std::fabs(angle) >= threshold), s(sine), c(cosine) {}

  // Offsets are in screen pixels with y growing downwards, so a positive angle turns
  // anticlockwise. With a quarter turn (s = 1, c = 0), the offset (10, 0) lands at (x, y - 10),
  // straight above the point.
  void Place(Quad* q, int corner, float dx, float dy) const {
    q->x[corner] = on ? x + dx * c + dy * s : x + dx;
    q->y[corner] = on ? y - dx * s + dy * c : y + dy;
  }
  // The rectangle (left, top)-(right, bottom) about the point.
  void PlaceBox(Quad* q, float left, float top, float right, float bottom) const {
    Place(q, 0, left, top);
    Place(q, 1, right, top);
    Place(q, 2, right, bottom);
    Place(q, 3, left, bottom);
  }
};

// The unturned case with absolute edges. The edges are not sorted, so x1 left of x0 mirrors the
// image.
void Box(Quad* q, float x0, float y0, float x1, float y1) {
  q->x[0] = q->x[3] = x0;
  q->x[1] = q->x[2] = x1;
  q->y[0] = q->y[1] = y0;
  q->y[2] = q->y[3] = y1;
}

void OneColour(Quad* q, uint32_t colour) { std::fill(q->colour, q->colour + 4, colour); }
// Unlike OneColour, the four corners may differ here. The words are copied at once, so the quad
// does not depend on the storage behind the returned pointer.
void QuadColours(Quad* q, uint32_t colour, float alpha) {
  const uint32_t* c = GR_GetQuadColours(colour, alpha);
  std::copy(c, c + 4, q->colour);
}

// All six vertices share the current draw depth. Taking the order as a reference to an array of
// exactly six makes the compiler reject a list of another length.
void Emit(CGLTexture* texture, const Quad& q, const int (&order)[kQuadVerts]) {
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, texture, kKeyTexColourPos, kQuadVerts);
  const float z = GR_GetDrawDepth();
  // Spreads the two stored corners over all four: corner 1, top-right, gets u1 with v0, and corner
  // 3, bottom-left, gets u0 with v1.
  const float u[4] = {q.u0, q.u1, q.u1, q.u0}, w[4] = {q.v0, q.v0, q.v1, q.v1};
  for (int k = 0; k < kQuadVerts; ++k) {
    const int c = order[k];
    v[k] = {u[c], w[c], q.colour[c], q.x[c], q.y[c], z};
  }
}

// The alpha byte by rounding, for the emitters that round rather than truncate.
uint32_t RoundedAlpha(float alpha) {
  const float scaled = alpha * 255.0f;
  // Written as a negated comparison so that NaN gives 0 as well as negative alpha. Values above 1
  // are capped at 255, and 0.5 gives 127.5, which rounds to 128 where truncation would give 127.
  if (!(scaled > 0.0f)) return 0;
  return (uint32_t)lrintf(std::min(scaled, 255.0f));
}

// Any alpha already in the colour is dropped: 0x123456 with alpha byte 0x80 gives 0x80123456. The
// byte must already be within 0 to 255.
uint32_t WithAlpha(uint32_t colour, uint32_t alphaByte) { return (colour & kRgbMask) | alphaByte << 24; }

// Folds two cases into one null: no slot for the id, and a slot whose texture is not there.
TextureSlot* UsableSlot(int32_t id) {
  TextureSlot* slot = TextureTable_GetSlot(id);
  return slot && slot->texture ? slot : nullptr;
}

TextureSlot* UsablePage(const TexturePageEntry* entry) {
  TextureSlot* slot = TexturePage_GetSlot(entry);
  return slot && slot->texture ? slot : nullptr;
}

// Writes to the entry itself, so the change outlasts the call. It has to run before the target
// size is read, or a size of 0 would collapse the quad to nothing.
void RaiseTargetSize(TexturePageEntry* e) {
  if (e->targetWidth == 0) e->targetWidth = 1;
  if (e->targetHeight == 0) e->targetHeight = 1;
}

// The stored pixels of the entry.
void SourceCoordinates(Quad* q, const TexturePageEntry& e, const TextureSlot& slot) {
  // The slot's scales turn page pixels into texture coordinates: with a uScale of 1/256, a sourceX
  // of 32 becomes 0.125.
  q->u0 = e.sourceX * slot.uScale;
  q->u1 = (e.sourceX + e.sourceWidth) * slot.uScale;
  q->v0 = e.sourceY * slot.vScale;
  q->v1 = (e.sourceY + e.sourceHeight) * slot.vScale;
}

// A part given in pixels of the untrimmed image, moved onto the stored pixels: what was cut
// on the left and top moves the drawing point along the turned axes, each cut at its own
// axis's scale, as the quad's corners are placed.
struct Part {
  float left, top, width, height, x, y;
};

void TrimPart(Part* p, const TexturePageEntry& e, float s, float c, float xscale, float yscale) {
  // The part begins in the cut-off margin. With targetX 4, left 0, width 10 and scale 2, d is 4:
  // the point moves 8 pixels along the turned x axis, the width falls to 6 and left becomes 0. The
  // signs match those in Turn::Place.
  if (p->left < e.targetX) {
    const float d = e.targetX - p->left;
    p->x += c * d * xscale;
    p->y -= s * d * xscale;
    p->width -= d;
    p->left = 0.0f;
  } else {
    // The part begins within the stored pixels, so left is only rebased: 6 with targetX 4 becomes
    // 2. After either branch left is measured from the stored pixels and is not negative.
    p->left -= e.targetX;
  }
  // The same for the top edge, but the shift follows the turned y axis. A part wholly inside the
  // margin ends up with a negative size, which PageQuad_DrawPart checks for.
  if (p->top < e.targetY) {
    const float d = e.targetY - p->top;
    p->x += s * d * yscale;
    p->y += c * d * yscale;
    p->height -= d;
    p->top = 0.0f;
  } else {
    p->top -= e.targetY;
  }
}

// Tiles in step with the point: the first start not left of the point's remainder whose
// tile reaches the view edge.
int64_t AlignTiles(int64_t at, int64_t step, float viewEdge) {
  constexpr double kMaxJump = 1e15;  // keeps the jump inside int64 for any float edge
  // The remainder takes the sign of the dividend, so a positive one is moved back by a step,
  // leaving start between -step and 0. For at 70, step 32 and edge 100: r is 6 and start becomes
  // -26.
  const int64_t r = at % step;
  int64_t start = r > 0 ? r - step : r;
  const double steps = std::floor(((double)viewEdge - (double)(start + step)) / (double)step);
  // Jumps most of the way at once, so a distant view edge does not cost one round per tile. In the
  // example steps is floor(94 / 32) = 2, start becomes 38, and the loop adds one more step to
  // reach 70, whose tile ends at 102.
  if (steps > 0.0) start += (int64_t)std::min(steps, kMaxJump) * step;
  while ((float)(start + step) < viewEdge) start += step;
  return start;
}

}  // namespace

bool TexQuad_Draw(int32_t id, float x, float y) {
  TextureSlot* slot = UsableSlot(id);
  if (!slot) return false;
  Quad q;
  QuadColours(&q, kWhite, GR_GetDrawAlpha());
  // The slot's size is used unscaled, one texture pixel to one unit, with (x, y) at the top-left
  // corner.
  Box(&q, x, y, x + slot->width, y + slot->height);
  q.u0 = q.v0 = 0.0f;
  q.u1 = slot->width * slot->uScale;
  q.v1 = slot->height * slot->vScale;
  Emit(slot->texture, q, kQuadOrder);
  return true;
}

bool PageQuad_Draw(TexturePageEntry* entry, float x, float y) {
  TextureSlot* slot = UsablePage(entry);
  if (!slot) return false;
  Quad q;
  QuadColours(&q, kWhite, GR_GetDrawAlpha());
  RaiseTargetSize(entry);
  // The target offset puts the stored pixels back where they sat in the untrimmed image, so a
  // trimmed image does not shift when drawn.
  const float left = x + entry->targetX, top = y + entry->targetY;
  Box(&q, left, top, left + entry->targetWidth, top + entry->targetHeight);
  SourceCoordinates(&q, *entry, *slot);
  Emit(slot->texture, q, kQuadOrder);
  return true;
}

bool TexQuad_DrawExt(int32_t id, uint32_t colour, float originX, float originY, float x, float y, float xscale,
                     float yscale, float angle, float alpha) {
  TextureSlot* slot = UsableSlot(id);
  if (!slot) return false;
  Quad q;
  OneColour(&q, WithAlpha(colour, (uint32_t)AlphaToByte(alpha)));
  // A missing side replaces both sides and both scales, and the slot keeps them, so later calls
  // see an 8 x 8 texture.
  if (slot->width == 0 || slot->height == 0) {
    slot->width = slot->height = kNoSizeSide;
    slot->uScale = slot->vScale = kNoSizeScale;
  }
  // The origin is in texture pixels and ends up exactly on (x, y), which is also the centre of the
  // turn. Width 64, originX 32 and xscale 2 give left 64 and right 128 - 64 = 64.
  const float left = originX * xscale, top = originY * yscale;
  const float right = slot->width * xscale - left, bottom = slot->height * yscale - top;
  Turn(x, y, angle, kTurnThreshold).PlaceBox(&q, -left, -top, right, bottom);
  q.u0 = q.v0 = 0.0f;
  q.u1 = slot->width * slot->uScale;
  q.v1 = slot->height * slot->vScale;
  Emit(slot->texture, q, kQuadOrder);
  return true;
}

bool PageQuad_DrawExt(TexturePageEntry* entry, uint32_t colour, float originX, float originY, float x, float y,
                      float xscale, float yscale, float angle, float alpha) {
  TextureSlot* slot = UsablePage(entry);
  if (!slot) return false;
  Quad q;
  QuadColours(&q, colour, alpha);
  RaiseTargetSize(entry);
  // The origin is given in the untrimmed image, so the margin comes off first. With originX 16,
  // targetX 4, target width 20 and scale 1, the quad runs from x - 12 to x + 8.
  const float left = (originX - entry->targetX) * xscale, top = (originY - entry->targetY) * yscale;
  const float right = entry->targetWidth * xscale - left, bottom = entry->targetHeight * yscale - top;
  Turn(x, y, angle, kTurnThreshold).PlaceBox(&q, -left, -top, right, bottom);
  SourceCoordinates(&q, *entry, *slot);
  Emit(slot->texture, q, kQuadOrder);
  return true;
}

bool TexQuad_DrawStretched(int32_t id, uint32_t colour, float x, float y, float width, float height, float alpha) {
  TextureSlot* slot = UsableSlot(id);
  if (!slot) return false;
  Quad q;
  OneColour(&q, WithAlpha(colour, (uint32_t)AlphaToByte(alpha)));
  // Width and height are final sizes, not factors; the whole texture is stretched over them, and a
  // negative one mirrors it.
  Box(&q, x, y, x + width, y + height);
  q.u0 = q.v0 = 0.0f;
  q.u1 = slot->width * slot->uScale;
  q.v1 = slot->height * slot->vScale;
  Emit(slot->texture, q, kQuadOrder);
  return true;
}

bool PageQuad_DrawPos(TexturePageEntry* entry, uint32_t colour, float x1, float y1, float x2, float y2, float x3,
                      float y3, float x4, float y4, float alpha) {
  TextureSlot* slot = UsablePage(entry);
  if (!slot) return false;
  // The points must come clockwise from the top-left, to match the corner numbering. The zeros
  // only hold the place of the texture coordinates, which are filled in below, as are the colours.
  Quad q = {{x1, x2, x3, x4}, {y1, y2, y3, y4}, 0, 0, 0, 0, {}};
  QuadColours(&q, colour, alpha);
  SourceCoordinates(&q, *entry, *slot);
  Emit(slot->texture, q, kQuadOrder);
  return true;
}

namespace {

// TexQuad_DrawPart and TexQuad_DrawGeneral: the part from (x, y), scaled and turned.
bool TexPart(int32_t id, const uint32_t colours[4], float left, float top, float width, float height, float x,
             float y, float xscale, float yscale, float angle, float threshold) {
  TextureSlot* slot = UsableSlot(id);
  if (!slot) return false;
  Quad q;
  std::copy(colours, colours + 4, q.colour);
  // (x, y) is the part's own top-left corner and the point it turns about; there is no origin
  // argument.
  Turn(x, y, angle, threshold).PlaceBox(&q, 0.0f, 0.0f, width * xscale, height * yscale);
  q.u0 = left * slot->uScale;
  q.u1 = (left + width) * slot->uScale;
  q.v0 = top * slot->vScale;
  q.v1 = (top + height) * slot->vScale;
  Emit(slot->texture, q, kQuadOrder);
  return true;
}

}  // namespace

bool TexQuad_DrawPart(int32_t id, uint32_t colour, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle, float alpha) {
  const uint32_t c = WithAlpha(colour, (uint32_t)AlphaToByte(alpha));
  // One colour repeated, so that single-colour and four-colour parts can share TexPart.
  const uint32_t colours[4] = {c, c, c, c};
  return TexPart(id, colours, left, top, width, height, x, y, xscale, yscale, angle, kTurnThreshold);
}

bool TexQuad_DrawGeneral(int32_t id, uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4,
                         float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, float alpha) {
  // One alpha byte replaces the alpha of all four corner colours, in corner order from the
  // top-left clockwise.
  const uint32_t a = (uint32_t)AlphaToByte(alpha);
  const uint32_t colours[4] = {WithAlpha(colour1, a), WithAlpha(colour2, a), WithAlpha(colour3, a),
                               WithAlpha(colour4, a)};
  return TexPart(id, colours, left, top, width, height, x, y, xscale, yscale, angle, kFineTurnThreshold);
}

bool PageQuad_DrawPart(TexturePageEntry* entry, uint32_t colour, float left, float top, float width, float height,
                       float x, float y, float xscale, float yscale, float angle, float alpha) {
  TextureSlot* slot = UsablePage(entry);
  if (!slot) return false;
  // Computed even for angles below the threshold, because TrimPart moves the point with them; Turn
  // then takes the same values instead of computing them again.
  const float s = sinf(angle), c = cosf(angle);
  Part p = {left, top, width, height, x, y};
  TrimPart(&p, *entry, s, c, xscale, yscale);
  // Cuts whatever reaches past the stored pixels. With target width 20, left 15 and width 10, only
  // 5 remain.
  const float w = entry->targetWidth < p.width + p.left ? entry->targetWidth - p.left : p.width;
  const float h = entry->targetHeight < p.height + p.top ? entry->targetHeight - p.top : p.height;
  // Nothing left to show counts as drawn, not as a failure. The test also protects the divisions
  // below: left and top are not negative after trimming, so a positive w and h mean that the
  // target sizes are above 0.
  if (w <= 0.0f || h <= 0.0f) return true;
  Quad q;
  QuadColours(&q, colour, alpha);
  Turn(p.x, p.y, angle, kTurnThreshold, s, c).PlaceBox(&q, 0.0f, 0.0f, w * xscale, h * yscale);
  // A scaled page stores the image at another size: read the part at the page's scale.
  const float ru = (float)entry->sourceWidth / entry->targetWidth, rv = (float)entry->sourceHeight / entry->targetHeight;
  // With a source width of 10 for a target width of 20, ru is 0.5: left 4 and w 8 read the page
  // pixels from sourceX + 2 to sourceX + 6.
  q.u0 = (entry->sourceX + p.left * ru) * slot->uScale;
  q.u1 = (entry->sourceX + p.left * ru + w * ru) * slot->uScale;
  q.v0 = (entry->sourceY + p.top * rv) * slot->vScale;
  q.v1 = (entry->sourceY + p.top * rv + h * rv) * slot->vScale;
  Emit(slot->texture, q, kPartOrder);
  return true;
}

bool PageQuad_DrawGeneral(TexturePageEntry* entry, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                          uint32_t colour4, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, float alpha) {
  TextureSlot* slot = UsablePage(entry);
  if (!slot) return false;
  const float s = sinf(angle), c = cosf(angle);
  const uint32_t a = RoundedAlpha(alpha);
  Quad q;
  q.colour[0] = WithAlpha(colour1, a);
  q.colour[1] = WithAlpha(colour2, a);
  q.colour[2] = WithAlpha(colour3, a);
  q.colour[3] = WithAlpha(colour4, a);
  // Overwrites the lowest bit of red and of blue so that each vertex carries its corner number:
  // red bit plus twice the blue bit gives 0, 1, 2, 3 clockwise from the top-left. Each channel
  // changes by 1 at most.
  if (GR_GetCornerIds()) {
    const uint32_t both = kCornerBitRed | kCornerBitBlue;
    q.colour[0] &= ~both;
    q.colour[1] = (q.colour[1] & ~kCornerBitBlue) | kCornerBitRed;
    q.colour[2] = (q.colour[2] & ~kCornerBitRed) | kCornerBitBlue;
    q.colour[3] |= both;
  }
  Part p = {left, top, width, height, x, y};
  TrimPart(&p, *entry, s, c, xscale, yscale);
  const float w = std::min<float>(p.width, entry->targetWidth), h = std::min<float>(p.height, entry->targetHeight);
  Turn(p.x, p.y, angle, kFineTurnThreshold, s, c).PlaceBox(&q, 0.0f, 0.0f, w * xscale, h * yscale);
  q.u0 = (entry->sourceX + p.left) * slot->uScale;
  q.u1 = (entry->sourceX + p.left + w) * slot->uScale;
  q.v0 = (entry->sourceY + p.top) * slot->vScale;
  q.v1 = (entry->sourceY + p.top + h) * slot->vScale;
  Emit(slot->texture, q, kQuadOrder);
  return true;
}

bool TexQuad_DrawTiled(int32_t id, bool htiled, bool vtiled, uint32_t colour, float originX, float originY, float x,
                       float y, float xscale, float yscale, float viewLeft, float viewTop, float viewWidth,
                       float viewHeight, float alpha) {
  TextureSlot* slot = UsableSlot(id);
  if (!slot) return false;
  const float stepX = slot->width * xscale, stepY = slot->height * yscale;
  // A step below one pixel would truncate to 0, which AlignTiles divides by and which would keep
  // the loops below from ever advancing.
  if (!(stepX >= 1.0f && stepY >= 1.0f)) return false;  // also a NaN scale
  // Steps past the integer range would make no tile start.
  const int64_t tw = stepX < kMaxTiles ? (int64_t)stepX : (int64_t)kMaxTiles;
  const int64_t th = stepY < kMaxTiles ? (int64_t)stepY : (int64_t)kMaxTiles;
  const uint32_t word = WithAlpha(colour, RoundedAlpha(alpha));
  const float z = GR_GetDrawDepth();
  // Corner offsets from a tile's start, the same for every tile. The scaled origin moves the whole
  // pattern left and up.
  const float x0 = -originX * xscale, y0 = -originY * yscale;
  const float x1 = slot->width * xscale + x0, y1 = slot->height * yscale + y0;
  const float u1 = slot->width * slot->uScale, v1 = slot->height * slot->vScale;
  // Tile starts are whole pixels. Without htiled there is a single column at the rounded x, still
  // drawn only if that lies left of the view's right edge.
  int64_t ix = lrintf(x);
  if (htiled) ix = AlignTiles(ix, tw, viewLeft);
  while ((float)ix < viewLeft + viewWidth) {
    // Worked out afresh for each column, since the inner loop has moved iy down to the bottom
    // edge.
    int64_t iy = lrintf(y);
    if (vtiled) iy = AlignTiles(iy, th, viewTop);
    while ((float)iy < viewTop + viewHeight) {
      // One fan of four vertices per tile, clockwise from the top-left. With a step of 32, x at 0
      // and a view from 0 to 100, the columns start at 0, 32, 64 and 96.
      auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_FAN, slot->texture, kKeyTexColourPos, kTileFanVerts);
      const float fx = (float)ix, fy = (float)iy;
      v[0] = {0.0f, 0.0f, word, fx + x0, fy + y0, z};
      v[1] = {u1, 0.0f, word, fx + x1, fy + y0, z};
      v[2] = {u1, v1, word, fx + x1, fy + y1, z};
      v[3] = {0.0f, v1, word, fx + x0, fy + y1, z};
      if (!vtiled) break;
      iy += th;
    }
    if (!htiled) break;
    ix += tw;
  }
  return true;
}

bool PageQuad_DrawTiled(TexturePageEntry* entry, bool htiled, bool vtiled, uint32_t colour, float originX,
                        float originY, float x, float y, float xscale, float yscale, [[maybe_unused]] float viewLeft,
                        [[maybe_unused]] float viewTop, [[maybe_unused]] float viewWidth,
                        [[maybe_unused]] float viewHeight, float alpha) {
  TextureSlot* slot = UsablePage(entry);
  // Negative scales are refused here too, so both steps have the sign of the bounding size.
  if (!slot || xscale < kMinTileScale || yscale < kMinTileScale) return false;
  // Tiles fill the visible rectangle, which a 3D camera does not have.
  const CCamera* camera = g_GameHeader.newFormat ? g_CameraManager.GetActiveCamera() : nullptr;
  if (camera && !camera->Is2D()) htiled = vtiled = false;
  // Without tiling on either axis this is one ordinary unturned draw, the only path here that uses
  // the origin.
  if (!htiled && !vtiled) {
    PageQuad_DrawExt(entry, colour, originX, originY, x, y, xscale, yscale, 0.0f, alpha);
    return true;
  }
  int visible[4];
  // The area to fill comes from here, not from the view arguments, which this function leaves
  // unused.
  GR_GetVisibleRect(visible);
  const float l = (float)visible[0], t = (float)visible[1], r = (float)visible[2], b = (float)visible[3];
  // Tiles advance by the bounding size, while each quad covers only the target size, so the
  // trimmed margins stay as gaps between the images.
  const float stepX = entry->boundingWidth * xscale, stepY = entry->boundingHeight * yscale;
  float columns = 1.0f, rows = 1.0f;
  if (htiled) {
    // Moves x back by whole steps to a start left of the visible edge. With l 0, x 70 and step 32
    // the remainder is 6 and x becomes -26.
    x = fmodf(x - l, stepX) + l - stepX;
    // Rounds the width up to whole tiles and adds two, because the start can lie almost two steps
    // left of the edge. For step 32 and a width of 100 this is 131 / 32 + 2, about 6.09, so 6
    // columns.
    columns = (stepX - 1.0f + (r - l)) / stepX + 2.0f;
  }
  if (vtiled) {
    y = fmodf(y - t, stepY) + t - stepY;
    rows = (stepY - 1.0f + (b - t)) / stepY + 2.0f;
  }
  // A bounding size of 0 makes no step; a tiny one more tiles than can be counted.
  auto countable = [](float n) { return n > -kMaxTiles && n < kMaxTiles; };
  // Infinity and NaN fail both comparisons in countable. This must come before the casts to int,
  // which are undefined for values out of range.
  if (!countable(columns) || !countable(rows)) return false;
  const int cols = std::max((int)columns, 0), rowCount = std::max((int)rows, 0);
  // The product is tested as a float, before the int multiplication for remaining could overflow.
  if ((float)cols * (float)rowCount >= kMaxTiles) return false;
  uint32_t c[4];
  const uint32_t* corners = GR_GetQuadColours(colour, alpha);
  std::copy(corners, corners + 4, c);
  Quad uv;
  // Only the texture coordinates of uv are filled in and read; its positions and colours stay
  // unset.
  SourceCoordinates(&uv, *entry, *slot);
  const float z = GR_GetDrawDepth();
  const float tileW = entry->targetWidth * xscale, tileH = entry->targetHeight * yscale;
  int remaining = cols * rowCount * kQuadVerts, room = 0;
  VertexTexColourPos* v = nullptr;
  for (int row = 0; row < rowCount; ++row) {
    // Each row is placed from its index rather than by adding to the previous one, so rounding
    // errors do not build up down the screen.
    const float top = y + entry->targetY * yscale + row * stepY, bottom = top + tileH;
    for (int col = 0; col < cols; ++col) {
      // Room counts the vertices left in the current allocation. A new one is as large as the
      // batch allows, cut down to whole tiles: a limit of 1000 gives 996, or 166 tiles, so no tile
      // is split between two allocations.
      if (room == 0) {
        int n = std::min(remaining, GetMaxBatchVerts());
        if (n > kQuadVerts) n -= n % kQuadVerts;
        v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, slot->texture, kKeyTexColourPos, n);
        room = n;
      }
      const float left = x + entry->targetX * xscale + col * stepX, right = left + tileW;
      v[0] = {uv.u0, uv.v1, c[0], left, bottom, z};
      v[1] = {uv.u0, uv.v0, c[1], left, top, z};
      v[2] = {uv.u1, uv.v0, c[2], right, top, z};
      v[3] = {uv.u1, uv.v0, c[2], right, top, z};
      v[4] = {uv.u1, uv.v1, c[3], right, bottom, z};
      v[5] = {uv.u0, uv.v1, c[0], left, bottom, z};
      v += kQuadVerts;
      room -= kQuadVerts;
      remaining -= kQuadVerts;
    }
  }
  return true;
}

// Takes finished corners, colours and texture coordinates and passes them straight to Emit, with
// no slot lookup and no alpha applied. The points must come clockwise from the top-left.
void TexQuad_EmitCopy(CGLTexture* texture, uint32_t colour0, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                      float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float uLeft,
                      float vTop, float uRight, float vBottom) {
  const Quad q = {{x0, x1, x2, x3}, {y0, y1, y2, y3}, uLeft, vTop, uRight, vBottom, {colour0, colour1, colour2, colour3}};
  Emit(texture, q, kQuadOrder);
}
