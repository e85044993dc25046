// Instance, room and game commands.
#include "runner/commands.h"

#include <cstring>
#include <memory>

#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "layer/layer.h"
#include "platform/console.h"
#include "runner/event.h"
#include "runner/game_file.h"
#include "runner/object.h"
#include "runner/room.h"
#include "runner/room_order.h"
#include "runner/room_switch.h"
#include "runner/run.h"
#include "value/code.h"
#include "value/gc.h"
#include "vm/error.h"

namespace {

bool s_EndCodesRunning = false;

// Pre-create and create events of a new instance, with itself as other.
CInstance* Created(CInstance* instance, KXObjectBase* vars) {
  if (!instance) return nullptr;
  if (vars) {
    GC_WriteBarrier(instance, vars);
    instance->flags |= 0x10000 | INSTFLAG_IN_SEQUENCE;
  }
  Instance_PerformEvent(instance, instance, instance->objectIndex, EVENT_PRECREATE, 0);
  Instance_PerformEvent(instance, instance, instance->objectIndex, EVENT_CREATE, 0);
  instance->flags |= INSTFLAG_CREATED;
  return instance;
}

bool ObjectMissing(int32_t objectIndex) {
  if (Object_Exists(objectIndex)) return false;
  VM_Error("Creating instance for non-existing object: %d", objectIndex);
  return true;
}

bool IsInstance(const CInstance* instance) {
  return instance && reinterpret_cast<const KXObjectBase*>(instance)->m_objectKind == OBJECT_KIND_INSTANCE;
}

void PerformOn(CInstance* self, int32_t type) { Instance_PerformEvent(self, self, self->objectIndex, type, 0); }

void RequestRoom(int32_t index) {
  g_PendingRoom = index;
  g_RunState.transitionKind = 0;
  if (Room_Exists(index)) return;
  g_PendingRoom = kRoomChangeEndFailed;
  VM_Error("Unexisting room number: %d", index);
  g_PendingRoom = kRoomChangeEndFailed;
}

}  // namespace

CInstance* Command_InstanceCreateDepth(int32_t objectIndex, int32_t depth, KXObjectBase* vars, float x, float y) {
  if (!g_RunRoom || ObjectMissing(objectIndex)) return nullptr;
  return Created(g_RunRoom->AddInstanceAtDepth(x, y, depth, objectIndex), vars);
}

CInstance* Command_InstanceCreateLayerId(int32_t objectIndex, int32_t layerId, KXObjectBase* vars, float x, float y) {
  if (!g_RunRoom || ObjectMissing(objectIndex)) return nullptr;
  CLayer* layer = Layer_FindById(g_RunRoom, layerId);
  if (!layer) {
    g_pReleaseConsole->Output("Specified layer does not exist\n");
    return nullptr;
  }
  return Created(g_RunRoom->AddInstanceOnLayer(x, y, layer, objectIndex), vars);
}

CInstance* Command_InstanceCreateLayerName(int32_t objectIndex, const char* layerName, KXObjectBase* vars, float x,
                                           float y) {
  if (!g_RunRoom || ObjectMissing(objectIndex)) return nullptr;
  CLayer* layer = Layer_FindByName(g_RunRoom, layerName);
  if (!layer) {
    VM_Error("instance_create_layer :: specified layer \"%s\" does not exist", layerName ? layerName : "");
    return nullptr;
  }
  return Created(g_RunRoom->AddInstanceOnLayer(x, y, layer, objectIndex), vars);
}

void Instance_Destroy(CInstance* instance) {
  if (!IsInstance(instance)) {
    VM_Error("not an instance");
    return;
  }
  if (instance->flags & INSTFLAG_BEING_DESTROYED) return;
  instance->flags |= INSTFLAG_BEING_DESTROYED;
  PerformOn(instance, EVENT_DESTROY);
  PerformOn(instance, EVENT_CLEANUP);
  instance->flags |= INSTFLAG_DESTROYED;
  ++g_DeletedInstanceCount;
  g_InstanceListCacheDirty[(instance->flags & INSTFLAG_DEACTIVATED) ? 1 : 0] = true;
}

