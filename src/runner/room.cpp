// The room record: its defaults, its two instance lists and the operations on them (adding,
// removing, freeing marked instances, applying (de)activation), and the per-frame updates.
#include "runner/room.h"

#include <cstring>

#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "platform/assert.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "runner/collision_pass.h"
#include "runner/event.h"
#include "runner/physics_hooks.h"
#include "runner/room_order.h"
#include "runner/run.h"
#include "value/game_data.h"
#include "value/object_container.h"

// Keeps a room's instances on two doubly linked lists threaded through roomPrev and roomNext: an
// active one in ascending depth order and a deactivated one in order of arrival. Destroyed and
// deactivated instances are at first merely flagged; RemoveDeadInstances and ApplyActivation later
// walk the lists and do the moves. Adding an instance enters it in the global roots, the depth
// list, the id map, a layer and the collision tree. Layer work goes through a table of hooks that
// has to be filled before the first room is constructed, since the constructor already calls one.
CRoom* g_RunRoom = nullptr;
int32_t g_RoomIndex = -1;
// RemoveDeadInstances returns at once while this is 0, so whatever marks an instance destroyed
// must also raise it.
int32_t g_DeletedInstanceCount = 0;

namespace {

const char* const kTag = "Files/Room/Room_Class";

// Above this many frees the spatial index is dropped and rebuilt instead of edited.
constexpr int32_t kBulkFreeThreshold = 250;

// Installed by the layer module; null until then.
void (*s_LayerUpdate)(CRoom* room) = nullptr;
// Filled before main by the layer module: constant-initialised, so its set-up finds it ready.
constinit RoomLayerHooks s_LayerHooks;

void DefaultBackground(RoomBackground* b) {
  *b = RoomBackground{};
  b->index = -1;
  b->htiled = b->vtiled = 1;
  b->xscale = b->yscale = 1.0f;
  b->blend = 0xFFFFFF;
  b->alpha = 1.0f;
}

void DefaultView(RoomView* v) {
  *v = RoomView{};
  v->wview = 640.0f, v->hview = 480.0f;
  v->wport = 640, v->hport = 480;
  v->hborder = v->vborder = 32;
  v->hspeed = v->vspeed = -1;
  v->object = -1;
  v->surfaceId = -1;
  v->cameraId = -1;
}

// The caller must pass the list that holds the instance, because head, tail and count are changed
// without a check. Where a neighbour is missing, the list's end pointer is written instead, so
// removing a sole member leaves both head and tail null.
void UnlinkFrom(CInstance** head, CInstance** tail, int32_t* count, CInstance* instance) {
  (instance->roomPrev ? instance->roomPrev->roomNext : *head) = instance->roomNext;
  (instance->roomNext ? instance->roomNext->roomPrev : *tail) = instance->roomPrev;
  // Cleared links let Linked tell that the instance is on no list. They also mean that a walk has
  // to read roomNext before it unlinks.
  instance->roomNext = instance->roomPrev = nullptr;
  --*count;
}

// Linked into some list of the room: it has a neighbour or is a list's only member.
bool Linked(const CRoom* room, const CInstance* i) {
  // A sole member has no neighbours, so the two heads are compared as well.
  return i->roomPrev || i->roomNext || room->firstActive == i || room->firstDeactivated == i;
}

// Unlinks the instance from whichever of the two lists holds it; an instance deactivated in
// this step is still on the active list until the activation pass.
void UnlinkAny(CRoom* room, CInstance* i) {
  // Without this test an unlisted instance would overwrite the list's ends and lower a count it
  // was not part of.
  if (!Linked(room, i)) return;
  if (i->flags & INSTFLAG_IN_DEACTIVATED_LIST) {
    UnlinkFrom(&room->firstDeactivated, &room->lastDeactivated, &room->deactivatedCount, i);
    i->flags &= ~INSTFLAG_IN_DEACTIVATED_LIST;
  } else {
    UnlinkFrom(&room->firstActive, &room->lastActive, &room->activeCount, i);
  }
}

}  // namespace

