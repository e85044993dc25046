#include "texture/texture.h"

#include "platform/memory.h"

namespace {

struct TextureRecord {
  const uint8_t* data;
  uint32_t sizeBound;
  bool flag;
  bool used;
  bool mipsSupplied;
  int32_t mipLevels;
};

TextureRecord* s_Textures = nullptr;
int32_t s_Count = 0;
int32_t s_Capacity = 0;
int32_t s_GlobalScale = 1;

}  // namespace

int32_t TextureTable_CreateFromImageData(const uint8_t* data, uint32_t sizeBound, bool flag) {
  int32_t id = 0;
  while (id < s_Count && s_Textures[id].used) ++id;
  if (id == s_Count) {
    if (s_Count == s_Capacity) {
      s_Capacity = s_Capacity ? s_Capacity * 2 : 16;
      s_Textures = (TextureRecord*)MemoryManager::Realloc(s_Textures, (uint64_t)s_Capacity * sizeof(TextureRecord),
                                                           "Files/Graphics/Textures.cpp", __LINE__);
    }
    ++s_Count;
  }
  s_Textures[id] = {data, sizeBound, flag, true, false, 0};
  return id;
}

void TextureTable_SetMipLevels(int32_t id, int32_t count) {
  if (id < 0 || id >= s_Count) return;
  s_Textures[id].mipLevels = count;
  s_Textures[id].mipsSupplied = true;
}

int32_t TextureTable_Count() { return s_Count; }

void Texture_SetGlobalScale(int32_t scale) { s_GlobalScale = scale; }
int32_t Texture_GetGlobalScale() { return s_GlobalScale; }

void Texture_Shutdown() {
  MemoryManager::Free(s_Textures);
  s_Textures = nullptr;
  s_Count = s_Capacity = 0;
  s_GlobalScale = 1;
}
