/*
 * Places a text line by line and sends its glyphs to the vertex batch, to a sprite or to textured
 * quads. A measure or draw call goes through Layout, which selects the font and splits a private
 * copy of the text into runs of code points. The draw calls then place each run by the two
 * alignments and hand it to a CFontVL method, which moves a pen from glyph to glyph. The font
 * index, the alignments and the default font are shared through s_Text, so they must be set before
 * a text is measured or drawn. Turned text uses the screen's downward y: the line runs along (cos,
 * -sin) and the next line lies along (sin, cos).
 */
#include "font/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "font/font.h"
#include "graphics/debug_overlay.h"
#include "graphics/draw_colour.h"
#include "graphics/graphics.h"
#include "graphics/texture_quad.h"
#include "graphics/vertex_batch.h"
#include "platform/colour.h"
#include "platform/console.h"
#include "platform/debug_timing.h"
#include "platform/memory.h"
#include "platform/utf8.h"
#include "sprite/sprite.h"
#include "texture/texture.h"
#include "value/conversions.h"
#include "value/game_header.h"
#include "vm/call.h"

namespace {

constexpr uint32_t kLF = 10, kCR = 13, kSpace = 32;
constexpr int32_t kNoWrap = 10000000;  // the width of a split that does not wrap
constexpr int kGlyphVerts = 6;
constexpr uint32_t kRgbMask = 0xFFFFFF;
constexpr uint32_t kResetColour = 0xFFFFFF;  // white: the draw colour a text reset leaves
constexpr float kPi = 3.1415927f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kUnturned = 0.001f;  // angles (degrees) below this draw as plain text
constexpr uint32_t kTextBarColour = 0x00FFFF00u;  // alpha 0: timed, but drawn invisible

// Shared by both directions: start is left or top, end is right or bottom. The values are the ones
// the alignment setters accept.
enum { kAlignStart = 0, kAlignCentre = 1, kAlignEnd = 2 };

struct TextState {
  int32_t font = -1;
  int32_t halign = kAlignStart;
  int32_t valign = kAlignStart;
  // Made on first need by Text_SelectFont or Text_SetFont, kept across Text_Reset and deleted in
  // Text_Shutdown.
  CFontVL* defaultFont = nullptr;  // owned
};
TextState s_Text;

bool IsBreak(uint32_t c) { return c == kLF || c == kCR; }

// White for wrapping and trimming; a TAB and the no-break spaces are not.
bool IsWhite(uint32_t c) {
  // The ranges below leave out 0x2007, the figure space, because it must not break; 0xA0 and
  // 0x202F are absent for the same reason.
  switch (c) {
    case 0: case 10: case 11: case 12: case 13: case 32: case 0x85: case 0x1680: case 0x180E: case 0x2028:
    case 0x2029: case 0x205F: case 0x3000:
      return true;
    default:
      return (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200D);
  }
}

void UnableToFit(const char* text, int32_t width) {
  // The call stack text is a block this function has to free; when there is none, the message
  // prints an empty string in its place.
  char* stack = VM_GetCallStackText();
  g_pReleaseConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, width,
                            stack ? stack : "");
  MemoryManager::Free(stack);
}

// The texture a glyph run samples, with the page's source origin and texel size.
struct GlyphTexture {
  // Borrowed from the texture slot for the length of one run.
  CGLTexture* texture = nullptr;
  float originX = 0, originY = 0;
  float us = 0, vs = 0;
  // True for a font on a texture page; only then does GlyphUVs apply the inset.
  bool page = false;
};

// A page entry wins over a texture id. The origin stays 0 for a font with its own texture, as its
// glyph coordinates already count from the texture's corner. False means there is nothing to
// sample, and the run must stop.
bool ResolveTexture(const CFontVL& font, GlyphTexture* t) {
  const TextureSlot* slot = nullptr;
  if (font.pageEntry) {
    slot = TexturePage_GetSlot(font.pageEntry);
    t->page = true;
    t->originX = font.pageEntry->sourceX, t->originY = font.pageEntry->sourceY;
  } else if (font.textureId >= 0) {
    slot = TextureTable_GetSlot(font.textureId);
  }
  if (!slot || !slot->texture) return false;
  t->texture = slot->texture;
  t->us = slot->uScale, t->vs = slot->vScale;
  return true;
}

