// What the layer files share beyond layer.h: list surgery, the raw pool takes, the ids, the
// collector proxy, and the rules every layer built-in follows.
#pragma once

#include <cstdint>

#include "layer/layer.h"
#include "value/object.h"
#include "value/rvalue.h"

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
// Returns an unlinked layer to its pool: its name when owned, its script values, its proxy.
void Layer_Free(CLayer* layer);
// Links at the end of the room's list (for lists already in depth order).
void Room_AppendLayer(CRoom* room, CLayer* layer);
// The first element of the layer, in list order, with that name (ignoring case; unnamed
// elements never match) or with that id; null when none or without a layer.
CLayerElement* Layer_FirstElementNamed(const CLayer* layer, const char* name);
CLayerElement* Layer_FirstElementWithId(const CLayer* layer, int32_t id);

// Keeps a layer's object script values alive: a global root from its making until the layer
// goes back to its pool, then left to the collector.
class Layer_GCProxy : public KXObjectBase {
 public:
  explicit Layer_GCProxy(CLayer* layer);
  ~Layer_GCProxy() override;  // a proxy freed first (every object freed at once) is forgotten
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;

  CLayer* m_layer;  // null once detached
};
void Layer_DetachProxy(CLayer* layer);

// --- the rules of the layer built-ins --------------------------------------------------------

// Releases the result and makes it the real.
void LayerArg_Preset(RValue& result, double value);
// False, after the runtime error with the message, when the count is not the one wanted.
bool LayerArg_CountIs(int32_t argc, int32_t wanted, const char* message);
// The destroy built-ins of the element families: the element of the id in argument 0 goes
// from the target room whatever its kind, and a managed layer left empty with it.
void LayerArg_DestroyElement(RValue& result, int32_t argc, RValue* args, const char* countMessage);

// Each element family enters its rows from its own file, called at its place in
// Layer_RegisterBuiltins.
void LayerTilemap_AddBuiltins();
void LayerElement_AddBackgroundBuiltins();
void LayerElement_AddSpriteBuiltins();
void LayerElement_AddTileBuiltins();
void LayerElement_AddSequenceBuiltins();
