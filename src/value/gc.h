// The garbage collector: generational, incremental mark and sweep over the object table.
// Five generations (0 youngest); remembered sets filled by the write barrier are the roots
// of a collection of generations 0..T, with the global object in generation 4's set. An older
// generation is taken in once the younger collections have done about as much work as
// collecting it costs, so that what survived a collection or two and died there is freed
// too; a younger collection that frees far less for its work than an older one did gives way
// to the older one. Each phase of a collection (marking, the search for structs to dispose,
// sweeping, and promotion with compaction) is budgeted per frame; scripts run between its
// steps. An object
// made while a collection marks, searches or sweeps takes any free slot, and is marked when it
// lands in the window; a compaction keeps new objects out of the slots it fills. Dead objects
// are freed at once or handed to the collector's thread.
//
// Invariants:
// - an object is marked in a collection when its mark epoch equals the current epoch;
// - while marking and the search for structs to dispose that follows it, a marked object or
//   one outside the collection (older than T, or outside the sweep window) never points to an
//   unmarked, unqueued object of the window: the write barrier queues such a target, so that
//   a weak reference may still hand out an object marking did not reach;
// - during the sweep, an unmarked object of the window is unreachable and will not come back,
//   and a weak reference reads it as gone (GC_IsCondemned);
// - an object held by an older one is never missed: the holder sits in the remembered set of
//   every generation from the held object's up to below its own, so that every collection
//   that could free the held object traces it, and an object it no longer holds is not kept
//   (while a compaction runs, an object it has not reached counts as promoted already);
// - every object of a generation lies in that generation's index range, which may hold others
//   too; a collection rebuilds the ranges it collects from its survivors and what it saw made;
// - the main thread touches the thread's batch and deferred lists only while it is idle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/object.h"

class KXObjectBase;
class RefDynamicArrayOfRValue;
struct RValue;
struct CGCGenerationStats;

constexpr int32_t GC_GENERATIONS = 5;

// One step per frame (-1), or a complete collection of generations 0..n now (n >= 0).
void GC_Step(int32_t n);
void GC_CollectAll();
void GC_RunDisposeQueueAndFree();
void GC_RunDisposeQueue();

// Called after a reference to target (object or array) is stored into holder. Either may
// be null.
void GC_WriteBarrier(KXObjectBase* holder, KXObjectBase* target);
// Set while a collection is under way: the collector's own flag, read inline by the barrier.
extern bool g_GCCollecting;
// GC_WriteBarrier for the stores of the run loop, with neither side null: outside a
// collection a store matters only when the holder is older than the target, so the common
// store makes no call.
[[gnu::always_inline]] inline void GC_WriteBarrierInline(KXObjectBase* holder, KXObjectBase* target) {
  if (g_GCCollecting || target->m_generation < holder->m_generation) GC_WriteBarrier(holder, target);
}
void GC_MarkRValue(const RValue* value);
void GC_MarkRValues(const RValue* values, int32_t count);
void GC_MarkObject(KXObjectBase* object, bool force);
// A marked array's items from `from` on: a long rest is marked a run at a time.
void GC_MarkItems(RefDynamicArrayOfRValue* array, int32_t from);
void GC_RemoveFromRememberedSets(KXObjectBase* object);
// An object leaving the object table, by the sweep or freed by its owner, leaves the
// remembered sets; when it is queued, the collection in progress is dropped first.
void GC_ForgetObject(KXObjectBase* object);
// An object entering the object table: one that lands in the window of a collection in
// progress is marked, so that it lives through it.
void GC_ObjectEntered(KXObjectBase* object);
// Roots outside the graph: the global object goes into generation 4's set when made. A root
// younger than the set goes into every set from its own generation up; removal clears them all.
void GC_AddToRememberedSet(int32_t generation, KXObjectBase* object);

int32_t GC_CurrentGeneration();
// 4 while the game data's chunks are processed, 0 otherwise.
void GC_SetNewObjectGeneration(int32_t generation);
uint32_t GC_CurrentEpoch();
void GC_UpdateIndexRange(int32_t generation, int32_t index);
bool GC_IsMarked(const KXObjectBase* object);
// Whether the sweep in progress will free the object and has not yet: nothing may hand such an
// object out again.
bool GC_IsCondemned(const KXObjectBase* object);

// Settings and requests of the script built-ins and the debug commands.
void GC_SetEnabled(bool on);
bool GC_IsEnabled();
void GC_Request();             // gc_collect: a collection of generations 0..3 next frame
void GC_SetTargetFrameTime(int64_t micros);
int64_t GC_GetTargetFrameTime();
void GC_SetThreadSetting(bool on);  // "MultithreadGCOn" / "MultithreadGCOff"

// The scratch objects the runner core, the cameras and the debugger run code with; marked
// as roots while set.
constexpr int32_t GC_EXTRA_ROOT_COUNT = 3;
void GC_SetExtraRoot(int32_t which, KXObjectBase* object);

struct GCStats {
  int32_t generationCollected;
  int32_t gcFrame;
  bool collectedThisFrame;
  int32_t touched;
  int32_t collected;
  int64_t traversalTime;
  int32_t lastBatchTime;
  int32_t objectsPerGeneration[GC_GENERATIONS];
};
GCStats GC_GetStats();

// Checks the marking invariant above while a collection is in progress: no marked object
// holds an unmarked object of the collection that is not queued. Answers the number of
// faults and describes the first in report (when given). Tests and the test builds call it.
int32_t GC_Validate(char* report, size_t size);

// --- test hooks: internal state the collector tests check against their oracle -------

bool GC_CollectionInProgress();
int32_t GC_NextTopGeneration();
int32_t GC_TopGenerationInProgress();
void GC_SweepWindow(int32_t* start, int32_t* end);
bool GC_InRememberedSet(int32_t generation, const KXObjectBase* object);
// The objects the collector counts in the generation (the schedule's measure of its size).
int64_t GC_GenerationCount(int32_t generation);
// Calls visit for every member of the generation's remembered set.
void GC_ForEachRemembered(int32_t generation, void (*visit)(KXObjectBase* object, void* context), void* context);
// Forgets every generation record, the grey list and any collection in progress.
void GC_ResetState();
// Sets the longest a step may go on (a negative value restores the default), so that small
// heaps' collections span steps in every phase.
void GC_SetStepCeilingForTest(int64_t micros);
