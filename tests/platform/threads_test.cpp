// Mutexes and worker threads, the real-time request of the audio threads, and the manager
// under two threads that allocate and free each other's blocks (run under ThreadSanitizer too).
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/memory.h"
#include "platform/memory_pools.h"
#include "platform/ring_buffer.h"

namespace {

int TryLockFromAnotherThread(CThread* thread) {
  CMutex* mutex = (CMutex*)thread->m_Argument;
  int result = pthread_mutex_trylock(&mutex->m_Mutex);
  if (result == 0) MutexUnlock(mutex);
  return result;
}

int TryLockResult(CMutex* mutex) {
  CThread thread;
  EXPECT_TRUE(ThreadStart(&thread, TryLockFromAnotherThread, mutex, "try", 1));
  void* result = nullptr;
  pthread_join(thread.m_Handle, &result);
  return (int)(intptr_t)result;
}

TEST(MutexTest, RecursiveLockNeedsAsManyUnlocks) {
  CMutex* mutex = new CMutex;
  MutexInitNamed(mutex, "TestMutex");
  EXPECT_TRUE(MutexLock(mutex));
  EXPECT_TRUE(MutexLock(mutex));
  MutexUnlock(mutex);
  EXPECT_EQ(TryLockResult(mutex), EBUSY);
  MutexUnlock(mutex);
  EXPECT_EQ(TryLockResult(mutex), 0);
  MutexDestroy(mutex);
  delete mutex;
}

int ReturnAtOnce(CThread*) { return 42; }

TEST(ThreadTest, FunctionThatReturnsAtOnce) {
  CThread* thread = new CThread;
  EXPECT_FALSE(thread->m_Running);
  ASSERT_TRUE(ThreadStart(thread, ReturnAtOnce, nullptr, "quick", 1));
  EXPECT_EQ(thread->m_ErrorCode, 0);
  EXPECT_EQ(ThreadJoin(thread), 0);
  EXPECT_FALSE(thread->m_Running);
  delete thread;
}

int CountUntilStopped(CThread* thread) {
  int* units = (int*)thread->m_Argument;
  while (!ThreadStopRequested(thread)) {
    MutexLock(thread->m_StopLock);
    ++*units;
    MutexUnlock(thread->m_StopLock);
    sched_yield();
  }
  return 0;
}

TEST(ThreadTest, WorkerRunsUntilItsOwnerStopsIt) {
  int units = 0;
  CThread* worker = StartWorkerThread(CountUntilStopped, &units, "Counting Thread");
  ASSERT_NE(worker, nullptr);
  for (;;) {
    MutexLock(worker->m_StopLock);
    int seen = units;
    MutexUnlock(worker->m_StopLock);
    if (seen >= 3) break;
  }
  EXPECT_TRUE(worker->m_Running);
  StopWorkerThread(&worker);
  EXPECT_EQ(worker, nullptr);
  StopWorkerThread(&worker);  // nothing left to stop
  EXPECT_GE(units, 3);
}

// What a thread without the privilege to schedule itself (capabilities are the thread's own)
// was granted, and the real-time limits it left behind.
struct RealTimeAsk {
  bool granted = false;
  int policy = -1, priority = -1;
  rlim_t softAfter = 0;
};

int AskRealTimeUnprivileged(CThread* thread) {
  RealTimeAsk* ask = (RealTimeAsk*)thread->m_Argument;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, caps) != 0) return 1;
  caps[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
  if (syscall(SYS_capset, &header, caps) != 0) return 1;
  ask->granted = ThreadRaiseToRealTime();
  sched_param param{};
  pthread_getschedparam(pthread_self(), &ask->policy, &param);
  ask->priority = param.sched_priority;
  rlimit limit{};
  getrlimit(RLIMIT_RTPRIO, &limit);
  ask->softAfter = limit.rlim_cur;
  return 0;
}

