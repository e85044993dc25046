// Threads and locks over POSIX threads. A CThread's record belongs to its owner; the thread
// only clears m_Running when its function returns, so a finished thread stays joinable.
#include "platform/threads.h"

#include <unistd.h>

void MutexInit(CMutex* mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex->m_Mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void MutexInitNamed(CMutex* mutex, const char*) { MutexInit(mutex); }
bool MutexLock(CMutex* mutex) { return pthread_mutex_lock(&mutex->m_Mutex) == 0; }
void MutexUnlock(CMutex* mutex) { pthread_mutex_unlock(&mutex->m_Mutex); }
void MutexDestroy(CMutex* mutex) { pthread_mutex_destroy(&mutex->m_Mutex); }

void* ThreadTrampoline(void* record) {
  CThread* thread = (CThread*)record;
  int result = thread->m_Function(thread);
  thread->m_Running.store(false);
  return (void*)(intptr_t)result;
}

bool ThreadStart(CThread* thread, ThreadFunction function, void* argument, const char*, int) {
  thread->m_Argument = argument;
  thread->m_Function = function;
  thread->m_Running.store(true);
  thread->m_ErrorCode = pthread_create(&thread->m_Handle, nullptr, ThreadTrampoline, thread);
  if (thread->m_ErrorCode == 0) return true;
  thread->m_Running.store(false);
  return false;
}

int ThreadJoin(CThread* thread) { return pthread_join(thread->m_Handle, nullptr); }

bool ThreadStopRequested(CThread* thread) { return thread->m_StopRequested.load(std::memory_order_relaxed); }

CThread* StartWorkerThread(ThreadFunction function, void* argument, const char* name) {
  CThread* thread = new CThread;
  thread->m_StopLock = new CMutex;
  MutexInitNamed(thread->m_StopLock, "TermMutex");
  if (ThreadStart(thread, function, argument, name, 1)) return thread;
  MutexDestroy(thread->m_StopLock);
  delete thread->m_StopLock;
  delete thread;
  return nullptr;
}

void StopWorkerThread(CThread** slot) {
  CThread* thread = *slot;
  if (!thread) return;
  MutexLock(thread->m_StopLock);
  thread->m_StopRequested.store(true);
  MutexUnlock(thread->m_StopLock);
  ThreadJoin(thread);
  MutexDestroy(thread->m_StopLock);
  delete thread->m_StopLock;
  delete thread;
  *slot = nullptr;
}

namespace {

constexpr uint32_t kMaxHelpers = 7;

void RunParts(ParallelRun* run);

void* ParallelHelper(void* run) {
  RunParts((ParallelRun*)run);
  return nullptr;
}

}  // namespace

struct ParallelRun {
  ParallelPart fn;
  void* argument;
  uint32_t parts;
  std::atomic<uint32_t> next{0};
  pthread_t helpers[kMaxHelpers];
  uint32_t started = 0;
};

namespace {

void RunParts(ParallelRun* run) {
  for (uint32_t part; (part = run->next.fetch_add(1, std::memory_order_relaxed)) < run->parts;) run->fn(part, run->argument);
}

void StartHelpers(ParallelRun* run, uint32_t wanted) {
  if (wanted > Threads_HelperCount()) wanted = Threads_HelperCount();
  while (run->started < wanted && pthread_create(&run->helpers[run->started], nullptr, ParallelHelper, run) == 0)
    ++run->started;
}

void FinishParts(ParallelRun* run) {
  RunParts(run);
  for (uint32_t k = 0; k < run->started; ++k) pthread_join(run->helpers[k], nullptr);
}

}  // namespace

uint32_t Threads_HelperCount() {
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  return processors <= 1 ? 0 : processors > kMaxHelpers ? kMaxHelpers : (uint32_t)processors - 1;
}

void Threads_ParallelFor(uint32_t parts, ParallelPart fn, void* argument) {
  ParallelRun run;
  run.fn = fn, run.argument = argument, run.parts = parts;
  StartHelpers(&run, parts > 1 ? parts - 1 : 0);
  FinishParts(&run);
}

ParallelRun* Threads_StartParallel(uint32_t parts, ParallelPart fn, void* argument) {
  ParallelRun* run = new ParallelRun;
  run->fn = fn, run->argument = argument, run->parts = parts;
  StartHelpers(run, parts);
  return run;
}

void Threads_FinishParallel(ParallelRun* run) {
  if (!run) return;
  FinishParts(run);
  delete run;
}
