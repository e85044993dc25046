// The sprite table and the sprite side of the collision tests.
#include "sprite/sprite.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "ds/ds_list.h"
#include "instance/collision_tree.h"
#include "instance/instance.h"
#include "instance/object.h"
#include "io/http.h"
#include "platform/console.h"
#include "platform/hash_map.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/support.h"
#include "runner/collision_pass.h"
#include "sequence/sequence.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_sprite.h"
#include "texture/bitmap32.h"
#include "texture/image_load.h"
#include "texture/texture.h"
#include "texture/texture_group.h"
#include "texture/texture_handle.h"
#include "value/args.h"
#include "value/object_container.h"
#include "value/variables.h"

namespace {

using NameMap = CRobinHoodMap<const char*, int32_t, StringKeyTraits>;

// Indexed by sprite number; a null element is an empty slot, left by a deletion or by growth past
// the end. The array itself can move when it grows, the sprites it points to do not.
CSprite** s_Sprites = nullptr;
int32_t s_Count = 0;
NameMap* s_Names = nullptr;  // name text -> slot; keys are the sprites' own name copies

// The map is made on first use, so a lookup works before any sprite exists and again after
// SpriteTable_Clear has deleted it.
NameMap& Names() {
  if (!s_Names) s_Names = new NameMap(64);
  return *s_Names;
}

// The name leaves the map only when it still names this slot: a later sprite of the same name
// took the entry over.
void Sprite_Delete(CSprite* sprite, int32_t index) {
  if (!sprite) return;
  if (sprite->name) {
    int32_t* slot = Names().FindValue(sprite->name);
    if (slot && *slot == index) Names().Remove(sprite->name);
  }
  // The text is freed after the map lookup because the map's key may be this very copy. The
  // destructor does not free the name, so whoever deletes a sprite of the table has to do it.
  MemoryManager::Free((void*)sprite->name);
  delete sprite;
}

// Gives the sprite its own copy of the name and points the map at its slot; a null name becomes
// the empty string. The old name pointer is overwritten without being freed, so the sprite must
// not own a name yet. With two sprites of one name, the one named last is found.
void Sprite_Name(CSprite* sprite, int32_t index, const char* name) {
  sprite->name = String_Duplicate(name ? name : "");
  sprite->index = index;
  // A name taken over from another slot must be keyed by this sprite's copy: the other's goes
  // with it.
  Names().Remove(sprite->name);
  Names().Insert(sprite->name, index);
}

// Grows the table to count slots and never shrinks it; a smaller or equal count does nothing.
void Table_Grow(int32_t count) {
  if (count <= s_Count) return;
  s_Sprites = (CSprite**)MemoryManager::Realloc(s_Sprites, sizeof(CSprite*) * (uint64_t)count,
                                                "Files/Sprite/Sprite_Main", __LINE__);
  // Realloc leaves the new tail undefined, while lookups and deletions tell an empty slot by its
  // null.
  for (int32_t i = s_Count; i < count; ++i) s_Sprites[i] = nullptr;
  s_Count = count;
}

// An empty sprite named "__newsprite<index>" in an empty slot.
CSprite* Slot_Fill(int32_t index) {
  // The slot must be empty, since its pointer is overwritten without deleting anything. Free puts
  // the new sprite into the defined empty state, 1 x 1 with no frames.
  CSprite* sprite = new CSprite;
  sprite->Free();
  // The longest name is 11 characters of prefix, 10 digits and the terminator, 22 bytes in all.
  char name[32];
  snprintf(name, sizeof name, "__newsprite%d", index);
  Sprite_Name(sprite, index, name);
  s_Sprites[index] = sprite;
  return sprite;
}

// A slot appended for a load that failed is taken back with everything in it.
void Table_DropLast() {
  // Valid only while the failed sprite is still the last slot. The old index is passed before
  // s_Count drops, so that the name entry matches and is removed with the sprite.
  Sprite_Delete(s_Sprites[s_Count - 1], s_Count - 1);
  s_Sprites[--s_Count] = nullptr;
}

// After a reload the sprite answers to its slot and its name again.
void Sprite_Relink(CSprite* sprite, int32_t index) {
  sprite->index = index;
  // Removing by text also drops an entry that another slot has taken over, so a reloaded sprite
  // wins its name back.
  Names().Remove(sprite->name);
  Names().Insert(sprite->name, index);
}

// The extension is given with its dot and compared without regard to case. The last dot counts:
// "a.b.KXS" matches ".kxs", while a path whose last dot is in a folder name does not match.
bool HasExtension(const char* path, const char* extension) {
  const char* dot = strrchr(path, '.');
  return dot && strcasecmp(dot, extension) == 0;
}

// What a URL load remembers until its bytes arrive.
struct SpriteAddRequest {
  // The slot number is kept instead of a pointer, because the sprite can be deleted or replaced
  // while the request is under way.
  int32_t index;
  SpriteImageOptions options;
};

SpriteImageOptions LoadOptions(int32_t frames, bool precise, bool removeBack, bool smooth, bool preload,
                               int32_t originX, int32_t originY) {
  // The values are positional and must follow the field order of SpriteImageOptions; the last one
  // is derived, true exactly when removeBack is false.
  return {frames, precise, removeBack, smooth, preload, originX, originY, !removeBack};
}

// "status" is -1 when no byte arrived or the bytes did not decode: a game must not take such
// a sprite for loaded. An HTTP error or bytes that do not decode leave the sprite as it was.
int Sprite_Add(HTTP_REQ_CONTEXT* request, void* userData, int* outMap) {
  const SpriteAddRequest& load = *static_cast<const SpriteAddRequest*>(userData);
  bool failed = request->m_length <= 0;
  // Looked up again on arrival: if the slot has been emptied meanwhile, the bytes are not decoded,
  // but the event is still raised.
  CSprite* sprite = SpriteTable_Get(load.index);
  if (request->m_status == 200 && !failed && sprite) {
    const ImageKind kind = Image_KindOf(request->m_data, request->m_length);
    failed = !sprite->LoadFromData(kind, request->m_data, request->m_length, load.options);
    if (failed) g_pReleaseConsole->Output("Failed to decode data in Sprite_Add %s\n", request->m_url);
    Sprite_Relink(sprite, load.index);
    Instances_MarkSpriteChanged(load.index);
  }
  *outMap = ImageLoad_EventMap(request, load.index, failed ? -1 : 0);
  return EVENT_OTHER_ASYNC_IMAGE;
}

// Deletes the request record made by StartUrlLoad and clears the pointer so that nothing can reach
// it through the context afterwards.
void SpriteAddRequest_Free(HTTP_REQ_CONTEXT* request) {
  delete static_cast<SpriteAddRequest*>(request->m_userData);
  request->m_userData = nullptr;
}

// The new record is handed to the request together with SpriteAddRequest_Free, which deletes it;
// the caller keeps no pointer to it.
void StartUrlLoad(int32_t index, const char* url, const SpriteImageOptions& options) {
  Http_EnableLog();
  HttpGet(url, Sprite_Add, SpriteAddRequest_Free, new SpriteAddRequest{index, options});
}

}  // namespace

