// The debugger's views of the game's state, written into a reply buffer in the layouts the
// development environment reads: single values, the 81-item instance record, variables,
// data-structure windows and the counts of the state view. They only read the game.
//
// Invariants: a missing object is written as its "missing" word (0, 0xFFFFFFFF), never
// followed; a count written before its entries is filled in once they are written.
#pragma once

#include <cstdint>

class IBuffer;
class CInstance;
class KXObjectBase;
struct RValue;

constexpr uint32_t kDebugViewMissing = 0xFFFFFFFFu;
constexpr int32_t kDebugViewWindow = 50;        // data-structure elements per window
constexpr int32_t kDebugViewWholeGridCells = 400;  // a grid sent whole from start -1

// The parts of the state view (command 11) a request asks for.
constexpr uint32_t DEBUG_STATE_INSTANCES = 0x01;
constexpr uint32_t DEBUG_STATE_RENDER = 0x02;
constexpr uint32_t DEBUG_STATE_SURFACES = 0x04;
constexpr uint32_t DEBUG_STATE_GLOBALS = 0x08;
constexpr uint32_t DEBUG_STATE_LOCALS = 0x10;
constexpr uint32_t DEBUG_STATE_SELF = 0x20;
constexpr uint32_t DEBUG_STATE_CALL_STACK = 0x40;

enum DebugDsKind : uint32_t {
  DEBUG_DS_LIST = 0,
  DEBUG_DS_MAP = 1,
  DEBUG_DS_STACK = 2,
  DEBUG_DS_QUEUE = 3,
  DEBUG_DS_PRIORITY = 4,
  DEBUG_DS_GRID = 5,
};

// Structs and arrays reach the debugger as handles of this session, never as addresses: the
// handle of an object (the same one while the object lives; 0 for none). A handle leads back
// to its object only while the object lives, and never once the debugger has left.
uint64_t DebugView_Reference(KXObjectBase* object);
KXObjectBase* DebugView_Follow(uint64_t handle);  // null: never reported, or collected since
void DebugView_ClearReferences();
// u32 count; per member of the struct and its prototypes: the name and the value.
void DebugView_WriteStructMembers(IBuffer* reply, KXObjectBase* object);

void DebugView_WriteValue(IBuffer* reply, const RValue* value);
void DebugView_WriteInstance(IBuffer* reply, CInstance* instance);
void DebugView_WriteInstanceVariables(IBuffer* reply, CInstance* instance);
void DebugView_WriteLocals(IBuffer* reply, KXObjectBase* locals);
void DebugView_WriteGlobals(IBuffer* reply);
void DebugView_WriteDsCounts(IBuffer* reply);
void DebugView_WriteInstanceList(IBuffer* reply);
// The window of structure id from start (see the data-structure kinds above).
void DebugView_WriteList(IBuffer* reply, int32_t id, int32_t start);
void DebugView_WriteMap(IBuffer* reply, int32_t id, int32_t start);
void DebugView_WriteStack(IBuffer* reply, int32_t id, int32_t start);
void DebugView_WriteQueue(IBuffer* reply, int32_t id, int32_t start);
void DebugView_WritePriority(IBuffer* reply, int32_t id, int32_t start);
void DebugView_WriteGrid(IBuffer* reply, int32_t id, int32_t start);
void DebugView_WriteCallStack(IBuffer* reply);
// The state view while paused, and the short one while the game runs.
void DebugView_WriteState(IBuffer* reply, uint32_t flags);
void DebugView_WriteShortState(IBuffer* reply, uint32_t flags);
// The view of one structure by kind; false (nothing written) for a kind without one.
bool DebugView_WriteDs(IBuffer* reply, uint32_t kind, int32_t id, int32_t start);
