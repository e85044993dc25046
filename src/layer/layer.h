// Room layers and their elements: the layer and element records, the pools they come from,
// the ids, a room's depth-sorted layer list with its three maps, instances on layers, and
// the layer lists of the room data with the live copies made from them.
//
// Invariants:
// - A room's layers are sorted by ascending depth; among equal depths in insertion order,
//   except that a layer whose depth is lowered goes before the layers of its new depth.
// - layerMap holds exactly the room's listed layers, elementMap exactly their elements,
//   instanceElementMap exactly their instance elements (by instance id); an instance has at
//   most one element in a room.
// - Element order within a layer: elements of active instances, then every other kind, then
//   elements of deactivated instances (the draw loop and the layer activation walks stop at
//   the first element of the other state). It may lag behind a (de)activation until the
//   pending activation pass has run.
// - An instance carries INSTFLAG_ON_LAYER exactly while an element of the current room is
//   bound to it, and then its layer id names the layer whose list holds that element.
// - Every record comes from its kind's pool and returns to it reset to the fresh values its
//   member initialisers give; pooled records are never freed during a run. Element ids and
//   layer ids are never reused in a run; a live copy keeps its template's element ids.
// - A layer that has ever held an object as a begin or end script has a proxy: a collector
//   root that marks both values, detached when the layer returns to its pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

class CInstance;
class CLayer;
class CRoom;
class IBuffer;
class Layer_GCProxy;

enum LayerElementKind : int32_t {
  LAYER_ELEMENT_BACKGROUND = 1,
  LAYER_ELEMENT_INSTANCE = 2,
  // 3 is reserved: no element of that kind exists, the others keep their numbers.
  LAYER_ELEMENT_SPRITE = 4,
  LAYER_ELEMENT_TILEMAP = 5,
  LAYER_ELEMENT_PARTICLE = 6,
  LAYER_ELEMENT_TILE = 7,
  LAYER_ELEMENT_SEQUENCE = 8,
};

// The head every element kind starts with.
class CLayerElement {
 public:
  int32_t kind;
  int32_t id = -1;  // -1 in the pool
  bool initialised = false;
  const char* name = nullptr;  // in the game data image, or owned when ownsName is set
  bool ownsName = false;       // a name read from a saved game
  CLayer* layer = nullptr;
  CLayerElement* next = nullptr;
  CLayerElement* previous = nullptr;

 protected:
  explicit CLayerElement(int32_t k) : kind(k) {}
};

class CLayerInstanceElement : public CLayerElement {
 public:
  CLayerInstanceElement() : CLayerElement(LAYER_ELEMENT_INSTANCE) {}
  int32_t instanceId = -1;
  CInstance* instance = nullptr;  // bound while the room is current
};

class CLayerParticleElement : public CLayerElement {
 public:
  CLayerParticleElement() : CLayerElement(LAYER_ELEMENT_PARTICLE) {}
  int32_t systemIndex = -1;
};

// A background's settings; owned by its element, freed with it.
struct CLayerBackgroundData {
  bool visible = true;
  bool foreground = false;
  int32_t sprite = -1;
  bool htiled = false;
  bool vtiled = false;
  float xscale = 1.0f;
  float yscale = 1.0f;
  bool stretch = false;
  int32_t blend = -1;
  float alpha = 1.0f;
  float index = 0.0f;
  float speed = 1.0f;
  int32_t speed_type = 0;
};

class CLayerBackgroundElement : public CLayerElement {
 public:
  CLayerBackgroundElement() : CLayerElement(LAYER_ELEMENT_BACKGROUND) {}
  CLayerBackgroundData* data = nullptr;  // null counts as absent
};

class CLayerSpriteElement : public CLayerElement {
 public:
  CLayerSpriteElement() : CLayerElement(LAYER_ELEMENT_SPRITE) {}
  int32_t sprite = -1;
  float head_position = 0.0f;
  float head_direction = 1.0f;
  float index = 0.0f;
  float speed = 1.0f;
  int32_t speed_type = 0;
  float xscale = 1.0f;
  float yscale = 1.0f;
  float angle = 0.0f;
  int32_t blend = -1;
  float alpha = 1.0f;
  float x = 0.0f;
  float y = 0.0f;

  // A frame set by a script: for a sprite whose frames a sequence drives, wrapped into its
  // keyframes with the playhead put that far into the keyframe; else stored as given.
  void SetFrame(float frame);
};

constexpr uint32_t kTileMaskDefault = 0x7fffffff;

