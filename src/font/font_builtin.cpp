// The two built-in fonts, made from the program's own data: the debug font over the glyph
// sheet of the built-in image table (older games) and the embedded default font (newer ones).
// Each owns its page entry and texture.
#include <cstring>

#include "font/font.h"
#include "graphics/builtin_images.h"
#include "platform/bytes.h"
#include "platform/memory.h"
#include "texture/texture.h"

namespace {

#include "font/builtin_font_data.inc"

// Both ends are included, hence the added 1.
constexpr int32_t kDebugGlyphs = kBuiltinGlyphLast - kBuiltinGlyphFirst + 1;
constexpr int32_t kDefaultGlyphCount = (int32_t)(sizeof kDefaultGlyphs / sizeof kDefaultGlyphs[0]);
constexpr int16_t kSheetWidth = 256, kSheetHeight = 128;
constexpr float kDebugTexelInset = 0.5f;
constexpr uint32_t kPngWidthAt = 16, kPngHeightAt = 20;  // in the IHDR chunk, big-endian

// The font frees its name in Clear, so a string literal has to be copied first.
char* Copy(const char* text) {
  size_t n = strlen(text) + 1;
  char* copy = (char*)MemoryManager::Alloc(n, __FILE__, __LINE__, false);
  memcpy(copy, text, n);
  return copy;
}

// Each byte is widened before the shift, so a high first byte cannot run into the sign bit of an
// int. The bytes 0, 0, 1, 0 give 256.
uint32_t BigEndian(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// The font's own page entry over the whole of texture id, which the font owns.
void OwnTexture(CFontVL* font, int32_t id, int16_t width, int16_t height) {
  auto* entry = (TexturePageEntry*)MemoryManager::Alloc(sizeof(TexturePageEntry), __FILE__, __LINE__, true);
  *entry = {0, 0, width, height, 0, 0, width, height, width, height, (int16_t)id};
  font->pageEntry = entry;
  // Without this flag Clear would take the entry for one of the game image's and leave it
  // allocated.
  font->ownsPageEntry = true;
  font->textureId = id;
  font->textureWidth = width, font->textureHeight = height;
}

// The pointers are set before the records are filled. The caller writes the records through the
// returned array and then calls FinishGlyphs, which needs the final codes and heights.
FontGlyph* NewGlyphs(CFontVL* font, int32_t count) {
  font->glyphStore = (uint8_t*)MemoryManager::Alloc(sizeof(FontGlyph) * (uint64_t)count, __FILE__, __LINE__, true);
  font->glyphs = (FontGlyph**)MemoryManager::Alloc(sizeof(FontGlyph*) * (uint64_t)count, __FILE__, __LINE__, true);
  font->glyphCount = count;
  auto* glyphs = (FontGlyph*)font->glyphStore;
  for (int32_t i = 0; i < count; ++i) font->glyphs[i] = &glyphs[i];
  return glyphs;
}

CFontVL* DebugFont() {
  // The sheet's index must lie inside the image table; otherwise there is no debug font.
  if (BuiltinImages_Count() <= kBuiltinImageGlyphSheet) return nullptr;
  const int32_t id = TextureTable_AddTexture(BuiltinImages_CreateTexture(kBuiltinImageGlyphSheet), kSheetWidth, kSheetHeight);
  // The texture comes before the font record, so a failure here leaves no font to delete.
  if (id < 0) return nullptr;
  auto* font = new CFontVL;
  font->name = Copy("debug");
  font->size = 10.0f;
  font->first = kBuiltinGlyphFirst;
  font->last = kBuiltinGlyphLast;
  font->antialias = 3;
  font->texelInset = kDebugTexelInset;
  OwnTexture(font, id, kSheetWidth, kSheetHeight);
  FontGlyph* glyphs = NewGlyphs(font, kDebugGlyphs);
  for (int32_t i = 0; i < kDebugGlyphs; ++i) {
    const uint8_t* r = BuiltinImages_GlyphRect(kBuiltinGlyphFirst + i);
    // The advance is the width of the rectangle: a glyph 7 wide moves the pen by 7. Offset and
    // kerning count are 0.
    glyphs[i] = {(uint16_t)(kBuiltinGlyphFirst + i), r[0], r[1], r[2], r[3], r[2], 0, 0};
  }
  font->FinishGlyphs();
  return font;
}

CFontVL* DefaultFont() {
  const int32_t id = TextureTable_CreateFromEncoded(kDefaultFontPng, (int)sizeof kDefaultFontPng);
  if (id < 0) return nullptr;
  auto* font = new CFontVL;
  font->name = Copy("DejaVu Sans Mono");
  font->size = 11.0f;
  font->bold = true;
  font->first = 32;
  font->last = 127;
  font->charset = 1;
  font->antialias = 2;
  // The size is read from the image's own header, so it follows the embedded data without
  // constants to keep in step.
  OwnTexture(font, id, (int16_t)BigEndian(kDefaultFontPng + kPngWidthAt), (int16_t)BigEndian(kDefaultFontPng + kPngHeightAt));
  FontGlyph* glyphs = NewGlyphs(font, kDefaultGlyphCount);
  for (int32_t i = 0; i < kDefaultGlyphCount; ++i) {
    const int16_t* g = kDefaultGlyphs[i];
    // A data row holds code, x, y, width, height, shift and offset, in the order of the record;
    // the kerning count is 0.
    glyphs[i] = {(uint16_t)g[0], g[1], g[2], g[3], g[4], g[5], g[6], 0};
  }
  font->FinishGlyphs();
  return font;
}

}  // namespace

CFontVL* Font_CreateBuiltin(bool newFormat) { return newFormat ? DefaultFont() : DebugFont(); }
