// The ds containers (map, list, stack, queue, grid, priority queue): what every kind shares.
// Scripts hold a container by a small integer id that indexes its kind's table; this module
// owns the comparison of stored values, the collector proxy that keeps a container's values
// alive, the nesting marks and the clear cascade, the visit stamps, the lock and shutdown.
//
// Invariants:
// - an id names a container exactly while 0 <= id < its table's count and the slot is set;
//   counts never shrink and a freed slot is reused lowest first;
// - a stored value keeps its whole kind word: bits 30 and 31 (DS_MARK_LIST, DS_MARK_MAP) say
//   it is the id of a nested list or map; every kind test masks them off (RValue_Kind);
// - a container holds a proxy exactly from its first stored array, struct or accessor (or a
//   copy from a container with one) to its next clear; a held proxy is a global root;
// - outside a walk every live list and map has its stamp below its kind's threshold;
// - DsMutex (made before any thread starts) guards the map table, the contents of maps, and
//   every clear of a list or map, since a clear may destroy maps through the cascade;
// - a conversion that can run code of the game (RValue_ConversionRunsCode: a struct's
//   toString or valueOf) may destroy, clear or resize any container. A built-in converts its
//   arguments before it looks its containers up; a routine that converts a stored value while
//   it holds a container finds it again after (CDsHeld, ds/ds_table.h) or ends with DS_CHANGED.
#pragma once

#include <cstdint>

#include "platform/assert.h"
#include "platform/threads.h"
#include "value/error.h"
#include "value/object.h"
#include "value/rvalue.h"

// Kind codes, as ds_exists takes them and a proxy records them.
enum DsKind : int32_t {
  DS_KIND_MAP = 1,
  DS_KIND_LIST = 2,
  DS_KIND_STACK = 3,
  DS_KIND_QUEUE = 4,
  DS_KIND_GRID = 5,
  DS_KIND_PRIORITY = 6,
};
constexpr int32_t DS_KIND_RELEASED = -1;  // a proxy whose container let it go

constexpr uint32_t DS_MARK_LIST = 0x40000000;  // the value is the id of a nested list
constexpr uint32_t DS_MARK_MAP = 0x80000000;   // ... of a nested map (wins over the list mark)
constexpr uint32_t DS_MARKS = DS_MARK_LIST | DS_MARK_MAP;

constexpr const char* DS_BAD_ID = "Data structure with index does not exist.";
constexpr const char* DS_TABLE_TAG = "Files/Function/Function_Data_Structures";
constexpr const char* DS_CONTAINER_TAG = "Files/Support/Support_Data_Structures";
constexpr const char* DS_CHANGED = "Data structure was destroyed or resized by a script during the call.";

// Visit stamps of lists and maps, shared with every walk over nested containers: a container
// whose stamp is below its kind's threshold has not been visited by the current walk.
struct DsStamps {
  int32_t counter = 0;
  int32_t listThreshold = 1;
  int32_t mapThreshold = 1;
};
extern DsStamps g_DsStamps;

// Tolerance of numeric comparisons in every container search and sort (ds_set_precision).
extern double g_DsPrecision;

// Inline, as every container built-in takes it.
extern CLightLock g_DsMutex;
extern constinit thread_local int32_t t_DsMutexDepth;  // this thread's holds of DsMutex
inline void DsMutex_Lock() {
  int32_t depth = t_DsMutexDepth;  // read once: the lock's atomic would make a second read
  if (depth == 0) LightLock_Lock(&g_DsMutex);
  t_DsMutexDepth = depth + 1;
}
inline void DsMutex_Unlock() {
  RUNNER_ASSERT(t_DsMutexDepth > 0);  // every unlock ends a hold of this thread
  if (--t_DsMutexDepth == 0) LightLock_Unlock(&g_DsMutex);
}
// Whether this thread holds DsMutex (at any depth).
bool DsMutex_HeldHere();
class DsMutexHold {
 public:
  DsMutexHold() { DsMutex_Lock(); }
  ~DsMutexHold() { DsMutex_Unlock(); }
  DsMutexHold(const DsMutexHold&) = delete;
  DsMutexHold& operator=(const DsMutexHold&) = delete;
};

// -1 (a before b), 0 (equal), 1 (after), or -2 (undefined against a number, struct, int32,
// int64 or bool). Unset against a number, array, struct, integer, bool or unset raises
// "Cannot compare unset variables" whatever report says; report adds the string conversion
// errors and "Illegal array use".
int DS_CompareValues(const RValue* a, const RValue* b, bool report, double epsilon);

// --- stored values ---------------------------------------------------------------------

// A number no container's shape was before: a kind whose routines convert stored values gives
// each container one when made, and a new one whenever its storage moves or its size changes.
uint64_t DsShape_Next();

