// Sprite batching on Mesa's software GL: N moving 32 x 32 sprites in an 800 x 600 window,
// unpaced, each frame presented, for N = 1,000, 10,000 and 50,000. Run it under one X server
// (DISPLAY; the tests' tests/support/xvfb.sh starts one); without a display it skips.
// - SpriteLoop: a C++ loop over CSprite::DrawAt, one frame per iteration, one texture.
//   SpriteLoopTwoTextures alternates two textures (a draw call per sprite); SpriteLoopBlendEvery100
//   changes the blend mode every 100 sprites.
// - GameLoop: the runner playing a built game whose draw event loops over draw_sprite; the
//   frame rate is the game's own, from current_time over the frames after the first ten.
// - TestSprite2: SDL2's testsprite2 (Debian libsdl2-tests) with the same count, its own
//   32 x 32 icon and the same window on its OpenGL renderer, for 8 seconds; the rate it reports.
// Counters: "fps" frames per second; "draws" glDrawArrays calls per frame (the C++ loop).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_sprite.h"
#include "gamebuild.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/gl_backend.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "graphics/vertex_batch.h"
#include "linux/window.h"
#include "platform/memory.h"
#include "sprite/sprite.h"
#include "texture/png.h"
#include "texture/texture.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kSide = 32;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr const char* kTestSprite2 = "/usr/libexec/installed-tests/SDL2/testsprite2";

bool HaveDisplay() {
  const char* display = getenv("DISPLAY");
  return display && *display;
}

// The window and GL device of the in-process loops, made once.
struct Device {
  Device() {
    GR_SetWindowSize(kWidth, kHeight);
    ready = CreateDesktopWindow(kWidth, kHeight) && GR_D3D_Init(kWidth, kHeight, 0);
  }
  bool ready = false;
};

Device& TheDevice() {
  static Device device;
  return device;
}

// 32 x 32 opaque pixels in a pattern of the seed.
std::vector<uint8_t> Pixels(uint8_t seed) {
  std::vector<uint8_t> rgba(kSide * kSide * 4);
  for (int k = 0; k < kSide * kSide; ++k) {
    rgba[k * 4] = (uint8_t)(k * seed), rgba[k * 4 + 1] = (uint8_t)(k / kSide * 8), rgba[k * 4 + 2] = seed;
    rgba[k * 4 + 3] = 255;
  }
  return rgba;
}

// A sprite of one frame on a texture of its own.
CSprite* MakeSprite(int32_t index, uint8_t seed) {
  const std::vector<uint8_t> rgba = Pixels(seed);
  const int32_t page =
      TextureTable_AddTexture(CreateTextureFromPixels(rgba.data(), kSide, kSide, nullptr), kSide, kSide);
  return BenchSprite_Define(index, page, kSide);
}

struct Mover {
  float x, y, vx, vy;
};

std::vector<Mover> Movers(int n) {
  std::vector<Mover> m((size_t)n);
  for (int i = 0; i < n; ++i) {
    const float a = (float)i * 2.39996f;
    m[(size_t)i] = {(float)(i * 37 % (kWidth - kSide)), (float)(i * 17 % (kHeight - kSide)), 2.0f * std::cos(a),
                    2.0f * std::sin(a)};
  }
  return m;
}

void Move(Mover& m) {
  m.x += m.vx, m.y += m.vy;
  if (m.x < 0 || m.x > kWidth - kSide) m.vx = -m.vx;
  if (m.y < 0 || m.y > kHeight - kSide) m.vy = -m.vy;
}

enum class Loop { OneTexture, TwoTextures, BlendEvery100 };

void RunLoop(benchmark::State& state, Loop loop) {
  if (!HaveDisplay() || !TheDevice().ready) {
    state.SkipWithError("needs an X display with GL");
    return;
  }
  const int n = (int)state.range(0);
  const CSprite* sprites[2] = {MakeSprite(0, 3), MakeSprite(1, 7)};
  std::vector<Mover> movers = Movers(n);
  GR_SetViewMatrices(0, 0, kWidth, kHeight, 0);
  int64_t frames = 0, draws = 0;
  for (auto _ : state) {
    GR_BeginFrame();
    GL_Clear(kBlack, 0, CLEAR_COLOUR, 1.0f);
    for (int i = 0; i < n; ++i) {
      Mover& m = movers[(size_t)i];
      Move(m);
      if (loop == Loop::BlendEvery100 && i % 100 == 0) GR_SetBlendMode(i / 100 % 2);
      sprites[loop == Loop::TwoTextures ? i & 1 : 0]->DrawAt(0, m.x, m.y);
    }
    GR_EndFrame(true);
    draws += Batch_State().drawCalls;
    Window_SwapIfPresented();
    ++frames;
  }
  GR_SetBlendMode(0);
  state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
  state.counters["draws"] = frames ? (double)draws / (double)frames : 0.0;
  SpriteTable_Clear();
  Texture_Shutdown();
}

void SpriteLoop(benchmark::State& state) { RunLoop(state, Loop::OneTexture); }
void SpriteLoopTwoTextures(benchmark::State& state) { RunLoop(state, Loop::TwoTextures); }
void SpriteLoopBlendEvery100(benchmark::State& state) { RunLoop(state, Loop::BlendEvery100); }

