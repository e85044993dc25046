// Colour helpers. Script colours are 0xBBGGRR (red in the low byte); the hue/saturation/
// value routines work on 0xRRGGBB and the script-facing pair swaps around them. Hue,
// saturation and value are floats scaled to 0..255 (a hue of 255 is a full turn).
#pragma once

#include <cstdint>

int Colour_Pack(int high, int middle, int low);  // the high part is not masked
int Colour_FromRGBBytes(const uint8_t* bytes);    // first << 16 | second << 8 | third
void Colour_ClampHSV(float* h, float* s, float* v);
void Colour_ToHSV(int colour, float* h, float* s, float* v);
void Colour_RGBToHSV(int rgb, float* h, float* s, float* v);
int Colour_FromHSV(float h, float s, float v);
int Colour_HSVToRGB(float h, float s, float v);
// Per channel b * t + a * (1 - t), rounded to nearest even and kept to 8 bits.
int Colour_Merge(int a, int b, float t);
