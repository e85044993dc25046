// Layers and elements: the pools, the ids, a room's layer list and maps, the element-order
// rule, element set-up, and the creation, lookup, moving and destruction of both.
#include "layer/layer.h"

#include <strings.h>

#include <new>

#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "layer/layer_internal.h"
#include "layer/layer_sequence_update.h"
#include "layer/room_draw.h"
#include "platform/assert.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/commands.h"
#include "runner/room.h"
#include "value/game_data.h"
#include "vm/error.h"

uint32_t g_TilemapGlobalMask = kTileMaskDefault;
// -1 means no template is targeted, and Layer_GetTargetRoom then answers the running room.
int32_t g_LayerTargetRoom = -1;
bool g_LayerForceDrawDepth = false;
float g_LayerForcedDepth = 0.0f;

namespace {

const char* const kTag = "Files/Room/Room_Layers";

// A free list of records of one type, linked through their own next; refilled in blocks
// that double each time.
template <typename T>
struct Pool {
  T* top = nullptr;
  int32_t freeCount = 0;
  // The size of the next block in records; 0 until the first Refill, which takes the type's
  // kInitial.
  int32_t refill = 0;
};

// Left undefined on purpose of the compiler check: a pool of a type without a specialisation below
// does not compile.
template <typename T>
struct PoolSize;
template <> struct PoolSize<CLayer> { static constexpr int32_t kInitial = 32; };
template <> struct PoolSize<CLayerBackgroundElement> { static constexpr int32_t kInitial = 32; };
template <> struct PoolSize<CLayerInstanceElement> { static constexpr int32_t kInitial = 256; };
template <> struct PoolSize<CLayerSpriteElement> { static constexpr int32_t kInitial = 64; };
template <> struct PoolSize<CLayerTilemapElement> { static constexpr int32_t kInitial = 32; };
template <> struct PoolSize<CLayerParticleElement> { static constexpr int32_t kInitial = 32; };
template <> struct PoolSize<CLayerTileElement> { static constexpr int32_t kInitial = 1024; };
template <> struct PoolSize<CLayerSequenceElement> { static constexpr int32_t kInitial = 32; };

// One pool per record type, constructed on first use, so it does not depend on the order in which
// static objects are set up.
template <typename T>
Pool<T>& PoolOf() {
  static Pool<T> pool;
  return pool;
}

struct {
  bool poolsReady = false;
  // The id the next element gets, whereas nextLayerId holds the last layer id given; Layer_Create
  // adds 1 before using it.
  int32_t nextElementId = 0;
  int32_t nextLayerId = 0;
  int32_t highestLoadedId = 0;
} s_Layers;

// The free list reuses the record's own next, so a record must be off its layer or element list
// before it comes here.
template <typename T>
void Push(Pool<T>& pool, T* record) {
  record->next = pool.top;
  pool.top = record;
  ++pool.freeCount;
}

// Adds one block of constructed records. A pool that starts at 32 grows by 32, 64 and 128, so it
// has 224 records after three refills. Records go back to the pool one by one and the blocks
// themselves are not freed here.
template <typename T>
void Refill() {
  Pool<T>& pool = PoolOf<T>();
  if (pool.refill <= 0) pool.refill = PoolSize<T>::kInitial;
  auto* block = (T*)MemoryManager::Alloc(sizeof(T) * (uint64_t)pool.refill, kTag, __LINE__, true);
  for (int32_t i = 0; i < pool.refill; ++i) Push(pool, new (&block[i]) T());
  pool.refill *= 2;
}

// Hands out a record in its default state, either fresh from Refill or reset by Give, with next
// cleared so that it carries no link into the free list.
template <typename T>
T* Take() {
  if (!s_Layers.poolsReady) Layers_InitPools();
  Pool<T>& pool = PoolOf<T>();
  if (!pool.top) Refill<T>();
  T* record = pool.top;
  pool.top = static_cast<T*>(record->next);
  --pool.freeCount;
  record->next = nullptr;
  return record;
}

// Resets the fields to their defaults before pooling. What the record owns (names, cells, script
// values) has to be released earlier, as Layer_Free and Layer_FreeElement do, because the pointers
// are lost here.
template <typename T>
void Give(T* record) {
  *record = T();
  Push(PoolOf<T>(), record);
}

bool IsInstanceElement(const CLayerElement* e) { return e->kind == LAYER_ELEMENT_INSTANCE; }

// Null both for an element of another kind and for an instance element that has no instance yet.
CInstance* BoundInstance(const CLayerElement* e) {
  return IsInstanceElement(e) ? static_cast<const CLayerInstanceElement*>(e)->instance : nullptr;
}

bool IsActiveInstanceElement(const CLayerElement* e) {
  CInstance* i = BoundInstance(e);
  return i && !(i->flags & INSTFLAG_DEACTIVATED);
}

// --- the room's layer list ---

void UnlinkLayer(CRoom* room, CLayer* layer) {
  (layer->previous ? layer->previous->next : room->firstLayer) = layer->next;
  (layer->next ? layer->next->previous : room->lastLayer) = layer->previous;
  // Only the list is changed: the layer map still holds the id, and the caller removes or clears
  // that entry.
  layer->next = layer->previous = nullptr;
  --room->layerCount;
}

// After `after`, or at the front when it is null.
void LinkLayerAfter(CRoom* room, CLayer* layer, CLayer* after) {
  // The layer takes its own links first; once after->next is overwritten the old successor could
  // no longer be reached.
  layer->previous = after;
  layer->next = after ? after->next : room->firstLayer;
  (after ? after->next : room->firstLayer) = layer;
  (layer->next ? layer->next->previous : room->lastLayer) = layer;
  ++room->layerCount;
}

// A null `before` means the end of the list. When `before` is the first layer its previous is
// null, which LinkLayerAfter reads as the front.
void LinkLayerBefore(CRoom* room, CLayer* layer, CLayer* before) {
  LinkLayerAfter(room, layer, before ? before->previous : room->lastLayer);
}

// The kind selects the type for the cast, so each record returns to the pool it was taken from. A
// new element kind needs a case here, or its records are not returned.
void GiveElement(CLayerElement* e) {
  switch (e->kind) {
    case LAYER_ELEMENT_BACKGROUND: return Give(static_cast<CLayerBackgroundElement*>(e));
    case LAYER_ELEMENT_INSTANCE: return Give(static_cast<CLayerInstanceElement*>(e));
    case LAYER_ELEMENT_SPRITE: return Give(static_cast<CLayerSpriteElement*>(e));
    case LAYER_ELEMENT_TILEMAP: return Give(static_cast<CLayerTilemapElement*>(e));
    case LAYER_ELEMENT_PARTICLE: return Give(static_cast<CLayerParticleElement*>(e));
    case LAYER_ELEMENT_TILE: return Give(static_cast<CLayerTileElement*>(e));
    case LAYER_ELEMENT_SEQUENCE: return Give(static_cast<CLayerSequenceElement*>(e));
    default: return;
  }
}

// Merges a managed layer into the managed layer of its new depth: the elements go to the
// end of that layer's list, and the layer goes.
void Merge(CRoom* room, CLayer* from, CLayer* into) {
  // Elements are taken from the front and added at the back, so they keep their order. Their ids
  // do not change, so the room's element maps stay right without an update; only the layer
  // pointers and the instances' layer ids are rewritten.
  while (CLayerElement* e = from->elements.first) {
    ElementList_Unlink(&from->elements, e);
    e->layer = into;
    if (CInstance* i = BoundInstance(e)) i->layer = into->id;
    ElementList_InsertAfter(&into->elements, into->elements.last, e);
  }
  // The moved elements may have put active instances or other kinds behind deactivated instances
  // of the target layer, so those are sent to the tail again.
  Layer_MoveDeactivatedToTail(into);
  UnlinkLayer(room, from);
  // The id is read here because Layer_Free resets the record.
  room->layerMap.Remove(from->id);
  if (room->lastElement && room->lastElement->layer == from) room->lastElement = nullptr;
  Layer_Free(from);
}

}  // namespace

