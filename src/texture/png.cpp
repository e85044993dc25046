// PNG decoding through libpng's simplified interface, which checks the data against its
// size; images whose pixel count would not fit in memory are refused before decoding.
#include "texture/png.h"

#include <png.h>

#include <cstring>

#include "platform/memory.h"

namespace {
constexpr uint64_t kMaxPixels = 1ull << 28;
}

uint8_t* PNG_DecodeRGBA(const void* data, int size, int* outWidth, int* outHeight, int) {
  if (!data || size <= 0) return nullptr;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, (size_t)size)) return nullptr;
  if ((uint64_t)image.width * image.height > kMaxPixels) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_RGBA;
  uint64_t bytes = PNG_IMAGE_SIZE(image);
  uint8_t* pixels = (uint8_t*)MemoryManager::Alloc(bytes, "Files/Graphics/PNG", __LINE__, false);
  if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
    MemoryManager::Free(pixels);
    png_image_free(&image);
    return nullptr;
  }
  if (outWidth) *outWidth = (int)image.width;
  if (outHeight) *outHeight = (int)image.height;
  return pixels;
}

void PNG_FreeDecoded(uint8_t* pixels) { MemoryManager::Free(pixels); }
