// PNG decoding of images held in memory, and PNG encoding of 8-bit RGBA pixels.
#pragma once

#include <cstdint>

// 8-bit RGBA pixels of a PNG held in memory, whatever its colour type, bit depth, interlace
// or transparency chunk; null with width = height = -1 when the data is not a readable PNG
// (logged). Each call returns its own buffer, freed with PNG_FreeDecoded. With allowHalving
// the image is halved once for each factor two of the global texture scale.
uint8_t* PNG_DecodeRGBA(const void* data, int size, int* outWidth, int* outHeight, bool allowHalving);
void PNG_FreeDecoded(uint8_t* pixels);
// The size in a PNG's header, without decoding; false when the bytes do not start a PNG.
bool PNG_ReadSize(const void* data, int size, int* outWidth, int* outHeight);

// A PNG (8-bit RGBA, no interlace, first row on top) of width x height pixels in a new
// memory-manager block of *outSize bytes; null after a logged line when libpng fails.
uint8_t* PNG_EncodeRGBA(const uint8_t* pixels, int width, int height, int* outSize);
