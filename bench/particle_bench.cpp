// Particle update and drawing on the recording GL table (CPU only), against as many sprite
// quads drawn through the draw_sprite_ext back end, for 10,000, 50,000 and 100,000 per frame.
// - Particles: one system of shape particles of three types (two-colour fading, RGB ranges
//   with wiggles, an additive HSV type between them), updated and drawn once per iteration;
//   a stream keeps the count steady. "allocated_bytes_per_frame": system bytes allocated per
//   frame after the warm-up (the goal is 0).
// - Sprites: the same number of 32 x 32 quads with colour, scale, angle and alpha.
// - The update alone and the drawing alone, for where the time goes.
// Counters: "quads_per_second" and "ns_per_quad".
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_sprite.h"
#include "fake_device.h"
#include "graphics/builtin_images.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/render_state.h"
#include "particle/particle.h"
#include "particle/particle_shapes.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "platform/memory.h"
#include "platform/random.h"
#include "sprite/sprite.h"
#include "texture/texture.h"

namespace {

constexpr int kSide = 32;
constexpr int kLife = 60;
constexpr int kWarmUpFrames = 2 * kLife;

void Report(benchmark::State& state, int64_t quads) {
  state.counters["quads_per_second"] = benchmark::Counter((double)quads, benchmark::Counter::kIsRate);
  state.counters["ns_per_quad"] =
      benchmark::Counter((double)quads, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

int32_t MakeTypes() {
  const int32_t fading = ParticleType_Create(), ranged = ParticleType_Create(), glow = ParticleType_Create();
  const int32_t two[] = {0x0000FF, 0xFF0000}, rgb[] = {0, 255, 0, 255, 0, 255}, hsv[] = {0, 255, 200, 255, 255, 255};
  for (int32_t t : {fading, ranged, glow}) {
    ParticleType_SetLife(t, kLife, kLife);
    ParticleType_SetSpeed(t, 0.5f, 2, 0, 0);
    ParticleType_SetDirection(t, 0, 360, 0, 0);
    ParticleType_SetSize(t, 0.25f, 0.5f, 0, 0);
  }
  ParticleType_SetShape(fading, 1);
  ParticleType_SetColour(fading, PCOLOUR_TWO, two, 2);
  ParticleType_SetAlpha2(fading, 1, 0);
  ParticleType_SetShape(ranged, 7);
  ParticleType_SetColour(ranged, PCOLOUR_RGB, rgb, 6);
  ParticleType_SetDirection(ranged, 0, 360, 0, 10);
  ParticleType_SetSpeed(ranged, 0.5f, 2, 0, 0.5f);
  ParticleType_SetSize(ranged, 0.25f, 0.5f, 0, 0.1f);
  ParticleType_SetShape(glow, 8);
  ParticleType_SetColour(glow, PCOLOUR_HSV, hsv, 6);
  ParticleType_SetBlend(glow, true);
  return fading;
}

// The particle module with n particles streaming steadily, warmed up; all of it goes at
// the end of the scope.
struct ParticleScene {
  explicit ParticleScene(int64_t n) {
    BuiltinImages_Init(BuiltinImages_Table());
    ParticleModule_Init();
    ParticleShapes_CreateFallbackTextures();
    Random_Seed(1);
    const int32_t first = MakeTypes();
    ps = ParticleSystem_Create(-1, true);
    // Three emitters stream a third of the count per life each, so the count stays at n.
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t e = ParticleEmitter_Create(ps);
      ParticleEmitter_SetRegion(ps, e, 0, 800, 0, 600, PREGION_RECTANGLE, PDISTR_LINEAR);
      ParticleEmitter_Stream(ps, e, first + k, (int32_t)(n / 3 / kLife));
    }
    for (int i = 0; i < kWarmUpFrames; ++i) {
      Update();
      Draw();
    }
  }
  ~ParticleScene() {
    ParticleModule_Shutdown();
    Texture_Shutdown();
  }
  void Update() { ParticleSystem_Update(ps); }
  void Draw() {
    ParticleSystem_DrawIt(ps);
    FlushBatch();
    GLFake_Clear();
  }

  BenchFakeDevice device;
  int32_t ps = -1;
};

// Update and draw of every particle, per frame.
void BM_Particles(benchmark::State& state) {
  ParticleScene scene(state.range(0));
  const uint64_t before = MemoryManager::GetStats().systemBytesTotal;
  int64_t quads = 0, frames = 0;
  for (auto _ : state) {
    scene.Update();
    scene.Draw();
    quads += Particle_Count(scene.ps);
    ++frames;
  }
  const uint64_t allocated = MemoryManager::GetStats().systemBytesTotal - before;
  state.counters["allocated_bytes_per_frame"] = (double)allocated / (double)(frames ? frames : 1);
  state.counters["particles"] = (double)Particle_Count(scene.ps);
  Report(state, quads);
}

// The two halves apart: the update alone, and the drawing of one unchanging set.
void BM_ParticleUpdate(benchmark::State& state) {
  ParticleScene scene(state.range(0));
  int64_t quads = 0;
  for (auto _ : state) {
    scene.Update();
    quads += Particle_Count(scene.ps);
  }
  Report(state, quads);
}

void BM_ParticleDraw(benchmark::State& state) {
  ParticleScene scene(state.range(0));
  int64_t quads = 0;
  for (auto _ : state) {
    scene.Draw();
    quads += Particle_Count(scene.ps);
  }
  Report(state, quads);
}

void BM_SpriteExt(benchmark::State& state) {
  BenchFakeDevice device;
  std::vector<uint8_t> rgba(kSide * kSide * 4, 255);
  CGLTexture* texture = CreateTextureFromPixels(rgba.data(), kSide, kSide, nullptr);
  const int32_t page = TextureTable_AddTexture(texture, kSide, kSide);
  CSprite* s = BenchSprite_Define(0, page, kSide);
  s->originX = s->originY = kSide / 2;
  // As the device's start does: without a world matrix the cull rectangle is empty and every
  // sprite would be culled, not drawn.
  SetMatrix(MATRIX_WORLD, kIdentityMatrix);
  GR_SetViewMatrices(0, 0, 800, 600, 0);
  const int64_t n = state.range(0);
  int64_t quads = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i)
      s->Draw(0x00FF80, 0, (float)(i * 37 % 800), (float)(i * 17 % 600), 0.5f, 0.5f, (float)(i & 255), 0.5f);
    FlushBatch();
    GLFake_Clear();
    quads += n;
  }
  Report(state, quads);
  SpriteTable_Clear();
  Texture_Shutdown();
}

BENCHMARK(BM_Particles)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleUpdate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleDraw)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteExt)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
