// Drawing a room's layers: every visible layer from the deepest to the nearest at its draw
// depth, inside its shader and its begin and end scripts, each element by its kind; and
// walking the instances of a layer in element order.
//
// Invariants: a layer's end script and shader reset run whenever its begin script and shader
// did, also when the walk of its elements stops at a deactivated instance. The current
// event record is restored after every layer script. Main thread only.
#pragma once

#include "instance/instance.h"
#include "layer/layer.h"
#include "runner/room.h"

struct RoomViewRect;


void Layer_DrawAll(const RoomViewRect& rect);
// A begin or end script value (a method, a script index, or -1 for none), run with the
// current event set to (layer id, type, number).
void Layer_RunScript(int32_t layerId, const RValue& script, int32_t type, int32_t number);
// The layer's shader made current and reset; nothing for -1.
void Layer_ApplyShader(int32_t shader);
void Layer_ResetShader(int32_t shader);
// The layer's draw depth: the forced one while forcing is on.
void Layer_SetDrawDepth(const CLayer* layer);

void Layer_DrawBackground(const RoomViewRect& rect, const CLayer* layer, const CLayerBackgroundElement* element);
// False when nothing was drawn, so nothing ran.
bool Layer_DrawInstanceElement(const CLayerInstanceElement* element);
void Layer_DrawSprite(const CLayer* layer, const CLayerSpriteElement* element);
void Layer_DrawTile(const RoomViewRect& rect, const CLayer* layer, const CLayerTileElement* element);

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
