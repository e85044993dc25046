#include "font/glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cstring>
#include <vector>

#include "font/font.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/vertex_batch.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/save_area.h"
#include "texture/texture.h"

bool g_GlyphCacheKernFromTable = true;

static_assert(GLYPH_PIXEL_MONO == (int)FT_PIXEL_MODE_MONO && GLYPH_PIXEL_GRAY == (int)FT_PIXEL_MODE_GRAY &&
              GLYPH_PIXEL_GRAY2 == (int)FT_PIXEL_MODE_GRAY2 && GLYPH_PIXEL_GRAY4 == (int)FT_PIXEL_MODE_GRAY4 &&
              GLYPH_PIXEL_LCD == (int)FT_PIXEL_MODE_LCD && GLYPH_PIXEL_LCD_V == (int)FT_PIXEL_MODE_LCD_V);

namespace {

constexpr int32_t kGap = 2;                     // between cells, and around them at the texture's edge
constexpr int32_t kCellsPerCharacter = 4;       // the texture holds at most about this many cells a character
constexpr int32_t kMaxTextureSide = 16384;      // cell positions are 16-bit
constexpr uint32_t kEmptyPixel = 0x00FFFFFF;    // white, alpha 0 (bytes R, G, B, A)
constexpr uint32_t kLastCode = 0xFFFF;          // glyph codes are 16-bit
constexpr uint32_t kSpace = 32;
constexpr int16_t kNotCached = -1;
constexpr float kSubpixels = 64.0f;             // 26.6 fixed point
constexpr FT_UInt kDpi = 96;

FT_Library s_Library = nullptr;

struct GlyphCell {
  GlyphCell* next = nullptr;  // toward the least recently used
  GlyphCell* prev = nullptr;
  FontGlyph* glyph = nullptr;
  int32_t glyphIndex = -1;
  int16_t x = 0, y = 0;
  uint32_t lastUsed = 0;  // the frame; meaningful while a glyph is held
};

// A 26.6 value in whole pixels, rounded up.
FT_Pos Ceil(FT_Pos v) { return (v + 63) >> 6; }
int16_t To16(FT_Pos v) { return (int16_t)std::clamp<FT_Pos>(v, INT16_MIN, INT16_MAX); }

// Pairs {left character, amount} of one right-hand character.
using KernPairs = std::vector<std::pair<uint16_t, int16_t>>;

struct MappedCode {
  uint32_t code;
  FT_UInt glyph;
};

}  // namespace

struct GlyphCache {
  uint8_t* file = nullptr;  // the face reads it in place
  FT_Face face = nullptr;
  std::vector<GlyphCell> cells;
  std::vector<GlyphCell*> cellOf;  // per glyph of the font
  GlyphCell* head = nullptr;       // most recently used
  GlyphCell* tail = nullptr;
  CGLTexture* texture = nullptr;
  int32_t textureId = -1;
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t width = 0, height = 0;
  FT_Pos ascender = 0;  // 26.6
};

namespace {

void Unlink(GlyphCache* c, GlyphCell* cell) {
  (cell->prev ? cell->prev->next : c->head) = cell->next;
  (cell->next ? cell->next->prev : c->tail) = cell->prev;
  cell->prev = cell->next = nullptr;
}

void PushHead(GlyphCache* c, GlyphCell* cell) {
  cell->next = c->head;
  cell->prev = nullptr;
  (c->head ? c->head->prev : c->tail) = cell;
  c->head = cell;
}

// ---- Kerning --------------------------------------------------------------------------------

uint16_t Be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

// The glyph pairs of the format-0 subtables of the face's kern table, walked as FreeType walks
// them but keeping every pair the table's end allows (a superset of those FreeType uses). False
// when there is no table or it is not of the kind FreeType reads.
bool KernTablePairs(FT_Face face, std::vector<std::pair<FT_UInt, FT_UInt>>* pairs) {
  FT_ULong length = 0;
  if (!FT_IS_SFNT(face) || FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) || length < 4) return false;
  std::vector<uint8_t> table(length);
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length)) return false;
  const uint8_t* p = table.data();
  const uint8_t* end = p + length;
  if (Be16(p) != 0) return false;  // only the version FreeType reads
  const uint32_t count = Be16(p + 2);
  p += 4;
  for (uint32_t t = 0; t < count && p + 6 <= end; ++t) {
    const uint32_t size = Be16(p + 2), coverage = Be16(p + 4);
    if (size <= 6 + 8) return false;
    const uint8_t* next = std::min(p + size, end);
    p += 6;
    if ((coverage >> 8) == 0 && p + 8 <= end) {
      const size_t n = std::min<size_t>(Be16(p), (size_t)(end - (p + 8)) / 6);
      for (const uint8_t* q = p + 8; q < p + 8 + n * 6; q += 6) pairs->push_back({Be16(q), Be16(q + 2)});
    }
    p = next;
  }
  return true;
}

