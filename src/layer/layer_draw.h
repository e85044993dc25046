// Drawing a room's layers, and walking the instances of a layer in element order. Until
// layers hold their elements, a layer's instances are those of the room's active list whose
// layer id names it, the newest of a depth first (the order elements take on a layer).
#pragma once

#include "instance/instance.h"
#include "layer/layer.h"
#include "runner/room.h"

struct RoomViewRect;

// Every visible layer from the deepest to the nearest at its depth: its drawable instances
// draw (their draw event, or their sprite).
void Layer_DrawAll(const RoomViewRect& rect);

template <typename Visit>
void Layer_ForEachInstance(CRoom* room, const CLayer* layer, Visit visit) {
  for (CInstance *i = room->lastActive, *previous; i; i = previous) {
    previous = i->roomPrev;
    if ((i->flags & INSTFLAG_ON_LAYER) && i->layer == layer->id) visit(i);
  }
}