class CLayerTilemapElement : public CLayerElement {
 public:
  CLayerTilemapElement() : CLayerElement(LAYER_ELEMENT_TILEMAP) {}
  int32_t tileset = -1;
  float x = 0.0f;
  float y = 0.0f;
  int32_t width = 0;
  int32_t height = 0;
  float frame = 0.0f;
  uint32_t* cells = nullptr;  // width x height words, row by row
  bool ownsCells = false;     // false for cells in the game data image
  uint32_t mask = kTileMaskDefault;
};

class CLayerTileElement : public CLayerElement {
 public:
  CLayerTileElement() : CLayerElement(LAYER_ELEMENT_TILE) {}
  bool visible = false;
  int32_t sprite = -1;
  float x = 0.0f;
  float y = 0.0f;
  int32_t width = 0;
  int32_t height = 0;
  float xscale = 1.0f;
  float yscale = 1.0f;
  float spare = 0.0f;
  int32_t blend = -1;
  float alpha = 1.0f;
  int32_t left = 0;
  int32_t top = 0;
};

class CLayerSequenceElement : public CLayerElement {
 public:
  CLayerSequenceElement() : CLayerElement(LAYER_ELEMENT_SEQUENCE) {}
  int32_t sequence = -1;
  int32_t instanceIndex = -1;
  float speedscale = 1.0f;
  int32_t speedtype = 0;
  float xscale = 1.0f;
  float yscale = 1.0f;
  float angle = 0.0f;
  int32_t blend = -1;
  float alpha = 1.0f;
  float x = 0.0f;
  float y = 0.0f;
  float headpos = 0.0f;
  uint32_t overrides = 0;
};

// A layer's elements; the list links them through their own next and previous.
struct LayerElementList {
  CLayerElement* first = nullptr;
  CLayerElement* last = nullptr;
  int32_t count = 0;
};

class CLayer {
 public:
  int32_t id = -1;  // -1 in the pool
  int32_t depth = 0;
  float x = 0.0f, y = 0.0f;  // offset of the elements when drawn
  float hspeed = 0.0f, vspeed = 0.0f;
  bool visible = true;
  bool destroying = false;  // only while Layer_Destroy runs on it
  bool managed = false;     // made for a depth by the runner; destroyed when emptied
  const char* name = nullptr;  // null for managed layers
  bool ownsName = false;       // false for a name in the game data image
  RValue scriptBegin = {{-1.0}, 0, VALUE_REAL};
  RValue scriptEnd = {{-1.0}, 0, VALUE_REAL};
  int32_t shader = -1;
  LayerElementList elements;
  CLayer* next = nullptr;
  CLayer* previous = nullptr;
  Layer_GCProxy* proxy = nullptr;  // from the first object stored as a script until freed
};

// The global tile mask, ANDed with each tilemap's own.
extern uint32_t g_TilemapGlobalMask;
// The room the layer built-ins act on while not -1 (its template); else the current room.
extern int32_t g_LayerTargetRoom;
// While set, every layer draws at the forced depth (-16000..16000) instead of its own.
extern bool g_LayerForceDrawDepth;
extern float g_LayerForcedDepth;
// Self and other of the layer scripts run by index; made on need, deleted when the room is left.
extern CInstance* g_LayerScriptInstance;

// --- pools and ids ---------------------------------------------------------------------------

// Fills every pool with its first records; a take before it runs it first.
void Layers_InitPools();
// A fresh record of the kind, unlinked, id -1. T is one of the element classes above.
template <typename T>
T* Layer_AllocElement();
CLayerParticleElement* Layer_AllocParticleElement();
// Gives back an element that no layer holds.
void Layer_FreeElement(CLayerElement* e);
void Layer_SetHighestLoadedId(int32_t id);
// Raises the highest loaded id to id when id is higher.
void Layer_RaiseLoadedId(int32_t id);
// Back to the state of a new run: ids from 0, no loaded layer id (a new game file).
void Layer_ResetIds();

// --- layers ----------------------------------------------------------------------------------

// A new layer with a new id and a copy of the name, linked into the room when one is given.
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
CLayer* Layer_CreateManaged(CRoom* room, int32_t depth);
// Links after every layer of equal or lower depth and enters it in the room's layer map.
void Room_InsertLayer(CRoom* room, CLayer* layer);
// Destroys the layer's elements (and the instances on it) and the layer; nothing while it
// is being destroyed already.
void Layer_Destroy(CRoom* room, int32_t id);
CLayer* Layer_FindById(CRoom* room, int32_t id);
// The first layer whose name matches, ignoring case; unnamed layers never match.
CLayer* Layer_FindByName(CRoom* room, const char* name);
// Re-sorts the layer for its new depth; with merge, a managed layer raised onto a managed
// layer's depth gives it its elements and goes.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
CRoom* Layer_GetTargetRoom();
// A built-in's layer argument: a string names a layer (ignoring case); anything else is a
// layer id. Null without a room.
CLayer* LayerArg_Layer(CRoom* room, RValue* args, int32_t i);

