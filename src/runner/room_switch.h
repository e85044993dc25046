// Entering, leaving and switching rooms, the persistent instances carried from one room to
// the next, and the deferred instance work applied between the stages of a frame.
//
// Invariants: the carry-over list is filled by a leave and emptied by the next enter; the
// instances on it are on no room list but stay rooted. Instance lists never change under a
// pass: object changes, depth changes and (de)activations wait in their queues until
// ProcessPendingInstanceOps.
#pragma once

#include <cstdint>

class CInstance;

void EnterRoom(int32_t roomIndex, bool gameStart);
void LeaveRoom(bool gameEnding);
// Leaves the current room and enters the one given; false, with no room entered, when the
// leave asked for another change (g_PendingRoom holds it).
bool SwitchRoom(int32_t roomIndex);
void ProcessPendingInstanceOps();
void ApplyDepthChanges();

// Whether an instance with the id waits on the carry-over list.
bool Run_IsCarriedOver(int32_t id);
// Calls fn on every instance the game holds in a room or between two: the current room's
// (active and deactivated), those of the rooms kept for a later visit and those on their way
// to the next room.
void Run_ForEachInstance(void (*fn)(CInstance* instance, void* context), void* context);
// Drops the carry-over list: its instances leave the collector's roots.
void Run_FreeCarryOver();

// Runs a code object once as a room's creation code would: with the global object under
// object semantics, else with a temporary instance that is freed afterwards.
void Run_CodeWithoutInstance(class CCode* code);
// The global object in the place of an instance (code run with no instance as self).
CInstance* Run_GlobalSelf();
