// Instances on layers: placing by layer or depth, binding the elements of the room data,
// taking instances off, following depth changes and keeping the element order through
// (de)activation.
#include <cmath>

#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "layer/layer.h"
#include "layer/layer_internal.h"
#include "platform/console.h"
#include "runner/room.h"
#include "value/game_data.h"

namespace {

// A depth change smaller than this moves a lone instance's managed layer with it.
constexpr float kLayerFollowDistance = 20.0f;

// The map holds pointers, so FindValue gives a pointer to a pointer, or null for an unknown id.
// The element returned may still be unbound, with a null instance.
CLayerInstanceElement* ElementOf(CRoom* room, int32_t instanceId) {
  CLayerInstanceElement** found = room->instanceElementMap.FindValue(instanceId);
  return found ? *found : nullptr;
}

// The flag and the layer id are cleared together, because the functions below read them as a pair.
// With the id at -1, Layer_PlaceInstance goes by depth.
void TakeOff(CInstance* instance) {
  instance->flags &= ~INSTFLAG_ON_LAYER;
  instance->layer = -1;
}

// Front for an active instance, tail for a deactivated one.
void Relink(CLayer* layer, CLayerElement* e, bool atTail) {
  ElementList_Unlink(&layer->elements, e);
  ElementList_InsertAfter(&layer->elements, atTail ? layer->elements.last : nullptr, e);
}

}  // namespace

void Layer_PlaceInstance(CRoom* room, CInstance* instance) {
  // The flag test makes it harmless to call this for an instance already on a layer, which
  // Room_InitLayerElements relies on when it goes through every instance.
  if (!room || !instance || !g_GameData.newFormat || (instance->flags & INSTFLAG_ON_LAYER)) return;
  if (instance->layer != -1) {
    // The layer named by the instance wins over its depth. If the room has no such layer, the
    // search by depth below takes over.
    if (CLayer* layer = Layer_FindById(room, instance->layer)) return Layer_AddInstance(room, layer, instance);
  }
  // The cast truncates toward zero: 99.7 becomes 99 and -0.5 becomes 0.
  int32_t depth = (int32_t)instance->depth;
  // The list is in ascending depth order, so the walk can stop at the first deeper layer. A layer
  // that isn't managed is passed over even at the exact depth, and a managed one is then made
  // beside it.
  for (CLayer* layer = room->firstLayer; layer && layer->depth <= depth; layer = layer->next)
    if (layer->managed && layer->depth == depth) return Layer_AddInstance(room, layer, instance);
  Layer_AddInstance(room, Layer_CreateManaged(room, depth), instance);
}

void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance) {
  if (!room || !layer || !instance || (instance->flags & INSTFLAG_ON_LAYER)) return;
  CLayerInstanceElement* e = ElementOf(room, instance->id);
  // An element that already has its instance means the instance is in a list although its flag
  // says otherwise; adding it again would give it two elements.
  if (e && e->instance) {
    g_pReleaseConsole->Output("Attempting to add instance %d multiple times to a layer\n", instance->id);
    return;
  }
  // An unbound element of this id on another layer (a script added the id to the template)
  // goes: the instance's layer id must name the layer whose list holds its element.
  if (e && e->layer != layer) {
    Layer_DropElement(room, e);
    e = nullptr;
  }
  bool reused = e != nullptr;
  if (!e) {
    e = Layer_AllocElement<CLayerInstanceElement>();
    e->id = Layer_NewElementId();
    e->instanceId = instance->id;
  }
  // From here on a new element and a reused one are treated alike.
  e->instance = instance;
  instance->layer = layer->id;
  instance->flags |= INSTFLAG_ON_LAYER;
  // The instance takes the exact depth of the layer, so 99.7 placed on layer 99 becomes 99, and
  // Layer_UpdateInstanceDepth then sees no change.
  instance->depth = (float)layer->depth;
  // Marks the element as done, so the walk in Room_InitLayerElements does not set it up again.
  e->initialised = true;
  if (!reused) {
    // Only a new element needs linking. A reused one is already in this layer's list and keeps its
    // place unless its instance is deactivated.
    Layer_LinkElement(room, layer, e, (instance->flags & INSTFLAG_IN_DEACTIVATED_LIST) != 0);
  } else if (instance->flags & INSTFLAG_DEACTIVATED) {
    Layer_RepositionInstanceElement(room, instance);
  }
}

