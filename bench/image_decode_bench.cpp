// The PNG decoder on a 2048 x 2048 RGBA texture page against a bare libpng read of the same
// file in the same run (goal: within 1.1x), and the texture-scale halving path.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "texture/image.h"
#include "texture/png.h"
#include "texture/texture.h"
#include "texture_page.h"

namespace {

using BenchPage::kSide;

const std::vector<uint8_t>& Page() { return BenchPage::Png(); }

// A read cursor over bytes it does not own: data is the next unread byte and left is how many
// remain. ReadBare moves both together, so data + left stays at the file's end.
struct Reader {
  const uint8_t* data;
  size_t left;
};

void ReadBare(png_structp png, png_bytep out, size_t count) {
  Reader* r = (Reader*)png_get_io_ptr(png);
  // png_error does not return: it jumps to the setjmp point in BareLibpng, so the copy below never
  // reads past the end of the file.
  if (count > r->left) png_error(png, "short");
  memcpy(out, r->data, count);
  r->data += count;
  r->left -= count;
}

// What any program reading an RGBA PNG with libpng does, and nothing more.
uint8_t* BareLibpng(const std::vector<uint8_t>& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Must be set before the first libpng call that can fail, since errors jump back here. A bad
  // page ends the process instead of producing a timing.
  if (setjmp(png_jmpbuf(png))) abort();
  Reader r = {file.data(), file.size()};
  png_set_read_fn(png, &r, ReadBare);
  png_read_info(png, info);
  const size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // Four bytes per pixel holds only for 8-bit RGBA, as no conversion is requested from libpng. A
  // 2048 x 2048 page takes 16,777,216 bytes, which the caller releases with free.
  uint8_t* pixels = (uint8_t*)malloc(w * h * 4);
  std::vector<png_bytep> rows(h);
  for (size_t y = 0; y < h; ++y) rows[y] = pixels + y * w * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

void BM_BareLibpng(benchmark::State& state) {
  const std::vector<uint8_t>& file = Page();
  for (auto _ : state) {
    uint8_t* pixels = BareLibpng(file);
    benchmark::DoNotOptimize(pixels);
    free(pixels);
  }
  // Counts decoded pixels, not compressed file bytes, so the rate compares directly with
  // BM_PNG_DecodeRGBA.
  state.SetBytesProcessed(state.iterations() * (int64_t)kSide * kSide * 4);
}
BENCHMARK(BM_BareLibpng)->Unit(benchmark::kMillisecond);

// Arg: the global texture scale (1: no halving).
void BM_PNG_DecodeRGBA(benchmark::State& state) {
  const std::vector<uint8_t>& file = Page();
  // The scale is process-wide, so it is put back to 1 after the loop; otherwise later benchmarks
  // would inherit the halving.
  Texture_SetGlobalScale((int32_t)state.range(0));
  for (auto _ : state) {
    int w, h;
    uint8_t* pixels = PNG_DecodeRGBA(file.data(), (int)file.size(), &w, &h, true);
    benchmark::DoNotOptimize(pixels);
    PNG_FreeDecoded(pixels);
  }
  Texture_SetGlobalScale(1);
  state.SetBytesProcessed(state.iterations() * (int64_t)kSide * kSide * 4);
}
BENCHMARK(BM_PNG_DecodeRGBA)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Image_Downsample(benchmark::State& state) {
  std::vector<uint32_t> src((size_t)kSide * kSide, 0x80402010u), dst((size_t)kSide * kSide / 4);
  // Makes neighbouring pixels differ. The largest index, 0x3FFFFF, gives 0x8080200F, so the top
  // byte stays 0x80 throughout.
  for (size_t i = 0; i < src.size(); ++i) src[i] += (uint32_t)i;
  for (auto _ : state) {
    Image_Downsample(kSide / 2, kSide / 2, dst.data(), kSide, kSide, src.data());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)kSide * kSide * 4);
}
BENCHMARK(BM_Image_Downsample)->Unit(benchmark::kMillisecond);

}  // namespace