// The glyph's cell with its one-texel border, pulled in by the inset.
void GlyphUVs(const GlyphTexture& t, const FontGlyph& g, float inset, float uv[4]) {
  // With origin 100, g.x 10, g.w 8 and no inset, left is 109 and right is 119: the cell 110 to 118
  // plus one texel on each side. The caller's box has to grow by the same border, or the glyph
  // would be stretched.
  const float in = t.page ? inset : 0.0f;
  const float left = t.originX + g.x - 1, top = t.originY + g.y - 1;
  uv[0] = (left - in) * t.us;
  uv[1] = (top - in) * t.vs;
  uv[2] = (left + g.w + 2 + in) * t.us;
  uv[3] = (top + g.h + 2 + in) * t.vs;
}

// Six vertices (top-left, top-right, bottom-right twice, bottom-left, top-left) of the corners
// in that order; false when the batch has no room.
bool EmitGlyph(const GlyphTexture& t, const float cx[4], const float cy[4], const float uv[4], const uint32_t colour[4]) {
  // Room is taken for one glyph at a time, so a run that stops early keeps the glyphs already in
  // the batch.
  auto* v = (VertexTexColourPos*)AllocBatchVerts(PRIM_TRIANGLE_LIST, t.texture, kKeyTexColourPos, kGlyphVerts);
  if (!v) return false;
  const float z = GR_GetDrawDepth();
  const float us[4] = {uv[0], uv[2], uv[2], uv[0]}, vs[4] = {uv[1], uv[1], uv[3], uv[3]};
  // Two triangles that share the diagonal from top-left (0) to bottom-right (2).
  constexpr int kOrder[kGlyphVerts] = {0, 1, 2, 2, 3, 0};
  for (int i = 0; i < kGlyphVerts; ++i) {
    const int c = kOrder[i];
    v[i] = {us[c], vs[c], colour[c], cx[c], cy[c], z};
  }
  return true;
}

bool EmitBox(const GlyphTexture& t, float left, float top, float right, float bottom, const float uv[4],
             const uint32_t colour[4]) {
  const float cx[4] = {left, right, right, left}, cy[4] = {top, top, bottom, bottom};
  return EmitGlyph(t, cx, cy, uv, colour);
}

// Null means either that the font is not a sprite font or that its sprite is gone. Callers tell
// the two apart by testing the sprite index as well.
const CSprite* SpriteOf(const CFontVL& font) { return font.sprite >= 0 ? SpriteTable_Get(font.sprite) : nullptr; }

// The split lines of a text with the font selected; false when there is no font.
struct Layout {
  // Not owned: it belongs to the font table or to s_Text.
  CFontVL* font = nullptr;
  TextLines lines;
  char* copy = nullptr;
  Layout(const char* text, int32_t width) {
    font = Text_SelectFont();
    // With a null text the font stays set and the lines stay empty, so callers measure 0 and draw
    // nothing.
    if (!font || !text) return;
    size_t n = strlen(text) + 1;
    // Text_SplitLines writes into the text it is given, so it gets a copy and the caller's string
    // stays as it was.
    copy = (char*)MemoryManager::Alloc(n, __FILE__, __LINE__, false);
    memcpy(copy, text, n);
    Text_SplitLines(copy, width, &lines);
  }
  ~Layout() { MemoryManager::Free(copy); }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
};

// Halves in whole numbers, which keeps untransformed text on whole-pixel offsets: a centred width
// of 7 moves by -3, not -3.5.
int32_t AlignOffset(int32_t width) {
  return s_Text.halign == kAlignCentre ? -(width / 2) : s_Text.halign == kAlignEnd ? -width : 0;
}

// Draws each non-empty line at its aligned place, stepping y by the separation.
template <typename DrawLine>
void StackLines(const char* text, int32_t separation, int32_t width, float x, float y, DrawLine draw) {
  Layout layout(text, width);
  if (!layout.font) return;
  const int32_t step = separation < 0 ? layout.font->LineHeight() : separation;
  const int32_t count = layout.lines.Count();
  // The whole block is shifted once, before the loop. Three lines with a step of 15 make 45, so
  // centring lifts y by 22 and bottom alignment by 45.
  if (s_Text.valign == kAlignCentre) y -= (float)((step * count) / 2);
  else if (s_Text.valign == kAlignEnd) y -= (float)(step * count);
  for (int32_t i = 0; i < count; ++i, y += (float)step) {
    const uint32_t* line = layout.lines.Line(i);
    // Skips the drawing only; the loop header still steps y, so a blank line keeps its height.
    if (!*line) continue;
    draw(*layout.font, line, x + (float)AlignOffset(layout.font->TextWidth(line)), y);
  }
}

