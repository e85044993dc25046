// The draw alpha and the corner colours of textured quads. A colour word is 0xAABBGGRR
// (red in the low byte); a script colour is its low 24 bits.
#pragma once

#include <cstdint>

// trunc(alpha x 255) clamped to 0..255 (NaN gives 0).
int AlphaToByte(float alpha);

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
