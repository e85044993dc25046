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

struct ParallelJob {
  ParallelPart fn;
  void* argument;
  uint32_t parts;
  std::atomic<uint32_t> next{0};
};

void RunParts(ParallelJob* job) {
  for (uint32_t part; (part = job->next.fetch_add(1, std::memory_order_relaxed)) < job->parts;) job->fn(part, job->argument);
}

// Helpers are started on first need and then wait for jobs until the process ends. The pool
// is never destroyed, so nothing they wait on goes away under them at exit.
struct HelperPool {
  pthread_mutex_t callers = PTHREAD_MUTEX_INITIALIZER;  // one job at a time
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake = PTHREAD_COND_INITIALIZER;  // a new job
  pthread_cond_t idle = PTHREAD_COND_INITIALIZER;  // the last helper left the job
  ParallelJob* job = nullptr;
  uint64_t generation = 0;
  uint32_t helpers = 0, busy = 0;
};

HelperPool* Pool() {
  static HelperPool* s_Pool = new HelperPool;
  return s_Pool;
}

void* PoolHelper(void* record) {
  HelperPool& pool = *(HelperPool*)record;
  pthread_mutex_lock(&pool.lock);
  for (uint64_t seen = 0;;) {  // a new helper joins the job it was started for
    while (pool.generation == seen) pthread_cond_wait(&pool.wake, &pool.lock);
    seen = pool.generation;
    ParallelJob* job = pool.job;
    pthread_mutex_unlock(&pool.lock);
    RunParts(job);
    pthread_mutex_lock(&pool.lock);
    if (--pool.busy == 0) pthread_cond_signal(&pool.idle);
  }
  return nullptr;
}

// Under the pool's lock: brings the helpers up to the wanted number, as far as the system lets.
void StartHelpers(HelperPool& pool, uint32_t wanted) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  for (pthread_t thread; pool.helpers < wanted && pthread_create(&thread, &attributes, PoolHelper, &pool) == 0;) ++pool.helpers;
  pthread_attr_destroy(&attributes);
}

}  // namespace

uint32_t Threads_HelperCount() {
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  return processors <= 1 ? 0 : processors > 8 ? 7 : (uint32_t)processors - 1;
}

void Threads_ParallelFor(uint32_t parts, ParallelPart fn, void* argument) {
  ParallelJob job;
  job.fn = fn, job.argument = argument, job.parts = parts;
  if (parts <= 1 || Threads_HelperCount() == 0) {
    RunParts(&job);
    return;
  }
  HelperPool& pool = *Pool();
  pthread_mutex_lock(&pool.callers);
  pthread_mutex_lock(&pool.lock);
  StartHelpers(pool, Threads_HelperCount());
  pool.job = &job;
  pool.busy = pool.helpers;
  ++pool.generation;
  pthread_cond_broadcast(&pool.wake);
  pthread_mutex_unlock(&pool.lock);
  RunParts(&job);
  pthread_mutex_lock(&pool.lock);
  while (pool.busy) pthread_cond_wait(&pool.idle, &pool.lock);
  pthread_mutex_unlock(&pool.lock);
  pthread_mutex_unlock(&pool.callers);
}
