// The shader built-ins, texture_set_stage and the texel sizes. Every uniform built-in
// flushes and applies a pending shader change before it writes, so that a value never changes
// under vertices already queued and always reaches the shader the game asked for.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "graphics/gl/gl_texture.h"
#include "graphics/matrix.h"
#include "graphics/shader.h"
#include "graphics/vertex_batch.h"
#include "texture/texture_handle.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

constexpr int kUniformValuesMax = 4;
constexpr int kMatrixFloats = 16;
constexpr int kArrayPadding = 4;  // zeros after an array's values, for a last partial vector

// The old content of result is released before the number goes in, so a built-in may call this
// twice, first with a default and then with the real answer.
void SetNumber(RValue& result, double value) {
  RValue_Release(&result);
  RValue_SetReal(&result, value);
}

// The shader of argument 0; else "Illegal shader handle" and null.
CShader* ShaderArg(Args args) {
  CShader* shader = Shader_Get(KXGId(args, 0));
  if (!shader) VM_Error("Illegal shader handle");
  return shader;
}

// The flush comes first so that queued vertices are drawn with the uniform values they were queued
// under. Shader_Apply then selects the requested shader and uploads its built-in uniforms, so it
// has to run before the game's own value is written, or that value would go to the previous
// program.
void PrepareUniformWrite() {
  FlushBatch();
  if (Shader_IsChangePending()) Shader_Apply();
}

// One uniform from up to four values after the handle: count is what the caller passed.
template <typename T>
void SetUniformValues(int count, const RValue* values) {
  PrepareUniformWrite();
  // Values the caller left out stay 0: two values 0.5 and 1 give {0.5, 1, 0, 0} with a count of 2.
  T four[kUniformValuesMax] = {};
  // values[0] is the handle, so value k sits at k + 1. For int32_t the cast drops the fraction,
  // 2.9 becoming 2.
  for (int k = 0; k < count && k < kUniformValuesMax; ++k) four[k] = (T)RValue_AsReal(&values[k + 1]);
  const int32_t handle = RValue_AsI32(&values[0]);
  if constexpr (std::is_integral_v<T>)
    Shader_SetUniformInt(handle, count, four);
  else
    Shader_SetUniformFloat(handle, count, four);
}

// The array of argument 1 with at least minimum elements, after the flush; else the error
// and null.
RefDynamicArrayOfRValue* ArrayArg(Args args, int32_t minimum) {
  // The type is checked before the flush, so a wrong argument leaves the batch and a pending
  // shader change as they were. The length is checked after it, so a short array still costs the
  // flush.
  if (RValue_Kind(&args[1]) != VALUE_ARRAY) {
    VM_Error("Illegal argument type");
    return nullptr;
  }
  PrepareUniformWrite();
  RefDynamicArrayOfRValue* array = args[1].arr;
  if (!array || array->m_length < minimum || array->m_length < 1) {
    VM_Error("Illegal array count");
    return nullptr;
  }
  return array;
}

void F_ShaderSet(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t index = KXGId(args, 0);
  // -1 names no shader and passes the check; Shader_SetByIndex then clears the requested shader.
  if (index != -1 && !Shader_Exists(index)) {
    VM_Error("Illegal shader handle");
    return;
  }
  Shader_SetByIndex(index);
}

void F_ShaderGetName(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  RValue_Release(&result);
  RValue_SetUndefined(&result);
  const int32_t index = KXGId(args, 0);
  if (!Shader_Exists(index)) {
    VM_Error("Illegal shader index %d", index);
    return;
  }
  RValue_SetString(&result, Shader_GetName(index));
}

void F_ShaderReset(RValue&, CInstance*, CInstance*, int32_t, Args) { Shader_Reset(); }

// Reports the requested shader, which can be ahead of the applied one while a change is pending.
// The table is searched by pointer, and -1 stands when no shader is requested.
void F_ShaderCurrent(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  const CShader* requested = Shader_GetRequested();
  int32_t index = -1;
  for (int k = 0; requested && k < Shader_Count(); ++k)
    if (Shader_Get(k) == requested) index = k;
  SetNumber(result, index);
}

void F_ShaderGetUniform(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetNumber(result, -1);
  if (const CShader* shader = ShaderArg(args)) SetNumber(result, Shader_FindUniform(shader, KXGS(args, 1)));
}

void F_ShaderGetSamplerIndex(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetNumber(result, -1);
  if (const CShader* shader = ShaderArg(args)) SetNumber(result, Shader_GetSamplerIndex(shader, KXGS(args, 1)));
}

void F_ShaderSetUniformI(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Shader_SetUniformIntValues(argc, args);
}

void F_ShaderSetUniformF(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
  Shader_SetUniformFloatValues(argc, args);
}

void F_ShaderSetUniformIArray(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  RefDynamicArrayOfRValue* array = ArrayArg(args, 1);
  if (!array) return;
  // The converted values have to live until the upload call returns, so they are held in a local
  // vector.
  std::vector<int32_t> ints((size_t)array->m_length);
  for (int32_t k = 0; k < array->m_length; ++k) ints[(size_t)k] = RValue_AsI32(&array->m_items[k]);
  Shader_SetUniformIntArray(KXGId(args, 0), array->m_length, ints.data());
}

