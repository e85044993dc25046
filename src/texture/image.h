// What the three image decoders share: telling the kinds apart by their first bytes, the
// size limit every decoder checks before it allocates, and the 2 x 2 halving of 32-bit
// pixels. A decoded image is 8-bit RGBA: 4 bytes a pixel (red first), rows top to bottom
// without gaps.
#pragma once

#include <cstdint>

enum class ImageKind { Unknown, Jpeg, Gif, Png };

// FF D8 FF is JPEG, "GIF8" GIF, 0x89 "PNG" PNG, tested in that order.
ImageKind Image_KindOf(const void* data, int size);

// Whether a decoder may make an image of width x height pixels (both positive).
bool Image_SizeAllowed(uint64_t width, uint64_t height);

// Averages each 2 x 2 block of source pixels into one destination pixel, channel by channel,
// stepping through the source in 16.16 fixed point. The destination may be the source itself
// when it is not larger than half of it in each direction. Nothing for an empty destination.
void Image_Downsample(int dstWidth, int dstHeight, uint32_t* dst, int srcWidth, int srcHeight, const uint32_t* src);
// The same over 3-byte RGB pixels (rows without gaps); logs its arguments first.
void HalfTextureRGB(int dstWidth, int dstHeight, uint8_t* dst, int srcWidth, int srcHeight, const uint8_t* src);

// Test and fuzzing hook: the largest pixel count a decoder accepts (0 restores the default).
void Image_SetPixelLimit(uint64_t pixels);
