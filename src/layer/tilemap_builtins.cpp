// The tilemap built-ins (layer_tilemap_*, tilemap_*), the tile data built-ins (tile_set_*,
// tile_get_*) and drawing tilemaps and tiles from scripts. Element built-ins act on the
// target room's tilemap of the id; most of them report a missing tilemap on the release
// console, and a damaged one (no cells) or a missing tile set by a runtime error. Each reads
// its other arguments before it looks its tilemap up: reading one may run code of the game,
// which may destroy or resize the tilemap.
#include <cmath>
#include <cstdio>

#include "font/resource_texture_builtins.h"
#include "graphics/graphics.h"
#include "instance/instance.h"
#include "layer/layer.h"
#include "layer/layer_internal.h"
#include "layer/room_draw.h"
#include "layer/tilemap.h"
#include "platform/console.h"
#include "runner/room.h"
#include "sprite/background.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/object.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// A state argument of the tile_set_ built-ins sets its bit above this.
constexpr float kStateThreshold = 0.5f;

// Borrowed pointers for use within one built-in. Look them up after the last argument is read, and
// do not keep them across anything that may run code of the game.
struct Found {
  CLayerTilemapElement* map = nullptr;
  CLayer* layer = nullptr;
};

// The target room's tilemap with the id of argument i; none for no room or another kind.
Found FindTilemap(Args args, int32_t i) {
  Found f;
  CLayerElement* e = Layer_FindElementById(Layer_GetTargetRoom(), KXGId(args, i), &f.layer);
  // The kind is checked before the cast because ids are looked up among elements of all kinds; an
  // id of another kind leaves map null, just like an unknown one.
  if (e && e->kind == LAYER_ELEMENT_TILEMAP) f.map = static_cast<CLayerTilemapElement*>(e);
  return f;
}

// Logs "<name>() - couldn't find specified tilemap" when there is none.
bool Missing(const Found& f, const char* name, bool needLayer = false) {
  // The layer is demanded only by the position lookups, which add the layer's offset to the
  // element's own.
  if (f.map && (f.layer || !needLayer)) return false;
  g_pReleaseConsole->Output("%s() - couldn't find specified tilemap\n", name);
  return true;
}

// A tilemap without cells is damaged: a runtime error.
bool Corrupted(const CLayerTilemapElement* m, const char* message) {
  // Callers must return when this is true: the error has been raised, but the cells still cannot
  // be indexed.
  if (m->cells) return false;
  VM_ErrorText(message);
  return true;
}

CBackgroundResource* TilesetOf(const CLayerTilemapElement* m, const char* message) {
  // Null means the error has already been raised, so callers just return and leave their preset
  // result in place.
  CBackgroundResource* b = BackgroundTable_Get(m->tileset);
  if (!b) VM_ErrorText(message);
  return b;
}

// An index the tile set cannot show, after both masks.
bool IndexOutside(const CBackgroundResource* b, const CLayerTilemapElement* m, uint32_t word) {
  // With 64 tiles, index 63 passes and index 64 does not. The masks count for the test only: an
  // index whose high bits they clear can pass although the callers store the word unmasked.
  return (int64_t)(g_TilemapGlobalMask & m->mask & word & kTileIndexMask) >= b->tileSet.tileCount;
}

// The cell under a room position, in single precision; false outside the map.
bool CellAtPixel(const CLayerTilemapElement* m, const CLayer* layer, const CBackgroundResource* b, float px, float py,
                 int32_t* column, int32_t* row) {
  const int32_t tw = b->tileSet.tileWidth, th = b->tileSet.tileHeight;
  // The position is made relative to the map's corner. With the element at 32 on a layer at 16 and
  // 16-pixel tiles, position 100 gives dx = 52, and 52 / 16 = 3.25 is column 3.
  const float dx = px - (m->x + layer->x), dy = py - (m->y + layer->y);
  // The far edges are exclusive. A tile size of 0 makes the extent 0, so every position that
  // reaches that comparison is rejected and the reciprocal below is not taken of zero. The extents
  // are multiplied in 64 bits to avoid overflow on large maps.
  if (dx < 0 || dy < 0 || dx >= (float)((int64_t)tw * m->width) || dy >= (float)((int64_t)th * m->height)) return false;
  *column = (int32_t)floorf(dx * (1.0f / (float)tw));
  *row = (int32_t)floorf(dy * (1.0f / (float)th));
  return true;
}

