// The draw colour and draw alpha, the colour helpers of the drawing code and the corner
// colours of textured quads. A colour word is 0xAABBGGRR (red in the low byte); a script
// colour is its low 24 bits. The draw colour word is g_DrawColour (graphics.h); its top byte
// follows the draw alpha whenever either is set here.
#pragma once

#include <cstdint>

// trunc(alpha x 255) clamped to 0..255 (NaN gives 0).
int AlphaToByte(float alpha);
// r, g and b masked to a byte each, red low.
uint32_t MakeColour(int r, int g, int b);
// The colour's low 24 bits under the alpha byte.
uint32_t MergeAlpha(uint32_t colour, int alphaByte);
// p the high (blue) byte, r the low one.
uint32_t ComposeColour(int p, int q, int r, int alphaByte);
// Per channel round(b t + a (1 - t)) to nearest, alpha byte 0.
uint32_t GR_MergeColour(uint32_t a, uint32_t b, float t);

// The draw colour: the script colour's low 24 bits with the draw alpha.
void GR_SetDrawColour(uint32_t colour);
uint32_t GR_GetDrawColour();
// A script colour as the drawing routines write it: its low 24 bits with the draw alpha.
uint32_t GR_WithDrawAlpha(uint32_t colour);

// The draw alpha: trunc(clamp(a, 0, 1) x 255), 255 at start; the draw colour's top byte follows.
void GR_SetDrawAlpha(float alpha);
float GR_GetDrawAlpha();  // the alpha byte / 255

// Corner ids: while on, each quad corner carries its index in bit 0 of red (corners 1 and 3)
// and bit 0 of blue (corners 2 and 3). Off at start.
void GR_SetCornerIds(bool on);
bool GR_GetCornerIds();

// The four corner colours (top-left, top-right, bottom-right, bottom-left) of a quad of
// the colour at the alpha, whose byte is AlphaToByte(alpha). The storage is static and valid
// until the next call.
const uint32_t* GR_GetQuadColours(uint32_t colour, float alpha);