// --- list helpers shared by the layer files ---

void ElementList_Unlink(LayerElementList* list, CLayerElement* e) {
  (e->previous ? e->previous->next : list->first) = e->next;
  (e->next ? e->next->previous : list->last) = e->previous;
  // The list passed in must be the one that holds e, since its ends and count are adjusted. The
  // element's layer pointer and the room's maps are left to the caller.
  e->next = e->previous = nullptr;
  --list->count;
}

// A null `after` inserts at the front, which is also how an element enters an empty list and
// becomes both first and last.
void ElementList_InsertAfter(LayerElementList* list, CLayerElement* after, CLayerElement* e) {
  e->previous = after;
  e->next = after ? after->next : list->first;
  (after ? after->next : list->first) = e;
  (e->next ? e->next->previous : list->last) = e;
  ++list->count;
}

// Walks from the tail to the front and moves each deactivated instance behind the current last
// element. Moved elements land behind the walk and are not met again. With A active, X another
// kind and D1, D2 deactivated, the list A D1 X D2 becomes A X D2 D1, so the deactivated ones can
// change order among themselves.
void Layer_MoveDeactivatedToTail(CLayer* layer) {
  CLayerElement* e = layer->elements.last;
  for (int32_t n = layer->elements.count; n > 0 && e; --n) {
    // Read before the move, which changes the element's links.
    CLayerElement* previous = e->previous;
    CInstance* i = BoundInstance(e);
    if (i && (i->flags & INSTFLAG_DEACTIVATED) && e != layer->elements.last) {
      ElementList_Unlink(&layer->elements, e);
      ElementList_InsertAfter(&layer->elements, layer->elements.last, e);
    }
    e = previous;
  }
}

