// libFuzzer target: the PNG, JPEG and GIF decoders (picked by the input's first bytes, as
// the image loaders pick them) and the BMP reader. Seeds: PngSuite and the JPEG and GIF
// files of tests/texture/data.
#include <cstdint>
#include <cstring>

#include "platform/byte_stream.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "texture/bitmap.h"
#include "texture/gif.h"
#include "texture/image.h"
#include "texture/jpeg.h"
#include "texture/png.h"
#include "texture/texture.h"
#include "vm/error.h"

namespace {

// 2048 x 2048: big enough for every seed, small enough that a lying header cannot make an
// input take seconds.
constexpr uint64_t kFuzzPixelLimit = 1u << 22;
DummyConsole s_Quiet;

bool Setup() {
  MemoryManager::Init();
  Image_SetPixelLimit(kFuzzPixelLimit);
  Texture_SetGlobalScale(4);
  g_pReleaseConsole = &s_Quiet;
  return true;
}

// Reads every byte, so that a buffer shorter than its size claims is seen by ASan.
void Touch(const uint8_t* bytes, uint64_t count) {
  uint32_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) sum += bytes[i];
  volatile uint32_t sink = sum;
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size > (1u << 20)) return 0;
  VMErrorQuietScope quiet;  // a JPEG fault is a runtime error that returns null here
  int w = 0, h = 0;
  uint8_t* pixels = nullptr;
  switch (Image_KindOf(data, (int)size)) {
    case ImageKind::Png:
      pixels = PNG_DecodeRGBA(data, (int)size, &w, &h, size & 1);
      break;
    case ImageKind::Jpeg:
      pixels = JPEG_Decode(data, (int)size, &w, &h);
      break;
    case ImageKind::Gif:
      pixels = GIF_Decode(data, (int)size, &w, &h);
      break;
    case ImageKind::Unknown: {
      CByteStream stream;
      stream.Attach((void*)data, (int64_t)size);
      TBitmap bitmap;
      bitmap.LoadFromStream(&stream);
      uint8_t* row;
      int stride;
      if (bitmap.GetWidth() > 0) Touch(bitmap.LockRows(0, &row, &stride), (uint64_t)stride * bitmap.GetHeight());
      return 0;
    }
  }
  if (pixels && (w <= 0 || h <= 0)) __builtin_trap();
  if (pixels) Touch(pixels, (uint64_t)w * h * 4);
  MemoryManager::Free(pixels);
  return 0;
}
