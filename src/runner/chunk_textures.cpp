// The texture-page item, texture, embedded-image, texture-group, global-init and game-end
// chunks. TPAG must come before TXTR: the texture reader rewrites every page item's file
// texture number into the run-time texture id it created for that page, and then the
// groups' texture lists.
#include <cstring>

#include "platform/console.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "runner/particle_hooks.h"
#include "texture/embedded_image.h"
#include "texture/texture.h"
#include "texture/texture_group.h"
#include "texture/texture_handle.h"

namespace {

constexpr uint32_t kPageItemSize = sizeof(TexturePageEntry);

// A list of code indices: count, then the indices, each naming a CODE entry.
bool ReadCodeList(const uint8_t* body, uint32_t length, const char* tag, uint32_t* count, const uint8_t** list) {
  if (!GameData_Table(body, length, tag, count, list)) return false;
  for (uint32_t i = 0; i < *count; ++i)
    if (Bytes_U32(*list + 4 * i) >= g_GameData.codeCount)
      return GameFile_Fail("chunk %s names code %u of %u", tag, Bytes_U32(*list + 4 * i), g_GameData.codeCount);
  return true;
}

}  // namespace

bool PageItems_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  uint32_t count;
  const uint8_t* offsets;
  if (!GameData_Table(body, length, "TPAG", &count, &offsets)) return false;
  // Items lie inside this chunk, after its offset table: the texture reader rewrites them,
  // and must touch nothing else. An offset of 0 names no item.
  uint32_t start = GameData_OffsetOf(body), itemsStart = start + 4 + 4 * count;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t item = Bytes_U32(offsets + 4 * i);
    if (item == 0) continue;
    if (item < itemsStart || item > start + length || start + length - item < kPageItemSize ||
        item % alignof(TexturePageEntry) != 0)
      return GameFile_Fail("texture page item %u lies outside its chunk", i);
  }
  TextureHandle_ClearEntries();
  for (uint32_t i = 0; i < count; ++i)
    if (uint32_t item = Bytes_U32(offsets + 4 * i)) TextureHandle_AddEntry((const TexturePageEntry*)(g_GameData.base + item));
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
  uint32_t n;
  const uint8_t* offsets;
  if (!GameData_Table(body, length, "TXTR", &n, &offsets)) return false;
  uint32_t entrySize = g_GameData.newFormat ? 12 : 8;
  MemoryManager::Free(g_GameData.textureMap);
  g_GameData.textureMap = nullptr;
  g_GameData.textureCount = (int32_t)n;
  if (n > 0)
    g_GameData.textureMap = (int32_t*)MemoryManager::Alloc((uint64_t)n * 4, "Files/Graphics/Textures.cpp", __LINE__, true);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t e = Bytes_U32(offsets + 4 * i);
    if (!GameData_HasRange(e, entrySize)) return GameFile_Fail("texture %u at %u lies outside the file", i, e);
    uint32_t flags = GameData_U32(e), mips = g_GameData.newFormat ? GameData_U32(e + 4) : 0;
    uint32_t data = GameData_U32(e + entrySize - 4);
    if (data != 0 && data >= g_GameData.size) return GameFile_Fail("texture %u: its image lies outside the file", i);
    // The encoded image is bounded by the chunk length and by the end of the file.
    uint32_t bound = data ? (length < g_GameData.size - data ? length : g_GameData.size - data) : 0;
    int32_t id = TextureTable_CreateFromImageData(data ? base + data : nullptr, bound, (flags & 1) != 0);
    g_GameData.textureMap[i] = id;
    if (mips != 0) TextureTable_SetMipLevels(id, (int32_t)mips);
  }
  uint32_t items = Bytes_U32(g_GameData.pageItems);
  for (uint32_t i = 0; i < items; ++i) {
    const uint32_t item = Bytes_U32(g_GameData.pageItems + 4 + 4 * i);
    if (item == 0) continue;
    auto* entry = (TexturePageEntry*)(base + item);
    if (entry->page >= 0 && (uint32_t)entry->page < n) {
      entry->page = (int16_t)g_GameData.textureMap[entry->page];
    } else {
      g_pReleaseConsole->Output("what!!!!\n");
    }
  }
  TextureGroup_RemapTextures();
  return true;
}

bool GlobalInit_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  return ReadCodeList(body, length, "GLOB", &g_GameData.globCount, &g_GameData.globList);
}

bool GameEnd_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  uint32_t count;
  if (!ReadCodeList(body, length, "GMEN", &count, &g_GameData.gameEndList)) return false;
  g_GameData.gameEndCount = (int32_t)count;
  return true;
}
