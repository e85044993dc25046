// The render-state manager on the recording GL table (CPU only): one state set and flushed,
// a set undone before the flush (which must cost no GL call), and a sampler set and flushed.
// "per_set" is the time of one set (with its share of the flush); "gl_calls_per_flush" the
// GL calls the flush made.
#include <benchmark/benchmark.h>

#include "graphics/render_state.h"
#include "support/gl_fake.h"

namespace {

constexpr int kCycles = 1000000;

struct Session {
  Session() {
    RenderStateManager fresh;
    g_RenderStateManager = fresh;
    g_RenderStateManager.Flush();
    GLFake_Clear();
  }
  GLFakeScope fake;
};

void Report(benchmark::State& state, int64_t sets, int64_t calls) {
  state.counters["per_set"] =
      benchmark::Counter((double)sets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["gl_calls_per_flush"] = benchmark::Counter((double)calls, benchmark::Counter::kAvgIterations);
}

void BM_SetAndFlush(benchmark::State& state) {
  Session session;
  int64_t calls = 0;
  uint32_t value = BLEND_ONE;
  for (auto _ : state) {
    g_RenderStateManager.SetRenderState(RS_SRC_BLEND, value);
    g_RenderStateManager.Flush();
    value = value == BLEND_ONE ? BLEND_SRC_ALPHA : BLEND_ONE;
    calls += GLFake_CallCount();
    GLFake_Clear();
  }
  Report(state, state.iterations(), calls);
}
BENCHMARK(BM_SetAndFlush)->Iterations(kCycles);

void BM_SetUndoneBeforeFlush(benchmark::State& state) {
  Session session;
  int64_t calls = 0;
  for (auto _ : state) {
    g_RenderStateManager.SetRenderState(RS_SRC_BLEND, BLEND_ONE);
    g_RenderStateManager.SetRenderState(RS_SRC_BLEND, BLEND_SRC_ALPHA);
    g_RenderStateManager.Flush();
    calls += GLFake_CallCount();
    GLFake_Clear();
  }
  Report(state, 2 * state.iterations(), calls);
  if (calls != 0) state.SkipWithError("a change undone before the flush reached GL");
}
BENCHMARK(BM_SetUndoneBeforeFlush)->Iterations(kCycles);

void BM_SamplerSetAndFlush(benchmark::State& state) {
  Session session;
  int64_t calls = 0;
  uint32_t value = 0;
  for (auto _ : state) {
    g_RenderStateManager.SetSamplerState(3, SS_MAG_FILTER, value);
    g_RenderStateManager.Flush();
    value ^= 1;
    calls += GLFake_CallCount();
    GLFake_Clear();
  }
  Report(state, state.iterations(), calls);
}
BENCHMARK(BM_SamplerSetAndFlush)->Iterations(kCycles);

}  // namespace
