// The layer lists of the ROOM chunk made into a template's layers, the live copies made
// from templates, and the element set-up when a room is entered and left. The reader trusts
// a list only after Room_CheckLayers has passed it.
#include <cstring>

#include "instance/instance.h"
#include "layer/layer.h"
#include "layer/layer_draw.h"
#include "layer/layer_internal.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/room.h"
#include "value/game_data.h"

namespace {

const char* const kTag = "Files/Room/Room_Layers";

// Layer types of the file (not element kinds).
enum : uint32_t { kLayerTypeBackground = 1, kLayerTypeInstances = 2, kLayerTypeAssets = 3, kLayerTypeTiles = 4 };

// Entry sizes in bytes.
constexpr uint32_t kLayerCommonBytes = 36;
// The sizes match what the builders read. Here 36 + 40 gives 76 bytes, and the last field
// BuildBackground reads is the word at 72. A new field needs the size raised too, or the range
// checks no longer cover it.
constexpr uint32_t kBackgroundLayerBytes = kLayerCommonBytes + 10 * 4;
constexpr uint32_t kInstancesLayerBytes = kLayerCommonBytes + 4;
constexpr uint32_t kAssetsLayerBytes = kLayerCommonBytes + 3 * 4;
constexpr uint32_t kTilesLayerBytes = kLayerCommonBytes + 3 * 4;
constexpr uint32_t kTileEntryBytes = 12 * 4;
constexpr uint32_t kSpriteEntryBytes = 11 * 4;
constexpr uint32_t kSequenceEntryBytes = 11 * 4;

uint32_t U32(uint32_t at) { return GameData_U32(at); }
int32_t I32(uint32_t at) { return (int32_t)GameData_U32(at); }
float F32(uint32_t at) {
  // The bits are copied with memcpy, since reading an integer through a float pointer is undefined
  // in C++.
  uint32_t v = GameData_U32(at);
  float f;
  memcpy(&f, &v, 4);
  return f;
}
const char* Text(uint32_t at) {
  uint32_t offset = U32(at);
  // Offset 0 means no text. Otherwise the pointer leads into the loaded file, so such names are
  // not owned and must not be freed.
  return offset ? (const char*)(g_GameData.base + offset) : nullptr;
}
// A list is a count word followed by one offset per entry, so entry 2 is read at list + 12.
uint32_t Item(uint32_t list, uint32_t i) { return U32(list + 4 + 4 * i); }

bool CheckText(uint32_t at) {
  const char* text;
  return GameData_String(U32(at), &text);
}

// A list of entries that each begin with a name.
bool CheckNamedList(uint32_t list, uint32_t itemBytes, const char* what) {
  uint32_t n;
  if (!Room_CheckList(list, itemBytes, what, &n)) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (!CheckText(Item(list, i))) return false;
  return true;
}

bool CheckLayer(uint32_t at) {
  // The range test comes first, since the reads after it rely on the 36 common bytes being there.
  if (!GameData_HasRange(at, kLayerCommonBytes) || !CheckText(at)) return false;
  uint32_t n;
  switch (U32(at + 8)) {
    case kLayerTypeBackground:
      if (!GameData_HasRange(at, kBackgroundLayerBytes)) return GameFile_Fail("a background layer lies outside the file");
      return true;
    case kLayerTypeInstances:
      if (!GameData_HasRange(at, kInstancesLayerBytes)) return GameFile_Fail("an instance layer lies outside the file");
      n = U32(at + kLayerCommonBytes);
      // Dividing the space left avoids multiplying n by 4, which could wrap in 32 bits. With 100
      // bytes left, at most 25 ids pass. The subtraction can't go below zero after the range test
      // above.
      if (n > (g_GameData.size - at - kInstancesLayerBytes) / 4) return GameFile_Fail("an instance layer claims %u instances", n);
      return true;
    case kLayerTypeAssets:
      if (!GameData_HasRange(at, kAssetsLayerBytes)) return GameFile_Fail("an asset layer lies outside the file");
      // The three lists stand at 36, 40 and 44, and the first that fails ends the check. Tiles
      // have no name to test; sprites and sequences begin with one.
      return Room_CheckList(U32(at + 36), kTileEntryBytes, "layer tile", &n) &&
             CheckNamedList(U32(at + 40), kSpriteEntryBytes, "layer sprite") &&
             CheckNamedList(U32(at + 44), kSequenceEntryBytes, "layer sequence");
    case kLayerTypeTiles: {
      if (!GameData_HasRange(at, kTilesLayerBytes)) return GameFile_Fail("a tile layer lies outside the file");
      // BuildTilemap uses the cells in place as 32-bit words. They start 48 bytes into the entry,
      // a multiple of 4, so the alignment of the entry decides theirs.
      if (at % 4) return GameFile_Fail("a tile layer's cells are not word-aligned");
      int32_t width = I32(at + 40), height = I32(at + 44);
      if (width < 0 || height < 0) return GameFile_Fail("a tile layer is %d x %d cells", width, height);
      // Computed in 64 bits: 65536 x 65536 cells of 4 bytes would come to 0 in 32 bits and pass.
      // With negative sizes already refused, even two sizes of 2147483647 stay below the 64-bit
      // limit.
      uint64_t bytes = (uint64_t)width * (uint64_t)height * 4;
      if (bytes > g_GameData.size - at - kTilesLayerBytes)
        return GameFile_Fail("a tile layer's %d x %d cells lie outside the file", width, height);
      return true;
    }
    // Other types pass with only the common part checked. Room_BuildLayers reads no more than that
    // part for them and makes a layer without elements.
    default:
      return true;
  }
}

// The top byte is the alpha and the lower 24 bits the colour: 0x80FFFFFF gives blend 0xFFFFFF and
// alpha 128 / 255, about 0.5.
void SetColour(uint32_t colour, int32_t* blend, float* alpha) {
  *blend = (int32_t)(colour & 0xFFFFFF);
  *alpha = (float)(colour >> 24) / 255.0f;
}

// Template elements take new ids and are never set up.
void AddTemplateElement(CRoom* room, CLayer* layer, CLayerElement* e) {
  // The id drawn here is kept by the copies, so an element has the same id in the template and in
  // a live room.
  e->id = Layer_NewElementId();
  Layer_LinkElement(room, layer, e, false);
}

void BuildBackground(CRoom* room, CLayer* layer, uint32_t at) {
  auto* e = Layer_AllocElement<CLayerBackgroundElement>();
  // Shares the layer's name pointer, which layer_background_get_id later matches against.
  e->name = layer->name;
  auto* d = e->data = new CLayerBackgroundData;
  d->visible = U32(at + 36) != 0;
  d->foreground = U32(at + 40) != 0;
  d->sprite = I32(at + 44);
  d->htiled = U32(at + 48) != 0;
  d->vtiled = U32(at + 52) != 0;
  d->stretch = U32(at + 56) != 0;
  SetColour(U32(at + 60), &d->blend, &d->alpha);
  d->index = F32(at + 64);
  d->speed = F32(at + 68);
  d->speed_type = I32(at + 72);
  AddTemplateElement(room, layer, e);
}

void BuildInstances(CRoom* room, CLayer* layer, uint32_t at) {
  uint32_t n = U32(at + 36);
  for (uint32_t k = 0; k < n; ++k) {
    auto* e = Layer_AllocElement<CLayerInstanceElement>();
    // Only the id is known at this stage. The instance itself is joined to the element later, by
    // Layer_BindInstanceElement or Layer_AddInstance.
    e->instanceId = I32(at + 40 + 4 * k);
    AddTemplateElement(room, layer, e);
  }
}

void BuildTile(CRoom* room, CLayer* layer, uint32_t at) {
  auto* e = Layer_AllocElement<CLayerTileElement>();
  e->visible = true;
  e->x = (float)I32(at), e->y = (float)I32(at + 4);
  e->sprite = I32(at + 8);
  e->left = I32(at + 12), e->top = I32(at + 16);
  e->width = I32(at + 20), e->height = I32(at + 24);
  // The two words at 28 and 32 are not read.
  e->xscale = F32(at + 36), e->yscale = F32(at + 40);
  SetColour(U32(at + 44), &e->blend, &e->alpha);
  AddTemplateElement(room, layer, e);
}

void BuildSprite(CRoom* room, CLayer* layer, uint32_t at) {
  auto* e = Layer_AllocElement<CLayerSpriteElement>();
  e->name = Text(at);
  e->sprite = I32(at + 4);
  e->x = (float)I32(at + 8), e->y = (float)I32(at + 12);
  e->xscale = F32(at + 16), e->yscale = F32(at + 20);
  SetColour(U32(at + 24), &e->blend, &e->alpha);
  e->speed = F32(at + 28);
  e->speed_type = I32(at + 32);
  // The frame and the playhead start at the same value.
  e->index = e->head_position = F32(at + 36);
  e->angle = F32(at + 40);
  AddTemplateElement(room, layer, e);
}

void BuildSequence(CRoom* room, CLayer* layer, uint32_t at) {
  auto* e = Layer_AllocElement<CLayerSequenceElement>();
  e->name = Text(at);
  e->sequence = I32(at + 4);
  e->x = (float)I32(at + 8), e->y = (float)I32(at + 12);
  e->xscale = F32(at + 16), e->yscale = F32(at + 20);
  SetColour(U32(at + 24), &e->blend, &e->alpha);
  e->speedscale = F32(at + 28);
  e->speedtype = I32(at + 32);
  e->headpos = F32(at + 36);
  e->angle = F32(at + 40);
  AddTemplateElement(room, layer, e);
}

void BuildEach(CRoom* room, CLayer* layer, uint32_t list, void (*build)(CRoom*, CLayer*, uint32_t)) {
  // An offset of 0 means the layer has no list of that sort.
  if (!list) return;
  uint32_t n = U32(list);
  for (uint32_t k = 0; k < n; ++k) build(room, layer, Item(list, k));
}

void BuildTilemap(CRoom* room, CLayer* layer, uint32_t at) {
  auto* e = Layer_AllocElement<CLayerTilemapElement>();
  e->name = layer->name;
  e->tileset = I32(at + 36);
  e->width = I32(at + 40), e->height = I32(at + 44);
  // Template cells are not copied: they point into the loaded file. CopyElement gives each live
  // tilemap cells of its own, so edits there don't reach the file.
  e->cells = (uint32_t*)(g_GameData.base + at + kTilesLayerBytes);
  AddTemplateElement(room, layer, e);
}

// A copy of one element for a live room: same id, unbound, not set up, owning its data.
template <typename T>
T* CopyOf(const CLayerElement* from) {
  // The assignment that follows overwrites the whole element, links and ownership included, so the
  // lines after it must reset whatever belongs to the source. Stale links would lead from the copy
  // into the template's list, and a shared owned name would be freed twice.
  T* copy = Layer_AllocElement<T>();
  *copy = *static_cast<const T*>(from);
  copy->initialised = false;
  copy->layer = nullptr;
  copy->next = copy->previous = nullptr;
  if (copy->ownsName) copy->name = String_Duplicate(copy->name);
  return copy;
}

CLayerElement* CopyElement(const CLayerElement* from) {
  switch (from->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
      auto* source = static_cast<const CLayerBackgroundElement*>(from);
      // A background without settings is not copied; Room_CopyLayers skips the null.
      if (!source->data) return nullptr;
      auto* e = CopyOf<CLayerBackgroundElement>(from);
      e->data = new CLayerBackgroundData(*source->data);
      return e;
    }
    case LAYER_ELEMENT_INSTANCE: {
      auto* e = CopyOf<CLayerInstanceElement>(from);
      // Layer_AddInstance takes an element with an instance as already bound, so the source's
      // pointer must not come along.
      e->instance = nullptr;
      return e;
    }
    case LAYER_ELEMENT_SPRITE: {
      auto* e = CopyOf<CLayerSpriteElement>(from);
      // Playback starts over from the stored frame, in the direction a newly made element has.
      e->head_position = e->index;
      e->head_direction = CLayerSpriteElement().head_direction;
      return e;
    }
    case LAYER_ELEMENT_TILEMAP: {
      auto* source = static_cast<const CLayerTilemapElement*>(from);
      auto* e = CopyOf<CLayerTilemapElement>(from);
      e->mask = kTileMaskDefault;
      // Cleared first, so a tilemap with a zero or negative size, or without source cells, ends
      // with null cells that it does not own.
      e->cells = nullptr;
      uint64_t cells = source->width > 0 && source->height > 0 ? (uint64_t)source->width * (uint64_t)source->height : 0;
      e->ownsCells = cells && source->cells;
      if (e->ownsCells) {
        e->cells = (uint32_t*)MemoryManager::Alloc(cells * 4, kTag, __LINE__, false);
        memcpy(e->cells, source->cells, cells * 4);
      }
      return e;
    }
    case LAYER_ELEMENT_PARTICLE:
      return CopyOf<CLayerParticleElement>(from);
    case LAYER_ELEMENT_TILE:
      return CopyOf<CLayerTileElement>(from);
    case LAYER_ELEMENT_SEQUENCE: {
      auto* e = CopyOf<CLayerSequenceElement>(from);
      e->overrides = 0;
      e->instanceIndex = -1;
      return e;
    }
    default:
      return nullptr;
  }
}

}  // namespace

