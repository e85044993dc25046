// The layer block of a saved game: a layer's fields, then its backgrounds, tilemaps, sprites
// and tiles (instance, particle-system and sequence elements are not kept).
//
// A block is outside input: every count, and each tilemap's cell count in 64 bits, is
// checked against the bytes left before anything is allocated, and a layer is linked into
// its room only once its whole block has been read.
#include <vector>

#include "buffer/buffer.h"
#include "layer/layer.h"
#include "layer/layer_internal.h"
#include "platform/memory.h"
#include "runner/room.h"
#include "value/args.h"

namespace {

const char* const kTag = "Files/Room/Room_Layers";

// The smallest record of each kind in bytes (alignment only adds to them): a count that
// claims more records than these fit into the bytes left is refused.
constexpr int64_t kWord = 4;
constexpr int64_t kBackgroundRecordBytes = 13 * kWord;
constexpr int64_t kTilemapRecordBytes = 7 * kWord + 1;  // seven words and at least a name's zero
constexpr int64_t kSpriteRecordBytes = 10 * kWord;
constexpr int64_t kTileRecordBytes = 13 * kWord;

void WriteBool(IBuffer* b, bool v) { Buffer_WriteI32(b, v ? 1 : 0); }

// An object (a method) cannot be saved: it comes back as no script.
int32_t SavedScript(const RValue& script) {
  return RValue_Kind(&script) == VALUE_OBJECT ? -1 : KXGI32(const_cast<RValue*>(&script), 0);
}

template <typename T>
const T* As(const CLayerElement* e) {
  return static_cast<const T*>(e);
}

void WriteBackground(IBuffer* b, const CLayerBackgroundData& d) {
  WriteBool(b, d.visible);
  WriteBool(b, d.foreground);
  Buffer_WriteI32(b, d.sprite);
  WriteBool(b, d.htiled);
  WriteBool(b, d.vtiled);
  Buffer_WriteF32(b, d.xscale);
  Buffer_WriteF32(b, d.yscale);
  WriteBool(b, d.stretch);
  Buffer_WriteI32(b, d.blend);
  Buffer_WriteF32(b, d.alpha);
  Buffer_WriteF32(b, d.index);
  Buffer_WriteF32(b, d.speed);
  Buffer_WriteI32(b, d.speed_type);
}

void WriteTilemap(IBuffer* b, const CLayerTilemapElement* t) {
  Buffer_WriteI32(b, t->tileset);
  b->WriteString(t->name);
  Buffer_WriteF32(b, t->x);
  Buffer_WriteF32(b, t->y);
  Buffer_WriteI32(b, t->width);
  Buffer_WriteI32(b, t->height);
  Buffer_WriteF32(b, t->frame);
  uint64_t cells = t->width > 0 && t->height > 0 ? (uint64_t)t->width * (uint64_t)t->height : 0;
  for (uint64_t i = 0; i < cells; ++i) Buffer_WriteU32(b, t->cells ? t->cells[i] : 0);
  Buffer_WriteU32(b, t->mask);
}

void WriteSprite(IBuffer* b, const CLayerSpriteElement* s) {
  Buffer_WriteI32(b, s->sprite);
  Buffer_WriteF32(b, s->speed);
  Buffer_WriteI32(b, s->speed_type);
  Buffer_WriteF32(b, s->xscale);
  Buffer_WriteF32(b, s->yscale);
  Buffer_WriteF32(b, s->angle);
  Buffer_WriteU32(b, (uint32_t)s->blend);
  Buffer_WriteF32(b, s->alpha);
  Buffer_WriteF32(b, s->x);
  Buffer_WriteF32(b, s->y);
}

void WriteTile(IBuffer* b, const CLayerTileElement* t) {
  WriteBool(b, t->visible);
  Buffer_WriteI32(b, t->sprite);
  Buffer_WriteF32(b, t->x);
  Buffer_WriteF32(b, t->y);
  Buffer_WriteI32(b, t->width);
  Buffer_WriteI32(b, t->height);
  Buffer_WriteF32(b, t->xscale);
  Buffer_WriteF32(b, t->yscale);
  Buffer_WriteF32(b, t->spare);
  Buffer_WriteU32(b, (uint32_t)t->blend);
  Buffer_WriteF32(b, t->alpha);
  Buffer_WriteI32(b, t->left);
  Buffer_WriteI32(b, t->top);
}

// A background without its settings record has nothing to save.
bool Saved(const CLayerElement* e, int32_t kind) {
  if (e->kind != kind) return false;
  return kind != LAYER_ELEMENT_BACKGROUND || As<CLayerBackgroundElement>(e)->data;
}

void WriteGroup(IBuffer* b, const CLayer* layer, int32_t kind) {
  int32_t count = 0;
  for (const CLayerElement* e = layer->elements.first; e; e = e->next) count += Saved(e, kind);
  Buffer_WriteI32(b, count);
  for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
    if (!Saved(e, kind)) continue;
    switch (kind) {
      case LAYER_ELEMENT_BACKGROUND: WriteBackground(b, *As<CLayerBackgroundElement>(e)->data); break;
      case LAYER_ELEMENT_TILEMAP: WriteTilemap(b, As<CLayerTilemapElement>(e)); break;
      case LAYER_ELEMENT_SPRITE: WriteSprite(b, As<CLayerSpriteElement>(e)); break;
      default: WriteTile(b, As<CLayerTileElement>(e)); break;
    }
  }
}

