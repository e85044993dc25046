// The SPRT chunk: the legacy and the versioned entry forms, in old- and new-format files.
#include <cmath>
#include <cstring>

#include "platform/memory.h"
#include "runner/game_file.h"
#include "sequence/sequence.h"
#include "sequence/sequence_read.h"
#include "skeleton/skeleton_sprite.h"
#include "sprite/background.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "texture/texture.h"
#include "texture/texture_handle.h"
#include "value/game_data.h"
#include "value/object_container.h"

namespace {

constexpr uint32_t kHeaderSize = 60;

bool Outside(int32_t index, const char* what, uint32_t at) { return GameData_EntryOutside("sprite", index, what, at); }

// count page-entry offsets from the cursor; their room is checked.
bool ReadPageEntries(GameDataCursor* c, uint32_t count, CSprite* s) {
  s->pageEntries = (TexturePageEntry**)MemoryManager::Alloc(sizeof(TexturePageEntry*) * (uint64_t)count,
                                                            "Files/Sprite/Sprite_Class", __LINE__, true);
  s->pageEntryCount = (int32_t)count;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t entry;
    if (!GameDataCursor_U32(c, &entry) || !TexturePage_FromImage(entry, &s->pageEntries[i])) return false;
  }
  return true;
}

// The frames' page-entry offsets and the stored 1-bit masks.
bool ReadBitmapFrames(int32_t index, GameDataCursor c, CSprite* s) {
  if (g_GameData.newFormat && s->frameCount == 0) {
    if (!GameDataCursor_Fits(c, c.at, 4)) return Outside(index, "the frame count", c.at);
    GameDataCursor_I32(&c, &s->frameCount);
  }
  if (s->frameCount < 0 || !GameDataCursor_Fits(c, c.at, (uint64_t)s->frameCount * 4))
    return GameFile_Fail("sprite %d: %d frames run past its chunk", index, s->frameCount);
  if (s->frameCount > 0 && !ReadPageEntries(&c, (uint32_t)s->frameCount, s)) return false;
  int32_t masks;
  if (!GameDataCursor_Fits(c, c.at, 4)) return Outside(index, "the mask count", c.at);
  GameDataCursor_I32(&c, &masks);
  if (s->width < 0 || s->height < 0) return GameFile_Fail("sprite %d: a size of %d x %d", index, s->width, s->height);
  uint64_t maskBytes = ((uint64_t)s->width + 7) / 8 * (uint64_t)s->height;  // below 2^60
  // A size and count whose product passes 64 bits would wrap to a small, fitting one.
  if (masks < 0 || (masks > 0 && maskBytes > UINT64_MAX / (uint64_t)masks) ||
      !GameDataCursor_Fits(c, c.at, maskBytes * (uint64_t)masks))
    return GameFile_Fail("sprite %d: %d masks run past its chunk", index, masks);
  s->maskCount = masks;
  s->storedMasks = masks >= 1 ? g_GameData.base + c.at : nullptr;
  s->masksPerFrame = masks == s->frameCount;
  s->maxRadius = Sprite_MaxRadius(*s);
  return true;
}