// The word under a position clamped into the map; null outside.
uint32_t* CellUnder(const CLayerTilemapElement* m, const CLayer* layer, const CBackgroundResource* b, float px,
                    float py) {
  int32_t column, row;
  if (!CellAtPixel(m, layer, b, px, py, &column, &row)) return nullptr;
  // A position just inside the far edge can round up to the map's width when multiplied by the
  // reciprocal; the clamp keeps the index within the cells.
  column = column < 0 ? 0 : column >= m->width ? m->width - 1 : column;
  row = row < 0 ? 0 : row >= m->height ? m->height - 1 : row;
  return &m->cells[(int64_t)column + (int64_t)row * m->width];
}

// The depth a script draws at: the calling instance's, else the current one.
float CallerDepth(CInstance* self) {
  // The caller may be an object other than an instance, so its kind is read through the base class
  // before depth, which belongs to instances, is touched.
  const auto* object = reinterpret_cast<const KXObjectBase*>(self);
  return object && object->m_objectKind == OBJECT_KIND_INSTANCE ? self->depth : GR_GetDrawDepth();
}

// --- layer_tilemap_ ---

// The layer's first element of the layer's own name (the editor names a tile layer's map so).
void F_LayerTilemapGetId(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The preset is the answer of every early return, so -1 covers a wrong count, no room, no layer
  // and no tilemap alike.
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 1, "layer_tilemap_get_id() - wrong number of arguments")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (!room) return;
  CLayer* layer = LayerArg_Layer(room, args, 0);
  if (!layer) return (void)g_pReleaseConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
  // Only the first element of that name is considered: if it is of another kind, the answer stays
  // -1 and no later element is tried.
  const CLayerElement* e = Layer_FirstElementNamed(layer, layer->name);
  if (e && e->kind == LAYER_ELEMENT_TILEMAP) RValue_SetReal(&result, e->id);
}

void F_LayerTilemapExists(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, 0);
  if (!LayerArg_CountIs(argc, 2, "layer_tilemap_exists() - wrong number of arguments")) return;
  // The id is read before the layer is looked up, so that reading it cannot disturb a layer
  // already found.
  int32_t id = KXGId(args, 1);
  CRoom* room = Layer_GetTargetRoom();
  if (!room) return;
  CLayer* layer = LayerArg_Layer(room, args, 0);
  if (!layer) return (void)g_pReleaseConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
  // The search covers the given layer alone; a tilemap that lies on a different layer of the room
  // answers 0.
  const CLayerElement* e = Layer_FirstElementWithId(layer, id);
  if (e && e->kind == LAYER_ELEMENT_TILEMAP) RValue_SetReal(&result, 1);
}

void F_LayerTilemapCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 6, "layer_tilemap_create() - wrong number of arguments")) return;
  // All plain arguments are read before the room is fetched and the layer found, because reading
  // them may change either.
  int32_t tileset = KXGId(args, 3);
  float x = KXGF(args, 1), y = KXGF(args, 2);
  int32_t width = KXGI32(args, 4), height = KXGI32(args, 5);
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg_Layer(room, args, 0);
  if (!layer) return VM_ErrorText("layer_tilemap_create() - could not find specified layer in current room\n");
  // The element is allocated only once the layer is known, so the failure above has nothing to
  // release.
  auto* m = Layer_AllocElement<CLayerTilemapElement>();
  m->tileset = tileset;
  m->x = x, m->y = y;
  // The sizes go in as given and each is raised to at least 1, so asking for 0 by 0 creates a map
  // of one cell.
  Tilemap_AllocCells(m, width, height);
  // The new element's id is the answer. The last argument says whether the target is the room now
  // running, as the target room can be a different one.
  RValue_SetReal(&result, Layer_AddElement(room, layer, m, room == g_RunRoom));
}

void F_LayerTilemapDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_DestroyElement(result, argc, args, "layer_tilemap_destroy() - wrong number of arguments");
}

