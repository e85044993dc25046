/*
 * Translates numbered render states, sampler states and lights into GL calls and shader uniforms.
 * GL_ApplyRenderState sends what GL has a call for at once and stores fog, alpha test and lighting
 * in g_GLState, since shaders carry those out. The Upload functions later write the stored values
 * to a program's uniforms, so that program must be in use when they run. Lights take the same
 * route through g_GLLights: the setters keep the counts up to date, GL_GetLitClass picks a size
 * class from them, and UploadLights packs the enabled lights into lists of the length it is given.
 */
#include "graphics/gl/gl_render_state.h"

#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_stages.h"

// The mirrors hold the last values set, for GL calls that take several states at once and for the
// uniform uploads. constinit has them ready before any dynamic initialisation runs.
constinit GLStateMirrors g_GLState;

namespace {

constexpr float kByteToUnit = 0.003921569f;               // 1/255 for colour bytes
constexpr double kAlphaRefScale = 0.00392156862745098;  // 1/255 for the alpha reference

// Blend values 1..11: the colour factor and the factor the same value gives for alpha.
constexpr GLenum kBlendColour[] = {GL_ZERO,
                                   GL_ONE,
                                   GL_SRC_COLOR,
                                   GL_ONE_MINUS_SRC_COLOR,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   GL_DST_ALPHA,
                                   GL_ONE_MINUS_DST_ALPHA,
                                   GL_DST_COLOR,
                                   GL_ONE_MINUS_DST_COLOR,
                                   GL_SRC_ALPHA_SATURATE};
// Colour factors become their alpha counterparts, as alpha has one channel: value 3 is
// GL_SRC_COLOR above and GL_SRC_ALPHA here. Both tables must keep the same length, because
// kBlendValues bounds the lookups in each.
constexpr GLenum kBlendAlpha[] = {GL_ZERO,
                                  GL_ONE,
                                  GL_SRC_ALPHA,
                                  GL_ONE_MINUS_SRC_ALPHA,
                                  GL_SRC_ALPHA,
                                  GL_ONE_MINUS_SRC_ALPHA,
                                  GL_DST_ALPHA,
                                  GL_ONE_MINUS_DST_ALPHA,
                                  GL_DST_ALPHA,
                                  GL_ONE_MINUS_DST_ALPHA,
                                  GL_SRC_ALPHA_SATURATE};
constexpr uint32_t kBlendValues = sizeof kBlendColour / sizeof kBlendColour[0];

// Stencil operations 1..8: keep, zero, replace, increment and decrement with saturation,
// invert, then increment and decrement, which GL 2 only has with saturation.
constexpr GLenum kStencilOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR, GL_DECR};
constexpr uint32_t kStencilOpValues = sizeof kStencilOps / sizeof kStencilOps[0];

// Cull mode values.
constexpr uint32_t kCullWindingA = 1;
constexpr uint32_t kCullWindingB = 2;

// Float states arrive as the bits of the float in a 32-bit word: 0x3F800000 is 1.0. A plain
// conversion would give a huge number instead.
float Float(uint32_t bits) { return std::bit_cast<float>(bits); }

void EnableIf(GLenum cap, uint32_t value) {
  if (value)
    g_GL.Enable(cap);
  else
    g_GL.Disable(cap);
}

// GL takes all four factors in one call, so a change of one resends the other three from the
// mirrors. They are stored already mapped.
void SendBlend() {
  const GLStateMirrors& m = g_GLState;
  g_GL.BlendFuncSeparate(m.blendSrc, m.blendDst, m.blendSrcAlpha, m.blendDstAlpha);
}

// The three operations are stored as state values and mapped only here, unlike the blend factors.
void SendStencilOp() {
  const GLStateMirrors& m = g_GLState;
  g_GL.StencilOp(GL_MapStencilOp(m.stencilFailOp), GL_MapStencilOp(m.stencilDepthFailOp),
                 GL_MapStencilOp(m.stencilPassOp));
}

// Function, reference and read mask share one GL call, so each change of one sends all three.
void SendStencilFunc() {
  const GLStateMirrors& m = g_GLState;
  g_GL.StencilFunc(GL_MapCompare(m.stencilFunc), (GLint)m.stencilRef, m.stencilReadMask);
}

void SendCull(uint32_t mode) {
  // Targets are drawn with a flipped projection, which turns every winding around.
  bool target = g_GLDevice.yFlip < 0;
  if (mode == kCullWindingA || mode == kCullWindingB) {
    g_GL.Enable(GL_CULL_FACE);
    // The mode is expressed by choosing which winding is the front. Mode A gives GL_CCW on the
    // screen and GL_CW on a target, mode B the reverse. The result depends on yFlip at the time of
    // the call, so it holds only until yFlip changes sign.
    g_GL.FrontFace((mode == kCullWindingA) != target ? GL_CCW : GL_CW);
  } else {
    g_GL.Disable(GL_CULL_FACE);
  }
}