// The version word, the text lengths and the page words, then the texts and images, which may
// run to the end of the chunk. A skeleton that does not build is reported and leaves the
// sprite skeletal without skeleton data; the load goes on.
bool ReadSkeletal(int32_t index, GameDataCursor c, CSprite* s) {
  constexpr uint32_t kOnePageWords = 5;  // JSON and atlas lengths, image length, width, height
  constexpr uint32_t kPagesWords = 3;    // JSON and atlas lengths, page count
  uint32_t version, w[kOnePageWords];
  if (!GameDataCursor_Fits(c, c.at, 4)) return Outside(index, "the skeletal version", c.at);
  GameDataCursor_U32(&c, &version);
  s->frameCount = SPRITE_SKELETAL_FRAMES;
  const uint32_t words = version <= SPINE_LAYOUT_ONE_PAGE_LAST ? kOnePageWords : kPagesWords;
  if (version <= SPINE_LAYOUT_PAGES && !GameDataCursor_Fits(c, c.at, 4 * words))
    return Outside(index, "the skeletal header", c.at);
  CSpineSpriteData* skeleton = new CSpineSpriteData;
  if (version <= SPINE_LAYOUT_PAGES && GameDataCursor_Words(&c, w, words, "the skeletal header")) {
    const uint8_t* data = g_GameData.base + c.at;
    if (version <= SPINE_LAYOUT_ONE_PAGE_LAST)
      skeleton->LoadEmbedded(data, c.end - c.at, w[0], w[1], w[2], w[3], w[4]);
    else
      skeleton->LoadEmbeddedPages(data, c.end - c.at, w[0], w[1], w[2]);
  } else {
    Spine_SetLastError("skeletal data of version %u is not supported", version);
  }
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
bool ReadVector(int32_t index, GameDataCursor c, CSprite* s) {
  s->vector = true;
  uint32_t version, count;
  if (!GameDataCursor_Fits(c, c.at, 4)) return Outside(index, "the vector version", c.at);
  GameDataCursor_U32(&c, &version);
  if (version >= 8) {
    if (!GameDataCursor_Fits(c, c.at, 4)) return Outside(index, "the vector texture count", c.at);
    GameDataCursor_U32(&c, &count);
    if (!GameDataCursor_Fits(c, c.at, (uint64_t)count * 4))
      return GameFile_Fail("sprite %d: %u vector textures run past its chunk", index, count);
    if (count > 0 && !ReadPageEntries(&c, count, s)) return false;
  }
  if (!s->LoadVectorData(g_GameData.base + c.at, c.end - c.at, s->originX, s->originY))
    return GameFile_Fail("sprite %d: its vector shapes run past its chunk", index);
  return true;
}

// The modes are kept as stored: every value draws as some mode.
bool ReadNineSlice(GameDataCursor c, CSprite* s) {
  uint32_t w[kNineSliceBlockSize / 4];  // left, top, right, bottom, enabled, then the modes
  if (!GameDataCursor_Words(&c, w, kNineSliceBlockSize / 4, "the nine-slice block")) return false;
  CNineSliceData* d = new CNineSliceData;
  d->left = (int32_t)w[0];
  d->top = (int32_t)w[1];
  d->right = (int32_t)w[2];
  d->bottom = (int32_t)w[3];
  d->enabled = w[4] != 0;
  for (int32_t i = 0; i < NINESLICE_CELLS_WITH_MODES; ++i) d->tileModes[i] = (int32_t)w[5 + i];
  d->dirty = true;
  s->SetNineSlice(d);
  return true;
}

bool ReadPayload(int32_t index, GameDataCursor c, CSprite* s) {
  switch (s->kind) {
    case SPRITE_KIND_BITMAP: return ReadBitmapFrames(index, c, s);
    case SPRITE_KIND_VECTOR: return ReadVector(index, c, s);
    case SPRITE_KIND_SKELETAL: return ReadSkeletal(index, c, s);
    default: return true;
  }
}

// The fields after the name; the header's room is checked.
bool LoadEntry(int32_t index, GameDataCursor c, CSprite* s) {
  constexpr uint32_t kVersionedSize = 68;  // the header, the entry version and the kind
  const uint32_t e = c.at - 4;
  uint32_t w[kHeaderSize / 4 - 1];
  if (!GameDataCursor_Words(&c, w, kHeaderSize / 4 - 1, "the entry")) return false;
  s->Free();
  s->playbackSpeed = 30.0f;
  s->playbackSpeedType = 0;
  s->width = (int32_t)w[0];
  s->height = (int32_t)w[1];
  s->bboxLeft = (int32_t)w[2];
  s->bboxRight = (int32_t)w[3];
  s->bboxBottom = (int32_t)w[4];
  s->bboxTop = (int32_t)w[5];
  s->transparent = w[6] != 0;
  s->smooth = w[7] != 0;
  s->preload = w[8] != 0;
  s->bboxMode = (int32_t)w[9];
  int32_t collision = (int32_t)w[10];
  s->precise = collision == 1;
  s->rotatedRect = collision == 2;
  s->originX = (int32_t)w[11];
  s->originY = (int32_t)w[12];
  s->frameCount = (int32_t)w[13];
  uint32_t sequenceAt = 0, nineSliceAt = 0;
  int32_t version = 0;
  if (s->frameCount == -1) {
    if (!GameDataCursor_Fits(c, e, kVersionedSize)) return Outside(index, "the entry version", c.at);
    GameDataCursor_I32(&c, &version);
    GameDataCursor_I32(&c, &s->kind);
    s->frameCount = 0;
    if (g_GameData.newFormat) {
      uint32_t size = version >= 3 ? 84 : version == 2 ? 80 : 76;
      if (!GameDataCursor_Fits(c, e, size)) return Outside(index, "the entry header", e);
      GameDataCursor_F32(&c, &s->playbackSpeed);
      GameDataCursor_I32(&c, &s->playbackSpeedType);
      if (version >= 2) GameDataCursor_U32(&c, &sequenceAt);
      if (version >= 3) GameDataCursor_U32(&c, &nineSliceAt);
    }
  } else if (s->frameCount < 0) {
    return GameFile_Fail("sprite %d: a frame count of %d", index, s->frameCount);
  }
  if (sequenceAt != 0 && !GameDataCursor_Fits(c, sequenceAt, 4)) return Outside(index, "the sequence block", sequenceAt);
  if (nineSliceAt != 0 && !GameDataCursor_Fits(c, nineSliceAt, kNineSliceBlockSize))
    return Outside(index, "the nine-slice block", nineSliceAt);
  if (!ReadPayload(index, c, s)) return false;
  if (sequenceAt != 0) {
    // A word the reader skips, then an entry as the sequence chunk holds them. Its origin
    // replaces the sprite's after the radius was taken from the header's.
    s->sequence = new CSequence();
    GlobalRoots_Add(s->sequence);  // in no table: the sprite keeps it alive
    GameDataCursor sequence = GameDataCursor_Image(sequenceAt + 4);
    if (!Sequence_Read(s->sequence, &sequence)) return false;
    s->originX = (int32_t)s->sequence->xorigin;
    s->originY = (int32_t)s->sequence->yorigin;
  }
  return nineSliceAt == 0 || ReadNineSlice(GameDataCursor_Moved(c, nineSliceAt), s);
}

}  // namespace

bool Sprite_LoadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  SpriteTable_Clear();
  GameDataTable table;
  if (!GameData_OpenTable(body, length, "SPRT", &table)) return false;
  SpriteTable_Reset((int32_t)table.count);
  return GameData_ForEachEntry(table, table.body, [](uint32_t i, GameDataCursor entry) {
    if (entry.at == 0) return true;
    const char* name;
    if (!GameData_EntryName(&entry, kHeaderSize, "sprite", (int32_t)i, &name)) return false;
    CSprite* sprite = new CSprite;
    SpriteTable_Put((int32_t)i, sprite, name ? name : "");
    return LoadEntry((int32_t)i, entry, sprite);
  });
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

void Sprite_InstallChunkReaders() {
  GameFile_InstallReader("SPRT", Sprite_LoadChunk, SpriteTable_Clear, Sprite_CheckPageEntries);
  GameFile_InstallReader("BGND", Background_LoadChunk, BackgroundTable_Clear, Background_CheckPageEntries);
}
