// The texture table: one record per run-time texture, found by id. A texture made from a
// game file page keeps pointing at its encoded image in the game image; the pixels are
// decoded and uploaded when the texture is first needed.
#pragma once

#include <cstdint>

// A new texture over encoded image data (null for none) of at most sizeBound bytes;
// answers its id. Free slots are reused.
int32_t TextureTable_CreateFromImageData(const uint8_t* data, uint32_t sizeBound, bool flag);
void TextureTable_SetMipLevels(int32_t id, int32_t count);  // marks the mip levels supplied
int32_t TextureTable_Count();
// The global texture scale (1 at start, a power of two): textures that allow it are
// halved once for each factor two when their image is decoded.
void Texture_SetGlobalScale(int32_t scale);
int32_t Texture_GetGlobalScale();
void Texture_Shutdown();
