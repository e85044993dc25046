// The light built-ins: eight lights, directional or point, the ambient colour and the
// lighting switch, as scripts define them and read them back.
#pragma once

#include <cstdint>

constexpr int kLightUniformFloats = 8 * 4;  // a vector for each of the eight lights

// The light table as game shaders receive it.
struct LightUniforms {
  float direction[kLightUniformFloats];  // zeros for a point light
  float posRange[kLightUniformFloats];   // x, y, z, range; zeros for a directional light
  float colour[kLightUniformFloats];     // r, g, b, a times the light's enabled value
  uint32_t ambient;                      // colour word, red in the low byte
  bool lighting;
};
void Light_GetUniforms(LightUniforms* out);

// draw_light_define_ambient .. draw_get_lighting, in the 3D family's order.
void Light_AddBuiltins();
// Every light undefined and off here and in the GL layer's copy, the ambient colour white,
// lighting off.
void Light_Reset();
