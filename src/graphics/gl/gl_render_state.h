// Render and sampler states turned into OpenGL at flush. What a fixed-function pipeline would
// have done with fog, alpha test and lighting is kept in mirrors instead: the program pick
// chooses a built-in program variant from them and fills its uniforms here. GL state is
// never read back; the mirrors and the manager's applied values are its only record. The
// mirrors start at zero and receive the defaults at the first full flush. Main thread only.
#pragma once

#include <cstdint>

#include "graphics/gl/gl_functions.h"
#include "graphics/render_state.h"

// A stage's sampler settings as last flushed (the mip enable is not kept here).
struct GLSamplerMirror {
  int magFilter = 0;
  int minFilter = 0;
  int addressU = 0;
  int addressV = 0;
  int mipFilter = 0;
  float minMip = 0.0f;
  float maxMip = 0.0f;
  float mipBias = 0.0f;
  int maxAniso = 0;
};

struct GLStateMirrors {
  bool alphaTestOn = false;
  int alphaRef = 0;
  GLenum blendSrc = 0, blendDst = 0, blendSrcAlpha = 0, blendDstAlpha = 0;
  int cullMode = 0;  // sent again by every projection change, as the front face follows the y flip
  bool fogOn = false;
  float fogColour[4] = {};
  float fogStart = 0.0f, fogEnd = 0.0f;
  bool lightingOn = false;
  uint32_t stencilFunc = 0, stencilRef = 0, stencilReadMask = 0;
  uint32_t stencilFailOp = 0, stencilDepthFailOp = 0, stencilPassOp = 0;  // state values
  GLSamplerMirror samplers[kSamplerStages];
  // Moved by every sampler change; a texture remembers the generation it was configured for.
  uint32_t samplerGeneration = 0;
};

extern GLStateMirrors g_GLState;

// Uniform locations of a program that the state uploads fill; -1 where it has none.
struct GLStateUniforms {
  int vsFogEnabledLoc = -1, psFogEnabledLoc = -1, fogStartLoc = -1, rcpFogRangeLoc = -1, fogColourLoc = -1;
  int alphaTestEnabledLoc = -1, alphaRefValueLoc = -1;
  int ambientLoc = -1, dirDirLoc = -1, dirColLoc = -1, pointPosRangeLoc = -1, pointColLoc = -1;
};

// Compare functions 1..7 to GL_NEVER..GL_GEQUAL; anything else is GL_ALWAYS.
GLenum GL_MapCompare(uint32_t value);
GLenum GL_MapBlend(uint32_t value);
// Colour factors become their alpha counterparts; unknown values GL_ZERO.
GLenum GL_MapBlendAlpha(uint32_t value);
GLenum GL_MapStencilOp(uint32_t value);  // unknown values GL_KEEP

// One render state to GL or to its mirror; states without an OpenGL meaning do nothing.
void GL_ApplyRenderState(uint32_t id, uint32_t value);
// Stores one sampler state of a stage and makes that stage's unit active.
void GL_SetSamplerState(int stage, int id, uint32_t value);

// Each only while its state is on.
void UploadFogUniforms(const GLStateUniforms& program);
void UploadAlphaTestUniforms(const GLStateUniforms& program);

// The eight lights of the light built-ins. The lit built-in programs come in four classes,
// for 1, 2, 4 and 8 lights; the class is chosen from the larger of the enabled directional
// and enabled point light counts.
constexpr int kLights = 8;
constexpr int kLitClasses = 4;

enum GLLightKind : int { LIGHT_DIRECTIONAL = 0, LIGHT_POINT = 1 };

struct GLLight {
  int kind = LIGHT_DIRECTIONAL;
  float colour[4] = {};
  float position[4] = {};  // the direction (w 0) of a directional light
  float range = 0.0f;
};

struct GLLights {
  float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  GLLight lights[kLights];
  uint8_t enableMask = 0;
  int directionalCount = 0, pointCount = 0;
  int activeCount = 0;  // the larger of the two
};

extern GLLights g_GLLights;

// Colours are colour words (red in the low byte); an index is taken modulo 8.
void GL_SetAmbientLight(uint32_t colour);
void GL_SetDirectionalLight(int index, uint32_t colour, float dx, float dy, float dz);
// A range of 0 or less becomes 0.001: the light reaches nothing.
void GL_SetPointLight(int index, uint32_t colour, float x, float y, float z, float range);
void GL_EnableLight(int index, bool on);
int GL_GetLitClass();                 // 0..3
int GL_LitClassLights(int litClass);  // 1, 2, 4 or 8
// The enabled lights padded to n of each kind (n = 1, 2, 4 or 8), with the ambient colour.
void UploadLights(const GLStateUniforms& program, int n);