// ceil of FreeType's kerning of left then right; 0 when it has none.
int16_t KernAmount(FT_Face face, FT_UInt left, FT_UInt right) {
  FT_Vector v;
  if (FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &v) || v.x == 0) return 0;
  return To16(Ceil(v.x));
}

// For each listed code, the pairs with every lower listed code on its left, as FreeType
// kerns them.
void KernEveryPair(FT_Face face, const std::vector<MappedCode>& list, std::vector<KernPairs>* out) {
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (int16_t amount = list[k].code != list[i].code ? KernAmount(face, list[k].glyph, list[i].glyph) : 0)
        (*out)[i].push_back({(uint16_t)list[k].code, amount});
}

// The same pairs, asking FreeType only about glyph pairs the kern table holds: FreeType (2.12,
// built without GPOS kerning) kerns a face of the sfnt kind from that table alone.
bool KernTablePass(FT_Face face, const std::vector<MappedCode>& list, std::vector<KernPairs>* out) {
  std::vector<std::pair<FT_UInt, FT_UInt>> pairs;
  if (!KernTablePairs(face, &pairs)) return false;
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  // The listed positions of each glyph, by glyph index.
  std::vector<std::pair<FT_UInt, uint32_t>> byGlyph;
  for (uint32_t i = 0; i < list.size(); ++i) byGlyph.push_back({list[i].glyph, i});
  std::sort(byGlyph.begin(), byGlyph.end());
  auto positions = [&](FT_UInt glyph) {
    auto lo = std::lower_bound(byGlyph.begin(), byGlyph.end(), std::pair<FT_UInt, uint32_t>{glyph, 0});
    auto hi = lo;
    while (hi != byGlyph.end() && hi->first == glyph) ++hi;
    return std::make_pair(lo, hi);
  };
  struct Found {
    uint32_t right, left;  // listed positions
    int16_t amount;
  };
  std::vector<Found> found;
  for (const auto& [left, right] : pairs) {
    auto [l0, l1] = positions(left);
    auto [r0, r1] = positions(right);
    if (l0 == l1 || r0 == r1) continue;
    int16_t amount = 0;
    bool asked = false;
    for (auto r = r0; r != r1; ++r)
      for (auto l = l0; l != l1; ++l) {
        if (l->second >= r->second) continue;  // only lower codes on the left
        if (!asked) amount = KernAmount(face, left, right), asked = true;
        if (amount) found.push_back({r->second, l->second, amount});
      }
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.right != b.right ? a.right < b.right : a.left < b.left; });
  for (const Found& f : found) (*out)[f.right].push_back({(uint16_t)list[f.left].code, f.amount});
  return true;
}

// ---- Cells ----------------------------------------------------------------------------------

void FillRect(GlyphCache* c, int32_t x, int32_t y, int32_t w, int32_t h) {
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = std::min(x + w, c->width), y1 = std::min(y + h, c->height);
  for (int32_t row = y0; row < y1; ++row) {
    uint32_t* p = (uint32_t*)(c->texture->pixels + ((size_t)row * c->width + x0) * 4);
    std::fill(p, p + std::max(x1 - x0, 0), kEmptyPixel);
  }
}

