// Sprites made or changed while the game runs: loaded from image bytes, built from bitmaps,
// merged, copied, and their alpha taken from another sprite. Every sprite made here keeps its
// frames as bitmaps and owns the textures and page entries made from them.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "platform/console.h"
#include "skeleton/skeleton_sprite.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "texture/bitmap.h"
#include "texture/bitmap32.h"
#include "texture/image_load.h"
#include "vm/error.h"

namespace {

constexpr const char* kTag = "Files/Sprite/Sprite_Class";

// Kept as it is, or cleaned; the caller deletes it.
CBitmap32* FrameBitmap(IBitmap* image, bool removeBack, bool smooth, bool keepAlpha) {
  // With keepAlpha set, removeBack and smooth are ignored: both go in as false, and only the last
  // flag is on.
  return keepAlpha ? new CBitmap32(image, false, false, true) : new CBitmap32(image, removeBack, smooth, false);
}

// The bitmap array resized to count slots: the first frames' bitmaps stay, anything past the
// frame count is deleted, new slots are empty. The bitmap count becomes count.
void ResizeBitmaps(CSprite& s, int32_t count) {
  // At least one slot is allocated, so a count of 0 still leaves a real array behind.
  auto* grown = (CBitmap32**)MemoryManager::Alloc(sizeof(CBitmap32*) * (uint64_t)std::max(count, 1), kTag, __LINE__,
                                                  true);
  // Relies on s.frameCount still being the old count, so callers that append raise it afterwards.
  // With 4 bitmaps, 3 frames and a count of 5, kept is 3: bitmaps 0 to 2 move over, bitmap 3 is
  // deleted, and slots 3 and 4 start empty.
  const int32_t kept = std::min({s.bitmapCount, std::max(s.frameCount, 0), count});
  for (int32_t i = 0; i < s.bitmapCount; ++i)
    if (i < kept) grown[i] = s.bitmaps[i];
    else delete s.bitmaps[i];
  MemoryManager::Free(s.bitmaps);
  s.bitmaps = grown;
  s.bitmapCount = count;
}

// True when the sprite has page entries it does not own. A sprite with no entries at all gives
// false, the same as one that owns them.
bool SharesFileEntries(const CSprite& s) { return s.pageEntries && !s.ownsPageEntries; }

}  // namespace

// The steps run in this order because the page entries are made from the textures. Callers that
// change the frame count of a live sprite call DropPageEntries first.
void CSprite::BuildFromBitmaps() {
  CreateFrameTextures();
  BuildFrameEntries();
  RecomputeBounds();
  BuildMasksFromBitmaps();
}

// The sprite is touched only once the skeleton has loaded and is valid. Any false return leaves it
// as it was, which lets LoadFromFile go on to try the path as an image.
bool CSprite::LoadSkeletonFromFile(const char* path) {
  constexpr size_t kSuffix = 5;  // ".json"
  const size_t n = strlen(path);
  // The length test keeps path + n - kSuffix inside the string; the suffix matches in any letter
  // case.
  if (n <= kSuffix - 1 || strcasecmp(path + n - kSuffix, ".json") != 0) return false;
  CSpineSpriteData* skeleton = new CSpineSpriteData;
  if (!skeleton->LoadFromJsonFile(path) || !skeleton->IsValid()) {
    skeleton->Free();
    delete skeleton;
    return false;
  }
  Free();
  skeletonData = skeleton;
  kind = SPRITE_KIND_SKELETAL;
  frameCount = SPRITE_SKELETAL_FRAMES;
  return true;
}

bool CSprite::LoadFromFile(const char* path, const SpriteImageOptions& options) {
  if (LoadSkeletonFromFile(path)) return true;
  int size = 0;
  void* bytes = ImageLoad_ReadFile(path, &size);
  if (!bytes) return false;
  const ImageKind kind = Image_KindOf(bytes, size);
  bool made = (kind == ImageKind::Jpeg || kind == ImageKind::Gif) && LoadFromData(kind, bytes, size, options);
  // PNG decoding is both the route for every other kind and the second try after a failed JPEG or
  // GIF.
  if (!made) made = LoadFromData(ImageKind::Png, bytes, size, options);
  MemoryManager::Free(bytes);
  return made;
}