// Operation codes of DS_CombineValues.
enum DsCombineOp : int32_t {
  DS_OP_SET = 1,
  DS_OP_ADD = 2,
  DS_OP_MULTIPLY = 3,
};
// The cell operation of the grids' set, add and multiply, as the cell's new value in result
// (which holds nothing): set takes the value; add joins two strings (cut to 1023 bytes), takes
// the value when either side is a string or a struct, else sums the numbers; multiply leaves
// strings alone (false: the cell stays), else multiplies. Number conversions raise their
// errors and, for a struct, run its code: when either side RValue_ConversionRunsCode, the
// caller finds the cell again before it stores the result. The caller pushes the grid's proxy
// as owner; the value may be the cell itself.
bool DS_CombineValues(int32_t op, const RValue* cell, const RValue* value, RValue* result);

// The check of the list and map destroy built-ins, which pass over an emptied slot: an id
// outside 0 .. count-1 raises "Data structure with index does not exist.".
bool DS_IdInTable(int32_t id, int32_t count);

// Whether storing the value needs the container's proxy: arrays, structs and accessors.
inline bool DsValue_IsCollectable(const RValue* v) {
  uint32_t k = RValue_Kind(v);
  return k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_ACCESSOR;
}
// Whether the value is a number of any kind: what the run loop's direct forms of the container
// built-ins take in and give out, as a number owns nothing.
inline bool DsValue_IsNumber(const RValue* v) {
  uint32_t k = RValue_Kind(v);
  return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

// The collector-visible representative of one container: marking it marks the container's
// values. It lives in the global roots while its container holds it; once let go the
// collector frees it.
class DS_GCProxy : public KXObjectBase {
 public:
  DS_GCProxy(int32_t kind, void* container, DS_GCProxy** holder);
  ~DS_GCProxy() override;
  bool GCMark(uint32_t* bitmap, int32_t capacity) override;

  int32_t m_kind;
  void* m_container;
  DS_GCProxy** m_holder;  // the container's proxy field, cleared if the proxy dies first
};

// Makes the container's proxy when it has none.
void DsProxy_Ensure(DS_GCProxy** proxy, int32_t kind, void* container);
// The container lets its proxy go (clear, destroy).
void DsProxy_LetGo(DS_GCProxy** proxy);

// Copies value into a cell holding nothing, with the proxy as the holder of an object value.
// Inline, as most stored values are numbers and texts, which need no holder.
void DsValue_StoreCollectable(RValue* cell, const RValue* value, DS_GCProxy* proxy);
inline void DsValue_Store(RValue* cell, const RValue* value, DS_GCProxy* proxy) {
  if (DsValue_IsCollectable(value)) return DsValue_StoreCollectable(cell, value, proxy);
  RValue_CopyShared(cell, value);
}
// The store rule of every container: the container's proxy made first when the value needs
// one, then the value copied into the cell, which holds nothing to release. Inline, as the
// cell accessors store and answer numbers most often.
inline void DsValue_StoreMaking(RValue* cell, const RValue* value, DS_GCProxy** proxy, int32_t kind, void* container) {
  if (DsValue_IsCollectable(value)) DsProxy_Ensure(proxy, kind, container);
  DsValue_Store(cell, value, *proxy);
}
// A copy of a stored value as a built-in's result; undefined for none.
inline void DsValue_Return(RValue& result, const RValue* value) {
  RValue_Release(&result);
  if (value)
    RValue_CopyShared(&result, value);
  else
    RValue_SetUndefined(&result);
}
// The most values one container's storage may hold: what a built-in may make from a count.
constexpr int64_t DS_MAX_VALUES = (int64_t)(VM_MAX_SIZE_BYTES / sizeof(RValue));
// Whether a container may hold count values; else false, after the size error naming the
// running built-in and what ("list"), so that the caller changes nothing.
bool DsValues_Allowed(int64_t count, const char* what);
// Value storage grown to at least needed slots, geometrically up to DS_MAX_VALUES; new slots
// hold the number 0. False, with the storage as it was, after the size error for more.
// Capacities that are written (lists, queues) keep their own rule beside the storage.
bool DsValues_Reserve(RValue** values, int32_t* storage, int64_t needed, const char* what);

// A clear of a list or map, under DsMutex: the outermost one starts a walk that stamps each
// container it clears or destroys, so that rings of nested containers end and nothing is
// destroyed twice; when the outermost clear ends, every stamp is below its threshold again.
class DsClearWalk {
 public:
  DsClearWalk(int32_t* stamp);  // the stamp of the container being cleared
  ~DsClearWalk();
  DsClearWalk(const DsClearWalk&) = delete;
  DsClearWalk& operator=(const DsClearWalk&) = delete;

 private:
  DsMutexHold m_hold;
};
// The id a marked value names (its payload as an integer); false for an unmarked value or one
// that is no number.
bool DS_MarkedId(const RValue* value, int32_t* id);
// The cascade for one stored value about to be released: a marked id of an existing list or
// map not yet visited by the walk is destroyed and its slot emptied.
void DS_CascadeValue(const RValue* value);

// Destroys every container of every kind (shutdown); the tables keep their counts.
void DS_FreeAll();
// Registers the container built-ins and gives the runner core its result lists.
void DS_RegisterBuiltins();
