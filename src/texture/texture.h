// The texture table: one slot per run-time texture, found by its id (the slot's index).
// - The slot array only grows while the game runs and slot records live until shutdown, so
//   an id stays an index for the whole run. A slot whose valid flag is clear is free; a new
//   texture takes the lowest free slot, else one appended slot.
// - A slot made from a game file page keeps pointing at its encoded image in the game image;
//   the pixels are decoded and uploaded when the texture is first bound.
// - A slot whose texture is null (a page stored without an image) draws nothing.
// Texture-page entries of the game file are used in place in the loaded image, which stays
// writable: their page fields are rewritten to run-time ids at load, and drawing raises a
// target size of 0 to 1 in place. Main thread only.
#pragma once

#include <cstdint>

struct CGLTexture;
struct GRTextureInfo;
class CBitmap32;
class IBitmap;

// What the table asks of the GPU device (graphics/gl/gl_texture.h says what each does). The
// device installs it before main, so that every program holding the table (the runner, the
// tests, the fuzz targets, the benchmarks) makes real records; without it no record is made,
// nothing is uploaded or freed, and the list is empty.
struct TextureDevice {
  CGLTexture* (*createFromData)(const void* data, int size, GRTextureInfo* info, int formatKind, bool allowScale) =
      [](const void*, int, GRTextureInfo*, int, bool) -> CGLTexture* { return nullptr; };
  CGLTexture* (*createBlank)(int width, int height, int creationValue, int flags, int formatKind) =
      [](int, int, int, int, int) -> CGLTexture* { return nullptr; };
  CGLTexture* (*createFromPixels)(const uint8_t* rgba, int width, int height, GRTextureInfo* info) =
      [](const uint8_t*, int, int, GRTextureInfo*) -> CGLTexture* { return nullptr; };
  bool (*updatePixels)(CGLTexture* texture, int width, int height, const uint8_t* rgba) =
      [](CGLTexture*, int, int, const uint8_t*) { return false; };
  void (*releaseGL)(CGLTexture* texture) = [](CGLTexture*) {};
  void (*free)(CGLTexture* texture) = [](CGLTexture*) {};
  CGLTexture* (*list)() = []() -> CGLTexture* { return nullptr; };  // the head, newest first
};
void Texture_InstallDevice(const TextureDevice& device);
const TextureDevice& Texture_Device();

struct TextureSlot {
  CGLTexture* texture = nullptr;  // null once freed
  int16_t width = 0, height = 0;  // of the image the slot shows (the GPU texture may be larger)
  int32_t gpuWidth = 0, gpuHeight = 0;  // of the GPU texture (0 without one)
  float uScale = 0.0f;            // 1 / GPU texture width: pixel x to texture coordinate
  float vScale = 0.0f;
  uint8_t valid = 0;
};

// The TPAG item: where an image sits on its page. Eleven little-endian int16.
struct TexturePageEntry {
  int16_t sourceX, sourceY, sourceWidth, sourceHeight;  // the stored pixels on the page
  int16_t targetX, targetY;                             // their offset in the untrimmed image
  int16_t targetWidth, targetHeight;                    // what they cover in the untrimmed image
  int16_t boundingWidth, boundingHeight;                // the whole untrimmed image
  int16_t page;                                         // the run-time texture id once loaded
};
static_assert(sizeof(TexturePageEntry) == 22);

// surface_depth_disable: render targets made for surfaces get no depth/stencil buffer.
extern bool g_SurfaceDepthDisable;

// Creation: each answers the new id, or -1 where said.
// A blank texture: a render target (with a depth/stencil buffer unless surfaces have depth
// disabled) or a pixel buffer. formatKind 1 and 2 pick formats 12 and 13, else 8-bit RGBA.
int32_t TextureTable_CreateRenderTarget(int width, int height, bool renderTarget, uint32_t extraFlags,
                                        int formatKind);
// size == width * height * 4: raw RGBA rows; else an encoded image.
int32_t TextureTable_CreateFromPixels(int width, int height, const void* data, int size);
// A game file page over encoded image data (null for none) of at most sizeBound bytes; the
// flag allows the global texture scale to halve it.
int32_t TextureTable_CreateFromImageData(const uint8_t* data, uint32_t sizeBound, bool flag);
int32_t TextureTable_CreateFromEncoded(const void* data, int size);
int32_t TextureTable_AddTexture(CGLTexture* texture, int width, int height);
int32_t TextureTable_CreateFromBitmap(const CBitmap32* bitmap);  // -1 for null
// White pixels with the given alpha bytes; -1 (and no slot) when the upload fails.
int32_t TextureTable_CreateFromAlpha(int width, int height, const uint8_t* alpha);
void TextureTable_UpdateFromBitmap(int32_t id, const CBitmap32* bitmap);
int32_t TextureTable_FindFreeSlot();
// A page's mip count: kept as the texture's creation value; the texture wants mipmaps.
void TextureTable_SetMipLevels(int32_t id, int32_t count);

// Queries; an id outside the table or of a free slot is not valid.
bool TextureTable_IsValid(int32_t id);
TextureSlot* TextureTable_GetSlot(int32_t id);
CGLTexture* TextureTable_GetGPUTexture(int32_t id);
float TextureTable_GetUScale(int32_t id);  // the used fraction of the texture width; 1 when not valid
float TextureTable_GetVScale(int32_t id);
void TextureTable_Preload(int32_t id);  // nothing on this platform
void TextureTable_SetPriority(int32_t id, int32_t priority);  // nothing on this platform
int32_t TextureTable_Count();

void TextureTable_Free(int32_t id);
// Forgets every slot; the GPU textures are not touched (graphics start-up).
void TextureTable_Clear();
// Frees every texture and the table, the texture groups, the embedded images and the live
// entries of the texture handles.
void Texture_Shutdown();
// Releases the GL copies of every texture (all = false skips those kept on flush); the slots
// stay valid and upload again at their next use.
void Texture_FlushAll(bool all);

// The page entry's slot, when the entry is non-null and names a valid page; else null.
TextureSlot* TexturePage_GetSlot(const TexturePageEntry* entry);
// The eight numbers scripts get for a texture: the left, top, right and bottom of the image on
// its GPU texture as fractions, its offset in the untrimmed image, and the trimmed width and
// height as shares of the untrimmed ones (0 for an untrimmed size of 0).
constexpr int32_t kTextureUVCount = 8;
// What a whole texture answers: 0, 0, 1, 1, 0, 0, 1, 1.
extern const double kWholeTextureUVs[kTextureUVCount];
// The numbers of a page entry; false, with out untouched, when its page is not valid.
bool TexturePage_GetUVs(const TexturePageEntry* entry, double out[kTextureUVCount]);
// The entry of the game image at an absolute offset; 0 gives null. An entry that does not lie
// in the image, or at an odd offset, fails the load.
bool TexturePage_FromImage(uint32_t offset, TexturePageEntry** out);

// The global texture scale (1 at start, a power of two): textures that allow it are
// halved once for each factor two when their image is decoded.
void Texture_SetGlobalScale(int32_t scale);
int32_t Texture_GetGlobalScale();

// Texture log lines: level 0 (the start) writes none, 1 those of textures in a texture
// group, 2 and above those of every texture. The GPU texture code calls these on uploads and
// on releases.
void Texture_SetDebugLevel(int32_t level);
int32_t Texture_GetDebugLevel();
void Texture_LogUnpacked(const CGLTexture* texture);
void Texture_LogFlushed(const CGLTexture* texture);
