// The background record, its drawing and building, and the background table.
#include "sprite/background.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/gl/gl_texture.h"
#include "graphics/texture_quad.h"
#include "instance/object.h"
#include "io/http.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "runner/background_hooks.h"
#include "texture/bitmap.h"
#include "texture/bitmap32.h"
#include "texture/image.h"
#include "texture/image_load.h"
#include "texture/texture.h"
#include "texture/texture_handle.h"

namespace {

constexpr const char* kTableTag = "Files/Background/Background_Main";
constexpr const char* kRecordTag = "Files/Background/Background_Class";
constexpr const char* kUndefined = "<undefined>";
constexpr size_t kNewNameSize = 256;  // "__newbackground<index>" and its closing zero
// The substitute for an image the GPU cannot take.
constexpr uint32_t kOversizeColour = 0xFF0000FFu;

// Degrees as the emitters take them: the product first, in single precision.
float Radians(float degrees) { return degrees * 3.1415927f / 180.0f; }

struct BackgroundTable {
  CBackgroundResource** records = nullptr;  // null: an empty slot
  char** names = nullptr;                   // each its record's own copy; null with the record
  int32_t count = 0;                        // also the capacity of both lists
};

BackgroundTable s_Table;

void Table_Resize(int32_t count) {
  // Asks for at least one slot, so an emptied table still has a block and Realloc is not given a
  // size of 0.
  const uint64_t slots = (uint64_t)(count > 0 ? count : 1);
  s_Table.records = (CBackgroundResource**)MemoryManager::Realloc(s_Table.records, sizeof(CBackgroundResource*) * slots,
                                                                  kTableTag, __LINE__);
  s_Table.names = (char**)MemoryManager::Realloc(s_Table.names, sizeof(char*) * slots, kTableTag, __LINE__);
  // Runs only when the table grows. When it shrinks, the slots cut off must have been emptied
  // already, because nothing is freed here.
  for (int32_t i = s_Table.count; i < count; ++i) {
    s_Table.records[i] = nullptr;
    s_Table.names[i] = nullptr;
  }
  s_Table.count = count;
}

// The slot stays in the table, so the indexes of other backgrounds do not move when one is
// deleted.
void Slot_Empty(int32_t index) {
  delete s_Table.records[index];
  MemoryManager::Free(s_Table.names[index]);
  s_Table.records[index] = nullptr;
  s_Table.names[index] = nullptr;
}

// A fresh record named "__newbackground<index>" in an empty slot.
void Slot_Fill(int32_t index) {
  char name[kNewNameSize];
  snprintf(name, sizeof name, "__newbackground%d", index);
  s_Table.names[index] = String_Duplicate(name);
  s_Table.records[index] = new CBackgroundResource;
}

// Adds at the end even when earlier slots are empty. The lists may move in memory, but the records
// stay put because the table holds pointers to them.
int32_t Table_Append() {
  const int32_t index = s_Table.count;
  Table_Resize(index + 1);
  Slot_Fill(index);
  return index;
}

// A slot appended for a load that failed is taken back with everything in it.
void Table_DropLast() {
  Slot_Empty(s_Table.count - 1);
  Table_Resize(s_Table.count - 1);
}

// A memory-manager block freed on every way out (the JPEG decoder throws on bad data).
struct BlockGuard {
  void* block;
  ~BlockGuard() { MemoryManager::Free(block); }
};

}  // namespace

CBackgroundResource::~CBackgroundResource() { Clear(); }

// A page entry is either built here by BuildPageEntry or borrowed. A borrowed one is just let go,
// and an owned one leaves the handle table before its memory is freed.
void CBackgroundResource::FreeOwnedEntry() {
  if (ownsPageEntry && pageEntry) {
    TextureHandle_RemoveEntry(pageEntry);
    MemoryManager::Free(pageEntry);
  }
  pageEntry = nullptr;
  ownsPageEntry = false;
}

// Brings the record back to its empty state, flags included. The methods that build an image call
// it first and set their flags afterwards, or the flags would be lost.
void CBackgroundResource::Clear() {
  delete bitmap;
  bitmap = nullptr;
  FreeOwnedEntry();
  if (textureId >= 0) TextureTable_Free(textureId);
  textureId = -1;
  width = height = 0;
  transparent = smooth = preload = false;
  tileSet = BackgroundTileSet();
}