// The instance must already be off the active list, since its links are overwritten. It goes to
// the tail, without regard to depth.
void Room_AppendDeactivated(CRoom* room, CInstance* instance) {
  instance->roomNext = nullptr;
  instance->roomPrev = room->lastDeactivated;
  (room->lastDeactivated ? room->lastDeactivated->roomNext : room->firstDeactivated) = instance;
  room->lastDeactivated = instance;
  ++room->deactivatedCount;
  instance->flags |= INSTFLAG_IN_DEACTIVATED_LIST;
}

namespace {

// An object without collision marks whose ancestor has one takes part in collisions too.
void ApplyCollisionMarks(CInstance* instance) {
  CObject* object = instance->objectDef;
  if (!object || Object_Collides(object)) return;
  for (CObject* a = object->parent; a; a = a->parent) {
    if (Object_Collides(a)) {
      // The mark is put on the object, not on the instance, so it holds for the object's other
      // instances as well.
      object->flags |= OBJECT_COLLIDES;
      return;
    }
  }
}

// The common tail of the three run-time adds.
CInstance* NewRunInstance(float x, float y, int32_t objectIndex) {
  int32_t id = Room_GetLastInstanceId() + 1;
  Room_SetLastInstanceId(id);
  return CInstance_New(id, objectIndex, true, x, y);
}

// Depth must be final before this call, because the list insertion sorts by it; the adds that
// choose a depth set it first.
void Register(CRoom* room, CInstance* instance) {
  CInstance_CreatePhysicsFixture(instance, room);
  GlobalRoots_Add(instance);
  Room_InsertInstanceByDepth(room, instance);
  InstanceMap_Add(instance->id, instance);
}

void FinishAdd(CInstance* instance) {
  ApplyCollisionMarks(instance);
  CollisionTree_AddRoomInstance(instance);
}

void ForgetInstance(CRoom* room, CInstance* instance) {
  s_LayerHooks.removeInstance(room, instance);
  InstanceMap_Remove(instance->id, instance);
  CInstance_Detach(instance);
  GlobalRoots_Remove(instance);
}

}  // namespace


// Clear frees the pointers it finds, so the members need null from their in-class initialisers
// before this body runs.
CRoom::CRoom() { Clear(); }

CRoom::~CRoom() {
  // Clear rebuilds the collision tree from g_RunRoom, so a dying current room is withdrawn first.
  if (g_RunRoom == this) Run_SetCurrentRoom(nullptr);
  Clear();
}

RoomLeaveScope::RoomLeaveScope() : m_pending(g_PendingRoom) { g_PendingRoom = kRoomChangeNone; }

RoomLeaveScope::~RoomLeaveScope() {
  // A newer request wins. With room 3 pending on entry, a request for 5 made inside the scope
  // stays 5; with none made, 3 comes back.
  if (g_PendingRoom == kRoomChangeNone) g_PendingRoom = m_pending;
}

void CRoom::CleanUpInstances(bool sparePersistent) {
  if (!g_GameData.newFormat) return;
  // One that was destroyed has had its event.
  const uint32_t skip = INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_CLEANED_UP |
                        (sparePersistent ? INSTFLAG_PERSISTENT : 0u);
  // A Clean Up may make instances, anywhere in the list: walk again until none is due.
  for (bool ran = true; ran;) {
    ran = false;
    for (CInstance *i = firstActive, *next; i; i = next) {
      next = i->roomNext;
      if (i->flags & skip) continue;
      Instance_PerformCleanUpSafe(i);
      // The outer loop ends only if the clean-up sets INSTFLAG_CLEANED_UP, which the skip mask
      // tests. If one of three instances makes a fourth ahead of itself, the first round runs
      // three, the second runs the new one and the third finds none.
      ran = true;
    }
  }
}

// Clean Up events have to run before the lists are emptied, since ForgetInstance detaches the
// instances. The leave scope is declared first and so ends last, after the current room has been
// set back.
void CRoom::EndInstances() {
  RoomLeaveScope leaving;
  CRoom* saved = g_RunRoom;
  Run_SetCurrentRoom(this);  // the events run in this room, whichever room is current
  CleanUpInstances(false);
  ClearActiveList();
  ClearInactiveList();
  Run_SetCurrentRoom(saved == this ? nullptr : saved);
}

