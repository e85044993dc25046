// The memory manager against the process's malloc in the same run: allocate+free pairs per
// size class, a churn of many small live blocks, a mixed workload over a live set, and pairs
// and the mix again with a second thread doing the freeing, and a large body grown by doubling
// and freed. Compare the Pools/ line of each case with the malloc's: the ratio is what
// matters, not the times.
//
// Built once against glibc (bench_memory_bench) and once more for each other allocator that
// is installed (bench_memory_bench_mimalloc, bench_memory_bench_jemalloc), where that allocator
// is the whole process's malloc: they all replace malloc, so two cannot share one program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/memory.h"

namespace {

struct Pools {
  static void* Alloc(size_t size) { return MemoryManager::Alloc(size, "Bench/Memory", __LINE__, false); }
  static void* Grow(void* p, size_t, size_t size) { return MemoryManager::Grow(p, size, "Bench/Memory", __LINE__); }
  static void Free(void* p) { MemoryManager::Free(p); }
};

#ifndef MEMORY_BENCH_MALLOC
#define MEMORY_BENCH_MALLOC "glibc"
#endif

// Grows by a new block and a copy, as the manager once did.
struct Malloc {
  static void* Alloc(size_t size) { return malloc(size); }
  static void* Grow(void* p, size_t used, size_t size) {
    void* grown = malloc(size);
    memcpy(grown, p, used);
    free(p);
    return grown;
  }
  static void Free(void* p) { free(p); }
};

void SizeClasses(benchmark::internal::Benchmark* b) {
  for (int size : {8, 16, 32, 64, 128, 256, 512, 1024, 16384}) b->Arg(size);
}

template <typename A>
void Pair(benchmark::State& state) {
  MemoryManager::Init();
  size_t size = (size_t)state.range(0);
  for (auto _ : state) {
    void* p = A::Alloc(size);
    benchmark::DoNotOptimize(p);
    A::Free(p);
  }
  state.SetItemsProcessed(state.iterations());
}

// A fixed sequence of steps over a set of live blocks: each step frees the block in one slot
// and allocates a block of the step's size in its place. Time per step (a free and an
// allocation). The sequence is a power of two long, and long enough to show no pattern.
struct ReplacePlan {
  uint32_t live;
  std::vector<uint32_t> sizes, slots;
};

// Sizes mostly small, as the runner's strings, values and list nodes are, with some larger
// buffers, over a live set of 4096.
const ReplacePlan& MixedPlan() {
  static const ReplacePlan plan = [] {
    ReplacePlan mixed{4096, {}, {}};
    std::mt19937 random(1234);
    for (int i = 0; i < 65536; ++i) {
      uint32_t roll = random() % 100;
      mixed.sizes.push_back(roll < 85 ? 1 + random() % 512 : roll < 97 ? 513 + random() % 4000 : 16384);
      mixed.slots.push_back(random() % mixed.live);
    }
    return mixed;
  }();
  return plan;
}

// Many small blocks live at once: 100,000 of 16 to 256 bytes.
const ReplacePlan& ChurnPlan() {
  static const ReplacePlan plan = [] {
    ReplacePlan churn{100000, {}, {}};
    std::mt19937 random(99);
    for (int i = 0; i < 1 << 20; ++i) {
      churn.sizes.push_back(16 + random() % 241);
      churn.slots.push_back(random() % churn.live);
    }
    return churn;
  }();
  return plan;
}

template <typename A>
void Replace(benchmark::State& state, const ReplacePlan& plan) {
  MemoryManager::Init();
  const size_t last = plan.sizes.size() - 1;
  std::vector<void*> live(plan.live);
  for (uint32_t i = 0; i < plan.live; ++i) live[i] = A::Alloc(plan.sizes[last - i]);
  size_t step = 0;
  for (auto _ : state) {
    size_t i = step++ & last;
    void*& slot = live[plan.slots[i]];
    A::Free(slot);
    slot = A::Alloc(plan.sizes[i]);
    benchmark::DoNotOptimize(slot);
  }
  for (void* p : live) A::Free(p);
  state.SetItemsProcessed(state.iterations());
}

template <typename A>
void Mixed(benchmark::State& state) {
  Replace<A>(state, MixedPlan());
}

template <typename A>
void Churn(benchmark::State& state) {
  Replace<A>(state, ChurnPlan());
}

// The benchmark thread allocates batches; a second thread frees them as they arrive.
template <typename A>
class RemoteFreer {
 public:
  RemoteFreer() : m_Thread([this] { Run(); }) {}
  ~RemoteFreer() {
    Hand({});
    m_Thread.join();
  }
  void Hand(std::vector<void*> batch) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Room.wait(lock, [this] { return m_Queue.size() < 4; });
    m_Queue.push_back(std::move(batch));
    m_Ready.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::vector<void*> batch;
      {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Ready.wait(lock, [this] { return !m_Queue.empty(); });
        batch = std::move(m_Queue.front());
        m_Queue.pop_front();
        m_Room.notify_one();
      }
      if (batch.empty()) return;
      for (void* p : batch) A::Free(p);
    }
  }
  std::mutex m_Mutex;
  std::condition_variable m_Ready, m_Room;
  std::deque<std::vector<void*>> m_Queue;
  std::thread m_Thread;
};

