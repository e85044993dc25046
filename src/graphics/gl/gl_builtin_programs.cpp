/*
 * Assembles GLSL texts from shared pieces and registers them as programs, whose ids land in
 * g_BuiltinPrograms for the draw code to pick from. CreateBuiltinPrograms hands each set to
 * BuildSet, which has BuildShaderText join the pieces once per variant for each of the two stages.
 * The variant number is both the index in the set and the source of the defines, so the picking
 * code must compose it from the same bits.
 */
#include "graphics/gl/gl_builtin_programs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/gl/gl_programs.h"
#include "platform/memory.h"

// Every entry starts at -1 because 0 is a valid program index and BuildSet takes a first id of -1
// as not built.
BuiltinProgramIds g_BuiltinPrograms = {
    {-1, -1, -1, -1},
    {-1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1},
};

namespace {

// LOWPREC and HIGHPREC are the precision words of GLSL ES; desktop GLSL has none.
constexpr char kVertexPreamble[] = "#version 120\n#define LOWPREC \n";
constexpr char kFragmentPreamble[] = "#version 120\n#define HIGHPREC \n#define LOWPREC \n";

// The matrix numbers index an array that is uploaded whole, so they must match the order of the
// engine's matrix slots. The fog factor leaves here unclamped and the fragment stage clamps it:
// with a start of 100 and a reciprocal range of 0.0025, a depth of 300 gives 0.5. Both light loops
// run over all MAX_VS_LIGHTS slots, so a slot adds nothing only if its colour is zero or the light
// does not reach the vertex. Ambient is added after the vertex colour is multiplied in, so it is
// not tinted by it.
constexpr char kVertexCommon[] = R"(#define MATRIX_VIEW 0
#define MATRIX_PROJECTION 1
#define MATRIX_WORLD 2
#define MATRIX_WORLD_VIEW 3
#define MATRIX_WORLD_VIEW_PROJECTION 4
#define MATRICES_MAX 5
uniform mat4 vl_Matrices[MATRICES_MAX];
uniform bool vl_LightingEnabled;
uniform bool vl_VS_FogEnabled;
uniform float vl_FogStart;
uniform float vl_RcpFogRange;
#ifndef MAX_VS_LIGHTS
#define MAX_VS_LIGHTS 8
#endif
#define MIRROR_WIN32_LIGHTING_EQUATION
struct LightEnv {
  vec4 ambientcol;
  vec4 m_dirLights_dir[MAX_VS_LIGHTS];
  vec4 m_dirLights_diffusecol[MAX_VS_LIGHTS];
  vec4 m_pointLights_posrange[MAX_VS_LIGHTS];
  vec4 m_pointLights_diffusecol[MAX_VS_LIGHTS];
};
uniform LightEnv u_LightEnv;
float CalcFogFactor(vec4 pos) {
#ifdef USE_FOG
  vec4 viewpos = vl_Matrices[MATRIX_WORLD_VIEW] * pos;
  return (viewpos.z - vl_FogStart) * vl_RcpFogRange;
#else
  return 0.0;
#endif
}
vec4 DoDirLight(vec3 ws_normal, vec4 dir, vec4 diffusecol) {
  float dotresult = max(0.0, dot(ws_normal, dir.xyz));
  return dotresult * diffusecol;
}
vec4 DoPointLight(vec3 ws_pos, vec3 ws_normal, vec4 posrange, vec4 diffusecol) {
  vec3 diffvec = ws_pos - posrange.xyz;
  float len = length(diffvec);
  diffvec /= len;
#ifdef MIRROR_WIN32_LIGHTING_EQUATION
  float atten = len < posrange.w ? 1.0 : 0.0;
#else
  float atten = clamp(1.0 - len / posrange.w, 0.0, 1.0);
#endif
  float dotresult = max(0.0, dot(ws_normal, diffvec));
  return dotresult * atten * diffusecol;
}
vec4 DoLighting(vec4 vertexcolour, vec4 objectspacepos, vec3 objectspacenormal) {
  vec3 ws_normal = -normalize((vl_Matrices[MATRIX_WORLD] * vec4(objectspacenormal, 0.0)).xyz);
  vec3 ws_pos = (vl_Matrices[MATRIX_WORLD] * objectspacepos).xyz;
  vec4 accumcol = vec4(0.0);
  for (int i = 0; i < MAX_VS_LIGHTS; i++)
    accumcol += DoDirLight(ws_normal, u_LightEnv.m_dirLights_dir[i], u_LightEnv.m_dirLights_diffusecol[i]);
  for (int i = 0; i < MAX_VS_LIGHTS; i++)
    accumcol += DoPointLight(ws_pos, ws_normal, u_LightEnv.m_pointLights_posrange[i],
                             u_LightEnv.m_pointLights_diffusecol[i]);
  accumcol *= vertexcolour;
  accumcol += u_LightEnv.ambientcol;
  accumcol = min(vec4(1.0), accumcol);
  accumcol.a = vertexcolour.a;
  return accumcol;
}
)";

// One vertex body for the three vertex kinds: the textured one as it stands, the lit one
// after kLitVertexLines, the colour-only one after kColourVertexLines.
constexpr char kVertexBody[] = R"(attribute vec3 in_Position;
attribute LOWPREC vec4 in_Colour;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
#ifndef COLOUR_BODY
attribute vec2 in_TextureCoord;
varying vec2 v_vTexcoord;
#endif
void main() {
  vec4 objectspacepos = vec4(in_Position, 1.0);
  v_fFog = CalcFogFactor(objectspacepos);
  gl_Position = vl_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * objectspacepos;
  gl_PointSize = 1.0;
#ifdef LIT_BODY
  v_vColour = DoLighting(in_Colour, objectspacepos, in_Normal);
#else
  v_vColour = in_Colour;
#endif
#ifndef COLOUR_BODY
  v_vTexcoord = in_TextureCoord;
#endif
}
)";
// These lines must stand before kVertexBody, whose main tests LIT_BODY and reads in_Normal.
constexpr char kLitVertexLines[] = "attribute vec3 in_Normal;\n#define LIT_BODY\n";
// Drops the texture coordinate from the body, so the varyings match those kFragmentColour reads.
constexpr char kColourVertexLines[] = "#define COLOUR_BODY\n";