// The entry comes first, as in the drawing methods, and the plain texture id stands in without
// one. An empty record answers -1.
int64_t CBackgroundResource::GetTexture() const { return pageEntry ? TextureHandle_OfEntry(pageEntry) : textureId; }

void CBackgroundResource::Draw(float x, float y) {
  if (pageEntry)
    PageQuad_Draw(pageEntry, x, y);
  else
    TexQuad_Draw(textureId, x, y);
}

void CBackgroundResource::DrawExt(uint32_t colour, float x, float y, float xscale, float yscale, float angle,
                                  float alpha) {
  if (pageEntry)
    PageQuad_DrawExt(pageEntry, colour, 0, 0, x, y, xscale, yscale, Radians(angle), alpha);
  else
    TexQuad_DrawExt(textureId, colour, 0, 0, x, y, xscale, yscale, Radians(angle), alpha);
}

void CBackgroundResource::DrawStretched(uint32_t colour, float x, float y, float w, float h, float alpha) {
  // Besides skipping empty areas, this keeps the divisions below from a zero size. A background 64
  // wide drawn at w 128 gets an xscale of 2.
  if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return;
  DrawExt(colour, x, y, w / (float)width, h / (float)height, 0, alpha);
}

void CBackgroundResource::DrawPart(uint32_t colour, float left, float top, float w, float h, float x, float y,
                                   float xscale, float yscale, float alpha) {
  if (pageEntry)
    PageQuad_DrawPart(pageEntry, colour, left, top, w, h, x, y, xscale, yscale, 0, alpha);
  else
    TexQuad_DrawPart(textureId, colour, left, top, w, h, x, y, xscale, yscale, 0, alpha);
}

void CBackgroundResource::DrawGeneral(uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4,
                                      float left, float top, float w, float h, float x, float y, float xscale,
                                      float yscale, float angle, float alpha) {
  if (pageEntry)
    PageQuad_DrawGeneral(pageEntry, colour1, colour2, colour3, colour4, left, top, w, h, x, y, xscale, yscale,
                         Radians(angle), alpha);
  else
    TexQuad_DrawGeneral(textureId, colour1, colour2, colour3, colour4, left, top, w, h, x, y, xscale, yscale,
                        Radians(angle), alpha);
}

void CBackgroundResource::DrawTiled(bool htiled, bool vtiled, uint32_t colour, float x, float y, float xscale,
                                    float yscale, float viewLeft, float viewTop, float viewWidth, float viewHeight,
                                    float alpha) {
  if (pageEntry)
    PageQuad_DrawTiled(pageEntry, htiled, vtiled, colour, 0, 0, x, y, xscale, yscale, viewLeft, viewTop, viewWidth,
                       viewHeight, alpha);
  else
    TexQuad_DrawTiled(textureId, htiled, vtiled, colour, 0, 0, x, y, xscale, yscale, viewLeft, viewTop, viewWidth,
                      viewHeight, alpha);
}

// The caller keeps ownership of image. It is read here, and CreateFromPixels deletes its own after
// the call.
void CBackgroundResource::CreateFromImage(IBitmap* image, const BackgroundImageFlags& flags) {
  Clear();
  transparent = flags.removeBack;
  smooth = flags.smooth;
  preload = flags.preload;
  width = image->GetWidth();
  height = image->GetHeight();
  // 0 until the device has been probed: no limit is known yet.
  const int limit = GetMaxTextureSize();
  TBitmap* substitute = nullptr;
  // An image over the limit is replaced by a plain one, not scaled down. With a limit of 4096, one
  // of 5000 by 300 becomes 4096 by 300 in a single colour.
  if (limit > 0 && (width > limit || height > limit)) {
    g_pReleaseConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                              limit);
    width = std::min(width, limit);
    height = std::min(height, limit);
    // The CBitmap32 lasts only for this statement. The TBitmap it returns is separate and is
    // deleted once the record's bitmap has been made from it.
    substitute = CBitmap32(width, height, kOversizeColour).ToBitmap();
    image = substitute;
  }
  bitmap = new CBitmap32(image, flags.removeBack, flags.smooth, flags.keepAlpha);
  delete substitute;
  // The texture comes first because the page entry records its id.
  RebuildTexture();
  BuildPageEntry();
}

