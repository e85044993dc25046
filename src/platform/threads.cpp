// Threads and locks over POSIX threads. A CThread's record belongs to its owner; the thread
// only clears m_Running when its function returns, so a finished thread stays joinable.
#include "platform/threads.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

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

}  // namespace

struct ParallelRun {
  ParallelPart fn;
  void* argument;
  uint32_t parts;
  std::atomic<uint32_t> next{0};
  bool shared = false;  // handed to the helpers
};

namespace {

void RunParts(ParallelRun* run) {
  for (uint32_t part; (part = run->next.fetch_add(1, std::memory_order_relaxed)) < run->parts;) run->fn(part, run->argument);
}

// The helpers live for the process, asleep between runs: starting threads for every run
// costs more than many runs take. One run at a time is theirs; a run started while
// another is out goes to its caller alone. The pool is never destroyed, so that no helper
// ever waits on a destroyed condition at exit.
//
// Runs come in bursts, and a sleeping helper can take a millisecond to wake on a virtual
// machine: after a run, or when told that one is coming, helpers wait actively for a
// short while before they sleep.
constexpr auto kActiveWait = std::chrono::milliseconds(3);
constexpr auto kFinishSpin = std::chrono::microseconds(200);

struct HelperPool {
  std::mutex lock;
  std::condition_variable wake, idle;
  ParallelRun* run = nullptr;
  std::atomic<uint64_t> generation{0};  // a new run, or the word that one is coming
  std::atomic<uint32_t> inside{0};      // helpers working on the run; changed under the lock
  uint32_t count = 0;
  // Sleepers still to wake. Waking one costs its waker a system call, so the caller wakes
  // one and each helper that sees the word passes it on.
  uint32_t toWake = 0;
};

void* PoolHelper(void* argument) {
  HelperPool& pool = *(HelperPool*)argument;
  for (uint64_t seen = 0, active = 0;;) {
    if (active) {
      auto until = std::chrono::steady_clock::now() + kActiveWait;
      while (pool.generation.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
        __builtin_ia32_pause();
    }
    std::unique_lock<std::mutex> held(pool.lock);
    pool.wake.wait(held, [&] { return pool.generation.load(std::memory_order_relaxed) != seen; });
    seen = pool.generation.load(std::memory_order_relaxed);
    active = 1;
    bool pass = pool.toWake > 0;
    pool.toWake -= pass;
    ParallelRun* run = pool.run;
    if (run) ++pool.inside;
    held.unlock();
    if (pass) pool.wake.notify_one();
    if (!run) continue;  // one is coming
    RunParts(run);
    held.lock();
    if (--pool.inside == 0) pool.idle.notify_all();
  }
  return nullptr;
}

HelperPool& Pool() {
  static HelperPool* pool = [] {
    HelperPool* p = new HelperPool;
    for (pthread_t thread; p->count < Threads_HelperCount() && pthread_create(&thread, nullptr, PoolHelper, p) == 0;) {
      pthread_detach(thread);
      ++p->count;
    }
    return p;
  }();
  return *pool;
}

// Hands the run to as many helpers as `helpers` asks, at most; none leaves it to the caller.
ParallelRun* StartRun(uint32_t parts, ParallelPart fn, void* argument, uint32_t helpers) {
  ParallelRun* run = new ParallelRun;
  run->fn = fn, run->argument = argument, run->parts = parts;
  if (helpers == 0 || Threads_HelperCount() == 0) return run;
  HelperPool& pool = Pool();
  {
    std::lock_guard<std::mutex> held(pool.lock);
    if (pool.run || pool.count == 0) return run;
    pool.run = run, run->shared = true;
    pool.generation.fetch_add(1, std::memory_order_release);
    pool.toWake = std::min(helpers, pool.count) - 1;  // helpers waiting awake see the run without being woken
  }
  pool.wake.notify_one();
  return run;
}

}  // namespace

void Threads_StartHelpers() { Pool(); }

void Threads_WakeHelpers() {
  if (Threads_HelperCount() == 0) return;
  HelperPool& pool = Pool();
  {
    std::lock_guard<std::mutex> held(pool.lock);
    pool.generation.fetch_add(1, std::memory_order_release);
    pool.toWake = pool.count ? pool.count - 1 : 0;
  }
  pool.wake.notify_one();
}

uint32_t Threads_HelperCount() {
  static const uint32_t count = [] {  // asking the system reads a file each time
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return processors <= 1 ? 0 : processors > kMaxHelpers ? kMaxHelpers : (uint32_t)processors - 1;
  }();
  return count;
}

void Threads_ParallelFor(uint32_t parts, ParallelPart fn, void* argument) {
  Threads_FinishParallel(StartRun(parts, fn, argument, parts > 1 ? parts - 1 : 0));  // the caller takes one
}

ParallelRun* Threads_StartParallel(uint32_t parts, ParallelPart fn, void* argument) {
  return StartRun(parts, fn, argument, parts);
}

void Threads_HelpParallel(ParallelRun* run) {
  if (run) RunParts(run);
}

void Threads_FinishParallel(ParallelRun* run) {
  if (!run) return;
  RunParts(run);
  if (run->shared) {  // every part is taken: wait for the helpers still in one
    HelperPool& pool = Pool();
    // Their last parts mostly end within microseconds; a sleeping caller takes tens of them
    // to wake.
    auto until = std::chrono::steady_clock::now() + kFinishSpin;
    while (pool.inside.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < until)
      __builtin_ia32_pause();
    std::unique_lock<std::mutex> held(pool.lock);
    pool.idle.wait(held, [&] { return pool.inside == 0; });
    pool.run = nullptr;
  }
  delete run;
}