void Instance_DestroyQuiet(CInstance* instance) {
  if (!IsInstance(instance) || (instance->flags & INSTFLAG_DESTROYED)) return;
  PerformOn(instance, EVENT_CLEANUP);
  instance->flags |= INSTFLAG_DESTROYED;
  ++g_DeletedInstanceCount;
}

void Command_InstanceChange(CInstance* self, int32_t objectIndex, bool performEvents) {
  if (!Object_Exists(objectIndex)) {
    VM_Error("Asking to change into non-existing object: %d", objectIndex);
    return;
  }
  if (!IsInstance(self)) {
    VM_Error("not an instance");
    return;
  }
  if (objectIndex == self->objectIndex) return;
  if (!performEvents) {
    CInstance_ChangeObject(self, objectIndex);
    return;
  }
  if (!(self->flags & INSTFLAG_BEING_DESTROYED)) {
    PerformOn(self, EVENT_DESTROY);
    PerformOn(self, EVENT_CLEANUP);
  }
  CInstance_ChangeObject(self, objectIndex);
  PerformOn(self, EVENT_PRECREATE);
  PerformOn(self, EVENT_CREATE);
}

void Command_PositionDestroy(float x, float y) {
  if (!g_RunRoom) return;
  for (CInstance *i = g_RunRoom->firstActive, *next; i; i = next) {
    next = i->roomNext;
    if (CInstance_CollidePoint(i, true, x, y)) Instance_Destroy(i);
  }
}

void Command_PositionChange(int32_t objectIndex, bool performEvents, float x, float y) {
  if (!Object_Exists(objectIndex)) {
    VM_Error("Asking to change into non-existing object: %d", objectIndex);
    return;
  }
  if (!g_RunRoom) return;
  for (CInstance *i = g_RunRoom->firstActive, *next; i; i = next) {
    next = i->roomNext;
    if (CInstance_CollidePoint(i, true, x, y)) Command_InstanceChange(i, objectIndex, performEvents);
  }
}

void Command_RoomGoto(int32_t roomIndex) { RequestRoom(roomIndex); }

void Command_RoomGotoPrevious() {
  if (g_RoomIndex == RoomOrder_First()) {
    VM_Error("Moving to previous room before the first room.");
    g_PendingRoom = kRoomChangeEndFailed;
    return;
  }
  RequestRoom(RoomOrder_Previous(g_RoomIndex));
}

void Command_RoomGotoNext() {
  if (g_RoomIndex == RoomOrder_Last()) {
    VM_Error("Moving to next room after the last room.");
    g_PendingRoom = kRoomChangeEndFailed;
    return;
  }
  RequestRoom(RoomOrder_Next(g_RoomIndex));
}

void Command_RoomRestart() { RequestRoom(g_RoomIndex); }

bool Game_EndCodesRunning() { return s_EndCodesRunning; }

namespace {

// The game-end codes run once: every way out of their run leaves them done.
class EndCodesScope {
 public:
  EndCodesScope() { s_EndCodesRunning = true; }
  ~EndCodesScope() {
    g_GameData.gameEndCount = -1;
    s_EndCodesRunning = false;
  }
  EndCodesScope(const EndCodesScope&) = delete;
  EndCodesScope& operator=(const EndCodesScope&) = delete;
};

// A code's result, released on every way out.
struct ResultScope {
  RValue value = {{0}, 0, VALUE_UNDEFINED};
  ~ResultScope() { RValue_Release(&value); }
};

void RunEndCodes() {
  EndCodesScope running;
  for (int32_t k = 0; k < g_GameData.gameEndCount && g_GameData.gameEndList; ++k) {
    uint32_t index;
    memcpy(&index, g_GameData.gameEndList + 4 * (uint64_t)k, 4);
    if (index >= g_GameData.codeCount) continue;
    std::unique_ptr<CCode> code(new CCode(index, 0));
    ResultScope result;
    CCode_RunEvent(Run_GlobalSelf(), Run_GlobalSelf(), code.get(), &result.value, 0);
  }
}

}  // namespace

void Game_RequestEnd() {
  RunEndCodes();
  g_PendingRoom = kRoomChangeEndGame;
}

void Game_Restart() { g_PendingRoom = kRoomChangeRestart; }