constexpr size_t kBatch = 256;

template <typename A>
void RemotePair(benchmark::State& state) {
  MemoryManager::Init();
  size_t size = (size_t)state.range(0);
  RemoteFreer<A> freer;
  std::vector<void*> batch;
  batch.reserve(kBatch);
  for (auto _ : state) {
    batch.push_back(A::Alloc(size));
    if (batch.size() == kBatch) {
      freer.Hand(std::move(batch));
      batch = {};
      batch.reserve(kBatch);
    }
  }
  for (void* p : batch) A::Free(p);
  state.SetItemsProcessed(state.iterations());
}

template <typename A>
void RemoteMixed(benchmark::State& state) {
  MemoryManager::Init();
  const ReplacePlan& plan = MixedPlan();
  RemoteFreer<A> freer;
  std::vector<void*> batch;
  batch.reserve(kBatch);
  size_t step = 0;
  for (auto _ : state) {
    batch.push_back(A::Alloc(plan.sizes[step++ & (plan.sizes.size() - 1)]));
    if (batch.size() == kBatch) {
      freer.Hand(std::move(batch));
      batch = {};
      batch.reserve(kBatch);
    }
  }
  for (void* p : batch) A::Free(p);
  state.SetItemsProcessed(state.iterations());
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A 256 MiB body received in 1 MiB pieces into a buffer that doubles from 128 KiB, then freed,
// as an HTTP body of no stated length is. What a frame would wait on is counted in ms: the
// longest growth and the free.
template <typename A>
void LargeBody(benchmark::State& state) {
  MemoryManager::Init();
  constexpr size_t kBody = size_t{256} << 20, kPiece = size_t{1} << 20, kFirst = size_t{128} << 10;
  double growth = 0, release = 0;
  for (auto _ : state) {
    size_t capacity = kFirst, used = 0;
    uint8_t* body = (uint8_t*)A::Alloc(capacity);
    while (used < kBody) {
      if (used + kPiece >= capacity) {
        const size_t grown = std::max(2 * capacity, used + kPiece + kFirst);
        const auto start = std::chrono::steady_clock::now();
        body = (uint8_t*)A::Grow(body, used, grown);
        growth = std::max(growth, MillisecondsSince(start));
        capacity = grown;
      }
      memset(body + used, 'a', kPiece);
      used += kPiece;
    }
    benchmark::DoNotOptimize(body);
    const auto start = std::chrono::steady_clock::now();
    A::Free(body);
    release = std::max(release, MillisecondsSince(start));
  }
  state.counters["growth_ms"] = growth;
  state.counters["free_ms"] = release;
}

BENCHMARK(Pair<Pools>)->Name("Pools/Pair")->Apply(SizeClasses);
BENCHMARK(Pair<Malloc>)->Name(MEMORY_BENCH_MALLOC "/Pair")->Apply(SizeClasses);
BENCHMARK(Churn<Pools>)->Name("Pools/Churn");
BENCHMARK(Churn<Malloc>)->Name(MEMORY_BENCH_MALLOC "/Churn");
BENCHMARK(Mixed<Pools>)->Name("Pools/Mixed");
BENCHMARK(Mixed<Malloc>)->Name(MEMORY_BENCH_MALLOC "/Mixed");
BENCHMARK(RemotePair<Pools>)->Name("Pools/RemoteFree")->Apply(SizeClasses)->UseRealTime();
BENCHMARK(RemotePair<Malloc>)->Name(MEMORY_BENCH_MALLOC "/RemoteFree")->Apply(SizeClasses)->UseRealTime();
BENCHMARK(RemoteMixed<Pools>)->Name("Pools/RemoteMixed")->UseRealTime();
BENCHMARK(RemoteMixed<Malloc>)->Name(MEMORY_BENCH_MALLOC "/RemoteMixed")->UseRealTime();
BENCHMARK(LargeBody<Pools>)->Name("Pools/LargeBody")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LargeBody<Malloc>)->Name(MEMORY_BENCH_MALLOC "/LargeBody")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
