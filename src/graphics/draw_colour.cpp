/*
 * Keeps the draw alpha as a byte and packs it into the top of g_DrawColour whenever the colour or
 * the alpha is set, so the two setters may be called in either order. Colours are cut to 24 bits
 * before an alpha byte goes on, which drops anything a script left above them. For textured quads
 * it fills four corner words in static storage: white is cached until its alpha moves, and other
 * colours are made afresh on each call.
 */
#include "graphics/draw_colour.h"

#include <cmath>

#include "graphics/graphics.h"
#include "platform/colour.h"

namespace {

constexpr uint32_t kRgbMask = 0xFFFFFF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kCornerBitRed = 0x1;
constexpr uint32_t kCornerBitBlue = 0x10000;
// A white quad's colours are made again only when the alpha moved further than this.
constexpr float kWhiteAlphaSlack = 0.0001f;

struct DrawColourState {
  int alpha = 255;
  bool cornerIds = false;
  uint32_t quad[4] = {};
  uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t whiteCorners[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
  float whiteAlpha = 1.0f;
};

DrawColourState s_Colour;

// With ids on, both marker bits are cleared before each corner's own are set, so opaque white
// gives 0xFFFEFFFE for corner 0 and 0xFFFFFFFF for corner 3.
void Fill(uint32_t out[4], uint32_t colour, int alpha, bool cornerIds) {
  const uint32_t word = MergeAlpha(colour, alpha);
  const uint32_t both = kCornerBitRed | kCornerBitBlue;
  const uint32_t set[4] = {0, kCornerBitRed, kCornerBitBlue, both};
  for (int k = 0; k < 4; ++k) out[k] = cornerIds ? (word & ~both) | set[k] : word;
}

}  // namespace

int AlphaToByte(float alpha) {
  const float scaled = alpha * 255.0f;
  // Written as a negated comparison so that NaN, which fails every comparison, ends here and never
  // reaches the cast.
  if (!(scaled >= 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return (int)scaled;
}

uint32_t MakeColour(int r, int g, int b) { return ComposeColour(b, g, r, 0); }

uint32_t MergeAlpha(uint32_t colour, int alphaByte) { return (colour & kRgbMask) | (uint32_t)alphaByte << 24; }

uint32_t ComposeColour(int p, int q, int r, int alphaByte) {
  return (uint32_t)(p & 0xFF) << 16 | (uint32_t)(q & 0xFF) << 8 | (uint32_t)(r & 0xFF) | (uint32_t)alphaByte << 24;
}

uint32_t GR_MergeColour(uint32_t a, uint32_t b, float t) {
  return (uint32_t)Colour_Merge((int)(a & kRgbMask), (int)(b & kRgbMask), t) & kRgbMask;
}

void GR_SetDrawColour(uint32_t colour) { g_DrawColour = MergeAlpha(colour, s_Colour.alpha); }

uint32_t GR_GetDrawColour() { return g_DrawColour; }

uint32_t GR_WithDrawAlpha(uint32_t colour) { return MergeAlpha(colour, s_Colour.alpha); }

void GR_SetDrawAlpha(float alpha) {
  s_Colour.alpha = AlphaToByte(std::fmin(std::fmax(alpha, 0.0f), 1.0f));
  g_DrawColour = MergeAlpha(g_DrawColour, s_Colour.alpha);
}

float GR_GetDrawAlpha() { return (float)s_Colour.alpha / 255.0f; }

void GR_SetCornerIds(bool on) { s_Colour.cornerIds = on; }
bool GR_GetCornerIds() { return s_Colour.cornerIds; }

const uint32_t* GR_GetQuadColours(uint32_t colour, float alpha) {
  DrawColourState& s = s_Colour;
  if ((colour & kRgbMask) != kWhite) {
    Fill(s.quad, colour, AlphaToByte(alpha), s.cornerIds);
    return s.quad;
  }
  if (std::fabs(alpha - s.whiteAlpha) > kWhiteAlphaSlack) {
    s.whiteAlpha = alpha;
    Fill(s.white, kWhite, AlphaToByte(alpha), false);
    // Both white sets are remade together, so switching corner ids later needs no refill.
    Fill(s.whiteCorners, kWhite, AlphaToByte(alpha), true);
  }
  return s.cornerIds ? s.whiteCorners : s.white;
}
