// The room block of a saved game: the room's fields, its eight backgrounds and eight views,
// its legacy tiles, its layers, then its active and its deactivated instances.
#include <cmath>

#include "buffer/buffer.h"
#include "instance/instance.h"
#include "io/game_save.h"
#include "layer/layer.h"
#include "runner/room.h"
#include "vm/error.h"

namespace {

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

void WriteView(IBuffer* b, const RoomView& v) {
  WriteBool(b, v.visible);
  for (float f : {v.xview, v.yview, v.wview, v.hview}) Buffer_WriteI32(b, TruncateToI32(f));
  for (int32_t i : {v.xport, v.yport, v.wport, v.hport}) Buffer_WriteI32(b, i);
  Buffer_WriteF32(b, v.angle);
  for (int32_t i : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.object, v.surfaceId, v.cameraId}) Buffer_WriteI32(b, i);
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

void WriteInstances(IBuffer* b, CInstance* head, int32_t count) {
  Buffer_WriteI32(b, count);
  for (CInstance* i = head; i; i = i->roomNext) CInstance_WriteState(i, b);
}

}  // namespace

void Room_WriteToBuffer(CRoom* room, IBuffer* b) {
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
  WriteInstances(b, room->firstActive, room->activeCount);
  WriteInstances(b, room->firstDeactivated, room->deactivatedCount);
}