// --- setters and getters of the element ---

void F_TilemapTileset(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The answer stays -1 on success too; the setters of the element's fields have no other result.
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 2, "tilemap_tileset() - wrong number of arguments")) return;
  int32_t tileset = KXGId(args, 1);
  // The id is stored without a check. If no such tile set exists, Tilemap_Draw draws nothing, and
  // the built-ins that need the tile size raise their error.
  if (CLayerTilemapElement* m = FindTilemap(args, 0).map) m->tileset = tileset;
}

void F_TilemapX(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 2, "tilemap_x() - wrong number of arguments")) return;
  float x = KXGF(args, 1);
  // The position is relative to the layer: Tilemap_Draw adds the layer's own x to it.
  if (CLayerTilemapElement* m = FindTilemap(args, 0).map) m->x = x;
}

void F_TilemapY(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 2, "tilemap_y() - wrong number of arguments")) return;
  float y = KXGF(args, 1);
  // Like x, this is an offset from the layer, not a room position.
  if (CLayerTilemapElement* m = FindTilemap(args, 0).map) m->y = y;
}

void F_TilemapSet(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_Release(&result);
  // This built-in answers a truth value, not the family's -1: false from the start, and true only
  // once every check has passed.
  RValue_SetBool(&result, false);
  if (!LayerArg_CountIs(argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
  // The argument is read as signed and reinterpreted, which keeps all 32 bits, so a word that a
  // tile_set_ built-in answered as a negative number arrives intact.
  const uint32_t word = (uint32_t)KXGI32(args, 1);
  const int32_t cx = KXGIndex32(args, 2), cy = KXGIndex32(args, 3);
  const Found f = FindTilemap(args, 0);
  if (Missing(f, "tilemap_set")) return;
  CLayerTilemapElement* m = f.map;
  // Missing cells are only logged here, while tilemap_set_at_pixel raises an error for them.
  if (!m->cells) return (void)g_pReleaseConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
  // A cell outside the map answers false without a message.
  if (cx < 0 || cy < 0 || cx >= m->width || cy >= m->height) return;
  const CBackgroundResource* b = BackgroundTable_Get(m->tileset);
  // The index can be checked only against an existing tile set; without one the word is stored
  // unchecked, since a cell position needs no tile size.
  if (b && IndexOutside(b, m, word))
    return (void)g_pReleaseConsole->Output("tilemap_set() - tile index outside tile set size\n");
  RValue_SetBool(&result, true);
  // The whole word is stored. The masks act when drawing, so changing a mask later brings hidden
  // bits back.
  m->cells[(int64_t)cx + (int64_t)cy * m->width] = word;
}

void F_TilemapSetAtPixel(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  RValue_Release(&result);
  RValue_SetBool(&result, false);
  if (!LayerArg_CountIs(argc, 4, "tilemap_set_at_pixel() - wrong number of arguments")) return;
  const uint32_t word = (uint32_t)KXGI32(args, 1);
  const float px = KXGF(args, 2), py = KXGF(args, 3);
  const Found f = FindTilemap(args, 0);
  // The layer is required as well, because the room position is measured from the layer's offset
  // plus the element's.
  if (Missing(f, "tilemap_set_at_pixel", true)) return;
  if (Corrupted(f.map, "tilemap_set_at_pixel() - tilemap element corrupted\n")) return;
  // Unlike tilemap_set this cannot go on without a tile set: the tile size turns the position into
  // a cell.
  const CBackgroundResource* b = TilesetOf(f.map, "tilemap_set_at_pixel() - could not find tileset for this map\n");
  if (!b) return;
  // The pointer leads straight into the element's cells, so nothing that could resize the map may
  // come between this and the write below.
  uint32_t* cell = CellUnder(f.map, f.layer, b, px, py);
  if (!cell) return;
  // The index is tested after the position, so a position outside the map answers false silently
  // even with a bad index.
  if (IndexOutside(b, f.map, word))
    return (void)g_pReleaseConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
  RValue_SetBool(&result, true);
  *cell = word;
}

// The getters of one field: -1 when there is no tilemap.
#define TILEMAP_GETTER(routine, name, expression)                                     \
  void routine(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {     \
    LayerArg_Preset(result, -1);                                                   \
    if (!LayerArg_CountIs(argc, 1, name "() - wrong number of arguments")) return;       \
    if (const CLayerTilemapElement* m = FindTilemap(args, 0).map) RValue_SetReal(&result, (expression)); \
  }
// Each expression works on m, the tilemap found. A missing one answers -1 without a message, and x
// and y are the element's own, without the layer's offset.
TILEMAP_GETTER(F_TilemapGetTileset, "tilemap_get_tileset", m->tileset)
TILEMAP_GETTER(F_TilemapGetWidth, "tilemap_get_width", m->width)
TILEMAP_GETTER(F_TilemapGetHeight, "tilemap_get_height", m->height)
TILEMAP_GETTER(F_TilemapGetX, "tilemap_get_x", m->x)
TILEMAP_GETTER(F_TilemapGetY, "tilemap_get_y", m->y)
#undef TILEMAP_GETTER

void TileSize(RValue& result, int32_t argc, Args args, const char* name, bool width) {
  LayerArg_Preset(result, -1);
  char message[96];
  // One buffer serves both messages in turn; the size passed to snprintf cuts a long text short
  // instead of overrunning it.
  snprintf(message, sizeof message, "%s() - wrong number of arguments", name);
  if (!LayerArg_CountIs(argc, 1, message)) return;
  // A missing tilemap silently leaves -1, while a tilemap whose tile set is missing is a runtime
  // error.
  const CLayerTilemapElement* m = FindTilemap(args, 0).map;
  if (!m) return;
  snprintf(message, sizeof message, "%s() - could not find tileset for this map", name);
  if (const CBackgroundResource* b = TilesetOf(m, message))
    RValue_SetReal(&result, width ? b->tileSet.tileWidth : b->tileSet.tileHeight);
}

void F_TilemapGetTileWidth(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  TileSize(result, argc, args, "tilemap_get_tile_width", true);
}

void F_TilemapGetTileHeight(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  TileSize(result, argc, args, "tilemap_get_tile_height", false);
}

void F_TilemapSetWidth(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 2, "tilemap_set_width() - wrong number of arguments")) return;
  int32_t width = KXGI32(args, 1);
  // The other side is passed unchanged, so only columns are added or dropped. A width below 1
  // becomes 1, and the cells may move to a new array, which makes older cell pointers stale.
  if (CLayerTilemapElement* m = FindTilemap(args, 0).map) Tilemap_Resize(m, width, m->height);
}

void F_TilemapSetHeight(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 2, "tilemap_set_height() - wrong number of arguments")) return;
  int32_t height = KXGI32(args, 1);
  // Works like the width: rows are cut or added at the bottom, and the rows that remain keep their
  // words.
  if (CLayerTilemapElement* m = FindTilemap(args, 0).map) Tilemap_Resize(m, m->width, height);
}