void F_ShaderSetUniformFArray(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  RefDynamicArrayOfRValue* array = ArrayArg(args, 1);
  if (!array) return;
  // Six values make a buffer of ten floats, the last four 0, while the count passed on stays 6.
  std::vector<float> floats((size_t)array->m_length + kArrayPadding, 0.0f);
  for (int32_t k = 0; k < array->m_length; ++k) floats[(size_t)k] = (float)RValue_AsReal(&array->m_items[k]);
  Shader_SetUniformFloatArray(KXGId(args, 0), array->m_length, floats.data());
}

// Only the handle comes from the script. The world matrix is taken as it stands at the call, so a
// later change of it needs another call to reach this uniform.
void F_ShaderSetUniformMatrix(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  PrepareUniformWrite();
  Matrix44 world;
  GetMatrix(MATRIX_WORLD, &world);
  Shader_SetUniformMatrixArray(KXGId(args, 0), 1, world.m);
}

void F_ShaderSetUniformMatrixArray(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  RefDynamicArrayOfRValue* array = ArrayArg(args, kMatrixFloats);
  if (!array) return;
  // Integer division drops an incomplete last matrix: 40 elements give 2 matrices, and the 8 left
  // over are not read. ArrayArg's minimum of 16 means there is at least one.
  const int32_t matrices = array->m_length / kMatrixFloats;
  std::vector<float> floats((size_t)matrices * kMatrixFloats);
  for (size_t k = 0; k < floats.size(); ++k) floats[k] = (float)RValue_AsReal(&array->m_items[k]);
  Shader_SetUniformMatrixArray(KXGId(args, 0), matrices, floats.data());
}

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  RValue_Release(&result);
  RValue_SetBool(&result, false);
  // errorText is filled when a shader fails to compile, and such a shader keeps its index, so a
  // valid handle can still answer false.
  if (const CShader* shader = ShaderArg(args)) RValue_SetBool(&result, shader->errorText == nullptr);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int32_t, Args) {
  RValue_Release(&result);
  RValue_SetBool(&result, GL_IsProgrammable());
}

void F_TextureSetStage(RValue&, CInstance*, CInstance*, int32_t, Args args) {
  const int32_t stage = KXGI32(args, 0);
  const TextureHandle handle = TextureHandle_Check(KXGPtrOrInt(args, 1));
  // Vertices already queued must draw with the texture bound until now, so the flush comes before
  // the bind. A pending shader change is not applied here.
  FlushBatch();
  CGLTexture* texture = TextureHandle_GetGPUTexture(handle);
  // A page entry whose page is gone binds nothing; an id that names no texture binds white.
  if (handle.kind == TextureHandleKind::Entry && !texture) return;
  BindTexture(stage, texture);
}

// 1 / the side of the handle's texture; 1 when it names none.
double TexelSize(Args args, bool width) {
  // A texture 256 wide gives 1 / 256 = 0.00390625. A missing texture counts as side 0, which takes
  // the fallback of 1 and avoids dividing by 0.
  const CGLTexture* texture = TextureHandle_GetGPUTexture(TextureHandle_Check(KXGPtrOrInt(args, 0)));
  const int side = texture ? (width ? texture->width : texture->height) : 0;
  return side > 0 ? 1.0 / side : 1.0;
}

void F_TextureGetTexelWidth(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetNumber(result, TexelSize(args, true));
}

void F_TextureGetTexelHeight(RValue& result, CInstance*, CInstance*, int32_t, Args args) {
  SetNumber(result, TexelSize(args, false));
}

// The functions in rows with -1 read argc, since they take a varying number of values; the others
// ignore it.
const BuiltinRow kRows[] = {
    {"shader_set", F_ShaderSet, 1},
    {"shader_get_name", F_ShaderGetName, 1},
    {"shader_reset", F_ShaderReset, 1},
    {"shader_current", F_ShaderCurrent, 0},
    {"shader_get_uniform", F_ShaderGetUniform, 2},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
    {"shader_set_uniform_i", F_ShaderSetUniformI, -1},
    {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2},
    {"shader_set_uniform_f", F_ShaderSetUniformF, -1},
    {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", F_TextureGetTexelWidth, 1},
    {"texture_get_texel_height", F_TextureGetTexelHeight, 1},
};

}  // namespace

// count includes the handle in values[0], so three arguments mean two values. A call without
// arguments does nothing, not even the flush.
void Shader_SetUniformIntValues(int count, RValue* values) {
  if (count > 0 && values) SetUniformValues<int32_t>(count - 1, values);
}

void Shader_SetUniformFloatValues(int count, RValue* values) {
  if (count > 0 && values) SetUniformValues<float>(count - 1, values);
}

void Shader_RegisterBuiltins() { BuiltinTable_AddRows(kRows); }