// Red, green and blue from the colour word's low bytes, each through the conversion; alpha 1.
template <typename Convert>
void ColourFromWord(uint32_t colour, float out[4], Convert convert) {
  // The lowest byte is red: 0x00FF8040 gives 64, 128 and 255, or about 0.25, 0.5 and 1.0 after
  // scaling. The top byte is ignored.
  for (int k = 0; k < 3; ++k) out[k] = convert((float)((colour >> (8 * k)) & 0xFF));
  out[3] = 1.0f;
}

void LightColour(uint32_t colour, float out[4]) {
  ColourFromWord(colour, out, [](float byte) { return byte / 255.0f; });
}

}  // namespace

// GL's comparison constants are consecutive from GL_NEVER to GL_ALWAYS, so an addition is enough:
// 1 gives GL_NEVER and 4 gives GL_LEQUAL. Value 8 and everything out of range give GL_ALWAYS.
GLenum GL_MapCompare(uint32_t value) { return value >= 1 && value <= 7 ? GL_NEVER + (value - 1) : GL_ALWAYS; }

// Values count from 1, so 5 reads entry 4, GL_SRC_ALPHA. Zero and values above 11 give GL_ZERO.
GLenum GL_MapBlend(uint32_t value) { return value >= 1 && value <= kBlendValues ? kBlendColour[value - 1] : GL_ZERO; }

GLenum GL_MapBlendAlpha(uint32_t value) {
  return value >= 1 && value <= kBlendValues ? kBlendAlpha[value - 1] : GL_ZERO;
}

// An unknown value falls back to GL_KEEP, which leaves the stencil buffer as it is.
GLenum GL_MapStencilOp(uint32_t value) {
  return value >= 1 && value <= kStencilOpValues ? kStencilOps[value - 1] : GL_KEEP;
}

// Values are not compared with the old ones, so setting the same state twice sends it twice. Cases
// that only write a mirror have no visible effect until the matching upload.
void GL_ApplyRenderState(uint32_t id, uint32_t value) {
  GLStateMirrors& m = g_GLState;
  switch (id) {
    case RS_ZTEST_ENABLE: EnableIf(GL_DEPTH_TEST, value); break;
    case RS_ZWRITE_ENABLE: g_GL.DepthMask(value != 0 ? GL_TRUE : GL_FALSE); break;
    case RS_ALPHATEST_ENABLE: m.alphaTestOn = value != 0; break;
    case RS_SRC_BLEND:
      m.blendSrc = GL_MapBlend(value);
      SendBlend();
      break;
    case RS_DEST_BLEND:
      m.blendDst = GL_MapBlend(value);
      SendBlend();
      break;
    case RS_CULL_MODE:
      m.cullMode = (int)value;
      SendCull(value);
      break;
    case RS_Z_FUNC: g_GL.DepthFunc(GL_MapCompare(value)); break;
    // Kept in byte units; UploadAlphaTestUniforms scales it.
    case RS_ALPHATEST_REF: m.alphaRef = (int)value; break;
    case RS_BLEND_ENABLE: EnableIf(GL_BLEND, value); break;
    case RS_FOG_ENABLE: m.fogOn = value != 0; break;
    case RS_FOG_COLOUR: ColourFromWord(value, m.fogColour, [](float byte) { return byte * kByteToUnit; }); break;
    case RS_FOG_START: m.fogStart = Float(value); break;
    case RS_FOG_END: m.fogEnd = Float(value); break;
    case RS_LIGHTING: m.lightingOn = value != 0; break;
    case RS_COLOUR_WRITE_ENABLE:
      // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha, so 7 writes the colour and leaves
      // the alpha channel alone.
      g_GL.ColorMask(value & 1 ? GL_TRUE : GL_FALSE, value & 2 ? GL_TRUE : GL_FALSE, value & 4 ? GL_TRUE : GL_FALSE,
                     value & 8 ? GL_TRUE : GL_FALSE);
      break;
    case RS_STENCIL_ENABLE: EnableIf(GL_STENCIL_TEST, value); break;
    case RS_STENCIL_FAIL:
      m.stencilFailOp = value;
      SendStencilOp();
      break;
    case RS_STENCIL_ZFAIL:
      m.stencilDepthFailOp = value;
      SendStencilOp();
      break;
    case RS_STENCIL_PASS:
      m.stencilPassOp = value;
      SendStencilOp();
      break;
    case RS_STENCIL_FUNC:
      m.stencilFunc = value;
      SendStencilFunc();
      break;
    case RS_STENCIL_REF:
      m.stencilRef = value;
      SendStencilFunc();
      break;
    case RS_STENCIL_READ_MASK:
      m.stencilReadMask = value;
      SendStencilFunc();
      break;
    case RS_STENCIL_WRITE_MASK: g_GL.StencilMask(value); break;
    case RS_SRC_BLEND_ALPHA:
      m.blendSrcAlpha = GL_MapBlendAlpha(value);
      SendBlend();
      break;
    case RS_DEST_BLEND_ALPHA:
      m.blendDstAlpha = GL_MapBlendAlpha(value);
      SendBlend();
      break;
    default: break;  // kept for the layout only, or Direct3D-only fog and shading
  }
}

