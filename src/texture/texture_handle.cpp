/*
 * Sorts a number from a script into a tagged handle, then answers from the tag which texture to
 * draw with and how coordinates map onto its page. The set of live entries is shared state: a
 * number becomes a pointer only while the set holds it, so an entry must be added before its value
 * is handed out and removed before it is freed.
 */
#include "texture/texture_handle.h"

#include <unordered_set>

#include "texture/texture.h"
#include "vm/error.h"

namespace {

std::unordered_set<int64_t> s_LiveEntries;

}  // namespace

TextureHandle TextureHandle_Resolve(int64_t value) {
  TextureHandle h;
  // Ids are tested first and the upper bound is inclusive: with 10 slots, 10 is an id and 11 is
  // looked up among the entries.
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
  // If VM_Error returns, the caller gets the Illegal handle, which yields a null texture and no
  // mapping.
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

TexturePageMapping TextureHandle_GetPageMapping(const TextureHandle& handle) {
  TexturePageMapping mapping;
  if (handle.kind != TextureHandleKind::Entry) return mapping;
  const TextureSlot* page = TexturePage_GetSlot(handle.entry);
  if (!page) return mapping;
  mapping.entry = handle.entry;
  mapping.uScale = page->uScale;
  mapping.vScale = page->vScale;
  return mapping;
}

// With sourceX 64, targetWidth 32 and uScale 1/256, u 0.5 becomes (64 + 16) / 256 = 0.3125.
void TextureHandle_MapCoords(const TexturePageMapping& mapping, float* u, float* v) {
  if (!mapping.entry) return;
  *u = (mapping.entry->sourceX + *u * mapping.entry->targetWidth) * mapping.uScale;
  *v = (mapping.entry->sourceY + *v * mapping.entry->targetHeight) * mapping.vScale;
}

int64_t TextureHandle_OfEntry(const TexturePageEntry* entry) { return (int64_t)(intptr_t)entry; }

void TextureHandle_AddEntry(const TexturePageEntry* entry) {
  if (entry) s_LiveEntries.insert(TextureHandle_OfEntry(entry));
}

void TextureHandle_RemoveEntry(const TexturePageEntry* entry) { s_LiveEntries.erase(TextureHandle_OfEntry(entry)); }

void TextureHandle_ClearEntries() { s_LiveEntries.clear(); }
