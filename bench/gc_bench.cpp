// The collector's per-frame pause: p50 and p99 of GC_Step(-1) in microseconds over 600
// frames (1,200 or 3,600 where a large heap is followed longer), for live heaps of 100,000
// and 1,000,000 structs and a number of garbage structs made per frame, with the heap as the
// game left it after building it ("promoted" 0: all of it in the youngest generation) or
// after full collections moved it to the older ones; and a full collection of 1,000,000 live
// structs beside Lua 5.4's collectgarbage("collect") on the same shape of heap. The frames
// come at 60 a second, as a game's do, and the frame budget is 100 us. "p50_cpu_us",
// "p99_cpu_us" and "max_cpu_us" are the same steps in the main thread's CPU time;
// "reclaimed_600" and "reclaimed" are how many of the frames' garbage structs were freed by
// frame 600 and by the last frame, "peak_garbage" the most of it alive at a frame's end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "lua_compare.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "value/object_container.h"
#include "value/variables.h"

namespace {

constexpr int kPerArray = 1000;
constexpr double kFps = 60.0;

void Store(KXObjectBase* holder, RValue* cell, KXObjectBase* target, uint32_t kind) {
  RValue_Release(cell);
  cell->obj = target;
  cell->flags = 0;
  cell->kind = kind;
  GC_WriteBarrier(holder, target);
}

// The global object holds arrays of kPerArray structs each.
void BuildHeap(int64_t live, bool thread, bool promote) {
  Timing_Init();
  MemoryManager::EnablePools(true);  // as the runner does at its start
  GameClock_SetFps(&g_GameClock, kFps);  // the collector's thread wakes about once a frame
  GC_SetThreadSetting(thread);
  if (thread) GC_StartThread();
  GC_SetNewObjectGeneration(4);
  GlobalObject = GlobalScopeObject = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
  GC_AddToRememberedSet(4, GlobalObject);
  GlobalRoots_Create();
  GC_SetNewObjectGeneration(0);
  char name[32];
  for (int64_t made = 0, a = 0; made < live; ++a) {
    RefDynamicArrayOfRValue* array = RefArray_New();
    snprintf(name, sizeof name, "heap%lld", (long long)a);
    Store(GlobalObject, KXObjectBase_FindOrAddSlot(GlobalObject, VariableId_FindOrAdd(nullptr, name)), array, VALUE_ARRAY);
    RefArray_SetLength(array, kPerArray);
    for (int i = 0; i < kPerArray && made < live; ++i, ++made)
      Store(array, &array->m_items[i], KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN), VALUE_OBJECT);
  }
  if (promote)
    for (int i = 0; i < 4; ++i) GC_Step(4);  // long-lived state sits in the older generations
  GC_WaitForThread();
  GC_ProcessDecrefLists();
}

void TearDownHeap() {
  GC_StopThread();
  ObjectTable_FreeAll();
  GlobalObject = GlobalScopeObject = nullptr;
}

void MakeGarbage(int64_t count) {
  int32_t id = VariableId_FindOrAdd(nullptr, "x");
  for (int64_t i = 0; i < count; ++i) {
    KXObjectBase* o = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_PLAIN);
    RValue_SetReal(KXObjectBase_FindOrAddSlot(o, id), (double)i);
  }
}

void BM_FramePause(benchmark::State& state) {
  int64_t live = state.range(0), rate = state.range(1), frames = state.range(4);
  bool thread = state.range(2) != 0;
  BuildHeap(live, thread, state.range(3) != 0);
  int32_t liveBefore = ObjectTable_LiveCount();
  GC_SetTargetFrameTime(100);
  std::vector<double> pauses, cpu;
  int32_t collectionsBefore = GC_GetStats().gcFrame;
  int64_t reclaimed600 = 0, peakGarbage = 0;
  for (auto _ : state) {
    int64_t frameStart = GetTimeMicros();
    for (int64_t frame = 1; frame <= frames; ++frame) {
      MakeGarbage(rate);
      int64_t start = GetTimeMicros();
      int64_t cpuStart = ThreadCpuMicros();  // on a loaded machine the wall clock counts waits for a core too
      GC_Step(-1);
      cpu.push_back((double)(ThreadCpuMicros() - cpuStart));
      pauses.push_back((double)(GetTimeMicros() - start));
      // the sweep takes its dead out of the table at once: the live count needs no wait
      int64_t garbage = ObjectTable_LiveCount() - liveBefore;
      peakGarbage = std::max(peakGarbage, garbage);
      if (frame == 600) reclaimed600 = rate * frame - garbage;
      frameStart += (int64_t)(1e6 / kFps);
      int64_t left = frameStart - GetTimeMicros();
      if (left > 0) SleepMicros(left, false);
    }
  }
  std::sort(pauses.begin(), pauses.end());
  std::sort(cpu.begin(), cpu.end());
  state.counters["p50_us"] = pauses[pauses.size() / 2];
  state.counters["p99_us"] = pauses[pauses.size() * 99 / 100];
  state.counters["max_us"] = pauses.back();
  state.counters["p50_cpu_us"] = cpu[cpu.size() / 2];
  state.counters["p99_cpu_us"] = cpu[cpu.size() * 99 / 100];
  state.counters["max_cpu_us"] = cpu.back();
  state.counters["collections"] = GC_GetStats().gcFrame - collectionsBefore;
  state.counters["live_after"] = ObjectTable_LiveCount();
  state.counters["peak_garbage"] = (double)peakGarbage;
  state.counters["reclaimed_600"] = (double)reclaimed600;
  state.counters["reclaimed"] = (double)(rate * frames - (ObjectTable_LiveCount() - liveBefore));
  TearDownHeap();
}

// Processor time of both sides (the collector's thread included in ours).
void BM_FullCollection(benchmark::State& state) {
  int64_t live = state.range(0);
  BuildHeap(live, state.range(1) != 0, true);
  std::clock_t start = std::clock();
  for (auto _ : state) {
    GC_Step(4);
    GC_WaitForThread();
    GC_ProcessDecrefLists();
  }
  double ours = (double)(std::clock() - start) / CLOCKS_PER_SEC / (double)state.iterations();
  TearDownHeap();
  std::string setup = "local t = {} for a = 1, " + std::to_string(live / kPerArray) +
                      " do local s = {} for i = 1, " + std::to_string(kPerArray) +
                      " do s[i] = {} end t[a] = s end collectgarbage(\"collect\")";
  ReportAgainstLua(state, ours, LuaSecondsPerRun(setup, "collectgarbage(\"collect\")", 3));
}

}  // namespace

BENCHMARK(BM_FramePause)
    ->ArgNames({"live", "alloc_per_frame", "thread", "promoted", "frames"})
    ->ArgsProduct({{100000, 1000000}, {0, 100, 1000, 10000}, {1}, {1}, {600}})
    ->Args({100000, 1000, 0, 1, 600})
    ->Args({1000000, 1000, 0, 1, 600})
    ->ArgsProduct({{100000, 1000000}, {1000}, {0, 1}, {0}, {600}})
    ->ArgsProduct({{1000000}, {1000}, {1}, {0, 1}, {1200}})
    ->ArgsProduct({{1000000}, {5000, 10000}, {1}, {0, 1}, {3600}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullCollection)->ArgNames({"live", "thread"})->Args({1000000, 1})->Args({1000000, 0})->Iterations(3)->Unit(benchmark::kMillisecond);