// --- reading ---

CLayerElement* ReadBackground(BufferReader& r) {
  auto* e = Layer_AllocElement<CLayerBackgroundElement>();
  auto* d = e->data = new CLayerBackgroundData;
  d->visible = r.I32() != 0;
  d->foreground = r.I32() != 0;
  d->sprite = r.I32();
  d->htiled = r.I32() != 0;
  d->vtiled = r.I32() != 0;
  d->xscale = r.F32();
  d->yscale = r.F32();
  d->stretch = r.I32() != 0;
  d->blend = r.I32();
  d->alpha = r.F32();
  d->index = r.F32();
  d->speed = r.F32();
  d->speed_type = r.I32();
  return e;
}

CLayerElement* ReadTilemap(BufferReader& r) {
  auto* e = Layer_AllocElement<CLayerTilemapElement>();
  e->tileset = r.I32();
  e->name = r.Text();
  e->ownsName = e->name != nullptr;
  e->x = r.F32();
  e->y = r.F32();
  e->width = r.I32();
  e->height = r.I32();
  e->frame = r.F32();
  // The cells and the mask word must fit into what is left.
  if (e->width < 0 || e->height < 0) r.ok = false;
  uint64_t cells = r.ok ? (uint64_t)e->width * (uint64_t)e->height : 0;
  if (r.ok && (cells + 1) > (uint64_t)(r.BytesLeft() / kWord)) r.ok = false;
  if (r.ok && cells) {
    e->cells = (uint32_t*)MemoryManager::Alloc(cells * sizeof(uint32_t), kTag, __LINE__, false);
    e->ownsCells = true;
    for (uint64_t i = 0; i < cells; ++i) e->cells[i] = r.U32();
  }
  e->mask = r.U32();
  return e;
}

CLayerElement* ReadSprite(BufferReader& r) {
  auto* e = Layer_AllocElement<CLayerSpriteElement>();
  e->sprite = r.I32();
  e->speed = r.F32();
  e->speed_type = r.I32();
  e->xscale = r.F32();
  e->yscale = r.F32();
  e->angle = r.F32();
  e->blend = r.I32();
  e->alpha = r.F32();
  e->x = r.F32();
  e->y = r.F32();
  return e;
}

