// Drawing a sequence element from the state the sequence runtime left: its node tree, head
// positions and spawned instances. Main thread only, inside the layer draw loop.
#pragma once

#include "layer/layer.h"

struct RoomViewRect;

// Nothing before the runtime has evaluated the element's instance once.
void Layer_DrawSequence(const RoomViewRect& rect, const CLayer* layer, const CLayerSequenceElement* element);