// Removes an element from the maps and its layer without uninitialising it: a bound instance keeps
// its flags and layer id, and no destroy event runs. Layer_DestroyElement is the routine that does
// those things.
void Layer_DropElement(CRoom* room, CLayerElement* e) {
  room->elementMap.Remove(e->id);
  if (room->lastElement == e) room->lastElement = nullptr;
  if (IsInstanceElement(e)) {
    auto* ie = static_cast<CLayerInstanceElement*>(e);
    CLayerInstanceElement** mapped = room->instanceElementMap.FindValue(ie->instanceId);
    // The entry goes only if it is this element's, so another element entered under the same
    // instance id keeps its own.
    if (mapped && *mapped == ie) room->instanceElementMap.Remove(ie->instanceId);
  }
  if (e->layer) ElementList_Unlink(&e->layer->elements, e);
  Layer_FreeElement(e);
}

// Expects an element already off its list and out of the maps. It frees the data that belongs to
// the kind, then the name if owned, and pools the record; the pointer must not be used afterwards.
void Layer_FreeElement(CLayerElement* e) {
  if (e->kind == LAYER_ELEMENT_BACKGROUND) {
    auto* bg = static_cast<CLayerBackgroundElement*>(e);
    delete bg->data;
    bg->data = nullptr;
  } else if (e->kind == LAYER_ELEMENT_TILEMAP) {
    auto* tm = static_cast<CLayerTilemapElement*>(e);
    if (tm->ownsCells) MemoryManager::Free(tm->cells);
    tm->cells = nullptr;
  }
  if (e->ownsName) MemoryManager::Free((void*)e->name);
  GiveElement(e);
}

// Expects an unlinked layer whose elements are gone; it neither walks the element list nor touches
// the room.
void Layer_Free(CLayer* layer) {
  // The image may already be gone when a template is freed: ownership is recorded, not guessed.
  if (layer->ownsName) MemoryManager::Free((void*)layer->name);
  Layer_DetachProxy(layer);
  RValue_Release(&layer->scriptBegin);
  RValue_Release(&layer->scriptEnd);
  Give(layer);
}

int32_t Layer_NewElementId() { return s_Layers.nextElementId++; }

// --- pools and ids ---

void Layers_InitPools() {
  // Later calls change nothing, so the tile mask is reset only the first time.
  if (s_Layers.poolsReady) return;
  s_Layers.poolsReady = true;
  Refill<CLayer>();
  Refill<CLayerBackgroundElement>();
  Refill<CLayerInstanceElement>();
  Refill<CLayerSpriteElement>();
  Refill<CLayerTilemapElement>();
  Refill<CLayerParticleElement>();
  Refill<CLayerTileElement>();
  Refill<CLayerSequenceElement>();
  g_TilemapGlobalMask = kTileMaskDefault;
}

