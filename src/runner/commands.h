// The instance, room and game commands behind the built-ins: creating, destroying and
// changing instances, requesting a room change, a restart or the end of the game.
//
// Invariants: the commands only write the pending room change; the frame loop carries it
// out. A destroyed instance stays on its room list, marked, until the room frees it.
#pragma once

#include <cstdint>

class CInstance;
class KXObjectBase;

CInstance* Command_InstanceCreateDepth(int32_t objectIndex, int32_t depth, KXObjectBase* vars, float x, float y);
CInstance* Command_InstanceCreateLayerId(int32_t objectIndex, int32_t layerId, KXObjectBase* vars, float x, float y);
CInstance* Command_InstanceCreateLayerName(int32_t objectIndex, const char* layerName, KXObjectBase* vars, float x,
                                           float y);
void Instance_Destroy(CInstance* instance);
// Marks the instance for deletion after its clean-up event only (no destroy event).
void Instance_DestroyQuiet(CInstance* instance);
void Command_InstanceChange(CInstance* self, int32_t objectIndex, bool performEvents);
void Command_PositionDestroy(float x, float y);
void Command_PositionChange(int32_t objectIndex, bool performEvents, float x, float y);

void Command_RoomGoto(int32_t roomIndex);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
void Command_RoomRestart();
// Runs the game-end codes once and asks for the end of the game.
void Game_RequestEnd();
bool Game_EndCodesRunning();
void Game_Restart();