CSprite::~CSprite() { Free(); }

// Releases what the sprite holds and resets it to an empty sprite, leaving name and index alone.
// Pointers are nulled and counts zeroed as it goes, so a sprite emptied by Slot_Fill can be filled
// again and later pass through the destructor.
void CSprite::Free() {
  SetNineSlice(nullptr);
  FreeVectorData();
  DropPageEntries();
  for (int32_t i = 0; i < bitmapCount; ++i) delete bitmaps[i];
  // Has to come before textures is freed and textureCount is zeroed, as it walks that array to
  // give the textures back.
  FreeFrameTextures();
  MemoryManager::Free(bitmaps);
  MemoryManager::Free(textures);
  bitmaps = nullptr;
  textures = nullptr;
  bitmapCount = textureCount = frameCount = 0;
  if (skeletonData) {
    skeletonData->Free();
    delete skeletonData;
    skeletonData = nullptr;
  }
  // The sequence is a collected object: it is taken off the global roots and not deleted here.
  if (sequence) GlobalRoots_Remove(sequence);
  sequence = nullptr;
  bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
  transparent = true;
  smooth = false;
  preload = true;
  bboxMode = 0;
  precise = true;
  width = height = 1;
  originX = originY = 0;
  maxRadius = 0;
  FreeMasks();
  storedMasks = nullptr;
  maskCount = 0;
  kind = SPRITE_KIND_BITMAP;
}