bool Room_CheckLayers(uint32_t listOffset) {
  uint32_t n;
  if (!Room_CheckList(listOffset, kLayerCommonBytes, "layer", &n)) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (!CheckLayer(Item(listOffset, i))) return false;
  return true;
}

void Room_BuildLayers(CRoom* room, const uint8_t* list) {
  if (!room || !list) return;
  Layers_InitPools();
  // The readers above take offsets into the file, so the pointer is turned back into one.
  uint32_t at = GameData_OffsetOf(list);
  uint32_t n = U32(at);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t entry = Item(at, i);
    CLayer* layer = Layer_AllocLayer();
    layer->name = Text(entry);
    layer->id = I32(entry + 4);
    layer->depth = I32(entry + 12);
    layer->x = F32(entry + 16), layer->y = F32(entry + 20);
    layer->hspeed = F32(entry + 24), layer->vspeed = F32(entry + 28);
    layer->visible = U32(entry + 32) != 0;
    switch (U32(entry + 8)) {
      case kLayerTypeBackground:
        BuildBackground(room, layer, entry);
        break;
      case kLayerTypeInstances:
        BuildInstances(room, layer, entry);
        break;
      case kLayerTypeAssets:
        BuildEach(room, layer, U32(entry + 36), BuildTile);
        BuildEach(room, layer, U32(entry + 40), BuildSprite);
        BuildEach(room, layer, U32(entry + 44), BuildSequence);
        break;
      case kLayerTypeTiles:
        BuildTilemap(room, layer, entry);
        break;
      default:
        break;
    }
    // File order need not be depth order, so the layer is inserted by depth, which the search in
    // Layer_PlaceInstance depends on.
    Room_InsertLayer(room, layer);
    Layer_RaiseLoadedId(layer->id);
  }
}

