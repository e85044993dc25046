// Drawing the layers of the current room.
#include "layer/layer_draw.h"

#include "graphics/graphics.h"
#include "layer/room_draw.h"

namespace {

bool Drawable(const CInstance* i) {
  return (i->flags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_VISIBLE)) == INSTFLAG_VISIBLE;
}

}  // namespace

void Layer_DrawAll(const RoomViewRect&) {
  CRoom* room = g_RunRoom;
  if (!room) return;
  for (CLayer* layer = room->lastLayer; layer && g_RunRoom == room; layer = layer->previous) {
    if (!layer->visible) continue;
    GR_SetDrawDepth((float)layer->depth);
    Layer_ForEachInstance(room, layer, [](CInstance* i) {
      if (Drawable(i)) Room_DrawInstance(i);
    });
  }
}
