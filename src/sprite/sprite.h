// Sprites: the sprite table, what instances read of a sprite (bounding rectangle, origin,
// frames, collision kind, precise masks) and its drawing; nine-slice settings in nine_slice.h.
//
// Invariants: a sprite's bounding rectangle is in sprite pixels, inclusive. Expanded masks
// are width x height bytes (1 solid, 0 empty), row-major; a precise test on a sprite without
// valid expanded masks treats every pixel as solid.
#pragma once

#include <cstddef>
#include <cstdint>

struct InstanceBBox;
struct TexturePageEntry;
class CBitmap32;
class CInstance;
class CNineSliceData;
class CSequence;
class CSpineSpriteData;
class IBitmap;
class IBitmapLoader;
class Sprite_GCProxy;
class TBitmap;
struct VectorSpriteData;
enum class ImageKind;

constexpr int32_t SPRITE_BBOX_AUTOMATIC = 0;
constexpr int32_t SPRITE_BBOX_FULL = 1;
constexpr int32_t SPRITE_BBOX_MANUAL = 2;

// Collision mask kinds of sprite_collision_mask.
constexpr int32_t SPRITE_MASK_PRECISE = 0;  // alpha above the tolerance
constexpr int32_t SPRITE_MASK_RECTANGLE = 1;  // the bounding box
constexpr int32_t SPRITE_MASK_ELLIPSE = 2;    // inscribed in the bounding box
constexpr int32_t SPRITE_MASK_DIAMOND = 3;    // inscribed in the bounding box

struct SpriteMask {
  int32_t byteSize = 0;  // width x height of the sprite it was built for
  uint8_t* bytes = nullptr;
};

struct SpriteFrameRect {
  int32_t left, top, right, bottom;
};

constexpr int32_t SPRITE_KIND_BITMAP = 0;
constexpr int32_t SPRITE_KIND_VECTOR = 1;
constexpr int32_t SPRITE_KIND_SKELETAL = 2;
constexpr int32_t SPRITE_SKELETAL_FRAMES = 2147483647;

// How an image becomes frames: a strip of `frames` equal frames side by side (fewer than 1
// is one), kept as it is (keepAlpha) or cleaned with removeBack and smooth.
struct SpriteImageOptions {
  int32_t frames = 1;
  bool precise = false;
  bool removeBack = false;
  bool smooth = false;
  bool preload = true;
  int32_t originX = 0;
  int32_t originY = 0;
  bool keepAlpha = true;
};

class CSprite {
 public:
  const char* name = nullptr;  // owned copy
  int32_t width = 0;
  int32_t height = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t bboxLeft = 0;
  int32_t bboxTop = 0;
  int32_t bboxRight = 0;
  int32_t bboxBottom = 0;
  int32_t frameCount = 0;
  float playbackSpeed = 1.0f;
  int32_t playbackSpeedType = 1;  // 0 frames per second, 1 frames per game frame
  int32_t kind = SPRITE_KIND_BITMAP;
  bool precise = false;      // keeps per-frame collision masks
  bool rotatedRect = false;  // collision kind: rotated rectangle
  int32_t maskCount = 0;                    // stored masks
  const uint8_t* storedMasks = nullptr;     // 1-bit rows in the loaded file; null for none
  bool masksPerFrame = true;                // else one mask for every frame
  // Built from the stored masks at the first precise test, or from the frames at run time.
  mutable SpriteMask* expandedMasks = nullptr;
  mutable int32_t expandedMaskCount = 0;
  mutable bool masksExpanded = false;
  CSpineSpriteData* skeletonData = nullptr;  // skeletal sprites; owned, null when it did not load
  CSequence* sequence = nullptr;       // sprites built from a sequence
  int32_t index = 0;                   // slot in the table
  int32_t bboxMode = 0;                // 0 automatic, 1 full image, 2 manual
  int32_t maxRadius = 0;               // origin to the farthest corner, rounded up
  bool transparent = true;
  bool smooth = false;
  bool preload = true;
  bool vector = false;  // read as a vector sprite
  VectorSpriteData* vectorData = nullptr;  // shapes, bitmaps and timeline (vector_sprite.h)
  // Where each frame lies on a texture page. Entries of the loaded file are the file's and are
  // never freed; entries built at run time are owned (ownedEntryCount of them).
  TexturePageEntry** pageEntries = nullptr;
  int32_t pageEntryCount = 0;  // of the file's: one per frame, or a vector sprite's fill list
  bool ownsPageEntries = false;
  int32_t ownedEntryCount = 0;
  CBitmap32** bitmaps = nullptr;  // CPU copies of frames made or edited at run time
  int32_t bitmapCount = 0;
  int32_t* textures = nullptr;    // run-time texture ids made from the bitmaps; -1 for none
  int32_t textureCount = 0;
  // Nine-slice settings (nine_slice.h): the collector's object, kept alive by the proxy, a
  // global root, while attached.
  CNineSliceData* nineSlice = nullptr;
  Sprite_GCProxy* proxy = nullptr;

