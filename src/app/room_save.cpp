// The room block of a saved game: the room's fields, its eight backgrounds and eight views,
// its legacy tiles, its layers, then its active and its deactivated instances.
//
// The reader builds a room that is in no table yet: its instances are on its lists and the
// collector's roots only (no object list, id map, collision tree or layer), so that a save
// refused later can be dropped without a trace.
#include <cmath>

#include "app/game_save.h"
#include "buffer/buffer.h"
#include "buffer/stored_value.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "io/instance_save.h"
#include "layer/layer.h"
#include "platform/memory.h"
#include "runner/room.h"
#include "value/object_container.h"
#include "vm/error.h"

namespace {

const char* const kTag = "Files/Room/Room_Class";

constexpr int64_t kWord = 4;
constexpr int64_t kTileBlockBytes = 14 * kWord;
// No layer or instance block is shorter than this: a count that claims more than the bytes
// left can hold is damage.
constexpr int64_t kSmallestBlockBytes = 4 * kWord;

void WriteBool(IBuffer* b, bool v) { Buffer_WriteI32(b, v ? 1 : 0); }

// The float view rectangle goes out as integers truncated towards zero; what no int32 holds
// is clamped (NaN as 0).
int32_t TruncateToI32(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return (int32_t)f;
}

void WriteBackground(IBuffer* b, const RoomBackground& g) {
  WriteBool(b, g.visible);
  WriteBool(b, g.foreground);
  Buffer_WriteI32(b, g.index);
  Buffer_WriteF32(b, g.x);
  Buffer_WriteF32(b, g.y);
  WriteBool(b, g.htiled);
  WriteBool(b, g.vtiled);
  Buffer_WriteF32(b, g.hspeed);
  Buffer_WriteF32(b, g.vspeed);
  Buffer_WriteF32(b, g.xscale);
  Buffer_WriteF32(b, g.yscale);
  Buffer_WriteI32(b, g.blend);
  Buffer_WriteF32(b, g.alpha);
}

void ReadBackground(BufferReader& r, RoomBackground* g) {
  g->visible = r.I32() != 0;
  g->foreground = r.I32() != 0;
  g->index = r.I32();
  g->x = r.F32();
  g->y = r.F32();
  g->htiled = r.I32() != 0;
  g->vtiled = r.I32() != 0;
  g->hspeed = r.F32();
  g->vspeed = r.F32();
  g->xscale = r.F32();
  g->yscale = r.F32();
  g->blend = r.I32();
  g->alpha = r.F32();
}

void WriteView(IBuffer* b, const RoomView& v) {
  WriteBool(b, v.visible);
  for (float f : {v.xview, v.yview, v.wview, v.hview}) Buffer_WriteI32(b, TruncateToI32(f));
  for (int32_t i : {v.xport, v.yport, v.wport, v.hport}) Buffer_WriteI32(b, i);
  Buffer_WriteF32(b, v.angle);
  for (int32_t i : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.object, v.surfaceId, v.cameraId}) Buffer_WriteI32(b, i);
}

void ReadView(BufferReader& r, RoomView* v) {
  v->visible = r.I32() != 0;
  for (float* f : {&v->xview, &v->yview, &v->wview, &v->hview}) *f = (float)r.I32();
  for (int32_t* i : {&v->xport, &v->yport, &v->wport, &v->hport}) *i = r.I32();
  v->angle = r.F32();
  for (int32_t* i : {&v->hborder, &v->vborder, &v->hspeed, &v->vspeed, &v->object, &v->surfaceId, &v->cameraId})
    *i = r.I32();
}

void WriteTile(IBuffer* b, const CRoomTile& t) {
  Buffer_WriteF32(b, t.x);
  Buffer_WriteF32(b, t.y);
  for (int32_t i : {t.background, t.left, t.top, t.width, t.height}) Buffer_WriteI32(b, i);
  Buffer_WriteF32(b, t.depth);
  Buffer_WriteI32(b, t.id);
  Buffer_WriteF32(b, t.xscale);
  Buffer_WriteF32(b, t.yscale);
  Buffer_WriteI32(b, (int32_t)t.blend);
  Buffer_WriteF32(b, t.alpha);
  WriteBool(b, t.visible);
}

void ReadTile(BufferReader& r, CRoomTile* t) {
  t->x = r.F32();
  t->y = r.F32();
  for (int32_t* i : {&t->background, &t->left, &t->top, &t->width, &t->height}) *i = r.I32();
  t->depth = r.F32();
  t->id = r.I32();
  t->xscale = r.F32();
  t->yscale = r.F32();
  t->blend = (uint32_t)r.I32();
  t->alpha = r.F32();
  t->visible = r.I32() != 0;
}

// A count read before its items: false when negative or more than the bytes left can hold.
bool ReadCount(BufferReader& r, int64_t itemBytes, int32_t* count) {
  *count = r.I32();
  return r.ok && *count >= 0 && *count <= r.BytesLeft() / itemBytes;
}