void Room_CopyLayers(CRoom* live, CRoom* source) {
  if (!live || !source) return;
  // The two rooms must differ: clearing comes first and would empty the source as well.
  Room_ClearLayers(live);
  for (CLayer* from = source->firstLayer; from; from = from->next) {
    CLayer* layer = Layer_AllocLayer();
    layer->id = from->id;
    layer->depth = from->depth;
    layer->x = from->x, layer->y = from->y;
    layer->hspeed = from->hspeed, layer->vspeed = from->vspeed;
    layer->visible = from->visible;
    // Script values may be objects that the layer's collector proxy keeps alive, so they go
    // through the setters and are not copied as plain fields.
    Layer_SetBeginScript(layer, &from->scriptBegin);
    Layer_SetEndScript(layer, &from->scriptEnd);
    layer->shader = from->shader;
    layer->ownsName = from->ownsName;
    // An owned name is duplicated, so that each layer frees its own; a name from the file is
    // shared.
    layer->name = from->ownsName ? String_Duplicate(from->name) : from->name;
    for (CLayerElement* e = from->elements.first; e; e = e->next)
      if (CLayerElement* copy = CopyElement(e)) Layer_LinkElement(live, layer, copy, false);
    // The source list is already in depth order, so appending keeps that order without a search.
    Room_AppendLayer(live, layer);
  }
}