bool CBackgroundResource::LoadFromFile(const char* path, const BackgroundImageFlags& flags) {
  int size = 0;
  void* bytes = ImageLoad_ReadFile(path, &size);
  if (!bytes) return false;
  // Frees the file's bytes on return and also when decoding throws.
  BlockGuard guard{bytes};
  return DecodeAndCreate(path, bytes, size, flags);
}

bool CBackgroundResource::DecodeAndCreate(const char* name, const void* bytes, int size,
                                          const BackgroundImageFlags& flags) {
  int w = 0, h = 0;
  // If the decoder throws, the record still has its old image, since nothing has been cleared yet.
  // If it returns null, the call below empties the record and answers false.
  BlockGuard pixels{ImageLoad_Decode(Image_KindOf(bytes, size), bytes, size, &w, &h)};
  const bool made = CreateFromPixels(pixels.block, w, h, flags);
  if (!made) g_pReleaseConsole->Output("Failed to decode background data in %s\n", name ? name : "");
  return made;
}

bool CBackgroundResource::CreateFromPixels(const void* pixels, int w, int h, const BackgroundImageFlags& flags) {
  BitmapLoader* loader = pixels ? BitmapLoader_FromPixels(pixels, w, h) : nullptr;
  IBitmap* image = loader ? loader->GetBitmap(0) : nullptr;
  // Pixels that give no image leave the record cleared, not with its previous picture.
  if (image) CreateFromImage(image, flags);
  else Clear();
  delete image;
  delete loader;
  return image != nullptr;
}

void CBackgroundResource::CreateColour(int32_t w, int32_t h, uint32_t colour, bool preloadIt) {
  // Also sets transparent and smooth to false, and they stay so for a plain colour.
  Clear();
  width = w;
  height = h;
  preload = preloadIt;
  bitmap = new CBitmap32(w, h, colour);
  RebuildTexture();
  BuildPageEntry();
}

void CBackgroundResource::CreateGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind,
                                         bool preloadIt) {
  Clear();
  width = w;
  height = h;
  preload = preloadIt;
  bitmap = new CBitmap32(w, h, colour1, colour2, kind);
  RebuildTexture();
  BuildPageEntry();
}

// Makes the texture again from the bitmap, or leaves -1 without a valid one. An owned page entry
// still holds the old id after this, so BuildPageEntry has to follow.
void CBackgroundResource::RebuildTexture() {
  if (textureId >= 0) TextureTable_Free(textureId);
  textureId = bitmap && bitmap->IsValid() ? TextureTable_CreateFromBitmap(bitmap) : -1;
  if (preload && textureId >= 0) TextureTable_Preload(textureId);
}

void CBackgroundResource::BuildPageEntry() {
  // A borrowed entry already says where the image lies and is left in place, so calling this on
  // such a record does nothing.
  if (pageEntry && !ownsPageEntry) return;
  FreeOwnedEntry();
  if (!bitmap || !bitmap->IsValid()) return;
  auto* e = (TexturePageEntry*)MemoryManager::Alloc(sizeof(TexturePageEntry), kRecordTag, __LINE__, true);
  // The entry covers the whole bitmap at its natural size: source, target and bounding sizes are
  // equal, each held in 16 bits.
  e->sourceWidth = e->targetWidth = e->boundingWidth = (int16_t)bitmap->GetWidth();
  e->sourceHeight = e->targetHeight = e->boundingHeight = (int16_t)bitmap->GetHeight();
  e->page = (int16_t)textureId;
  pageEntry = e;
  // Marks the entry for FreeOwnedEntry, which must free this one but not a borrowed one.
  ownsPageEntry = true;
  TextureHandle_AddEntry(e);
}

