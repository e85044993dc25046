// The table of linked GLSL programs, the current program with its change deferred to the
// next batch flush, and the low-level uniform setters.
// - A program's index never changes; its record keeps both source texts, so that a new GL
//   context can link it again (a GL object of -1 means "not linked on this context").
// - current is what draws now (-1: the built-in programs); pending is what the next flush
//   makes current, and the pending flag is set only while pending differs from current.
// - The program last given to glUseProgram is remembered, so it is never sent twice.
// Main thread only.
#pragma once

#include <cstdint>

#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_render_state.h"

// Attribute classes: what a declared attribute name feeds from a vertex format.
enum AttribClass : int32_t {
  ATTRIB_POSITION = 1,
  ATTRIB_COLOUR = 2,
  ATTRIB_NORMAL = 3,
  ATTRIB_TEXCOORD = 4,
};

struct ShaderSampler {
  char* name;
  int32_t location;
  int32_t stage;
};

struct ShaderUniform {
  char* name = nullptr;  // as GL reports it ("a[0]" for an array)
  int32_t location = -1;
  uint32_t type = GL_FLOAT_VEC4;
  int32_t components = 4;  // per column
  int32_t columns = 1;
  int32_t size = 4;  // components x columns
  int32_t arraySize = 1;
};

struct CShaderProgram {
  int32_t vertexShader = -1, fragmentShader = -1;
  int32_t program = -1;
  char* vertexText = nullptr;
  char* fragmentText = nullptr;
  ShaderSampler* samplers = nullptr;
  int32_t samplerCount = 0;
  int32_t posLoc = -1, normalLoc = -1, texcoordLoc = -1, colourLoc = -1;
  int32_t* attribLocs = nullptr;
  int32_t attribCount = 0;
  int32_t* attribClasses = nullptr;
  int32_t* attribOrdinals = nullptr;
  int32_t matricesLoc = -1;
  int32_t baseTextureLoc = -1;
  int32_t lightingEnabledLoc = -1;
  GLStateUniforms state;  // fog, alpha test and light locations the state uploads fill
  ShaderUniform* uniforms = nullptr;
  int32_t uniformCount = 0;
  uint32_t matrixStamp = 0xFFFFFFFFu;
};

// Compiles and links the two texts into a new program: its index, or -1. A failure logs the
// GL log; when given, *error gets a copy of it (the caller frees it with MemoryManager::Free)
// and *fragmentFailed says which stage failed. With attribute names, each name's location,
// class and ordinal are read.
int Programs_Add(const char* vertexText, const char* fragmentText, char** error, int* fragmentFailed,
                 int attribCount, const char* const* attribNames);
CShaderProgram* Programs_Get(int index);  // null outside the table
int Programs_Count();
// A new context: links every program that is not linked, then uses the current one again.
void Programs_Relink();
// The context goes: every GL object is deleted; the records stay for Programs_Relink.
void Programs_DeleteGL();
void Programs_FreeAll();

void Program_SetPending(int index);
// Called at the end of every batch flush.
void Program_ApplyPending();
bool Program_IsPending();
int Program_GetCurrent();

// glUseProgram unless it is the one in use.
void UseProgram(int32_t program);
// Forgets which program GL has in use (a new context).
void Program_ResetInUse();

// Each does nothing for location -1 or null values. The int and matrix setters draw the
// batch first; the float setter leaves that to its callers.
void SetUniformFloats(int32_t location, int components, int count, const float* values);
void SetUniformInts(int32_t location, int components, int count, const int32_t* values);
void SetUniformMatrices(int32_t location, int size, int count, const float* values);
