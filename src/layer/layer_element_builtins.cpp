// The built-ins of background, sprite and tile elements (layer_background_*, layer_sprite_*,
// layer_tile_*). Each presets its result, checks its own argument count, and acts on the
// target room's element of the id only when the element is of its family's kind; a getter
// answers its absent value otherwise. Missing elements and layers are silent, except for the
// create built-ins: a missing layer is a runtime error for backgrounds and sprites and a
// console line for tiles. An element made in a template room waits unset-up for a copy of
// the room to be entered.
#include "layer/layer.h"
#include "layer/layer_internal.h"
#include "platform/console.h"
#include "runner/room.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// The target room's element of the id in argument 0 when it has the kind.
CLayerElement* ElementOfKind(Args args, LayerElementKind kind) {
  // With no target room there is nothing to search, and the caller gets the same null as for an
  // unknown id.
  CRoom* room = Layer_GetTargetRoom();
  if (!room) return nullptr;
  CLayerElement* e = Layer_FindElementById(room, KXGId(args, 0), nullptr);
  // The kind test is what makes the static_casts in Background, Sprite and Tile valid. An element
  // of another family comes back as null, so callers can't tell it from a missing one: a tile's id
  // given to a sprite setter changes nothing.
  return e && e->kind == kind ? e : nullptr;
}

// A background without its settings counts as absent.
CLayerBackgroundData* Background(Args args) {
  // A null pointer stays null through the cast, so the one test below covers a missing element and
  // one of another kind.
  auto* e = static_cast<CLayerBackgroundElement*>(ElementOfKind(args, LAYER_ELEMENT_BACKGROUND));
  // The settings are handed out, not the element. In the background setters and getters further
  // down, e is therefore a CLayerBackgroundData, while in the sprite and tile ones it is the
  // element itself.
  return e ? e->data : nullptr;
}

// Returns null for a missing element or one of another kind. The pointer is good only until the
// element is destroyed, so the routines below read their other arguments before they call this.
CLayerSpriteElement* Sprite(Args args) {
  return static_cast<CLayerSpriteElement*>(ElementOfKind(args, LAYER_ELEMENT_SPRITE));
}

// Follows the same rule as Sprite: null means absent or of another kind, and the caller has to
// test it before touching a field.
CLayerTileElement* Tile(Args args) { return static_cast<CLayerTileElement*>(ElementOfKind(args, LAYER_ELEMENT_TILE)); }

// Writes the result only on a match. On null or another kind the caller's preset stands, so a
// caller must have preset its absent value first; both callers here preset -1.
void IdIfKind(RValue& result, const CLayerElement* e, LayerElementKind kind) {
  if (e && e->kind == kind) RValue_SetReal(&result, e->id);
}

// The exists built-ins with a layer: the first element of the id on it, of the kind.
void ExistsOnLayer(RValue& result, Args args, LayerElementKind kind) {
  // The id is read before the layer is looked up, because reading an argument may run code of the
  // game and a layer pointer fetched earlier might not outlive it.
  int32_t id = KXGId(args, 1);
  CLayer* layer = LayerArg_Layer(Layer_GetTargetRoom(), args, 0);
  // The kind is tested on the first match alone; the walk does not go on to a later element. If a
  // tile and a sprite on the layer shared an id and the tile stood first, the sprite test would
  // leave the preset 0.
  const CLayerElement* e = layer ? Layer_FirstElementWithId(layer, id) : nullptr;
  if (e && e->kind == kind) RValue_SetReal(&result, 1);
}

// A new element's set-up runs only in the current room.
double AddToLayer(CRoom* room, CLayer* layer, CLayerElement* e) {
  // The target room can be another room than the running one, so the two pointers are compared to
  // choose whether set-up runs. The value returned here is what the create built-ins answer to the
  // script.
  return Layer_AddElement(room, layer, e, room == g_RunRoom);
}

