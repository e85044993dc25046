/*
 * Keeps the table that turns integer ids into texture records, and passes all GPU work to a set of
 * installed device functions. The creators share one path: pick a free slot, ask the device for a
 * texture, then let Occupy record the sizes, their reciprocals and the link from the texture back
 * to its slot. Lookups by id check the id first and answer null or a neutral value for a bad one.
 * Page entries reach their slot through their page field, so that field must hold a run-time id
 * before their UVs mean anything.
 */
#include "texture/texture.h"

#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "texture/bitmap32.h"
#include "texture/embedded_image.h"
#include "texture/texture_group.h"
#include "texture/texture_handle.h"
#include "texture/texture_record.h"
#include "value/game_data.h"

namespace {

// Surface format kinds 1 and 2 and the texture formats they make.
constexpr int kSurfaceFormat12 = 1, kSurfaceFormat13 = 2;
constexpr int kTextureFormat12 = 12, kTextureFormat13 = 13;
constexpr int kRenderTargetBit = 2, kDepthStencilBit = 4;
// Moves the caller's extra flags above the bits 2 and 4, so the two sets cannot collide.
constexpr int kExtraFlagsShift = 3;
// Any kind but 1 and 2: 8-bit RGBA.
constexpr int kAlphaFormatKind = 4;

// The array holds pointers, so growing it moves only the pointers: a TextureSlot* already handed
// out stays good until FreeSlots.
struct TextureTableState {
  TextureSlot** slots = nullptr;
  int32_t count = 0;
  int32_t globalScale = 1;
  int32_t debugLevel = 0;
};

TextureTableState s_Table;
// Constant-initialised with the do-nothing functions, so a device installed during static start-up
// is not overwritten by this file's own initialisation.
constinit TextureDevice s_Device;

float InverseOf(int size) { return size > 0 ? 1.0f / (float)size : 0.0f; }

// Fills a slot found by TextureTable_FindFreeSlot.
int32_t Occupy(int32_t id, CGLTexture* texture, int width, int height, int gpuWidth, int gpuHeight) {
  TextureSlot* slot = s_Table.slots[id];
  slot->texture = texture;
  slot->width = (int16_t)width;
  slot->height = (int16_t)height;
  slot->gpuWidth = gpuWidth;
  slot->gpuHeight = gpuHeight;
  slot->uScale = InverseOf(gpuWidth);
  slot->vScale = InverseOf(gpuHeight);
  // Until this is set the slot still counts as free, and a second search before Occupy would
  // return the same id.
  slot->valid = 1;
  if (texture) texture->tableSlot = id;
  return id;
}

// Releases the records and the array but not the device textures, so a caller that wants those
// gone must free them while the slots still exist.
void FreeSlots() {
  for (int32_t i = 0; i < s_Table.count; ++i) MemoryManager::Free(s_Table.slots[i]);
  MemoryManager::Free(s_Table.slots);
  s_Table.slots = nullptr;
  s_Table.count = 0;
}

void Log(const char* what, const CGLTexture* t) {
  // Level 0 leaves before the group lookup, which searches through the groups' lists. A tableSlot
  // of -1 means the texture has no id to report.
  if (s_Table.debugLevel == 0 || !t || t->tableSlot == -1) return;
  if (const TextureGroup* group = TextureGroup_FindByTexture(t->tableSlot)) {
    g_pReleaseConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                              group->name ? group->name : "", t->tableSlot, t->width, t->height);
  } else if (s_Table.debugLevel > 1) {
    g_pReleaseConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                              t->tableSlot, t->width, t->height);
  }
}

}  // namespace

bool g_SurfaceDepthDisable = false;

void Texture_InstallDevice(const TextureDevice& device) { s_Device = device; }
const TextureDevice& Texture_Device() { return s_Device; }

int32_t TextureTable_FindFreeSlot() {
  for (int32_t i = 0; i < s_Table.count; ++i)
    if (!s_Table.slots[i]->valid) return i;
  // Grows by one pointer, and the old count becomes the id: with slots 0 to 2 in use, the array
  // gets four entries, the answer is 3 and the count becomes 4.
  s_Table.slots = (TextureSlot**)MemoryManager::Realloc(
      s_Table.slots, (uint64_t)(s_Table.count + 1) * sizeof(TextureSlot*), "Files/Graphics/Graphics_Texture.cpp",
      __LINE__);
  auto* slot = (TextureSlot*)MemoryManager::Alloc(sizeof(TextureSlot), "Files/Graphics/Graphics_Texture.cpp",
                                                  __LINE__, true);
  s_Table.slots[s_Table.count] = slot;
  return s_Table.count++;
}

