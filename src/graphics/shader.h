// Game shaders: the records read from the game file (one per entry, by index), their
// compiling through the program table, the shader the game asked for and the one applied,
// and the uniform setters of the shader built-ins.
// - A shader keeps its index for the run of a game file, whether or not it compiled.
// - The applied shader changes only in Shader_Apply, which sets the batch's texture stage
//   and uploads the built-in uniforms (matrices, lights, ambient colour) to it.
// - The uniform setters act on the program in use (the current program) and return false
//   and do nothing for a negative index, no program in use, or an index beyond that
//   program's uniform table.
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;

constexpr int kShaderTexts = 8;
constexpr int kShaderBlobs = 6;
constexpr int kShaderSizedBlobs = 4;
constexpr int kShaderVertexText = 2;    // text 3
constexpr int kShaderFragmentText = 3;  // text 4

struct CShader {
  int32_t id = -1;
  const char* name = nullptr;  // in the game image
  int32_t kind = 0;
  const char* texts[kShaderTexts] = {};  // in the game image; only the vertex and fragment texts are compiled
  const void* blobs[kShaderBlobs] = {};  // precompiled programs, carried and not used
  uint32_t blobSizes[kShaderSizedBlobs] = {};
  char* errorText = nullptr;  // owned; null when compiled and linked
  uint8_t fragmentFailed = 0;
  int32_t attributeCount = 0;
  const char** attributeNames = nullptr;  // owned array of names in the game image
  int32_t program = -1;
  int32_t baseTextureStage = 0;  // -1 once linked without vl_BaseTexture
  int32_t matricesUniform = -1, lightsDirectionUniform = -1, lightsPosRangeUniform = -1, lightsColourUniform = -1,
          ambientColourUniform = -1, lightingEnabledUniform = -1;
};

// The SHDR chunk: empties the table, then adds and compiles each entry in chunk order. An
// entry or text outside the image fails the load.
bool Shader_LoadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
// Frees every record; the table is empty and nothing is requested or applied.
void Shader_FreeAll();
// Installs the chunk reader and the asset table; run once at start-up.
void Shader_Init();
int Shader_Count();
CShader* Shader_Get(int index);  // null out of range
bool Shader_Exists(int index);
int Shader_FindByName(const char* name);  // the first of that name (case-sensitive), -1 when none
const char* Shader_GetName(int index);    // "<undefined>" out of range

// Compiles and links the shader's vertex and fragment texts as stored; false (and no
// program) when GLSL programs are unavailable, a text is missing or empty, or GL refuses.
bool Shader_Load(CShader* shader);
// The shader's program becomes pending (null or no program: the built-in programs).
void Shader_Select(const CShader* shader);
int Shader_FindUniform(const CShader* shader, const char* name);       // uniform-table index, -1 when none
int Shader_GetSamplerIndex(const CShader* shader, const char* name);   // texture stage, -1 when none
// The GL table can compile and link GLSL programs.
bool GL_IsProgrammable();

CShader* Shader_GetRequested();
CShader* Shader_GetApplied();
// Makes the shader the requested one without applying it.
void Shader_SetRequested(CShader* shader);
bool Shader_IsChangePending();
// Applies the requested shader: flushes, selects its program, sets the batch's texture stage
// and uploads the built-in uniforms.
void Shader_Apply();
void Shader_SetByIndex(int index);  // -1: the built-in programs; a bad index changes nothing
void Shader_Reset();
// values[0] is the uniform handle, then the count - 1 values (four at most are read).
void Shader_SetUniformIntValues(int count, RValue* values);
void Shader_SetUniformFloatValues(int count, RValue* values);
void Shader_RegisterBuiltins();

// One uniform from up to four numbers: n is clamped to the uniform's components, the
// missing components are 0.
bool Shader_SetUniformInt(int index, int n, const int32_t values[4]);
bool Shader_SetUniformFloat(int index, int n, const float values[4]);
// count numbers: whole vectors, or whole matrices for a matrix uniform.
bool Shader_SetUniformIntArray(int index, int count, const int32_t* ints);
// More numbers than the uniform holds is the runtime error "shader_set_uniform_f_array: Array
// too large for shader"; a last partial vector is sent padded with zeros.
bool Shader_SetUniformFloatArray(int index, int count, const float* floats);
// count 4 x 4 matrices, for a uniform of four components per column.
bool Shader_SetUniformMatrixArray(int index, int count, const float* floats);
// How many numbers the uniform holds (components x columns x array size); 0 when not found.
int Shader_UniformCapacity(int index);