// A colour given as a real, truncated as the integer readers truncate.
int32_t TruncatedFloat(Args args, int32_t i) {
  // The temporary serves as an argument list of one: its address is passed as the list and index 0
  // is read back from it. A script value of 255.9 thus ends as 255.
  RValue f;
  RValue_SetReal(&f, KXGF(args, i));
  return KXGI32(&f, 0);
}

// The setters and getters of one field: a setter presets -1, reads its value v with read
// (before the element is looked up: the reading may run code of the game, which may destroy
// the element) and acts on the element found by find; a getter presets -1, then after the
// count check its absent value.
#define ELEMENT_SETTER(routine, countName, find, read, statement)                 \
  void routine(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) { \
    LayerArg_Preset(result, -1);                                                  \
    if (!LayerArg_CountIs(argc, 2, countName "() - wrong number of arguments")) return; \
    auto v = read(args, 1);                                                       \
    if (auto* e = find(args)) statement;                                          \
  }
// The result is written up to three times, and the last write wins: -1, then the absent value,
// then the field. For layer_background_get_xscale a wrong count leaves -1, a missing element gives
// 1, and a found one gives its scale. The countName must be a string literal, since it is joined
// to the message by adjacency, and the expression has to call the element e.
#define ELEMENT_GETTER(routine, countName, find, absent, expression)               \
  void routine(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) { \
    LayerArg_Preset(result, -1);                                                  \
    if (!LayerArg_CountIs(argc, 1, countName "() - wrong number of arguments")) return; \
    RValue_SetReal(&result, absent);                                              \
    if (const auto* e = find(args)) RValue_SetReal(&result, (expression));        \
  }

// --- background elements ---------------------------------------------------------------------

// Editor-made backgrounds carry their layer's name; the walk looks at the first of that name.
void F_BackgroundGetId(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The answer stays -1 for a wrong count, a missing layer, a layer without a name, and a first
  // match that is no background.
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 1, "layer_background_get_id() - wrong number of arguments")) return;
  CLayer* layer = LayerArg_Layer(Layer_GetTargetRoom(), args, 0);
  // This relies on BuildBackground giving the element the very name of its layer. BuildTilemap
  // does the same for tilemaps, so the kind has to be tested before the id is given out.
  // F_BackgroundCreate sets no name on its element, so a background made by script is not what
  // this lookup is for.
  if (layer && layer->name) IdIfKind(result, Layer_FirstElementNamed(layer, layer->name), LAYER_ELEMENT_BACKGROUND);
}

// Argument 0 is the layer and argument 1 the element id. The preset is 0 and not -1, so a wrong
// count also reads as "does not exist".
void F_BackgroundExists(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, 0);
  if (LayerArg_CountIs(argc, 2, "layer_background_exists() - wrong number of arguments"))
    ExistsOnLayer(result, args, LAYER_ELEMENT_BACKGROUND);
}

void F_BackgroundCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 2, "layer_background_create() - wrong number of arguments")) return;
  // Read ahead of the layer lookup, so that no layer pointer is held while an argument's reading
  // may run code of the game.
  int32_t sprite = KXGId(args, 1);
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg_Layer(room, args, 0);
  // Nothing has been allocated yet, so leaving here needs no clean-up, and the result keeps its
  // -1.
  if (!layer) return VM_ErrorText("layer_background_create() - could not find specified layer in current room");
  auto* e = Layer_AllocElement<CLayerBackgroundElement>();
  // The settings have to be in place before the element joins the layer. Without them Background
  // would treat the element as absent, and CopyElement would leave it out of every copy of the
  // room.
  e->data = new CLayerBackgroundData;
  e->data->sprite = sprite;
  RValue_SetReal(&result, AddToLayer(room, layer, e));
}

// The family matters only for the error text. The shared helper does not test the kind, so this
// built-in given the id of a sprite element removes that sprite.
void F_BackgroundDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_DestroyElement(result, argc, args, "layer_background_destroy() - wrong number of arguments");
}