template <typename DrawLine>
void StackLinesTransformed(const char* text, int32_t separation, int32_t width, float x, float y, float xscale,
                           float yscale, float angle, DrawLine draw) {
  Layout layout(text, width);
  if (!layout.font) return;
  const int32_t sep = separation < 0 ? layout.font->LineHeight() : separation;
  const float a = angle * kPi / 180.0f;
  // One line step, turned with the text: at angle 0 it is (0, sep * yscale), at 90 it is (sep *
  // yscale, 0), so the lines then follow each other to the right.
  const float stepX = (float)sep * sinf(a) * yscale, stepY = (float)sep * cosf(a) * yscale;
  const int32_t count = layout.lines.Count();
  const float share = s_Text.valign == kAlignCentre ? 0.5f : s_Text.valign == kAlignEnd ? 1.0f : 0.0f;
  // Moves the start back along the step direction by none, half or all of the lines, so the block
  // stays anchored at x, y at whatever angle it is turned.
  x -= stepX * share * (float)count;
  y -= stepY * share * (float)count;
  const CFontVL& font = *layout.font;
  for (int32_t i = 0; i < count; ++i, x += stepX, y += stepY) {
    const uint32_t* line = layout.lines.Line(i);
    if (!*line) continue;
    // TextWidth already holds the font's own scaleX, so the offset needs only the caller's xscale.
    // The glyph run measures nothing and gets the product of both scales.
    const float w = (float)font.TextWidth(line);
    const float o = s_Text.halign == kAlignCentre ? -(w * xscale * 0.5f) : s_Text.halign == kAlignEnd ? -(w * xscale) : 0.0f;
    // The alignment offset is laid along the turned line, not along the screen's x.
    draw(font, line, x + cosf(a) * o, y - sinf(a) * o, font.scaleX * xscale, font.scaleY * yscale, angle);
  }
}

}  // namespace

// ---- Text state ----------------------------------------------------------------------------

CFontVL* Text_SelectFont() {
  // Looked up at each call, so a font that has left the table since Text_SetFont falls back to the
  // default.
  if (CFontVL* font = FontTable_Get(s_Text.font)) return font;
  if (!s_Text.defaultFont) s_Text.defaultFont = Font_CreateBuiltin(g_GameHeader.newFormat);
  return s_Text.defaultFont;
}

// An index that names no font is stored as -1, which Text_GetFont then reports, and the default
// font is made right away instead of at the first draw.
void Text_SetFont(int32_t index) {
  if (!FontTable_Has(index)) {
    if (!s_Text.defaultFont) s_Text.defaultFont = Font_CreateBuiltin(g_GameHeader.newFormat);
    index = -1;
  }
  s_Text.font = index;
}

int32_t Text_GetFont() { return s_Text.font; }
// Returns the value stored, so a caller that passes 5 gets 0 back.
int32_t Text_SetHAlign(int32_t value) { return s_Text.halign = value >= 0 && value <= 2 ? value : 0; }
int32_t Text_SetVAlign(int32_t value) { return s_Text.valign = value >= 0 && value <= 2 ? value : 0; }
int32_t Text_GetHAlign() { return s_Text.halign; }
int32_t Text_GetVAlign() { return s_Text.valign; }

void Text_Reset() {
  // The default font is carried over the reset; a plain assignment would lose the only pointer to
  // it.
  CFontVL* keep = s_Text.defaultFont;
  s_Text = TextState{};
  s_Text.defaultFont = keep;
  GR_SetDrawColour(kResetColour);
  GR_SetDrawAlpha(1.0f);
}

void Text_Shutdown() {
  DebugOverlay_FreeImage();
  delete s_Text.defaultFont;
  // Cleared before Text_Reset, which would otherwise carry the deleted pointer over into the new
  // state.
  s_Text.defaultFont = nullptr;
  Text_Reset();
}

// ---- Splitting -----------------------------------------------------------------------------