void F_TilemapGet(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 3, "tilemap_get() - wrong number of arguments")) return;
  // Both coordinates are read before the lookup, as reading them may resize the map they are
  // checked against.
  const int32_t cx = KXGIndex32(args, 1), cy = KXGIndex32(args, 2);
  const Found f = FindTilemap(args, 0);
  if (Missing(f, "tilemap_get") || Corrupted(f.map, "tilemap_get() - tilemap element corrupted")) return;
  // A cell outside the map answers -1 silently.
  if (cx < 0 || cy < 0 || cx >= f.map->width || cy >= f.map->height) return;
  // This is the stored word with neither mask applied, so it can show bits that drawing ignores.
  RValue_SetReal(&result, f.map->cells[(int64_t)cx + (int64_t)cy * f.map->width]);
}

// The three position lookups share their failures; what answers the found cell differs.
enum class PixelAnswer { Word, Column, Row };

void AtPixel(RValue& result, int32_t argc, Args args, const char* name, PixelAnswer answer) {
  LayerArg_Preset(result, -1);
  char message[96];
  snprintf(message, sizeof message, "%s() - wrong number of arguments", name);
  if (!LayerArg_CountIs(argc, 3, message)) return;
  // The position is read in single precision, the precision in which CellAtPixel compares it.
  const float px = KXGF(args, 1), py = KXGF(args, 2);
  const Found f = FindTilemap(args, 0);
  if (Missing(f, name, true)) return;
  // The buffer is refilled before each check, because the helpers take a finished text and raise
  // it themselves.
  snprintf(message, sizeof message, "%s() - tilemap element corrupted", name);
  if (Corrupted(f.map, message)) return;
  snprintf(message, sizeof message, "%s() - could not find tileset for this map", name);
  const CBackgroundResource* b = TilesetOf(f.map, message);
  if (!b) return;
  // The word goes through CellUnder, whose clamp guards the access to the cells; the other two
  // answers read no cell and use the computed coordinates directly.
  if (answer == PixelAnswer::Word) {
    if (const uint32_t* cell = CellUnder(f.map, f.layer, b, px, py)) RValue_SetReal(&result, *cell);
    return;
  }
  int32_t column, row;
  // A position outside the map leaves the preset -1, which cannot be mistaken for a cell since
  // columns and rows start at 0.
  if (CellAtPixel(f.map, f.layer, b, px, py, &column, &row))
    RValue_SetReal(&result, answer == PixelAnswer::Column ? column : row);
}

