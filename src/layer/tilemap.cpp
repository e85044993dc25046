// Tilemap drawing: the tile set's layout query, the direct path that writes culled runs of
// tiles into the batch, the general path through the background's part drawing, and the
// cell arrays of tilemap elements.
#include "layer/tilemap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "graphics/graphics.h"
#include "graphics/vertex_batch.h"
#include "layer/room_draw.h"
#include "platform/memory.h"
#include "sprite/background.h"
#include "texture/texture.h"

namespace {

const char* const kTag = "Files/Room/Room_Layers";
constexpr uint32_t kTileColour = 0xFFFFFFFFu;  // white, opaque
constexpr uint32_t kWhite = 0xFFFFFF;
// A tile is two separate triangles with no index buffer, so its four corners become six vertices.
constexpr int kVertsPerTile = 6;
constexpr float kRotatedAngle = -90.0f;  // degrees, for the part drawing

// The tile id a masked word shows at a frame; 0 when nothing is drawn (the empty tile, an
// index past the tile set, a frame entry outside the table).
uint32_t TileId(const BackgroundTileSet& ts, uint32_t word, int32_t frame) {
  // The mask strips the mirror, flip and rotate bits, so a word holding only those still counts as
  // empty.
  const uint32_t index = word & kTileIndexMask;
  if (index == 0 || (int64_t)index >= ts.tileCount || !ts.tileIds) return 0;
  // The table holds framesPerTile consecutive entries for each tile: with 4 frames, index 5 at
  // frame 2 reads entry 22. The product is taken in 64 bits so that a large index cannot overflow
  // it.
  const int64_t entry = (int64_t)index * ts.framesPerTile + frame;
  // Only the ends of the whole table are checked. A frame has to lie below framesPerTile to stay
  // among its own tile's entries.
  if (entry < 0 || entry >= (int64_t)ts.tileCount * ts.framesPerTile) return 0;
  return (uint32_t)ts.tileIds[entry];
}

// A tile set that can be drawn at all: a tile size and columns to divide by.
bool Drawable(const BackgroundTileSet& ts) { return ts.tileWidth > 0 && ts.tileHeight > 0 && ts.columns > 0; }

// Texture corners top-left, top-right, bottom-left, bottom-right of a tile id under the
// word's mirror, flip and rotate bits.
struct TileCorners {
  // Both arrays use the corner order that WriteTile uses for its positions; change one and the
  // other must follow.
  float u[4], v[4];
};

TileCorners CornersOf(const TilesetDrawInfo& i, uint32_t columns, uint32_t id, uint32_t word) {
  // Ids run row by row over the tile set: id 10 with 8 columns is column 2, row 1, so uL is 2 *
  // stride_u + border_u.
  float uL = (float)(id % columns) * i.stride_u + i.border_u, uR = uL + i.tile_u;
  float vT = (float)(id / columns) * i.stride_v + i.border_v, vB = vT + i.tile_v;
  // Mirror and flip swap whole edges before the corners are built, so the rotation below turns the
  // already mirrored or flipped picture.
  if (word & kTileMirror) std::swap(uL, uR);
  if (word & kTileFlip) std::swap(vT, vB);
  TileCorners c = {{uL, uR, uL, uR}, {vT, vT, vB, vB}};
  if (word & kTileRotate) {
    // A quarter turn clockwise: each corner shows what its anticlockwise neighbour showed.
    c = {{uL, uL, uR, uR}, {vB, vT, vB, vT}};
  }
  return c;
}

void WriteTile(VertexTexColourPos* v, const TileCorners& c, float x0, float y0, float x1, float y1, float z) {
  const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  // The triangles 0-1-2 and 2-1-3 share the diagonal from top-right to bottom-left and together
  // cover the rectangle.
  constexpr int kOrder[kVertsPerTile] = {0, 1, 2, 2, 1, 3};
  for (int k = 0; k < kVertsPerTile; ++k) {
    const int corner = kOrder[k];
    v[k] = {c.u[corner], c.v[corner], kTileColour, xs[corner], ys[corner], z};
  }
}

// One tile of a tile set trimmed on its page, through the background's part drawing at the
// current draw depth.
void DrawGeneralTile(CBackgroundResource* b, const TilesetDrawInfo& i, uint32_t id, uint32_t word, float x, float y) {
  const BackgroundTileSet& ts = b->tileSet;
  const uint32_t columns = (uint32_t)ts.columns;
  const float tw = (float)ts.tileWidth, th = (float)ts.tileHeight, bx = (float)ts.borderX, by = (float)ts.borderY;
  // Each tile takes its own width plus a border on both sides. With 16-pixel tiles, a border of 2
  // and column 2, left is 2 * 20 + 2 = 42, then scaled to the size stored on the page.
  const float left = (float)(id % columns) * (2 * bx + tw) * i.scale_x + bx * i.scale_x;
  const float top = (float)(id / columns) * (2 * by + th) * i.scale_y + by * i.scale_y;
  const bool mirror = word & kTileMirror, flip = word & kTileFlip, rotate = word & kTileRotate;
  float ox, oy;
  // A negative scale or the quarter turn makes the part extend left of or above its origin, so the
  // origin moves to bring the tile back over (x, y). Turned clockwise, the tile's height runs
  // leftwards, hence th in x; a flip reverses that and needs no shift.
  if (rotate) {
    ox = flip ? 0.0f : th;
    oy = mirror ? tw : 0.0f;
  } else {
    ox = mirror ? tw : 0.0f;
    oy = flip ? th : 0.0f;
  }
  // Dividing by the scales undoes the page's scaling: at scale 0.5 a 32-pixel tile reads 16 texels
  // and is drawn twice as large, 32 pixels again.
  b->DrawGeneral(kWhite, kWhite, kWhite, kWhite, left, top, tw * i.scale_x, th * i.scale_y, x + ox, y + oy,
                 (mirror ? -1.0f : 1.0f) / i.scale_x, (flip ? -1.0f : 1.0f) / i.scale_y, rotate ? kRotatedAngle : 0.0f,
                 1.0f);
}

// A float origin truncated to an integer; false when it lies outside the int32 range.
bool Truncate(float f, int64_t* out) {
  // The test is written as a negated range so that NaN, which fails both comparisons, is rejected
  // too.
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return false;
  *out = (int64_t)f;
  return true;
}

// The visible cells of a direct-path map: columns [c0, c1), rows [r0, r1).
struct CellRange {
  int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
};

bool VisibleCells(const RoomViewRect& view, const CLayerTilemapElement* m, const BackgroundTileSet& ts, float ox,
                  float oy, CellRange* r) {
  int64_t X, Y;
  // Truncation serves the culling alone; the vertices are placed from the untruncated origin.
  if (!Truncate(ox, &X) || !Truncate(oy, &Y)) return false;
  const int64_t tw = ts.tileWidth, th = ts.tileHeight;
  // With 16-pixel tiles, origin 0 and a view from 40 to 200, c0 is 2 and c1 is 216 / 16 = 13, so
  // columns 2 to 12 are drawn. Adding one tile size before dividing keeps the partly visible last
  // column.
  r->c0 = std::max<int64_t>(0, (view.left - X) / tw);
  r->c1 = std::min<int64_t>(m->width, (tw + view.right - X) / tw);
  r->r0 = std::max<int64_t>(0, (view.top - Y) / th);
  r->r1 = std::min<int64_t>(m->height, (th + view.bottom - Y) / th);
  // An empty range must stop here, since DrawDirect divides by the number of columns.
  return r->r1 > r->r0 && r->c1 > r->c0;
}

void DrawDirect(const RoomViewRect& view, const CLayerTilemapElement* m, const BackgroundTileSet& ts,
                const TilesetDrawInfo& info, float ox, float oy, float depth, uint32_t mask) {
  CellRange r;
  if (!VisibleCells(view, m, ts, ox, oy, &r)) return;
  const int64_t columns = r.c1 - r.c0, total = columns * (r.r1 - r.r0);
  // Runs are counted in whole tiles, so a tile's six vertices never straddle two allocations.
  const int32_t perRun = GetMaxBatchVerts() / kVertsPerTile;
  const int32_t frame = (int32_t)m->frame;
  const float tw = (float)ts.tileWidth, th = (float)ts.tileHeight;
  for (int64_t walked = 0; walked < total;) {
    const int32_t n = (int32_t)std::min<int64_t>(perRun, total - walked);
    // Room is taken for every cell of the run, because how many are empty is known only after the
    // walk.
    auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, info.texture, kKeyTexColourPos, n * kVertsPerTile);
    int32_t used = 0;
    for (int32_t k = 0; k < n; ++k, ++walked) {
      // The visible cells are walked as one sequence, so a run may end in the middle of a row.
      // With 11 columns from c0 = 2, step 25 is the third row, column 5.
      const int64_t row = r.r0 + walked / columns, column = r.c0 + walked % columns;
      const uint32_t word = m->cells[column + row * m->width] & mask;
      const uint32_t id = TileId(ts, word, frame);
      // Skipping without advancing used packs the drawn tiles at the front of the run.
      if (id == 0) continue;
      const float x0 = (float)column * tw + ox, y0 = (float)row * th + oy;
      WriteTile(v + used * kVertsPerTile, CornersOf(info, (uint32_t)ts.columns, id, word), x0, y0, x0 + tw, y0 + th,
                depth);
      ++used;
    }
    // The unused vertices form one block at the end, which is what allows them to be given back:
    // 60 tiles drawn out of 100 return 240 vertices.
    if (used < n) FreeBatchVerts((n - used) * kVertsPerTile);
  }
}