  ~CSprite();
  // Releases everything the sprite holds and leaves an empty bitmap sprite; the playback
  // speed and its type, the vector, rotated-box and masks-per-frame flags stay.
  void Free();
  // Attaches the nine-slice object, or detaches with null; a previous object is left to the
  // collector.
  void SetNineSlice(CNineSliceData* object);
  bool DrawsNineSlice() const;  // a bitmap sprite whose attached settings are enabled
  // The texture handle of a frame (wrapped into the frame count); -1 when there is none.
  int64_t GetTexture(int32_t frame) const;
  // skeleton_find_slot: the names of the slots under (x, y) into the list, from the instance's
  // skeleton posed at its image_index; false unless skeletal with an instance and a list.
  bool FindSkeletonSlots(CInstance* instance, int32_t listId, float x, float y) const;
  // The page entry of frame f (0 <= f < frame count); null past the entries held.
  TexturePageEntry* FrameEntry(int32_t f) const;
  // Stored mask pixel (x, y) of a mask; false outside the mask or without stored masks.
  bool StoredMaskPixel(int32_t mask, int32_t x, int32_t y) const;
  void CreateFrameTextures();
  // Page entries of the sprite's own bitmaps, each a live texture handle until dropped.
  void BuildFrameEntries();
  // Frees the entries the sprite owns and lets go of the game file's.
  void DropPageEntries();
  void FreeFrameTextures();
  // The frame's rectangle: a vector sprite's frame bounds from its timeline, else on its page
  // entry {target x, target y, target x + source width, target y + source height}, else the
  // opaque bounds of its bitmap; all zero for a frame outside [0, frame count), a skeletal
  // sprite, or a frame with none of these.
  SpriteFrameRect GetFrameRect(int32_t frame) const;
  // A new 32-bit copy of frame bitmap `frame` (the caller deletes it); null for a frame outside
  // [0, frame count), without a bitmap, or a sprite that is not a bitmap sprite.
  TBitmap* GetFrameBitmap(int32_t frame) const;
  // Frame bitmaps read back from the texture pages (only while the sprite has none). False when
  // a frame cannot be read; the bitmaps read before it stay. A page stored at a fraction of its
  // size gives bitmaps of that fraction.
  bool ReadFrameBitmaps();