void Text_SplitLines(char* text, int32_t width, TextLines* lines) {
  lines->buffer.clear();
  lines->starts.clear();
  if (!text) return;
  const char* original = text;
  // The count comes from after the conversion, as it has to size the decoded buffer. The extra
  // element holds the final zero, which both branches may overwrite with zero again when a line
  // ends at n.
  const int32_t n = ConvertHashNewlines(text);
  std::vector<uint32_t>& buf = lines->buffer;
  buf.resize((size_t)n + 1);
  const char* cursor = text;
  for (int32_t i = 0; i < n; ++i) buf[(size_t)i] = UTF8_DecodeNext(&cursor);
  buf[(size_t)n] = 0;
  const bool wrap = width >= 0;
  const int32_t w = wrap ? width : kNoWrap;
  const CFontVL* font = wrap ? Text_SelectFont() : nullptr;
  int32_t s = 0;
  // prev is the break that ended the last line. Starting it with the first character keeps the
  // pair test below from matching at the very start.
  uint32_t prev = buf[0];
  auto append = [&](int32_t start) { lines->starts.push_back(start); };
  while (s < n) {
    const uint32_t c = buf[(size_t)s];
    // The second half of a CR LF or LF CR pair: the first half has already ended the line, so this
    // one must not add an empty line.
    if ((c == kCR && prev == kLF) || (c == kLF && prev == kCR)) {
      ++s;
      continue;
    }
    // Without wrapping each break ends a line, and a break at the very end adds no empty line: "a"
    // followed by LF gives one line. An empty text gives none.
    if (!wrap) {
      int32_t p = s;
      while (p < n && !IsBreak(buf[(size_t)p])) ++p;
      prev = buf[(size_t)p];
      buf[(size_t)p] = 0;
      append(s);
      s = p + 1;
      continue;
    }
    // Leading spaces stay in the line, which starts at s, but their widths are not counted, as the
    // sum starts at p.
    int32_t p = s;
    while (p < n && buf[(size_t)p] == kSpace) ++p;
    int32_t q = p;
    if (w > 0 && p < n) {
      int32_t sum = 0;
      while (q < n && !IsBreak(buf[(size_t)q]) && sum < w) sum += font ? font->GlyphAdvance(buf[(size_t)q]) : 0, ++q;
      // Leaves q on the first character that does not fit. With advances of 8 and a width of 20
      // the sums are 8, 16 and 24, q has passed three characters and steps back to the third. A
      // sum equal to the width needs no step back.
      if (sum > w) --q;
    }
    // A break reached within the width ends the line there, with no trimming of trailing white.
    if (q < n && IsBreak(buf[(size_t)q])) {
      prev = buf[(size_t)q];
      buf[(size_t)q] = 0;
      append(s);
      s = q + 1;
      continue;
    }
    // Not even the first character fits, so going on would never advance s. Width 0 ends here as
    // well when the line starts with a visible character.
    if (q == s) {
      UnableToFit(original, width);
      return;
    }
    int32_t b = q;
    // The cut would fall inside a word, so look back for the last plain space after s. For "hello
    // world" with advances of 8 and width 50, q is 6 (the w), b becomes 5, the line is "hello" and
    // the next starts at 6.
    if (q < n && !IsWhite(buf[(size_t)q])) {
      b = -1;
      for (int32_t k = q - 1; k > s && b < 0; --k)
        if (buf[(size_t)k] == kSpace) b = k;
      if (b < 0) {  // a word longer than the width stays whole
        b = q + 1;
        while (b < n && !IsWhite(buf[(size_t)b])) ++b;
      }
    }
    // White before the cut is dropped from the line's end. The character at b is consumed as the
    // separator and does not open the next line.
    int32_t end = b;
    while (end > s && IsWhite(buf[(size_t)end - 1])) --end;
    buf[(size_t)end] = 0;
    buf[(size_t)b] = 0;
    append(s);
    s = b + 1;
  }
}

// ---- Measures and drawing ------------------------------------------------------------------

int32_t Text_Width(const char* text, int32_t, int32_t width) {
  Layout layout(text, width);
  int32_t widest = 0;
  for (int32_t i = 0; layout.font && i < layout.lines.Count(); ++i)
    widest = std::max(widest, layout.font->TextWidth(layout.lines.Line(i)));
  return widest;
}