bool CSprite::LoadFromData(ImageKind kind, const void* bytes, int size, const SpriteImageOptions& options) {
  int w = 0, h = 0;
  uint8_t* pixels = nullptr;
  {
    // A damaged JPEG is a failed load here, not a runtime error: the caller tries another way.
    VMErrorQuietScope quiet;
    pixels = ImageLoad_Decode(kind, bytes, size, &w, &h);
  }
  // Outside the quiet scope, so errors raised while building the sprite are reported as usual. The
  // decoded pixels stay owned here and are freed whether or not the build worked.
  const bool made = pixels && LoadFromPixels(pixels, w, h, options);
  MemoryManager::Free(pixels);
  return made;
}

bool CSprite::LoadFromPixels(const void* pixels, int w, int h, const SpriteImageOptions& options) {
  BitmapLoader* loader = BitmapLoader_FromPixels(pixels, w, h);
  if (!loader) return false;
  LoadStrip(loader, options.removeBack, options.smooth, options.frames, options.keepAlpha);
  delete loader;
  // These fields are set after LoadStrip, which begins with Free, and before BuildFromBitmaps,
  // which works out the bounds and masks.
  bboxMode = SPRITE_BBOX_AUTOMATIC;
  preload = true;
  precise = options.precise;
  originX = options.originX;
  originY = options.originY;
  BuildFromBitmaps();
  return true;
}

// Cuts one image into equal frames side by side. It only fills the bitmaps; the caller must run
// BuildFromBitmaps afterwards to get textures, entries, bounds and masks.
void CSprite::LoadStrip(IBitmapLoader* loader, bool removeBack, bool smooth, int32_t frames, bool keepAlpha) {
  IBitmap* image = loader->GetBitmap(0);
  Free();
  transparent = removeBack;
  this->smooth = smooth;
  if (!image) {
    g_pReleaseConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
    return;
  }
  // Also keeps the division below from dividing by zero.
  if (frames < 1) frames = 1;
  frameCount = frames;
  // Integer division: a strip 100 wide with 3 frames gives frames 33 wide at x 0, 33 and 66, and
  // the last column is dropped.
  width = image->GetWidth() / frames;
  height = image->GetHeight();
  // The whole strip is converted once, before cutting, so background removal and smoothing see the
  // full image and not single frames.
  CBitmap32* strip = FrameBitmap(image, removeBack, smooth, keepAlpha);
  delete image;
  ResizeBitmaps(*this, frames);
  for (int32_t i = 0; i < frames; ++i) bitmaps[i] = new CBitmap32(*strip, i * width, 0, width, height);
  delete strip;
}

// Unlike LoadStrip, this does not delete the image; it stays with the caller.
void CSprite::CreateFromBitmap(IBitmap* image, const SpriteImageOptions& options) {
  Free();
  frameCount = 1;
  width = image->GetWidth();
  height = image->GetHeight();
  bboxMode = SPRITE_BBOX_AUTOMATIC;
  transparent = options.removeBack;
  smooth = options.smooth;
  preload = options.preload;
  precise = options.precise;
  originX = options.originX;
  originY = options.originY;
  ResizeBitmaps(*this, 1);
  bitmaps[0] = FrameBitmap(image, options.removeBack, options.smooth, options.keepAlpha);
  BuildFromBitmaps();
}

void CSprite::AddFrameFromBitmap(IBitmap* image, bool removeBack, bool smooth, bool keepAlpha) {
  // The first frame decides the sprite's size; each later one is resized to fit it.
  if (frameCount <= 0) {
    frameCount = 0;
    width = image->GetWidth();
    height = image->GetHeight();
  }
  CBitmap32* frame = FrameBitmap(image, removeBack, smooth, keepAlpha);
  frame->Resize(width, height);
  // Called before frameCount goes up, so the old frames are kept and the new slot is the one at
  // index frameCount.
  ResizeBitmaps(*this, frameCount + 1);
  bitmaps[frameCount] = frame;
  ++frameCount;
  DropPageEntries();  // new entries are built for every frame
  BuildFromBitmaps();
}

