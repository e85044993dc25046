// Threads and locks: thin wrappers over POSIX threads used by every multi-threaded module.
// Every lock is a recursive CMutex but the light locks of hot paths; every worker is a CThread
// that runs until its owner sets the stop flag under the stop lock and joins it. There is no
// forced cancellation.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// A recursive mutex: the owning thread may lock it again; each lock needs its unlock.
// The name given at initialisation is for the reader of the code only; it is not kept.
class CMutex {
 public:
  pthread_mutex_t m_Mutex;
};

// A lock that is not recursive, for one taken on every call of frequent built-ins: an
// uncontended lock and unlock are one atomic operation each, with no call into the system; a
// thread that finds it held sleeps until the holder lets it go.
class CLightLock {
 public:
  std::atomic<uint32_t> m_State{0};  // 0 free, 1 held, 2 held and a thread may be asleep on it
};

void LightLock_LockContended(CLightLock* lock);
void LightLock_WakeOne(CLightLock* lock);
inline void LightLock_Lock(CLightLock* lock) {
  uint32_t free = 0;
  if (!lock->m_State.compare_exchange_strong(free, 1, std::memory_order_acquire)) LightLock_LockContended(lock);
}
inline void LightLock_Unlock(CLightLock* lock) {
  if (lock->m_State.exchange(0, std::memory_order_release) == 2) LightLock_WakeOne(lock);
}

void MutexInit(CMutex* mutex);
void MutexInitNamed(CMutex* mutex, const char* name);
bool MutexLock(CMutex* mutex);  // true when the system lock succeeded
void MutexUnlock(CMutex* mutex);
void MutexDestroy(CMutex* mutex);

class CThread;
using ThreadFunction = int (*)(CThread* thread);

// The flags are written by one side each (stop by the owner, running by the thread) and
// read by the other, which tolerates a stale value until its next look.
class CThread {
 public:
  pthread_t m_Handle{};
  int m_ErrorCode = 0;                       // result of the thread's creation, 0 on success
  std::atomic<bool> m_StopRequested{false};  // set under m_StopLock
  std::atomic<bool> m_Running{false};
  void* m_Argument = nullptr;
  ThreadFunction m_Function = nullptr;
  CMutex* m_StopLock = nullptr;  // "TermMutex"
};

// Name and flag are accepted for the callers' benefit and not used.
bool ThreadStart(CThread* thread, ThreadFunction function, void* argument, const char* name, int flag);
void* ThreadTrampoline(void* thread);
int ThreadJoin(CThread* thread);
bool ThreadStopRequested(CThread* thread);

// The calling thread's stack: its lowest address, which it grows down to, and its size. False
// when the system does not tell.
bool ThreadStackBounds(uintptr_t* low, size_t* size);

// Asks for real-time round-robin scheduling of the calling thread, for threads that must keep
// up with the sound card: granted to a privileged process, or up to the process's real-time
// priority limit, whose soft value is raised to its hard one first. Where it is not granted
// the thread keeps normal scheduling, silently. Answers whether it was granted.
bool ThreadRaiseToRealTime();

// The owners' start and stop sequences, kept in one place. StartWorkerThread gives null when
// the system thread could not be created (nothing is left behind, and *error, when given,
// holds the system's code); StopWorkerThread asks the
// thread to finish, waits for it, frees it and clears the owner's pointer.
// Seam for tests: the next count thread starts fail as the system's would (EAGAIN).
void Threads_FailStartsForTest(int count);

CThread* StartWorkerThread(ThreadFunction function, void* argument, const char* name, int* error = nullptr);
void StopWorkerThread(CThread** thread);
