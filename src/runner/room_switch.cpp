// Room entry, exit and switch; the carry-over of persistent instances; the deferred queues.
#include "runner/room_switch.h"

#include <memory>

#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "instance/object.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/collision_pass.h"
#include "runner/event.h"
#include "runner/particle_hooks.h"
#include "runner/room.h"
#include "runner/run.h"
#include "value/game_data.h"
#include "value/game_header.h"
#include "value/object_container.h"
#include "value/profiler.h"
#include "value/variables.h"
#include "vm/code_object.h"

namespace {

// Moves the game from one room to the next. Leaving runs the end events, records the persistent
// instances in a carry buffer and then keeps or deletes the room; entering restores or builds the
// target room, merges the carried instances into it and runs its creation and start events.
// SwitchRoom joins the two halves, and the buffer is the state they share. Queued instance
// operations are applied between the event steps, so that each step starts from settled lists.
const char* const kTag = "Files/Run/Run_Main";

// Slot k of both arrays belongs to the same instance, and only slots below count hold valid
// values.
struct {
  CInstance** instances = nullptr;
  char** layerNames = nullptr;  // owned, or null
  int32_t count = 0;
  int32_t capacity = 0;
} s_Carry;

// Only grows. Both arrays get the same size, so one capacity serves the two.
void ReserveCarry(int32_t capacity) {
  if (capacity <= s_Carry.capacity) return;
  s_Carry.instances = (CInstance**)MemoryManager::Realloc(s_Carry.instances, sizeof(CInstance*) * (uint64_t)capacity, kTag, __LINE__);
  s_Carry.layerNames = (char**)MemoryManager::Realloc(s_Carry.layerNames, sizeof(char*) * (uint64_t)capacity, kTag, __LINE__);
  s_Carry.capacity = capacity;
}

// Frees the names but keeps the arrays for the next room change; the instances themselves are not
// touched.
void ClearCarry() {
  for (int32_t i = 0; i < s_Carry.count; ++i) MemoryManager::Free(s_Carry.layerNames[i]);
  s_Carry.count = 0;
}

void Carry(CInstance* instance, const char* layerName) {
  // LeaveRoom reserves 10 slots, so an eleventh instance raises the capacity to 16.
  if (s_Carry.count == s_Carry.capacity) ReserveCarry(s_Carry.capacity + 6);
  s_Carry.instances[s_Carry.count] = instance;
  // The name is duplicated because the room that owns the layer may be deleted before TakeCarried
  // looks the name up.
  s_Carry.layerNames[s_Carry.count] = layerName ? String_Duplicate(layerName) : nullptr;
  ++s_Carry.count;
}

void ApplyPending(CRoom* room) {
  // The queues go first, so instances they affect are already settled when the dead ones are
  // removed.
  ProcessPendingInstanceOps();
  if (room) room->RemoveDeadInstances();
}

void RunCode(CInstance* self, CCode* code) {
  if (!code) return;
  RValue result = {{0}, 0, VALUE_UNDEFINED};
  CCode_RunEvent(self, self, code, &result, 0);
  RValue_Release(&result);
}

CInstance* FindInList(CInstance* head, int32_t id) {
  for (CInstance* i = head; i; i = i->roomNext)
    if (i->id == id) return i;
  return nullptr;
}

void MarkCollisionAncestors(CInstance* instance) {
  CObject* object = instance->objectDef;
  if (!object || Object_Collides(object)) return;
  for (CObject* a = object->parent; a; a = a->parent)
    if (Object_Collides(a)) {
      // The flag goes on the instance's own object, not on the ancestor that was found.
      object->flags |= OBJECT_COLLIDES;
      return;
    }
}

// The layer a carried instance goes to: the one of its recorded name (made at its depth
// when missing), or none.
int32_t CarriedLayer(CRoom* room, CInstance* instance, const char* name) {
  if (!name) return -1;
  const RoomLayerHooks& layers = Room_LayerHooks();
  CLayer* layer = layers.findByName(room, name);
  if (!layer) layer = layers.create(room, (int32_t)instance->depth, name);
  return layer ? layers.facts(layer).id : -1;
}

void PlaceCarried(CRoom* room, CInstance* instance, int32_t layerId) {
  const RoomLayerHooks& layers = Room_LayerHooks();
  // Removal comes before the layer field is overwritten, while the instance still holds its old
  // layer id.
  layers.removeInstance(room, instance);
  instance->layer = layerId;
  layers.placeInstance(room, instance);
  // The layer decides the depth: an instance carried at depth 50 onto a layer at depth 300 ends up
  // at 300. Without a layer it keeps its own.
  if (CLayer* layer = layers.findById(room, layerId)) instance->depth = (float)layers.facts(layer).depth;
  instance->flags &= ~INSTFLAG_IN_COLLISION_TREE;
}

void TakeCarried(CRoom* room) {
  for (int32_t k = 0; k < s_Carry.count; ++k) {
    CInstance* carried = s_Carry.instances[k];
    int32_t layerId = CarriedLayer(room, carried, s_Carry.layerNames[k]);
    // Only the active list is searched for an instance with the same id. Without a match the
    // carried instance itself joins the room; with one, the room's instance receives its state.
    CInstance* copy = FindInList(room->firstActive, carried->id);
    if (!copy) {
      if (carried->objectDef) Object_AddInstance(carried->objectDef, carried);
      carried->flags |= INSTFLAG_BBOX_DIRTY;
      Instance_MarkBBoxDirty(carried);
      CInstance_RecreatePhysicsBody(carried, room);
      Room_InsertInstanceByDepth(room, carried);
      InstanceMap_Add(carried->id, carried);
      PlaceCarried(room, carried, layerId);
      // The mark makes RunCreatedInstances pass over this instance, so its Create event does not
      // run again on carried state.
      carried->flags |= INSTFLAG_CARRIED_IN;
      MarkCollisionAncestors(carried);
      continue;
    }
    // The room made the instance from its own records: that copy takes the carried state.
    if (g_GameData.newFormat) {
      copy->depth = carried->depth;
      Room_LayerHooks().removeInstance(room, copy);
    }
    // The id is read again after the copy, so the map entry matches whatever id the instance then
    // has.
    InstanceMap_Remove(copy->id, copy);
    CInstance_CopyFrom(copy, carried, true);
    InstanceMap_Add(copy->id, copy);
    CInstance_RecreatePhysicsBody(copy, room);
    PlaceCarried(room, copy, layerId);
    copy->flags |= INSTFLAG_CARRIED_IN;
    // Nothing refers to the carried original any more: the collector frees it.
    CInstance_Detach(carried);
    GlobalRoots_Remove(carried);
  }
  ClearCarry();
}

// Each persistent instance neither destroyed nor deactivated leaves the room for the next one.
void CarryPersistent(CRoom* room) {
  // LeaveRoom may call this twice. Starting at the present count means the second call detaches
  // only what it added: with 3 already carried, it begins at slot 3.
  const int32_t first = s_Carry.count;
  for (CInstance* i = room->firstActive; i; i = i->roomNext) {
    // Of the three masked bits only the persistent one may be set; persistent plus destroyed fails
    // the comparison.
    if ((i->flags & (INSTFLAG_PERSISTENT | INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) != INSTFLAG_PERSISTENT) continue;
    CLayer* layer = (i->flags & INSTFLAG_ON_LAYER) ? Room_LayerHooks().findById(room, i->layer) : nullptr;
    Carry(i, layer ? Room_LayerHooks().facts(layer).name : nullptr);
  }
  // Detaching waits for a second pass, so that the walk above follows roomNext through an
  // unchanged list.
  for (int32_t k = first; k < s_Carry.count; ++k) room->DetachPersistentInstance(s_Carry.instances[k]);
}

// Puts back the registrations that LeaveRoom removed when it kept the room. The tree flags are
// cleared first because the collision tree was reset in the meantime.
void RestoreKeptRoom(CRoom* room) {
  for (CInstance* i = room->firstActive; i; i = i->roomNext) {
    if (i->objectDef) Object_AddInstance(i->objectDef, i);
    CInstance_RecreatePhysicsBody(i, room);
    InstanceMap_Add(i->id, i);
    i->flags &= ~INSTFLAG_IN_COLLISION_TREE;
    CollisionTree_AddRoomInstance(i);
    if (i->flags & INSTFLAG_DESTROYED) ++g_DeletedInstanceCount;  // destroyed while the room was kept
  }
  // Deactivated instances get no object list or map entry here, since LeaveRoom unregisters from
  // the active list only.
  for (CInstance* i = room->firstDeactivated; i; i = i->roomNext) {
    CInstance_RecreatePhysicsBody(i, room);
    i->flags &= ~INSTFLAG_IN_COLLISION_TREE;
    if (i->flags & INSTFLAG_DESTROYED) ++g_DeletedInstanceCount;
  }
  CollisionTree_Rebuild(room, true);
}

void RunCreatedInstances(CRoom* room) {
  for (int32_t k = 0; k < room->createdCount; ++k) {
    // Looking up by id rather than holding pointers lets the loop skip an instance that left the
    // map during an earlier one's events.
    CInstance* i = InstanceMap_Find(room->createdIds[k]);
    if (!i) continue;
    if (i->flags & INSTFLAG_CARRIED_IN) {
      i->flags &= ~INSTFLAG_CARRIED_IN;
      continue;
    }
    // An earlier instance's creation events may have destroyed this one.
    if (i->flags & INSTFLAG_DESTROYED) continue;
    Instance_PerformEvent(i, i, i->objectIndex, EVENT_PRECREATE, 0);
    RunCode(i, i->preCreationCode);
    Instance_PerformEvent(i, i, i->objectIndex, EVENT_CREATE, 0);
    RunCode(i, i->creationCode);
    i->flags |= INSTFLAG_CREATED;
  }
  // Dropping the list keeps the creation events from running twice for the same entries.
  MemoryManager::Free(room->createdIds);
  room->createdIds = nullptr;
  room->createdCount = 0;
}

void RunRoomCreationCode(CRoom* room) {
  if (!room->creationCode) return;
  EventScope scope(-1, EVENT_TYPE_ROOM_CREATION, -1, false);
  Run_CodeWithoutInstance(room->creationCode);
}

}  // namespace

CInstance* Run_GlobalSelf() { return reinterpret_cast<CInstance*>(GlobalObject); }

void Run_CodeWithoutInstance(CCode* code) {
  if (!code) return;
  // With this header flag the code runs with the global object as self; otherwise it gets a
  // temporary instance.
  if (g_GameHeader.flags & kHeaderFlagObjectSemantics) {
    RunCode(Run_GlobalSelf(), code);
    return;
  }
  // The temporary instance is on no list and leaves with the run.
  std::unique_ptr<CInstance> dummy(CInstance_New(0, Object_InternalIndex(), false, 0.0f, 0.0f));
  RunCode(dummy.get(), code);
}

bool Run_IsCarriedOver(int32_t id) {
  for (int32_t k = 0; k < s_Carry.count; ++k)
    if (s_Carry.instances[k]->id == id) return true;
  return false;
}

// Visits the current room, the other live rooms and then the carried instances. The successor is
// read before each call, so the callback may unlink or free the instance it is given, but not the
// one after it.
void Run_ForEachInstance(void (*fn)(CInstance* instance, void* context), void* context) {
  auto walk = [&](const CRoom* room) {
    for (CInstance *i = room->firstActive, *next; i; i = next) {
      next = i->roomNext;
      fn(i, context);
    }
    for (CInstance *i = room->firstDeactivated, *next; i; i = next) {
      next = i->roomNext;
      fn(i, context);
    }
  };
  if (g_RunRoom) walk(g_RunRoom);
  // The current room is skipped here because it was walked above.
  for (int32_t k = 0; k < Room_LiveCount(); ++k)
    if (const CRoom* room = Room_GetLive(k); room && room != g_RunRoom) walk(room);
  for (int32_t k = 0; k < s_Carry.count; ++k) fn(s_Carry.instances[k], context);
}

void Run_FreeCarryOver() {
  for (int32_t k = 0; k < s_Carry.count; ++k) {
    CInstance* i = s_Carry.instances[k];
    InstanceMap_Remove(i->id, i);
    CInstance_Detach(i);
    GlobalRoots_Remove(i);
  }
  // This must run before the arrays are freed, as it reads the layer names from them.
  ClearCarry();
  MemoryManager::Free(s_Carry.instances);
  MemoryManager::Free(s_Carry.layerNames);
  s_Carry.instances = nullptr;
  s_Carry.layerNames = nullptr;
  // A zero capacity makes the next ReserveCarry allocate the arrays again.
  s_Carry.capacity = 0;
}

// Applies the queues in a fixed order: activation, object changes, depth changes, then particle
// attachments. Without a current room the activation queues are still emptied.
void ProcessPendingInstanceOps() {
  ProfileScope profile(PROFILE_STAGE, PROFILE_UPDATE_ACTIVE_LISTS);
  if (PendingActivation_Count() > 0) {
    if (g_RunRoom) g_RunRoom->ApplyActivation();
    Pending_Clear(PENDING_ACTIVATE);
    Pending_Clear(PENDING_DEACTIVATE);
  }
  if (Pending_Count(PENDING_OBJECT_CHANGE) > 0) Pending_ApplyObjectChanges();
  if (Pending_Count(PENDING_DEPTH_CHANGE) > 0) ApplyDepthChanges();
  if (auto attachParticles = Runner_ParticleHooks().attachPending) attachParticles();
}

void ApplyDepthChanges() {
  int32_t n = Pending_Count(PENDING_DEPTH_CHANGE);
  CRoom* room = g_RunRoom;
  if (room && g_GameData.newFormat) {
    auto updateDepth = Room_LayerHooks().updateInstanceDepth;
    for (int32_t k = 0; k < n; ++k) updateDepth(room, Pending_Get(PENDING_DEPTH_CHANGE, k));
  } else if (room) {
    // All instances are unlinked before one is inserted. Otherwise an insertion by depth could
    // compare against a queued instance that still sits at its old place.
    for (int32_t k = 0; k < n; ++k) {
      CInstance* i = Pending_Get(PENDING_DEPTH_CHANGE, k);
      if (!(i->flags & INSTFLAG_DEACTIVATED)) Room_UnlinkInstance(room, i);
    }
    for (int32_t k = 0; k < n; ++k) {
      CInstance* i = Pending_Get(PENDING_DEPTH_CHANGE, k);
      if (!(i->flags & INSTFLAG_DEACTIVATED)) Room_InsertInstanceByDepth(room, i);
    }
  }
  Pending_Clear(PENDING_DEPTH_CHANGE);
}

void EnterRoom(int32_t index, bool gameStart) {
  // Cleared at the start, so a room change requested by the events below remains pending
  // afterwards.
  g_PendingRoom = kRoomChangeNone;
  // Only a new game forgets the input: a key held across a room change stays held.
  if (gameStart && Run_GetInputLink().clear) Run_GetInputLink().clear();
  if (auto clearEffects = Runner_ParticleHooks().clearEffects) clearEffects();
  g_RoomIndex = index;
  CRoom* room = Room_GetLive(index);
  // True whenever the room is not live, so a room that is deleted on leaving counts as a first
  // visit each time. Only a kept room skips the creation events and the room creation code.
  bool firstVisit = room == nullptr;
  if (room) {
    Run_SetCurrentRoom(room);
    RestoreKeptRoom(room);
  } else {
    room = new CRoom();
    Room_SetLive(index, room);
    Room_CopyFromTemplate(room, Room_GetTemplate(index), false, true);
    Run_SetCurrentRoom(room);
  }
  if (!RTree_Exists()) CollisionTree_Rebuild(room, true);
  if (g_GameData.newFormat && Room_CameraHooks().roomStart) Room_CameraHooks().roomStart();
  // Must come before RunCreatedInstances, which relies on the marks set here.
  TakeCarried(room);
  Room_LayerHooks().initElements(room);
  if (auto attachParticles = Runner_ParticleHooks().roomStart) attachParticles();
  Room_LayerHooks().updateWindowSize();
  if (firstVisit) RunCreatedInstances(room);
  ApplyPending(room);
  if (gameStart) {
    PerformEventAll(EVENT_OTHER, EVENT_OTHER_GAME_START);
    ApplyPending(room);
  }
  // Runs after the instances' creation events and Game Start, but before Room Start.
  if (firstVisit) RunRoomCreationCode(room);
  PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_START);
  ApplyPending(room);
}