void F_TilemapGetAtPixel(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  AtPixel(result, argc, args, "tilemap_get_at_pixel", PixelAnswer::Word);
}

void F_TilemapGetCellXAtPixel(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  AtPixel(result, argc, args, "tilemap_get_cell_x_at_pixel", PixelAnswer::Column);
}

void F_TilemapGetCellYAtPixel(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  AtPixel(result, argc, args, "tilemap_get_cell_y_at_pixel", PixelAnswer::Row);
}

void F_TilemapClear(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 2, "tilemap_clear() - wrong number of arguments")) return;
  const uint32_t word = (uint32_t)KXGI32(args, 1);
  const Found f = FindTilemap(args, 0);
  // A missing tilemap or layer ends the call without a message; only missing cells raise an error.
  if (!f.map || !f.layer || Corrupted(f.map, "tilemap_clear() - tilemap element corrupted")) return;
  // The count is formed in 64 bits, as width times height may exceed 32.
  const int64_t n = (int64_t)f.map->width * f.map->height;
  // The word is written as given, with no index check: an index past the tile set fills the map
  // with cells that draw nothing.
  for (int64_t k = 0; k < n; ++k) f.map->cells[k] = word;
}

// --- drawing from scripts ---

void F_DrawTilemap(RValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 3, "draw_tilemap() - wrong number of arguments")) return;
  const float x = KXGF(args, 1), y = KXGF(args, 2);
  const Found f = FindTilemap(args, 0);
  if (Missing(f, "draw_tilemap") || Corrupted(f.map, "draw_tilemap() - tilemap element corrupted")) return;
  // Passing no layer makes Tilemap_Draw use x and y as the map's corner, so neither the element's
  // position nor its layer's offset counts. The current view still decides which cells the direct
  // path draws.
  Tilemap_Draw(Room_CurrentViewRect(), nullptr, f.map, x, y, CallerDepth(self));
}

void F_DrawTile(RValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 5, "draw_tile() - wrong number of arguments")) return;
  const int32_t tileset = KXGId(args, 0);
  const uint32_t word = (uint32_t)KXGI32(args, 1);
  const int32_t frame = KXGI32(args, 2);
  const float x = KXGF(args, 3), y = KXGF(args, 4);
  // The first argument names a tile set, not a tilemap, so no element or layer is involved.
  CBackgroundResource* b = BackgroundTable_Get(tileset);
  if (!b) return (void)g_pReleaseConsole->Output("draw_tile() - couldn't find specified tilemap\n");
  // The index is tested as passed, before the global mask that Tilemap_DrawTile applies. Index 0
  // passes for any tile set with tiles and then draws nothing.
  if ((int64_t)(word & kTileIndexMask) >= b->tileSet.tileCount)
    return (void)g_pReleaseConsole->Output("draw_tile() - tile index outside tile set count\n");
  Tilemap_DrawTile(b, word, frame, x, y, CallerDepth(self));
}

// --- masks and frame ---