// The type of v is whatever the named reader returns, so the reader chosen in each line decides
// how a script value is converted. The answer is -1 whether or not the element was found, so a
// script can't learn from it if the change was made. The fields belong to the element's own
// settings block; CopyElement makes a new one for each copy, which is why a change in a live room
// does not reach the template.
ELEMENT_SETTER(F_BackgroundVisible, "layer_background_visible", Background, KXGB, e->visible = v)
ELEMENT_SETTER(F_BackgroundHTiled, "layer_background_htiled", Background, KXGB, e->htiled = v)
ELEMENT_SETTER(F_BackgroundVTiled, "layer_background_vtiled", Background, KXGB, e->vtiled = v)
ELEMENT_SETTER(F_BackgroundStretch, "layer_background_stretch", Background, KXGB, e->stretch = v)
ELEMENT_SETTER(F_BackgroundXScale, "layer_background_xscale", Background, KXGF, e->xscale = v)
ELEMENT_SETTER(F_BackgroundYScale, "layer_background_yscale", Background, KXGF, e->yscale = v)
ELEMENT_SETTER(F_BackgroundBlend, "layer_background_blend", Background, KXGI32, e->blend = v)
ELEMENT_SETTER(F_BackgroundAlpha, "layer_background_alpha", Background, KXGF, e->alpha = v)
ELEMENT_SETTER(F_BackgroundIndex, "layer_background_index", Background, KXGF, e->index = v)
ELEMENT_SETTER(F_BackgroundSpeed, "layer_background_speed", Background, KXGF, e->speed = v)
// layer_background_change and layer_background_sprite: one routine, one message.
ELEMENT_SETTER(F_BackgroundSprite, "layer_background_sprite", Background, KXGI32, e->sprite = v)

ELEMENT_GETTER(F_BackgroundGetVisible, "layer_background_get_visible", Background, 1, e->visible ? 1 : 0)
ELEMENT_GETTER(F_BackgroundGetSprite, "layer_background_get_sprite", Background, -1, e->sprite)
ELEMENT_GETTER(F_BackgroundGetHTiled, "layer_background_get_htiled", Background, 0, e->htiled ? 1 : 0)
ELEMENT_GETTER(F_BackgroundGetVTiled, "layer_background_get_vtiled", Background, 0, e->vtiled ? 1 : 0)
ELEMENT_GETTER(F_BackgroundGetXScale, "layer_background_get_xscale", Background, 1, e->xscale)
ELEMENT_GETTER(F_BackgroundGetYScale, "layer_background_get_yscale", Background, 1, e->yscale)
ELEMENT_GETTER(F_BackgroundGetStretch, "layer_background_get_stretch", Background, 0, e->stretch ? 1 : 0)
ELEMENT_GETTER(F_BackgroundGetBlend, "layer_background_get_blend", Background, 0, e->blend)
ELEMENT_GETTER(F_BackgroundGetAlpha, "layer_background_get_alpha", Background, 0, e->alpha)
ELEMENT_GETTER(F_BackgroundGetIndex, "layer_background_get_index", Background, -1, e->index)
ELEMENT_GETTER(F_BackgroundGetSpeed, "layer_background_get_speed", Background, 0, e->speed)

