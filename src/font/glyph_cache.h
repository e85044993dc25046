// The glyph cache of TrueType fonts: a FreeType face over the font file's bytes, the metrics
// of every character the face maps (glyphs without pixels until their first use), and one
// square texture of equal cells into which glyphs are rendered on demand.
// - A glyph is in a cell exactly when the cell records it; its x, y are then the cell's, and
//   x = y = -1 otherwise. The space glyph made from the advance alone (x = y = 0) is never in one.
// - Cells form one list from the most to the least recently used; a glyph not in a cell takes
//   the last. A cell used in the current frame is overwritten only after the vertex batch is
//   flushed, because quads already queued still sample its old pixels.
// - Cell pixels are white with the glyph's coverage as alpha; all else is white with alpha 0.
// - A rendered bitmap is clipped to its cell; no write leaves the cell or the texture.
// Main thread only.
#pragma once

#include <cstdint>

struct FontGlyph;
struct GlyphCache;

// The FreeType library (one for the run): made by the font table's reset, where a failure is
// logged, and released at shutdown.
void GlyphCache_InitLibrary();
void GlyphCache_FreeLibrary();

// The glyph at index in the font's glyph array is being used in the frame: rendered into the
// least recently used cell when it is in none, then marked as the most recently used.
void GlyphCache_Use(GlyphCache* cache, int32_t index, FontGlyph* glyph, uint32_t frame, bool antialias);
// Closes the face, frees the cells and the file bytes (the texture belongs to the font).
void GlyphCache_Free(GlyphCache* cache);

// The cache's shape, for tests and benchmarks.
struct GlyphCacheShape {
  int32_t cellCount, cellWidth, cellHeight, textureWidth, textureHeight;
};
GlyphCacheShape GlyphCache_Shape(const GlyphCache* cache);

// Kerning pairs are taken from the face's kern table, asking FreeType only about the pairs
// that exist there; false asks it about every pair of characters instead (tests compare both).
extern bool g_GlyphCacheKernFromTable;

// Pixel modes of a rendered bitmap (FreeType's numbering).
enum GlyphPixelMode : int32_t {
  GLYPH_PIXEL_MONO = 1,   // one bit a pixel, the most significant first
  GLYPH_PIXEL_GRAY = 2,   // one byte a pixel
  GLYPH_PIXEL_GRAY2 = 3,  // four pixels a byte, the high bits first; levels 0..3
  GLYPH_PIXEL_GRAY4 = 4,  // two pixels a byte, the high nibble first; levels 0..15
  GLYPH_PIXEL_LCD = 5,
  GLYPH_PIXEL_LCD_V = 6,
};

// A rendered bitmap; the pitch is negative when the rows are stored bottom first.
struct GlyphBitmap {
  const uint8_t* buffer;
  int32_t rows, width, pitch;
  int32_t pixelMode;
};

// Writes the bitmap's coverage as the alpha of white pixels into the cell at (cellX, cellY)
// of an RGBA texture, rowOffset rows down from the cell's top, clipped to the cell and the
// texture. Other modes, and a pitch too short for the width, write nothing.
void GlyphBitmap_Blit(const GlyphBitmap& bitmap, uint8_t* rgba, int32_t textureWidth, int32_t textureHeight,
                      int32_t cellX, int32_t cellY, int32_t cellWidth, int32_t cellHeight, int32_t rowOffset);