// Returns the handle of a frame's page entry or the sprite's own texture, and -1 when there is
// none. Vector sprites have no frame texture.
int64_t CSprite::GetTexture(int32_t frame) const {
  if (kind == SPRITE_KIND_VECTOR || vector || frameCount <= 0) return -1;
  // The frame wraps in both directions: with 4 frames, 5 gives 1, and -1 leaves remainder -1,
  // which becomes 3.
  int32_t f = frame % frameCount;
  if (f < 0) f += frameCount;
  // Page entries take precedence over textures of its own; a missing entry gives -1 and does not
  // fall back to textures.
  if (pageEntries) return FrameEntry(f) ? TextureHandle_OfEntry(FrameEntry(f)) : -1;
  if (textures) return f < textureCount ? textures[f] : -1;
  return -1;
}

TexturePageEntry* CSprite::FrameEntry(int32_t f) const {
  // The array has one of two lengths: ownedEntryCount when BuildFrameEntries made it,
  // pageEntryCount when its entries are borrowed. The frame is not wrapped here; one outside the
  // range gives null.
  const int32_t held = ownsPageEntries ? ownedEntryCount : pageEntryCount;
  return pageEntries && f >= 0 && f < held ? pageEntries[f] : nullptr;
}

bool CSprite::StoredMaskPixel(int32_t mask, int32_t x, int32_t y) const {
  if (!storedMasks || mask < 0 || mask >= maskCount || x < 0 || x >= width || y < 0 || y >= height) return false;
  // One bit per pixel, leftmost pixel in the highest bit, rows padded to whole bytes. For width 10
  // and height 4, rows take 2 bytes; mask 1, row 2 starts at byte (1 * 4 + 2) * 2 = 12, and x = 9
  // tests bit 0x40 of the byte after it.
  uint64_t rowBytes = ((uint64_t)width + 7) / 8;
  const uint8_t* row = storedMasks + ((uint64_t)mask * (uint64_t)height + (uint64_t)y) * rowBytes;
  return (row[x / 8] & (0x80 >> (x & 7))) != 0;
}

// Freed entries become -1 while the array and its count stay, so a second call finds nothing to
// free.
void CSprite::FreeFrameTextures() {
  for (int32_t i = 0; i < textureCount; ++i)
    if (textures[i] >= 0) {
      TextureTable_Free(textures[i]);
      textures[i] = -1;
    }
}

// Frames from the game file are drawn from their pages; only frames kept as bitmaps get
// textures of their own.
void CSprite::CreateFrameTextures() {
  FreeFrameTextures();
  if (pageEntries && !ownsPageEntries) return;
  if (vector || kind != SPRITE_KIND_BITMAP) return;
  // At least one element is requested, so that a sprite without frames does not ask Realloc for
  // zero bytes.
  textures = (int32_t*)MemoryManager::Realloc(textures, sizeof(int32_t) * (uint64_t)(frameCount > 0 ? frameCount : 1),
                                              "Files/Sprite/Sprite_Class", __LINE__);
  textureCount = frameCount > 0 ? frameCount : 0;
  for (int32_t i = 0; i < textureCount; ++i) {
    // A frame without a bitmap keeps its place with -1, so texture numbers stay aligned with frame
    // numbers.
    textures[i] = i < bitmapCount ? TextureTable_CreateFromBitmap(bitmaps[i]) : -1;
    if (preload && textures[i] >= 0) TextureTable_Preload(textures[i]);
  }
}

