// The SPRT chunk: the legacy and the versioned entry forms, in old- and new-format files.
#include <cmath>
#include <cstring>

#include "platform/memory.h"
#include "sequence/sequence.h"
#include "sequence/sequence_read.h"
#include "skeleton/skeleton_sprite.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "texture/texture.h"
#include "texture/texture_handle.h"
#include "value/game_data.h"
#include "value/object_container.h"

namespace {

constexpr uint32_t kHeaderSize = 60;

// Reads of one entry, each checked to lie inside the chunk.
struct EntryReader {
  uint32_t start, end;  // absolute offsets of the chunk body
  int32_t index;

  bool Has(uint32_t at, uint64_t bytes) const { return at >= start && at <= end && end - at >= bytes; }
  bool Fail(const char* what, uint32_t at) const {
    return GameFile_Fail("sprite %d: %s at %u lies outside its chunk", index, what, at);
  }
  uint32_t U32(uint32_t at) const { return GameData_U32(at); }
  int32_t I32(uint32_t at) const { return (int32_t)GameData_U32(at); }
};

// The frames' page-entry offsets and the stored 1-bit masks.
bool ReadBitmapFrames(const EntryReader& r, uint32_t at, CSprite* s) {
  if (g_GameData.newFormat && s->frameCount == 0) {
    if (!r.Has(at, 4)) return r.Fail("the frame count", at);
    s->frameCount = r.I32(at);
    at += 4;
  }
  if (s->frameCount < 0 || !r.Has(at, (uint64_t)s->frameCount * 4))
    return GameFile_Fail("sprite %d: %d frames run past its chunk", r.index, s->frameCount);
  if (s->frameCount > 0) {
    s->pageEntries = (TexturePageEntry**)MemoryManager::Alloc(sizeof(TexturePageEntry*) * (uint64_t)s->frameCount,
                                                              "Files/Sprite/Sprite_Class", __LINE__, true);
    s->pageEntryCount = s->frameCount;
    for (int32_t i = 0; i < s->frameCount; ++i, at += 4)
      if (!TexturePage_FromImage(r.U32(at), &s->pageEntries[i])) return false;
  }
  if (!r.Has(at, 4)) return r.Fail("the mask count", at);
  int32_t masks = r.I32(at);
  at += 4;
  if (s->width < 0 || s->height < 0) return GameFile_Fail("sprite %d: a size of %d x %d", r.index, s->width, s->height);
  uint64_t maskBytes = ((uint64_t)s->width + 7) / 8 * (uint64_t)s->height;
  if (masks < 0 || !r.Has(at, maskBytes * (uint64_t)masks))
    return GameFile_Fail("sprite %d: %d masks run past its chunk", r.index, masks);
  s->maskCount = masks;
  s->storedMasks = masks >= 1 ? g_GameData.base + at : nullptr;
  s->masksPerFrame = masks == s->frameCount;
  s->maxRadius = Sprite_MaxRadius(*s);
  return true;
}

// The version word, the text lengths and the page words, then the texts and images, which may
// run to the end of the chunk. A skeleton that does not build is reported and leaves the
// sprite skeletal without skeleton data; the load goes on.
bool ReadSkeletal(const EntryReader& r, uint32_t at, CSprite* s) {
  constexpr uint32_t kOnePageWords = 5;  // JSON and atlas lengths, image length, width, height
  constexpr uint32_t kPagesWords = 3;    // JSON and atlas lengths, page count
  if (!r.Has(at, 4)) return r.Fail("the skeletal version", at);
  const uint32_t version = r.U32(at);
  at += 4;
  s->frameCount = SPRITE_SKELETAL_FRAMES;
  const uint32_t words = version <= SPINE_LAYOUT_ONE_PAGE_LAST ? kOnePageWords : kPagesWords;
  if (version <= SPINE_LAYOUT_PAGES && !r.Has(at, 4 * words)) return r.Fail("the skeletal header", at);
  const uint32_t data = at + 4 * words;
  CSpineSpriteData* skeleton = new CSpineSpriteData;
  if (version <= SPINE_LAYOUT_ONE_PAGE_LAST)
    skeleton->LoadEmbedded(g_GameData.base + data, r.end - data, r.U32(at), r.U32(at + 4), r.U32(at + 8),
                           r.U32(at + 12), r.U32(at + 16));
  else if (version == SPINE_LAYOUT_PAGES)
    skeleton->LoadEmbeddedPages(g_GameData.base + data, r.end - data, r.U32(at), r.U32(at + 4), r.U32(at + 8));
  else
    Spine_SetLastError("skeletal data of version %u is not supported", version);
  if (skeleton->IsValid()) {
    s->skeletonData = skeleton;
    return true;
  }
  skeleton->Free();
  delete skeleton;
  Spine_ReportSpriteError(s->name);
  return true;
}

// The vector version, from version 8 the page entries the fills use, then the payload, which
// may run to the end of the chunk.
bool ReadVector(const EntryReader& r, uint32_t at, CSprite* s) {
  s->vector = true;
  if (!r.Has(at, 4)) return r.Fail("the vector version", at);
  uint32_t version = r.U32(at);
  at += 4;
  if (version >= 8) {
    if (!r.Has(at, 4)) return r.Fail("the vector texture count", at);
    uint32_t count = r.U32(at);
    at += 4;
    if (!r.Has(at, (uint64_t)count * 4))
      return GameFile_Fail("sprite %d: %u vector textures run past its chunk", r.index, count);
    if (count > 0) {
      s->pageEntries = (TexturePageEntry**)MemoryManager::Alloc(sizeof(TexturePageEntry*) * (uint64_t)count,
                                                                "Files/Sprite/Sprite_Class", __LINE__, true);
      s->pageEntryCount = (int32_t)count;
      for (uint32_t i = 0; i < count; ++i, at += 4)
        if (!TexturePage_FromImage(r.U32(at), &s->pageEntries[i])) return false;
    }
  }
  if (!s->LoadVectorData(g_GameData.base + at, r.end - at, s->originX, s->originY))
    return GameFile_Fail("sprite %d: its vector shapes run past its chunk", r.index);
  return true;
}

// The modes are kept as stored: every value draws as some mode.
void ReadNineSlice(const EntryReader& r, uint32_t at, CSprite* s) {
  CNineSliceData* d = new CNineSliceData;
  d->left = r.I32(at);
  d->top = r.I32(at + 4);
  d->right = r.I32(at + 8);
  d->bottom = r.I32(at + 12);
  d->enabled = r.U32(at + 16) != 0;
  for (int32_t i = 0; i < NINESLICE_CELLS_WITH_MODES; ++i) d->tileModes[i] = r.I32(at + 20 + 4 * (uint32_t)i);
  d->dirty = true;
  s->SetNineSlice(d);
}

bool ReadPayload(const EntryReader& r, uint32_t at, CSprite* s) {
  switch (s->kind) {
    case SPRITE_KIND_BITMAP: return ReadBitmapFrames(r, at, s);
    case SPRITE_KIND_VECTOR: return ReadVector(r, at, s);
    case SPRITE_KIND_SKELETAL: return ReadSkeletal(r, at, s);
    default: return true;
  }
}

bool LoadEntry(const EntryReader& r, uint32_t e, CSprite* s) {
  s->Free();
  s->playbackSpeed = 30.0f;
  s->playbackSpeedType = 0;
  s->width = r.I32(e + 4);
  s->height = r.I32(e + 8);
  s->bboxLeft = r.I32(e + 12);
  s->bboxRight = r.I32(e + 16);
  s->bboxBottom = r.I32(e + 20);
  s->bboxTop = r.I32(e + 24);
  s->transparent = r.U32(e + 28) != 0;
  s->smooth = r.U32(e + 32) != 0;
  s->preload = r.U32(e + 36) != 0;
  s->bboxMode = r.I32(e + 40);
  int32_t collision = r.I32(e + 44);
  s->precise = collision == 1;
  s->rotatedRect = collision == 2;
  s->originX = r.I32(e + 48);
  s->originY = r.I32(e + 52);
  s->frameCount = r.I32(e + 56);
  uint32_t payload = e + kHeaderSize, sequenceAt = 0, nineSliceAt = 0;
  int32_t version = 0;
  if (s->frameCount == -1) {
    if (!r.Has(e, 68)) return r.Fail("the entry version", e + 60);
    version = r.I32(e + 60);
    s->kind = r.I32(e + 64);
    s->frameCount = 0;
    payload = e + 68;
    if (g_GameData.newFormat) {
      uint32_t size = version >= 3 ? 84 : version == 2 ? 80 : 76;
      if (!r.Has(e, size)) return r.Fail("the entry header", e);
      float speed;
      memcpy(&speed, g_GameData.base + e + 68, 4);
      s->playbackSpeed = speed;
      s->playbackSpeedType = r.I32(e + 72);
      if (version >= 2) sequenceAt = r.U32(e + 76);
      if (version >= 3) nineSliceAt = r.U32(e + 80);
      payload = e + size;
    }
  } else if (s->frameCount < 0) {
    return GameFile_Fail("sprite %d: a frame count of %d", r.index, s->frameCount);
  }
  if (sequenceAt != 0 && !r.Has(sequenceAt, 4)) return r.Fail("the sequence block", sequenceAt);
  if (nineSliceAt != 0 && !r.Has(nineSliceAt, kNineSliceBlockSize)) return r.Fail("the nine-slice block", nineSliceAt);
  if (!ReadPayload(r, payload, s)) return false;
  if (sequenceAt != 0) {
    // A word the reader skips, then an entry as the sequence chunk holds them. Its origin
    // replaces the sprite's after the radius was taken from the header's.
    s->sequence = new CSequence();
    GlobalRoots_Add(s->sequence);  // in no table: the sprite keeps it alive
    SequenceCursor c = SequenceCursor_Image(sequenceAt + 4);
    if (!Sequence_Read(s->sequence, &c)) return false;
    s->originX = (int32_t)s->sequence->xorigin;
    s->originY = (int32_t)s->sequence->yorigin;
  }
  if (nineSliceAt != 0) ReadNineSlice(r, nineSliceAt, s);
  return true;
}

}  // namespace

