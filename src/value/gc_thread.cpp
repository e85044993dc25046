// The collector's thread, the batch hand-over and the deferred releases.
//
// Ownership: while requested > done the thread owns the batch, the deferred list and the
// thread-freed lists; otherwise the main thread does. The counters carry the hand-over:
// release stores publish, acquire loads observe.
#include "value/gc_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "value/array.h"
#include "value/object.h"

namespace {

const char* const kTag = "Files/Code/VM_Exec";
constexpr int64_t kMaxInterval = 40000;

struct Batch {
  KXObjectBase** objects = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};

struct FreedList {
  KXObjectBase* head = nullptr;
  KXObjectBase* tail = nullptr;
};

CThread* s_Thread = nullptr;
Batch s_Batch;
int32_t s_BatchSize = 0;
std::atomic<uint32_t> s_Requested{0};
std::atomic<uint32_t> s_Done{0};
std::atomic<int32_t> s_LastBatchTime{0};
// The game speed as the main thread last saw it: the game clock belongs to the main thread.
std::atomic<double> s_Fps{0.0};
CGCDeferredList s_Deferred;
FreedList s_ThreadFreed[OBJECT_KIND_COUNT];

// Wakes the thread early (a batch is waited for, or the thread must stop) and wakes the
// main thread when a batch is done.
std::mutex s_WakeLock;
std::condition_variable s_WakeThread;
std::condition_variable s_BatchDone;
bool s_Hurry = false;

template <typename T>
void Grow(T*& items, int32_t& capacity) {
  capacity = capacity ? capacity * 2 : 1;
  items = (T*)MemoryManager::Realloc(items, sizeof(T) * (uint64_t)capacity, kTag, __LINE__);
}

bool Busy() { return s_Done.load(std::memory_order_acquire) < s_Requested.load(std::memory_order_acquire); }

void FreeHanded() {
  for (int32_t i = 0; i < s_BatchSize; ++i) KXObjectBase_FreeFromThread(s_Batch.objects[i], false, &s_Deferred);
}

void FreeBatch() {
  FreeHanded();
  {
    std::lock_guard<std::mutex> lock(s_WakeLock);
    s_Done.fetch_add(1, std::memory_order_release);
    s_Hurry = false;
  }
  s_BatchDone.notify_all();
}

// Sleeps up to micros, or until the main thread hurries it or asks it to stop.
void Nap(CThread* thread, int64_t micros) {
  std::unique_lock<std::mutex> lock(s_WakeLock);
  s_WakeThread.wait_for(lock, std::chrono::microseconds(micros),
                        [thread] { return s_Hurry || ThreadStopRequested(thread); });
}

int GC_ThreadMain(CThread* thread) {
  int64_t previous = -1, sleep = -1;
  while (!ThreadStopRequested(thread)) {
    int64_t now = GetTimeMicros();
    int64_t deadline = -1;
    if (previous >= 0) deadline = now + GCThread_Interval(s_Fps.load(std::memory_order_relaxed), !Busy(), now - previous);
    bool freeing = Busy();
    if (freeing) FreeBatch();
    if (deadline >= 0) {
      int64_t t = GetTimeMicros();
      // the time spent on the last batch: an idle turn (a microsecond under load) is none
      if (freeing) s_LastBatchTime.store((int32_t)(t - now), std::memory_order_relaxed);
      int64_t slack = deadline - t;
      if (sleep < 0)
        sleep = 0;
      else if ((double)sleep > (double)slack * 0.7)
        sleep = (int64_t)((double)slack * 0.7);
      else
        sleep += (int64_t)((double)(slack - sleep) * 0.02);
      if (sleep < 0) sleep = 0;
      Nap(thread, sleep);
    }
    previous = now;
  }
  return 0;
}

// However the process ends, the thread is stopped before the lock and signal it waits on
// are destroyed; not from the thread itself, which cannot wait for its own end.
void StopAtExit() {
  if (s_Thread && !pthread_equal(pthread_self(), s_Thread->m_Handle)) GC_StopThread();
}

}  // namespace

int64_t GCThread_Interval(double fps, bool idle, int64_t sinceLastWake) {
  // Clamped before the conversion: a real beyond the integers (or not a number) has no value.
  int64_t whole = fps >= 2.0 ? (int64_t)std::min(fps, GAMECLOCK_MAX_FPS) : 1;
  int64_t period = 1000000 / whole;
  int64_t interval = idle ? period : sinceLastWake;
  if (interval > period) interval = period;
  return interval > kMaxInterval ? kMaxInterval : interval;
}

void DeferredList_AddRelease(CGCDeferredList* list, const RValue* value, RValue* cell) {
  if (list->releaseCount == list->releaseCapacity) Grow(list->releases, list->releaseCapacity);
  list->releases[list->releaseCount++] = {*value, cell};
}

void DeferredList_AddDelete(CGCDeferredList* list, KXObjectBase* object) {
  if (list->deleteCount == list->deleteCapacity) Grow(list->deletes, list->deleteCapacity);
  list->deletes[list->deleteCount++] = object;
}

bool GC_StartThread() {
  if (s_Thread) return true;
  static bool s_StopsAtExit = atexit(StopAtExit) == 0;
  (void)s_StopsAtExit;
  MemoryManagerMutex_Create();
  s_Fps.store(GameClock_GetFps(&g_GameClock), std::memory_order_relaxed);
  s_Thread = StartWorkerThread(GC_ThreadMain, nullptr, "GC Thread");
  return s_Thread != nullptr;
}