void CSprite::Merge(const CSprite& source) {
  if (frameCount <= 0) {
    width = source.width;
    height = source.height;
  }
  if (bitmapCount <= 0) {
    VM_Error("sprite_merge() requires the destination sprite to have been duplicated");
    return;
  }
  if (source.bitmapCount <= 0) {
    VM_Error("sprite_merge() requires the source sprite to have been duplicated");
    return;
  }
  // Both counts are taken up front, since merging a sprite into itself changes them on the way:
  // with 3 frames, first and added are both 3 and the result has 6.
  const int32_t first = std::max(frameCount, 0), added = std::max(source.frameCount, 0);
  // Read before the array changes: the source may be this sprite.
  CBitmap32** copies = (CBitmap32**)MemoryManager::Alloc(sizeof(CBitmap32*) * (uint64_t)std::max(added, 1), kTag,
                                                         __LINE__, true);
  for (int32_t i = 0; i < added; ++i)
    if (i < source.bitmapCount && source.bitmaps[i]) {
      copies[i] = new CBitmap32(*source.bitmaps[i]);
      copies[i]->Resize(width, height);
    }
  ResizeBitmaps(*this, first + added);
  // Ownership of the new bitmaps passes to the sprite here, so only the temporary pointer array is
  // freed next.
  std::copy(copies, copies + added, bitmaps + first);
  MemoryManager::Free(copies);
  frameCount = first + added;
  // Entries shared with the game file cover only the old frames: every frame gets its own.
  DropPageEntries();  // new entries are built for every frame
  BuildFromBitmaps();
}

void CSprite::SetAlphaFromSprite(const CSprite& source) {
  if (source.frameCount <= 0) return;
  if (SharesFileEntries(*this)) {
    VM_Error("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    return;
  }
  if (SharesFileEntries(source)) {
    VM_Error("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
    return;
  }
  for (int32_t i = 0; i < std::min(frameCount, bitmapCount); ++i) {
    // A shorter source repeats: 5 frames taking alpha from 2 use source frames 0, 1, 0, 1, 0.
    const int32_t from = i % source.frameCount;
    if (bitmaps[i] && from < source.bitmapCount && source.bitmaps[from])
      bitmaps[i]->AlphaFromBitmap(source.bitmaps[from]);
  }
  // Only textures and entries are rebuilt; unlike BuildFromBitmaps, this does not recompute the
  // bounds or masks.
  CreateFrameTextures();
  BuildFrameEntries();
}

void CSprite::CopyFrom(const CSprite& source) {
  // Copying onto itself must stop here, as Free would destroy the source. Vector and skeletal
  // sources leave this sprite unchanged.
  if (&source == this || source.kind != SPRITE_KIND_BITMAP || source.vector) return;
  Free();
  width = source.width;
  height = source.height;
  bboxLeft = source.bboxLeft;
  bboxTop = source.bboxTop;
  bboxRight = source.bboxRight;
  bboxBottom = source.bboxBottom;
  transparent = source.transparent;
  smooth = source.smooth;
  preload = source.preload;
  bboxMode = source.bboxMode;
  precise = source.precise;
  originX = source.originX;
  originY = source.originY;
  frameCount = source.frameCount;
  maxRadius = source.maxRadius;
  if (SharesFileEntries(source)) {
    // The entries are the game file's; the array holding them is each sprite's own.
    pageEntries = (TexturePageEntry**)MemoryManager::Alloc(
        sizeof(TexturePageEntry*) * (uint64_t)std::max(source.pageEntryCount, 1), kTag, __LINE__, true);
    std::copy(source.pageEntries, source.pageEntries + source.pageEntryCount, pageEntries);
    pageEntryCount = source.pageEntryCount;
  }
  ResizeBitmaps(*this, source.bitmapCount);
  for (int32_t i = 0; i < source.bitmapCount; ++i)
    bitmaps[i] = source.bitmaps[i] ? new CBitmap32(*source.bitmaps[i]) : nullptr;
  CreateFrameTextures();
  // Entries copied from a sharing source already cover the frames; otherwise the copy needs its
  // own, made from its own textures. RecomputeBounds is not called, so the bounds copied above
  // stand.
  if (!SharesFileEntries(source)) BuildFrameEntries();
  BuildMasksFromBitmaps();
  if (const CNineSliceData* from = source.nineSlice) {
    // A separate block for each sprite, so later changes to one do not reach the other.
    auto* copy = new CNineSliceData;
    copy->left = from->left;
    copy->top = from->top;
    copy->right = from->right;
    copy->bottom = from->bottom;
    copy->enabled = from->enabled;
    std::copy(std::begin(from->tileModes), std::end(from->tileModes), copy->tileModes);
    copy->dirty = true;
    SetNineSlice(copy);
  }
}