// Returns the record to its defaults and can run repeatedly, because freed pointers are nulled.
// The two instance lists are not touched: EndInstances empties those.
void CRoom::Clear() {
  Room_DestroyPhysicsWorld(this);
  MemoryManager::Free(caption);
  MemoryManager::Free(creationCodeName);
  MemoryManager::Free(name);
  MemoryManager::Free(createdIds);
  MemoryManager::Free(tiles);
  if (ownsRecords) {
    MemoryManager::Free(instanceRecords);
    MemoryManager::Free(tileRecords);
  }
  s_LayerHooks.clearLayers(this);
  // Freed after the layers are cleared, so the array still exists if clearing a layer calls
  // Room_RemoveSequenceElement.
  MemoryManager::Free(sequenceElementIds);
  sequenceElementIds = nullptr;
  sequenceElementCount = sequenceElementCapacity = 0;
  caption = creationCodeName = name = nullptr;
  createdIds = nullptr;
  createdCount = 0;
  tiles = nullptr;
  tileCount = tileCapacity = 0;
  instanceRecords = nullptr;
  tileRecords = nullptr;
  instanceRecordCount = tileRecordCount = 0;
  hasInstanceList = hasTileList = hasEntry = ownsRecords = false;
  width = 640, height = 480, speed = 30;
  persistent = 0;
  colour = 0xC0C0C0;
  showColour = 1;
  creationCode = nullptr;
  hasPhysics = false;
  gravityX = gravityY = 0;
  physicsScale = 0.1f;
  viewsEnabled = clearWindow = clearDisplayBuffer = 0;
  for (RoomBackground& b : backgrounds) DefaultBackground(&b);
  for (RoomView& v : views) DefaultView(&v);
  // A reset forgets which objects queries marked and every all-instances query.
  CollisionTree_Rebuild(g_RunRoom, true);
  g_CollisionAllInstances = false;
}

void Room_AddSequenceElement(CRoom* room, int32_t elementId) {
  if (!room) return;
  if (room->sequenceElementCount == room->sequenceElementCapacity) {
    const int32_t grown = room->sequenceElementCapacity ? room->sequenceElementCapacity * 2 : 4;
    room->sequenceElementIds = (int32_t*)MemoryManager::Realloc(room->sequenceElementIds, sizeof(int32_t) * (uint64_t)grown,
                                                                 "Files/Room/Room", __LINE__);
    room->sequenceElementCapacity = grown;
  }
  room->sequenceElementIds[room->sequenceElementCount++] = elementId;
}

void Room_RemoveSequenceElement(CRoom* room, int32_t elementId) {
  if (!room) return;
  for (int32_t i = 0; i < room->sequenceElementCount; ++i) {
    if (room->sequenceElementIds[i] != elementId) continue;
    // Closes the gap by shifting, so the order is kept: removing 7 from 5, 7, 9 leaves 5, 9. Only
    // the first match goes.
    for (int32_t k = i + 1; k < room->sequenceElementCount; ++k) room->sequenceElementIds[k - 1] = room->sequenceElementIds[k];
    --room->sequenceElementCount;
    return;
  }
}

CInstance* CRoom::AddInstance(float x, float y, int32_t objectIndex) {
  CInstance* instance = NewRunInstance(x, y, objectIndex);
  Register(this, instance);
  s_LayerHooks.placeInstance(this, instance);
  FinishAdd(instance);
  return instance;
}

CInstance* CRoom::AddInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex) {
  CInstance* instance = NewRunInstance(x, y, objectIndex);
  instance->depth = (float)depth;
  Register(this, instance);
  s_LayerHooks.placeInstance(this, instance);
  FinishAdd(instance);
  return instance;
}

CInstance* CRoom::AddInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex) {
  if (!layer) return nullptr;
  CInstance* instance = NewRunInstance(x, y, objectIndex);
  instance->depth = (float)s_LayerHooks.facts(layer).depth;
  Register(this, instance);
  s_LayerHooks.addInstance(this, layer, instance);
  FinishAdd(instance);
  return instance;
}