template <typename T>
T* Layer_AllocElement() {
  return Take<T>();
}
// The template body is visible in this file alone, so the other files link against these
// instantiations. A new element type needs a line here, a PoolSize and a case in GiveElement.
template CLayerBackgroundElement* Layer_AllocElement<CLayerBackgroundElement>();
template CLayerInstanceElement* Layer_AllocElement<CLayerInstanceElement>();
template CLayerSpriteElement* Layer_AllocElement<CLayerSpriteElement>();
template CLayerTilemapElement* Layer_AllocElement<CLayerTilemapElement>();
template CLayerParticleElement* Layer_AllocElement<CLayerParticleElement>();
template CLayerTileElement* Layer_AllocElement<CLayerTileElement>();
template CLayerSequenceElement* Layer_AllocElement<CLayerSequenceElement>();

CLayerParticleElement* Layer_AllocParticleElement() { return Take<CLayerParticleElement>(); }

CLayer* Layer_AllocLayer() { return Take<CLayer>(); }

// Sets the value even when it is lower than before, while Layer_RaiseLoadedId only lets it grow.
void Layer_SetHighestLoadedId(int32_t id) { s_Layers.highestLoadedId = id; }
void Layer_RaiseLoadedId(int32_t id) {
  if (id > s_Layers.highestLoadedId) s_Layers.highestLoadedId = id;
}

// The next layer created gets id 1 and the next element id 0, so this must not run while ids given
// earlier still have to stay distinct from new ones.
void Layer_ResetIds() {
  s_Layers.nextElementId = 0;
  s_Layers.nextLayerId = 0;
  s_Layers.highestLoadedId = 0;
}

// --- layers ---

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name) {
  CLayer* layer = Take<CLayer>();
  // New ids start above both the last one given and the highest one loaded: with 5 given and 12
  // loaded the layer gets 13, and the next one 14.
  int32_t id = (s_Layers.nextLayerId > s_Layers.highestLoadedId ? s_Layers.nextLayerId : s_Layers.highestLoadedId) + 1;
  s_Layers.nextLayerId = id;
  layer->id = id;
  layer->depth = depth;
  // The layer keeps its own copy, so the caller's string may go; ownsName tells Layer_Free to
  // release it.
  layer->name = name ? String_Duplicate(name) : nullptr;
  layer->ownsName = name != nullptr;
  if (room) Room_InsertLayer(room, layer);
  return layer;
}

CLayer* Layer_CreateManaged(CRoom* room, int32_t depth) {
  // Created without a room so that the layer is already marked managed when it enters the room's
  // list.
  CLayer* layer = Layer_Create(nullptr, depth, nullptr);
  layer->managed = true;
  if (room) Room_InsertLayer(room, layer);
  return layer;
}

void Room_InsertLayer(CRoom* room, CLayer* layer) {
  // Skips layers of equal depth too, so a new layer goes behind those that share its depth: into
  // 0, 100, 100, 200 a layer of depth 100 is placed before the 200.
  CLayer* before = room->firstLayer;
  while (before && before->depth <= layer->depth) before = before->next;
  LinkLayerBefore(room, layer, before);
  room->layerMap.Insert(layer->id, layer);
}

// Adds at the end without comparing depths, so the caller must append in ascending order to keep
// the list sorted.
void Room_AppendLayer(CRoom* room, CLayer* layer) {
  LinkLayerAfter(room, layer, room->lastLayer);
  room->layerMap.Insert(layer->id, layer);
}

void Layer_Destroy(CRoom* room, int32_t id) {
  CLayer* layer = Layer_FindById(room, id);
  if (!layer || layer->destroying) return;
  // Destroying an element can run an instance's destroy event, and that may ask for this same
  // layer again. The mark makes the nested call return, and the outer one finishes the work. The
  // loop reads the first element afresh each time because events can change the list.
  layer->destroying = true;
  while (CLayerElement* e = layer->elements.first) Layer_DestroyElement(room, layer, e, true);
  UnlinkLayer(room, layer);
  room->layerMap.Remove(layer->id);
  Layer_Free(layer);
}

