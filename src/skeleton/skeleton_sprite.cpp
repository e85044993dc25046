// Skeletal sprites: loading skeleton data and atlases from payloads and files, the atlas-page
// texture and file-reading hooks the runtime calls, and the queries on a sprite's skeleton.
#include "skeleton/skeleton_sprite.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "graphics/gl/gl_texture.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "skeleton/skeleton_scramble.h"
#include "skeleton/spine.h"
#include "texture/image_load.h"
#include "texture/png.h"
#include "texture/texture.h"

// Turns skeleton and atlas texts into a CSpineSpriteData record whose atlas pages carry texture
// ids. Each load ends in Build, which installs the hooks and lets the runtime call back for every
// page it meets. Embedded loads check the payload's lengths, fill s_Queue and unscramble the texts
// first; file loads leave the queue empty, which sends the page hook to the files. The queue, the
// last error and the release flag are shared by the whole module without a lock, so loads must not
// overlap. A load overwrites the record's pointers without disposing them, so a loaded record
// needs Free first.
bool g_SpineReleasePageTextures = false;

namespace {

// One embedded page image waiting for the atlas page that takes it.
struct QueuedPage {
  // Points into the caller's payload and is not owned, so the payload must stay in place until the
  // atlas is built.
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  int32_t width = 0, height = 0;
};

// The page images of the payload being loaded, handed out in order while its atlas is read;
// empty for loads from files, whose pages are read from the save area or the bundle.
// Pages whose image could not be read keep the atlas's size while it is read (its regions are
// checked against it), and have size 0 once it is built.
struct PageQueue {
  std::vector<QueuedPage> pages;
  size_t next = 0;
  // Borrowed pointers into the atlas being read; Build clears them before it returns.
  std::vector<spAtlasPage*> failed;
};

PageQueue s_Queue;
char s_LastError[kSpineErrorSize] = "";

constexpr size_t kPageRecordHeader = 12;  // width, height, byte length

// Assembles a little-endian word byte by byte, so p needs no alignment: 10 02 00 00 gives 0x210,
// or 528. The casts come before the shifts to keep the top byte out of a sign bit.
uint32_t ReadU32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// The runtime's opaque page pointer carries the texture id itself, not an address; PageId reverses
// the cast.
void* PageObject(int32_t id) { return (void*)(intptr_t)id; }
int32_t PageId(const spAtlasPage* page) { return (int32_t)(intptr_t)page->rendererObject; }

// An embedded page: its bytes decoded by the texture table when first drawn. Bytes that are
// no image the table reads give no texture.
bool CreateQueuedTexture(spAtlasPage* page) {
  const QueuedPage& q = s_Queue.pages[s_Queue.next];
  // Advances even if this image then fails, so later pages keep their own images. With two images,
  // pages 0, 1, 2 and 3 get images 0, 1, 1 and 1.
  if (s_Queue.next + 1 < s_Queue.pages.size()) ++s_Queue.next;  // the last image serves any further page
  if (q.length == 0) return false;
  const int32_t id = TextureTable_CreateFromPixels(0, 0, q.bytes, (int)q.length);
  // Asking for the GPU texture here shows whether the bytes were readable; a missing or empty
  // texture gives its table entry back and counts as a failed page.
  const CGLTexture* texture = TextureTable_GetGPUTexture(id);
  if (!texture || texture->width <= 0 || texture->height <= 0) {
    TextureTable_Free(id);
    return false;
  }
  page->rendererObject = PageObject(id);
  // The page takes the size recorded in the payload, not that of the decoded texture.
  page->width = q.width;
  page->height = q.height;
  return true;
}

bool CreateFileTexture(spAtlasPage* page, const char* path) {
  int size = 0;
  void* bytes = ImageLoad_ReadFile(path, &size);
  if (!bytes) return false;
  int w = 0, h = 0;
  uint8_t* pixels = PNG_DecodeRGBA(bytes, size, &w, &h, false);
  MemoryManager::Free(bytes);
  if (!pixels) return false;
  page->width = w;
  page->height = h;
  page->rendererObject = PageObject(TextureTable_CreateFromPixels(w, h, pixels, w * h * 4));
  PNG_FreeDecoded(pixels);
  return true;
}

void Spine_CreatePageTexture(spAtlasPage* page, const char* path) {
  // Cleared first, so a page whose image fails keeps id 0, which the dispose hook skips and
  // GetPageTexture returns.
  page->rendererObject = nullptr;
  const bool made = !s_Queue.pages.empty() ? CreateQueuedTexture(page) : CreateFileTexture(page, path);
  if (!made) s_Queue.failed.push_back(page);
}

void Spine_DisposePageTexture(spAtlasPage* page) {
  const int32_t id = PageId(page);
  // With the flag off, disposing a page leaves its table entry alive; Build and Free turn it on
  // just around the runtime calls that may dispose an atlas.
  if (id != 0 && g_SpineReleasePageTextures) TextureTable_Free(id);
}

// The runtime's own file reads go to the save area or the bundle as well.
char* Spine_ReadFile(const char* path, int32_t* length) {
  *length = 0;
  int size = 0;
  void* bytes = ImageLoad_ReadFile(path, &size);
  if (!bytes) return nullptr;
  // One extra byte holds a terminator that the reported length leaves out. The copy comes from
  // new[] while the file's bytes belong to MemoryManager, so the two must be freed differently.
  char* copy = new char[(size_t)size + 1];
  memcpy(copy, bytes, (size_t)size);
  copy[size] = 0;
  MemoryManager::Free(bytes);
  *length = size;
  return copy;
}

// The hooks are ours only while this module reads or disposes an atlas: the runtime's other
// users (its tests) find none installed.
class HookScope {
 public:
  HookScope() {
    spHooks hooks;
    hooks.createTexture = Spine_CreatePageTexture;
    hooks.disposeTexture = Spine_DisposePageTexture;
    hooks.readFile = Spine_ReadFile;
    spHooks_install(hooks);
  }
  // Puts back empty hooks, not the ones installed before, so scopes must not nest: the inner one
  // would leave the outer without hooks.
  ~HookScope() { spHooks_install(spHooks()); }
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;
};

// Atlas, reader and skeleton data from plain texts; a failure leaves the last error. Pages of
// an atlas the runtime refuses are disposed inside spAtlas_create: their textures go with them.
void Build(CSpineSpriteData* record, const char* atlasText, int32_t atlasLength, const char* folder,
           const char* jsonText) {
  HookScope hooks;
  g_SpineReleasePageTextures = true;
  s_Queue.failed.clear();
  record->atlas = spAtlas_create(atlasText, atlasLength, folder, nullptr);
  g_SpineReleasePageTextures = false;
  // Only a surviving atlas still owns the pages in the failed list; after a refusal those pointers
  // are dangling and must not be touched.
  if (record->atlas)
    for (spAtlasPage* page : s_Queue.failed) page->width = page->height = 0;
  s_Queue.failed.clear();
  if (!record->atlas) return Spine_SetLastError("%s", spAtlas_getError());
  record->json = spSkeletonJson_create(record->atlas);
  record->data = spSkeletonJson_readSkeletonData(record->json, jsonText);
  // The atlas and reader stay on the record after this failure, so it still needs Free, while
  // IsValid reports false.
  if (!record->data) Spine_SetLastError("%s", record->json->error.c_str());
}

// Unscrambles both texts into private, terminated copies and builds from them.
void BuildEmbedded(CSpineSpriteData* record, const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength) {
  // The strings supply the terminator the JSON reader relies on, since the payload's texts carry
  // only lengths. They last until Build returns.
  std::string json(jsonLength, '\0'), atlas(atlasLength, '\0');
  SpineText_Unscramble(texts, (uint8_t*)json.data(), jsonLength);
  SpineText_Unscramble(texts + jsonLength, (uint8_t*)atlas.data(), atlasLength);
  Build(record, atlas.c_str(), (int32_t)atlasLength, "", json.c_str());
}

// The need is 64-bit so that sums of 32-bit lengths from the payload can't wrap round and pass as
// small.
bool Fits(size_t available, uint64_t need) { return need <= available; }

void ForEachName(int32_t listId, const std::vector<const std::string*>& names) {
  CDS_List* list = DsList_Get(listId);
  if (!list) return;
  for (const std::string* name : names) {
    RValue v;
    RValue_SetString(&v, name->c_str());
    list->Add(&v);
    RValue_Release(&v);
  }
}

template <class T>
std::vector<const std::string*> NamesOf(const std::vector<T*>& items) {
  // Collects pointers, not copies, so the result is good only while the skeleton data lives.
  std::vector<const std::string*> names;
  for (const T* item : items) names.push_back(&item->name);
  return names;
}

}  // namespace