// The array belongs to the sprite in either case, but the entries only when ownsPageEntries is
// set; borrowed ones are left alive.
void CSprite::DropPageEntries() {
  if (pageEntries && ownsPageEntries)
    for (int32_t i = 0; i < ownedEntryCount; ++i) {
      // The entry leaves the handle table before its memory is freed, otherwise a handle could
      // still lead to it.
      TextureHandle_RemoveEntry(pageEntries[i]);
      MemoryManager::Free(pageEntries[i]);
    }
  MemoryManager::Free(pageEntries);
  pageEntries = nullptr;
  pageEntryCount = ownedEntryCount = 0;
  ownsPageEntries = false;
}

// Makes one page entry per bitmap, each covering its whole texture at full size. Borrowed entries
// are kept untouched, while entries made earlier are dropped and rebuilt.
void CSprite::BuildFrameEntries() {
  if (pageEntries && !ownsPageEntries) return;
  DropPageEntries();
  if (bitmapCount <= 0) return;
  pageEntries = (TexturePageEntry**)MemoryManager::Alloc(sizeof(TexturePageEntry*) * (uint64_t)bitmapCount,
                                                         "Files/Sprite/Sprite_Class", __LINE__, true);
  for (int32_t i = 0; i < bitmapCount; ++i) {
    auto* e = (TexturePageEntry*)MemoryManager::Alloc(sizeof(TexturePageEntry), "Files/Sprite/Sprite_Class", __LINE__,
                                                      true);
    int16_t w = bitmaps[i] ? (int16_t)bitmaps[i]->GetWidth() : 0, h = bitmaps[i] ? (int16_t)bitmaps[i]->GetHeight() : 0;
    e->sourceWidth = e->targetWidth = e->boundingWidth = w;
    e->sourceHeight = e->targetHeight = e->boundingHeight = h;
    // Copies the texture number, so CreateFrameTextures must have run first; otherwise the entry
    // gets -1 or a number that is out of date.
    e->page = (int16_t)(i < textureCount ? textures[i] : -1);
    pageEntries[i] = e;
    TextureHandle_AddEntry(e);
  }
  ownsPageEntries = true;
  ownedEntryCount = bitmapCount;
}


// Puts a fresh sprite into the slot and deletes at once what was there, so pointers to the old
// sprite die. Defining index 7 in a table of 3 leaves slots 3 to 6 empty.
CSprite* SpriteTable_Define(int32_t index, const char* name) {
  if (index < 0) return nullptr;
  Table_Grow(index + 1);
  Sprite_Delete(s_Sprites[index], index);
  CSprite* sprite = new CSprite;
  Sprite_Name(sprite, index, name);
  s_Sprites[index] = sprite;
  return sprite;
}

int32_t SpriteTable_Count() { return s_Count; }

// Counts the filled slots, whereas SpriteTable_Count includes empty ones and serves as the upper
// bound for indexes.
int32_t SpriteTable_CountLive() {
  int32_t live = 0;
  for (int32_t i = 0; i < s_Count; ++i) live += s_Sprites[i] != nullptr;
  return live;
}

int32_t SpriteTable_IndexOf(const char* name) {
  if (!name) return -1;
  int32_t* slot = Names().FindValue(name);
  return slot ? *slot : -1;
}

// Always appends and does not look for holes, so a deleted sprite's number is not handed out again
// here.
int32_t SpriteTable_New() {
  int32_t index = s_Count;
  Table_Grow(index + 1);
  Slot_Fill(index);
  return index;
}

