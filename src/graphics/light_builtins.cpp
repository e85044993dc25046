// The light built-ins. The table here is what scripts read back; what the lit programs use
// is the GL layer's copy (g_GLLights), which every definition updates.
// - A directional light keeps its direction negated and normalised with 1 as fourth value;
//   a zero direction stays zero, so that light lights nothing.
// - A point light keeps (x, y, z, range) as given.
// - Colours are kept as floats 0..1 with alpha 1; a defined light reads back alpha 255.
// An index above 7 is refused before the other arguments are read. Main thread only.
#include "graphics/light_builtins.h"

#include <cmath>

#include "graphics/gl/gl_render_state.h"
#include "graphics/render_state.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

constexpr float kByteToUnit = 0.003921569f;  // 1 / 255
constexpr float kUnitToByte = 255.0f;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr int32_t kLightValues = 7;  // what draw_light_get answers
const char* const kIndexOutOfRange = "Light index out of range - must be between 0 and 7 (inclusive)";

struct ScriptLight {
  int32_t kind = LIGHT_DIRECTIONAL;
  float direction[4] = {};
  float position[4] = {};
  float colour[4] = {};  // r, g, b, a
  float enabled = 0.0f;
};

struct LightTable {
  ScriptLight lights[kLights];
  uint32_t ambient = 0xFFFFFFFFu;
  bool lighting = false;
};

constinit LightTable s_Lights;

void SetReal(RValue& result, double value) {
  RValue_Release(&result);
  RValue_SetReal(&result, value);
}

// The light of argument 0, or null after the message.
ScriptLight* LightArg(Args args, const char* message) {
  const uint32_t index = (uint32_t)KXGI32(args, 0);
  if (index < (uint32_t)kLights) return &s_Lights.lights[index];
  VM_ErrorText(message);
  return nullptr;
}

int32_t IndexOf(const ScriptLight* light) { return (int32_t)(light - s_Lights.lights); }

void SetColour(ScriptLight* light, uint32_t colour) {
  for (int c = 0; c < 3; ++c) light->colour[c] = (float)((colour >> (8 * c)) & 0xFF) * kByteToUnit;
  light->colour[3] = 1.0f;
}

void F_DefineAmbient(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  s_Lights.ambient = (uint32_t)KXGI32(args, 0);
  GL_SetAmbientLight(s_Lights.ambient);
}

void F_GetAmbient(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, s_Lights.ambient); }

void F_DefineDirection(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  ScriptLight* light = LightArg(args, kIndexOutOfRange);
  if (!light) return;
  float dx = KXGF(args, 1), dy = KXGF(args, 2), dz = KXGF(args, 3);
  const uint32_t colour = (uint32_t)KXGI32(args, 4);
  const float length = sqrtf(dx * dx + dy * dy + dz * dz);
  if (length > 0.0f) {
    dx /= length, dy /= length, dz /= length;
  } else {
    dx = dy = dz = 0.0f;  // no direction: not NaN, which would spoil every lit vertex
  }
  *light = ScriptLight{LIGHT_DIRECTIONAL, {-dx, -dy, -dz, 1.0f}, {}, {}, light->enabled};
  SetColour(light, colour);
  GL_SetDirectionalLight(IndexOf(light), colour | kOpaque, dx, dy, dz);
}

void F_DefinePoint(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  ScriptLight* light = LightArg(args, kIndexOutOfRange);
  if (!light) return;
  const float x = KXGF(args, 1), y = KXGF(args, 2), z = KXGF(args, 3), range = KXGF(args, 4);
  const uint32_t colour = (uint32_t)KXGI32(args, 5);
  *light = ScriptLight{LIGHT_POINT, {}, {x, y, z, range}, {}, light->enabled};
  SetColour(light, colour);
  GL_SetPointLight(IndexOf(light), colour | kOpaque, x, y, z, range);
}

void F_Enable(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  ScriptLight* light = LightArg(args, kIndexOutOfRange);
  if (!light) return;
  const bool on = KXGB(args, 1);
  light->enabled = on ? 1.0f : 0.0f;
  GL_EnableLight(IndexOf(light), on);
}

uint32_t ColourByte(float unit) { return (uint32_t)(int32_t)(unit * kUnitToByte); }

void F_Get(RValue&result, CInstance*, CInstance*, int32_t argc, Args args) {
  if (argc != 1) {
    VM_ErrorText("draw_light_get() - wrong number of arguments - should take light index");
    return;
  }
  const ScriptLight* light = LightArg(args, "draw_light_get() - light index out of range");
  if (!light) return;
  const float* vector = light->kind == LIGHT_POINT ? light->position : light->direction;
  const float* c = light->colour;
  const uint32_t word = ColourByte(c[3]) << 24 | (ColourByte(c[2]) << 16 & 0xFF0000) |
                        (ColourByte(c[1]) << 8 & 0xFF00) | (ColourByte(c[0]) & 0xFF);
  const double values[kLightValues] = {light->enabled, (double)light->kind, vector[0], vector[1], vector[2], vector[3],
                                       (double)word};
  ReturnRealArray(result, kLightValues, values);
}

void F_SetLighting(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  s_Lights.lighting = KXGB(args, 0);
  GR_SetLighting(s_Lights.lighting ? 1 : 0);
}

void F_GetLighting(RValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, s_Lights.lighting ? 1 : 0); }

const BuiltinRow kLightRows[] = {
    {"draw_light_define_ambient", F_DefineAmbient, 1},
    {"draw_light_define_direction", F_DefineDirection, 5},
    {"draw_light_define_point", F_DefinePoint, 6},
    {"draw_light_enable", F_Enable, 2},
    {"draw_set_lighting", F_SetLighting, 1},
    {"draw_light_get_ambient", F_GetAmbient, 0},
    {"draw_light_get", F_Get, 1},
    {"draw_get_lighting", F_GetLighting, 0},
};

}  // namespace

void Light_AddBuiltins() { BuiltinTable_AddRows(kLightRows); }

void Light_GetUniforms(LightUniforms* out) {
  static_assert(kLightUniformFloats == kLights * 4);
  for (int k = 0; k < kLights; ++k) {
    const ScriptLight& light = s_Lights.lights[k];
    for (int c = 0; c < 4; ++c) {
      out->direction[4 * k + c] = light.direction[c];
      out->posRange[4 * k + c] = light.position[c];
      out->colour[4 * k + c] = light.colour[c] * light.enabled;
    }
  }
  out->ambient = s_Lights.ambient;
  out->lighting = s_Lights.lighting;
}

void Light_Reset() {
  LightTable fresh;
  s_Lights = fresh;
  GLLights freshGL;
  g_GLLights = freshGL;
  GR_SetLighting(0);
}