  // Made at run time (sprite_create.cpp). Each rebuilds textures, owned entries, bounds and
  // masks from the frame bitmaps. The loaders release the old contents only once an image
  // has decoded, so a failed load leaves the sprite as it was.
  // A file of the save area, else the bundle: JPEG or GIF by the first bytes, and anything
  // else, or a JPEG or GIF that does not decode, as PNG; a ".json" name first as a skeleton.
  // False when no image came of it.
  bool LoadFromFile(const char* path, const SpriteImageOptions& options);
  // A name longer than 4 characters ending in ".json" (any case): the skeleton of that file
  // and the ".atlas" beside it. False, the sprite unchanged, when it is no such name or the
  // skeleton does not build.
  bool LoadSkeletonFromFile(const char* path);
  // Bytes decoded as the kind; false when they do not decode.
  bool LoadFromData(ImageKind kind, const void* bytes, int size, const SpriteImageOptions& options);
  // width x height RGBA pixels; a loaded sprite is always preloaded, its bbox automatic.
  bool LoadFromPixels(const void* pixels, int width, int height, const SpriteImageOptions& options);
  // Image 0 of the loader cut into a strip of frames; the remainder columns are dropped.
  void LoadStrip(IBitmapLoader* loader, bool removeBack, bool smooth, int32_t frames, bool keepAlpha);
  // One frame from the image, the name and index kept.
  void CreateFromBitmap(IBitmap* image, const SpriteImageOptions& options);
  // One more frame, resized to the sprite's size (the image's when there are no frames).
  void AddFrameFromBitmap(IBitmap* image, bool removeBack, bool smooth, bool keepAlpha);
  // The source's frames appended, resized to this sprite's size. Both need frame bitmaps
  // (else a runtime error).
  void Merge(const CSprite& source);
  // Each frame's alpha limited by the brightness of source frame (i mod its frame count). Both
  // must own their entries (else a runtime error); bounds and masks stay.
  void SetAlphaFromSprite(const CSprite& source);
  // A bitmap sprite's images and settings (not its name, index, speed or masks); entries of
  // the game file are shared, not copied. Nothing for another kind of source.
  void CopyFrom(const CSprite& source);
  // Textures, owned entries, bounds and masks from the frame bitmaps.
  void BuildFromBitmaps();

  // Max radius, then the bounding box as the bbox mode makes it (manual keeps it; automatic
  // takes the opaque pixels of every frame bitmap, reading them back when there are none).
  void RecomputeBounds();
  void SetBBoxMode(int32_t mode);        // 0, 1 or 2 and a change: stored and recomputed
  void SetBBox(const int32_t rect[4]);   // {left, top, right, bottom}; only in manual mode
  // sprite_collision_mask: the bbox mode (stored when 0, 1 or 2) and the box it gives (2 clamps
  // the rect into the frame; 0 takes the pixels with alpha above the tolerance and trims each
  // run-time frame to its visible pixels), then a mask per frame of the kind; one for all
  // frames (separate false) is the union of every frame. Frames of the game file keep their
  // box and stored masks. toleranceWord is the alpha tolerance shifted left by 24 bits.
  void SetCollisionMask(bool separate, int32_t mode, const int32_t rect[4], int32_t maskKind, uint32_t toleranceWord);
  // One width x height mask of the kind into dest (bitmap for kind 0), with every byte set
  // in previous (when given) set too.
  void BuildMask(const SpriteMask* previous, SpriteMask* dest, const CBitmap32* bitmap, int32_t maskKind,
                 uint32_t toleranceWord) const;
  // Masks of the frame bitmaps' non-transparent pixels, for precise transparent bitmap sprites
  // made at run time.
  void BuildMasksFromBitmaps();
  void EnsureMasks() const;  // expands the stored masks on first use
  void FreeMasks() const;

  // Vector sprites (vector_load.cpp). Reads size bytes of vector payload; sets the size, box,
  // origin, frame count, radius and masks. False for a null payload, or one whose structure
  // runs past its end (reported on the console), which leaves no vector data.
  bool LoadVectorData(const uint8_t* payload, size_t size, int32_t originX, int32_t originY);
  void FreeVectorData();
  // A ".kxs" file (save area, else bundle) holding a vector payload; false when it is missing
  // or does not load.
  bool LoadVectorFromFile(const char* path, int32_t originX, int32_t originY);
  // Expands count run-length masks (each byte a run of (b & 0x7f) + 1 pixels of value b >> 7)
  // into width x height masks; a mask whose runs pass its pixels is left empty.
  void BuildVectorMasks(const uint8_t* const* data, const uint32_t* lengths, int32_t count) const;
  // Frame `frame` of the timeline (wrapped), its clip items through the stencil buffer.
  void DrawVector(int32_t frame, uint32_t colour, float originX, float originY, float x, float y, float xscale,
                  float yscale, float angle, float alpha) const;
  void DrawTiledVector(int32_t frame, bool htiled, bool vtiled, uint32_t colour, float x, float y, float xscale,
                       float yscale, float viewLeft, float viewTop, float viewWidth, float viewHeight,
                       float alpha) const;