void Room_InitLayerElements(CRoom* room) {
  if (!room || !g_GameData.newFormat) return;
  // A binding may drop the instance's other element, never the one being set up: the walk
  // reads each next link after the set-up.
  for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
    for (CLayerElement* e = layer->elements.first; e; e = e->next)
      if (!e->initialised) Layer_InitElement(room, layer, e);
  // Placing comes after the elements are bound. Done earlier, it would move instances onto managed
  // layers before the layers of the room data could claim them. Those already bound are skipped by
  // their flag.
  for (CInstance* i = room->firstActive; i; i = i->roomNext) Layer_PlaceInstance(room, i);
  for (CInstance* i = room->firstDeactivated; i; i = i->roomNext) Layer_PlaceInstance(room, i);
  // Done last, once the lists hold both bound and newly placed elements.
  for (CLayer* layer = room->firstLayer; layer; layer = layer->next) Layer_MoveDeactivatedToTail(layer);
}

void Room_ResetLayerElements(CRoom* room) {
  if (!room) return;
  // The walk reads each next link after Layer_UninitElement, so undoing an element must leave it
  // in its list.
  for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
    for (CLayerElement* e = layer->elements.first; e; e = e->next) Layer_UninitElement(room, e);
  Layer_DropScriptInstance();
}