CLayer* Layer_FindById(CRoom* room, int32_t id) {
  if (!room) return nullptr;
  CLayer** found = room->layerMap.FindValue(id);
  return found ? *found : nullptr;
}

CLayer* Layer_FindByName(CRoom* room, const char* name) {
  if (!room || !name) return nullptr;
  // Names are compared without regard to case. Where several layers match, the one nearest the
  // front of the list, which has the lowest depth, is returned.
  for (CLayer* layer = room->firstLayer; layer; layer = layer->next)
    if (layer->name && strcasecmp(layer->name, name) == 0) return layer;
  return nullptr;
}

// Moves a layer within the sorted list. A lowered layer goes before the layers already at its new
// depth, a raised one behind them. With A at 0, B and C at 100 and D at 200, lowering D to 100
// gives A D B C, while raising A to 100 gives B C A D.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge) {
  if (!room || !layer || layer->depth == depth) return;
  bool lowered = depth < layer->depth;
  layer->depth = depth;
  if (lowered) {
    CLayer* after = layer->previous;
    while (after && after->depth >= depth) after = after->previous;
    UnlinkLayer(room, layer);
    LinkLayerAfter(room, layer, after);
    return;
  }
  CLayer* before = layer->next;
  for (; before && before->depth <= depth; before = before->next) {
    // Merging is tried only when the depth rises, and only between two managed layers. Merge frees
    // the layer, so the caller must not use its pointer after a call that allows merging.
    if (merge && before->depth == depth && before->managed && layer->managed) return Merge(room, layer, before);
  }
  UnlinkLayer(room, layer);
  LinkLayerBefore(room, layer, before);
}

// A target that names no template falls back to the running room, which may itself be null.
CRoom* Layer_GetTargetRoom() {
  if (g_LayerTargetRoom != -1)
    if (CRoom* room = Room_GetTemplate(g_LayerTargetRoom)) return room;
  return g_RunRoom;
}

// --- elements ---

int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool initialise) {
  if (!room || !layer || !element) return -1;
  // Assigned before linking, because the element map is keyed by it; an id the element had before
  // is replaced.
  element->id = Layer_NewElementId();
  Layer_LinkElement(room, layer, element, false);
  if (initialise && !element->initialised) Layer_InitElement(room, layer, element);
  return element->id;
}

// Looks for a layer of exactly this depth and stops at the first deeper one. With managed set,
// only a managed layer will do and one is created if needed. Without it the first layer of that
// depth is taken, and if there is none the answer is -1 and the element stays unlinked, still the
// caller's.
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool initialise, bool managed) {
  if (!room || !element) return -1;
  for (CLayer* layer = room->firstLayer; layer && depth >= layer->depth; layer = layer->next)
    if (layer->depth == depth && (!managed || layer->managed)) return Layer_AddElement(room, layer, element, initialise);
  if (!managed) return -1;
  return Layer_AddElement(room, Layer_CreateManaged(room, depth), element, initialise);
}

// Keeps the element order: active instances first, then other kinds, then deactivated instances.
// An instance element goes to the front, and another kind goes right behind the leading run of
// active instances, so adding S to I1 I2 T gives I1 I2 S T. With atTail set the element goes last
// and the caller answers for the order.
void Layer_LinkElement(CRoom* room, CLayer* layer, CLayerElement* element, bool atTail) {
  if (!room || !layer || !element) return;
  CLayerElement* after = nullptr;
  if (atTail) {
    after = layer->elements.last;
  } else if (!IsInstanceElement(element)) {
    for (CLayerElement* e = layer->elements.first; e && IsActiveInstanceElement(e); e = e->next) after = e;
  }
  ElementList_InsertAfter(&layer->elements, after, element);
  element->layer = layer;
  room->elementMap.Insert(element->id, element);
  if (IsInstanceElement(element)) {
    auto* ie = static_cast<CLayerInstanceElement*>(element);
    room->instanceElementMap.Insert(ie->instanceId, ie);
  }
}