int32_t SpriteTable_Add(const char* name, int32_t frames, bool precise, bool removeBack, bool smooth, bool preload,
                        int32_t originX, int32_t originY) {
  if (!name) return -1;
  const SpriteImageOptions options = LoadOptions(frames, precise, removeBack, smooth, preload, originX, originY);
  const int32_t index = SpriteTable_New();
  // A URL returns its index at once with an empty sprite in the slot; Sprite_Add fills it when the
  // answer arrives.
  if (String_IsUrl(name)) {
    StartUrlLoad(index, name, options);
    return index;
  }
  CSprite* sprite = s_Sprites[index];
  // A missing file and a failed decode end the same way: the slot just appended is taken back and
  // -1 is returned.
  const bool loaded = ImageLoad_FileExists(name) && (HasExtension(name, ".kxs")
                                                         ? sprite->LoadVectorFromFile(name, originX, originY)
                                                         : sprite->LoadFromFile(name, options));
  if (!loaded) {
    Table_DropLast();
    return -1;
  }
  return index;
}

bool SpriteTable_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBack, bool smooth,
                         bool preload, int32_t originX, int32_t originY) {
  if (index < 0 || index >= s_Count || !name) return false;
  const SpriteImageOptions options = LoadOptions(frames, precise, removeBack, smooth, preload, originX, originY);
  if (String_IsUrl(name)) {
    // Sprite_Add decodes only into an existing sprite, so an empty slot is filled before the
    // request starts. The false below means "not loaded yet"; the outcome comes with the event.
    if (!s_Sprites[index]) Slot_Fill(index);
    StartUrlLoad(index, name, options);
    return false;
  }
  // Tested before the slot is filled, so a missing file leaves the slot as it was.
  if (!ImageLoad_FileExists(name)) return false;
  CSprite* sprite = s_Sprites[index] ? s_Sprites[index] : Slot_Fill(index);
  const bool loaded = sprite->LoadFromFile(name, options);
  Sprite_Relink(sprite, index);
  Instances_MarkSpriteChanged(index);
  return loaded;
}

int32_t SpriteTable_Duplicate(int32_t index) {
  const CSprite* source = SpriteTable_Get(index);
  if (!source) return -1;
  const int32_t copyIndex = SpriteTable_New();
  // Read after SpriteTable_New, which may have moved the array; source stays good because the
  // sprite objects do not move.
  CSprite* copy = s_Sprites[copyIndex];
  copy->CopyFrom(*source);
  if (copy->bitmapCount == 0 && copy->ReadFrameBitmaps()) {
    // Frames read from a page stored at a fraction of their size draw at their full size.
    const int32_t frames = std::min(copy->frameCount, copy->pageEntryCount);
    // The old entries hold the stored and drawn sizes needed below, and the rebuild is about to
    // drop them, so they are copied first.
    TexturePageEntry* saved = (TexturePageEntry*)MemoryManager::Alloc(
        sizeof(TexturePageEntry) * (uint64_t)std::max(frames, 1), "Files/Sprite/Sprite_Main", __LINE__, true);
    for (int32_t i = 0; i < frames; ++i) saved[i] = *copy->pageEntries[i];
    // Borrowed entries have to go, or the next two calls would return early. Entries of its own
    // are replaced by BuildFrameEntries itself.
    if (!copy->ownsPageEntries) copy->DropPageEntries();
    copy->CreateFrameTextures();
    copy->BuildFrameEntries();
    for (int32_t i = 0; i < std::min(frames, copy->ownedEntryCount); ++i) {
      // Skips an empty frame, which would otherwise divide by zero.
      if (saved[i].sourceWidth <= 0) continue;
      // A page never stores a frame larger than it is.
      const auto d = (int16_t)std::max(1.0f, truncf((float)saved[i].targetWidth / (float)saved[i].sourceWidth));
      TexturePageEntry* e = copy->pageEntries[i];
      e->targetWidth = (int16_t)(e->targetWidth * d);
      e->targetHeight = (int16_t)(e->targetHeight * d);
      e->boundingWidth = (int16_t)(e->boundingWidth * d);
      e->boundingHeight = (int16_t)(e->boundingHeight * d);
    }
    MemoryManager::Free(saved);
  }
  copy->index = copyIndex;
  return copyIndex;
}

