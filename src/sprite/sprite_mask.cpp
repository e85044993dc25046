// Bounding boxes by bbox mode, collision masks (expanded from the stored 1-bit rows, built
// from frame bitmaps or as shapes) and the precise tests that sample them.
//
// A room point (X, Y) falls into mask pixel (mx, my) of an instance at (x, y) through the
// pixel centre: dx = X - (x - 0.5), rotated by -angle and divided by the scale, plus the
// origin, floored. The unscaled, unrotated paths do the same in integers. Every float is
// range-checked before it becomes an index, so no placement can read outside a mask.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "instance/instance.h"
#include "platform/memory.h"
#include "sprite/sprite.h"
#include "sprite/vector_sprite.h"
#include "texture/bitmap32.h"
#include "texture/texture.h"
#include "value/profiler.h"

namespace {

constexpr const char* kTag = "Files/Sprite/Sprite_Class";
constexpr float kPi = 3.1415927f;
constexpr float kNoAngle = 0.0001f;  // below this a single-sprite test leaves the rotation out
constexpr uint32_t kAlphaBits = 0xFF000000u;

bool IsBitmapSprite(const CSprite& s) { return s.kind == SPRITE_KIND_BITMAP && !s.vector; }

// width x height; 0 when the frame is empty or too large for a mask.
int32_t MaskBytes(const CSprite& s) {
  if (s.width <= 0 || s.height <= 0) return 0;
  uint64_t n = (uint64_t)s.width * (uint64_t)s.height;
  return n > (uint64_t)INT32_MAX ? 0 : (int32_t)n;
}

// count zeroed masks of `bytes` bytes each.
SpriteMask* NewMasks(int32_t count, int32_t bytes) {
  auto* masks = (SpriteMask*)MemoryManager::Alloc(sizeof(SpriteMask) * (uint64_t)count, kTag, __LINE__, true);
  for (int32_t i = 0; i < count; ++i) {
    masks[i].byteSize = bytes;
    masks[i].bytes = (uint8_t*)MemoryManager::Alloc((uint64_t)bytes, kTag, __LINE__, true);
  }
  return masks;
}

const CBitmap32* BitmapOf(const CSprite& s, int32_t frame) {
  return frame >= 0 && frame < s.bitmapCount && s.bitmaps[frame] && s.bitmaps[frame]->IsValid() ? s.bitmaps[frame]
                                                                                                 : nullptr;
}

int32_t FrameOf(float imageIndex) {
  if (std::isnan(imageIndex)) return 0;
  if (imageIndex >= 2147483520.0f) return INT32_MAX;  // the largest float below 2^31
  if (imageIndex <= -2147483648.0f) return INT32_MIN;
  return (int32_t)imageIndex;
}

// The mask of the frame (index modulo the mask count, non-negative), or null when the sprite
// has no valid expanded masks.
const uint8_t* FrameMask(const CSprite& s, int32_t frame) {
  s.EnsureMasks();
  if (!s.masksExpanded || !s.expandedMasks || s.expandedMaskCount <= 0) return nullptr;
  int32_t i = frame % s.expandedMaskCount;
  if (i < 0) i += s.expandedMaskCount;
  const SpriteMask& m = s.expandedMasks[i];
  return m.bytes && m.byteSize == MaskBytes(s) && m.byteSize > 0 ? m.bytes : nullptr;
}

bool Solid(const CSprite& s, const uint8_t* mask, int64_t mx, int64_t my) {
  return mx >= 0 && my >= 0 && mx < s.width && my < s.height && (!mask || mask[my * s.width + mx]);
}

// Whether a float column and row lie in the frame, then that pixel.
bool SolidAtFloat(const CSprite& s, const uint8_t* mask, float fx, float fy) {
  if (!(fx >= 0.0f && fx < (float)s.width && fy >= 0.0f && fy < (float)s.height)) return false;
  return Solid(s, mask, (int64_t)fx, (int64_t)fy);
}

// One instance's frame placed in the room, for the single-sprite tests.
struct Placement {
  const CSprite& sprite;
  const uint8_t* mask;
  int32_t x, y;
  float xs, ys;
  float c, s;     // cos and sin of -angle
  bool rotate;    // the angle is not negligible
  bool unit;      // scale 1 and no rotation: the integer paths

