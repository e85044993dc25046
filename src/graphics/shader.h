// The uniform setters of the shader built-ins, on the game shader in use (the current
// program). Each returns false and does nothing for a negative index, no program in use, or
// an index beyond that program's uniform table.
#pragma once

#include <cstdint>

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
