// Colour conversions between the script layout and hue/saturation/value.
#include "platform/colour.h"

#include <cmath>

namespace {

// Its own inverse, so it serves both directions: 0x112233 becomes 0x332211. Bits above the low 24
// are dropped.
int SwapRedBlue(int c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

float Clamp255(float x) { return x < 0.0f ? 0.0f : (x > 255.0f ? 255.0f : x); }

int ChannelByte(float c) {
  // Adding 0.5 rounds to nearest: 0.5 becomes 128.
  int n = (int)(c * 255.0f + 0.5f);
  return n < 0 ? 0 : (n > 255 ? 255 : n);
}

}  // namespace

int Colour_Pack(int high, int middle, int low) { return high << 16 | (middle & 0xFF) << 8 | (low & 0xFF); }

int Colour_FromRGBBytes(const uint8_t* bytes) { return bytes[0] << 16 | bytes[1] << 8 | bytes[2]; }

void Colour_ClampHSV(float* h, float* s, float* v) {
  *h = Clamp255(*h);
  *s = Clamp255(*s);
  *v = Clamp255(*v);
}

void Colour_RGBToHSV(int rgb, float* h, float* s, float* v) {
  float r = (float)((rgb >> 16) & 0xFF) / 255.0f;
  float g = (float)((rgb >> 8) & 0xFF) / 255.0f;
  float b = (float)(rgb & 0xFF) / 255.0f;
  float max = std::fmax(r, std::fmax(g, b));
  float min = std::fmin(r, std::fmin(g, b));
  float delta = max - min;
  float hue = 0.0f, sat = 0.0f;
  // Black has no saturation and grey no hue; both stay 0, which also avoids dividing by a zero max
  // or delta.
  if (max != 0.0f) {
    sat = delta / max;
    if (sat != 0.0f) {
      if (max == r) hue = (g - b) * 60.0f / delta;
      else if (max == g) hue = (b - r) * 60.0f / delta + 120.0f;
      else hue = (r - g) * 60.0f / delta + 240.0f;
      // Reds with more blue than green come out negative: 0xFF00FF gives -60, so 300 degrees,
      // stored as 212.5.
      if (hue < 0.0f) hue += 360.0f;
    }
  }
  *h = Clamp255(hue * 255.0f / 360.0f);
  *s = Clamp255(sat * 255.0f);
  *v = std::fmin(max * 255.0f, 255.0f);
}

void Colour_ToHSV(int colour, float* h, float* s, float* v) { Colour_RGBToHSV(SwapRedBlue(colour), h, s, v); }

int Colour_HSVToRGB(float h, float s, float v) {
  float sv = s / 255.0f, vv = v / 255.0f;
  float r = vv, g = vv, b = vv;
  if (sv != 0.0f) {
    float hue = h * 360.0f / 255.0f;
    // A full turn is red again; left at 360 it would reach the default sector and give magenta.
    if (hue == 360.0f) hue = 0.0f;
    hue /= 60.0f;
    // Sector 0..5 of the colour circle, with f the way through it. For h = 85 and full s and v,
    // the hue is 120 degrees: sector 2, f = 0, p = t = 0, giving 0x00FF00.
    int i = (int)hue;
    float f = hue - (float)i;
    float p = (1.0f - sv) * vv, q = (1.0f - sv * f) * vv, t = (1.0f - sv * (1.0f - f)) * vv;
    switch (i) {
      case 0: r = vv; g = t; b = p; break;
      case 1: r = q; g = vv; b = p; break;
      case 2: r = p; g = vv; b = t; break;
      case 3: r = p; g = q; b = vv; break;
      case 4: r = t; g = p; b = vv; break;
      default: r = vv; g = p; b = q; break;
    }
  }
  return ChannelByte(r) << 16 | ChannelByte(g) << 8 | ChannelByte(b);
}

int Colour_FromHSV(float h, float s, float v) { return SwapRedBlue(Colour_HSVToRGB(h, s, v)); }

int Colour_Merge(int a, int b, float t) {
  int result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    float ca = (float)((a >> shift) & 0xFF), cb = (float)((b >> shift) & 0xFF);
    // The mask keeps a channel from spilling into the next when t lies outside 0..1: 0 and 255 at
    // t = 2 give 510, stored as 254.
    result |= (int)(lrintf(cb * t + ca * (1.0f - t)) & 0xFF) << shift;
  }
  return result;
}