bool Sprite_LoadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  SpriteTable_Clear();
  uint32_t count;
  const uint8_t* offsets;
  if (!GameData_Table(body, length, "SPRT", &count, &offsets)) return false;
  SpriteTable_Reset((int32_t)count);
  EntryReader r{GameData_OffsetOf(body), GameData_OffsetOf(body) + length, 0};
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t e;
    memcpy(&e, offsets + 4 * i, 4);
    if (e == 0) continue;
    r.index = (int32_t)i;
    if (!r.Has(e, kHeaderSize)) return r.Fail("the entry", e);
    const char* name;
    if (!GameData_String(r.U32(e), &name)) return false;
    CSprite* sprite = new CSprite;
    SpriteTable_Put((int32_t)i, sprite, name ? name : "");
    if (!LoadEntry(r, e, sprite)) return false;
  }
  return true;
}

bool Sprite_CheckPageEntries() {
  for (int32_t i = 0; i < SpriteTable_Count(); ++i) {
    const CSprite* s = SpriteTable_Get(i);
    if (!s || !s->pageEntries || s->ownsPageEntries) continue;
    for (int32_t f = 0; f < s->pageEntryCount; ++f)
      if (s->pageEntries[f] &&
          TextureHandle_Resolve(TextureHandle_OfEntry(s->pageEntries[f])).kind != TextureHandleKind::Entry)
        return GameFile_Fail("sprite %d: page entry %d is not one the file holds", i, f);
  }
  return true;
}
