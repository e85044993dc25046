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

bool Outside(int32_t index, const char* what, uint32_t at) {
  return GameData_EntryOutside("background", index, what, at);
}

// The tile-set fields after the entry's own; the tile ids are read in place.
bool ReadTileSet(int32_t index, GameDataCursor r, BackgroundTileSet* t) {
  const uint32_t e = r.at - kEntrySize;
  if (!GameDataCursor_Fits(r, e, kTileSetEntrySize)) return Outside(index, "the tile-set fields", r.at);
  uint32_t unused;
  uint64_t frameTime;
  GameDataCursor_I32(&r, &t->tileWidth);
  GameDataCursor_I32(&r, &t->tileHeight);
  GameDataCursor_I32(&r, &t->borderX);
  GameDataCursor_I32(&r, &t->borderY);
  GameDataCursor_I32(&r, &t->columns);
  GameDataCursor_I32(&r, &t->framesPerTile);
  GameDataCursor_I32(&r, &t->tileCount);
  GameDataCursor_U32(&r, &unused);
  GameDataCursor_U64(&r, &frameTime);
  t->frameTime = (int64_t)frameTime;
  const uint32_t ids = r.at;
  if (t->framesPerTile < 0 || t->tileCount < 0 ||
      !GameDataCursor_Fits(r, ids, (uint64_t)t->tileCount * (uint64_t)t->framesPerTile * sizeof(int32_t)))
    return GameFile_Fail("background %d: %d tiles of %d frames run past its chunk", index, t->tileCount,
                         t->framesPerTile);
  // The ids are read in place as int32.
  if ((uintptr_t)(g_GameData.base + ids) % alignof(int32_t) != 0)
    return GameFile_Fail("background %d: its tile ids at %u are not aligned", index, ids);
  t->tileIds = t->tileCount > 0 && t->framesPerTile > 0 ? (const int32_t*)(g_GameData.base + ids) : nullptr;
  return true;
}

// The fields after the name.
bool ReadEntry(int32_t index, GameDataCursor r, CBackgroundResource* b) {
  uint32_t w[kEntrySize / 4 - 1];  // transparent, smooth, preload, page entry, tile-set version
  if (!GameDataCursor_Words(&r, w, kEntrySize / 4 - 1, "the entry")) return false;
  b->transparent = w[0] != 0;
  b->smooth = w[1] != 0;
  b->preload = w[2] != 0;
  if (!TexturePage_FromImage(w[3], &b->pageEntry)) return false;
  b->width = b->pageEntry ? b->pageEntry->boundingWidth : 0;
  b->height = b->pageEntry ? b->pageEntry->boundingHeight : 0;
  if (!g_GameData.newFormat || (int32_t)w[4] < kFirstTileSetVersion) return true;
  return ReadTileSet(index, r, &b->tileSet);
}

}  // namespace

bool Background_LoadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  BackgroundTable_Clear();
  GameDataTable table;
  if (!GameData_OpenTable(body, length, "BGND", &table)) return false;
  BackgroundTable_Reset((int32_t)table.count);
  return GameData_ForEachEntry(table, table.body, [](uint32_t i, GameDataCursor entry) {
    if (entry.at == 0) return true;
    const char* name;
    if (!GameData_EntryName(&entry, kEntrySize, "background", (int32_t)i, &name)) return false;
    auto* record = new CBackgroundResource;
    BackgroundTable_Put((int32_t)i, record, name ? name : "");
    return ReadEntry((int32_t)i, entry, record);
  });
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