// Frames measured per run of a process: enough for about a second at the rates expected.
int FramesFor(int n) { return n <= 1000 ? 200 : n <= 10000 ? 40 : 12; }

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// The game: a draw event drawing n sprites moving with the frame count; the step event prints
// current_time after frame 10 and after frame 10 + frames, then ends the game.
std::string GameSource(int n, int frames, const std::string& png) {
  std::ostringstream s;
  auto real = [&](double v) { s << "    push.d " << v << "\n    conv.d.v\n"; };
  auto time = [&](int at, bool end) {
    s << "    push.v global.t\n";
    real(at);
    s << "    cmp.v.v eq\n    bf skip" << at << "\n    push.v builtin.current_time\n"
      << "    call show_debug_message 1\n    popz.v\n";
    if (end) s << "    call game_end 0\n    popz.v\n";
    s << "skip" << at << ":\n";
  };
  s << ".game name=spritebench format=2 speed=0 window=" << kWidth << "x" << kHeight << "\n"
    << ".sprite spr files=" << png << "\n.object obj_bench\n.event create\n";
  real(0);
  s << "    pop.v.v global.t\n.event step\n    push.v global.t\n";
  real(1);
  s << "    add.v.v\n    pop.v.v global.t\n";
  time(10, false);
  time(10 + frames, true);
  s << "    exit.i\n.event draw\n";
  real(0);
  s << "    pop.v.v global.i\ntop:\n    push.v global.i\n";
  real(n);
  s << "    cmp.v.v lt\n    bf done\n";
  // y = (7i + 3t) mod 568, x = (13i + 5t) mod 768, pushed last argument first
  s << "    push.v global.i\n";
  real(7);
  s << "    mul.v.v\n    push.v global.t\n";
  real(3);
  s << "    mul.v.v\n    add.v.v\n";
  real(kHeight - kSide);
  s << "    mod.v.v\n    push.v global.i\n";
  real(13);
  s << "    mul.v.v\n    push.v global.t\n";
  real(5);
  s << "    mul.v.v\n    add.v.v\n";
  real(kWidth - kSide);
  s << "    mod.v.v\n";
  real(0);
  real(0);
  s << "    call draw_sprite 4\n    popz.v\n    push.v global.i\n";
  real(1);
  s << "    add.v.v\n    pop.v.v global.i\n    b top\ndone:\n    exit.i\n"
    << ".room rm_bench width=" << kWidth << " height=" << kHeight << "\n.instance obj_bench x=0 y=0\n";
  return s.str();
}

void GameLoop(benchmark::State& state) {
  if (!HaveDisplay()) {
    state.SkipWithError("needs an X display with GL");
    return;
  }
  const int n = (int)state.range(0), frames = FramesFor(n);
  char folder[] = "/tmp/spritebenchXXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
  const std::string dir = folder;
  mkdir((dir + "/assets").c_str(), 0755);
  const std::vector<uint8_t> rgba = Pixels(3);
  int size = 0;
  uint8_t* png = PNG_EncodeRGBA(rgba.data(), kSide, kSide, &size);
  std::ofstream(dir + "/sprite.png", std::ios::binary).write((const char*)png, size);
  MemoryManager::Free(png);
  gamebuild::Output out;
  std::string error;
  if (!gamebuild::Build(GameSource(n, frames, dir + "/sprite.png"), ".", gamebuild::Damage::None, &out, &error))
    return state.SkipWithError(error.c_str());
  std::ofstream(dir + "/assets/game.unx", std::ios::binary)
      .write((const char*)out.game.data(), (std::streamsize)out.game.size());
  Shell("cp " RUNNER_PROGRAM " '" + dir + "/runner'");
  double fps = 0.0;
  for (auto _ : state) {
    std::istringstream lines(Shell("cd '" + dir + "' && HOME='" + dir + "' ./runner -noaudio 2>/dev/null"));
    std::vector<double> times;
    std::string line;
    while (std::getline(lines, line))
      if (!line.empty() && line.find_first_not_of("0123456789.") == std::string::npos)
        times.push_back(atof(line.c_str()));
    if (times.size() != 2 || times[1] <= times[0]) return state.SkipWithError("the game printed no times");
    state.SetIterationTime((times[1] - times[0]) / 1000.0);
    fps = frames * 1000.0 / (times[1] - times[0]);
  }
  state.counters["fps"] = fps;
  Shell("rm -rf '" + dir + "'");
}

// testsprite2 runs until it is told to stop; asked by SIGTERM, it reports its rate over the run.
void TestSprite2(benchmark::State& state) {
  if (!HaveDisplay()) return state.SkipWithError("needs an X display with GL");
  if (access(kTestSprite2, X_OK) != 0) return state.SkipWithError("testsprite2 is not installed (libsdl2-tests)");
  constexpr int kSeconds = 8;
  double fps = 0.0;
  for (auto _ : state) {
    // It reads its icon from its own folder.
    const std::string out =
        Shell(std::string("cd /usr/libexec/installed-tests/SDL2 && timeout ") + std::to_string(kSeconds) + " " +
              kTestSprite2 + " --geometry 800x600 --renderer opengl " + std::to_string(state.range(0)) + " 2>&1");
    const size_t at = out.rfind(" frames per second");
    if (at == std::string::npos) return state.SkipWithError("testsprite2 reported no rate");
    const size_t start = out.rfind(' ', at - 1) + 1;
    fps = atof(out.substr(start, at - start).c_str());
    state.SetIterationTime(kSeconds);
  }
  state.counters["fps"] = fps;
}

}  // namespace

BENCHMARK(SpriteLoop)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(SpriteLoopTwoTextures)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(SpriteLoopBlendEvery100)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(GameLoop)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TestSprite2)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