// Only records the value in the stage's mirror; no texture parameter is sent from here. A stage
// out of range is refused before it can index the array.
void GL_SetSamplerState(int stage, int id, uint32_t value) {
  if (stage < 0 || stage >= kSamplerStages) return;
  GLSamplerMirror& s = g_GLState.samplers[stage];
  switch (id) {
    case SS_MAG_FILTER: s.magFilter = (int)value; break;
    case SS_MIN_FILTER: s.minFilter = (int)value; break;
    case SS_ADDRESS_U: s.addressU = (int)value; break;
    case SS_ADDRESS_V: s.addressV = (int)value; break;
    case SS_MIP_FILTER: s.mipFilter = (int)value; break;
    case SS_MIN_MIP: s.minMip = Float(value); break;
    case SS_MAX_MIP: s.maxMip = Float(value); break;
    case SS_MIP_BIAS: s.mipBias = Float(value); break;
    case SS_MAX_ANISO: s.maxAniso = (int)value; break;
    default: break;  // the mip enable is read from the manager at upload
  }
  // Counts every accepted call, even for an unchanged value or an id that takes the default, so a
  // change of the mip enable is noticed too.
  ++g_GLState.samplerGeneration;
  SetActiveStage(stage);
}

void UploadFogUniforms(const GLStateUniforms& program) {
  const GLStateMirrors& m = g_GLState;
  // With fog off nothing is written, the two enable uniforms included.
  if (!m.fogOn) return;
  float range = m.fogEnd - m.fogStart;
  if (program.vsFogEnabledLoc != -1) g_GL.Uniform1i(program.vsFogEnabledLoc, 1);
  if (program.psFogEnabledLoc != -1) g_GL.Uniform1i(program.psFogEnabledLoc, 1);
  if (program.fogStartLoc != -1) g_GL.Uniform1f(program.fogStartLoc, m.fogStart);
  // The reciprocal spares the shader a division: start 100 and end 300 give 1/200 = 0.005. An end
  // at or before the start uses 1 and so avoids dividing by zero or turning the fog around.
  if (program.rcpFogRangeLoc != -1) g_GL.Uniform1f(program.rcpFogRangeLoc, range > 0.0f ? 1.0f / range : 1.0f);
  if (program.fogColourLoc != -1) g_GL.Uniform4fv(program.fogColourLoc, 1, m.fogColour);
}

void UploadAlphaTestUniforms(const GLStateUniforms& program) {
  const GLStateMirrors& m = g_GLState;
  if (!m.alphaTestOn) return;
  if (program.alphaTestEnabledLoc != -1) g_GL.Uniform1i(program.alphaTestEnabledLoc, 1);
  // Brings the byte reference to the 0 to 1 scale of shader alpha: 128 becomes about 0.502.
  if (program.alphaRefValueLoc != -1) g_GL.Uniform1f(program.alphaRefValueLoc, (float)(m.alphaRef * kAlphaRefScale));
}

constinit GLLights g_GLLights;

namespace {

// A directional light has no range of its own, so this one fills the fourth component that both
// light lists carry.
constexpr float kDirectionalRange = 1000000.0f;
// Stands in for a point light range of zero or less, so the uploaded range is always positive.
constexpr float kNoRange = 0.001f;
// What an unused slot of a light list holds.
constexpr float kPadPosition[4] = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr float kPadColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The counts follow every change of kind as well as of the mask, so that the class always
// has room for the lights the upload walks.
void CountLights() {
  GLLights& l = g_GLLights;
  l.directionalCount = l.pointCount = 0;
  for (int k = 0; k < kLights; ++k) {
    if (!(l.enableMask & (1u << k))) continue;
    if (l.lights[k].kind == LIGHT_DIRECTIONAL) ++l.directionalCount;
    if (l.lights[k].kind == LIGHT_POINT) ++l.pointCount;
  }
  // The larger count, not the sum, because both lists are uploaded with the same length: 3
  // directional lights and 1 point light give 3.
  l.activeCount = l.directionalCount > l.pointCount ? l.directionalCount : l.pointCount;
}

void SetLight(int index, int kind, uint32_t colour, float x, float y, float z, float w, float range) {
  // The mask wraps an index past the end to the start instead of writing outside the array, which
  // works only while kLights is a power of two.
  GLLight& light = g_GLLights.lights[index & (kLights - 1)];
  light.kind = kind;
  LightColour(colour, light.colour);
  light.position[0] = x;
  light.position[1] = y;
  light.position[2] = z;
  light.position[3] = w;
  light.range = range;
  // A light that is already enabled may have changed kind, so the counts are taken again. Setting
  // a light does not enable it.
  CountLights();
}

void Copy4(float* to, const float* from) {
  for (int k = 0; k < 4; ++k) to[k] = from[k];
}

}  // namespace

