// Tilemaps: the tile data word, a tile set's layout on its texture, and drawing a tilemap
// element or one tile, straight into the vertex batch where the tile set lies untrimmed on
// its texture and tile by tile through the background's part drawing where it is trimmed.
//
// Invariants: a tilemap's cells hold width x height words whenever cells is set (creating
// and resizing never make a side smaller than 1). A cell whose index is 0 or not below the
// tile set's tile count, or whose tile id is 0, draws nothing. Main thread only.
#pragma once

#include <cstdint>

#include "layer/layer.h"

struct CGLTexture;
class CBackgroundResource;
struct RoomViewRect;

// The tile data word.
constexpr uint32_t kTileIndexMask = 0x7ffff;     // bits 0-18; 0 is the empty tile
constexpr uint32_t kTileMirror = 0x10000000;     // reversed left to right
constexpr uint32_t kTileFlip = 0x20000000;       // reversed top to bottom
constexpr uint32_t kTileRotate = 0x40000000;     // a quarter turn clockwise, after the others

// Where a tile set's tiles lie on their texture. direct: tiles are drawn from these texture
// coordinates; otherwise only the scales are set and tiles go through the part drawing.
struct TilesetDrawInfo {
  CGLTexture* texture = nullptr;  // null: nothing can be drawn
  float border_u = 0, border_v = 0;
  float tile_u = 0, tile_v = 0;
  float stride_u = 0, stride_v = 0;
  float scale_x = 1, scale_y = 1;
  bool direct = false;
};

TilesetDrawInfo Tileset_GetDrawInfo(const CBackgroundResource* tileset);

// Draws the element: with a layer at the layer's offset plus the element's position and the
// current draw depth; without one (draw_tilemap) at (x, y) and depth.
void Tilemap_Draw(const RoomViewRect& view, const CLayer* layer, const CLayerTilemapElement* map, float x, float y,
                  float depth);
// One tile of a tile set from a word, frame and position (draw_tile): the global mask only,
// no culling.
void Tilemap_DrawTile(CBackgroundResource* tileset, uint32_t word, int32_t frame, float x, float y, float depth);

// Cells of width x height zero words, each side at least 1; the element owns them.
void Tilemap_AllocCells(CLayerTilemapElement* map, int32_t width, int32_t height);
// The new size (each side at least 1) keeping the cells that stay at their coordinates; new
// cells are 0. Nothing for the current size.
void Tilemap_Resize(CLayerTilemapElement* map, int32_t width, int32_t height);