// Rows whose limits the process may not set (raising a hard limit needs privilege) are left out.
TEST(ThreadTest, RealTimeIsTakenWithinTheRealTimeLimitRaisedToItsHardValue) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &saved), 0);
  struct Case {
    rlim_t soft, hard;
    bool granted;
    int policy, priority;
  };
  const Case cases[] = {
      {0, 3, true, SCHED_RR, 3},      // the soft limit raised to the hard one, then taken
      {2, 2, true, SCHED_RR, 2},      // as much as the limit allows
      {0, 0, false, SCHED_OTHER, 0},  // none allowed: normal scheduling kept
  };
  int run = 0;
  for (const Case& c : cases) {
    rlimit limit{c.soft, c.hard};
    if (setrlimit(RLIMIT_RTPRIO, &limit) != 0) continue;
    RealTimeAsk ask;
    CThread* thread = StartWorkerThread(AskRealTimeUnprivileged, &ask, "Real-time ask");
    ASSERT_NE(thread, nullptr);
    while (thread->m_Running.load()) sched_yield();
    StopWorkerThread(&thread);
    EXPECT_EQ(ask.granted, c.granted) << c.soft << " " << c.hard;
    EXPECT_EQ(ask.policy, c.policy) << c.soft << " " << c.hard;
    EXPECT_EQ(ask.priority, c.priority) << c.soft << " " << c.hard;
    EXPECT_EQ(ask.softAfter, c.hard) << c.soft << " " << c.hard;
    ++run;
  }
  setrlimit(RLIMIT_RTPRIO, &saved);
  if (run == 0) GTEST_SKIP() << "no real-time limit could be set";
}

// Thread A allocates blocks of every class and of the system path, stamps them and passes
// them through a ring; thread B checks the stamps and frees them, while allocating and
// freeing blocks of its own.
struct StressShared {
  RingBuffer ring;
  int blocks = 0;
  int errors = 0;
};

const uint64_t kStressSizes[] = {1, 8, 13, 16, 31, 64, 100, 128, 250, 256, 500, 512, 513, 2000, 16384, 16385};

int StressProducer(CThread* thread) {
  StressShared* shared = (StressShared*)thread->m_Argument;
  for (int i = 0; i < shared->blocks; ++i) {
    uint64_t size = kStressSizes[i % std::size(kStressSizes)];
    uint8_t* p = (i & 1) ? (uint8_t*)MemoryManager::Alloc(size, "Tests/Threads", __LINE__, false)
                         : (uint8_t*)::operator new(size);
    memset(p, (uint8_t)i, size);
    while (shared->ring.Write(&p, sizeof p) == 0) sched_yield();
  }
  return 0;
}

int StressConsumer(CThread* thread) {
  StressShared* shared = (StressShared*)thread->m_Argument;
  for (int i = 0; i < shared->blocks; ++i) {
    uint8_t* p;
    while (shared->ring.Read(&p, sizeof p) == 0) sched_yield();
    uint64_t size = kStressSizes[i % std::size(kStressSizes)];
    if (p[0] != (uint8_t)i || p[size - 1] != (uint8_t)i) ++shared->errors;
    void* own = MemoryManager::Alloc(size, "Tests/Threads", __LINE__, true);
    if (((uint8_t*)own)[size - 1] != 0) ++shared->errors;
    MemoryManager::Free(own);
    if (i & 1)
      MemoryManager::Free(p);
    else
      ::operator delete(p);
  }
  return 0;
}

TEST(ThreadTest, TwoThreadsAllocateAndFreeEachOthersBlocks) {
  MemoryManager::Init();
  MemoryManager::ForcePoolsForTest(true);  // the caches under test in every build
  StressShared shared;
  shared.blocks = 40000;
  shared.ring.Create(sizeof(void*) * 64 + 1);
  MemoryManager::FlushThreadCache();
  MemoryManager::Stats before = MemoryManager::GetStats();
  uint32_t pagesBefore = MemoryManager::PoolsForTest()->map.pages;
  uint32_t usedBefore = 0;
  for (const CBucketBase& pool : MemoryManager::PoolsForTest()->pools) usedBefore += pool.UsedCount();

  CThread* producer = StartWorkerThread(StressProducer, &shared, "Producer");
  CThread* consumer = StartWorkerThread(StressConsumer, &shared, "Consumer");
  ASSERT_NE(producer, nullptr);
  ASSERT_NE(consumer, nullptr);
  StopWorkerThread(&producer);  // both finish on their own; stopping waits for them
  StopWorkerThread(&consumer);

  EXPECT_EQ(shared.errors, 0);
  EXPECT_EQ(shared.ring.Readable(), 0u);
  // Every block went back, the workers' cached ones when they ended: only new pool pages
  // remain as system blocks.
  MemoryManager::FlushThreadCache();
  uint32_t newPages = MemoryManager::PoolsForTest()->map.pages - pagesBefore;
  EXPECT_EQ(MemoryManager::GetStats().systemBlocks, before.systemBlocks + newPages);
  uint32_t usedAfter = 0;
  for (const CBucketBase& pool : MemoryManager::PoolsForTest()->pools) usedAfter += pool.UsedCount();
  EXPECT_EQ(usedAfter, usedBefore);
  shared.ring.Destroy();
  MemoryManager::CheckHeap();
  EXPECT_EQ(MemoryManager::ValidateHeap(), nullptr);
  MemoryManager::Init();  // the build's own choice again
}

}  // namespace
