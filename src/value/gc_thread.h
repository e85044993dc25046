// The collector's thread ("GC Thread") and the deferred releases. After a sweep the main
// thread hands the dead objects over as one batch; the thread clears their properties and
// returns them to per-kind lists; every string and array reference they held, and every
// object to delete, waits in the deferred list for the main thread, so reference counts
// and main-thread structures are only ever changed by the main thread.
//
// Hand-over: the main thread fills the batch, then publishes it by incrementing requested
// (release); the thread sees it (acquire), frees it, and publishes done (release). The main
// thread reads the batch, the deferred list and the thread-freed lists only after it has
// seen done == requested (acquire). Waiting blocks on a condition variable.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class KXObjectBase;

// A value whose release waits for the main thread, and the cell it came from (or null).
struct GCDeferredRelease {
  RValue value;
  RValue* cell;
};

struct CGCDeferredList {
  RValue* cellHead = nullptr;  // cells linked through their first word
  RValue* cellTail = nullptr;
  GCDeferredRelease* releases = nullptr;
  int32_t releaseCount = 0;
  int32_t releaseCapacity = 0;
  KXObjectBase** deletes = nullptr;  // objects whose storage the main thread deletes
  int32_t deleteCount = 0;
  int32_t deleteCapacity = 0;
};

void DeferredList_AddRelease(CGCDeferredList* list, const RValue* value, RValue* cell);
void DeferredList_AddDelete(CGCDeferredList* list, KXObjectBase* object);

// Starts the thread once; later calls do nothing. False when it could not be started.
bool GC_StartThread();
// Stops and joins the thread (test builds and sanitizer runs).
void GC_StopThread();
bool GC_ThreadRunning();
bool GC_ThreadIsIdle();
void GC_WaitForThread();
// The sweep's batch: appended to by the main thread, handed over when the sweep ends (freed
// by the caller when the thread has been stopped).
void GC_BatchAppend(KXObjectBase* object);
// Room for count more objects, made before a sweep so that no append in it copies the batch.
void GC_BatchReserve(int32_t count);
void GC_HandBatchToThread();
int32_t GC_LastBatchTime();
uint32_t GC_BatchesRequested();
// Main thread, thread idle: the deferred releases, deletes, cells and pooled objects.
void GC_ProcessDecrefLists();
// Main thread, thread idle: the releases and deletes waiting for it.
int64_t GC_PendingReleases();
// As GC_ProcessDecrefLists, at most `most` releases and deletes (last first) at a time; true
// once none is left.
bool GC_ProcessDecrefs(int32_t most);
void KXObjectBase_FreeFromThread(KXObjectBase* object, bool keepSmallMap, CGCDeferredList* list);
// The pacing of one wake: the interval to the next deadline in microseconds.
int64_t GCThread_Interval(double fps, bool idle, int64_t sinceLastWake);