  Placement(const CSprite& sp, const uint8_t* m, int32_t px, int32_t py, float xscale, float yscale, float angle)
      : sprite(sp), mask(m), x(px), y(py), xs(xscale), ys(yscale) {
    float a = -angle * kPi / 180.0f;
    c = cosf(a);
    s = sinf(a);
    rotate = !(fabsf(angle) < kNoAngle);
    unit = xs == 1.0f && ys == 1.0f && !rotate;
  }

  // The room point (X, Y) through the pixel centre, the rotation applied when asked.
  bool Sample(float X, float Y, bool withRotation) const {
    float dx = X - ((float)x - 0.5f), dy = Y - ((float)y - 0.5f);
    float u = withRotation ? dx * c + dy * s : dx;
    float v = withRotation ? dy * c - dx * s : dy;
    return SolidAtFloat(sprite, mask, floorf((float)sprite.originX + u / xs), floorf((float)sprite.originY + v / ys));
  }

  // Integer point (i, j) of the rectangle test: unscaled and unrotated it is the room offset
  // plus the half pixel, truncated toward zero.
  bool RectanglePoint(int64_t i, int64_t j) const {
    if (!unit) return Sample((float)i, (float)j, true);
    int64_t vx = i - x + sprite.originX, vy = j - y + sprite.originY;
    return Solid(sprite, mask, vx == -1 ? 0 : vx, vy == -1 ? 0 : vy);
  }

  // Integer point (i, j) of the ellipse test: unscaled and unrotated, no half-pixel shift.
  bool EllipsePoint(int64_t i, int64_t j) const {
    if (!unit) return Sample((float)i, (float)j, true);
    return Solid(sprite, mask, i + sprite.originX - x, j + sprite.originY - y);
  }
};

// The inclusive overlap of two boxes; empty when lo > hi on either axis.
struct Span {
  int64_t left, top, right, bottom;
  bool Empty() const { return left > right || top > bottom; }
};

Span Overlap(int64_t l1, int64_t t1, int64_t r1, int64_t b1, int64_t l2, int64_t t2, int64_t r2, int64_t b2) {
  return {std::max(l1, l2), std::max(t1, t2), std::min(r1, r2), std::min(b1, b2)};
}

// (d / r)² along one axis of the sampled ellipse; a radius of 0 leaves only its centre line.
float EllipseTerm(int64_t d, int64_t r) {
  if (r == 0) return d == 0 ? 0.0f : INFINITY;
  float q = (float)d / (float)r;
  return q * q;
}

// Sprite k of a sprite-against-sprite test, mapped by the mode shared by both sprites.
struct SpriteSide {
  const CSprite* sprite;
  const uint8_t* mask;
  int32_t x, y;
  float invX, invY, c, s;
  int32_t flipX, flipY;  // 1 for a negative scale

  SpriteSide(const CSprite* sp, int32_t frame, int32_t px, int32_t py, float xs, float ys, float angle)
      : sprite(sp), mask(FrameMask(*sp, frame)), x(px), y(py), invX(1.0f / xs), invY(1.0f / ys) {
    float a = -angle * kPi / 180.0f;
    c = cosf(a);
    s = sinf(a);
    flipX = xs < 0.0f;
    flipY = ys < 0.0f;
  }

  // Scaled, unrotated: truncated toward zero, so a value above -1 still counts as column 0.
  bool Scaled(int64_t i, int64_t j) const {
    float dx = (float)(i - x + flipX), dy = (float)(j - y + flipY);
    float mx = (float)sprite->originX + dx * invX, my = (float)sprite->originY + dy * invY;
    if (!(mx > -1.0f && mx < (float)sprite->width && my > -1.0f && my < (float)sprite->height)) return false;
    return Solid(*sprite, mask, (int64_t)mx, (int64_t)my);
  }

  bool Rotated(int64_t i, int64_t j) const {
    float dx = (float)(i - x + flipX), dy = (float)(j - y + flipY);
    float mx = (float)sprite->originX + (dy * s + dx * c) * invX;
    float my = (float)sprite->originY + (dy * c - dx * s) * invY;
    return SolidAtFloat(*sprite, mask, mx, my);
  }

