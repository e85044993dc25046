// Drawing a room's layers, and walking the instances of a layer in element order.
#pragma once

#include "instance/instance.h"
#include "layer/layer.h"
#include "runner/room.h"

struct RoomViewRect;

// Every visible layer from the deepest to the nearest at its depth: its drawable instances
// draw (their draw event, or their sprite).
void Layer_DrawAll(const RoomViewRect& rect);

// The instances of the layer's leading instance elements, in order: an element without an
// instance is passed over, the first of a deactivated instance ends the walk.
template <typename Visit>
void Layer_ForEachInstance(CRoom*, const CLayer* layer, Visit visit) {
  for (CLayerElement *e = layer->elements.first, *next; e && e->kind == LAYER_ELEMENT_INSTANCE; e = next) {
    next = e->next;
    CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
    if (!i) continue;
    if (i->flags & INSTFLAG_DEACTIVATED) break;
    visit(i);
  }
}