void CBackgroundResource::Assign(const CBackgroundResource& source) {
  if (&source == this) return;  // releasing first would lose the image
  Clear();
  width = source.width;
  height = source.height;
  transparent = source.transparent;
  smooth = source.smooth;
  preload = source.preload;
  // A borrowed entry can be shared as a pointer. An owned one is freed along with the source, so
  // the last line builds a new one for this record.
  if (source.pageEntry && !source.ownsPageEntry) pageEntry = source.pageEntry;
  // A bitmap of its own, so that a later change of alpha in one record does not reach the other.
  if (source.bitmap) bitmap = new CBitmap32(*source.bitmap);
  RebuildTexture();
  if (!source.pageEntry || source.ownsPageEntry) BuildPageEntry();
}

bool CBackgroundResource::MakeBitmapFromTexture() {
  // Works only for a record drawn from a page entry and without a bitmap. In any other case it
  // answers false and changes nothing.
  if (bitmap || !pageEntry) return false;
  const TexturePageEntry e = *pageEntry;
  const TextureSlot* slot = TexturePage_GetSlot(pageEntry);
  if (!slot || !slot->texture) return false;
  BlockGuard read{ReadTexturePixels(slot->texture, e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight)};
  if (!read.block) return false;
  // The page's scale: 2 for a page stored at half size; a smaller target than source counts as 1.
  int d = e.sourceWidth > 0 ? e.targetWidth / e.sourceWidth : 1;
  if (d < 1) d = 1;
  const int w = e.boundingWidth / d, h = e.boundingHeight / d;
  if (w <= 0 || h <= 0) return false;
  BlockGuard image{MemoryManager::Alloc((uint64_t)w * (uint64_t)h * 4, kRecordTag, __LINE__, true)};
  // The stored pixels at their place in the untrimmed image, clipped to it.
  const int x0 = e.targetX / d, y0 = e.targetY / d;
  // Rows above or below the image are skipped: with y0 at -3 copying starts at row 3.
  for (int y = std::max(0, -y0); y < e.sourceHeight && y0 + y < h; ++y) {
    // The same clipping for columns. With w 100, x0 90 and a source 20 wide, columns 0 to 9 are
    // copied and the rest falls outside.
    const int first = std::max(0, -x0), last = std::min<int>(e.sourceWidth, w - x0);
    // The column range is the same in every row, so an empty one means there is nothing to copy at
    // all.
    if (first >= last) break;
    memcpy((uint8_t*)image.block + ((int64_t)(y0 + y) * w + x0 + first) * 4,
           (const uint8_t*)read.block + ((int64_t)y * e.sourceWidth + first) * 4, (size_t)(last - first) * 4);
  }
  BitmapLoader* loader = BitmapLoader_FromPixels(image.block, w, h);
  IBitmap* source = loader ? loader->GetBitmap(0) : nullptr;
  if (source) bitmap = new CBitmap32(source, false, false, true);
  delete source;
  delete loader;
  if (!bitmap) return false;
  // Lets go of the borrowed entry, because BuildPageEntry would otherwise return early and the
  // record would go on drawing from the old page.
  if (!ownsPageEntry) pageEntry = nullptr;
  RebuildTexture();
  BuildPageEntry();
  if (pageEntry) {
    // The new entry has the stored size, so the drawn size is put back. With w 100 and d 2 the
    // source stays 100 and the target becomes 200, as large as before.
    pageEntry->targetWidth = pageEntry->boundingWidth = (int16_t)(w * d);
    pageEntry->targetHeight = pageEntry->boundingHeight = (int16_t)(h * d);
  }
  return true;
}

void CBackgroundResource::SetAlphaFrom(const CBackgroundResource& other) {
  // Alpha is copied between bitmaps, and a record drawn from a page may have none.
  // BackgroundTable_Duplicate tries to make one through MakeBitmapFromTexture.
  if (!bitmap || !other.bitmap) {
    g_pReleaseConsole->Output("Both bitmaps need to be duplicated first\n");
    return;
  }
  bitmap->AlphaFromBitmap(other.bitmap);
  RebuildTexture();
  BuildPageEntry();
}