void GC_StopThread() {
  if (!s_Thread) return;
  GC_WaitForThread();
  {
    std::lock_guard<std::mutex> lock(s_WakeLock);
    s_Thread->m_StopRequested.store(true);
  }
  s_WakeThread.notify_all();
  StopWorkerThread(&s_Thread);
  GC_ProcessDecrefLists();
}

bool GC_ThreadRunning() { return s_Thread != nullptr; }
bool GC_ThreadIsIdle() { return !Busy(); }

void GC_WaitForThread() {
  if (!s_Thread) return;
  std::unique_lock<std::mutex> lock(s_WakeLock);
  if (!Busy()) return;
  s_Hurry = true;
  s_WakeThread.notify_all();
  s_BatchDone.wait(lock, [] { return !Busy(); });
}

void GC_BatchReserve(int32_t count) {
  count += s_Batch.count;
  if (count <= s_Batch.capacity) return;
  int32_t capacity = s_Batch.capacity ? s_Batch.capacity : 1;
  while (capacity < count) capacity = capacity <= INT32_MAX / 2 ? capacity * 2 : INT32_MAX;
  if (s_Batch.count == 0) {  // nothing to copy: a new block, whose pages are touched as it fills
    MemoryManager::Free(s_Batch.objects);
    s_Batch.objects = (KXObjectBase**)MemoryManager::Alloc(sizeof(KXObjectBase*) * (uint64_t)capacity, kTag, __LINE__, false);
  } else {
    s_Batch.objects = (KXObjectBase**)MemoryManager::Realloc(s_Batch.objects, sizeof(KXObjectBase*) * (uint64_t)capacity, kTag, __LINE__);
  }
  s_Batch.capacity = capacity;
}

void GC_BatchAppend(KXObjectBase* object) {
  if (s_Batch.count == s_Batch.capacity) Grow(s_Batch.objects, s_Batch.capacity);
  s_Batch.objects[s_Batch.count++] = object;
}

void GC_HandBatchToThread() {
  s_Fps.store(GameClock_GetFps(&g_GameClock), std::memory_order_relaxed);
  if (s_Batch.count == 0) {
    s_LastBatchTime.store(0, std::memory_order_relaxed);
    return;
  }
  s_BatchSize = s_Batch.count;
  if (!s_Thread) {  // stopped since the sweep began: the batch is freed here
    FreeHanded();
    GC_ProcessDecrefLists();
    return;
  }
  s_Requested.fetch_add(1, std::memory_order_release);
}

int32_t GC_LastBatchTime() { return s_LastBatchTime.load(std::memory_order_relaxed); }
uint32_t GC_BatchesRequested() { return s_Requested.load(std::memory_order_relaxed); }

void KXObjectBase_FreeFromThread(KXObjectBase* object, bool keepSmallMap, CGCDeferredList* list) {
  object->ReleaseDeferred(keepSmallMap, list);
  int32_t kind = object->m_objectKind;
  if (!ObjectKind_IsPooled(kind) || kind >= OBJECT_KIND_COUNT) {
    DeferredList_AddDelete(list, object);  // destructors belong to the main thread
    return;
  }
  FreedList& freed = s_ThreadFreed[kind];
  object->m_poolLink = freed.head;
  if (!freed.head) freed.tail = object;
  freed.head = object;
  object->m_secondLink = nullptr;
}

bool GC_ProcessDecrefs(int32_t most) {
  for (int32_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind) {
    FreedList& freed = s_ThreadFreed[kind];
    ObjectPools_Splice(kind, freed.head, freed.tail);
    freed = FreedList{};
  }
  for (; most > 0 && s_Deferred.releaseCount > 0; --most) {
    GCDeferredRelease& r = s_Deferred.releases[--s_Deferred.releaseCount];
    uint32_t kind = RValue_Kind(&r.value);
    if (kind == VALUE_STRING)
      RefCountedString_Release(r.value.str);
    else if (kind == VALUE_ARRAY)
      RefArray_DecRef(r.value.arr);
    else
      g_pReleaseConsole->Output("Invalid rval found in decref list\n");
    if (r.cell) {
      RValue_SetUnset(r.cell);
      RValueCell_Free(r.cell, &s_Deferred.cellHead, &s_Deferred.cellTail);
    }
  }
  for (; most > 0 && s_Deferred.deleteCount > 0; --most) {
    if (KXObjectBase* object = s_Deferred.deletes[--s_Deferred.deleteCount])
      delete object;
    else
      g_pReleaseConsole->Output("NULL array found in free list\n");
  }
  if (s_Deferred.releaseCount > 0 || s_Deferred.deleteCount > 0) return false;
  RValueCell_SpliceReturned(s_Deferred.cellHead, s_Deferred.cellTail);
  s_Deferred.cellHead = s_Deferred.cellTail = nullptr;
  // what a sweep in progress has appended since the hand-over waits for its own
  if (s_BatchSize) {
    s_Batch.count -= s_BatchSize;
    memmove((void*)s_Batch.objects, (const void*)(s_Batch.objects + s_BatchSize), sizeof(KXObjectBase*) * (size_t)s_Batch.count);
    s_BatchSize = 0;
  }
  return true;
}

void GC_ProcessDecrefLists() { GC_ProcessDecrefs(INT32_MAX); }

int64_t GC_PendingReleases() { return (int64_t)s_Deferred.releaseCount + s_Deferred.deleteCount; }
