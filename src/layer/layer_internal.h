// What the layer files share beyond layer.h: list surgery, the raw pool takes and the ids.
#pragma once

#include <cstdint>

#include "layer/layer.h"

void ElementList_Unlink(LayerElementList* list, CLayerElement* e);
// After `after`, or at the front when it is null.
void ElementList_InsertAfter(LayerElementList* list, CLayerElement* after, CLayerElement* e);
// Moves the elements of deactivated instances to the tail, walking from the tail.
void Layer_MoveDeactivatedToTail(CLayer* layer);
// Takes the element out of the room's maps and its layer's list and returns it to its pool,
// without undoing its set-up.
void Layer_DropElement(CRoom* room, CLayerElement* e);
int32_t Layer_NewElementId();
CLayer* Layer_AllocLayer();
// Links at the end of the room's list (for lists already in depth order).
void Room_AppendLayer(CRoom* room, CLayer* layer);
int32_t Layer_HighestLoadedId();
