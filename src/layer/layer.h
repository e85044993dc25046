// Room layers in the least form instances need: a room's depth-sorted layer list, lookup by
// id, and putting an instance on a layer or taking it off. Elements, pools, the id maps and
// the layer built-ins come with the layer step; until then a layer counts its instances.
//
// Invariants: a room's layers are sorted by ascending depth, equal depths in insertion
// order; an instance is on a layer (INSTFLAG_ON_LAYER) exactly while its layer id names the
// layer that counts it.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

class CLayer {
 public:
  int32_t id = -1;
  int32_t depth = 0;
  bool visible = true;
  bool managed = false;  // made by the runner for a depth; destroyed when emptied
  char* name = nullptr;  // owned, memory manager; null for managed layers
  int32_t instanceCount = 0;
  float xoffset = 0.0f, yoffset = 0.0f;
  float hspeed = 0.0f, vspeed = 0.0f;
  CLayer* next = nullptr;
  CLayer* previous = nullptr;
};

// A new layer with a new id, linked into the room when one is given.
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
CLayer* Layer_CreateManaged(CRoom* room, int32_t depth);
// Links before the first layer of greater depth.
void Room_InsertLayer(CRoom* room, CLayer* layer);
CLayer* Layer_FindById(CRoom* room, int32_t id);
// The first layer whose name matches, ignoring case; null when none.
CLayer* Layer_FindByName(CRoom* room, const char* name);
// The layer the room's data places an instance id on; -1 when none (the chunk's layer data
// comes with the layer step).
int32_t Layer_FindInstanceLayerId(CRoom* room, int32_t instanceId);
// Its own layer when that exists, else the first managed layer of its depth, else a new
// managed layer at its depth.
void Layer_PlaceInstance(CRoom* room, CInstance* instance);
// Moves an instance to the managed layer of its (new) depth.
void Layer_MoveInstanceToDepth(CRoom* room, CInstance* instance);
// Puts an instance that is on no layer onto the layer: records the layer's id and depth on
// the instance and sets its on-a-layer flag.
void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance);
// Takes an instance off its layer; an emptied managed layer is destroyed.
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
// Unlinks and frees every layer of the room.
void Layer_FreeAll(CRoom* room);
