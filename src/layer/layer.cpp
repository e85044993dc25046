// Room layers: the depth-sorted list of a room and the instances' layer membership.
#include "layer/layer.h"

#include <strings.h>

#include "instance/instance.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/room.h"

namespace {

int32_t s_NextLayerId = 0;

void Unlink(CRoom* room, CLayer* layer) {
  (layer->previous ? layer->previous->next : room->firstLayer) = layer->next;
  (layer->next ? layer->next->previous : room->lastLayer) = layer->previous;
  layer->next = layer->previous = nullptr;
  --room->layerCount;
}

void Destroy(CLayer* layer) {
  MemoryManager::Free(layer->name);
  delete layer;
}

}  // namespace

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name) {
  auto* layer = new CLayer;
  layer->id = ++s_NextLayerId;
  layer->depth = depth;
  layer->name = String_Duplicate(name);
  if (room) Room_InsertLayer(room, layer);
  return layer;
}

CLayer* Layer_CreateManaged(CRoom* room, int32_t depth) {
  CLayer* layer = Layer_Create(nullptr, depth, nullptr);
  layer->managed = true;
  if (room) Room_InsertLayer(room, layer);
  return layer;
}

void Room_InsertLayer(CRoom* room, CLayer* layer) {
  CLayer* before = room->firstLayer;
  while (before && before->depth <= layer->depth) before = before->next;
  layer->next = before;
  layer->previous = before ? before->previous : room->lastLayer;
  (layer->previous ? layer->previous->next : room->firstLayer) = layer;
  (before ? before->previous : room->lastLayer) = layer;
  ++room->layerCount;
}

CLayer* Layer_FindById(CRoom* room, int32_t id) {
  if (!room) return nullptr;
  for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
    if (layer->id == id) return layer;
  return nullptr;
}

CLayer* Layer_FindByName(CRoom* room, const char* name) {
  if (!room || !name) return nullptr;
  for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
    if (layer->name && strcasecmp(layer->name, name) == 0) return layer;
  return nullptr;
}

int32_t Layer_FindInstanceLayerId(CRoom*, int32_t) { return -1; }

void Layer_PlaceInstance(CRoom* room, CInstance* instance) {
  if (!room || !instance || (instance->flags & INSTFLAG_ON_LAYER)) return;
  CLayer* layer = Layer_FindById(room, instance->layer);
  int32_t depth = (int32_t)instance->depth;
  for (CLayer* l = room->firstLayer; !layer && l; l = l->next)
    if (l->managed && l->depth == depth) layer = l;
  if (!layer) layer = Layer_CreateManaged(room, depth);
  Layer_AddInstance(room, layer, instance);
}

void Layer_MoveInstanceToDepth(CRoom* room, CInstance* instance) {
  if (!room || !instance) return;
  float depth = instance->depth;
  Layer_RemoveInstance(room, instance);
  instance->depth = depth;
  Layer_PlaceInstance(room, instance);
}

void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance) {
  if (!room || !layer || !instance || (instance->flags & INSTFLAG_ON_LAYER)) return;
  instance->layer = layer->id;
  instance->flags |= INSTFLAG_ON_LAYER;
  instance->depth = (float)layer->depth;
  ++layer->instanceCount;
}

void Layer_RemoveInstance(CRoom* room, CInstance* instance) {
  if (!instance || !(instance->flags & INSTFLAG_ON_LAYER)) return;
  if (CLayer* layer = Layer_FindById(room, instance->layer)) {
    if (--layer->instanceCount <= 0 && layer->managed) {
      Unlink(room, layer);
      Destroy(layer);
    }
  }
  instance->flags &= ~INSTFLAG_ON_LAYER;
  instance->layer = -1;
}

void Layer_FreeAll(CRoom* room) {
  while (CLayer* layer = room->firstLayer) {
    Unlink(room, layer);
    Destroy(layer);
  }
}