void CRoom::AddExistingInstance(CInstance* instance) {
  GlobalRoots_Add(instance);
  Room_InsertInstanceByDepth(this, instance);
  InstanceMap_Add(instance->id, instance);
  s_LayerHooks.placeInstance(this, instance);
  FinishAdd(instance);
}

void CRoom::AddInstanceRecord(float x, float y, int32_t objectIndex) {
  int32_t n = instanceRecordCount;
  auto* records = (RoomInstanceRecord*)MemoryManager::Alloc(sizeof(RoomInstanceRecord) * (uint64_t)(n + 1), kTag,
                                                            __LINE__, true);
  if (n) memcpy(records, instanceRecords, sizeof(RoomInstanceRecord) * (size_t)n);
  if (ownsRecords) MemoryManager::Free(instanceRecords);
  // ownsRecords covers both arrays, and Clear frees both once it is set, so borrowed tile records
  // are copied before the flag turns true.
  if (!ownsRecords && tileRecordCount) {
    auto* tilesCopy = (RoomTileRecord*)MemoryManager::Alloc(sizeof(RoomTileRecord) * (uint64_t)tileRecordCount, kTag,
                                                            __LINE__, false);
    memcpy(tilesCopy, tileRecords, sizeof(RoomTileRecord) * (size_t)tileRecordCount);
    tileRecords = tilesCopy;
  }
  ownsRecords = true;
  instanceRecords = records;
  RoomInstanceRecord& r = records[n];
  // Positions are cut to whole numbers toward zero: 10.7 becomes 10 and -3.5 becomes -3.
  r.x = (int32_t)x, r.y = (int32_t)y;
  r.objectIndex = objectIndex;
  r.id = Room_GetLastInstanceId() + 1;
  Room_SetLastInstanceId(r.id);
  r.creationCode = r.preCreationCode = -1;
  r.xscale = r.yscale = r.imageSpeed = 1.0f;
  r.colour = 0xFFFFFFFF;
  instanceRecordCount = n + 1;
  hasInstanceList = true;
}

void CRoom::RemoveInstance(CInstance* instance, bool release) {
  InstanceSnapshot_MarkStale();
  s_LayerHooks.removeInstance(this, instance);
  InstanceMap_Remove(instance->id, instance);
  CInstance_Detach(instance);
  // With release false the instance stays a global root and so outlives its removal from the room.
  if (release) GlobalRoots_Remove(instance);
  UnlinkAny(this, instance);
}

void CRoom::DetachPersistentInstance(CInstance* instance) {
  // Saved because the removal detaches the instance, and put back so that it keeps its definition
  // afterwards.
  CObject* object = instance->objectDef;
  RemoveInstance(instance, false);
  instance->objectDef = object;
}

void CRoom::RemoveFromLists(CInstance* instance) {
  if (!Linked(this, instance)) return;
  UnlinkAny(this, instance);
  GlobalRoots_Remove(instance);
}

void CRoom::ClearActiveList() {
  while (CInstance* i = firstActive) {
    ForgetInstance(this, i);
    UnlinkFrom(&firstActive, &lastActive, &activeCount, i);
  }
}

void CRoom::ClearInactiveList() {
  while (CInstance* i = firstDeactivated) {
    ForgetInstance(this, i);
    UnlinkFrom(&firstDeactivated, &lastDeactivated, &deactivatedCount, i);
    i->flags &= ~INSTFLAG_IN_DEACTIVATED_LIST;
  }
}

void CRoom::RemoveDeadInstances() {
  if (g_DeletedInstanceCount == 0) return;
  // 250 pending frees still edit the tree one by one; 251 clear it before the walk and rebuild it
  // after.
  bool bulk = g_DeletedInstanceCount > kBulkFreeThreshold;
  if (bulk) RTree_Clear();
  for (CInstance *i = firstActive, *next; i; i = next) {
    next = i->roomNext;
    if (!(i->flags & INSTFLAG_DESTROYED)) continue;
    RemoveInstance(i, true);
    --g_DeletedInstanceCount;
  }
  // Walked only if the active list did not account for the whole count. With 3 pending and 2 found
  // above, 1 is left and the walk runs.
  for (CInstance *i = g_DeletedInstanceCount > 0 ? firstDeactivated : nullptr, *next; i; i = next) {
    next = i->roomNext;
    if (!(i->flags & INSTFLAG_DESTROYED)) continue;
    RemoveInstance(i, true);
    --g_DeletedInstanceCount;
  }
  if (bulk) CollisionTree_Rebuild(this, false);
  // Reset even if fewer were found, so a count that no list member explains does not bring the
  // walks back next time.
  g_DeletedInstanceCount = 0;
}

