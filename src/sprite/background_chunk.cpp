// The BGND chunk: one entry per background, with tile-set fields from tile-set version 2 on
// in new-format files.
#include <cstring>

#include "sprite/background.h"
#include "texture/texture.h"
#include "texture/texture_handle.h"
#include "value/game_data.h"

namespace {

constexpr uint32_t kEntrySize = 24;        // name, three flags, page entry, tile-set version
constexpr uint32_t kTileSetEntrySize = 64;  // then the tile-set fields; the tile ids follow
constexpr int32_t kFirstTileSetVersion = 2;

// Reads of one entry, each checked to lie inside the chunk.
struct EntryReader {
  uint32_t start, end;  // absolute offsets of the chunk body
  int32_t index;

  bool Has(uint32_t at, uint64_t bytes) const { return at >= start && at <= end && end - at >= bytes; }
  bool Fail(const char* what, uint32_t at) const {
    return GameFile_Fail("background %d: %s at %u lies outside its chunk", index, what, at);
  }
  int32_t I32(uint32_t at) const { return (int32_t)GameData_U32(at); }
};

bool ReadTileSet(const EntryReader& r, uint32_t e, BackgroundTileSet* t) {
  if (!r.Has(e, kTileSetEntrySize)) return r.Fail("the tile-set fields", e + kEntrySize);
  t->tileWidth = r.I32(e + 24);
  t->tileHeight = r.I32(e + 28);
  t->borderX = r.I32(e + 32);
  t->borderY = r.I32(e + 36);
  t->columns = r.I32(e + 40);
  t->framesPerTile = r.I32(e + 44);
  t->tileCount = r.I32(e + 48);
  uint64_t frameTime;
  memcpy(&frameTime, g_GameData.base + e + 56, 8);
  t->frameTime = (int64_t)frameTime;
  const uint32_t ids = e + kTileSetEntrySize;
  if (t->framesPerTile < 0 || t->tileCount < 0 ||
      !r.Has(ids, (uint64_t)t->tileCount * (uint64_t)t->framesPerTile * sizeof(int32_t)))
    return GameFile_Fail("background %d: %d tiles of %d frames run past its chunk", r.index, t->tileCount,
                         t->framesPerTile);
  // The ids are read in place as int32.
  if ((uintptr_t)(g_GameData.base + ids) % alignof(int32_t) != 0)
    return GameFile_Fail("background %d: its tile ids at %u are not aligned", r.index, ids);
  t->tileIds = t->tileCount > 0 && t->framesPerTile > 0 ? (const int32_t*)(g_GameData.base + ids) : nullptr;
  return true;
}

bool ReadEntry(const EntryReader& r, uint32_t e, CBackgroundResource* b) {
  b->transparent = GameData_U32(e + 4) != 0;
  b->smooth = GameData_U32(e + 8) != 0;
  b->preload = GameData_U32(e + 12) != 0;
  if (!TexturePage_FromImage(GameData_U32(e + 16), &b->pageEntry)) return false;
  b->width = b->pageEntry ? b->pageEntry->boundingWidth : 0;
  b->height = b->pageEntry ? b->pageEntry->boundingHeight : 0;
  if (!g_GameData.newFormat || r.I32(e + 20) < kFirstTileSetVersion) return true;
  return ReadTileSet(r, e, &b->tileSet);
}

}  // namespace

bool Background_LoadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  BackgroundTable_Clear();
  uint32_t count;
  const uint8_t* offsets;
  if (!GameData_Table(body, length, "BGND", &count, &offsets)) return false;
  BackgroundTable_Reset((int32_t)count);
  EntryReader r{GameData_OffsetOf(body), GameData_OffsetOf(body) + length, 0};
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t e;
    memcpy(&e, offsets + 4 * i, 4);
    if (e == 0) continue;
    r.index = (int32_t)i;
    if (!r.Has(e, kEntrySize)) return r.Fail("the entry", e);
    const char* name;
    if (!GameData_String(GameData_U32(e), &name)) return false;
    auto* record = new CBackgroundResource;
    BackgroundTable_Put((int32_t)i, record, name ? name : "");
    if (!ReadEntry(r, e, record)) return false;
  }
  return true;
}

bool Background_CheckPageEntries() {
  for (int32_t i = 0; i < BackgroundTable_Count(); ++i) {
    const CBackgroundResource* b = BackgroundTable_Get(i);
    if (b && b->pageEntry && !b->ownsPageEntry &&
        TextureHandle_Resolve(TextureHandle_OfEntry(b->pageEntry)).kind != TextureHandleKind::Entry)
      return GameFile_Fail("background %d: its page entry is not one the file holds", i);
  }
  return true;
}