int32_t Text_Height(const char* text, int32_t separation, int32_t width) {
  Layout layout(text, width);
  const int32_t count = layout.lines.Count();
  if (!layout.font || count < 1) return 0;
  const int32_t lineHeight = layout.font->LineHeight();
  // The last line counts its full height and the others their separation: height 20, separation 30
  // and three lines give 20 + 60 = 80.
  return lineHeight + (separation < 0 ? lineHeight : separation) * (count - 1);
}

void Text_Draw(const char* text, int32_t separation, int32_t width, float x, float y) {
  DebugTimingScope bar(kTextBarColour, "Text");
  // The top byte is masked off because the alpha travels separately as a float.
  const uint32_t colour = GR_GetDrawColour() & kRgbMask;
  const float alpha = GR_GetDrawAlpha();
  StackLines(text, separation, width, x, y, [&](const CFontVL& font, const uint32_t* line, float lx, float ly) {
    font.Draw(line, colour, lx, ly, alpha);
  });
}

// The colours and alpha come from the caller alone; the draw colour and draw alpha are not read.
// Note that c4 is the last parameter here but follows c3 in the font's call.
void Text_DrawColour(const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2, uint32_t c3,
                     float x, float y, float alpha, uint32_t c4) {
  StackLines(text, separation, width, x, y, [&](const CFontVL& font, const uint32_t* line, float lx, float ly) {
    font.DrawColour(line, c1, c2, c3, c4, lx, ly, alpha);
  });
}

void Text_DrawTransformed(const char* text, int32_t separation, int32_t width, float x, float y, float xscale,
                          float yscale, float angle) {
  DebugTimingScope bar(kTextBarColour, "Text");
  const uint32_t colour = GR_GetDrawColour() & kRgbMask;
  const float alpha = GR_GetDrawAlpha();
  StackLinesTransformed(text, separation, width, x, y, xscale, yscale, angle,
                        [&](const CFontVL& font, const uint32_t* line, float lx, float ly, float sx, float sy, float a) {
                          font.DrawTransformed(line, colour, lx, ly, sx, sy, a, alpha);
                        });
}

void Text_DrawTransformedColour(const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2,
                                uint32_t c3, float x, float y, float xscale, float yscale, float angle, float alpha,
                                uint32_t c4) {
  StackLinesTransformed(text, separation, width, x, y, xscale, yscale, angle,
                        [&](const CFontVL& font, const uint32_t* line, float lx, float ly, float sx, float sy, float a) {
                          font.DrawTransformedColour(line, c1, c2, c3, c4, lx, ly, sx, sy, a, alpha);
                        });
}

char* ValueToDrawText(const RValue* value, int32_t initialSize) {
  char* cursor = nullptr;
  char* base = nullptr;
  int32_t capacity = initialSize;
  RValueToString(&cursor, &base, &capacity, value);
  if (!base) return nullptr;
  // cursor stands at the end of the written text, so one byte is added for the terminator before
  // the block is cut to size.
  size_t n = (size_t)(cursor - base) + 1;
  return (char*)MemoryManager::Realloc(base, n, __FILE__, __LINE__);
}

// ---- Glyph runs ----------------------------------------------------------------------------

int32_t CFontVL::LineHeight() const { return (int32_t)((float)lineHeight * scaleY); }

int32_t CFontVL::TextWidth(const uint32_t* text) const {
  int32_t width = 0;
  for (; text && *text; ++text)
    if (const FontGlyph* g = FindGlyph(*text)) width = (int32_t)((float)width + (float)g->shift * scaleX);
  return width;
}