CLayerElement* Layer_FindElementById(CRoom* room, int32_t id, CLayer** layerOut) {
  if (!room) return nullptr;
  // The last element found is kept as a one-entry cache, which is why code that frees an element
  // must clear room->lastElement first. A failed search leaves both the cache and layerOut as they
  // were.
  CLayerElement* e = room->lastElement;
  if (!e || e->id != id) {
    CLayerElement** found = room->elementMap.FindValue(id);
    e = found ? *found : nullptr;
    if (e) room->lastElement = e;
  }
  if (e && layerOut) *layerOut = e->layer;
  return e;
}

CLayerElement* Layer_FirstElementNamed(const CLayer* layer, const char* name) {
  if (!layer || !name) return nullptr;
  for (CLayerElement* e = layer->elements.first; e; e = e->next)
    if (e->name && strcasecmp(e->name, name) == 0) return e;
  return nullptr;
}

CLayerElement* Layer_FirstElementWithId(const CLayer* layer, int32_t id) {
  if (!layer) return nullptr;
  for (CLayerElement* e = layer->elements.first; e; e = e->next)
    if (e->id == id) return e;
  return nullptr;
}

// Takes an element out of the maps, uninitialises it, unlinks it and frees it, in that order; an
// instance's destruction comes last. The layer passed in must be the one that holds the element.
void Layer_DestroyElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance) {
  if (!layer || !element) return;
  if (room) {
    room->elementMap.Remove(element->id);
    if (room->lastElement == element) room->lastElement = nullptr;
  }
  Layer_UninitElement(room, element);
  int32_t destroyId = -1;
  if (element->kind == LAYER_ELEMENT_INSTANCE) {
    auto* ie = static_cast<CLayerInstanceElement*>(element);
    if (room) {
      CLayerInstanceElement** mapped = room->instanceElementMap.FindValue(ie->instanceId);
      if (mapped && *mapped == ie) room->instanceElementMap.Remove(ie->instanceId);
    }
    // Layer_UninitElement has already cleared the pointer of an initialised element, so this
    // serves one that has an instance but was not initialised.
    if (ie->instance) {
      ie->instance->flags &= ~INSTFLAG_ON_LAYER;
      ie->instance->layer = -1;
    }
    // Only the current room's instances are live; a template's ids name none of its own.
    if (destroyInstance && room && room == g_RunRoom) destroyId = ie->instanceId;
  }
  ElementList_Unlink(&layer->elements, element);
  Layer_FreeElement(element);
  if (destroyId < 0) return;
  // The destroy event runs once the element is gone, so the event sees a consistent layer.
  CInstance* instance = InstanceMap_Find(destroyId);
  // The instance is looked up again by the id saved above, since the element is back in its pool.
  // A deactivated instance is left alive.
  if (instance && !(instance->flags & INSTFLAG_DEACTIVATED)) Instance_Destroy(instance);
}

void Layer_RemoveElementById(CRoom* room, int32_t id, bool dropEmptyManagedLayer, bool destroyInstance) {
  CLayer* layer = nullptr;
  CLayerElement* e = Layer_FindElementById(room, id, &layer);
  if (!e || !layer) return;
  // Saved because the layer may be freed during the next call, after which its pointer could not
  // be read.
  int32_t layerId = layer->id;
  Layer_DestroyElement(room, layer, e, destroyInstance);
  layer = Layer_FindById(room, layerId);  // a destroy event may have taken it
  if (dropEmptyManagedLayer && layer && layer->managed && layer->elements.count == 0) Layer_Destroy(room, layerId);
}

void Layer_MoveElement(CRoom* room, CLayerElement* element, CLayer* target) {
  if (!room || !element || !target || element->layer == target) return;
  // The element keeps its id and its place in the maps, so the cached lastElement remains valid
  // through the move.
  if (element->layer) ElementList_Unlink(&element->layer->elements, element);
  CInstance* instance = BoundInstance(element);
  if (instance) {
    instance->layer = target->id;
    instance->flags |= INSTFLAG_ON_LAYER;
  }
  Layer_LinkElement(room, target, element, false);
  // Layer_LinkElement puts an instance element at the front whatever its state, so its proper
  // place is settled afterwards.
  if (instance) Layer_RepositionInstanceElement(room, instance);
}