int32_t TextureTable_CreateRenderTarget(int width, int height, bool renderTarget, uint32_t extraFlags,
                                        int formatKind) {
  const int32_t id = TextureTable_FindFreeSlot();
  int flags = 0;
  if (renderTarget) {
    // With extraFlags 1 this gives 8 + 2 = 10, and 14 once the depth/stencil bit is added. A plain
    // pixel buffer ignores extraFlags and passes 0.
    flags = (int)(extraFlags << kExtraFlagsShift) + kRenderTargetBit;
    if (!g_SurfaceDepthDisable) flags += kDepthStencilBit;
  }
  const int format = formatKind == kSurfaceFormat12   ? kTextureFormat12
                     : formatKind == kSurfaceFormat13 ? kTextureFormat13
                                                      : (int)TEXKIND_RGBA8;
  CGLTexture* texture = s_Device.createBlank(width, height, 1, flags, format);
  // The slot is taken even without a texture, so the caller gets a valid id that keeps the
  // requested size and has scales of 0.
  if (!texture) return Occupy(id, nullptr, width, height, 0, 0);  // no device
  return Occupy(id, texture, width, height, texture->width, texture->height);
}

int32_t TextureTable_CreateFromPixels(int width, int height, const void* data, int size) {
  const int32_t id = TextureTable_FindFreeSlot();
  GRTextureInfo info;
  CGLTexture* texture;
  // The byte count alone decides: for 16 x 16, exactly 1024 bytes are raw pixels and any other
  // size goes to the decoder. The 64-bit product keeps large dimensions from wrapping.
  if ((int64_t)size == (int64_t)width * height * 4)
    texture = s_Device.createFromPixels((const uint8_t*)data, width, height, &info);
  else
    texture = s_Device.createFromData(data, size, &info, TEXKIND_RGBA8, false);
  return Occupy(id, texture, width, height, info.width, info.height);
}

int32_t TextureTable_CreateFromImageData(const uint8_t* data, uint32_t sizeBound, bool flag) {
  const int32_t id = TextureTable_FindFreeSlot();
  GRTextureInfo info;
  // The device takes a signed size, so a larger bound is capped instead of turning negative.
  const int size = sizeBound > (uint32_t)INT32_MAX ? INT32_MAX : (int)sizeBound;
  CGLTexture* texture = s_Device.createFromData(data, size, &info, TEXKIND_RGBA8, flag);
  return Occupy(id, texture, info.width, info.height, info.width, info.height);
}

int32_t TextureTable_CreateFromEncoded(const void* data, int size) {
  // A negative size becomes 0 here; cast directly it would be a huge unsigned bound.
  return TextureTable_CreateFromImageData((const uint8_t*)data, size > 0 ? (uint32_t)size : 0, false);
}

// The given size is recorded for both the image and the GPU texture. From here on
// TextureTable_Free releases the texture through the device.
int32_t TextureTable_AddTexture(CGLTexture* texture, int width, int height) {
  return Occupy(TextureTable_FindFreeSlot(), texture, width, height, width, height);
}

int32_t TextureTable_CreateFromBitmap(const CBitmap32* bitmap) {
  if (!bitmap) return -1;
  const Bitmap32Data data = bitmap->GetData();
  return TextureTable_CreateFromPixels(bitmap->GetWidth(), bitmap->GetHeight(), data.pixels, data.byteSize);
}

int32_t TextureTable_CreateFromAlpha(int width, int height, const uint8_t* alpha) {
  if (width <= 0 || height <= 0 || !alpha) return -1;
  const uint64_t pixels = (uint64_t)width * height;
  auto* rgba = (uint32_t*)MemoryManager::Alloc(pixels * 4, "Files/Graphics/Graphics_Texture.cpp", __LINE__, false);
  // Alpha goes in the top byte, which is last in little-endian memory: 0x80 gives 0x80FFFFFF,
  // stored as FF FF FF 80.
  for (uint64_t i = 0; i < pixels; ++i) rgba[i] = (uint32_t)alpha[i] << 24 | 0x00FFFFFFu;
  const int32_t id = TextureTable_CreateRenderTarget(width, height, false, 0, kAlphaFormatKind);
  TextureSlot* slot = s_Table.slots[id];
  if (!s_Device.updatePixels(slot->texture, slot->width, slot->height, (const uint8_t*)rgba)) {
    // Gives the slot back, so the failed id can be handed out again; the temporary pixels are
    // freed on both paths.
    TextureTable_Free(id);
    MemoryManager::Free(rgba);
    return -1;
  }
  MemoryManager::Free(rgba);
  return id;
}

void TextureTable_UpdateFromBitmap(int32_t id, const CBitmap32* bitmap) {
  TextureSlot* slot = TextureTable_GetSlot(id);
  if (!slot || !bitmap || !bitmap->IsValid()) return;
  // The bitmap may be smaller than the slot: only its own rows are read.
  s_Device.updatePixels(slot->texture, bitmap->GetWidth(), bitmap->GetHeight(), (const uint8_t*)bitmap->GetData().pixels);
}

void TextureTable_SetMipLevels(int32_t id, int32_t count) {
  CGLTexture* texture = TextureTable_GetGPUTexture(id);
  if (!texture) return;
  texture->creationValue = (uint32_t)count;
  texture->flags |= TEXFLAG_WANTS_MIPS;
}