void F_TilemapSetGlobalMask(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  // The mask applies to all tilemaps and to draw_tile from the next draw on, without altering a
  // stored word. A wrong count leaves it as it was.
  if (LayerArg_CountIs(argc, 1, "tilemap_set_global_mask() - wrong number of arguments"))
    g_TilemapGlobalMask = KXGU32(args, 0);
}

void F_TilemapGetGlobalMask(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  // The preset itself carries the answer, so there is no failure value and the argument count is
  // not looked at.
  LayerArg_Preset(result, g_TilemapGlobalMask);
}

void F_TilemapSetMask(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 2, "tilemap_set_mask() - wrong number of arguments")) return;
  const uint32_t mask = KXGU32(args, 1);
  const Found f = FindTilemap(args, 0);
  // The element's mask is combined with the global one at each use, so it can only hide further
  // bits, not restore those the global mask clears.
  if (!Missing(f, "tilemap_set_mask")) f.map->mask = mask;
}

void F_TilemapGetMask(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 1, "tilemap_get_mask() - wrong number of arguments")) return;
  const Found f = FindTilemap(args, 0);
  // The element's own mask is answered, not its combination with the global one.
  if (!Missing(f, "tilemap_get_mask")) RValue_SetReal(&result, f.map->mask);
}

void F_TilemapGetFrame(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 1, "tilemap_get_frame() - wrong number of arguments")) return;
  const Found f = FindTilemap(args, 0);
  // The value is answered as stored; drawing truncates it to a whole frame.
  if (!Missing(f, "tilemap_get_frame")) RValue_SetReal(&result, f.map->frame);
}

// --- tile data ---

// The word of argument 0 with the bits of mask set or cleared; answered signed.
void SetTileBits(RValue& result, int32_t argc, Args args, int32_t wanted, const char* message, uint32_t keep,
                 uint32_t set) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, wanted, message)) return;
  // Setting flip on 0x10000005 keeps the mirror bit and index 5 and gives 0x30000005. A word with
  // bit 31 set comes out negative, and reading it back as a 32-bit integer restores the same bits.
  RValue_SetReal(&result, (int32_t)(((uint32_t)KXGI32(args, 0) & keep) | set));
}

void F_TileSetEmpty(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Only the index is cleared: 0x10000005 becomes 0x10000000, which still counts as empty. As with
  // all tile_set_ built-ins, the new word is just answered; a map changes only when it is written
  // there.
  SetTileBits(result, argc, args, 1, "tile_set_empty() - wrong number of arguments", ~kTileIndexMask, 0);
}

void F_TileSetIndex(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The index is not masked: one above the index bits sets the bits above them.
  const uint32_t index = argc == 2 ? (uint32_t)KXGI32(args, 1) : 0;
  // A wrong count is reported here, which is why the index above is read only when there are two
  // arguments. For example, index 0x80000 sets bit 19 and leaves the index bits 0.
  SetTileBits(result, argc, args, 2, "tile_set_index() - wrong number of arguments", ~kTileIndexMask, index);
}

void TileFlag(RValue& result, int32_t argc, Args args, const char* message, uint32_t bit) {
  // The comparison is strict, so 0.5 itself clears the bit and 1 sets it. The second argument is
  // read only if it was passed; SetTileBits reports the wrong count.
  const bool on = argc == 2 && KXGF(args, 1) > kStateThreshold;
  SetTileBits(result, argc, args, 2, message, ~bit, on ? bit : 0);
}

void F_TileSetFlip(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  TileFlag(result, argc, args, "tile_set_flip() - wrong number of arguments", kTileFlip);
}

void F_TileSetMirror(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  TileFlag(result, argc, args, "tile_set_mirror() - wrong number of arguments", kTileMirror);
}

void F_TileSetRotate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // Each flag has a bit of its own, so the order in which scripts set them does not matter;
  // drawing always mirrors and flips before it rotates.
  TileFlag(result, argc, args, "tile_set_rotate() - wrong number of arguments", kTileRotate);
}

