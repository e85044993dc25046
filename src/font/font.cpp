/*
 * Keeps the fonts a script addresses by index and builds new ones at run time from sprite frames
 * or TrueType files. The makers return a font record whose valid flag tells whether it can be
 * used; Append or Replace then either stores it in the table, which owns it from there on, or
 * deletes it. Glyph look-up is a binary search, so FinishGlyphs must have sorted a font's glyph
 * pointers before FindGlyph is called. Fonts are pinned when fetched and their deletion is
 * deferred, so a font deleted during a built-in stays usable until that call is done. At shutdown
 * the fonts go before the glyph cache library.
 */
#include "font/font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "font/glyph_cache.h"
#include "platform/memory.h"
#include "value/args.h"
#include "platform/utf8.h"
#include "sprite/sprite.h"
#include "texture/texture.h"

int32_t g_FontTexturePageSize = 1024;
bool g_FontAddAntialias = true;

namespace {

constexpr int32_t kTableGrowth = 5;
constexpr uint32_t kSpace = 32;
// The advance the appended space of a sprite font takes when it has no other glyph.
constexpr int16_t kNoWidestShift = -999;

// Two arrays with the same index and capacity. Slots below count may be empty; those from count up
// to capacity are null.
struct FontTable {
  CFontVL** fonts = nullptr;
  char** names = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
FontTable s_Table;

char* CopyText(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char* copy = (char*)MemoryManager::Alloc(n, __FILE__, __LINE__, false);
  memcpy(copy, text, n);
  return copy;
}

// The glyph's place in the sorted array, -1 when none has the code.
int32_t Search(FontGlyph* const* glyphs, int32_t count, uint32_t code) {
  int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    uint32_t c = glyphs[mid]->code;
    if (c == code) return mid;
    if (c < code) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

bool InRange(int32_t index) { return index >= 0 && index < s_Table.count; }

// The capacity must not be below the present one. Both arrays grow together, and their new tails
// are cleared because a reallocation leaves them undefined.
void Grow(int32_t capacity) {
  s_Table.fonts = (CFontVL**)MemoryManager::Realloc(s_Table.fonts, sizeof(CFontVL*) * (uint64_t)capacity, __FILE__,
                                                    __LINE__);
  s_Table.names = (char**)MemoryManager::Realloc(s_Table.names, sizeof(char*) * (uint64_t)capacity, __FILE__, __LINE__);
  for (int32_t i = s_Table.capacity; i < capacity; ++i) s_Table.fonts[i] = nullptr, s_Table.names[i] = nullptr;
  s_Table.capacity = capacity;
}

// A new slot at the end for a font; -1 (the slot given back) when it is not valid.
int32_t Append(CFontVL* font) {
  if (!font->valid) {
    delete font;
    return -1;
  }
  // After FontTable_SetSlots(3) the table is exactly full, so the first font added grows it to 8,
  // takes index 3 and is named "__newfont3".
  if (s_Table.count == s_Table.capacity) Grow(s_Table.count + kTableGrowth);
  int32_t index = s_Table.count++;
  char name[32];
  snprintf(name, sizeof name, "__newfont%d", index);
  s_Table.fonts[index] = font;
  s_Table.names[index] = CopyText(name);
  return index;
}

// Takes ownership of the new font in every case. When that font is not valid it is deleted and the
// old one stays in place.
bool Replace(int32_t index, CFontVL* font) {
  if (!InRange(index) || !font->valid) {
    delete font;
    return false;
  }
  delete s_Table.fonts[index];
  s_Table.fonts[index] = font;
  return true;
}

// A sprite font over the code points of the map: one glyph per frame, and a space as wide as
// the widest glyph when the map has none.
CFontVL* MakeSpriteFont(int32_t spriteIndex, const std::vector<uint32_t>& map, bool proportional,
                        int32_t separation) {
  CFontVL* font = new CFontVL;
  const CSprite* sprite = SpriteTable_Get(spriteIndex);
  // The invalid font is still returned, not null, so that Append and Replace have one way to
  // refuse it.
  if (!sprite || !sprite->pageEntries || sprite->frameCount < 1 || !sprite->FrameEntry(0)) {
    font->valid = false;
    return font;
  }
  font->sprite = spriteIndex;
  // Characters without a frame are dropped: five characters over three frames give three glyphs.
  // Surplus frames are ignored.
  size_t kept = std::min(map.size(), (size_t)sprite->frameCount);
  bool hasSpace = std::find(map.begin(), map.end(), kSpace) != map.end();
  size_t count = kept + (hasSpace ? 0 : 1);
  // One block holds all the records, and the pointer array over it is what gets sorted. The glyph
  // therefore carries its frame index in w, since its place in the sorted array no longer tells
  // it.
  font->glyphStore = (uint8_t*)MemoryManager::Alloc(sizeof(FontGlyph) * count, __FILE__, __LINE__, true);
  font->glyphs = (FontGlyph**)MemoryManager::Alloc(sizeof(FontGlyph*) * count, __FILE__, __LINE__, true);
  FontGlyph* store = (FontGlyph*)font->glyphStore;
  int16_t widest = kNoWidestShift;
  for (size_t i = 0; i < kept; ++i) {
    FontGlyph& g = store[i];
    g.code = (uint16_t)map[i];
    g.w = (int16_t)i;
    g.h = (int16_t)sprite->height;
    if (proportional) {
      // With a target rectangle at 4, 10 wide, and a separation of 2, left is 4 and right is 14,
      // so the shift is 12 and the offset -4. A frame without an entry uses the full sprite width.
      int32_t left = 0, right = sprite->width;
      if (const TexturePageEntry* e = sprite->FrameEntry((int32_t)i)) left = e->targetX, right = left + e->targetWidth;
      g.shift = (int16_t)(right - left + separation);
      g.offset = (int16_t)-left;
    } else {
      // Every glyph advances alike: a sprite 16 wide with separation 2 gives 18. The offset stays
      // 0.
      g.shift = (int16_t)(sprite->width + separation);
    }
    if (g.code != kSpace) widest = std::max(widest, g.shift);
  }
  if (!hasSpace) {
    FontGlyph& space = store[kept];
    space.code = kSpace;
    space.w = (int16_t)kept;
    space.h = (int16_t)sprite->height;
    space.shift = widest;
  }
  font->glyphCount = (int32_t)count;
  for (size_t i = 0; i < count; ++i) font->glyphs[i] = &store[i];
  // Must follow the filling of the pointers and come before first is read below, which takes the
  // lowest code from the front of the sorted array.
  font->FinishGlyphs();
  font->lineHeight = sprite->height;
  font->first = count ? font->glyphs[0]->code : 0;
  font->last = font->first + font->glyphCount;
  return font;
}

// Name, size, range and antialiasing are set before LoadTrueType, which works from them. A failed
// load clears valid, and Append then discards the font.
CFontVL* MakeTrueTypeFont(const char* file, float size, bool bold, bool italic, int32_t first, int32_t last) {
  CFontVL* font = new CFontVL;
  font->name = CopyText(file ? file : "");
  font->size = size;
  font->bold = bold, font->italic = italic;
  font->first = std::max(first, 0);
  font->last = std::min(last, 255);
  // The antialiasing switch is read once here, so changing it later leaves existing fonts as they
  // are.
  font->antialias = g_FontAddAntialias ? 3 : 0;
  font->LoadTrueType();
  return font;
}

std::vector<uint32_t> DecodeMap(const char* map) {
  std::vector<uint32_t> codes;
  while (map && *map) codes.push_back(UTF8_DecodeNext(&map));
  return codes;
}

// With first 65 and three frames the codes are 65, 66 and 67. A missing sprite gives an empty
// list, and MakeSpriteFont then refuses the sprite itself.
std::vector<uint32_t> FrameCharacters(int32_t sprite, int32_t first) {
  std::vector<uint32_t> codes;
  const CSprite* s = SpriteTable_Get(sprite);
  for (int32_t i = 0; s && i < s->frameCount; ++i) codes.push_back((uint32_t)(first + i));
  return codes;
}

}  // namespace

// ---- The font record -----------------------------------------------------------------------

void CFontVL::Clear() {
  GlyphCache_Free(cache);
  MemoryManager::Free(name);
  // A page entry from the game image is left alone; only the font's own record is freed.
  if (ownsPageEntry) MemoryManager::Free(pageEntry);
  MemoryManager::Free(glyphs);
  MemoryManager::Free(glyphStore);
  FreeTexture();
  // Assigns through the base class to reset every field at once. It comes last, because the frees
  // above still need the pointers and the texture id.
  static_cast<FontFields&>(*this) = FontFields{};
}

const FontGlyph* CFontVL::FindGlyph(uint32_t code) const {
  int32_t i = Search(glyphs, glyphCount, code);
  // The second search is skipped when the missing-glyph code itself was asked for, as it would
  // fail again.
  if (i < 0 && code != kMissingGlyphCode) i = Search(glyphs, glyphCount, kMissingGlyphCode);
  if (i < 0) return nullptr;
  // For a font with a glyph cache a look-up is more than a query: it passes the glyph and the
  // current frame number to the cache, so measuring text touches the cache too.
  if (cache) GlyphCache_Use(cache, i, glyphs[i], MemoryManager::GetFrameCount(), antialias != 0);
  return glyphs[i];
}

int32_t CFontVL::GlyphAdvance(uint32_t code) const {
  const FontGlyph* g = FindGlyph(code);
  return g ? g->shift : 0;
}

int64_t CFontVL::GetTexture() const { return pageEntry ? (int64_t)(intptr_t)pageEntry : (int64_t)textureId; }

void CFontVL::FreeTexture() {
  if (textureId >= 0) TextureTable_Free(textureId);
  // The id is reset so that a second call, such as the one from Clear after
  // FontTable_ReleaseTextures, frees nothing twice.
  textureId = -1;
}

void CFontVL::FinishGlyphs() {
  // The sort is stable, so glyphs with the same code keep their order.
  std::stable_sort(glyphs, glyphs + glyphCount, [](const FontGlyph* a, const FontGlyph* b) { return a->code < b->code; });
  lineHeight = 0;
  for (int32_t i = 0; i < glyphCount; ++i) lineHeight = std::max(lineHeight, (int32_t)glyphs[i]->h);
}

int32_t WideText_Length(const uint32_t* text) {
  int32_t n = 0;
  while (text && text[n]) ++n;
  return n;
}

// ---- The table -----------------------------------------------------------------------------

void FontTable_Reset() {
  GlyphCache_InitLibrary();
  for (int32_t i = 0; i < s_Table.count; ++i) {
    delete s_Table.fonts[i];
    MemoryManager::Free(s_Table.names[i]);
  }
  MemoryManager::Free(s_Table.fonts);
  MemoryManager::Free(s_Table.names);
  s_Table = {};
}

// The table is emptied first, and the capacity becomes exactly count. The slots count as existing
// but stay empty until FontTable_Put fills them.
void FontTable_SetSlots(int32_t count) {
  FontTable_Reset();
  if (count <= 0) return;
  Grow(count);
  s_Table.count = count;
}

// Takes ownership of the font: it is deleted when the index is outside the table, and a previous
// font in the slot is replaced.
void FontTable_Put(int32_t index, CFontVL* font, const char* name) {
  if (!InRange(index)) {
    delete font;
    return;
  }
  delete s_Table.fonts[index];
  MemoryManager::Free(s_Table.names[index]);
  s_Table.fonts[index] = font;
  s_Table.names[index] = CopyText(name ? name : "");
}

int32_t FontTable_Count() { return s_Table.count; }
int32_t FontTable_Capacity() { return s_Table.capacity; }
bool FontTable_Has(int32_t index) { return InRange(index) && s_Table.fonts[index]; }
// The pin is why a caller can keep the pointer for the length of a built-in even if the font is
// deleted meanwhile.
CFontVL* FontTable_Get(int32_t index) {
  if (!InRange(index) || !s_Table.fonts[index]) return nullptr;
  Builtin_Pin(s_Table.fonts[index]);
  return s_Table.fonts[index];
}

const char* FontTable_NameOf(int32_t index) {
  return FontTable_Has(index) && s_Table.names[index] ? s_Table.names[index] : "<undefined>";
}

// With duplicate names the lowest index wins.
int32_t FontTable_IndexOf(const char* name) {
  for (int32_t i = 0; name && i < s_Table.count; ++i)
    if (s_Table.fonts[i] && s_Table.names[i] && strcmp(s_Table.names[i], name) == 0) return i;
  return -1;
}

int32_t FontTable_LiveCount() {
  int32_t live = 0;
  for (int32_t i = 0; i < s_Table.count; ++i) live += s_Table.fonts[i] != nullptr;
  return live;
}

// Answers the number of slots, empty ones included, not the number of textures freed.
int32_t FontTable_ReleaseTextures() {
  for (int32_t i = 0; i < s_Table.count; ++i)
    if (s_Table.fonts[i]) s_Table.fonts[i]->FreeTexture();
  return s_Table.count;
}

// Resetting the table deletes the fonts and with them their glyph caches, which has to happen
// before the library behind those caches is released.
void Font_FreeAll() {
  FontTable_ReleaseTextures();
  FontTable_Reset();
  GlyphCache_FreeLibrary();
}

int32_t Font_AddTrueType(const char* file, bool bold, bool italic, int32_t first, int32_t last, float size) {
  return Append(MakeTrueTypeFont(file, size, bold, italic, first, last));
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  return Append(MakeSpriteFont(sprite, FrameCharacters(sprite, first), proportional, separation));
}

int32_t Font_AddSpriteMap(int32_t sprite, const char* map, bool proportional, int32_t separation) {
  return Append(MakeSpriteFont(sprite, DecodeMap(map), proportional, separation));
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  // Checked before the font is built, so an index outside the table costs no work.
  if (!InRange(index)) return false;
  return Replace(index, MakeSpriteFont(sprite, FrameCharacters(sprite, first), proportional, separation));
}

bool Font_ReplaceSpriteMap(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation) {
  if (!InRange(index)) return false;
  return Replace(index, MakeSpriteFont(sprite, DecodeMap(map), proportional, separation));
}

bool Font_Delete(int32_t index) {
  if (!FontTable_Has(index)) return false;
  Builtin_DeferDelete(s_Table.fonts[index]);  // a built-in may still hold it
  MemoryManager::Free(s_Table.names[index]);
  s_Table.fonts[index] = nullptr;
  s_Table.names[index] = nullptr;
  return true;
}