// The cells of a texture of width x height for glyphs of the face's size, and the texture.
bool LayoutCells(GlyphCache* c, int32_t width, int32_t height, int32_t glyphCount) {
  const FT_Size_Metrics& m = c->face->size->metrics;
  c->cellWidth = (int32_t)std::clamp<FT_Pos>(Ceil(m.max_advance), 1, kMaxTextureSide);
  c->cellHeight = (int32_t)std::clamp<FT_Pos>(Ceil(m.height), 1, kMaxTextureSide);
  const int64_t across = (width - 2 * kGap) / (c->cellWidth + kGap), down = (height - 2 * kGap) / (c->cellHeight + kGap);
  const int64_t count = std::max<int64_t>(1, std::min<int64_t>(glyphCount, std::max<int64_t>(across, 0) * down));
  c->textureId = TextureTable_CreateRenderTarget(width, height, false, 0, 0);
  const TextureSlot* slot = TextureTable_GetSlot(c->textureId);
  if (!slot || !slot->texture || !slot->texture->pixels) return false;
  c->texture = slot->texture;
  c->width = c->texture->width, c->height = c->texture->height;
  FillRect(c, 0, 0, c->width, c->height);
  c->cells.resize((size_t)count);
  int32_t x = kGap, y = kGap;
  for (GlyphCell& cell : c->cells) {
    cell.x = (int16_t)x, cell.y = (int16_t)y;
    x += c->cellWidth + kGap;
    if (x > width - c->cellWidth) x = kGap, y += c->cellHeight + kGap;
  }
  // The first cell made is the most recently used.
  for (size_t i = c->cells.size(); i-- > 0;) PushHead(c, &c->cells[i]);
  return true;
}

// The texture's side: the page size, halved while it would hold more than four cells a
// character, but never below one cell with its border. A page smaller than one cell stays as
// it is: its one cell is clipped.
int32_t TextureSide(FT_Face face, int32_t lineHeight, int32_t characters) {
  const FT_Size_Metrics& m = face->size->metrics;
  const int64_t cellW = Ceil(m.max_advance) + 2 * kGap, cellH = (int64_t)lineHeight + 2 * kGap;
  const int64_t cell = std::max<int64_t>(cellW * cellH, 1);
  const int64_t least = std::max(cellW, cellH);
  int64_t side = std::clamp<int64_t>(g_FontTexturePageSize, 1, kMaxTextureSide);
  while (side * side / cell > (int64_t)kCellsPerCharacter * characters && side / 2 >= least) side /= 2;
  return (int32_t)side;
}

void RenderInto(GlyphCache* c, const GlyphCell& cell, uint32_t code, bool antialias) {
  FT_Face face = c->face;
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_DEFAULT)) return;
  if (FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) return;
  const FT_Bitmap& b = face->glyph->bitmap;
  if (b.rows == 0) return;
  const FT_Pos rowOffset = std::max<FT_Pos>(0, (c->ascender + 63 - face->glyph->metrics.horiBearingY) >> 6);
  const GlyphBitmap bitmap = {b.buffer, (int32_t)b.rows, (int32_t)b.width, b.pitch, b.pixel_mode};
  GlyphBitmap_Blit(bitmap, c->texture->pixels, c->width, c->height, cell.x, cell.y, c->cellWidth, c->cellHeight,
                   (int32_t)std::min<FT_Pos>(rowOffset, kMaxTextureSide));
}

GlyphCell* Insert(GlyphCache* c, int32_t index, FontGlyph* glyph, uint32_t frame, bool antialias) {
  GlyphCell* cell = c->tail;
  if (cell->glyph) {
    if (cell->lastUsed == frame) FlushBatch();
    cell->glyph->x = cell->glyph->y = kNotCached;
    c->cellOf[(size_t)cell->glyphIndex] = nullptr;
  }
  cell->glyph = glyph, cell->glyphIndex = index;
  glyph->x = cell->x, glyph->y = cell->y;
  c->cellOf[(size_t)index] = cell;
  FillRect(c, cell->x, cell->y, c->cellWidth, c->cellHeight);
  RenderInto(c, *cell, glyph->code, antialias);
  UpdateTextureRegion(c->texture, cell->x, cell->y, c->cellWidth, c->cellHeight);
  return cell;
}

// One entry of the glyph store: the record and its pairs after it.
size_t GlyphBytes(size_t pairs) { return sizeof(FontGlyph) + pairs * 2 * sizeof(int16_t); }

bool Fail(CFontVL* font) {
  font->valid = false;
  return false;
}

}  // namespace

// ---- The library ----------------------------------------------------------------------------

void GlyphCache_InitLibrary() {
  if (s_Library) return;
  if (FT_Error e = FT_Init_FreeType(&s_Library)) {
    g_pReleaseConsole->Output("Error while initialising FreeType %d\n", e);
    s_Library = nullptr;
  }
}