  // Unscaled and unrotated: the columns of the overlap that lie in this frame.
  void ClipColumns(Span* area) const {
    int64_t left = (int64_t)x - sprite->originX, top = (int64_t)y - sprite->originY;
    area->left = std::max(area->left, left);
    area->right = std::min(area->right, left + sprite->width - 1);
    area->top = std::max(area->top, top);
    area->bottom = std::min(area->bottom, top + sprite->height - 1);
  }
};

// Both unscaled and unrotated: row by row over the part of the overlap both frames cover.
bool UnitOverlapHits(const SpriteSide& a, const SpriteSide& b, Span area) {
  a.ClipColumns(&area);
  b.ClipColumns(&area);
  if (area.Empty()) return false;
  if (!a.mask && !b.mask) return true;
  int64_t ax = area.left - a.x + a.sprite->originX, bx = area.left - b.x + b.sprite->originX;
  int64_t n = area.right - area.left + 1;
  for (int64_t j = area.top; j <= area.bottom; ++j) {
    const uint8_t* rowA = a.mask ? a.mask + (j - a.y + a.sprite->originY) * a.sprite->width + ax : nullptr;
    const uint8_t* rowB = b.mask ? b.mask + (j - b.y + b.sprite->originY) * b.sprite->width + bx : nullptr;
    for (int64_t k = 0; k < n; ++k)
      if ((!rowA || rowA[k]) && (!rowB || rowB[k])) return true;
  }
  return false;
}

enum class Start { Sample, Hit, Miss };

// The single-sprite tests start alike: without valid masks the box's hit stands; a sprite
// without frames, or flattened by a scale of 0, is never hit.
Start Begin(const CSprite& s, float imageIndex, float xs, float ys, const uint8_t** mask) {
  *mask = FrameMask(s, FrameOf(imageIndex));
  if (!*mask) return Start::Hit;
  return s.frameCount < 1 || xs == 0.0f || ys == 0.0f ? Start::Miss : Start::Sample;
}

}  // namespace

const uint8_t* Sprite_FrameMask(const CSprite* sprite, int32_t frame) { return FrameMask(*sprite, frame); }

void CSprite::FreeMasks() const {
  for (int32_t i = 0; i < expandedMaskCount; ++i) MemoryManager::Free(expandedMasks[i].bytes);
  MemoryManager::Free(expandedMasks);
  expandedMasks = nullptr;
  expandedMaskCount = 0;
  masksExpanded = false;
}

void CSprite::EnsureMasks() const {
  if (masksExpanded || maskCount <= 0 || !storedMasks) return;
  int32_t bytes = MaskBytes(*this);
  if (bytes == 0) return;
  FreeMasks();
  expandedMasks = NewMasks(maskCount, bytes);
  expandedMaskCount = maskCount;
  for (int32_t m = 0; m < maskCount; ++m) {
    uint8_t* out = expandedMasks[m].bytes;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) *out++ = StoredMaskPixel(m, x, y);
  }
  masksExpanded = true;
}

void CSprite::BuildMask(const SpriteMask* previous, SpriteMask* dest, const CBitmap32* bitmap, int32_t maskKind,
                        uint32_t toleranceWord) const {
  const int32_t bytes = MaskBytes(*this);
  if (!dest || !dest->bytes || dest->byteSize != bytes || bytes == 0) return;
  uint8_t* out = dest->bytes;
  memset(out, 0, (size_t)bytes);
  if (maskKind == SPRITE_MASK_PRECISE) {
    if (bitmap && bitmap->IsValid()) {
      const uint32_t* pixels = bitmap->GetData().pixels;
      const int32_t bw = bitmap->GetWidth(), w = std::min(bw, width), h = std::min(bitmap->GetHeight(), height);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          out[(int64_t)y * width + x] = (pixels[(int64_t)y * bw + x] & kAlphaBits) > toleranceWord;
    }
  } else if (maskKind >= SPRITE_MASK_RECTANGLE && maskKind <= SPRITE_MASK_DIAMOND) {
    // The shape is inscribed in the whole box; only its part inside the frame is written.
    const int64_t l = bboxLeft, t = bboxTop, r = bboxRight, b = bboxBottom;
    const int64_t cx = (l + r) / 2, cy = (t + b) / 2;
    const float rx = (float)(cx - l) + 0.5f, ry = (float)(cy - t) + 0.5f;
    for (int64_t y = std::max<int64_t>(t, 0); y <= std::min<int64_t>(b, height - 1); ++y)
      for (int64_t x = std::max<int64_t>(l, 0); x <= std::min<int64_t>(r, width - 1); ++x) {
        bool solid = true;
        if (maskKind != SPRITE_MASK_RECTANGLE) {
          const float u = (float)(x - cx) / rx, v = (float)(y - cy) / ry;
          solid = rx > 0.0f && ry > 0.0f &&
                  (maskKind == SPRITE_MASK_ELLIPSE ? u * u + v * v < 1.0f : fabsf(u) + fabsf(v) < 1.0f);
        }
        out[y * width + x] = solid;
      }
  }
  if (previous && previous->bytes && previous->byteSize == bytes)
    for (int32_t i = 0; i < bytes; ++i) out[i] |= previous->bytes[i] != 0;
}

