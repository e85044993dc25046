// Shapes into the vertex batch on the recording GL (CPU only), one frame per iteration:
// BM_FilledRectangles draws 10,000 filled rectangles, BM_OutlinedCircles 10,000 outlined
// circles at the default precision. "per_shape" is the time per shape, "draws" the
// glDrawArrays calls of a frame: a fan or a line strip is never merged with the next, so each
// of these shapes is a draw of its own. BM_FilledCircles, triangle lists, shows the other
// case: one run until the batch is full.
#include <benchmark/benchmark.h>

#include "fake_device.h"
#include "graphics/graphics.h"
#include "graphics/primitives.h"
#include "graphics/vertex_batch.h"

namespace {

constexpr int kShapesPerFrame = 10000;

template <typename Draw>
void Frames(benchmark::State& state, Draw draw) {
  BenchFakeDevice device;
  GR_InitCirclePrecision();
  int64_t frames = 0;
  Batch_ResetDrawCalls();
  for (auto _ : state) {
    for (int k = 0; k < kShapesPerFrame; ++k) draw(k);
    FlushBatch();
    GLFake_Clear();
    ++frames;
  }
  state.counters["per_shape"] = benchmark::Counter(
      (double)kShapesPerFrame, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["draws"] = (double)Batch_State().drawCalls / (double)(frames > 0 ? frames : 1);
}

void BM_FilledRectangles(benchmark::State& state) {
  Frames(state, [](int k) {
    const float x = (float)(k & 1023), y = (float)((k >> 10) & 511);
    GR_DrawRectangleSimple(false, x, y, x + 15, y + 9);
  });
}

void BM_OutlinedCircles(benchmark::State& state) {
  Frames(state, [](int k) { GR_DrawCircle(true, (float)(k & 1023), (float)((k >> 10) & 511), 12); });
}

void BM_FilledCircles(benchmark::State& state) {
  Frames(state, [](int k) { GR_DrawCircle(false, (float)(k & 1023), (float)((k >> 10) & 511), 12); });
}

BENCHMARK(BM_FilledRectangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutlinedCircles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilledCircles)->Unit(benchmark::kMicrosecond);

}  // namespace
