// Vertex buffers on the recording GL table (CPU only). Submit: a 100,000-vertex textured
// triangle list (20-byte vertices) drawn once per iteration through vertex_submit, copied into
// the batch in pieces, against the same buffer frozen, drawn from its GL buffer. Writers: one
// vertex of position, colour and texture coordinate written through the three writer
// built-ins, the checking set against the fast one. "per_vertex" is the time of one vertex.
#include <benchmark/benchmark.h>

#include "bench_builtin.h"
#include "fake_device.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"

namespace {

constexpr int32_t kFrameVertices = 100000;
constexpr int32_t kStride = 20;
constexpr int32_t kWriterRestart = 10000;  // vertices written before the buffer is begun again

void Register() { VertexBuffer_RegisterBuiltins(); }

BuiltinRoutine Routine(const char* name) { return Bench_Routine(name, Register); }

int32_t TexturedFormat() {
  CVertexFormat* format = new CVertexFormat;
  format->AddElement(2, USAGE_POSITION, 1);
  format->AddElement(5, USAGE_COLOUR, 2);
  format->AddElement(2, USAGE_TEXCOORD, 4);
  VertexFormat_Register(format);
  VertexFormat_BuildGLDesc(format);
  return format->id;
}

void Call(BuiltinRoutine routine, RValue* args, int32_t argc) {
  RValue result;
  RValue_SetUndefined(&result);
  routine(result, nullptr, nullptr, argc, args);
  benchmark::DoNotOptimize(result);
}

void RunSubmit(benchmark::State& state, bool frozen) {
  BenchFakeDevice device;
  const int32_t format = TexturedFormat();
  const int32_t id = VertexBuffer_Create(kFrameVertices * kStride);
  CVertexBuffer* vb = VertexBuffer_Get(id);
  vb->writePos = kFrameVertices * kStride;
  vb->vertexCount = kFrameVertices;
  vb->endedFormatId = format;
  if (frozen) VertexBuffer_Freeze(vb);
  BuiltinRoutine submit = Routine("vertex_submit");
  RValue args[3];
  RValue_SetReal(&args[0], id);
  RValue_SetReal(&args[1], 4);  // a triangle list
  RValue_SetReal(&args[2], -1);
  int64_t vertices = 0;
  for (auto _ : state) {
    Call(submit, args, 3);
    FlushBatch();
    GLFake_Clear();
    vertices += kFrameVertices;
  }
  state.counters["per_vertex"] =
      benchmark::Counter((double)vertices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  VertexBuffer_FreeAll();
  VertexFormat_FreeAll();
}

void BM_SubmitCopied(benchmark::State& state) { RunSubmit(state, false); }
void BM_SubmitFrozen(benchmark::State& state) { RunSubmit(state, true); }

void RunWriters(benchmark::State& state, bool checked) {
  const int32_t format = TexturedFormat();
  BuiltinRoutine begin = Routine("vertex_begin");
  VertexBuffer_SelectWriters(checked);
  BuiltinRoutine position = Routine("vertex_position");
  BuiltinRoutine colour = Routine("vertex_colour");
  BuiltinRoutine texcoord = Routine("vertex_texcoord");
  const int32_t id = VertexBuffer_Create(kWriterRestart * kStride);
  RValue beginArgs[2], positionArgs[3], colourArgs[3], texcoordArgs[3];
  RValue_SetReal(&beginArgs[0], id);
  RValue_SetReal(&beginArgs[1], format);
  for (RValue* a : {positionArgs, colourArgs, texcoordArgs}) RValue_SetReal(&a[0], id);
  RValue_SetReal(&positionArgs[1], 12.5);
  RValue_SetReal(&positionArgs[2], 40);
  RValue_SetReal(&colourArgs[1], 0xFF8040);
  RValue_SetReal(&colourArgs[2], 0.75);
  RValue_SetReal(&texcoordArgs[1], 0.25);
  RValue_SetReal(&texcoordArgs[2], 0.5);
  int64_t vertices = 0;
  for (auto _ : state) {
    if (vertices % kWriterRestart == 0) Call(begin, beginArgs, 2);
    Call(position, positionArgs, 3);
    Call(colour, colourArgs, 3);
    Call(texcoord, texcoordArgs, 3);
    ++vertices;
  }
  state.counters["per_vertex"] =
      benchmark::Counter((double)vertices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  VertexBuffer_SelectWriters(true);
  VertexBuffer_FreeAll();
  VertexFormat_FreeAll();
}

void BM_WritersChecking(benchmark::State& state) { RunWriters(state, true); }
void BM_WritersFast(benchmark::State& state) { RunWriters(state, false); }

BENCHMARK(BM_SubmitCopied);
BENCHMARK(BM_SubmitFrozen);
BENCHMARK(BM_WritersChecking);
BENCHMARK(BM_WritersFast);

}  // namespace
