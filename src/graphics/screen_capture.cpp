// Screen capture files.
#include "graphics/screen_capture.h"

#include <cstring>

#include "graphics/gl_backend.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "texture/png.h"

namespace {

// The 14-byte file header plus the 40-byte info header; pixel data starts right after.
constexpr int kBmpHeaderSize = 54;
constexpr int kBmpInfoSize = 40;

// memcpy because header fields sit at unaligned offsets such as 2 and 10.
void Put32(uint8_t* at, uint32_t v) { memcpy(at, &v, 4); }
void Put16(uint8_t* at, uint16_t v) { memcpy(at, &v, 2); }

}  // namespace

bool GR_SavePNG(const char* name, const uint32_t* pixels, int32_t width, int32_t height) {
  int size = 0;
  uint8_t* png = PNG_EncodeRGBA((const uint8_t*)pixels, width, height, &size);
  if (!png) return false;
  const bool written = LoadSave_ReplaceFile(name, png, size);
  // The encoded block belongs to this function and is freed whether or not the write succeeded.
  MemoryManager::Free(png);
  if (!written) g_pReleaseConsole->Output("[write_png_file] File %s could not be opened for writing\n", name);
  return written;
}

bool GR_SaveScreenRect(const char* name, int x, int y, int w, int h) {
  uint8_t* rgba = ReadScreenPixels(x, y, w, h);
  if (!rgba) return false;
  const int64_t count = (int64_t)w * h;
  // Byte 3 of each pixel is alpha; whatever the read-back held there would otherwise make the
  // image see-through.
  for (int64_t i = 0; i < count; ++i) rgba[i * 4 + 3] = 0xFF;
  const bool written = GR_SavePNG(name, (const uint32_t*)rgba, w, h);
  MemoryManager::Free(rgba);
  return written;
}

uint8_t* BMP_EncodeToMemory(const uint32_t* pixels, int32_t width, int32_t height, int32_t* outSize,
                            int32_t pixelStride) {
  *outSize = 0;
  if (!pixels || width <= 0 || height <= 0) return nullptr;
  // Rounds up to a multiple of 4: width 5 needs 15 bytes and gets 16. The 64-bit arithmetic keeps
  // the size check below meaningful for huge images.
  const int64_t rowSize = ((int64_t)width * 3 + 3) / 4 * 4, imageSize = rowSize * height;
  if (kBmpHeaderSize + imageSize > INT32_MAX) return nullptr;
  const int32_t fileSize = (int32_t)(kBmpHeaderSize + imageSize);
  uint8_t* bmp = (uint8_t*)MemoryManager::Alloc(fileSize, "Graphics/BMP", __LINE__, true);
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put32(bmp + 2, fileSize);
  Put32(bmp + 10, kBmpHeaderSize);
  Put32(bmp + 14, kBmpInfoSize);
  Put32(bmp + 18, width);
  // A positive height tells readers that the rows run bottom-up, which the row placement below
  // must match.
  Put32(bmp + 22, height);
  Put16(bmp + 26, 1);
  Put16(bmp + 28, 24);
  Put32(bmp + 34, (uint32_t)imageSize);
  const uint8_t* base = (const uint8_t*)pixels;
  for (int32_t y = 0; y < height; ++y) {
    // Source row 0 goes last: with height 2 it lands one rowSize after the header.
    uint8_t* out = bmp + kBmpHeaderSize + (int64_t)(height - 1 - y) * rowSize;
    // Bytes are copied in order and BMP readers take them as blue, green, red, so the source must
    // hold blue first.
    for (int32_t x = 0; x < width; ++x, out += 3) memcpy(out, base + ((int64_t)y * width + x) * pixelStride, 3);
  }
  *outSize = fileSize;
  return bmp;
}
