// The 28 built-in GLSL programs that draw whenever no game shader is set: four sets, each
// specialised by defines into variants. Variant bits: 1 fog, 2 alpha test; the lit set adds
// the light class (0..3 for 1, 2, 4, 8 lights) in bits 2..3. An id is an index into the
// program table, -1 while not built (or when the build failed: that variant draws nothing).
#pragma once

constexpr int kBuiltinVariants = 4;
constexpr int kBuiltinLitPrograms = 16;
constexpr int kBuiltinProgramCount = 3 * kBuiltinVariants + kBuiltinLitPrograms;

constexpr int kVariantFog = 1;
constexpr int kVariantAlphaTest = 2;
constexpr int kVariantLitClassShift = 2;

struct BuiltinProgramIds {
  int textured[kBuiltinVariants];
  int secondTextured[kBuiltinVariants];  // the 36-byte layout without lighting
  int lit[kBuiltinLitPrograms];
  int colour[kBuiltinVariants];
};

extern BuiltinProgramIds g_BuiltinPrograms;

// Builds every set whose first id is -1.
void CreateBuiltinPrograms();
void ResetBuiltinProgramIds();
// Preamble, the variant's defines, common block and body, in a block the caller frees.
char* BuildShaderText(int variant, const char* preamble, const char* common, const char* body, bool lit);
