// PNG decoding of images held in memory.
#pragma once

#include <cstdint>

// RGBA pixels (4 bytes each, rows top-down) of a PNG held in memory, or null when the data
// is not a readable PNG. Free with PNG_FreeDecoded.
uint8_t* PNG_DecodeRGBA(const void* data, int size, int* outWidth, int* outHeight, int flags);
void PNG_FreeDecoded(uint8_t* pixels);