// --- elements --------------------------------------------------------------------------------

// Gives the element the next element id and links it; runs its set-up when asked. -1
// without room, layer or element.
int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool initialise);
// Adds to the first layer of exactly that depth (the first managed one when managed is set,
// else a new managed layer at that depth). -1 when none takes it.
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool initialise, bool managed);
// Puts the element into the layer by the element-order rule and into the room's maps.
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElement* element, bool atTail);
CLayerElement* Layer_FindElementById(CRoom* room, int32_t id, CLayer** layerOut);
void Layer_DestroyElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);
void Layer_RemoveElementById(CRoom* room, int32_t id, bool dropEmptyManagedLayer, bool destroyInstance);
void Layer_MoveElement(CRoom* room, CLayerElement* element, CLayer* target);
void Layer_InitElement(CRoom* room, CLayer* layer, CLayerElement* element);
void Layer_UninitElement(CRoom* room, CLayerElement* element);
// Destroys every element (not their instances) and every layer; the maps are emptied.
void Room_ClearLayers(CRoom* room);

// --- instances on layers ---------------------------------------------------------------------

// Its own layer when that exists, else the first managed layer of its depth, else a new
// managed layer at its depth. Only for an instance on no layer, in new-format games.
void Layer_PlaceInstance(CRoom* room, CInstance* instance);
// Puts an instance that is on no layer onto the layer, taking over an unbound element of
// its id when the room data has one; its depth becomes the layer's.
void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance);
// Binds an element read from the room data to the live instance of its id.
void Layer_BindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstanceIdFromLayer(CRoom* room, CLayer* layer, int32_t instanceId);
// Front for an active instance, tail for a deactivated one.
void Layer_RepositionInstanceElement(CRoom* room, CInstance* instance);
// Follows a pending depth change: moves a lone instance's managed layer, else moves the
// instance to the managed layer of its new depth.
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance);
// The layer holding the element of that instance id; -1 when none.
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId);

// --- room data and live copies ---------------------------------------------------------------

// Checks a room's layer list at that image offset: every offset, count, string and tilemap
// size. False after the load failure message.
bool Room_CheckLayers(uint32_t listOffset);
// Builds the template's layers from a checked list.
void Room_BuildLayers(CRoom* room, const uint8_t* list);
// Makes the live room's layers a deep copy of the template's (elements unbound).
void Room_CopyLayers(CRoom* live, CRoom* source);
// Entering a room: element set-up, every instance placed, deactivated ones to the tail.
void Room_InitLayerElements(CRoom* room);
// Leaving it: the set-up undone.
void Room_ResetLayerElements(CRoom* room);
// Once per frame: every layer moves by its speeds, background and sprite elements advance
// their frames (wrapped once into the sprite's frames), tilemaps their tile animation.
void Room_UpdateLayers(CRoom* room);

// --- script values and saved games ----------------------------------------------------------

// Stores a begin or end script: a number, a bool or a method; anything else is a runtime
// error and the old value stays. An object gives the layer its proxy; a method or a script
// index of 0 or more makes sure g_LayerScriptInstance exists.
void Layer_SetBeginScript(CLayer* layer, const RValue* value);
void Layer_SetEndScript(CLayer* layer, const RValue* value);
void Layer_EnsureScriptInstance();
void Layer_DropScriptInstance();

// One layer block of a saved game: the layer, then its backgrounds, tilemaps, sprites and
// tiles.
void Layer_WriteToBuffer(CLayer* layer, IBuffer* buffer);
// Reads one block and links the layer into the room (every element with a new id); without
// a room the layer is read and freed. False, with nothing linked, for a block that does not
// fit the bytes left or whose layer id the room already has.
bool Layer_ReadFromBuffer(CRoom* room, IBuffer* buffer);

// Checks the room's layer list, maps and element lists against the invariants above; 0 when
// sound, else the number of faults with the first described in report.
int32_t Layer_ValidateRoom(CRoom* room, char* report, size_t size);

// The layer family of built-ins, in their fixed order.
void Layer_RegisterBuiltins();
