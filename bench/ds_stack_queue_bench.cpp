// Stacks and queues through their built-in routines: n pushes then n pops, and n enqueues
// then n dequeues, for n up to 1,000,000. The goal: the time per operation stays flat as n
// grows (the stack's storage grows geometrically; the queue compacts only past half).
// "Fresh" rounds start from a new container, so they pay its growth and the system's first
// touch of the new pages; "warm" rounds reuse one container whose storage has grown already.
#include <benchmark/benchmark.h>

#include "ds/ds.h"
#include "ds_bench.h"

namespace {

struct Family {
  const char* create;
  const char* add;
  const char* take;
  const char* destroy;
};
const Family kStack = {"ds_stack_create", "ds_stack_push", "ds_stack_pop", "ds_stack_destroy"};
const Family kQueue = {"ds_queue_create", "ds_queue_enqueue", "ds_queue_dequeue", "ds_queue_destroy"};

void FillThenEmpty(benchmark::State& state, const Family& family, bool fresh) {
  BuiltinRoutine create = DsBench_Routine(family.create), add = DsBench_Routine(family.add),
                 take = DsBench_Routine(family.take), destroy = DsBench_Routine(family.destroy);
  const int64_t n = state.range(0);
  RValue args[2], result;
  RValue_SetUndefined(&result);
  auto round = [&] {
    for (int64_t i = 0; i < n; ++i) {
      RValue_SetReal(&args[1], (double)i);
      add(result, nullptr, nullptr, 2, args);
    }
    for (int64_t i = 0; i < n; ++i) {
      take(result, nullptr, nullptr, 1, args);
      RValue_Release(&result);
    }
  };
  if (!fresh) {
    create(result, nullptr, nullptr, 0, args);
    args[0] = result;
    round();
  }
  for (auto _ : state) {
    if (fresh) {
      create(result, nullptr, nullptr, 0, args);
      args[0] = result;
    }
    round();
    if (fresh) destroy(result, nullptr, nullptr, 1, args);
  }
  if (!fresh) destroy(result, nullptr, nullptr, 1, args);
  state.SetItemsProcessed(state.iterations() * 2 * n);
  // seconds per operation (shown with its SI prefix: "n" is nanoseconds)
  state.counters["time_per_op"] =
      benchmark::Counter((double)(2 * n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StackPushThenPop_Fresh(benchmark::State& state) { FillThenEmpty(state, kStack, true); }
void BM_StackPushThenPop_Warm(benchmark::State& state) { FillThenEmpty(state, kStack, false); }
void BM_QueueEnqueueThenDequeue_Fresh(benchmark::State& state) { FillThenEmpty(state, kQueue, true); }
void BM_QueueEnqueueThenDequeue_Warm(benchmark::State& state) { FillThenEmpty(state, kQueue, false); }

#define DS_COUNTS RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_StackPushThenPop_Fresh)->DS_COUNTS;
BENCHMARK(BM_StackPushThenPop_Warm)->DS_COUNTS;
BENCHMARK(BM_QueueEnqueueThenDequeue_Fresh)->DS_COUNTS;
BENCHMARK(BM_QueueEnqueueThenDequeue_Warm)->DS_COUNTS;

}  // namespace