TBitmap* CBackgroundResource::GetBitmap24() const { return bitmap ? bitmap->ToBitmap24() : nullptr; }

void BackgroundTable_Clear() {
  for (int32_t i = 0; i < s_Table.count; ++i) Slot_Empty(i);
  MemoryManager::Free(s_Table.records);
  MemoryManager::Free(s_Table.names);
  // Back to null lists and a count of 0, the state Table_Resize can start from again.
  s_Table = BackgroundTable();
}

void BackgroundTable_Reset(int32_t slots) {
  BackgroundTable_Clear();
  if (slots > 0) Table_Resize(slots);
}

// Takes over the record in every case: an index out of range deletes it, as the table does not
// grow here. It must not be the record already in that slot, which is deleted first.
void BackgroundTable_Put(int32_t index, CBackgroundResource* record, const char* name) {
  if (index < 0 || index >= s_Table.count) {
    delete record;
    return;
  }
  Slot_Empty(index);
  s_Table.records[index] = record;
  s_Table.names[index] = String_Duplicate(name ? name : "");
}

void Background_InitTextures() {
  for (int32_t i = 0; i < s_Table.count; ++i)
    if (CBackgroundResource* record = s_Table.records[i]) {
      // The two calls go in this order so that an owned entry gets the new texture id. A record
      // without a bitmap ends with texture -1 but keeps a borrowed entry.
      record->RebuildTexture();
      record->BuildPageEntry();
    }
}

int32_t BackgroundTable_Count() { return s_Table.count; }
bool BackgroundTable_Has(int32_t index) { return BackgroundTable_Get(index) != nullptr; }

CBackgroundResource* BackgroundTable_Get(int32_t index) {
  // Gives null both for an index out of range and for an empty slot, so callers need one test for
  // the two.
  return index >= 0 && index < s_Table.count ? s_Table.records[index] : nullptr;
}

namespace {

bool SizeOf(int32_t index, int32_t* width, int32_t* height) {
  const CBackgroundResource* background = BackgroundTable_Get(index);
  // Both outputs are left unwritten when there is no background.
  if (!background) return false;
  *width = background->width;
  *height = background->height;
  return true;
}

// Installed before main, beside the table: whenever a background can exist, rooms reach it.
[[maybe_unused]] const bool s_RoomHooksSet = (Runner_SetBackgroundHooks({.size = SizeOf}), true);

}  // namespace

// The text belongs to the table and lasts until the slot is emptied or overwritten, so a caller
// that needs it longer must copy it.
const char* BackgroundTable_NameOf(int32_t index) {
  return BackgroundTable_Has(index) ? s_Table.names[index] : kUndefined;
}

int32_t BackgroundTable_IndexOf(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < s_Table.count; ++i)
    if (s_Table.records[i] && strcmp(s_Table.names[i], name) == 0) return i;
  return -1;
}

void Background_FreeAll() { BackgroundTable_Clear(); }

int32_t BackgroundTable_AddEmpty() { return Table_Append(); }

