/*
 * Parses the texture-group chunk into an array of groups and finds them by name, index or texture
 * id. Loading drops the previous groups, then reads each group's name and five lists with range
 * checks, and one bad group discards them all. Four of the lists stay as pointers into the game
 * image, while the texture list is copied because it is later rewritten in place. The remap must
 * run once per load, after the texture map is filled, since a second pass would translate run-time
 * ids again.
 */
#include "texture/texture_group.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "value/game_data.h"

namespace {

constexpr int32_t kLastVersion = 1;
constexpr uint32_t kListsPerGroup = 5;  // textures, sprites, skeletal sprites, fonts, tile sets
constexpr uint32_t kGroupWords = 1 + kListsPerGroup;

struct GroupTable {
  TextureGroup* groups = nullptr;
  int32_t count = 0;
};

GroupTable s_Groups;
constinit TextureGroupLink s_Link;

// A list at an absolute offset: an i32 n, then n i32 values, 4-byte aligned in the image.
bool ReadList(uint32_t offset, int32_t* n, const int32_t** values) {
  GameDataCursor c = GameDataCursor_Image(offset);
  if (offset % 4 != 0 || !GameDataCursor_Fits(c, offset, 4) || !GameDataCursor_I32(&c, n))
    return GameFile_Fail("a texture group list at %u lies outside the file", offset);
  // The count is tested for a negative value before it is widened, and the 64-bit product cannot
  // wrap. A count of 3 needs 12 more bytes after the count itself.
  if (*n < 0 || !GameDataCursor_Fits(c, c.at, (uint64_t)*n * 4))
    return GameFile_Fail("a texture group list at %u runs past the end of the file", offset);
  *values = (const int32_t*)(g_GameData.base + c.at);
  return true;
}

bool ReadGroup(uint32_t offset, TextureGroup* g) {
  GameDataCursor c = GameDataCursor_Image(offset);
  uint32_t words[kGroupWords];  // the name, then the lists' offsets
  if (!GameDataCursor_Fits(c, offset, 4 * kGroupWords) ||
      !GameDataCursor_Words(&c, words, kGroupWords, "a texture group"))
    return GameFile_Fail("texture group at %u lies outside the file", offset);
  if (!GameData_StringChecked(words[0], &g->name)) return false;
  // This array and the one of list pointers run in parallel with words[1] to words[5], so their
  // order is the file's order and must change together.
  int32_t* counts[kListsPerGroup] = {&g->fileTextureCount, &g->spriteCount, &g->skeletalCount, &g->fontCount,
                                     &g->tilesetCount};
  const int32_t* fileTextures = nullptr;
  const int32_t** lists[kListsPerGroup] = {&fileTextures, &g->sprites, &g->skeletalSprites, &g->fonts, &g->tilesets};
  for (uint32_t k = 0; k < kListsPerGroup; ++k)
    if (!ReadList(words[1 + k], counts[k], lists[k])) return false;
  // The atlas pages of the skeletal sprites follow the file's textures: the sprites are read
  // before the groups, and their page ids are run-time ids already.
  g->textureCount = g->fileTextureCount;
  // The same page counts are asked for again when the array is filled, so the link must answer
  // alike both times or the entries would not match the allocation.
  for (int32_t k = 0; k < g->skeletalCount; ++k) g->textureCount += s_Link.atlasPageCount(g->skeletalSprites[k]);
  if (g->textureCount > 0) {
    g->textures = (int32_t*)MemoryManager::Alloc((uint64_t)g->textureCount * 4, "Files/Graphics/Graphics_Texture.cpp",
                                                 __LINE__, false);
    memcpy(g->textures, fileTextures, (size_t)g->fileTextureCount * 4);
    // With 2 file textures and one skeletal sprite of 3 pages, the array has 5 entries and the
    // pages take 2 to 4.
    int32_t at = g->fileTextureCount;
    for (int32_t k = 0; k < g->skeletalCount; ++k) {
      const int32_t sprite = g->skeletalSprites[k];
      const int32_t pages = s_Link.atlasPageCount(sprite);
      for (int32_t page = 0; page < pages; ++page) g->textures[at++] = s_Link.atlasPageTexture(sprite, page);
    }
  }
  return true;
}

}  // namespace

