// Fonts: the font record (CFontVL), its glyph table, and the font table of the script's font
// indices with a parallel table of names.
//
// - A font's glyph pointers are sorted by code point (compared as unsigned 16-bit). Glyphs of
//   a FONT chunk point into the loaded game image, which outlives the table; glyphs made at
//   run time (sprite, built-in and TrueType fonts) live in the font's own glyph store.
// - A table slot is empty exactly when both its font and its name are null; deleting a font
//   leaves a hole: indices never shift and are never reused.
// - The texture id of a font is owned by it (freed with it); a page entry of the game image
//   is not, a built-in font's own page entry is.
// Main thread only.
#pragma once

#include <cstdint>

struct TexturePageEntry;
struct GlyphCache;

// The size in pixels of the texture pages made for fonts.
extern int32_t g_FontTexturePageSize;
// New TrueType fonts render with antialiasing (font_add_enable_aa; on at start).
extern bool g_FontAddAntialias;

// Sixteen-bit fields as stored in the FONT chunk; the kerning pairs {other character,
// amount} follow the record. In a sprite font w holds the frame index and h the sprite height.
struct FontGlyph {
  uint16_t code;
  int16_t x, y;  // the rectangle's corner from the page entry's source origin
  int16_t w, h;
  int16_t shift;   // advance of the pen
  int16_t offset;  // the quad starts this far right of the pen
  int16_t kerningCount;
};
static_assert(sizeof(FontGlyph) == 16);

// Code point of the glyph that stands in for characters a font lacks.
constexpr uint32_t kMissingGlyphCode = 0x25AF;

// The fields of a font with their defaults; CFontVL::Clear puts them back in one step.
struct FontFields {
  char* name = nullptr;  // display name; "debug" for the debug font; null for sprite fonts
  TexturePageEntry* pageEntry = nullptr;
  bool ownsPageEntry = false;  // the built-in fonts' own record
  FontGlyph** glyphs = nullptr;
  uint8_t* glyphStore = nullptr;  // the glyph records this font made itself
  GlyphCache* cache = nullptr;    // TrueType fonts: the face and the cells of their texture
  float size = 12.0f;
  int32_t ascenderOffset = 0;
  int32_t charset = 0;
  int32_t antialias = 0;
  int32_t first = 32, last = 128;
  int32_t sprite = -1;
  int32_t textureWidth = 0, textureHeight = 0;
  int32_t lineHeight = 0;
  int32_t textureId = -1;
  int32_t glyphCount = 0;
  float scaleX = 1.0f, scaleY = 1.0f;
  float texelInset = 0.0f;  // pulls the quad and its texture rectangle in on every side
  bool bold = false, italic = false;
  bool valid = true;
};

class CFontVL : public FontFields {
 public:
  CFontVL() = default;
  CFontVL(const CFontVL&) = delete;
  CFontVL& operator=(const CFontVL&) = delete;
  ~CFontVL() { Clear(); }
  // Frees what the font holds and puts every field back to its default.
  void Clear();

  // The glyph of the code point, else the font's U+25AF glyph, else null.
  const FontGlyph* FindGlyph(uint32_t code) const;
  int32_t GlyphAdvance(uint32_t code) const;  // unscaled shift of FindGlyph's glyph; 0 for none
  // The page entry's address when there is one, else the texture id.
  int64_t GetTexture() const;
  void FreeTexture();

  // Measures and glyph runs over zero-terminated code points (text.cpp).
  int32_t TextWidth(const uint32_t* text) const;
  int32_t LineHeight() const;
  void Draw(const uint32_t* text, uint32_t colour, float x, float y, float alpha) const;
  void DrawTransformed(const uint32_t* text, uint32_t colour, float x, float y, float xscale, float yscale,
                       float angle, float alpha) const;
  void DrawColour(const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x, float y,
                  float alpha) const;
  void DrawTransformedColour(const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x,
                             float y, float xscale, float yscale, float angle, float alpha) const;

  // Sorts the glyph pointers by code and sets the line height to the tallest glyph.
  void FinishGlyphs();

  // Opens the TrueType file named by the font's name (save area first, then the bundle) at
  // the font's size and reads every character's metrics (glyph_cache.cpp). On failure the
  // message is logged and valid is cleared.
  bool LoadTrueType();
};

// The font table.
void FontTable_Reset();
int32_t FontTable_Count();
bool FontTable_Has(int32_t index);
const char* FontTable_NameOf(int32_t index);  // "<undefined>" for no font
int32_t FontTable_IndexOf(const char* name);  // -1 when no font has the name
CFontVL* FontTable_Get(int32_t index);  // null for no font; pinned for the running call (value/args.h)
int32_t FontTable_LiveCount();
int32_t FontTable_Capacity();  // slots allocated (tests)
int32_t FontTable_ReleaseTextures();
// Makes count empty slots (the FONT chunk) and puts a font with its table name in one.
void FontTable_SetSlots(int32_t count);
void FontTable_Put(int32_t index, CFontVL* font, const char* name);

// TrueType fonts from a file, rendered on demand: Add answers the new index or -1. first is
// raised to 0 and last lowered to 255.
int32_t Font_AddTrueType(const char* file, bool bold, bool italic, int32_t first, int32_t last, float size);
// Sprite fonts: the characters first, first + 1, ... or a UTF-8 map, one per frame. Add
// answers the new index or -1; Replace keeps the slot's name.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteMap(int32_t sprite, const char* map, bool proportional, int32_t separation);
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteMap(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation);
bool Font_Delete(int32_t index);
// Frees every font texture and empties the table (shutdown).
void Font_FreeAll();

// The FONT chunk (font_chunk.cpp); Font_Init installs it with the game loader.
bool Font_LoadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
void Font_Init();

// The built-in fonts (font_builtin.cpp): new-format games get the embedded default font,
// older ones the debug font over the glyph sheet. Null when it cannot be made.
CFontVL* Font_CreateBuiltin(bool newFormat);

// Characters before the zero of a 32-bit text.
int32_t WideText_Length(const uint32_t* text);
