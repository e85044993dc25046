// JPEG decoding of images held in memory.
#pragma once

#include <cstdint>

// 8-bit RGBA pixels (grey and colour files opaque; the four bytes of a CMYK file as they are)
// in a new memory-manager block that the caller frees; null for an image over the size
// limit. A fault in the data raises the runtime error with the library's message.
uint8_t* JPEG_Decode(const void* data, int size, int* outWidth, int* outHeight);