void LeaveRoom(bool gameEnding) {
  CRoom* room = g_RunRoom;
  if (!room) return;
  if (g_GameData.newFormat && Room_CameraHooks().roomEnd) Room_CameraHooks().roomEnd(room);
  ApplyPending(room);
  // Lives to the end of the function, so it also spans the Clean Up work and the deletion of the
  // room.
  RoomLeaveScope leaving;
  PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_END);
  ApplyPending(room);
  if (gameEnding) {
    room->CleanUpPersistentInstances();
    PerformEventAll(EVENT_OTHER, EVENT_OTHER_GAME_END);
    ApplyPending(room);
  }
  if (auto detachParticles = Runner_ParticleHooks().roomEnd) detachParticles();
  if (Run_GetInputLink().roomEnd) Run_GetInputLink().roomEnd();
  // Settles activation requests queued since the last ApplyPending, because CarryPersistent looks
  // at the active list only.
  room->ApplyActivation();
  Pending_Clear(PENDING_ACTIVATE);
  Pending_Clear(PENDING_DEACTIVATE);

  ClearCarry();
  ReserveCarry(10);
  CarryPersistent(room);
  ApplyPending(room);
  Room_LayerHooks().resetElements(room);
  g_InstanceListCacheDirty[0] = g_InstanceListCacheDirty[1] = true;

  if (room->persistent) {
    // The kept instances leave the object lists and the id map, so lookups in the next room do not
    // find them. RestoreKeptRoom registers them again.
    for (CInstance* i = room->firstActive; i; i = i->roomNext) {
      if (i->flags & (INSTFLAG_PERSISTENT | INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)) continue;
      if (i->objectDef) Object_RemoveInstance(i->objectDef, i);
      InstanceMap_Remove(i->id, i);
    }
    CollisionTree_Reset(room);
  } else {
    Room_SetLive(g_RoomIndex, nullptr);
    // A persistent instance a Clean Up made lives on, but not past the game's end.
    room->CleanUpInstances(!gameEnding);
    if (!gameEnding) CarryPersistent(room);
    room->ClearActiveList();
    room->ClearInactiveList();
    // The current room is unset before the delete, so that it does not point at freed memory.
    Run_SetCurrentRoom(nullptr);
    delete room;
  }
  // Clean Up events may have queued more requests, and these must not carry over into the next
  // room.
  Pending_Clear(PENDING_ACTIVATE);
  Pending_Clear(PENDING_DEACTIVATE);
}

bool SwitchRoom(int32_t index) {
  // The value is compared after the leave: if 5 was pending and a Room End event asks for 7, the
  // result is false. By then the old room has been left, EnterRoom has not run and 7 stays pending
  // for the caller.
  const int32_t pending = g_PendingRoom;
  LeaveRoom(false);
  if (g_PendingRoom != pending) return false;  // the leave asked for another change
  EnterRoom(index, false);
  return true;
}