void TextureGroup_SetLink(const TextureGroupLink& link) { s_Link = link; }
const TextureGroupLink& TextureGroup_Link() { return s_Link; }

bool TextureGroup_LoadChunk(const uint8_t* body, uint32_t length) {
  // Done before any check, so a short, newer or empty chunk also leaves no groups from an earlier
  // load.
  TextureGroup_FreeAll();
  if (length < 8) return GameFile_Fail("chunk TGIN is too short for its count");
  const int32_t version = Bytes_I32(body);
  if (version > kLastVersion) {
    g_pDebugConsole->Output("Texture groups of version %d ignored\n", version);
    return true;
  }
  const int32_t count = Bytes_I32(body + 4);
  if (count < 1) return true;
  // Dividing the room avoids an overflow in count * 4: a length of 24 leaves 16 bytes, enough for
  // 4 offsets.
  if ((uint32_t)count > (length - 8) / 4)
    return GameFile_Fail("chunk TGIN lists %d groups, it has room for %u", count, (length - 8) / 4);
  s_Groups.groups = new TextureGroup[count];
  // Set before the groups are read, so that a failure halfway lets TextureGroup_FreeAll visit each
  // one; those not yet read have null textures.
  s_Groups.count = count;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t offset;
    memcpy(&offset, body + 8 + 4 * i, 4);
    if (!ReadGroup(offset, &s_Groups.groups[i])) {
      TextureGroup_FreeAll();
      return false;
    }
  }
  return true;
}

void TextureGroup_RemapTextures() {
  const int32_t* map = g_GameData.textureMap;
  const int32_t n = g_GameData.textureCount;
  for (int32_t i = 0; i < s_Groups.count; ++i) {
    TextureGroup& g = s_Groups.groups[i];
    // Stops at fileTextureCount because the atlas pages after it are run-time ids already. If
    // map[2] is 7, an entry of 2 becomes 7; an index outside the map is left as it is.
    for (int32_t k = 0; k < g.fileTextureCount; ++k)
      if (g.textures[k] >= 0 && g.textures[k] < n) g.textures[k] = map[g.textures[k]];
  }
}

const TextureGroup* TextureGroup_Find(const char* name) {
  if (!name) return nullptr;
  // The comparison is case-sensitive, and the first of two groups with the same name wins.
  for (int32_t i = 0; i < s_Groups.count; ++i)
    if (s_Groups.groups[i].name && strcmp(s_Groups.groups[i].name, name) == 0) return &s_Groups.groups[i];
  return nullptr;
}

const TextureGroup* TextureGroup_FindByTexture(int32_t id) {
  for (int32_t i = 0; i < s_Groups.count; ++i) {
    const TextureGroup& g = s_Groups.groups[i];
    for (int32_t k = 0; k < g.textureCount; ++k)
      if (g.textures[k] == id) return &g;
  }
  return nullptr;
}

int32_t TextureGroup_Count() { return s_Groups.count; }

const TextureGroup* TextureGroup_Get(int32_t index) {
  return index >= 0 && index < s_Groups.count ? &s_Groups.groups[index] : nullptr;
}

// Only the texture lists are freed, as the names and other lists belong to the game image. Group
// pointers handed out earlier end here, and a second call finds a count of 0.
void TextureGroup_FreeAll() {
  for (int32_t i = 0; i < s_Groups.count; ++i) MemoryManager::Free(s_Groups.groups[i].textures);
  delete[] s_Groups.groups;
  GroupTable fresh;
  s_Groups = fresh;
}