// The alpha test keeps only alphas above the reference, so a reference of 0 still discards fully
// transparent pixels. Fog blends the colour alone and passes alpha through for blending.
constexpr char kFragmentCommon[] = R"(uniform sampler2D vl_BaseTexture;
uniform bool vl_PS_FogEnabled;
uniform LOWPREC vec4 vl_FogColour;
uniform bool vl_AlphaTestEnabled;
uniform LOWPREC float vl_AlphaRefValue;
void DoAlphaTest(LOWPREC vec4 SrcColour) {
#ifdef USE_ALPHATEST
  if (SrcColour.a <= vl_AlphaRefValue) discard;
#endif
}
LOWPREC vec4 DoFog(LOWPREC vec4 SrcColour, float fogval) {
#ifdef USE_FOG
  return vec4(mix(SrcColour.rgb, vl_FogColour.rgb, clamp(fogval, 0.0, 1.0)), SrcColour.a);
#else
  return SrcColour;
#endif
}
)";

// The alpha test sees the product of vertex and texture alpha: 0.5 times 0.5 is tested as 0.25.
constexpr char kFragmentTextured[] = R"(varying HIGHPREC vec2 v_vTexcoord;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main() {
  LOWPREC vec4 combined = v_vColour * texture2D(vl_BaseTexture, v_vTexcoord);
  DoAlphaTest(combined);
  combined = DoFog(combined, v_fFog);
  gl_FragColor = combined;
}
)";

constexpr char kFragmentColour[] = R"(varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main() {
  LOWPREC vec4 combined = v_vColour;
  DoAlphaTest(combined);
  combined = DoFog(combined, v_fFog);
  gl_FragColor = combined;
}
)";

// Only the first id decides whether the set is built, so a second call leaves a finished set
// alone. The index v is passed on as the variant and must keep matching the bits used when
// drawing.
void BuildSet(int* ids, int count, const char* vertexBody, const char* fragmentBody, bool lit) {
  if (ids[0] != -1) return;
  for (int v = 0; v < count; ++v) {
    char* vertex = BuildShaderText(v, kVertexPreamble, kVertexCommon, vertexBody, lit);
    char* fragment = BuildShaderText(v, kFragmentPreamble, kFragmentCommon, fragmentBody, lit);
    ids[v] = Programs_Add(vertex, fragment, nullptr, nullptr, 0, nullptr);
    MemoryManager::Free(vertex);
    MemoryManager::Free(fragment);
  }
}

}  // namespace

char* BuildShaderText(int variant, const char* preamble, const char* common, const char* body, bool lit) {
  char lights[40] = "";
  // Variant 9 is binary 1001: bit 1 turns fog on, and (9 >> 2) & 3 is class 2, giving 1 << 2 or 4
  // lights. Unlit texts leave this empty and fall back on the default in kVertexCommon.
  if (lit) snprintf(lights, sizeof lights, "#define MAX_VS_LIGHTS %d\n", 1 << ((variant >> kVariantLitClassShift) & 3));
  const char* fog = variant & kVariantFog ? "#define USE_FOG\n" : "";
  const char* alpha = variant & kVariantAlphaTest ? "#define USE_ALPHATEST\n" : "";
  // The order matters: #version has to come before any other statement, and the defines must
  // precede the common block and body that test them.
  const char* parts[] = {preamble, fog, alpha, lights, common, body};
  // Starts at 1 to leave room for the terminating zero.
  size_t length = 1;
  for (const char* part : parts) length += strlen(part);
  char* text = (char*)MemoryManager::Alloc(length, "Files/Graphics_API/CommonOpenGL/ShaderManagerM", __LINE__, false);
  char* at = text;
  for (const char* part : parts) {
    size_t n = strlen(part);
    memcpy(at, part, n);
    at += n;
  }
  *at = 0;
  return text;
}

void CreateBuiltinPrograms() {
  BuiltinProgramIds& ids = g_BuiltinPrograms;
  std::string litBody = std::string(kLitVertexLines) + kVertexBody;
  std::string colourBody = std::string(kColourVertexLines) + kVertexBody;
  BuildSet(ids.textured, kBuiltinVariants, kVertexBody, kFragmentTextured, false);
  // The texts equal those of the first set, but the programs are separate, so each has its own
  // uniform values and matrix stamp.
  BuildSet(ids.secondTextured, kBuiltinVariants, kVertexBody, kFragmentTextured, false);
  BuildSet(ids.lit, kBuiltinLitPrograms, litBody.c_str(), kFragmentTextured, true);
  BuildSet(ids.colour, kBuiltinVariants, colourBody.c_str(), kFragmentColour, false);
}

// Only forgets the ids and deletes no program; the next CreateBuiltinPrograms then builds every
// set afresh.
void ResetBuiltinProgramIds() {
  BuiltinProgramIds& ids = g_BuiltinPrograms;
  for (int& id : ids.textured) id = -1;
  for (int& id : ids.secondTextured) id = -1;
  for (int& id : ids.lit) id = -1;
  for (int& id : ids.colour) id = -1;
}
