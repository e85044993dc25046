// The layer family of built-ins. Each presets its result, checks its own argument count (a
// wrong count is a runtime error), acts on the target room, and reports a missing layer by a
// line on the release console or by nothing.
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "layer/layer.h"
#include "platform/console.h"
#include "runner/object.h"
#include "runner/room.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

// Instance ids start above this; smaller values name objects.
constexpr int32_t kLastObjectIndex = 99999;

void Preset(RValue& result, double value) {
  RValue_Release(&result);
  RValue_SetReal(&result, value);
}

// False (after the error) when the count is not the one wanted.
bool CountIs(int32_t argc, int32_t wanted, const char* message) {
  if (argc == wanted) return true;
  VM_ErrorText(message);
  return false;
}

// A string names a layer (ignoring case); anything else is a layer id.
CLayer* LayerArg(CRoom* room, Args args, int32_t i) {
  if (!room) return nullptr;
  if (RValue_Kind(&args[i]) == VALUE_STRING) return Layer_FindByName(room, RValue_Text(&args[i]));
  return Layer_FindById(room, KXGI32(args, i));
}

void F_LayerAddInstance(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 2, "layer_add_instance() - wrong number of arguments")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg(room, args, 0);
  if (!layer) return VM_ErrorText("layer_add_instance() - could not find specified layer in current room");
  int32_t id = KXGI32(args, 1);
  if (room != g_RunRoom) {
    // A template: the element waits, unbound, for a copy of the room to be entered.
    if (CLayer* holder = Layer_FindById(room, Layer_GetInstanceLayerId(room, id))) Layer_RemoveInstanceIdFromLayer(room, holder, id);
    auto* e = Layer_AllocElement<CLayerInstanceElement>();
    e->instanceId = id;
    Layer_AddElement(room, layer, e, false);
    return;
  }
  CInstance* instance = InstanceMap_Find(id);
  if (!instance) return VM_ErrorText("layer_add_instance() - could not find specified instance");
  int32_t layerId = layer->id;
  if (instance->flags & INSTFLAG_ON_LAYER) {
    if (CLayer* old = Layer_FindById(room, instance->layer)) {
      Layer_RemoveInstanceFromLayer(room, old, instance);
    } else {
      instance->flags &= ~INSTFLAG_ON_LAYER;
      instance->layer = -1;
    }
  }
  // Taking the instance off may have emptied, and so destroyed, the managed layer it goes to.
  layer = Layer_FindById(room, layerId);
  if (layer) Layer_AddInstance(room, layer, instance);
  else Layer_PlaceInstance(room, instance);
}

void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 2, "layer_has_instance() - wrong number of arguments")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg(room, args, 0);
  if (!layer) return (void)g_pReleaseConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
  int32_t id = KXGI32(args, 1);
  if (id > kLastObjectIndex) {
    CInstance* instance = InstanceMap_Find(id);
    if (!instance) return (void)g_pReleaseConsole->Output("layer_has_instance() - could not find specified instance\n");
    if (instance->layer == layer->id && (instance->flags & INSTFLAG_ON_LAYER)) RValue_SetReal(&result, 1);
    return;
  }
  for (CLayerElement* e = layer->elements.first; e; e = e->next) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    if (instance && (instance->objectIndex == id || CObject_HasAncestor(instance->objectDef, id))) {
      RValue_SetReal(&result, 1);
      return;
    }
  }
}

CLayerElement* FirstInstanceElement(CLayer* layer) {
  for (CLayerElement* e = layer->elements.first; e; e = e->next)
    if (e->kind == LAYER_ELEMENT_INSTANCE) return e;
  return nullptr;
}

void F_LayerDestroyInstances(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, -1);
  if (!CountIs(argc, 1, "layer_destroy_instances() - takes one argument")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (!room) return;
  CLayer* layer = LayerArg(room, args, 0);
  if (!layer) return (void)g_pReleaseConsole->Output("layer_destroy_instances() - can't find specified layer\n");
  int32_t layerId = layer->id;
  // Destroy events may change the layer: it is looked up again each time, and elements they
  // add are not chased.
  int32_t remaining = 0;
  for (CLayerElement* e = layer->elements.first; e; e = e->next) remaining += e->kind == LAYER_ELEMENT_INSTANCE;
  for (; remaining > 0 && (layer = Layer_FindById(room, layerId)); --remaining) {
    CLayerElement* e = FirstInstanceElement(layer);
    if (!e) break;
    Layer_DestroyElement(room, layer, e, true);
  }
}

void MarkActivation(CInstance* instance, bool deactivate) {
  if (deactivate) instance->flags |= INSTFLAG_DEACTIVATED;
  else instance->flags &= ~INSTFLAG_DEACTIVATED;
  Pending_Add(deactivate ? PENDING_DEACTIVATE : PENDING_ACTIVATE, instance);
  g_InstanceListCacheDirty[0] = g_InstanceListCacheDirty[1] = true;
}

// Both walks rely on the element order and stop at the first instance of the other state.
void F_InstanceActivateLayer(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, 0);
  if (!CountIs(argc, 1, "instance_activate_layer() - wrong number of arguments")) return;
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  if (!layer) return;
  for (CLayerElement* e = layer->elements.last; e; e = e->previous) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    if (!instance) continue;
    if (!(instance->flags & INSTFLAG_DEACTIVATED)) break;
    MarkActivation(instance, false);
  }
}

void F_InstanceDeactivateLayer(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
  Preset(result, 0);
  if (!CountIs(argc, 1, "instance_deactivate_layer() - wrong number of arguments")) return;
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  if (!layer) return;
  for (CLayerElement* e = layer->elements.first; e; e = e->next) {
    if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    if (!instance) continue;
    if (instance->flags & INSTFLAG_DEACTIVATED) break;
    MarkActivation(instance, true);
  }
}

struct LayerBuiltin {
  const char* name;
  BuiltinRoutine routine;
  int32_t argCount;
};

// The family's fixed order; the other layer built-ins take their places among these rows.
const LayerBuiltin kLayerBuiltins[] = {
    {"layer_destroy_instances", F_LayerDestroyInstances, 1},
    {"layer_add_instance", F_LayerAddInstance, 2},
    {"layer_has_instance", F_LayerHasInstance, 2},
    {"instance_activate_layer", F_InstanceActivateLayer, 1},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1},
};

}  // namespace

void Layer_RegisterBuiltins() {
  for (const LayerBuiltin& b : kLayerBuiltins) BuiltinTable_Add(b.name, b.routine, b.argCount, true);
}