void CRoom::ApplyActivation() {
  auto reposition = s_LayerHooks.repositionInstance;
  // Returning instances are moved first. One deactivated and reactivated before this pass is still
  // on the active list without the flag, so neither loop touches it.
  for (CInstance *i = firstDeactivated, *next; i; i = next) {
    next = i->roomNext;
    if (i->flags & INSTFLAG_DEACTIVATED) continue;
    UnlinkFrom(&firstDeactivated, &lastDeactivated, &deactivatedCount, i);
    i->flags &= ~INSTFLAG_IN_DEACTIVATED_LIST;
    Room_InsertInstanceByDepth(this, i);
    if (i->objectDef) Object_AddInstance(i->objectDef, i);
    reposition(this, i);
  }
  for (CInstance *i = firstActive, *next; i; i = next) {
    next = i->roomNext;
    if (!(i->flags & INSTFLAG_DEACTIVATED)) continue;
    UnlinkFrom(&firstActive, &lastActive, &activeCount, i);
    Room_AppendDeactivated(this, i);
    // Takes the instance off its object's list while it is inactive; the first loop adds it back
    // on return.
    if (i->objectDef) Object_RemoveInstance(i->objectDef, i);
    reposition(this, i);
  }
}

void CRoom::CleanUpPersistentInstances() {
  for (CInstance *i = firstActive, *next; i; i = next) {
    next = i->roomNext;
    if (i->flags & INSTFLAG_PERSISTENT) Instance_PerformCleanUpSafe(i);
  }
}

void CRoom::ScrollBackgrounds() {
  for (RoomBackground& b : backgrounds) {
    b.x += b.hspeed;
    b.y += b.vspeed;
  }
}

void CRoom::SortTilesByDepth() {
  bool sorted = true;
  for (int32_t i = 1; i < tileCount && sorted; ++i) sorted = tiles[i].depth <= tiles[i - 1].depth;
  if (sorted) return;
  for (int32_t i = 1; i < tileCount; ++i) {
    CRoomTile t = tiles[i];
    int32_t k = i;
    // The strict comparison keeps tiles of equal depth in their old order. Depths 10, 30, 20
    // become 30, 10, 20 and then 30, 20, 10.
    for (; k > 0 && tiles[k - 1].depth < t.depth; --k) tiles[k] = tiles[k - 1];
    tiles[k] = t;
  }
}

void CRoom::CreateBlankEntry() {
  hasEntry = true;
  hasInstanceList = hasTileList = true;
  speed = 30;
}

namespace {

struct ListCheck {
  ValidateReport& report;

  void Fault(const char* what, const CInstance* instance) {
    report.Fault("%s (instance %d)", what, instance ? instance->id : -1);
  }

  // One list: links agree both ways, the tail and the count match, the in-deactivated-list
  // bit says which list it is, and the active list keeps ascending depth. A cycle or a
  // member of both lists shows as a walk longer than the count.
  void Walk(CInstance* head, const CInstance* tail, int32_t count, bool deactivated) {
    const CInstance* previous = nullptr;
    int32_t n = 0;
    for (CInstance* i = head; i; previous = i, i = i->roomNext) {
      // Stopping once the count is exceeded keeps a cyclic list from being walked forever.
      if (++n > count)
        return Fault(deactivated ? "the deactivated list is longer than its count" : "the active list is longer than its count", i);
      if (i->roomPrev != previous) Fault("an instance's previous link does not point back", i);
      if (((i->flags & INSTFLAG_IN_DEACTIVATED_LIST) != 0) != deactivated)
        Fault(deactivated ? "an instance of the deactivated list lacks its list bit"
                          : "an instance of the active list carries the deactivated-list bit", i);
      // Compares listDepth, the value the instance was filed under, because depth may have changed
      // since.
      if (!deactivated && previous && i->listDepth < previous->listDepth)
        Fault("the active list is out of depth order", i);
      if (InstanceMap_Find(i->id) != i) Fault("a listed instance is not the id map's entry for its id", i);
    }
    // After the walk previous is the last member, or null for an empty list, whose tail must then
    // be null too.
    if (previous != tail) Fault(deactivated ? "the deactivated list's tail is not its last instance"
                                            : "the active list's tail is not its last instance", tail);
    if (n != count) Fault(deactivated ? "the deactivated list is shorter than its count"
                                      : "the active list is shorter than its count", nullptr);
  }
};

}  // namespace