void GlyphCache_FreeLibrary() {
  if (s_Library) FT_Done_FreeType(s_Library);
  s_Library = nullptr;
}

// ---- Loading --------------------------------------------------------------------------------

bool CFontVL::LoadTrueType() {
  const char* file = name ? name : "";
  int size = 0;
  void* bytes = nullptr;
  if (LoadSave_SaveFileExists(file)) bytes = LoadSave_ReadSaveFile(file, &size);
  else if (LoadSave_BundleFileExists(file)) bytes = LoadSave_ReadBundleFile(file, &size);
  if (!bytes) {
    g_pReleaseConsole->Output("FreeType :: unable to find font file %s\n", file);
    return Fail(this);
  }
  cache = new GlyphCache;
  cache->file = (uint8_t*)bytes;
  GlyphCache_InitLibrary();
  FT_Error e = FT_New_Memory_Face(s_Library, cache->file, size, 0, &cache->face);
  if (e) {
    cache->face = nullptr;
    g_pReleaseConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, file);
    return Fail(this);
  }
  FT_Face face = cache->face;
  const float height = this->size * kSubpixels;
  e = height >= 0.0f && height < (float)INT32_MAX ? FT_Set_Char_Size(face, 0, (FT_F26Dot6)(int32_t)height, kDpi, kDpi)
                                                  : (FT_Error)FT_Err_Invalid_Argument;
  if (e) {
    g_pReleaseConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
    return Fail(this);
  }
  if ((e = FT_Select_Charmap(face, FT_ENCODING_UNICODE))) {
    g_pReleaseConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e, e);
    return Fail(this);
  }
  cache->ascender = face->size->metrics.ascender;

  // Every mapped character up to the 16-bit limit, ascending; the count covers them all.
  std::vector<MappedCode> list;
  int32_t characters = 1;
  FT_UInt index = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
    ++characters;
    if (code <= kLastCode) list.push_back({(uint32_t)code, index});
  }

  std::vector<KernPairs> kerning(list.size());
  if (FT_HAS_KERNING(face) && !(g_GlyphCacheKernFromTable && KernTablePass(face, list, &kerning)))
    KernEveryPair(face, list, &kerning);

  size_t bytesNeeded = GlyphBytes(0) * (list.size() + 1);
  for (const KernPairs& pairs : kerning) bytesNeeded += GlyphBytes(pairs.size()) - GlyphBytes(0);
  glyphCount = (int32_t)list.size() + 1;
  glyphStore = (uint8_t*)MemoryManager::Alloc(bytesNeeded, __FILE__, __LINE__, true);
  glyphs = (FontGlyph**)MemoryManager::Alloc(sizeof(FontGlyph*) * (size_t)glyphCount, __FILE__, __LINE__, true);

  // Entry 0: a space made from the advance alone, never rendered.
  uint8_t* at = glyphStore;
  auto* space = (FontGlyph*)at;
  const FT_Pos spaceAdvance = FT_Load_Glyph(face, FT_Get_Char_Index(face, kSpace), FT_LOAD_DEFAULT)
                                  ? 0
                                  : Ceil(face->glyph->metrics.horiAdvance);
  *space = {(uint16_t)kSpace, 0, 0, 0, 0, To16(spaceAdvance), 0, 0};
  glyphs[0] = space;
  at += GlyphBytes(0);
  for (size_t i = 0; i < list.size(); ++i) {
    auto* g = (FontGlyph*)at;
    const KernPairs& pairs = kerning[i];
    const size_t kept = std::min<size_t>(pairs.size(), INT16_MAX);
    *g = {(uint16_t)list[i].code, kNotCached, kNotCached, 0, 0, 0, 0, (int16_t)kept};
    if (!FT_Load_Glyph(face, list[i].glyph, FT_LOAD_DEFAULT)) {
      const FT_Glyph_Metrics& m = face->glyph->metrics;
      g->w = To16(Ceil(m.width));
      g->h = To16((m.height + cache->ascender + 63 - m.horiBearingY) >> 6);
      g->shift = To16(Ceil(m.horiAdvance));
      g->offset = To16(Ceil(m.horiBearingX));
    }
    auto* pair = (int16_t*)(g + 1);
    for (size_t k = 0; k < kept; ++k) pair[2 * k] = (int16_t)pairs[k].first, pair[2 * k + 1] = pairs[k].second;
    glyphs[i + 1] = g;
    at += GlyphBytes(pairs.size());
  }
  FinishGlyphs();
  lineHeight = (int32_t)std::min<FT_Pos>(Ceil(face->size->metrics.height), INT32_MAX);

  const int32_t side = TextureSide(face, lineHeight, characters);
  if (!LayoutCells(cache, side, side, characters)) return Fail(this);
  cache->cellOf.assign((size_t)glyphCount, nullptr);
  textureId = cache->textureId;
  texelInset = 0.0f;
  return true;
}

