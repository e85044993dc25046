// Threads and locks: thin wrappers over POSIX threads used by every multi-threaded module.
// Every lock is a recursive CMutex; every worker is a CThread that runs until its owner sets
// the stop flag under the stop lock and joins it. There is no forced cancellation.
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
