// A sprite whose frames lie side by side on one texture page, as owned page entries: frame f
// is the side x side square at (f x side, 0). The table frees it.
#pragma once

#include <cstdint>

#include "graphics/gl/gl_device.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "platform/memory.h"
#include "sprite/sprite.h"
#include "texture/texture.h"

inline CSprite* MakePageSprite(int32_t index, const char* name, int32_t page, int32_t frames, int16_t side) {
  CSprite* s = SpriteTable_Define(index, name);
  s->width = s->height = side;
  s->frameCount = frames;
  s->pageEntries =
      (TexturePageEntry**)MemoryManager::Alloc(sizeof(TexturePageEntry*) * (uint64_t)frames, "test", __LINE__, true);
  for (int32_t f = 0; f < frames; ++f) {
    auto* e = (TexturePageEntry*)MemoryManager::Alloc(sizeof(TexturePageEntry), "test", __LINE__, true);
    *e = {(int16_t)(f * side), 0, side, side, 0, 0, side, side, side, side, (int16_t)page};
    s->pageEntries[f] = e;
  }
  s->ownsPageEntries = true;
  s->ownedEntryCount = frames;
  return s;
}

// On the recording GL: the cull rectangle is the visible one, (0, 0)-(width, height), through
// an identity world matrix.
inline void SetVisibleCullRect(int width, int height) {
  g_GLDevice.deviceExists = true;
  SetMatrix(MATRIX_WORLD, kIdentityMatrix);
  g_GLDevice.deviceExists = false;
  GR_SetCullRectFromView(0, 0, width, height, 0);
  GR_InvalidateCullRect();
}