// ---- Use ------------------------------------------------------------------------------------

void GlyphCache_Use(GlyphCache* c, int32_t index, FontGlyph* glyph, uint32_t frame, bool antialias) {
  if (!c || !c->tail || index < 0 || (size_t)index >= c->cellOf.size()) return;
  GlyphCell* cell = c->cellOf[(size_t)index];
  if (!cell) {
    if (glyph->x != kNotCached || glyph->y != kNotCached) return;  // the advance-only space
    cell = Insert(c, index, glyph, frame, antialias);
  }
  Unlink(c, cell);
  PushHead(c, cell);
  cell->lastUsed = frame;
}

void GlyphCache_Free(GlyphCache* c) {
  if (!c) return;
  if (c->face) FT_Done_Face(c->face);
  MemoryManager::Free(c->file);
  delete c;
}

GlyphCacheShape GlyphCache_Shape(const GlyphCache* c) {
  if (!c) return {};
  return {(int32_t)c->cells.size(), c->cellWidth, c->cellHeight, c->width, c->height};
}

// ---- Pixel modes ----------------------------------------------------------------------------

void GlyphBitmap_Blit(const GlyphBitmap& b, uint8_t* rgba, int32_t textureWidth, int32_t textureHeight, int32_t cellX,
                      int32_t cellY, int32_t cellWidth, int32_t cellHeight, int32_t rowOffset) {
  int32_t bytesPerRow;
  switch (b.pixelMode) {
    case GLYPH_PIXEL_MONO: bytesPerRow = (b.width + 7) / 8; break;
    case GLYPH_PIXEL_GRAY2: bytesPerRow = (b.width + 3) / 4; break;
    case GLYPH_PIXEL_GRAY4: bytesPerRow = (b.width + 1) / 2; break;
    case GLYPH_PIXEL_GRAY: case GLYPH_PIXEL_LCD: case GLYPH_PIXEL_LCD_V: bytesPerRow = b.width; break;
    default: return;
  }
  const int64_t stride = b.pitch < 0 ? -(int64_t)b.pitch : b.pitch;
  if (!b.buffer || !rgba || b.rows <= 0 || b.width <= 0 || stride < bytesPerRow) return;
  // Bottom-first rows: the top row is the last in memory.
  const uint8_t* top = b.pitch < 0 ? b.buffer + stride * (b.rows - 1) : b.buffer;
  const int32_t columns = std::min({b.width, cellWidth, textureWidth - cellX});
  const int32_t rows = std::min({b.rows, cellHeight - rowOffset, textureHeight - cellY - rowOffset});
  if (cellX < 0 || cellY < 0 || rowOffset < 0) return;
  for (int32_t i = 0; i < rows; ++i) {
    const uint8_t* src = top + (int64_t)b.pitch * i;
    uint8_t* dst = rgba + ((size_t)(cellY + rowOffset + i) * textureWidth + cellX) * 4;
    for (int32_t k = 0; k < columns; ++k) {
      uint8_t alpha;
      switch (b.pixelMode) {
        case GLYPH_PIXEL_MONO: alpha = (src[k >> 3] >> (7 - (k & 7)) & 1) ? 255 : 0; break;
        case GLYPH_PIXEL_GRAY2: alpha = (uint8_t)((src[k >> 2] >> (6 - 2 * (k & 3)) & 3) * 85); break;
        case GLYPH_PIXEL_GRAY4: alpha = (uint8_t)((src[k >> 1] >> (k & 1 ? 0 : 4) & 15) * 17); break;
        default: alpha = src[k]; break;
      }
      dst[4 * k] = dst[4 * k + 1] = dst[4 * k + 2] = 255;
      dst[4 * k + 3] = alpha;
    }
  }
}