  // Drawing (sprite_draw.cpp). A frame index wraps into the frame count; a sprite without
  // frames, and a negative frame of a sprite with an embedded sequence (except an instance's
  // image_index), draws nothing. Draw, DrawInstance, DrawAt, DrawInstanceUntransformed and
  // DrawGeneral skip a sprite whose circle misses the cull rectangle. Colours are 0xBBGGRR,
  // angles degrees. Skeletal sprites are never culled and go to their skeleton's drawing (the
  // instance forms pose the instance's own skeleton); DrawPart, DrawGeneral and DrawPos draw
  // bitmap sprites only, DrawStretched and DrawTiled no skeletal sprite. A nine-slice sprite is drawn at its scaled size by Draw,
  // DrawInstance and DrawStretched, at its own size in opaque white by DrawAt and
  // DrawInstanceUntransformed;
  // DrawPart, DrawGeneral, DrawTiled and DrawPos raise a runtime error for it.
  void Draw(uint32_t colour, float frame, float x, float y, float xscale, float yscale, float angle,
            float alpha) const;
  void DrawInstance(CInstance* instance) const;
  void DrawAt(int32_t frame, float x, float y) const;  // white at the draw alpha, unscaled
  void DrawInstanceUntransformed(CInstance* instance) const;
  // The frame scaled to width x height from (x, y), the origin ignored.
  void DrawStretched(int32_t frame, uint32_t colour, float x, float y, float width, float height, float alpha) const;
  void DrawPart(int32_t frame, uint32_t colour, float left, float top, float width, float height, float x, float y,
                float xscale, float yscale, float alpha) const;
  void DrawGeneral(int32_t frame, uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4, float left,
                   float top, float width, float height, float x, float y, float xscale, float yscale, float angle,
                   float alpha) const;
  void DrawTiled(int32_t frame, bool htiled, bool vtiled, uint32_t colour, float x, float y, float xscale,
                 float yscale, float viewLeft, float viewTop, float viewWidth, float viewHeight, float alpha) const;
  // Corners top-left, top-right, bottom-right, bottom-left; sprites on texture pages only.
  void DrawPos(int32_t frame, uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
               float y4, float alpha) const;
  // The frame cut by the nine-slice settings into width x height (no less than the insets)
  // with the origin scaled alike: 54 vertices when every cell stretches, else the settings'
  // cached mesh. A frame whose texture cannot be used draws nothing, silently.
  void DrawNineSlice(uint32_t colour, int32_t frame, float x, float y, float width, float height, float angle,
                     float alpha) const;

  // Precise tests against the frame's mask (frame = image index modulo the mask count); true
  // at the first set mask pixel in the area. Without masks the bounding box's answer stands;
  // without frames, or with a scale of 0, nothing is hit.
  bool CollidesWithPoint(float imageIndex, const InstanceBBox& bbox, int32_t x, int32_t y, int32_t px, float xs,
                         float ys, float angle, int32_t py) const;
  bool CollidesWithRectangle(float imageIndex, const InstanceBBox& bbox, int32_t x, int32_t y, int32_t x1, int32_t y1,
                             int32_t x2, int32_t y2, float xs, float ys, float angle) const;
  bool CollidesWithEllipse(float imageIndex, const InstanceBBox& bbox, int32_t x, int32_t y, int32_t x1, int32_t y1,
                           int32_t x2, int32_t y2, float xs, float ys, float angle) const;
  bool CollidesWithLine(float imageIndex, const InstanceBBox& bbox, int32_t x, int32_t y, int32_t xa, float xs,
                        float ys, float angle, int32_t ya, int32_t xb, int32_t yb) const;
  bool CollidesWithSprite(int32_t frame, const InstanceBBox& bbox, int32_t x, int32_t y, const CSprite* other,
                          float xs, float ys, float angle, float otherXs, float otherYs, float otherAngle,
                          int32_t otherFrame, const InstanceBBox& otherBBox, int32_t otherX, int32_t otherY) const;
};

