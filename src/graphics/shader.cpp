/*
 * The uniform setters look up an entry in the current program's table, fit the numbers to the
 * shape GL expects and pass them to the GL layer. Shader_Load builds a program from a shader's
 * texts and caches where its built-in uniforms and base texture are. A uniform index is a position
 * in one program's own table, so an index from Shader_FindUniform is meaningful only while that
 * shader's program is current. Shader_Select merely names the pending program, whereas the setters
 * go by Program_GetCurrent.
 */
#include "graphics/shader.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "graphics/gl/gl_programs.h"
#include "graphics/vertex_batch.h"
#include "vm/error.h"

namespace {

const ShaderUniform* UniformAt(int index) {
  const CShaderProgram* p = Programs_Get(Program_GetCurrent());
  // A table entry can exist without a linked GL program, marked by -1, and is treated like no
  // program.
  if (index < 0 || !p || p->program == -1 || index >= p->uniformCount) return nullptr;
  return &p->uniforms[index];
}

// Fills all four slots so that callers never pass uninitialised numbers. With n = 4 on a
// two-component uniform, {5, 6, 7, 8} becomes {5, 6, 0, 0}; null values or n of 0 or less give
// four zeros.
template <typename T>
void PadFour(int n, int components, const T values[4], T out[4]) {
  if (n > components) n = components;
  for (int k = 0; k < 4; ++k) out[k] = k < n && values ? values[k] : T(0);
}

}  // namespace

bool Shader_SetUniformInt(int index, int n, const int32_t values[4]) {
  const ShaderUniform* u = UniformAt(index);
  if (!u) return false;
  int32_t padded[4];
  PadFour(n, u->components, values, padded);
  SetUniformInts(u->location, u->components, 1, padded);
  return true;
}

bool Shader_SetUniformFloat(int index, int n, const float values[4]) {
  const ShaderUniform* u = UniformAt(index);
  if (!u) return false;
  float padded[4];
  PadFour(n, u->components, values, padded);
  // Vertices already batched belong to the old value, so they go out before the uniform changes.
  FlushBatch();
  SetUniformFloats(u->location, u->components, 1, padded);
  return true;
}

bool Shader_SetUniformIntArray(int index, int count, const int32_t* ints) {
  const ShaderUniform* u = UniformAt(index);
  if (!u || count < 0 || !ints) return false;
  if (u->columns <= 1) {
    // Integer division drops an incomplete last vector: 7 numbers for a three-component uniform
    // send 2 vectors and ignore the seventh.
    SetUniformInts(u->location, u->components, count / u->components, ints);
    return true;
  }
  // size counts the numbers of one matrix, 16 for a 4 x 4, so 40 numbers make 2 matrices and the
  // last 8 are ignored.
  int matrices = count / u->size;
  if (matrices == 0) return true;
  // GL has no integer matrix uniforms, so the numbers are converted to floats first.
  std::vector<float> floats((size_t)matrices * (size_t)u->size);
  for (size_t k = 0; k < floats.size(); ++k) floats[k] = (float)ints[k];
  SetUniformMatrices(u->location, u->columns, matrices, floats.data());
  return true;
}

bool Shader_SetUniformFloatArray(int index, int count, const float* floats) {
  const ShaderUniform* u = UniformAt(index);
  if (!u || count < 0 || !floats) return false;
  if (u->columns > 1) {
    int matrices = count / u->size;
    if (matrices != 0) SetUniformMatrices(u->location, u->columns, matrices, floats);
    return true;
  }
  // Only vector uniforms reach this limit; matrix uniforms have returned above. The product is
  // 64-bit so that it can't overflow.
  int64_t capacity = (int64_t)u->size * u->arraySize;
  if (count > capacity) {
    VM_Error("shader_set_uniform_f_array: Array too large for shader");
    return false;
  }
  // For three components and 7 numbers this is 2, with 1 left over: 9 floats go out as 3 vectors,
  // the last being the seventh number and two zeros. The extra vector still fits, because a count
  // with a remainder is below the capacity.
  int vectors = count / u->components;
  FlushBatch();
  if (count % u->components == 0) {
    SetUniformFloats(u->location, u->components, vectors, floats);
    return true;
  }
  // GL reads whole vectors: the last one is sent from a copy padded with zeros.
  std::vector<float> padded((size_t)(vectors + 1) * (size_t)u->components, 0.0f);
  for (int k = 0; k < count; ++k) padded[(size_t)k] = floats[k];
  SetUniformFloats(u->location, u->components, vectors + 1, padded.data());
  return true;
}

