// Threads and locks over POSIX threads. A CThread's record belongs to its owner; the thread
// only clears m_Running when its function returns, so a finished thread stays joinable.
#include "platform/threads.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

// A waiter marks the lock contended before it sleeps, so that the holder's unlock wakes it;
// one that takes the lock so marked may wake another for nothing, never miss one.
void LightLock_LockContended(CLightLock* lock) {
  while (lock->m_State.exchange(2, std::memory_order_acquire) != 0)
    syscall(SYS_futex, (uint32_t*)&lock->m_State, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

void LightLock_WakeOne(CLightLock* lock) {
  syscall(SYS_futex, (uint32_t*)&lock->m_State, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void* ThreadTrampoline(void* record) {
  CThread* thread = (CThread*)record;
  int result = thread->m_Function(thread);
  thread->m_Running.store(false);
  return (void*)(intptr_t)result;
}

namespace {
std::atomic<int> s_FailStarts{0};
}  // namespace

void Threads_FailStartsForTest(int count) { s_FailStarts.store(count); }

bool ThreadStart(CThread* thread, ThreadFunction function, void* argument, const char*, int) {
  thread->m_Argument = argument;
  thread->m_Function = function;
  thread->m_Running.store(true);
  bool fail = s_FailStarts.load() > 0 && s_FailStarts.fetch_sub(1) > 0;
  thread->m_ErrorCode = fail ? EAGAIN : pthread_create(&thread->m_Handle, nullptr, ThreadTrampoline, thread);
  if (thread->m_ErrorCode == 0) return true;
  thread->m_Running.store(false);
  return false;
}

bool ThreadStackBounds(uintptr_t* low, size_t* size) {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
  void* address = nullptr;
  size_t bytes = 0;
  const bool known = pthread_attr_getstack(&attributes, &address, &bytes) == 0 && address && bytes;
  pthread_attr_destroy(&attributes);
  if (!known) return false;
  *low = (uintptr_t)address;
  *size = bytes;
  return true;
}

namespace {
// Low among real-time priorities: above every normally scheduled thread, below what a system's
// sound server takes. RR among equals: the audio threads share a core in turn.
constexpr int kRealTimePriority = 5;
}  // namespace

bool ThreadRaiseToRealTime() {
  sched_param param{};
  param.sched_priority = kRealTimePriority;
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_max == 0) return false;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_RTPRIO, &limit) != 0) return false;
  }
  param.sched_priority = (int)std::min<rlim_t>(limit.rlim_cur, kRealTimePriority);
  return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

int ThreadJoin(CThread* thread) { return pthread_join(thread->m_Handle, nullptr); }

bool ThreadStopRequested(CThread* thread) { return thread->m_StopRequested.load(std::memory_order_relaxed); }

CThread* StartWorkerThread(ThreadFunction function, void* argument, const char* name, int* error) {
  CThread* thread = new CThread;
  thread->m_StopLock = new CMutex;
  MutexInitNamed(thread->m_StopLock, "TermMutex");
  bool started = ThreadStart(thread, function, argument, name, 1);
  if (error) *error = thread->m_ErrorCode;
  if (started) return thread;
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