// Makes (or replaces) the sprite at index; the name is copied.
CSprite* SpriteTable_Define(int32_t index, const char* name);
int32_t SpriteTable_Count();      // slots, empty ones included
int32_t SpriteTable_CountLive();  // occupied slots
int32_t SpriteTable_IndexOf(const char* name);  // -1 when no sprite has the name
// Appends an empty sprite named "__newsprite<index>"; slots are never reused by adding.
int32_t SpriteTable_New();
// sprite_add: a new slot from a file (save area, else bundle) or a URL, or -1. A URL answers
// the slot at once, empty until the download completes and posts the "image loaded" event; a
// file that is missing or does not decode leaves no slot.
int32_t SpriteTable_Add(const char* name, int32_t frames, bool precise, bool removeBack, bool smooth, bool preload,
                        int32_t originX, int32_t originY);
// sprite_replace: the slot reloaded from a file (the load's result) or a URL (false at once;
// the sprite changes when the download completes). False for an index outside the table.
bool SpriteTable_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBack, bool smooth,
                         bool preload, int32_t originX, int32_t originY);
// A copy in a new slot whose frames are bitmaps of its own; -1 for a missing sprite.
int32_t SpriteTable_Duplicate(int32_t index);
// The source copied into the destination slot; false for a missing source or a destination
// outside the table.
bool SpriteTable_Assign(int32_t destination, int32_t source);
// False for a bad index or an empty slot; else the sprite and its name are gone and the slot
// stays empty.
bool SpriteTable_Delete(int32_t index);
// The loader's side: an empty table of the given slot count, then each sprite it reads put into
// its slot (replacing what is there; the name is copied).
void SpriteTable_Reset(int32_t slots);
void SpriteTable_Put(int32_t index, CSprite* sprite, const char* name);
// The SPRT chunk replaces the table. Every offset and count is checked against the chunk and
// the file; a damaged entry fails the load with a message.
bool Sprite_LoadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
// After every chunk is read: each frame's page entry must be one the TPAG chunk holds.
bool Sprite_CheckPageEntries();
// Installs the SPRT and BGND readers, their table resets and page checks with the game loader.
void Sprite_InstallChunkReaders();
// Makes run-time textures and owned page entries for sprites that have frame bitmaps; once
// the texture pages exist.
void Sprite_InitTextures();
bool SpriteTable_Has(int32_t index);
CSprite* SpriteTable_Get(int32_t index);  // null when absent; pinned for the running call (value/args.h)
const char* SpriteTable_NameOf(int32_t index);  // "<undefined>" when absent

// A skeletal sprite's frame count: its first animation's length in frames (0 without
// skeleton data or animations).
int32_t Sprite_CountSkeletalFrames(const CSprite* sprite);

// Largest distance, rounded up, from the origin to a frame corner.
int32_t Sprite_MaxRadius(const CSprite& sprite);

// The expanded mask of a frame (index modulo the mask count, non-negative), width x height
// bytes; null when the sprite has no valid masks (every pixel solid).
const uint8_t* Sprite_FrameMask(const CSprite* sprite, int32_t frame);

// Forgets the nine-slice prototype, which goes with the run's other objects.
void NineSlice_Shutdown();
// Every sprite with its name, the slot array and the name map: the loader's fresh start.
void SpriteTable_Clear();
// At process end: the run-time textures released first, then as SpriteTable_Clear.
void SpriteTable_Shutdown();
// Every sprite and the slot array; each name goes with its sprite, since the name map is
// keyed by the sprites' own copies.
void SpriteTable_DeleteAll();
void SpriteTable_FreeTextures();  // every sprite's run-time textures
// draw_self and the draw_sprite family, in their order in the Graphic family.
void Sprite_AddDrawBuiltins();
// skeleton_* and draw_skeleton*, in their order in the Graphic family.
void Sprite_AddSkeletonBuiltins();