void CFontVL::Draw(const uint32_t* text, uint32_t colour, float x, float y, float alpha) const {
  y -= (float)ascenderOffset * scaleY;
  const CSprite* spriteFont = SpriteOf(*this);
  GlyphTexture t;
  // A sprite font needs no texture and a texture font no sprite; whichever the font uses must
  // exist before anything is drawn.
  if (sprite < 0 && !ResolveTexture(*this, &t)) return;
  if (sprite >= 0 && !spriteFont) return;
  const uint32_t* colours = GR_GetQuadColours(colour & kRgbMask, alpha);
  const uint32_t corners[4] = {colours[0], colours[1], colours[2], colours[3]};
  const float sx = scaleX, sy = scaleY, in = texelInset;
  for (; *text; ++text) {
    const FontGlyph* g = FindGlyph(*text);
    if (!g) continue;
    if (spriteFont) {
      // A sprite font passes the glyph's w to the sprite instead of sizing a box with it. A space
      // draws nothing but still moves the pen.
      if (g->code != kSpace) spriteFont->Draw(colour & kRgbMask, g->w, x + (float)g->offset * sx, y, sx, sy, 0.0f, alpha);
    } else {
      float uv[4];
      GlyphUVs(t, *g, in, uv);
      // The box takes in the border that GlyphUVs adds: x 50, offset 2, w 8, scale 1 and no inset
      // give 51 to 61.
      const float left = x + (float)g->offset * sx - 1 - in, top = y - 1 - in;
      const float right = x + (float)g->offset * sx - 1 + in + (float)(g->w + 2) * sx;
      const float bottom = y - 1 + in + (float)(g->h + 2) * sy;
      if (!EmitBox(t, left, top, right, bottom, uv, corners)) return;
    }
    x += (float)g->shift * sx;
  }
}

// xs and ys arrive with the font's scale already multiplied in, so scaleX and scaleY must not be
// applied again here.
void CFontVL::DrawTransformed(const uint32_t* text, uint32_t colour, float x, float y, float xs, float ys, float angle,
                              float alpha) const {
  const CSprite* spriteFont = SpriteOf(*this);
  GlyphTexture t;
  if (sprite < 0 && !ResolveTexture(*this, &t)) return;
  if (sprite >= 0 && !spriteFont) return;
  const uint32_t* colours = GR_GetQuadColours(colour & kRgbMask, alpha);
  const uint32_t corners[4] = {colours[0], colours[1], colours[2], colours[3]};
  const float in = texelInset;
  if (std::fabs(angle) < kUnturned) {
    y -= (float)ascenderOffset * ys;
    for (; *text; ++text) {
      const FontGlyph* g = FindGlyph(*text);
      if (!g) continue;
      if (spriteFont) {
        if (g->code != kSpace) spriteFont->Draw(colour & kRgbMask, g->w, x + (float)g->offset * xs, y, xs, ys, angle, alpha);
      } else {
        float uv[4];
        GlyphUVs(t, *g, in, uv);
        // Here the border texel is scaled along with the glyph, one xs to the left and one ys up,
        // where Draw uses a single unit.
        const float left = x + (float)(g->offset - 1) * xs, top = y - ys;
        if (!EmitBox(t, left - in, top - in, left + (float)(g->w + 2) * xs + in, top + (float)(g->h + 2) * ys + in, uv,
                     corners))
          return;
      }
      x += (float)g->shift * xs;
    }
    return;
  }
  const float r = angle * kDegToRad, c = cosf(r), s = sinf(r);
  // Lifts the start by the ascender against the turned down direction (s, c), so the baseline
  // shift follows the angle.
  x -= s * ys * (float)ascenderOffset;
  y -= c * ys * (float)ascenderOffset;
  for (; *text; ++text) {
    const FontGlyph* g = FindGlyph(*text);
    if (!g) continue;
    if (spriteFont) {
      if (g->code != kSpace)
        spriteFont->Draw(colour & kRgbMask, g->w, x + c * xs * (float)g->offset, y - s * xs * (float)g->offset, xs, ys,
                         angle, alpha);
    } else {
      float uv[4];
      GlyphUVs(t, *g, in, uv);
      const float px = x + c * xs * (float)g->offset - 1, py = y - s * xs * (float)g->offset + 1;
      const float across = (float)(g->w + 2) * xs, down = (float)(g->h + 2) * ys;
      float cx[4] = {px, px + across * c, 0, px + down * s};
      float cy[4] = {py, py - across * s, 0, py + down * c};
      // Bottom-right is top-right plus the down vector, which keeps the box a parallelogram at any
      // angle.
      cx[2] = cx[1] + down * s, cy[2] = cy[1] + down * c;
      for (int k = 0; k < 4; ++k) {
        const float d = k < 2 ? -in : in;
        cx[k] += d, cy[k] += d;
      }
      if (!EmitGlyph(t, cx, cy, uv, corners)) return;
    }
    x += c * xs * (float)g->shift;
    y -= s * xs * (float)g->shift;
  }
}