void GL_SetAmbientLight(uint32_t colour) { LightColour(colour, g_GLLights.ambient); }

void GL_SetDirectionalLight(int index, uint32_t colour, float dx, float dy, float dz) {
  SetLight(index, LIGHT_DIRECTIONAL, colour, dx, dy, dz, 0.0f, kDirectionalRange);
}

void GL_SetPointLight(int index, uint32_t colour, float x, float y, float z, float range) {
  SetLight(index, LIGHT_POINT, colour, x, y, z, 1.0f, range > 0.0f ? range : kNoRange);
}

void GL_EnableLight(int index, bool on) {
  // The bit is held in a byte, so this scheme has room for 8 lights at most.
  uint8_t bit = (uint8_t)(1u << (index & (kLights - 1)));
  if (on)
    g_GLLights.enableMask |= bit;
  else
    g_GLLights.enableMask &= (uint8_t)~bit;
  CountLights();
}

// The smallest class with enough slots: 0 or 1 light gives class 0, 2 gives 1, 3 or 4 give 2, and
// more give 3. Three lights thus use class 2 with 4 slots, one of them padding.
int GL_GetLitClass() {
  int n = g_GLLights.activeCount;
  return n <= 1 ? 0 : n == 2 ? 1 : n <= 4 ? 2 : 3;
}

// The inverse of GL_GetLitClass: class 2 has 1 << 2 = 4 slots. A class out of range is clamped to
// the nearest valid one.
int GL_LitClassLights(int litClass) {
  return 1 << (litClass < 0 ? 0 : litClass >= kLitClasses ? kLitClasses - 1 : litClass);
}

// Packs enabled lights by kind in index order. With lights 0 and 2 directional, light 1 a point
// light and n = 2, the directional list holds 0 and 2, and the point list holds 1 and a padding
// entry. n is the slot count of each list, and lights of a kind beyond it are left out.
void UploadLights(const GLStateUniforms& program, int n) {
  if (n < 1) n = 1;
  // The arrays below have kLights rows, so a larger n would make the padding loops write past
  // them.
  if (n > kLights) n = kLights;
  float dirDir[kLights][4], dirCol[kLights][4], pointPos[kLights][4], pointCol[kLights][4];
  int dirs = 0, points = 0;
  for (int k = 0; k < kLights; ++k) {
    const GLLight& light = g_GLLights.lights[k];
    if (!(g_GLLights.enableMask & (1u << k))) continue;
    if (light.kind == LIGHT_DIRECTIONAL && dirs < n) {
      Copy4(dirDir[dirs], light.position);
      // The range takes the place of the stored fourth component, so the shader receives both in
      // one vector.
      dirDir[dirs][3] = light.range;
      Copy4(dirCol[dirs++], light.colour);
    } else if (light.kind == LIGHT_POINT && points < n) {
      Copy4(pointPos[points], light.position);
      pointPos[points][3] = light.range;
      Copy4(pointCol[points++], light.colour);
    }
  }
  // The uploads send n rows of each list, so unused rows must be filled or they would carry
  // uninitialised stack values.
  for (; dirs < n; ++dirs) {
    Copy4(dirDir[dirs], kPadPosition);
    Copy4(dirCol[dirs], kPadColour);
  }
  for (; points < n; ++points) {
    Copy4(pointPos[points], kPadPosition);
    Copy4(pointCol[points], kPadColour);
  }
  if (program.ambientLoc != -1) g_GL.Uniform4fv(program.ambientLoc, 1, g_GLLights.ambient);
  // The rows lie one after another in memory, so the address of the first is enough for GL to read
  // n x 4 floats.
  if (program.dirDirLoc != -1) g_GL.Uniform4fv(program.dirDirLoc, n, dirDir[0]);
  if (program.dirColLoc != -1) g_GL.Uniform4fv(program.dirColLoc, n, dirCol[0]);
  if (program.pointPosRangeLoc != -1) g_GL.Uniform4fv(program.pointPosRangeLoc, n, pointPos[0]);
  if (program.pointColLoc != -1) g_GL.Uniform4fv(program.pointColLoc, n, pointCol[0]);
}