const char* Spine_LastError() { return s_LastError; }

void Spine_SetLastError(const char* format, ...) {
  // Formatting goes through a local buffer because Spine_ReportSpriteError passes s_LastError as
  // an argument; writing straight into it would overlap its own source. Longer text is cut to 1023
  // characters.
  char text[kSpineErrorSize];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  memcpy(s_LastError, text, sizeof text);
}

void Spine_ReportSpriteError(const char* spriteName) {
  static const char kLine[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
  // 77 marks, the newline and the terminator.
  static_assert(sizeof kLine == 77 + 2);
  Spine_SetLastError("Spine Error Detected: %s - %s\n", spriteName ? spriteName : "", s_LastError);
  g_pReleaseConsole->Output("%s%s", kLine, kLine);
  // Printed through "%s" because the text holds a sprite name, whose percent signs must not be
  // read as a format.
  g_pReleaseConsole->Output("%s", s_LastError);
  g_pReleaseConsole->Output("%s%s", kLine, kLine);
}

void Spine_AddSlotMap(int32_t listId, const char* name, const char* bone, const char* attachment) {
  CDS_List* list = DsList_Get(listId);
  // Tested before the map is created; otherwise a missing list would leave a map whose id nobody
  // holds.
  if (!list) return;
  const DsMapPair pairs[] = {{"name", 0, name}, {"bone", 0, bone}, {"attachment", 0, attachment}};
  RValue v;
  RValue_SetReal(&v, DsMap_CreateFromPairs(3, pairs));
  list->Add(&v);
}

void CSpineSpriteData::LoadEmbedded(const uint8_t* payload, size_t available, uint32_t jsonLength,
                                    uint32_t atlasLength, uint32_t textureLength, uint32_t width, uint32_t height) {
  *this = CSpineSpriteData();
  s_LastError[0] = 0;
  if (!Fits(available, (uint64_t)jsonLength + atlasLength + textureLength))
    return Spine_SetLastError("the skeletal payload runs past its sprite entry");
  // The image follows both texts directly. Its single queue entry serves every page the atlas
  // names.
  s_Queue.pages.assign(1, {payload + jsonLength + atlasLength, textureLength, (int32_t)width, (int32_t)height});
  s_Queue.next = 0;
  BuildEmbedded(this, payload, jsonLength, atlasLength);
  s_Queue.pages.clear();
}

void CSpineSpriteData::LoadEmbeddedPages(const uint8_t* payload, size_t available, uint32_t jsonLength,
                                         uint32_t atlasLength, uint32_t pageCount) {
  *this = CSpineSpriteData();
  s_LastError[0] = 0;
  // Offset of the next page record. With texts of 100 and 20 bytes, the first record starts at 120
  // and its image at 132; a 50-byte image puts the next record at 182.
  uint64_t at = (uint64_t)jsonLength + atlasLength;
  if (!Fits(available, at)) return Spine_SetLastError("the skeletal payload runs past its sprite entry");
  std::vector<QueuedPage> pages;
  for (uint32_t i = 0; i < pageCount; ++i) {
    // The header must fit before its length can be read, and the image is then checked with that
    // length.
    if (!Fits(available, at + kPageRecordHeader)) return Spine_SetLastError("skeletal page %u runs past its sprite entry", i);
    const uint8_t* record = payload + at;
    const uint32_t length = ReadU32(record + 8);
    if (!Fits(available, at + kPageRecordHeader + length))
      return Spine_SetLastError("skeletal page %u runs past its sprite entry", i);
    pages.push_back({record + kPageRecordHeader, length, (int32_t)ReadU32(record), (int32_t)ReadU32(record + 4)});
    at += kPageRecordHeader + length;
  }
  // The queue is filled only once every record has passed, so an early return leaves no stale
  // pages to be taken by a later file load.
  s_Queue.pages = std::move(pages);
  s_Queue.next = 0;
  BuildEmbedded(this, payload, jsonLength, atlasLength);
  s_Queue.pages.clear();
}

bool CSpineSpriteData::LoadFromJsonFile(const char* path) {
  if (!path) return false;
  const size_t n = strlen(path);
  size_t end = n, start = 0;
  // Scans backwards for the last dot and the last separator. For "a/b.c/hero.json" end becomes 10
  // and start 6, giving folder "a/b.c/" and base "hero"; the dot in the folder is never reached.
  for (size_t i = n; i > 0; --i) {
    const char c = path[i - 1];
    if (c == '/' || c == '\\') {
      start = i;
      break;
    }
    // Only the last dot counts: "hero.v2.json" keeps "hero.v2". The extension itself isn't
    // checked.
    if (c == '.' && end == n) end = i - 1;
  }
  const std::string folder(path, start), base(path + start, end - start);
  s_Queue.pages.clear();
  s_Queue.next = 0;
  return LoadFromFiles(base.c_str(), folder.c_str());
}

bool CSpineSpriteData::LoadFromFiles(const char* baseName, const char* folder) {
  *this = CSpineSpriteData();
  s_LastError[0] = 0;
  const std::string atlasName = std::string(folder) + baseName + ".atlas";
  const std::string jsonName = std::string(folder) + baseName + ".json";
  int atlasSize = 0, jsonSize = 0;
  char* atlasText = (char*)ImageLoad_ReadFile(atlasName.c_str(), &atlasSize);
  char* jsonText = (char*)ImageLoad_ReadFile(jsonName.c_str(), &jsonSize);
  bool loaded = false;
  // If either file can't be read, nothing is built and the result is false with an empty last
  // error.
  if (atlasText && jsonText) {
    Build(this, atlasText, atlasSize, folder, jsonText);
    // Tested apart from data, because the atlas can load even though the skeleton is refused.
    if (atlas) {
      if (const spAtlasRegion* r = atlas->regions)
        g_pReleaseConsole->Output("First region name: %s, x: %d, y: %d\n", r->name.c_str(), r->x, r->y);
      if (const spAtlasPage* p = atlas->pages)
        g_pReleaseConsole->Output("First page name: %s, size: %d, %d\n", p->name.c_str(), p->width, p->height);
    }
    if (data) {
      if (data->defaultSkin) g_pReleaseConsole->Output("Default skin name: %s\n", data->defaultSkin->name.c_str());
      loaded = true;
    } else {
      g_pReleaseConsole->Output("Error: %s\n", s_LastError);
    }
  }
  MemoryManager::Free(atlasText);
  MemoryManager::Free(jsonText);
  return loaded;
}

bool CSpineSpriteData::IsValid() const { return json && data && atlas; }

void CSpineSpriteData::Free() {
  spSkeletonData_dispose(data);
  spSkeletonJson_dispose(json);
  spSkeletonClipping_dispose(clipper);
  data = nullptr;
  json = nullptr;
  clipper = nullptr;
  // The hooks must be in place while the atlas is disposed, since the page textures are released
  // through them.
  HookScope hooks;
  g_SpineReleasePageTextures = true;
  spAtlas_dispose(atlas);
  g_SpineReleasePageTextures = false;
  atlas = nullptr;
}

int32_t CSpineSpriteData::CountAtlasPages() const {
  int32_t count = 0;
  for (const spAtlasPage* page = atlas ? atlas->pages : nullptr; page; page = page->next) ++count;
  return count;
}

int32_t CSpineSpriteData::GetPageTexture(int32_t n) const {
  const spAtlasPage* first = atlas ? atlas->pages : nullptr;
  if (!first) return -1;
  const spAtlasPage* page = first;
  // Running off the end leaves page null, which selects the first page below; for n <= 0 the loop
  // doesn't run at all.
  for (int32_t i = 0; i < n && page; ++i) page = page->next;
  return PageId(page ? page : first);
}

void CSpineSpriteData::ListAnimations(int32_t listId) const {
  // An unloaded record appends nothing.
  if (data) ForEachName(listId, NamesOf(data->animations));
}
void CSpineSpriteData::ListSkins(int32_t listId) const {
  if (data) ForEachName(listId, NamesOf(data->skins));
}
void CSpineSpriteData::ListBones(int32_t listId) const {
  if (data) ForEachName(listId, NamesOf(data->bones));
}
void CSpineSpriteData::ListSlots(int32_t listId) const {
  if (data) ForEachName(listId, NamesOf(data->slots));
}

void CSpineSpriteData::ListSlotData(int32_t listId) const {
  if (!data) return;
  for (const spSlotData* slot : data->slots)
    Spine_AddSlotMap(listId, slot->name.c_str(), slot->boneData ? slot->boneData->name.c_str() : "",
                     slot->hasAttachmentName ? slot->attachmentName.c_str() : "(none)");
}