// Copies over an existing slot, filling it first if empty, but does not grow the table. The index
// is set after the copy so that the sprite answers to its destination.
bool SpriteTable_Assign(int32_t destination, int32_t source) {
  const CSprite* from = SpriteTable_Get(source);
  if (!from || destination < 0 || destination >= s_Count) return false;
  CSprite* to = s_Sprites[destination] ? s_Sprites[destination] : Slot_Fill(destination);
  to->CopyFrom(*from);
  to->index = destination;
  return true;
}

bool SpriteTable_Delete(int32_t index) {
  CSprite* sprite = index >= 0 && index < s_Count ? s_Sprites[index] : nullptr;
  if (!sprite) return false;
  // gone for the game at once; its memory stays for a built-in that may still hold it
  if (sprite->name) {
    int32_t* slot = Names().FindValue(sprite->name);
    if (slot && *slot == index) Names().Remove(sprite->name);
  }
  s_Sprites[index] = nullptr;
  // The deferred step frees the name and the sprite without touching the map or the table: the
  // name entry is already gone, and by then the slot may hold another sprite.
  Builtin_DeferFree(sprite, [](void* p) {
    CSprite* dead = (CSprite*)p;
    MemoryManager::Free((void*)dead->name);
    delete dead;
  });
  return true;
}

void Sprite_InitTextures() {
  for (int32_t i = 0; i < s_Count; ++i)
    if (CSprite* sprite = s_Sprites[i]) {
      // Textures come first because the entries record their numbers. Sprites drawn from borrowed
      // pages pass through both calls without getting textures or entries of their own.
      sprite->CreateFrameTextures();
      sprite->BuildFrameEntries();
    }
}

void SpriteTable_Reset(int32_t slots) {
  SpriteTable_Clear();
  Table_Grow(slots);
}

// The loader fills an empty slot with a sprite it has read; the name is copied.
void SpriteTable_Put(int32_t index, CSprite* sprite, const char* name) {
  // The table takes ownership of the sprite and deletes the slot's former one. The index must not
  // be negative and the sprite must not be null.
  Table_Grow(index + 1);
  Sprite_Delete(s_Sprites[index], index);
  Sprite_Name(sprite, index, name);
  s_Sprites[index] = sprite;
}
bool SpriteTable_Has(int32_t index) { return SpriteTable_Get(index) != nullptr; }
CSprite* SpriteTable_Get(int32_t index) {
  if (index < 0 || index >= s_Count || !s_Sprites[index]) return nullptr;
  // Every successful lookup pins the sprite before handing it out; code reading s_Sprites directly
  // skips this.
  Builtin_Pin(s_Sprites[index]);
  return s_Sprites[index];
}
// The text is the sprite's own copy: callers must not free it or keep it beyond the sprite's life.
const char* SpriteTable_NameOf(int32_t index) {
  CSprite* sprite = SpriteTable_Get(index);
  return sprite ? sprite->name : "<undefined>";
}

// Damaged sizes and origins must not overflow: the offsets are 64-bit and the result saturates.
int32_t Sprite_MaxRadius(const CSprite& s) {
  auto corner = [](int64_t dx, int64_t dy) {
    // The squares are taken in double because an offset near 2^32 would overflow 64 bits when
    // squared.
    float d = ceilf(sqrtf((float)((double)dx * (double)dx + (double)dy * (double)dy)));
    return d >= 2147483520.0f ? INT32_MAX : (int32_t)d;  // the largest float below 2^31
  };
  int64_t dx1 = s.originX, dy1 = s.originY, dx2 = (int64_t)s.width - s.originX, dy2 = (int64_t)s.height - s.originY;
  int32_t r = corner(dx1, dy1);
  for (int32_t c : {corner(dx2, dy1), corner(dx1, dy2), corner(dx2, dy2)}) r = c > r ? c : r;
  return r;
}