#define TILE_GETTER(routine, name, expression)                                          \
  void routine(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {       \
    LayerArg_Preset(result, -1);                                                     \
    if (!LayerArg_CountIs(argc, 1, name "() - wrong number of arguments")) return;         \
    const uint32_t w = (uint32_t)KXGI32(args, 0);                                       \
    RValue_SetReal(&result, (expression));                                              \
  }
// These read nothing but the word passed in. Empty looks at the index bits alone, so a word with
// only its mirror bit set is empty although it is not 0.
TILE_GETTER(F_TileGetEmpty, "tilemap_tile_get_empty", (w & kTileIndexMask) == 0 ? 1 : 0)
TILE_GETTER(F_TileGetIndex, "tilemap_tile_get_index", w & kTileIndexMask)
TILE_GETTER(F_TileGetFlip, "tilemap_tile_get_flip", (w & kTileFlip) ? 1 : 0)
TILE_GETTER(F_TileGetMirror, "tilemap_tile_get_mirror", (w & kTileMirror) ? 1 : 0)
TILE_GETTER(F_TileGetRotate, "tilemap_tile_get_rotate", (w & kTileRotate) ? 1 : 0)
#undef TILE_GETTER

void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
  // The old value is released before the string is set, as the result may already hold something
  // that needs freeing.
  RValue_Release(&result);
  RValue_SetString(&result, BackgroundTable_NameOf(KXGId(args, 0)));
}

// The family's fixed order; the renderer answers two of the tile-set queries.
const BuiltinRow kTilemapBuiltins[] = {
    {"layer_tilemap_get_id", F_LayerTilemapGetId, 1},
    {"layer_tilemap_exists", F_LayerTilemapExists, 2},
    {"layer_tilemap_create", F_LayerTilemapCreate, 6},
    {"layer_tilemap_destroy", F_LayerTilemapDestroy, 1},
    {"tilemap_tileset", F_TilemapTileset, 2},
    {"tilemap_x", F_TilemapX, 2},
    {"tilemap_y", F_TilemapY, 2},
    {"tilemap_set", F_TilemapSet, 4},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4},
    {"tileset_get_texture", ResourceTexture_TilesetGetTexture, 1},
    {"tileset_get_uvs", ResourceTexture_TilesetGetUVs, 1},
    {"tileset_get_name", F_TilesetGetName, 1},
    {"tilemap_get_tileset", F_TilemapGetTileset, 1},
    {"tilemap_get_tile_width", F_TilemapGetTileWidth, 1},
    {"tilemap_get_tile_height", F_TilemapGetTileHeight, 1},
    {"tilemap_get_width", F_TilemapGetWidth, 1},
    {"tilemap_get_height", F_TilemapGetHeight, 1},
    {"tilemap_set_width", F_TilemapSetWidth, 1},
    {"tilemap_set_height", F_TilemapSetHeight, 1},
    {"tilemap_get_x", F_TilemapGetX, 1},
    {"tilemap_get_y", F_TilemapGetY, 1},
    {"tilemap_get", F_TilemapGet, 3},
    {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3},
    {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3},
    {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3},
    {"tilemap_clear", F_TilemapClear, 2},
    {"draw_tilemap", F_DrawTilemap, 3},
    {"draw_tile", F_DrawTile, 5},
    {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1},
    {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0},
    {"tilemap_set_mask", F_TilemapSetMask, 2},
    {"tilemap_get_mask", F_TilemapGetMask, 1},
    {"tilemap_get_frame", F_TilemapGetFrame, 1},
    {"tile_set_empty", F_TileSetEmpty, 1},
    {"tile_set_index", F_TileSetIndex, 2},
    {"tile_set_flip", F_TileSetFlip, 2},
    {"tile_set_mirror", F_TileSetMirror, 2},
    {"tile_set_rotate", F_TileSetRotate, 2},
    {"tile_get_empty", F_TileGetEmpty, 1},
    {"tile_get_index", F_TileGetIndex, 1},
    {"tile_get_flip", F_TileGetFlip, 1},
    {"tile_get_mirror", F_TileGetMirror, 1},
    {"tile_get_rotate", F_TileGetRotate, 1},
};

}  // namespace

// The routines are local to this file, so the table is the only way scripts reach them. Its static
// lifetime keeps the rows valid after this call.
void LayerTilemap_AddBuiltins() { BuiltinTable_AddRows(kTilemapBuiltins); }