void DrawGeneral(CBackgroundResource* b, const CLayerTilemapElement* m, const TilesetDrawInfo& info, float ox,
                 float oy, uint32_t mask) {
  const BackgroundTileSet& ts = b->tileSet;
  const int32_t frame = (int32_t)m->frame;
  // This path does no culling; each cell of the map is visited.
  for (int64_t row = 0; row < m->height; ++row)
    for (int64_t column = 0; column < m->width; ++column) {
      const uint32_t word = m->cells[column + row * m->width] & mask;
      const uint32_t id = TileId(ts, word, frame);
      if (id == 0) continue;
      DrawGeneralTile(b, info, id, word, (float)column * (float)ts.tileWidth + ox, (float)row * (float)ts.tileHeight + oy);
    }
}

}  // namespace

TilesetDrawInfo Tileset_GetDrawInfo(const CBackgroundResource* b) {
  TilesetDrawInfo i;
  if (!b) return i;
  const BackgroundTileSet& ts = b->tileSet;
  // Without a page entry the background has a texture to itself, and its coordinates are plain
  // fractions of the background's size: a 16-pixel tile on a width of 256 gives tile_u 0.0625.
  if (!b->pageEntry) {
    if (!TextureTable_IsValid(b->textureId) || b->width <= 0 || b->height <= 0) return i;
    const float W = (float)b->width, H = (float)b->height;
    i.texture = TextureTable_GetGPUTexture(b->textureId);
    i.tile_u = (float)ts.tileWidth / W, i.tile_v = (float)ts.tileHeight / H;
    i.border_u = (float)ts.borderX / W, i.border_v = (float)ts.borderY / H;
    i.stride_u = 2 * i.border_u + i.tile_u, i.stride_v = 2 * i.border_v + i.tile_v;
    i.direct = true;
    return i;
  }
  const TextureSlot* slot = TexturePage_GetSlot(b->pageEntry);
  const TexturePageEntry& e = *b->pageEntry;
  // A zero size would make the scales infinite: such an entry draws nothing.
  if (!slot || !slot->texture || e.targetWidth <= 0 || e.targetHeight <= 0 || e.boundingWidth <= 0 ||
      e.boundingHeight <= 0)
    return i;
  // From here the texture is set, which tells callers that the set can be drawn, by either path.
  i.texture = slot->texture;
  const float pu = slot->uScale, pv = slot->vScale;
  // Trimmed means that the stored rectangle does not fill the original bounds, so regular strides
  // from the page position would miss the tiles.
  const bool trimmed = e.targetX != 0 || e.targetY != 0 || e.targetWidth != e.boundingWidth ||
                       e.targetHeight != e.boundingHeight;
  if (trimmed) {
    i.scale_x = (float)e.sourceWidth / (float)e.boundingWidth;
    i.scale_y = (float)e.sourceHeight / (float)e.boundingHeight;
    return i;
  }
  i.scale_x = (float)e.sourceWidth / (float)e.targetWidth;
  i.scale_y = (float)e.sourceHeight / (float)e.targetHeight;
  i.tile_u = (float)ts.tileWidth * pu * i.scale_x;
  i.tile_v = (float)ts.tileHeight * pv * i.scale_y;
  // The entry's position on the page is folded into the border, not the stride, so CornersOf adds
  // it once however far along the tile lies.
  i.border_u = (float)e.sourceX * pu + (float)ts.borderX * pu * i.scale_x;
  i.border_v = (float)e.sourceY * pv + (float)ts.borderY * pv * i.scale_y;
  i.stride_u = 2 * (float)ts.borderX * pu * i.scale_x + i.tile_u;
  i.stride_v = 2 * (float)ts.borderY * pv * i.scale_y + i.tile_v;
  i.direct = true;
  return i;
}

