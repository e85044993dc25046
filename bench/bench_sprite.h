// A bench sprite: one frame covering a whole square texture page, defined at an index of the
// sprite table (which owns its page entry from then on).
#pragma once

#include <cstdint>

#include "platform/memory.h"
#include "sprite/sprite.h"
#include "texture/texture.h"

inline CSprite* BenchSprite_Define(int32_t index, int32_t page, int side) {
  CSprite* s = SpriteTable_Define(index, "spr_bench");
  s->width = s->height = side;
  s->maxRadius = 23;
  s->frameCount = 1;
  s->pageEntries = (TexturePageEntry**)MemoryManager::Alloc(sizeof(TexturePageEntry*), "bench", __LINE__, true);
  auto* e = (TexturePageEntry*)MemoryManager::Alloc(sizeof(TexturePageEntry), "bench", __LINE__, true);
  const int16_t n = (int16_t)side;
  *e = {0, 0, n, n, 0, 0, n, n, n, n, (int16_t)page};
  s->pageEntries[0] = e;
  s->ownsPageEntries = true;
  s->ownedEntryCount = 1;
  return s;
}