void CSprite::BuildMasksFromBitmaps() {
  FreeMasks();
  if (!precise || !transparent || frameCount <= 0 || !IsBitmapSprite(*this) || (pageEntries && !ownsPageEntries))
    return;
  const int32_t bytes = MaskBytes(*this);
  if (bytes == 0) return;
  expandedMasks = NewMasks(frameCount, bytes);
  expandedMaskCount = frameCount;
  for (int32_t i = 0; i < frameCount; ++i)
    BuildMask(nullptr, &expandedMasks[i], BitmapOf(*this, i), SPRITE_MASK_PRECISE, 0);
  masksExpanded = true;
}

void CSprite::SetCollisionMask(bool separate, int32_t mode, const int32_t rect[4], int32_t maskKind,
                               uint32_t toleranceWord) {
  if (!IsBitmapSprite(*this)) return;
  FreeMasks();
  // Frames of the game file keep their stored masks, expanded again at the next test.
  if (pageEntries && !ownsPageEntries) return;
  switch (mode) {
    case SPRITE_BBOX_FULL:
      bboxLeft = bboxTop = 0, bboxRight = width - 1, bboxBottom = height - 1;
      break;
    case SPRITE_BBOX_MANUAL: {
      auto clamp = [](int32_t v, int32_t size) { return v < 0 ? 0 : v >= size ? size - 1 : v; };
      bboxLeft = clamp(rect[0], width), bboxTop = clamp(rect[1], height);
      bboxRight = clamp(rect[2], width), bboxBottom = clamp(rect[3], height);
      break;
    }
    case SPRITE_BBOX_AUTOMATIC: {
      int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
      for (int32_t i = 0; i < frameCount; ++i) {
        const CBitmap32* bitmap = BitmapOf(*this, i);
        if (!bitmap) continue;
        const uint32_t* pixels = bitmap->GetData().pixels;
        const int32_t bw = bitmap->GetWidth();
        for (int32_t y = 0; y < bitmap->GetHeight(); ++y)
          for (int32_t x = 0; x < bw; ++x)
            if ((pixels[(int64_t)y * bw + x] & kAlphaBits) > toleranceWord)
              l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
      }
      if (r < l) l = t = r = b = 0;
      bboxLeft = l, bboxTop = t, bboxRight = r, bboxBottom = b;
      break;
    }
    default: break;
  }
  if (mode >= SPRITE_BBOX_AUTOMATIC && mode <= SPRITE_BBOX_MANUAL) bboxMode = mode;
  if (mode == SPRITE_BBOX_AUTOMATIC && pageEntries) {
    // Each owned frame is trimmed to its non-transparent pixels. The untrimmed frame starts at
    // source - target, so trimming again starts from there rather than from the last trim.
    const int32_t entries = std::min(std::min(ownedEntryCount, bitmapCount), frameCount);
    for (int32_t i = 0; i < entries; ++i) {
      TexturePageEntry* e = pageEntries[i];
      const CBitmap32* bitmap = BitmapOf(*this, i);
      if (!e || !bitmap) continue;
      const int32_t originX = e->sourceX - e->targetX, originY = e->sourceY - e->targetY;
      Bitmap32Bounds o = bitmap->GetOpaqueBounds();
      if (o.right < o.left) {
        e->sourceX = (int16_t)originX, e->sourceY = (int16_t)originY;
        e->targetX = e->targetY = 0, e->targetWidth = e->targetHeight = 1;
        continue;
      }
      e->targetX = (int16_t)o.left, e->targetY = (int16_t)o.top;
      e->targetWidth = e->sourceWidth = (int16_t)(o.right - o.left + 1);
      e->targetHeight = e->sourceHeight = (int16_t)(o.bottom - o.top + 1);
      e->sourceX = (int16_t)(originX + o.left), e->sourceY = (int16_t)(originY + o.top);
    }
  }
  const int32_t bytes = MaskBytes(*this);
  if (frameCount <= 0 || bytes == 0) return;
  expandedMasks = NewMasks(frameCount, bytes);
  expandedMaskCount = frameCount;
  for (int32_t i = 0; i < frameCount; ++i)
    BuildMask(separate || i == 0 ? nullptr : &expandedMasks[i - 1], &expandedMasks[i], BitmapOf(*this, i), maskKind,
              toleranceWord);
  // One mask for all frames: the last one holds the union of every frame.
  if (!separate)
    for (int32_t i = 0; i + 1 < frameCount; ++i)
      memcpy(expandedMasks[i].bytes, expandedMasks[frameCount - 1].bytes, (size_t)bytes);
  masksExpanded = true;
}

