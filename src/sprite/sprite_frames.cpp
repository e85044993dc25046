// A sprite's frames as pixels: the frame rectangle, copies of the frame bitmaps, and the
// bitmaps read back from the texture pages for sprites of the game file.
#include <algorithm>
#include <cstring>

#include "graphics/gl/gl_texture.h"
#include "platform/memory.h"
#include "sprite/sprite.h"
#include "sprite/vector_sprite.h"
#include "texture/bitmap.h"
#include "texture/bitmap32.h"
#include "texture/texture.h"

namespace {

bool IsBitmapSprite(const CSprite& s) { return s.kind == SPRITE_KIND_BITMAP && !s.vector; }

// Entries a sprite holds: its own run-time ones, or the file's, one per frame.
int32_t EntryCount(const CSprite& s) {
  if (!s.pageEntries) return 0;
  return s.ownsPageEntries ? s.ownedEntryCount : s.pageEntryCount;
}

// The untrimmed frame of entry e with its stored pixels placed at the target offset; a page
// stored at 1/d of the frame's size gives a frame of 1/d. Null when the page cannot be read.
CBitmap32* ReadFrame(const TexturePageEntry& e) {
  uint8_t* pixels =
      ReadTexturePixels(TextureTable_GetGPUTexture(e.page), e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight);
  if (!pixels) return nullptr;
  int32_t d = (int32_t)((float)e.targetWidth / (float)e.sourceWidth);
  if (d < 1) d = 1;  // a page never stores a frame larger than it is
  auto* frame = new CBitmap32(e.boundingWidth / d, e.boundingHeight / d, 0);
  if (!frame->IsValid()) {
    delete frame;
    MemoryManager::Free(pixels);
    return nullptr;
  }
  uint32_t* out = frame->GetData().pixels;
  const int32_t w = frame->GetWidth(), h = frame->GetHeight();
  std::fill(out, out + (int64_t)w * h, 0u);
  const int32_t x0 = e.targetX / d, y0 = e.targetY / d;
  const int32_t first = std::max(0, -x0), last = std::min<int32_t>(e.sourceWidth, w - x0);  // columns that fit
  for (int32_t row = 0; row < e.sourceHeight && first < last; ++row) {
    const int32_t y = y0 + row;
    if (y < 0 || y >= h) continue;
    memcpy(out + (int64_t)y * w + x0 + first, pixels + ((int64_t)row * e.sourceWidth + first) * 4,
           (size_t)(last - first) * 4);
  }
  MemoryManager::Free(pixels);
  return frame;
}

}  // namespace

bool CSprite::ReadFrameBitmaps() {
  if (!IsBitmapSprite(*this)) return false;
  if (bitmapCount > 0) return bitmapCount >= frameCount;
  if (frameCount <= 0 || EntryCount(*this) < frameCount) return false;
  bitmaps = (CBitmap32**)MemoryManager::Realloc(bitmaps, sizeof(CBitmap32*) * (uint64_t)frameCount,
                                                "Files/Sprite/Sprite_Class", __LINE__);
  std::fill(bitmaps, bitmaps + frameCount, nullptr);
  for (int32_t i = 0; i < frameCount; ++i) {
    CBitmap32* frame = pageEntries[i] ? ReadFrame(*pageEntries[i]) : nullptr;
    if (!frame) return false;
    bitmaps[i] = frame;
    bitmapCount = i + 1;
  }
  return true;
}

SpriteFrameRect CSprite::GetFrameRect(int32_t frame) const {
  if (frame < 0 || frame >= frameCount) return {0, 0, 0, 0};
  if (vectorData) {
    const std::vector<VectorFrame>& frames = vectorData->timeline.frames;
    return (size_t)frame < frames.size() ? VectorBounds_Rect(frames[(size_t)frame].bounds) : SpriteFrameRect{0, 0, 0, 0};
  }
  if (!IsBitmapSprite(*this)) return {0, 0, 0, 0};
  if (pageEntries) {
    const TexturePageEntry* e = frame < EntryCount(*this) ? pageEntries[frame] : nullptr;
    if (!e) return {0, 0, 0, 0};
    return {e->targetX, e->targetY, e->targetX + e->sourceWidth, e->targetY + e->sourceHeight};
  }
  if (frame >= bitmapCount || !bitmaps[frame]) return {0, 0, 0, 0};
  Bitmap32Bounds b = bitmaps[frame]->GetOpaqueBounds();
  return {b.left, b.top, b.right, b.bottom};
}

TBitmap* CSprite::GetFrameBitmap(int32_t frame) const {
  if (!IsBitmapSprite(*this) || frame < 0 || frame >= frameCount || frame >= bitmapCount || !bitmaps[frame])
    return nullptr;
  return bitmaps[frame]->ToBitmap();
}