// Here count is a number of matrices, not of floats as in the other array setters.
bool Shader_SetUniformMatrixArray(int index, int count, const float* floats) {
  const ShaderUniform* u = UniformAt(index);
  if (!u || u->components != 4) return false;
  SetUniformMatrices(u->location, 4, count, floats);
  return true;
}

int Shader_UniformCapacity(int index) {
  const ShaderUniform* u = UniformAt(index);
  return u ? u->size * u->arraySize : 0;
}

// These are loaded function pointers, so null means the entry point was not found.
bool GL_IsProgrammable() { return g_GL.CreateProgram && g_GL.CreateShader && g_GL.UseProgram; }

namespace {

const CShaderProgram* ProgramOf(const CShader* shader) {
  return shader && GL_IsProgrammable() ? Programs_Get(shader->program) : nullptr;
}

int UniformIndexByLocation(const CShaderProgram* p, const char* name) {
  if (!p || p->program == -1 || !name) return -1;
  // A GL location is not a table index, hence the search below. GL also returns -1 for a declared
  // uniform that the linked program doesn't use.
  GLint location = g_GL.GetUniformLocation((GLuint)p->program, name);
  if (location == -1) return -1;
  for (int k = 0; k < p->uniformCount; ++k)
    if (p->uniforms[k].location == location) return k;
  return -1;
}

}  // namespace

bool Shader_Load(CShader* shader) {
  if (!GL_IsProgrammable()) return false;
  int fragmentFailed = 0;
  shader->program = Programs_Add(shader->texts[kShaderVertexText], shader->texts[kShaderFragmentText],
                                 &shader->errorText, &fragmentFailed, shader->attributeCount, shader->attributeNames);
  shader->fragmentFailed = (uint8_t)fragmentFailed;
  const CShaderProgram* p = Programs_Get(shader->program);
  if (!p) return false;
  // Cleared first because the field starts at 0, which is a real stage.
  shader->baseTextureStage = -1;
  for (int k = 0; k < p->samplerCount; ++k)
    if (strcmp(p->samplers[k].name, "vl_BaseTexture") == 0) shader->baseTextureStage = p->samplers[k].stage;
  // A uniform the shader lacks is cached as -1, which the setters refuse, so uploading it is
  // harmlessly skipped.
  shader->matricesUniform = UniformIndexByLocation(p, "vl_Matrices");
  shader->lightsDirectionUniform = UniformIndexByLocation(p, "vl_Lights_Direction");
  shader->lightsPosRangeUniform = UniformIndexByLocation(p, "vl_Lights_PosRange");
  shader->lightsColourUniform = UniformIndexByLocation(p, "vl_Lights_Colour");
  shader->ambientColourUniform = UniformIndexByLocation(p, "vl_AmbientColour");
  shader->lightingEnabledUniform = UniformIndexByLocation(p, "vl_LightingEnabled");
  return true;
}

void Shader_Select(const CShader* shader) { Program_SetPending(shader ? shader->program : -1); }

int Shader_FindUniform(const CShader* shader, const char* name) { return UniformIndexByLocation(ProgramOf(shader), name); }

int Shader_GetSamplerIndex(const CShader* shader, const char* name) {
  const CShaderProgram* p = ProgramOf(shader);
  if (!p || !name) return -1;
  // Returns the texture stage stored with the sampler, not the sampler's position in the table.
  for (int k = 0; k < p->samplerCount; ++k)
    if (strcmp(p->samplers[k].name, name) == 0) return p->samplers[k].stage;
  return -1;
}