const BuiltinRow kBackgroundRows[] = {
    {"layer_background_get_id", F_BackgroundGetId, 1},
    {"layer_background_exists", F_BackgroundExists, 2},
    {"layer_background_create", F_BackgroundCreate, 2},
    {"layer_background_destroy", F_BackgroundDestroy, 1},
    {"layer_background_visible", F_BackgroundVisible, 2},
    {"layer_background_htiled", F_BackgroundHTiled, 2},
    {"layer_background_vtiled", F_BackgroundVTiled, 2},
    {"layer_background_xscale", F_BackgroundXScale, 2},
    {"layer_background_yscale", F_BackgroundYScale, 2},
    {"layer_background_stretch", F_BackgroundStretch, 2},
    {"layer_background_blend", F_BackgroundBlend, 2},
    {"layer_background_alpha", F_BackgroundAlpha, 2},
    {"layer_background_index", F_BackgroundIndex, 2},
    {"layer_background_speed", F_BackgroundSpeed, 2},
    {"layer_background_sprite", F_BackgroundSprite, 2},
    {"layer_background_change", F_BackgroundSprite, 2},
    {"layer_background_get_visible", F_BackgroundGetVisible, 1},
    {"layer_background_get_sprite", F_BackgroundGetSprite, 1},
    {"layer_background_get_htiled", F_BackgroundGetHTiled, 1},
    {"layer_background_get_vtiled", F_BackgroundGetVTiled, 1},
    {"layer_background_get_xscale", F_BackgroundGetXScale, 1},
    {"layer_background_get_yscale", F_BackgroundGetYScale, 1},
    {"layer_background_get_stretch", F_BackgroundGetStretch, 1},
    {"layer_background_get_blend", F_BackgroundGetBlend, 1},
    {"layer_background_get_alpha", F_BackgroundGetAlpha, 1},
    {"layer_background_get_index", F_BackgroundGetIndex, 1},
    {"layer_background_get_speed", F_BackgroundGetSpeed, 1},
};

// --- sprite elements -------------------------------------------------------------------------

// Found by their own names: script-made sprite elements have none.
void F_SpriteGetId(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The answer stays -1 when the layer is missing, when no element has the name, or when the first
  // one with it is not a sprite.
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 2, "layer_sprite_get_id() - wrong number of arguments")) return;
  // Sprites and sequences of an asset layer both take names from the file. The search stops at the
  // first element with the name, so a sequence standing ahead of a sprite of the same name makes
  // the answer -1.
  if (CLayer* layer = LayerArg_Layer(Layer_GetTargetRoom(), args, 0))
    IdIfKind(result, Layer_FirstElementNamed(layer, KXGS(args, 1)), LAYER_ELEMENT_SPRITE);
}

// As with backgrounds, the layer comes first and the id second, and a wrong count leaves 0.
void F_SpriteExists(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, 0);
  if (LayerArg_CountIs(argc, 2, "layer_sprite_exists() - wrong number of arguments"))
    ExistsOnLayer(result, args, LAYER_ELEMENT_SPRITE);
}

void F_SpriteCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 4, "layer_sprite_create() - wrong number of arguments")) return;
  // Position and sprite are read before the room and the layer are fetched, so code run by the
  // reading can't invalidate a layer already in hand.
  float x = KXGF(args, 1), y = KXGF(args, 2);
  int32_t sprite = KXGId(args, 3);
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg_Layer(room, args, 0);
  // The result stays -1, and no element has been taken from the pool at this point.
  if (!layer) return VM_ErrorText("layer_sprite_create() - could not find specified layer in current room\n");
  auto* e = Layer_AllocElement<CLayerSpriteElement>();
  // The position and the sprite are filled in before AddToLayer, because in the current room the
  // set-up runs as part of that call.
  e->x = x, e->y = y;
  e->sprite = sprite;
  RValue_SetReal(&result, AddToLayer(room, layer, e));
}

void F_SpriteDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_DestroyElement(result, argc, args, "layer_sprite_destroy() - wrong number of arguments");
}

// The one setter answering 0, found or not.
void F_SpriteIndex(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, 0);
  if (!LayerArg_CountIs(argc, 2, "layer_sprite_index() - wrong number of arguments")) return;
  // The frame is read before Sprite looks the element up, the same order that ELEMENT_SETTER
  // keeps.
  float frame = KXGF(args, 1);
  // The frame goes through SetFrame and is not stored straight into index. A sprite element also
  // holds head_position, and BuildSprite and CopyElement likewise give the two the same starting
  // value.
  if (CLayerSpriteElement* e = Sprite(args)) e->SetFrame(frame);
}

