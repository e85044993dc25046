// The FONT chunk: a table of font entries, each with its glyph offsets. The glyphs stay in
// the game image; every entry and glyph is checked to lie inside the chunk.
#include <cstring>

#include "font/font.h"
#include "font/text.h"
#include "platform/memory.h"
#include "runner/game_file.h"
#include "texture/texture.h"

namespace {

// Bytecode versions above this one store the ascender offset as word 10.
constexpr uint8_t kLastVersionWithoutAscender = 16;
constexpr uint32_t kWord = 4;
constexpr uint32_t kAntialiasAbove = 0xFFFFFF;  // a larger word 5 carries antialias + 1 in its top byte

bool Outside(int32_t index, const char* what, uint32_t at) { return GameData_EntryOutside("font", index, what, at); }

float FloatBits(uint32_t word) {
  float f;
  memcpy(&f, &word, sizeof f);
  return f;
}

char* Copy(const char* text) {
  size_t n = strlen(text) + 1;
  char* copy = (char*)MemoryManager::Alloc(n, __FILE__, __LINE__, false);
  memcpy(copy, text, n);
  return copy;
}

// The glyph offsets from the cursor (their room is checked); the glyphs stay in the image.
bool ReadGlyphs(int32_t index, GameDataCursor c, CFontVL* font) {
  font->glyphs = (FontGlyph**)MemoryManager::Alloc(sizeof(FontGlyph*) * (uint64_t)font->glyphCount, __FILE__, __LINE__, true);
  for (int32_t i = 0; i < font->glyphCount; ++i) {
    uint32_t g;
    if (!GameDataCursor_U32(&c, &g)) return false;
    if (g == 0) return GameFile_Fail("font %d: glyph %d has no offset", index, i);
    if (g % alignof(FontGlyph) != 0) return GameFile_Fail("font %d: glyph %d at %u is not aligned", index, i, g);
    if (!GameDataCursor_Fits(c, g, sizeof(FontGlyph))) return Outside(index, "a glyph", g);
    FontGlyph* glyph = (FontGlyph*)(g_GameData.base + g);
    if (glyph->kerningCount < 0 ||
        !GameDataCursor_Fits(c, g + sizeof(FontGlyph), (uint64_t)glyph->kerningCount * 2 * sizeof(int16_t)))
      return Outside(index, "the kerning pairs of a glyph", g);
    font->glyphs[i] = glyph;
  }
  font->FinishGlyphs();
  return true;
}

// The fields after the name.
bool ReadEntry(int32_t index, GameDataCursor c, CFontVL* font) {
  const bool withAscender = g_GameData.bytecodeVersion > kLastVersionWithoutAscender;
  const uint32_t fixedWords = withAscender ? 12 : 11;
  const uint32_t e = c.at - kWord;
  if (!GameDataCursor_Fits(c, e, kWord * fixedWords)) return Outside(index, "the entry", e);
  uint32_t words[12];  // word k of the entry is words[k - 1]
  if (!GameDataCursor_Words(&c, words, fixedWords - 1, "the entry")) return false;
  auto word = [&words](uint32_t k) { return words[k - 1]; };
  const char* display;
  if (!GameData_String(word(1), &display)) return false;
  font->name = display ? Copy(display) : nullptr;
  const int32_t size = (int32_t)word(2);
  font->size = withAscender && size < 0 ? -FloatBits(word(2)) : (float)size;
  font->bold = word(3) != 0;
  font->italic = word(4) != 0;
  const uint32_t styles = word(5);
  font->first = (int32_t)(styles & 0xFFFF);
  if (uint32_t charset = (styles >> 16) & 0xFF) font->charset = (int32_t)charset;
  if (styles > kAntialiasAbove) font->antialias = (int32_t)(styles >> 24) - 1;
  font->last = (int32_t)word(6);
  if (!TexturePage_FromImage(word(7), &font->pageEntry)) return false;
  if (font->pageEntry) font->textureWidth = font->pageEntry->sourceWidth, font->textureHeight = font->pageEntry->sourceHeight;
  font->scaleX = FloatBits(word(8));
  font->scaleY = FloatBits(word(9));
  if (withAscender) font->ascenderOffset = (int32_t)word(10);
  const uint32_t count = word(fixedWords - 1);
  if (!GameDataCursor_Fits(c, c.at, (uint64_t)count * kWord))
    return GameFile_Fail("font %d: %u glyph offsets run past its chunk", index, count);
  font->glyphCount = (int32_t)count;
  return ReadGlyphs(index, c, font);
}

void ResetFonts() {
  FontTable_Reset();
  Text_Reset();
}

}  // namespace

bool Font_LoadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  FontTable_Reset();
  GameDataTable table;
  if (!GameData_OpenTable(body, length, "FONT", &table)) return false;
  FontTable_SetSlots((int32_t)table.count);
  return GameData_ForEachEntry(table, table.body, [](uint32_t i, GameDataCursor entry) {
    if (entry.at == 0) return true;
    const char* name;
    if (!GameData_EntryName(&entry, kWord, "font", (int32_t)i, &name)) return false;
    CFontVL* font = new CFontVL;
    FontTable_Put((int32_t)i, font, name ? name : "");
    return ReadEntry((int32_t)i, entry, font);
  });
}

void Font_Init() { GameFile_InstallReader("FONT", Font_LoadChunk, ResetFonts); }