void Layer_InitElement(CRoom* room, CLayer* layer, CLayerElement* element) {
  if (!element || element->initialised) return;
  if (IsInstanceElement(element)) return Layer_BindInstanceElement(room, layer, static_cast<CLayerInstanceElement*>(element));
  // Set before the sequence's set-up, so a call that comes back to this element meanwhile returns
  // at once.
  element->initialised = true;
  if (element->kind == LAYER_ELEMENT_SEQUENCE) SequenceElement_Init(room, static_cast<CLayerSequenceElement*>(element));
}

void Layer_UninitElement(CRoom* room, CLayerElement* element) {
  if (!element || !element->initialised) return;
  if (IsInstanceElement(element)) {
    auto* ie = static_cast<CLayerInstanceElement*>(element);
    // Through the id table: a bound instance that has left it is not touched.
    CInstance* instance = InstanceMap_Find(ie->instanceId);
    if (instance && instance == ie->instance) {
      instance->flags &= ~INSTFLAG_ON_LAYER;
      instance->layer = -1;
    }
    ie->instance = nullptr;
  }
  // Cleared before the sequence's clean-up: if that throws, the element already counts as
  // uninitialised and a second Layer_DestroyElement does not run the clean-up again.
  // Room_ClearLayers depends on this.
  element->initialised = false;
  if (element->kind == LAYER_ELEMENT_SEQUENCE) SequenceElement_Uninit(room, static_cast<CLayerSequenceElement*>(element));
}

void Room_ClearLayers(CRoom* room) {
  if (!room) return;
  // Empties the room without destroying instances; they are only detached from their layers.
  // Single layers are not removed from the layer map as they go, so the maps are cleared as a
  // whole after the loop.
  while (CLayer* layer = room->firstLayer) {
    while (CLayerElement* e = layer->elements.first) {
      // A room's teardown (its destructor among others) goes on past a sequence's clean-up
      // method that raises, reported as an error in any event is; the element, uninitialised
      // by then, goes on the next pass.
      try {
        Layer_DestroyElement(room, layer, e, false);
      } catch (const KXVLLException& thrown) {
        VM_ReportUnhandledException(&thrown.Value());
      }
    }
    UnlinkLayer(room, layer);
    Layer_Free(layer);
  }
  room->layerMap.Clear();
  room->elementMap.Clear();
  room->instanceElementMap.Clear();
  room->lastElement = nullptr;
}

// --- validation ---

namespace {

struct LayerCheck {
  ValidateReport& report;

  void Fault(const char* what, int32_t id) { report.Fault("%s (id %d)", what, id); }
};

}  // namespace