// The frame and the playhead stay: the next update wraps a frame the new sprite lacks.
ELEMENT_SETTER(F_SpriteChange, "layer_sprite_change", Sprite, KXGI32, e->sprite = v)
ELEMENT_SETTER(F_SpriteSpeed, "layer_sprite_speed", Sprite, KXGF, e->speed = v)
ELEMENT_SETTER(F_SpriteXScale, "layer_sprite_xscale", Sprite, KXGF, e->xscale = v)
ELEMENT_SETTER(F_SpriteYScale, "layer_sprite_yscale", Sprite, KXGF, e->yscale = v)
ELEMENT_SETTER(F_SpriteAngle, "layer_sprite_angle", Sprite, KXGF, e->angle = v)
ELEMENT_SETTER(F_SpriteBlend, "layer_sprite_blend", Sprite, KXGI32, e->blend = v)
ELEMENT_SETTER(F_SpriteAlpha, "layer_sprite_alpha", Sprite, KXGF, e->alpha = v)
ELEMENT_SETTER(F_SpriteX, "layer_sprite_x", Sprite, KXGF, e->x = v)
ELEMENT_SETTER(F_SpriteY, "layer_sprite_y", Sprite, KXGF, e->y = v)

ELEMENT_GETTER(F_SpriteGetSprite, "layer_sprite_get_sprite", Sprite, -1, e->sprite)
ELEMENT_GETTER(F_SpriteGetIndex, "layer_sprite_get_index", Sprite, -1, e->index)
ELEMENT_GETTER(F_SpriteGetSpeed, "layer_sprite_get_speed", Sprite, 0, e->speed)
ELEMENT_GETTER(F_SpriteGetXScale, "layer_sprite_get_xscale", Sprite, 1, e->xscale)
ELEMENT_GETTER(F_SpriteGetYScale, "layer_sprite_get_yscale", Sprite, 1, e->yscale)
ELEMENT_GETTER(F_SpriteGetAngle, "layer_sprite_get_angle", Sprite, 0, e->angle)
// Unlike the other blends, read back unsigned.
ELEMENT_GETTER(F_SpriteGetBlend, "layer_sprite_get_blend", Sprite, 0, (uint32_t)e->blend)
ELEMENT_GETTER(F_SpriteGetAlpha, "layer_sprite_get_alpha", Sprite, 0, e->alpha)
ELEMENT_GETTER(F_SpriteGetX, "layer_sprite_get_x", Sprite, 0, e->x)
ELEMENT_GETTER(F_SpriteGetY, "layer_sprite_get_y", Sprite, 0, e->y)

const BuiltinRow kSpriteRows[] = {
    {"layer_sprite_get_id", F_SpriteGetId, 2},
    {"layer_sprite_exists", F_SpriteExists, 2},
    {"layer_sprite_create", F_SpriteCreate, 4},
    {"layer_sprite_destroy", F_SpriteDestroy, 1},
    {"layer_sprite_change", F_SpriteChange, 2},
    {"layer_sprite_index", F_SpriteIndex, 2},
    {"layer_sprite_speed", F_SpriteSpeed, 2},
    {"layer_sprite_xscale", F_SpriteXScale, 2},
    {"layer_sprite_yscale", F_SpriteYScale, 2},
    {"layer_sprite_angle", F_SpriteAngle, 2},
    {"layer_sprite_blend", F_SpriteBlend, 2},
    {"layer_sprite_alpha", F_SpriteAlpha, 2},
    {"layer_sprite_x", F_SpriteX, 2},
    {"layer_sprite_y", F_SpriteY, 2},
    {"layer_sprite_get_sprite", F_SpriteGetSprite, 1},
    {"layer_sprite_get_index", F_SpriteGetIndex, 1},
    {"layer_sprite_get_speed", F_SpriteGetSpeed, 1},
    {"layer_sprite_get_xscale", F_SpriteGetXScale, 1},
    {"layer_sprite_get_yscale", F_SpriteGetYScale, 1},
    {"layer_sprite_get_angle", F_SpriteGetAngle, 1},
    {"layer_sprite_get_blend", F_SpriteGetBlend, 1},
    {"layer_sprite_get_alpha", F_SpriteGetAlpha, 1},
    {"layer_sprite_get_x", F_SpriteGetX, 1},
    {"layer_sprite_get_y", F_SpriteGetY, 1},
};

