// Screen capture files: pixels read back from the GPU written as a PNG into the save area,
// and the in-memory 24-bit BMP encoder.
#pragma once

#include <cstdint>

// Writes width x height 32-bit words (bytes R, G, B, A; first row on top) as an 8-bit RGBA PNG
// under the name in the save area, making its missing folders. A failure is logged and
// leaves any old file of that name as it was.
bool GR_SavePNG(const char* name, const uint32_t* pixels, int32_t width, int32_t height);

// Reads the w x h window pixels at (x, y) back and writes them, made opaque, as GR_SavePNG
// does. False, writing nothing, when nothing could be read.
bool GR_SaveScreenRect(const char* name, int x, int y, int w, int h);

// A new memory-manager block (the caller frees) holding a bottom-up 24-bit BMP file of the
// three low bytes of each word, rows padded to 4 bytes; the pixel of column x in row y is
// read at pixels + (y * width + x) * pixelStride bytes. Null for an empty or too large image.
uint8_t* BMP_EncodeToMemory(const uint32_t* pixels, int32_t width, int32_t height, int32_t* outSize,
                            int32_t pixelStride);