// Builds a temporary skeleton to ask for the length of track 0 and frees it again; a fractional
// count is cut off. The sprite must have skeleton data.
int32_t Sprite_CountSkeletalFrames(const CSprite* sprite) {
  CSpineInstance skeleton;
  skeleton.Init(sprite->skeletonData);
  skeleton.SetAnimationByName(nullptr);
  const auto frames = (int32_t)skeleton.GetTrackFrameCount(sprite, 0);
  skeleton.Free();
  return frames;
}

bool CSprite::FindSkeletonSlots(CInstance* instance, int32_t listId, float x, float y) const {
  if (kind != SPRITE_KIND_SKELETAL || !skeletonData || !instance || !DsList_Get(listId)) return false;
  float frame = instance->imageIndex;
  if (const CSpineInstance* own = CInstance_GetSkeleton(instance)) {
    // An instance with its own skeleton has its frame wrapped to the track's length: 12.5 on a
    // track of 10 becomes 2.5. A length of 0 leaves the frame as it is.
    const float n = own->GetTrackFrameCount(this, 0);
    if (n > 0) frame = PositiveFmod(frame, n);
  }
  skeletonData->FindSlotsAt(instance, nullptr, nullptr, listId, frame, instance->x, instance->y,
                            instance->imageXScale, instance->imageYScale, instance->imageAngle, x, y);
  // True means that the search ran, not that a slot was found.
  return true;
}

void SpriteTable_DeleteAll() {
  for (int32_t i = 0; i < s_Count; ++i) Sprite_Delete(s_Sprites[i], i);
  MemoryManager::Free(s_Sprites);
  s_Sprites = nullptr;
  s_Count = 0;
}

void SpriteTable_Clear() {
  SpriteTable_DeleteAll();
  // The map goes last: Sprite_Delete asks for it, and Names would make a new one if it were
  // already gone.
  delete s_Names;
  s_Names = nullptr;
}

void SpriteTable_Shutdown() {
  // Afterwards the textures are marked -1, so deleting the sprites does not free them a second
  // time.
  SpriteTable_FreeTextures();
  SpriteTable_Clear();
}

void SpriteTable_FreeTextures() {
  for (int32_t i = 0; i < s_Count; ++i)
    if (s_Sprites[i]) s_Sprites[i]->FreeFrameTextures();
}

// --- What instances read of their sprites ----------------------------------------------------