// --- tile elements ---------------------------------------------------------------------------

// Most tile built-ins quote their own name in the count message.
#define QUOTED(name) "\"" name "\""

// With a layer: the first element of the id on it, a tile; with the id alone: any element.
void F_TileExists(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  // The preset 0 answers a wrong count as well as an absent element.
  LayerArg_Preset(result, 0);
  // This routine checks its count by hand, since LayerArg_CountIs accepts only a single number.
  if (argc != 1 && argc != 2) return VM_ErrorText("layer_tile_exists() - takes one or two parameters");
  // The meaning of argument 0 depends on the count: with two arguments it is the layer and the id
  // is argument 1, with one argument it is the id itself.
  if (argc == 2) return ExistsOnLayer(result, args, LAYER_ELEMENT_TILE);
  CRoom* room = Layer_GetTargetRoom();
  // No kind is tested on this path. For the id of a background, the form with one argument answers
  // 1, while the form with two answers 0 even when given the right layer.
  if (room && Layer_FindElementById(room, KXGId(args, 0), nullptr)) RValue_SetReal(&result, 1);
}

void F_TileCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 8, "layer_tile_create() - wrong number of arguments")) return;
  // All seven values are read before the layer is looked up, for the same reason as in the other
  // create built-ins.
  float x = KXGF(args, 1), y = KXGF(args, 2);
  int32_t sprite = KXGId(args, 3);
  int32_t left = KXGI32(args, 4), top = KXGI32(args, 5), width = KXGI32(args, 6), height = KXGI32(args, 7);
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg_Layer(room, args, 0);
  // The cast to void lets the call stand in the return of a void routine. The script carries on
  // after this line with -1 as its answer, where the background and sprite versions raise an
  // error.
  if (!layer) return (void)g_pReleaseConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
  auto* e = Layer_AllocElement<CLayerTileElement>();
  e->x = x, e->y = y;
  e->sprite = sprite;
  e->left = left, e->top = top;
  e->width = width, e->height = height;
  // BuildTile sets the same flag for tiles that come from the file, so both kinds of tile start
  // out visible.
  e->visible = true;
  RValue_SetReal(&result, AddToLayer(room, layer, e));
}

void F_TileDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_DestroyElement(result, argc, args, "layer_tile_destroy() - wrong number of arguments");
}

void F_TileRegion(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 5, "layer_tile_region() - wrong number of arguments")) return;
  // The four numbers are read before Tile finds the element, since the reading may destroy it.
  // They are then stored together or, without an element, not at all.
  int32_t left = KXGI32(args, 1), top = KXGI32(args, 2), width = KXGI32(args, 3), height = KXGI32(args, 4);
  if (CLayerTileElement* e = Tile(args)) {
    e->left = left, e->top = top;
    e->width = width, e->height = height;
  }
}

// The type of the answer varies: an array of left, top, width and height for a tile, the real -1
// otherwise. A script must check for the array before it indexes the result.
void F_TileGetRegion(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  LayerArg_Preset(result, -1);
  if (!LayerArg_CountIs(argc, 1, "layer_tile_get_region() - wrong number of arguments")) return;
  if (const CLayerTileElement* e = Tile(args)) {
    // The values are widened to double for ReturnRealArray. Every 32-bit integer fits a double
    // exactly, so none of them is rounded.
    const double region[] = {(double)e->left, (double)e->top, (double)e->width, (double)e->height};
    ReturnRealArray(result, 4, region);
  }
}