namespace {

// The colour runs: each glyph's corners blend c1..c2 along the top and c4..c3 along the
// bottom by its place in the line. Plain runs draw at the font's scales, unturned.
void ColourRun(const CFontVL& f, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x,
               float y, float xs, float ys, float angle, float alpha, bool plain) {
  // Measured at the font's own scale, and d below grows at that scale too, so the blend does not
  // depend on xs.
  const float total = (float)f.TextWidth(text);
  const CSprite* spriteFont = SpriteOf(f);
  if (f.sprite >= 0 && !spriteFont) return;
  const int32_t ascenderOffset = f.ascenderOffset;
  const float scaleX = f.scaleX;
  TexturePageEntry* pageEntry = f.pageEntry;
  const int32_t textureId = f.textureId;
  const float r = angle * kDegToRad, c = cosf(r), s = sinf(r);
  if (plain) {
    y -= (float)ascenderOffset * ys;
  } else {
    x -= s * ys * (float)ascenderOffset;
    y -= c * ys * (float)ascenderOffset;
  }
  float d = 0.0f;
  for (; *text; ++text) {
    const FontGlyph* g = f.FindGlyph(*text);
    if (!g) continue;
    const float advance = (float)g->shift * scaleX;
    // Two glyphs with shift 10 and scale 1 give 0 to 0.5 and 0.5 to 1, so neighbours meet in the
    // same colour. A run of zero width takes c1 and c4 throughout.
    const float t0 = total > 0 ? d / total : 0.0f, t1 = total > 0 ? (d + advance) / total : 0.0f;
    const uint32_t tl = (uint32_t)Colour_Merge((int)c1, (int)c2, t0), tr = (uint32_t)Colour_Merge((int)c1, (int)c2, t1);
    const uint32_t br = (uint32_t)Colour_Merge((int)c4, (int)c3, t1), bl = (uint32_t)Colour_Merge((int)c4, (int)c3, t0);
    if (spriteFont) {
      const CSprite* sp = spriteFont;
      if (g->code != kSpace) {
        const float gx = plain ? x + (float)g->offset * xs : c * xs * (float)g->offset + x;
        const float gy = plain ? y : y - s * xs * (float)g->offset;
        sp->DrawGeneral(g->w, tl, tr, br, bl, 0, 0, (float)sp->width, (float)sp->height, gx, gy, xs, ys, angle, alpha);
      }
    } else if (plain) {
      const float gx = x + (float)g->offset - 1;
      if (pageEntry)
        PageQuad_DrawGeneral(pageEntry, tl, tr, br, bl, g->x - 1, g->y - 1, g->w + 2, g->h + 2, gx, y, xs, ys, 0, alpha);
      else
        TexQuad_DrawGeneral(textureId, tl, tr, br, bl, g->x - 1, g->y - 1, g->w + 2, g->h + 2, gx, y, 1, 1, 0, alpha);
    } else {
      // The quads take the angle in radians (r), while the sprite branch above passes it on in
      // degrees.
      const float gx = (float)(g->offset - 1) * xs + x, gy = y - ys;
      if (pageEntry)
        PageQuad_DrawGeneral(pageEntry, tl, tr, br, bl, g->x - 1, g->y - 1, g->w + 2, g->h + 2, gx, gy, xs, ys, r, alpha);
      else
        TexQuad_DrawGeneral(textureId, tl, tr, br, bl, g->x - 1, g->y - 1, g->w + 2, g->h + 2, gx, gy, xs, ys, r, alpha);
    }
    if (plain) {
      x += (float)g->shift * xs;
    } else {
      x += c * xs * (float)g->shift;
      y -= s * xs * (float)g->shift;
    }
    d += advance;
  }
}

}  // namespace

void CFontVL::DrawColour(const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x, float y,
                         float alpha) const {
  // Passes the font's scales as xs and ys, since a plain run has no scale of its own from the
  // caller.
  ColourRun(*this, text, c1, c2, c3, c4, x, y, scaleX, scaleY, 0.0f, alpha, true);
}

void CFontVL::DrawTransformedColour(const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x,
                                    float y, float xs, float ys, float angle, float alpha) const {
  ColourRun(*this, text, c1, c2, c3, c4, x, y, xs, ys, angle, alpha, false);
}
