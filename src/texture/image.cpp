// Image kinds, the decoders' size limit and the halving box filters.
#include "texture/image.h"

#include <cstring>

#include "platform/console.h"

namespace {

// 16384 x 16384, the largest texture a GL driver offers; 1 GiB of RGBA.
constexpr uint64_t kDefaultPixelLimit = 1ull << 28;
// Shared by the JPEG, GIF and PNG decoders through Image_SizeAllowed, so a change affects every
// later decode.
uint64_t s_PixelLimit = kDefaultPixelLimit;

}  // namespace

ImageKind Image_KindOf(const void* data, int size) {
  const uint8_t* b = (const uint8_t*)data;
  // Three bytes are enough to recognise a JPEG; the other two signatures need a fourth, hence
  // their own size tests.
  if (!b || size < 3) return ImageKind::Unknown;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageKind::Jpeg;
  if (size >= 4 && memcmp(b, "GIF8", 4) == 0) return ImageKind::Gif;
  if (size >= 4 && b[0] == 0x89 && memcmp(b + 1, "PNG", 3) == 0) return ImageKind::Png;
  return ImageKind::Unknown;
}

bool Image_SizeAllowed(uint64_t width, uint64_t height) {
  // The zero tests must come before the division, which stands in for width * height because that
  // product could wrap. At the default limit a width of 16384 allows heights up to 16384.
  return width > 0 && height > 0 && width <= s_PixelLimit && height <= s_PixelLimit / width;
}

namespace {

// Each destination pixel of bytesPerPixel channels averages the 2 x 2 source block at its
// 16.16 fixed-point position; the block is clamped to the source's last row and column.
template <int kBytes>
void HalveBoxFilter(int dstWidth, int dstHeight, uint8_t* dst, int srcWidth, int srcHeight, const uint8_t* src) {
  if (dstWidth <= 0 || dstHeight <= 0) return;
  // The step keeps the fraction: halving 5 columns to 2 gives 2.5 (163840), so the blocks start at
  // columns 0 and 2, and column 4 is not read.
  const uint64_t stepX = ((uint64_t)srcWidth << 16) / (uint64_t)dstWidth;
  const uint64_t stepY = ((uint64_t)srcHeight << 16) / (uint64_t)dstHeight;
  const uint64_t rowBytes = (uint64_t)srcWidth * kBytes;
  uint64_t fy = 0;
  for (int y = 0; y < dstHeight; ++y, fy += stepY) {
    const uint64_t sy = fy >> 16;
    const uint8_t* row0 = src + sy * rowBytes;
    // A source one row high has no second row, so its only row is counted twice.
    const uint8_t* row1 = sy + 1 < (uint64_t)srcHeight ? row0 + rowBytes : row0;
    uint8_t* out = dst + (uint64_t)y * dstWidth * kBytes;
    uint64_t fx = 0;
    for (int x = 0; x < dstWidth; ++x, fx += stepX, out += kBytes) {
      const uint64_t sx = (fx >> 16) * kBytes;
      const uint64_t sx1 = (fx >> 16) + 1 < (uint64_t)srcWidth ? sx + kBytes : sx;
      // The sum is an int of at most 1020, so it cannot overflow, and the division rounds down.
      // All four samples are read before the write, which halving in place relies on.
      for (int c = 0; c < kBytes; ++c)
        out[c] = (uint8_t)((row0[sx + c] + row0[sx1 + c] + row1[sx + c] + row1[sx1 + c]) / 4);
    }
  }
}

}  // namespace

void Image_Downsample(int dstWidth, int dstHeight, uint32_t* dst, int srcWidth, int srcHeight, const uint32_t* src) {
  // Working on bytes keeps a carry in one channel from spilling into the next.
  HalveBoxFilter<4>(dstWidth, dstHeight, (uint8_t*)dst, srcWidth, srcHeight, (const uint8_t*)src);
}

void HalfTextureRGB(int dstWidth, int dstHeight, uint8_t* dst, int srcWidth, int srcHeight, const uint8_t* src) {
  g_pReleaseConsole->Output("HalfTextureRGB( %d, %d, 0x%X, %d,%d, 0x%X\n", dstWidth, dstHeight,
                            (unsigned)(uintptr_t)dst, srcWidth, srcHeight, (unsigned)(uintptr_t)src);
  HalveBoxFilter<3>(dstWidth, dstHeight, dst, srcWidth, srcHeight, src);
}

void Image_SetPixelLimit(uint64_t pixels) { s_PixelLimit = pixels ? pixels : kDefaultPixelLimit; }