// QUOTED puts the quotes inside the literal, so the message reads "layer_tile_x"() - wrong number
// of arguments, with the parentheses after the closing quote. Visibility is read as a number and
// compared with zero, so 0.4 and -1 both show the tile. The blend goes through TruncatedFloat,
// where the other families read an integer directly.
ELEMENT_SETTER(F_TileChange, QUOTED("layer_tile_change"), Tile, KXGI32, e->sprite = v)
ELEMENT_SETTER(F_TileXScale, QUOTED("layer_tile_xscale"), Tile, KXGF, e->xscale = v)
ELEMENT_SETTER(F_TileYScale, QUOTED("layer_tile_yscale"), Tile, KXGF, e->yscale = v)
ELEMENT_SETTER(F_TileBlend, QUOTED("layer_tile_blend"), Tile, TruncatedFloat, e->blend = v)
ELEMENT_SETTER(F_TileAlpha, QUOTED("layer_tile_alpha"), Tile, KXGF, e->alpha = v)
ELEMENT_SETTER(F_TileX, QUOTED("layer_tile_x"), Tile, KXGF, e->x = v)
ELEMENT_SETTER(F_TileY, QUOTED("layer_tile_y"), Tile, KXGF, e->y = v)
ELEMENT_SETTER(F_TileVisible, QUOTED("layer_tile_visible"), Tile, KXGF, e->visible = v != 0.0f)

ELEMENT_GETTER(F_TileGetSprite, QUOTED("layer_tile_get_sprite"), Tile, -1, e->sprite)
ELEMENT_GETTER(F_TileGetXScale, QUOTED("layer_tile_get_xscale"), Tile, 1, e->xscale)
ELEMENT_GETTER(F_TileGetYScale, QUOTED("layer_tile_get_yscale"), Tile, 1, e->yscale)
ELEMENT_GETTER(F_TileGetBlend, QUOTED("layer_tile_get_blend"), Tile, 0, e->blend)
ELEMENT_GETTER(F_TileGetAlpha, QUOTED("layer_tile_get_alpha"), Tile, 0, e->alpha)
ELEMENT_GETTER(F_TileGetX, QUOTED("layer_tile_get_x"), Tile, 0, e->x)
ELEMENT_GETTER(F_TileGetY, QUOTED("layer_tile_get_y"), Tile, 0, e->y)
ELEMENT_GETTER(F_TileGetVisible, QUOTED("layer_tile_get_visible"), Tile, 0, e->visible ? 1 : 0)

#undef QUOTED
#undef ELEMENT_GETTER
#undef ELEMENT_SETTER

const BuiltinRow kTileRows[] = {
    {"layer_tile_exists", F_TileExists, 2},
    {"layer_tile_create", F_TileCreate, 8},
    {"layer_tile_destroy", F_TileDestroy, 1},
    {"layer_tile_change", F_TileChange, 2},
    {"layer_tile_xscale", F_TileXScale, 2},
    {"layer_tile_yscale", F_TileYScale, 2},
    {"layer_tile_blend", F_TileBlend, 2},
    {"layer_tile_alpha", F_TileAlpha, 2},
    {"layer_tile_x", F_TileX, 2},
    {"layer_tile_y", F_TileY, 2},
    {"layer_tile_region", F_TileRegion, 5},
    {"layer_tile_visible", F_TileVisible, 2},
    {"layer_tile_get_sprite", F_TileGetSprite, 1},
    {"layer_tile_get_xscale", F_TileGetXScale, 1},
    {"layer_tile_get_yscale", F_TileGetYScale, 1},
    {"layer_tile_get_blend", F_TileGetBlend, 1},
    {"layer_tile_get_alpha", F_TileGetAlpha, 1},
    {"layer_tile_get_x", F_TileGetX, 1},
    {"layer_tile_get_y", F_TileGetY, 1},
    {"layer_tile_get_region", F_TileGetRegion, 1},
    {"layer_tile_get_visible", F_TileGetVisible, 1},
};

}  // namespace

// The routines and row arrays sit in an unnamed namespace, so these three functions are their only
// way into the built-in table. A row's count is separate from the one its routine checks, and a
// change of arguments must be made in both. F_TileExists shows the difference: its row says 2,
// while the routine takes 1 or 2.
void LayerElement_AddBackgroundBuiltins() { BuiltinTable_AddRows(kBackgroundRows); }
void LayerElement_AddSpriteBuiltins() { BuiltinTable_AddRows(kSpriteRows); }
void LayerElement_AddTileBuiltins() { BuiltinTable_AddRows(kTileRows); }
