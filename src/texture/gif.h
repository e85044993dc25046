// GIF decoding of the first frame of an image held in memory.
#pragma once

#include <cstdint>

// 8-bit RGBA pixels of the logical screen in a new memory-manager block that the caller
// frees: the first frame at its offset (its transparent index at alpha 0, any index beyond
// its colour map transparent black), the rest of the screen transparent black. Null when the data cannot
// be read or the screen is empty or over the size limit.
uint8_t* GIF_Decode(const void* data, int size, int* outWidth, int* outHeight);