CLayerElement* ReadTile(BufferReader& r) {
  auto* e = Layer_AllocElement<CLayerTileElement>();
  e->visible = r.I32() != 0;
  e->sprite = r.I32();
  e->x = r.F32();
  e->y = r.F32();
  e->width = r.I32();
  e->height = r.I32();
  e->xscale = r.F32();
  e->yscale = r.F32();
  e->spare = r.F32();
  e->blend = (int32_t)r.U32();
  e->alpha = r.F32();
  e->left = r.I32();
  e->top = r.I32();
  return e;
}

// Reads a count and that many records into elements; false when the count cannot fit.
bool ReadGroup(BufferReader& r, int64_t recordBytes, CLayerElement* (*read)(BufferReader&),
               std::vector<CLayerElement*>* elements) {
  int32_t count = r.I32();
  if (!r.ok || count < 0 || count > r.BytesLeft() / recordBytes) return false;
  for (int32_t i = 0; i < count && r.ok; ++i) elements->push_back(read(r));
  return r.ok;
}

void SetScript(CLayer* layer, int32_t script, void (*set)(CLayer*, const RValue*)) {
  RValue v;
  RValue_SetReal(&v, script);
  set(layer, &v);
}

}  // namespace

void Layer_WriteToBuffer(CLayer* layer, IBuffer* buffer) {
  if (!layer || !buffer) return;
  Buffer_WriteI32(buffer, layer->id);
  buffer->WriteString(layer->name);
  Buffer_WriteI32(buffer, layer->depth);
  Buffer_WriteF32(buffer, layer->x);
  Buffer_WriteF32(buffer, layer->y);
  Buffer_WriteF32(buffer, layer->hspeed);
  Buffer_WriteF32(buffer, layer->vspeed);
  WriteBool(buffer, layer->visible);
  WriteBool(buffer, layer->managed);
  Buffer_WriteI32(buffer, SavedScript(layer->scriptBegin));
  Buffer_WriteI32(buffer, SavedScript(layer->scriptEnd));
  Buffer_WriteI32(buffer, layer->shader);
  for (int32_t kind : {LAYER_ELEMENT_BACKGROUND, LAYER_ELEMENT_TILEMAP, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILE})
    WriteGroup(buffer, layer, kind);
}

bool Layer_ReadFromBuffer(CRoom* room, IBuffer* buffer) {
  if (!buffer) return false;
  BufferReader r{buffer};
  CLayer* layer = Layer_AllocLayer();
  layer->id = r.I32();
  layer->name = r.Text();
  layer->ownsName = layer->name != nullptr;
  layer->depth = r.I32();
  layer->x = r.F32();
  layer->y = r.F32();
  layer->hspeed = r.F32();
  layer->vspeed = r.F32();
  layer->visible = r.I32() != 0;
  layer->managed = r.I32() != 0;
  int32_t begin = r.I32(), end = r.I32();
  layer->shader = r.I32();
  std::vector<CLayerElement*> elements;
  bool ok = r.ok && ReadGroup(r, kBackgroundRecordBytes, ReadBackground, &elements) &&
            ReadGroup(r, kTilemapRecordBytes, ReadTilemap, &elements) &&
            ReadGroup(r, kSpriteRecordBytes, ReadSprite, &elements) &&
            ReadGroup(r, kTileRecordBytes, ReadTile, &elements);
  // Two layers under one id would leave the layer map naming only one of them.
  if (ok && room && Layer_FindById(room, layer->id)) ok = false;
  if (!ok || !room) {
    for (CLayerElement* e : elements) Layer_FreeElement(e);
    Layer_Free(layer);
    return ok;
  }
  SetScript(layer, begin, Layer_SetBeginScript);
  SetScript(layer, end, Layer_SetEndScript);
  Room_InsertLayer(room, layer);
  // Each goes to the front: the groups come back reversed, tiles first.
  for (CLayerElement* e : elements) Layer_AddElement(room, layer, e, room == g_RunRoom);
  return true;
}