void CSprite::RecomputeBounds() {
  maxRadius = Sprite_MaxRadius(*this);
  if (bboxMode == SPRITE_BBOX_MANUAL) return;
  if (bboxMode == SPRITE_BBOX_FULL || (bboxMode == SPRITE_BBOX_AUTOMATIC && !transparent))
    bboxLeft = bboxTop = 0, bboxRight = width - 1, bboxBottom = height - 1;
  if (frameCount <= 0) {
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    return;
  }
  if (vectorData) {
    const SpriteFrameRect box = VectorBounds_Rect(vectorData->timeline.bounds);
    bboxLeft = box.left, bboxTop = box.top, bboxRight = box.right, bboxBottom = box.bottom;
    return;
  }
  if (!IsBitmapSprite(*this) || bboxMode != SPRITE_BBOX_AUTOMATIC) return;
  if (bitmapCount == 0) ReadFrameBitmaps();
  if (bitmapCount == 0) return;
  int32_t l = width - 1, t = height - 1, r = 0, b = 0;
  for (int32_t i = 0; i < std::min(bitmapCount, frameCount); ++i) {
    if (!bitmaps[i]) continue;
    Bitmap32Bounds o = bitmaps[i]->GetOpaqueBounds();
    l = std::min(l, o.left), t = std::min(t, o.top), r = std::max(r, o.right), b = std::max(b, o.bottom);
  }
  bboxLeft = l, bboxTop = t, bboxRight = r, bboxBottom = b;
}

void CSprite::SetBBoxMode(int32_t mode) {
  if (mode < SPRITE_BBOX_AUTOMATIC || mode > SPRITE_BBOX_MANUAL || mode == bboxMode) return;
  bboxMode = mode;
  RecomputeBounds();
}

void CSprite::SetBBox(const int32_t rect[4]) {
  if (bboxMode != SPRITE_BBOX_MANUAL) return;
  bboxLeft = rect[0], bboxTop = rect[1], bboxRight = rect[2], bboxBottom = rect[3];
}


bool CSprite::CollidesWithPoint(float imageIndex, const InstanceBBox&, int32_t x, int32_t y, int32_t px, float xs,
                                float ys, float angle, int32_t py) const {
  const uint8_t* mask;
  if (Start start = Begin(*this, imageIndex, xs, ys, &mask); start != Start::Sample) return start == Start::Hit;
  Placement p(*this, mask, x, y, xs, ys, angle);
  return p.Sample((float)px, (float)py, p.rotate);
}

bool CSprite::CollidesWithRectangle(float imageIndex, const InstanceBBox& bbox, int32_t x, int32_t y, int32_t x1,
                                    int32_t y1, int32_t x2, int32_t y2, float xs, float ys, float angle) const {
  const uint8_t* mask;
  if (Start start = Begin(*this, imageIndex, xs, ys, &mask); start != Start::Sample) return start == Start::Hit;
  Placement p(*this, mask, x, y, xs, ys, angle);
  Span a = Overlap(bbox.left, bbox.top, bbox.right, bbox.bottom, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                   std::max(y1, y2));
  for (int64_t i = a.left; i <= a.right; ++i)
    for (int64_t j = a.top; j <= a.bottom; ++j)
      if (p.RectanglePoint(i, j)) return true;
  return false;
}