bool ReadTiles(BufferReader& r, CRoom* room) {
  int32_t n;
  if (!ReadCount(r, kTileBlockBytes, &n)) return false;
  if (n == 0) return true;
  room->tiles = (CRoomTile*)MemoryManager::Alloc(sizeof(CRoomTile) * (uint64_t)n, kTag, __LINE__, true);
  room->tileCapacity = n;
  for (; room->tileCount < n && r.ok; ++room->tileCount) ReadTile(r, &room->tiles[room->tileCount]);
  return r.ok;
}

// The id a block starts with, the buffer left where it was.
bool PeekId(IBuffer* buffer, int32_t* id) {
  const int32_t position = buffer->m_position, phase = buffer->m_wrapPhase;
  BufferReader r{buffer};
  *id = r.I32();
  buffer->m_position = position;
  buffer->m_wrapPhase = phase;
  return r.ok;
}

// One instance block into an instance of the internal object on the room's lists: the one
// the values read before it name by its id, so that they come back naming it.
bool ReadInstance(CRoom* room, IBuffer* buffer, bool deactivated) {
  int32_t id;
  if (!PeekId(buffer, &id)) return false;
  CInstance* instance = StoredValue_InstanceToFill(id);
  if (!instance) return false;  // a second instance under one id
  GlobalRoots_Add(instance);
  if (!CInstance_ReadState(instance, buffer, false)) {
    CInstance_Detach(instance);
    GlobalRoots_Remove(instance);  // the collector frees it
    return false;
  }
  // One deactivated in the step that saved was still on the active list: it goes where the
  // end of that step would have moved it.
  if (deactivated || (instance->flags & INSTFLAG_DEACTIVATED)) {
    instance->flags |= INSTFLAG_DEACTIVATED;
    Room_AppendDeactivated(room, instance);
  } else {
    Room_InsertInstanceByDepth(room, instance);
  }
  return true;
}

bool ReadInstances(BufferReader& r, CRoom* room, bool deactivated) {
  int32_t n;
  if (!ReadCount(r, kSmallestBlockBytes, &n)) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!ReadInstance(room, r.buffer, deactivated)) return false;
  return true;
}

bool WriteInstances(IBuffer* b, CInstance* head, int32_t count) {
  Buffer_WriteI32(b, count);
  for (CInstance* i = head; i; i = i->roomNext)
    if (!CInstance_WriteState(i, b)) return false;
  return true;
}

}  // namespace

bool Room_WriteToBuffer(CRoom* room, IBuffer* b) {
  // Nothing of a physics world is kept; only while errors are quiet does the save go on.
  if (room->physicsWorld) VM_Error("ERROR: game_save unavailable for rooms using physics");
  b->WriteString(room->caption ? room->caption : "");
  Buffer_WriteI32(b, room->width);
  Buffer_WriteI32(b, room->height);
  Buffer_WriteI32(b, room->speed);
  WriteBool(b, room->persistent);
  Buffer_WriteU32(b, room->colour);
  WriteBool(b, room->showColour);
  b->WriteString(room->creationCodeName ? room->creationCodeName : "");
  for (const RoomBackground& g : room->backgrounds) WriteBackground(b, g);
  WriteBool(b, room->viewsEnabled);
  for (const RoomView& v : room->views) WriteView(b, v);
  Buffer_WriteI32(b, room->tileCount);
  for (int32_t i = 0; i < room->tileCount; ++i) WriteTile(b, room->tiles[i]);
  Buffer_WriteI32(b, room->layerCount);
  for (CLayer* layer = room->firstLayer; layer; layer = layer->next) Layer_WriteToBuffer(layer, b);
  return WriteInstances(b, room->firstActive, room->activeCount) &&
         WriteInstances(b, room->firstDeactivated, room->deactivatedCount);
}

bool Room_ReadFromBuffer(CRoom* room, IBuffer* buffer) {
  BufferReader r{buffer};
  room->caption = r.Text();
  room->width = r.I32();
  room->height = r.I32();
  room->speed = r.I32();
  room->persistent = r.I32() != 0;
  room->colour = r.U32();
  room->showColour = r.I32() != 0;
  room->creationCodeName = r.Text();
  for (RoomBackground& g : room->backgrounds) ReadBackground(r, &g);
  room->viewsEnabled = r.I32() != 0;
  for (RoomView& v : room->views) ReadView(r, &v);
  if (!r.ok || !ReadTiles(r, room)) return false;
  int32_t layers;
  if (!ReadCount(r, kSmallestBlockBytes, &layers)) return false;
  for (int32_t i = 0; i < layers; ++i)
    if (!Layer_ReadFromBuffer(room, buffer)) return false;
  return ReadInstances(r, room, false) && ReadInstances(r, room, true);
}

void Room_FreeStaged(CRoom* room) {
  if (!room) return;
  room->ClearActiveList();
  room->ClearInactiveList();
  delete room;
}
