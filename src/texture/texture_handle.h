// Texture handles: the values that scripts pass for a texture. A handle is a texture id or
// the address of a texture-page entry; it is an entry only when the entry is live (one of the
// game file's, or one made at run time and not yet forgotten), so a number from a script is
// never read as an address. -1 and values not above the slot count are texture ids.
#pragma once

#include <cstdint>

struct CGLTexture;
struct TexturePageEntry;

enum class TextureHandleKind { Id, Entry, Illegal };

struct TextureHandle {
  TextureHandleKind kind = TextureHandleKind::Illegal;
  int32_t id = -1;                    // kind Id: may still name no valid slot
  TexturePageEntry* entry = nullptr;  // kind Entry
};

TextureHandle TextureHandle_Resolve(int64_t value);
// As TextureHandle_Resolve; an illegal value raises "Illegal texture supplied.".
TextureHandle TextureHandle_Check(int64_t value);
// What the handle draws with: a valid id's texture, a valid page's texture; else null.
CGLTexture* TextureHandle_GetGPUTexture(const TextureHandle& handle);
// Where texture coordinates given against a page entry (0..1 over its target size) land on
// its page: with no entry they stay as given.
struct TexturePageMapping {
  const TexturePageEntry* entry = nullptr;
  float uScale = 0.0f, vScale = 0.0f;  // the page's pixel-to-coordinate scales
};
// An entry's mapping when its page is valid; none for an id, an illegal value or a bad page.
TexturePageMapping TextureHandle_GetPageMapping(const TextureHandle& handle);
void TextureHandle_MapCoords(const TexturePageMapping& mapping, float* u, float* v);
// The value that names an entry.
int64_t TextureHandle_OfEntry(const TexturePageEntry* entry);

// Live entries.
void TextureHandle_AddEntry(const TexturePageEntry* entry);
void TextureHandle_RemoveEntry(const TexturePageEntry* entry);
void TextureHandle_ClearEntries();