namespace {

// What a URL request remembers until its bytes arrive.
struct UrlLoad {
  // An index and not a pointer, because the record may be deleted while the request runs. It is
  // looked up again when the bytes arrive.
  int32_t index;
  BackgroundImageFlags flags;
};

// The event map is delivered whatever arrived; the bytes go into the slot only when it still
// holds a record.
int Background_HttpDone(HTTP_REQ_CONTEXT* request, void* userData, int* outMap) {
  const UrlLoad& load = *static_cast<const UrlLoad*>(userData);
  const bool arrived = request->m_length > 0;
  *outMap = ImageLoad_EventMap(request, load.index, arrived ? 0 : -1);
  // Stricter than the event map, which counts any bytes as arrived. The body of an error page is
  // reported there but is not decoded into the record.
  if (request->m_status == 200 && arrived)
    if (CBackgroundResource* record = BackgroundTable_Get(load.index))
      record->DecodeAndCreate(request->m_url, request->m_data, request->m_length, load.flags);
  return EVENT_OTHER_ASYNC_IMAGE;
}

void Background_HttpCleanup(HTTP_REQ_CONTEXT* request) {
  // The request's UrlLoad, made in StartUrlLoad, is deleted here and not in Background_HttpDone.
  delete static_cast<UrlLoad*>(request->m_userData);
  request->m_userData = nullptr;
}

void StartUrlLoad(int32_t index, const char* url, const BackgroundImageFlags& flags) {
  Http_EnableLog();
  HttpGet(url, Background_HttpDone, Background_HttpCleanup, new UrlLoad{index, flags});
}

// The alpha forms take paths only: a URL is then a file name like any other.
int32_t AddFrom(const char* source, const BackgroundImageFlags& flags, bool urls) {
  if (!source) return -1;
  if (urls && String_IsUrl(source)) {
    // The index is handed out at once with an empty record behind it, which is filled if the
    // download succeeds.
    const int32_t index = Table_Append();
    StartUrlLoad(index, source, flags);
    return index;
  }
  // Tested before a slot is added, so a missing file leaves the table as it was.
  if (!ImageLoad_FileExists(source)) return -1;
  const int32_t index = Table_Append();
  if (s_Table.records[index]->LoadFromFile(source, flags)) return index;
  // The new slot is still the last one here, which is what Table_DropLast removes.
  Table_DropLast();
  return -1;
}

// A URL answers false at once: the record changes when the bytes arrive.
bool ReplaceFrom(int32_t index, const char* source, const BackgroundImageFlags& flags, bool urls) {
  if (index < 0 || index >= s_Table.count || !source) return false;
  // An empty slot within the table can be replaced too. Its new record stays even if the load
  // below fails.
  if (!s_Table.records[index]) Slot_Fill(index);
  if (urls && String_IsUrl(source)) {
    StartUrlLoad(index, source, flags);
    return false;
  }
  // A missing file leaves the old image in place, while a file that decodes to nothing clears it.
  return ImageLoad_FileExists(source) && s_Table.records[index]->LoadFromFile(source, flags);
}

BackgroundImageFlags FileFlags(bool removeBack, bool smooth, bool preload) {
  // The last value is the opposite of removeBack, so a plain load asks for one or the other. The
  // alpha forms below set both.
  return {removeBack, smooth, preload, !removeBack};
}

BackgroundImageFlags AlphaFlags(bool preload) { return {true, false, preload, true}; }

}  // namespace

int32_t BackgroundTable_Add(const char* path, bool removeBack, bool smooth, bool preload) {
  return AddFrom(path, FileFlags(removeBack, smooth, preload), true);
}

bool BackgroundTable_Replace(int32_t index, const char* path, bool removeBack, bool smooth, bool preload) {
  return ReplaceFrom(index, path, FileFlags(removeBack, smooth, preload), true);
}

int32_t BackgroundTable_AddAlpha(const char* path, bool preload) { return AddFrom(path, AlphaFlags(preload), false); }

bool BackgroundTable_ReplaceAlpha(int32_t index, const char* path, bool preload) {
  return ReplaceFrom(index, path, AlphaFlags(preload), false);
}

bool BackgroundTable_Delete(int32_t index) {
  if (!BackgroundTable_Has(index)) return false;
  Slot_Empty(index);
  return true;
}

int32_t BackgroundTable_Duplicate(int32_t index) {
  if (!BackgroundTable_Has(index)) return -1;
  // The lists may move when the slot is added, so both records are fetched from the table by index
  // afterwards.
  const int32_t copy = Table_Append();
  s_Table.records[copy]->Assign(*s_Table.records[index]);
  // Gives a copy of a paged background pixels and an entry of its own. The answer is ignored
  // because false also means the copy already has a bitmap.
  s_Table.records[copy]->MakeBitmapFromTexture();
  return copy;
}

bool BackgroundTable_Assign(int32_t destination, int32_t source) {
  if (!BackgroundTable_Has(source) || destination < 0 || destination >= s_Table.count) return false;
  if (!s_Table.records[destination]) Slot_Fill(destination);
  // Unlike Duplicate this reads no pixels back, so a background on a borrowed page goes on sharing
  // that page's entry. Assigning a slot to itself changes nothing.
  s_Table.records[destination]->Assign(*s_Table.records[source]);
  return true;
}