// The range test must come before the slot is read. The other lookups rely on this check for
// negative, too large and freed ids.
bool TextureTable_IsValid(int32_t id) { return id >= 0 && id < s_Table.count && s_Table.slots[id]->valid == 1; }

TextureSlot* TextureTable_GetSlot(int32_t id) { return TextureTable_IsValid(id) ? s_Table.slots[id] : nullptr; }

CGLTexture* TextureTable_GetGPUTexture(int32_t id) {
  return TextureTable_IsValid(id) ? s_Table.slots[id]->texture : nullptr;
}

float TextureTable_GetUScale(int32_t id) {
  const TextureSlot* slot = TextureTable_GetSlot(id);
  // An image 100 pixels wide on a GPU texture of 128 gives 100 / 128 = 0.78125. A slot without a
  // GPU texture gives 0.
  return slot ? slot->width * slot->uScale : 1.0f;
}

float TextureTable_GetVScale(int32_t id) {
  const TextureSlot* slot = TextureTable_GetSlot(id);
  return slot ? slot->height * slot->vScale : 1.0f;
}

void TextureTable_Preload(int32_t) {}
void TextureTable_SetPriority(int32_t, int32_t) {}

int32_t TextureTable_Count() { return s_Table.count; }

void TextureTable_Free(int32_t id) {
  TextureSlot* slot = TextureTable_GetSlot(id);
  if (!slot) return;
  // The record itself stays in the array so that other ids keep their index. Freeing the same id
  // again does nothing until a new texture takes the slot.
  s_Device.free(slot->texture);
  slot->texture = nullptr;
  slot->valid = 0;
}

void TextureTable_Clear() { FreeSlots(); }

void Texture_Shutdown() {
  // The textures go first, because freeing them needs the slots that FreeSlots then destroys.
  for (int32_t i = 0; i < s_Table.count; ++i) TextureTable_Free(i);
  FreeSlots();
  s_Table.globalScale = 1;
  TextureGroup_FreeAll();
  EmbeddedImage_FreeAll();
  TextureHandle_ClearEntries();
}

void Texture_FlushAll(bool all) {
  // Walks the device's own list, not the table. The next link is read after the release, so
  // releaseGL must leave the record in the list.
  for (CGLTexture* t = s_Device.list(); t; t = t->next)
    if (all || !(t->flags & TEXFLAG_KEEP_ON_FLUSH)) s_Device.releaseGL(t);
}

TextureSlot* TexturePage_GetSlot(const TexturePageEntry* entry) {
  return entry ? TextureTable_GetSlot(entry->page) : nullptr;
}

const double kWholeTextureUVs[kTextureUVCount] = {0, 0, 1, 1, 0, 0, 1, 1};

bool TexturePage_GetUVs(const TexturePageEntry* e, double out[kTextureUVCount]) {
  const TextureSlot* slot = TexturePage_GetSlot(e);
  if (!slot) return false;
  // Divided by the size, not multiplied by the drawing's float reciprocal: the right edge of an
  // image that fills its page is 1, and 4 of 12 pixels is the double nearest 1/3.
  auto share = [](int32_t pixels, int32_t size) { return size > 0 ? (double)pixels / size : 0.0; };
  // With sourceX 32, targetWidth 64 and a GPU width of 256, the left and right edges are 0.125 and
  // 0.375.
  out[0] = share(e->sourceX, slot->gpuWidth);
  out[1] = share(e->sourceY, slot->gpuHeight);
  out[2] = share(e->sourceX + e->targetWidth, slot->gpuWidth);
  out[3] = share(e->sourceY + e->targetHeight, slot->gpuHeight);
  out[4] = e->targetX;
  out[5] = e->targetY;
  // A sourceWidth of 48 in a boundingWidth of 64 gives 0.75.
  out[6] = e->boundingWidth ? (double)e->sourceWidth / e->boundingWidth : 0.0;
  out[7] = e->boundingHeight ? (double)e->sourceHeight / e->boundingHeight : 0.0;
  return true;
}

bool TexturePage_FromImage(uint32_t offset, TexturePageEntry** out) {
  *out = nullptr;
  // Offset 0 is a success with a null entry, so callers must test the pointer as well as the
  // result.
  if (offset == 0) return true;
  // The entry is used in place through a struct pointer, so its alignment matters as much as its
  // range.
  if (offset % alignof(TexturePageEntry) != 0 || !GameData_HasRange(offset, sizeof(TexturePageEntry)))
    return GameFile_Fail("a texture page entry at %u lies outside the file", offset);
  *out = (TexturePageEntry*)(g_GameData.base + offset);
  return true;
}

void Texture_SetGlobalScale(int32_t scale) { s_Table.globalScale = scale; }
int32_t Texture_GetGlobalScale() { return s_Table.globalScale; }

void Texture_SetDebugLevel(int32_t level) { s_Table.debugLevel = level; }
int32_t Texture_GetDebugLevel() { return s_Table.debugLevel; }
void Texture_LogUnpacked(const CGLTexture* texture) { Log("unpacked", texture); }
void Texture_LogFlushed(const CGLTexture* texture) { Log("flushed", texture); }