void Tilemap_Draw(const RoomViewRect& view, const CLayer* layer, const CLayerTilemapElement* m, float x, float y,
                  float depth) {
  CBackgroundResource* b = BackgroundTable_Get(m->tileset);
  if (!b || !m->cells || !Drawable(b->tileSet)) return;
  const TilesetDrawInfo info = Tileset_GetDrawInfo(b);
  if (!info.texture) return;
  // A layer overrides the position and depth passed in.
  if (layer) {
    x = layer->x + m->x, y = layer->y + m->y;
    depth = GR_GetDrawDepth();
  }
  // A bit must be set in both masks to take effect; clearing the mirror bit in either draws the
  // whole map unmirrored.
  const uint32_t mask = m->mask & g_TilemapGlobalMask;
  if (info.direct)
    DrawDirect(view, m, b->tileSet, info, x, y, depth, mask);
  else
    DrawGeneral(b, m, info, x, y, mask);
}

void Tilemap_DrawTile(CBackgroundResource* b, uint32_t word, int32_t frame, float x, float y, float depth) {
  if (!b || !Drawable(b->tileSet)) return;
  const BackgroundTileSet& ts = b->tileSet;
  const TilesetDrawInfo info = Tileset_GetDrawInfo(b);
  if (!info.texture) return;
  // The frame wraps, so frame 9 of 4 shows frame 1. The test avoids a modulo by zero; with no
  // frames TileId then finds nothing to draw.
  const int32_t f = ts.framesPerTile > 0 ? frame % ts.framesPerTile : 0;
  word &= g_TilemapGlobalMask;
  const uint32_t id = TileId(ts, word, f);
  if (id == 0) return;
  if (!info.direct) return DrawGeneralTile(b, info, id, word, x, y);
  // Vertices are taken only once the tile is known to be drawn, so none have to be given back.
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, info.texture, kKeyTexColourPos, kVertsPerTile);
  WriteTile(v, CornersOf(info, (uint32_t)ts.columns, id, word), x, y, x + (float)ts.tileWidth,
            y + (float)ts.tileHeight, depth);
}