int32_t Room_ValidateInstanceLists(const CRoom* room, char* report, size_t size) {
  ValidateReport found(report, size);
  if (!room) return 0;
  ListCheck check{found};
  check.Walk(room->firstActive, room->lastActive, room->activeCount, false);
  check.Walk(room->firstDeactivated, room->lastDeactivated, room->deactivatedCount, true);
  return found.faults;
}

int32_t Room_ActiveInstanceId(int32_t index) {
  CInstance* instance = g_RunRoom && index >= 0 && index < g_RunRoom->activeCount ? g_RunRoom->firstActive : nullptr;
  for (int32_t i = 0; instance && i < index; ++i) instance = instance->roomNext;
  return instance ? instance->id : -4;
}

// Works on the active list only: an instance on the deactivated list, or on none, is left as it
// is.
void Room_UnlinkInstance(CRoom* room, CInstance* instance) {
  if (instance->flags & INSTFLAG_IN_DEACTIVATED_LIST) return;
  if (!instance->roomPrev && !instance->roomNext && room->firstActive != instance) return;
  UnlinkFrom(&room->firstActive, &room->lastActive, &room->activeCount, instance);
}

void Room_InsertInstanceByDepth(CRoom* room, CInstance* instance) {
  // Searches from the tail, so equal depths keep their order of arrival. Into 0, 10, 10, 20 a new
  // 10 steps over 20 and lands after the second 10. If the listed depths are all greater, after
  // ends as null and the instance becomes the head.
  CInstance* after = room->lastActive;
  while (after && instance->depth < after->listDepth) after = after->roomPrev;
  instance->roomPrev = after;
  instance->roomNext = after ? after->roomNext : room->firstActive;
  (after ? after->roomNext : room->firstActive) = instance;
  (instance->roomNext ? instance->roomNext->roomPrev : room->lastActive) = instance;
  // Remembers the depth used for filing, so the order can still be judged if depth changes later
  // without a relink.
  instance->listDepth = instance->depth;
  ++room->activeCount;
}

namespace {

void RebuildBody(CInstance* instance) { CInstance_RecreatePhysicsBody(instance, g_RunRoom); }

void RelinkByDepth(CInstance* instance) {
  if (!g_RunRoom) return;
  Room_UnlinkInstance(g_RunRoom, instance);
  Room_InsertInstanceByDepth(g_RunRoom, instance);
}

bool FirstActive(CInstance** first) {
  *first = g_RunRoom ? g_RunRoom->firstActive : nullptr;
  // Tells an empty room, true with a null first, from no current room, false.
  return g_RunRoom != nullptr;
}

// Installed before main, so that every instance, in a game or a test, belongs to the current room.
[[maybe_unused]] const bool s_InstanceRoomLinked =
    (Instance_SetRoomLink({RebuildBody, RelinkByDepth, FirstActive}), true);

}  // namespace

// The hooks are called above without null tests, so a table installed here needs those members
// set.
void Room_SetLayerHooks(const RoomLayerHooks& hooks) { s_LayerHooks = hooks; }
const RoomLayerHooks& Room_LayerHooks() { return s_LayerHooks; }

void Room_SetLayerUpdate(void (*update)(CRoom* room)) { s_LayerUpdate = update; }

void Room_StepLayers(CRoom* room) {
  if (s_LayerUpdate) s_LayerUpdate(room);
}