bool CSprite::CollidesWithEllipse(float imageIndex, const InstanceBBox& bbox, int32_t x, int32_t y, int32_t x1,
                                  int32_t y1, int32_t x2, int32_t y2, float xs, float ys, float angle) const {
  const uint8_t* mask;
  if (Start start = Begin(*this, imageIndex, xs, ys, &mask); start != Start::Sample) return start == Start::Hit;
  Placement p(*this, mask, x, y, xs, ys, angle);
  const int64_t cx = ((int64_t)x1 + x2) / 2, cy = ((int64_t)y1 + y2) / 2;
  const int64_t rx = ((int64_t)x2 - x1) / 2, ry = ((int64_t)y2 - y1) / 2;
  Span a = Overlap(bbox.left, bbox.top, bbox.right, bbox.bottom, x1, y1, x2, y2);
  for (int64_t i = a.left; i <= a.right; ++i)
    for (int64_t j = a.top; j <= a.bottom; ++j)
      if (EllipseTerm(i - cx, rx) + EllipseTerm(j - cy, ry) <= 1.0f && p.EllipsePoint(i, j)) return true;
  return false;
}

bool CSprite::CollidesWithLine(float imageIndex, const InstanceBBox& bbox, int32_t x, int32_t y, int32_t xa, float xs,
                               float ys, float angle, int32_t ya, int32_t xb, int32_t yb) const {
  if (xa == xb || ya == yb)
    return CollidesWithRectangle(imageIndex, bbox, x, y, std::min(xa, xb), std::min(ya, yb), std::max(xa, xb),
                                 std::max(ya, yb), xs, ys, angle);
  const uint8_t* mask;
  if (Start start = Begin(*this, imageIndex, xs, ys, &mask); start != Start::Sample) return start == Start::Hit;
  Placement p(*this, mask, x, y, xs, ys, angle);
  const int64_t dx = (int64_t)xb - xa, dy = (int64_t)yb - ya;
  if (std::llabs(dx) < std::llabs(dy)) {
    // Steep: one sample per row, the column interpolated from the lower-y end.
    const bool aFirst = ya < yb;
    const int64_t minY = aFirst ? ya : yb, maxY = aFirst ? yb : ya;
    const int64_t xAtMin = aFirst ? xa : xb, xAtMax = aFirst ? xb : xa;
    for (int64_t j = std::max<int64_t>(bbox.top, minY); j <= std::min<int64_t>(bbox.bottom, maxY); ++j) {
      float X = (float)(j - minY) * (float)(xAtMax - xAtMin) / (float)(maxY - minY) + (float)xAtMin;
      if (p.Sample(X, (float)j, true)) return true;
    }
    return false;
  }
  const bool aFirst = xa < xb;
  const int64_t minX = aFirst ? xa : xb, maxX = aFirst ? xb : xa;
  const int64_t yAtMin = aFirst ? ya : yb, yAtMax = aFirst ? yb : ya;
  for (int64_t i = std::max<int64_t>(bbox.left, minX); i <= std::min<int64_t>(bbox.right, maxX); ++i) {
    float Y = (float)(i - minX) * (float)(yAtMax - yAtMin) / (float)(maxX - minX) + (float)yAtMin;
    if (p.Sample((float)i, Y, true)) return true;
  }
  return false;
}

bool CSprite::CollidesWithSprite(int32_t frame, const InstanceBBox& bbox, int32_t x, int32_t y, const CSprite* other,
                                 float xs, float ys, float angle, float otherXs, float otherYs, float otherAngle,
                                 int32_t otherFrame, const InstanceBBox& otherBBox, int32_t otherX,
                                 int32_t otherY) const {
  ProfileScope profile(PROFILE_STAGE, PROFILE_PRECISE_COLLISION);
  if (!other || frameCount < 1 || other->frameCount < 1) return false;
  if (xs == 0.0f || ys == 0.0f || otherXs == 0.0f || otherYs == 0.0f) return false;
  SpriteSide a(this, frame, x, y, xs, ys, angle), b(other, otherFrame, otherX, otherY, otherXs, otherYs, otherAngle);
  Span area = Overlap(bbox.left, bbox.top, bbox.right, bbox.bottom, otherBBox.left, otherBBox.top, otherBBox.right,
                      otherBBox.bottom);
  if (area.Empty()) return false;
  const bool unrotated = angle == 0.0f && otherAngle == 0.0f;
  if (unrotated && xs == 1.0f && ys == 1.0f && otherXs == 1.0f && otherYs == 1.0f) return UnitOverlapHits(a, b, area);
  for (int64_t i = area.left; i <= area.right; ++i)
    for (int64_t j = area.top; j <= area.bottom; ++j)
      if (unrotated ? a.Scaled(i, j) && b.Scaled(i, j) : a.Rotated(i, j) && b.Rotated(i, j)) return true;
  return false;
}