void Tilemap_AllocCells(CLayerTilemapElement* m, int32_t width, int32_t height) {
  // The previous cells pointer is overwritten, not freed; a caller that replaces cells must keep
  // the old one, as Tilemap_Resize does.
  m->width = std::max(width, 1), m->height = std::max(height, 1);
  m->cells = (uint32_t*)MemoryManager::Alloc((uint64_t)m->width * (uint64_t)m->height * sizeof(uint32_t), kTag,
                                             __LINE__, true);
  m->ownsCells = true;
}

void Tilemap_Resize(CLayerTilemapElement* m, int32_t width, int32_t height) {
  if (width == m->width && height == m->height) return;
  // Pointer, ownership and size are saved first because Tilemap_AllocCells overwrites them all.
  uint32_t* old = m->cells;
  const bool owned = m->ownsCells;
  const int32_t oldWidth = m->width, oldHeight = m->height;
  Tilemap_AllocCells(m, width, height);
  if (old) {
    // The new sizes are read back from the element, after the minimum of 1 was applied. Going from
    // 4 x 3 to 6 x 2 keeps 2 rows of 4 words.
    const int32_t rows = std::min(oldHeight, m->height), columns = std::min(oldWidth, m->width);
    // Rows are copied one at a time because the row length changes: in that example row 1 moves
    // from offset 4 to offset 6.
    for (int32_t row = 0; row < rows; ++row)
      memcpy(m->cells + (int64_t)row * m->width, old + (int64_t)row * oldWidth, (size_t)std::max(columns, 0) * 4);
  }
  // Freed only after the copy, and only if the element owned it; cells that belong to someone else
  // are left alone.
  if (owned) MemoryManager::Free(old);
}
