// The hitch of a texture page's first draw: a 2048 x 2048 PNG page decoded, uploaded and,
// under mip enable 1, given its mipmaps, in ms, stage by stage:
// - decode: the PNG decoder alone;
// - first_bind/mips:0: decode and upload (what a first draw costs with mipmaps off);
// - first_bind/mips:1: the same with the mipmap chain built and uploaded.
// The upload and mipmap stages are the differences. With DISPLAY set the page goes to the
// real GL of a window (run it under the tests' Xvfb for Mesa's software GL); without one, to
// the recording fake, which makes the upload itself free and leaves the CPU work.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/graphics.h"
#include "graphics/render_state.h"
#include "linux/window.h"
#include "support/gl_fake.h"
#include "texture_page.h"

namespace {

// A GL device for the run: a window's context when there is a display, else the fake.
struct Device {
  Device() {
    BenchPage::Png();
    const char* display = getenv("DISPLAY");
    if (display && *display) {
      GR_SetWindowSize(64, 64);
      CreateDesktopWindow(64, 64);
      real = GR_D3D_Init(64, 64, 0);
    }
    if (!real) {
      GLFake_Install();
      g_GLDevice.deviceExists = true;
      CreateWhiteTexture();
    }
  }
  bool real = false;
};

Device& TheDevice() {
  static Device device;
  return device;
}

void Decode(benchmark::State& state) {
  const std::vector<uint8_t>& png = BenchPage::Png();
  for (auto _ : state) {
    int w = 0, h = 0;
    uint8_t* pixels = PNG_DecodeRGBA(png.data(), (int)png.size(), &w, &h, false);
    benchmark::DoNotOptimize(pixels);
    PNG_FreeDecoded(pixels);
  }
}
BENCHMARK(Decode)->Unit(benchmark::kMillisecond);

void FirstBind(benchmark::State& state) {
  Device& device = TheDevice();
  const std::vector<uint8_t>& png = BenchPage::Png();
  CGLTexture* page = CreateTextureFromData(png.data(), (int)png.size(), nullptr, 0, false);
  g_RenderStateManager.SetSamplerState(0, SS_MIP_ENABLE, (uint32_t)state.range(0));
  g_RenderStateManager.Flush();
  for (auto _ : state) {
    state.PauseTiming();
    ReleaseTextureGL(page);
    BindTexture(0, nullptr);
    if (!device.real) GLFake_Clear();
    state.ResumeTiming();
    BindTexture(0, page);
    if (device.real) g_GL.Flush();
  }
  state.SetLabel(device.real ? "real GL" : "fake GL");
  FreeTexture(page);
}
BENCHMARK(FirstBind)->ArgName("mips")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
