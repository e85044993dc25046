// Image kinds, the decoders' size limit and the halving box filter.
#include "texture/image.h"

#include <cstring>

namespace {

// 16384 x 16384, the largest texture a GL driver offers; 1 GiB of RGBA.
constexpr uint64_t kDefaultPixelLimit = 1ull << 28;
uint64_t s_PixelLimit = kDefaultPixelLimit;

}  // namespace

ImageKind Image_KindOf(const void* data, int size) {
  const uint8_t* b = (const uint8_t*)data;
  if (!b || size < 3) return ImageKind::Unknown;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageKind::Jpeg;
  if (size >= 4 && memcmp(b, "GIF8", 4) == 0) return ImageKind::Gif;
  if (size >= 4 && b[0] == 0x89 && memcmp(b + 1, "PNG", 3) == 0) return ImageKind::Png;
  return ImageKind::Unknown;
}

bool Image_SizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= s_PixelLimit && height <= s_PixelLimit / width;
}

void Image_Downsample(int dstWidth, int dstHeight, uint32_t* dst, int srcWidth, int srcHeight, const uint32_t* src) {
  if (dstWidth <= 0 || dstHeight <= 0) return;
  const uint64_t stepX = ((uint64_t)srcWidth << 16) / (uint64_t)dstWidth;
  const uint64_t stepY = ((uint64_t)srcHeight << 16) / (uint64_t)dstHeight;
  uint64_t fy = 0;
  for (int y = 0; y < dstHeight; ++y, fy += stepY) {
    const uint64_t sy = fy >> 16;
    const uint32_t* row0 = src + sy * (uint64_t)srcWidth;
    const uint32_t* row1 = sy + 1 < (uint64_t)srcHeight ? row0 + srcWidth : row0;
    uint32_t* out = dst + (uint64_t)y * dstWidth;
    uint64_t fx = 0;
    for (int x = 0; x < dstWidth; ++x, fx += stepX) {
      const uint64_t sx = fx >> 16;
      const uint64_t sx1 = sx + 1 < (uint64_t)srcWidth ? sx + 1 : sx;
      const uint32_t a = row0[sx], b = row0[sx1], c = row1[sx], d = row1[sx1];
      uint32_t word = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF);
        word |= (sum / 4) << shift;
      }
      out[x] = word;
    }
  }
}

void Image_SetPixelLimit(uint64_t pixels) { s_PixelLimit = pixels ? pixels : kDefaultPixelLimit; }