namespace {

// Copies the fields, so later changes to the sprite do not show in the result. Without a sprite it
// returns false and leaves the output untouched.
bool LookOf(int32_t index, LookSprite* out) {
  const CSprite* sprite = SpriteTable_Get(index);
  if (!sprite) return false;
  out->sprite = sprite;
  out->sequence = sprite->sequence;
  out->skeletonData = sprite->kind == SPRITE_KIND_SKELETAL ? sprite->skeletonData : nullptr;
  out->frameCount = sprite->frameCount;
  out->bboxLeft = sprite->bboxLeft, out->bboxTop = sprite->bboxTop;
  out->bboxRight = sprite->bboxRight, out->bboxBottom = sprite->bboxBottom;
  out->originX = sprite->originX, out->originY = sprite->originY;
  out->playbackSpeed = sprite->playbackSpeed;
  out->playbackSpeedType = sprite->playbackSpeedType;
  out->precise = sprite->precise;
  out->rotatedRect = sprite->rotatedRect;
  out->skeletal = sprite->kind == SPRITE_KIND_SKELETAL;
  return true;
}

bool MaskHits(const CSprite* sprite, const CInstance* instance, const LookProbe<int32_t>& p) {
  const float frame = instance->imageIndex, xs = instance->imageXScale, ys = instance->imageYScale,
              angle = instance->imageAngle;
  const InstanceBBox& box = instance->bbox;
  switch (p.kind) {
    case LookProbeKind::Point:
      // The point and line tests take y1 after the angle, unlike the rectangle and ellipse tests;
      // the arguments are plain numbers, so a swap would go unnoticed by the compiler.
      return sprite->CollidesWithPoint(frame, box, p.x, p.y, p.x1, xs, ys, angle, p.y1);
    case LookProbeKind::Rectangle:
      return sprite->CollidesWithRectangle(frame, box, p.x, p.y, p.x1, p.y1, p.x2, p.y2, xs, ys, angle);
    case LookProbeKind::Ellipse:
      return sprite->CollidesWithEllipse(frame, box, p.x, p.y, p.x1, p.y1, p.x2, p.y2, xs, ys, angle);
    case LookProbeKind::Line:
      return sprite->CollidesWithLine(frame, box, p.x, p.y, p.x1, xs, ys, angle, p.y1, p.x2, p.y2);
  }
  return false;
}

// Position and frame come from the placement, so a pair can be tested at a spot where the instance
// is not standing; scale, angle and bounding box are still read from the instance.
bool MasksOverlap(const LookMaskPlacement& a, const LookMaskPlacement& b) {
  const CInstance* i = a.instance;
  const CInstance* j = b.instance;
  return a.sprite->CollidesWithSprite(a.frame, i->bbox, a.x, a.y, b.sprite, i->imageXScale, i->imageYScale,
                                      i->imageAngle, j->imageXScale, j->imageYScale, j->imageAngle, b.frame, j->bbox,
                                      b.x, b.y);
}

// Installed before main, beside the table: whenever a sprite can exist, instances reach it.
[[maybe_unused]] const bool s_InstanceLookSet =
    (Instance_SetLook({.sprite = LookOf, .maskHits = MaskHits, .masksOverlap = MasksOverlap}), true);

// --- What skeletons and texture groups read of sprites -----------------------------------------

void SkeletonViewOf(const CSprite* sprite, SkeletonSpriteView* out) {
  out->name = sprite->name;
  out->playbackSpeed = sprite->playbackSpeed;
  out->playbackSpeedType = sprite->playbackSpeedType;
  out->frameCount = sprite->frameCount;
  out->width = sprite->width, out->height = sprite->height;
  out->originX = sprite->originX, out->originY = sprite->originY;
}

const TexturePageEntry* SkeletonFrameEntry(const CSprite* sprite, int32_t frame) {
  // A frame past the end wraps, but a negative one does not: with 4 frames, 5 gives entry 1, while
  // -1 stays -1 and FrameEntry returns null.
  return sprite->pageEntries && sprite->frameCount > 0 ? sprite->FrameEntry(frame % sprite->frameCount) : nullptr;
}

const CSpineSpriteData* SkeletonOf(int32_t index) {
  const CSprite* sprite = SpriteTable_Get(index);
  return sprite ? sprite->skeletonData : nullptr;
}

// A missing sprite or one without a skeleton counts as having no pages, so a loop over the pages
// simply does not run.
int32_t AtlasPageCount(int32_t index) {
  const CSpineSpriteData* skeleton = SkeletonOf(index);
  return skeleton ? skeleton->CountAtlasPages() : 0;
}

int32_t AtlasPageTexture(int32_t index, int32_t page) {
  const CSpineSpriteData* skeleton = SkeletonOf(index);
  return skeleton ? skeleton->GetPageTexture(page) : -1;
}

// Installed before main, as the instances' look above.
[[maybe_unused]] const bool s_SkeletonLinkSet =
    (Skeleton_SetSpriteLink({.find = [](int32_t index) -> const CSprite* { return SpriteTable_Get(index); },
                             .view = SkeletonViewOf,
                             .frameMask = Sprite_FrameMask,
                             .frameEntry = SkeletonFrameEntry}),
     true);
// The comma expression runs the call during static initialisation; the bool exists only to give it
// a place.
[[maybe_unused]] const bool s_TextureGroupLinkSet =
    (TextureGroup_SetLink({.atlasPageCount = AtlasPageCount, .atlasPageTexture = AtlasPageTexture}), true);

}  // namespace
