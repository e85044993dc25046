// The sequence elements of a room driven by the layers: their sequence instances made and
// released as the elements are set up and undone, the per-frame update of every sequence
// element of the room (in the order the room lists them), a room's sequence list read into
// a layer, and the runner's sequence hooks installed.
#pragma once

#include <cstdint>

#include "layer/layer.h"
#include "sequence/sequence_update.h"

// The room's sequence element of that id; null when the room has no such element or it is of
// another kind.
CLayerSequenceElement* Layer_FindSequenceElement(CRoom* room, int32_t id);
// What a frame of the element's sequence reads of it and of its layer.
SequenceElementView SequenceElement_View(const CLayerSequenceElement* element);

// Once per frame: every sequence element of the room steps its instance (heads, loop modes,
// the track walk) and the messages and moments it crossed are dispatched after them all.
void Layer_UpdateSequences(CRoom* room);

// The set-up of a sequence element in the current room (its instance, its place in the
// room's list, the create method) and its release (clean-up method, instance freed).
void SequenceElement_Init(CRoom* room, CLayerSequenceElement* element);
void SequenceElement_Uninit(CRoom* room, CLayerSequenceElement* element);

// A room's sequence list ({int32 count, count indices}, inside the image): a layer
// "Sequence" at depth 0 with one uninitialised element per listed sequence that exists.
void Room_AddSequenceList(CRoom* room, const uint8_t* list);

// Installs the ACRV and SEQN readers in the chunk table, and the runner's hooks for
// preparation, rooms' sequence lists, the frame's update, the room events of sequences and
// their sprite events.
void Layer_InstallSequenceHooks();
