/*
 * Unpacks the program's compressed image table with zlib and answers lookups in whichever table
 * BuiltinImages_Init was given. Until Init receives a table the count is 0, so lookups by index
 * give null data and size 0. Data pointers lead straight into that table and nothing is copied, so
 * it must outlive whatever still reads them. Glyph rectangles come from a separate constant array
 * and need no Init.
 */
#include "graphics/builtin_images.h"

#include <zlib.h>

#include <cstring>

#include "graphics/gl/gl_texture.h"
#include "platform/assert.h"
#include "platform/bytes.h"
#include "platform/memory.h"

namespace {

#include "graphics/builtin_images_data.inc"

constexpr uint32_t kEntryBytes = 8;  // {size, offset}
// One rectangle per code, 136 - 32 + 1 = 105 in all; BuiltinImages_GlyphRect relies on this when
// it indexes by code.
static_assert(sizeof kDebugGlyphRects / sizeof kDebugGlyphRects[0] == kBuiltinGlyphLast - kBuiltinGlyphFirst + 1);

struct BuiltinImages {
  const uint8_t* table = nullptr;
  uint32_t count = 0;
  uint32_t total = 0;  // the images' sizes summed
};
BuiltinImages s_Images;

uint8_t* s_Unpacked = nullptr;  // the program's table, for the whole run

}  // namespace

const uint8_t* BuiltinImages_Table() {
  if (s_Unpacked) return s_Unpacked;
  auto* table = (uint8_t*)MemoryManager::Alloc(kBuiltinImagesSize, __FILE__, __LINE__, false);
  uLongf size = kBuiltinImagesSize;
  // A result of the wrong length is refused like a zlib error. s_Unpacked then stays null, so the
  // next call tries again.
  if (uncompress(table, &size, kBuiltinImagesPacked, sizeof kBuiltinImagesPacked) != Z_OK || size != kBuiltinImagesSize) {
    MemoryManager::Free(table);
    return nullptr;
  }
  return s_Unpacked = table;
}

void BuiltinImages_Init(const uint8_t* table) {
  s_Images = {};
  if (!table) return;
  s_Images.table = table;
  s_Images.count = Bytes_U32(table);
  for (uint32_t i = 0; i < s_Images.count; ++i) s_Images.total += Bytes_U32(table + 4 + kEntryBytes * i);
}

int32_t BuiltinImages_Count() { return (int32_t)s_Images.count; }

const uint8_t* BuiltinImages_GetData(int32_t index) {
  if (index < 0 || (uint32_t)index >= s_Images.count) return nullptr;
  // Entry i starts at byte 4 + 8 * i with its size, and the offset follows 4 bytes later: for
  // image 2, bytes 20 and 24.
  return s_Images.table + Bytes_U32(s_Images.table + 4 + kEntryBytes * (uint32_t)index + 4);
}

int32_t BuiltinImages_GetSize(int32_t index) {
  if (index < 0 || (uint32_t)index >= s_Images.count) return 0;
  return (int32_t)Bytes_U32(s_Images.table + 4 + kEntryBytes * (uint32_t)index);
}

CGLTexture* BuiltinImages_CreateTexture(int32_t index) {
  RUNNER_ASSERT(index >= 0 && (uint32_t)index < s_Images.count);
  GRTextureInfo info;
  return CreateTextureFromData(BuiltinImages_GetData(index), BuiltinImages_GetSize(index), &info, 0, true);
}

bool BuiltinImages_Contains(const void* pointer) {
  const uint8_t* p = (const uint8_t*)pointer;
  return s_Images.table && p >= s_Images.table && p < s_Images.table + s_Images.total;
}

const uint8_t* BuiltinImages_GlyphRect(int32_t code) {
  return code >= kBuiltinGlyphFirst && code <= kBuiltinGlyphLast ? kDebugGlyphRects[code - kBuiltinGlyphFirst] : nullptr;
}