// Checks lists, links, maps and order against each other and returns the number of faults, 0 for a
// null room. It changes nothing in the room's lists or maps.
int32_t Layer_ValidateRoom(CRoom* room, char* report, size_t size) {
  ValidateReport found(report, size);
  if (!room) return 0;
  LayerCheck check{found};
  int32_t layers = 0, elements = 0, instanceElements = 0;
  const CLayer* previous = nullptr;
  for (CLayer* layer = room->firstLayer; layer; previous = layer, layer = layer->next) {
    // Stopping once the count is passed also ends the walk on a list that loops back on itself.
    if (++layers > room->layerCount) {
      check.Fault("the layer list is longer than its count", layer->id);
      break;
    }
    if (layer->previous != previous) check.Fault("a layer's previous link does not point back", layer->id);
    if (previous && layer->depth < previous->depth) check.Fault("the layer list is out of depth order", layer->id);
    if (Layer_FindById(room, layer->id) != layer) check.Fault("a listed layer is not the layer map's entry", layer->id);
    int32_t n = 0, state = 0;  // 0 active instances, 1 other kinds, 2 deactivated instances
    const CLayerElement* before = nullptr;
    for (CLayerElement* e = layer->elements.first; e; before = e, e = e->next) {
      if (++n > layer->elements.count) {
        check.Fault("an element list is longer than its count", layer->id);
        break;
      }
      if (e->previous != before) check.Fault("an element's previous link does not point back", e->id);
      if (e->layer != layer) check.Fault("an element names another layer", e->id);
      CLayerElement** mapped = room->elementMap.FindValue(e->id);
      if (!mapped || *mapped != e) check.Fault("an element is not the element map's entry for its id", e->id);
      int32_t s = 1;
      if (IsInstanceElement(e)) {
        auto* ie = static_cast<CLayerInstanceElement*>(e);
        ++instanceElements;
        CLayerInstanceElement** own = room->instanceElementMap.FindValue(ie->instanceId);
        if (!own || *own != ie) check.Fault("an instance element is not the instance map's entry", e->id);
        if (CInstance* i = ie->instance) {
          s = (i->flags & INSTFLAG_DEACTIVATED) ? 2 : 0;
          if (!(i->flags & INSTFLAG_ON_LAYER) || i->layer != layer->id)
            check.Fault("a bound instance does not name its element's layer", i->id);
        }
      }
      // Unbound instance elements (templates, rooms not yet entered) stand anywhere.
      if (IsInstanceElement(e) && !BoundInstance(e)) continue;
      // The state may only rise along the list: 0 0 1 2 passes, while 0 1 0 reports the third
      // element, an active instance behind another kind.
      if (s < state) check.Fault("an element breaks the element order", e->id);
      state = s;
    }
    // The tail is compared only when the walk covered exactly the counted elements; after the
    // early stop above, `before` is not the end of the list.
    if (n == layer->elements.count && before != layer->elements.last)
      check.Fault("an element list's tail is not its last element", layer->id);
    if (n < layer->elements.count) check.Fault("an element list is shorter than its count", layer->id);
    elements += n;
  }
  if (layers != room->layerCount) check.Fault("the layer count is wrong", layers);
  // In an empty room previous is still null, so lastLayer has to be null as well.
  if (previous != room->lastLayer) check.Fault("the last layer is not the list's tail", layers);
  // Each listed layer was already looked up in the map, so comparing the counts finds entries left
  // behind by layers no longer in the list. The two element maps are checked in the same way.
  if (room->layerMap.Count() != layers) check.Fault("the layer map holds other layers", room->layerMap.Count());
  if (room->elementMap.Count() != elements) check.Fault("the element map holds other elements", room->elementMap.Count());
  if (room->instanceElementMap.Count() != instanceElements)
    check.Fault("the instance element map holds other elements", room->instanceElementMap.Count());
  return found.faults;
}

namespace {

// A managed layer is reported without a name. The values fill the struct by position, so their
// order must follow its fields.
RoomLayerFacts Facts(const CLayer* layer) { return {layer->id, layer->depth, layer->managed ? nullptr : layer->name}; }

// Gathers this module's routines into the table that the room code is given, so rooms reach their
// layers through these pointers. A hook added to the table has to be filled in here too.
RoomLayerHooks RoomLayers() {
  RoomLayerHooks h;
  h.checkList = Room_CheckLayers;
  h.buildList = Room_BuildLayers;
  h.copyLayers = Room_CopyLayers;
  h.clearLayers = Room_ClearLayers;
  h.resetIds = Layer_ResetIds;
  h.initElements = Room_InitLayerElements;
  h.resetElements = Room_ResetLayerElements;
  h.updateWindowSize = Room_UpdateWindowSize;
  h.findById = Layer_FindById;
  h.findByName = Layer_FindByName;
  h.create = Layer_Create;
  h.facts = Facts;
  h.placeInstance = Layer_PlaceInstance;
  h.addInstance = Layer_AddInstance;
  h.removeInstance = Layer_RemoveInstance;
  h.repositionInstance = Layer_RepositionInstanceElement;
  h.updateInstanceDepth = Layer_UpdateInstanceDepth;
  h.instanceLayerId = Layer_GetInstanceLayerId;
  return h;
}

// Installed before main, so that every room, in a game or a test, keeps its layers.
[[maybe_unused]] const bool s_RoomLayersLinked = (Room_SetLayerHooks(RoomLayers()), true);

}  // namespace
