#include "texture/texture_handle.h"

#include <unordered_set>

#include "texture/texture.h"
#include "vm/error.h"

namespace {

std::unordered_set<int64_t> s_LiveEntries;

}  // namespace

TextureHandle TextureHandle_Resolve(int64_t value) {
  TextureHandle h;
  if (value >= -1 && value <= TextureTable_Count()) {
    h.kind = TextureHandleKind::Id;
    h.id = (int32_t)value;
  } else if (s_LiveEntries.count(value)) {
    h.kind = TextureHandleKind::Entry;
    h.entry = (TexturePageEntry*)(intptr_t)value;
  }
  return h;
}

TextureHandle TextureHandle_Check(int64_t value) {
  TextureHandle h = TextureHandle_Resolve(value);
  if (h.kind == TextureHandleKind::Illegal) VM_Error("Illegal texture supplied.");
  return h;
}

CGLTexture* TextureHandle_GetGPUTexture(const TextureHandle& handle) {
  switch (handle.kind) {
    case TextureHandleKind::Id: return TextureTable_GetGPUTexture(handle.id);
    case TextureHandleKind::Entry: {
      const TextureSlot* slot = TexturePage_GetSlot(handle.entry);
      return slot ? slot->texture : nullptr;
    }
    case TextureHandleKind::Illegal: break;
  }
  return nullptr;
}

int64_t TextureHandle_OfEntry(const TexturePageEntry* entry) { return (int64_t)(intptr_t)entry; }

void TextureHandle_AddEntry(const TexturePageEntry* entry) {
  if (entry) s_LiveEntries.insert(TextureHandle_OfEntry(entry));
}

void TextureHandle_RemoveEntry(const TexturePageEntry* entry) { s_LiveEntries.erase(TextureHandle_OfEntry(entry)); }

void TextureHandle_ClearEntries() { s_LiveEntries.clear(); }
