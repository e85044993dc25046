// The texture-page item, texture, embedded-image and texture-group chunks, whose readers this
// module installs with the game loader. TPAG must come before TXTR: the texture reader
// rewrites every page item's file texture number into the run-time texture id it created for
// that page, and then the groups' texture lists.
#include <cstring>

#include "platform/console.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "runner/particle_hooks.h"
#include "texture/embedded_image.h"
#include "texture/texture_chunks.h"
#include "texture/texture.h"
#include "texture/texture_group.h"
#include "texture/texture_handle.h"

namespace {

constexpr uint32_t kPageItemSize = sizeof(TexturePageEntry);

// Items lie inside the chunk, after its offset table: the texture reader rewrites them, and
// must touch nothing else. An offset of 0 names no item.
bool PageItemTable(const uint8_t* body, uint32_t length, GameDataTable* table, GameDataCursor* items) {
  if (!GameData_OpenTable(body, length, "TPAG", table)) return false;
  *items = table->body;
  items->begin = GameData_OffsetOf(table->offsets) + 4 * table->count;
  return true;
}

bool PageItems_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataTable table;
  GameDataCursor items;
  if (!PageItemTable(body, length, &table, &items)) return false;
  bool fit = GameData_ForEachEntry(table, items, [](uint32_t i, GameDataCursor item) {
    return item.at == 0 ||
           (GameDataCursor_Fits(item, item.at, kPageItemSize) && item.at % alignof(TexturePageEntry) == 0) ||
           GameFile_Fail("texture page item %u lies outside its chunk", i);
  });
  if (!fit) return false;
  TextureHandle_ClearEntries();
  GameData_ForEachEntry(table, items, [](uint32_t, GameDataCursor item) {
    if (item.at != 0) TextureHandle_AddEntry((const TexturePageEntry*)(g_GameData.base + item.at));
    return true;
  });
  g_GameData.pageItems = body;
  g_GameData.pageItemsLength = length;
  return true;
}

bool EmbeddedImages_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  const bool ok = EmbeddedImage_LoadChunk(body, length);
  if (auto bindShapes = Runner_ParticleHooks().embeddedImagesRead) bindShapes();
  return ok;
}

// Texture groups, embedded images and page items lie in the game's image: a game loaded after
// another (a fuzz run, a test) must not keep the freed image's through a chunk it lacks.
void TextureChunks_Reset() {
  TextureGroup_FreeAll();
  EmbeddedImage_FreeAll();
  if (auto bindShapes = Runner_ParticleHooks().embeddedImagesRead) bindShapes();  // none found now
  TextureHandle_ClearEntries();
}

bool TextureGroups_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  return TextureGroup_LoadChunk(body, length);
}

bool Textures_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base) {
  if (!g_GameData.pageItems) return GameFile_Fail("the texture chunk comes before the texture page chunk");
  GameDataTable table;
  if (!GameData_OpenTable(body, length, "TXTR", &table)) return false;
  const uint32_t n = table.count;
  MemoryManager::Free(g_GameData.textureMap);
  g_GameData.textureMap = nullptr;
  g_GameData.textureCount = (int32_t)n;
  if (n > 0)
    g_GameData.textureMap = (int32_t*)MemoryManager::Alloc((uint64_t)n * 4, "Files/Graphics/Textures.cpp", __LINE__, true);
  // Entries lie anywhere in the image; an offset of 0 reads the image's first words.
  bool read = GameData_ForEachEntry(table, GameDataCursor_Image(0), [length, base](uint32_t i, GameDataCursor entry) {
    const uint32_t e = entry.at;
    uint32_t flags, mips = 0, data;
    if (!GameDataCursor_Fits(entry, e, g_GameData.newFormat ? 12 : 8))
      return GameFile_Fail("texture %u at %u lies outside the file", i, e);
    GameDataCursor_U32(&entry, &flags);
    if (g_GameData.newFormat) GameDataCursor_U32(&entry, &mips);
    GameDataCursor_U32(&entry, &data);
    if (data != 0 && data >= g_GameData.size) return GameFile_Fail("texture %u: its image lies outside the file", i);
    // The encoded image is bounded by the chunk length and by the end of the file.
    uint32_t bound = data ? (length < g_GameData.size - data ? length : g_GameData.size - data) : 0;
    int32_t id = TextureTable_CreateFromImageData(data ? base + data : nullptr, bound, (flags & 1) != 0);
    g_GameData.textureMap[i] = id;
    if (mips != 0) TextureTable_SetMipLevels(id, (int32_t)mips);
    return true;
  });
  if (!read) return false;
  GameDataTable pageItems;
  GameDataCursor items;
  PageItemTable(g_GameData.pageItems, g_GameData.pageItemsLength, &pageItems, &items);  // read before
  GameData_ForEachEntry(pageItems, items, [n, base](uint32_t, GameDataCursor item) {
    if (item.at == 0) return true;
    auto* entry = (TexturePageEntry*)(base + item.at);
    if (entry->page >= 0 && (uint32_t)entry->page < n) {
      entry->page = (int16_t)g_GameData.textureMap[entry->page];
    } else {
      g_pReleaseConsole->Output("what!!!!\n");
    }
    return true;
  });
  TextureGroup_RemapTextures();
  return true;
}

}  // namespace

void TextureChunks_InstallReaders() {
  GameFile_InstallReader("TPAG", PageItems_ReadChunk, TextureChunks_Reset);
  GameFile_InstallReader("TXTR", Textures_ReadChunk, nullptr);
  GameFile_InstallReader("EMBI", EmbeddedImages_ReadChunk, nullptr);
  GameFile_InstallReader("TGIN", TextureGroups_ReadChunk, nullptr);
}