void Layer_BindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element) {
  if (!room || !layer || !element || element->instanceId < 0) return;
  CInstance* instance = InstanceMap_Find(element->instanceId);
  if (!instance) return;
  if ((instance->flags & INSTFLAG_ON_LAYER) && instance->layer != -1) {
    if (CLayer* old = Layer_FindById(room, instance->layer)) {
      // The old element is searched for in the list and not through the map, since the map may
      // already hold the new element under the same instance id.
      for (CLayerElement* e = old->elements.first; e; e = e->next) {
        if (e == element || e->kind != LAYER_ELEMENT_INSTANCE || static_cast<CLayerInstanceElement*>(e)->instance != instance)
          continue;
        Layer_DropElement(room, e);
        // The element is back in its pool, so the walk must not go on to read its next link.
        break;
      }
    }
    // Layer_DropElement takes the old element out of the room's maps, so the id is entered again,
    // now for the element being bound.
    room->instanceElementMap.Insert(instance->id, element);
  }
  element->instance = instance;
  instance->layer = layer->id;
  instance->flags |= INSTFLAG_ON_LAYER;
  element->initialised = true;
}

void Layer_RemoveInstance(CRoom* room, CInstance* instance) {
  if (!instance || !(instance->flags & INSTFLAG_ON_LAYER)) return;
  if (CLayer* layer = Layer_FindById(room, instance->layer)) Layer_RemoveInstanceFromLayer(room, layer, instance);
  // Runs also when the layer was not found or the removal gave up early, so the instance never
  // keeps the flag after this call.
  TakeOff(instance);
}

namespace {

// The two removals: by instance (which then leaves its layer) or by id alone.
void RemoveFromLayer(CRoom* room, CLayer* layer, int32_t instanceId, CInstance* instance) {
  CLayerInstanceElement* e = ElementOf(room, instanceId);
  if (!e || !e->layer) return;
  // The map and the caller disagree about the layer; nothing is changed.
  if (e->layer != layer) {
    g_pReleaseConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId, layer->id);
    return;
  }
  Layer_DropElement(room, e);
  if (instance) TakeOff(instance);
  // The layer may be gone after this line, so callers must not use their pointer to it again.
  if (layer->managed && layer->elements.count == 0) Layer_Destroy(room, layer->id);
}

}  // namespace

void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance) {
  if (!room || !layer || !instance || !(instance->flags & INSTFLAG_ON_LAYER)) return;
  RemoveFromLayer(room, layer, instance->id, instance);
}

void Layer_RemoveInstanceIdFromLayer(CRoom* room, CLayer* layer, int32_t instanceId) {
  if (!room || !layer || instanceId == -1) return;
  // Without an instance pointer, only the element goes; the flag and layer id of any instance with
  // this id are left as they are.
  RemoveFromLayer(room, layer, instanceId, nullptr);
}

void Layer_RepositionInstanceElement(CRoom* room, CInstance* instance) {
  if (!room || !instance || !g_GameData.newFormat || !(instance->flags & INSTFLAG_ON_LAYER)) return;
  if (!Layer_FindById(room, instance->layer)) return;
  CLayerInstanceElement* e = ElementOf(room, instance->id);
  if (!e || !e->layer) return;
  Relink(e->layer, e, (instance->flags & INSTFLAG_DEACTIVATED) != 0);
}

void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance) {
  if (!room || !instance || !(instance->flags & INSTFLAG_ON_LAYER)) return;
  CLayer* layer = Layer_FindById(room, instance->layer);
  if (!layer) return;
  int32_t depth = (int32_t)instance->depth;
  if (layer->depth == depth) return;
  // A lone instance takes its managed layer along on small moves. From depth 100 to 110 the layer
  // itself moves to 110; from 100 to 125 the instance leaves, the emptied layer is destroyed, and
  // a place is sought at 125.
  if (fabsf(instance->depth - (float)layer->depth) < kLayerFollowDistance && layer->managed &&
      layer->elements.count == 1) {
    if (layer->elements.first == ElementOf(room, instance->id)) Layer_SetDepth(room, layer, depth, true);
    return;
  }
  Layer_RemoveInstanceFromLayer(room, layer, instance);
  // The old layer may already be destroyed. The -1 sends Layer_PlaceInstance straight to the
  // search by depth.
  instance->layer = -1;
  Layer_PlaceInstance(room, instance);
}

int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId) {
  if (!room) return -1;
  CLayerInstanceElement* e = ElementOf(room, instanceId);
  // Answers from the element and not from the instance, so it also works for ids whose instance is
  // not bound yet.
  return e && e->layer ? e->layer->id : -1;
}
