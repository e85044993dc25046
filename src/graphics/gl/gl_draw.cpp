/*
 * Turns a run of vertices and a layout key into a GL draw call. DrawBatchVerts has
 * SelectProgramForDraw choose the program, send its uniforms and enable its attribute arrays, then
 * sets the pointers, rebinds dirty textures, draws and disables the arrays again. A key names
 * either a vertex format, whose elements describe the data, or one of three fixed layouts. The
 * enabling and pointer steps must follow the same rules, since an enabled array without a fresh
 * pointer would read old memory.
 */
#include "graphics/gl/gl_draw.h"

#include "graphics/gl/gl_builtin_programs.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_render_state.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/matrix.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_format.h"

namespace {

enum LayoutBit : int {
  LAYOUT_POSITION = 1,
  LAYOUT_COLOUR = 2,
  LAYOUT_TEXCOORD = 4,
  LAYOUT_NORMAL = 8,
};

// Built-in programs are picked by exact equality with one of these masks, not by a subset test.
constexpr int kLayoutAll = LAYOUT_POSITION | LAYOUT_COLOUR | LAYOUT_TEXCOORD | LAYOUT_NORMAL;
constexpr int kLayoutTextured = LAYOUT_POSITION | LAYOUT_COLOUR | LAYOUT_TEXCOORD;
constexpr int kLayoutColour = LAYOUT_POSITION | LAYOUT_COLOUR;
// Every attribute a format can feed, plus the four fixed ones.
constexpr int kMaxEnabledAttribs = kVertexFormatMaxElements + 4;

struct EnabledAttribs {
  int locations[kMaxEnabledAttribs];
  int count = 0;
};

// The arrays enabled for the current draw. SelectProgramForDraw resets the count without disabling
// anything, so each successful selection must be paired with DisableVertexAttribs before the next
// one.
EnabledAttribs s_Enabled;

GLenum ModeOf(int primitive) {
  switch (primitive) {
    case PRIM_POINT_LIST: return GL_POINTS;
    case PRIM_LINE_LIST: return GL_LINES;
    case PRIM_LINE_STRIP: return GL_LINE_STRIP;
    case PRIM_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
    case PRIM_TRIANGLE_FAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Usages that no built-in program reads give 0, so an extra element of such a kind does not stop a
// format from matching a built-in layout.
int UsageBit(int usage) {
  switch (usage) {
    case USAGE_POSITION: return LAYOUT_POSITION;
    case USAGE_COLOUR: return LAYOUT_COLOUR;
    case USAGE_NORMAL: return LAYOUT_NORMAL;
    case USAGE_TEXCOORD: return LAYOUT_TEXCOORD;
    default: return 0;
  }
}

// Repeated usages merge into one bit. A format with position and texture coordinate but no colour
// gives 1 | 4 = 5, which equals no built-in mask, so it draws only with a game shader.
int LayoutOf(int key, const CVertexFormat* format) {
  if (format) {
    int bits = 0;
    for (int k = 0; k < format->elementCount; ++k) bits |= UsageBit(format->elements[k].usage);
    return bits;
  }
  if (key == kKeyPosColour) return kLayoutColour;
  if (key == kKeyTexColourPos) return kLayoutTextured;
  return kLayoutAll;
}

// Programs without a list are fed through their four fixed locations instead.
bool HasAttribList(const CShaderProgram* p) { return p->attribCount > 0 && p->attribLocs; }

// The element that feeds attribute class cls with ordinal ordinal; -1 when none.
int ElementFor(const CVertexFormat* format, int cls, int ordinal) {
  for (int k = 0; k < format->elementCount; ++k)
    if (format->elements[k].usage == cls && format->glAttributes && format->glAttributes[k].ordinal == ordinal)
      return k;
  return -1;
}

// The first element of a usage; -1 when none.
int FirstElementOfUsage(const CVertexFormat* format, int usage) {
  for (int k = 0; k < format->elementCount; ++k)
    if (format->elements[k].usage == usage) return k;
  return -1;
}

void Enable(int location) {
  // A location of -1 means the program has no such attribute. At the limit the attribute is
  // skipped rather than enabled unrecorded, as it could then not be disabled.
  if (location == -1 || s_Enabled.count >= kMaxEnabledAttribs) return;
  g_GL.EnableVertexAttribArray((GLuint)location);
  s_Enabled.locations[s_Enabled.count++] = location;
}

// The base is a memory address for batch draws and null for a bound GL buffer, where the sum is
// just the byte offset. GL notes the buffer binding at this call, so the binding must be right
// before it.
void Pointer(int location, int components, GLenum type, bool normalised, int stride, const void* base, int offset) {
  if (location == -1) return;
  g_GL.VertexAttribPointer((GLuint)location, components, type, normalised ? GL_TRUE : GL_FALSE, stride,
                           (const char*)base + offset);
}

// An element of -1 sets no pointer, which is harmless for listed attributes because
// SelectProgramForDraw enables them by the same ElementFor lookup.
void ElementPointer(int location, const CVertexFormat* format, int element, const void* base) {
  if (element < 0 || !format->glAttributes) return;
  const GLVertexAttrib& a = format->glAttributes[element];
  Pointer(location, a.components, a.glType, a.normalised, format->stride, base, format->elements[element].offset);
}

void FormatPointers(const CShaderProgram* p, const CVertexFormat* format, const void* base) {
  if (HasAttribList(p)) {
    for (int k = 0; k < p->attribCount; ++k)
      ElementPointer(p->attribLocs[k], format, ElementFor(format, p->attribClasses[k], p->attribOrdinals[k]), base);
    return;
  }
  ElementPointer(p->posLoc, format, FirstElementOfUsage(format, USAGE_POSITION), base);
  ElementPointer(p->colourLoc, format, FirstElementOfUsage(format, USAGE_COLOUR), base);
  ElementPointer(p->normalLoc, format, FirstElementOfUsage(format, USAGE_NORMAL), base);
  ElementPointer(p->texcoordLoc, format, FirstElementOfUsage(format, USAGE_TEXCOORD), base);
}

// The key of a fixed layout is also its stride in bytes: position 12, normal 12, colour 4 and
// texture coordinate 8 make 36 in the last branch. Colour bytes are normalised, so 255 reaches the
// shader as 1.0.
void FixedPointers(const CShaderProgram* p, int key, const void* base) {
  if (key == kKeyPosColour) {
    Pointer(p->posLoc, 3, GL_FLOAT, false, kKeyPosColour, base, 0);
    Pointer(p->colourLoc, 4, GL_UNSIGNED_BYTE, true, kKeyPosColour, base, 12);
  } else if (key == kKeyTexColourPos) {
    Pointer(p->posLoc, 3, GL_FLOAT, false, kKeyTexColourPos, base, 12);
    Pointer(p->colourLoc, 4, GL_UNSIGNED_BYTE, true, kKeyTexColourPos, base, 8);
    Pointer(p->texcoordLoc, 2, GL_FLOAT, false, kKeyTexColourPos, base, 0);
  } else {
    Pointer(p->posLoc, 3, GL_FLOAT, false, kKeyPosNormalColourTex, base, 0);
    Pointer(p->normalLoc, 3, GL_FLOAT, false, kKeyPosNormalColourTex, base, 12);
    Pointer(p->colourLoc, 4, GL_UNSIGNED_BYTE, true, kKeyPosNormalColourTex, base, 24);
    Pointer(p->texcoordLoc, 2, GL_FLOAT, false, kKeyPosNormalColourTex, base, 28);
  }
}

// The built-in program for the layout and the fog, alpha-test and lighting states; -1 for a
// layout they cannot draw. *lights is the light count of a lit program, else 0.
int PickBuiltin(int layout, int* lights) {
  const GLStateMirrors& m = g_GLState;
  const BuiltinProgramIds& ids = g_BuiltinPrograms;
  int v = (m.fogOn ? kVariantFog : 0) | (m.alphaTestOn ? kVariantAlphaTest : 0);
  *lights = 0;
  if (layout == kLayoutAll) {
    if (!m.lightingOn) return ids.secondTextured[v];
    int litClass = GL_GetLitClass();
    *lights = GL_LitClassLights(litClass);
    // With fog on, alpha test off and light class 2, this is 1 | (2 << 2) = 9, the variant built
    // for 4 lights.
    return ids.lit[v | (litClass << kVariantLitClassShift)];
  }
  if (layout == kLayoutTextured) return ids.textured[v];
  if (layout == kLayoutColour) return ids.colour[v];
  return -1;
}

}  // namespace

// Returns the program in use with its arrays enabled, or null with none enabled, in which case the
// caller must not draw. A usable game shader takes precedence over the built-in ones.
CShaderProgram* SelectProgramForDraw(int key) {
  s_Enabled.count = 0;
  const CVertexFormat* format = nullptr;
  if (Batch_IsFormatKey(key)) {
    format = VertexFormat_Find(key);
    if (!format) return nullptr;  // an unknown format has no elements to feed
  }
  int layout = LayoutOf(key, format);
  CShaderProgram* program = Programs_Get(Program_GetCurrent());
  int lights = 0;
  if (program && program->program != -1) {
    // Reading a new program's uniforms leaves no program in use; send the current one again.
    UseProgram(program->program);
  } else {
    program = Programs_Get(PickBuiltin(layout, &lights));
    if (!program || program->program == -1) return nullptr;
    UseProgram(program->program);
    // Uniform values belong to each program, so each remembers the stamp of the matrices it last
    // received and skips the upload while they are unchanged. The upload writes to the program in
    // use and so must follow UseProgram.
    uint32_t stamp = Matrix_GetStamp();
    if (program->matrixStamp != stamp) {
      if (program->matricesLoc != -1)
        g_GL.UniformMatrix4fv(program->matricesLoc, MATRICES_MAX, GL_FALSE, Matrix_Slots());
      program->matrixStamp = stamp;
    }
  }
  const GLStateMirrors& m = g_GLState;
  if (m.fogOn) UploadFogUniforms(program->state);
  if (m.alphaTestOn) UploadAlphaTestUniforms(program->state);
  // The count stays 0 for a game shader and for unlit built-ins, so lights go only to lit built-in
  // programs.
  if (lights > 0) UploadLights(program->state, lights);
  // Only attributes the format can feed are enabled; for the rest the shader reads GL's constant
  // attribute value.
  if (format && HasAttribList(program)) {
    for (int k = 0; k < program->attribCount; ++k)
      if (ElementFor(format, program->attribClasses[k], program->attribOrdinals[k]) >= 0)
        Enable(program->attribLocs[k]);
  } else {
    // The layout may offer more than the program reads, such as a normal with lighting off; Enable
    // ignores the missing location.
    if (layout & LAYOUT_POSITION) Enable(program->posLoc);
    if (layout & LAYOUT_NORMAL) Enable(program->normalLoc);
    if (layout & LAYOUT_COLOUR) Enable(program->colourLoc);
    if (layout & LAYOUT_TEXCOORD) Enable(program->texcoordLoc);
  }
  return program;
}

// Leaving an array enabled would let a later draw with fewer attributes read through its stale
// pointer.
void DisableVertexAttribs() {
  for (int k = 0; k < s_Enabled.count; ++k) g_GL.DisableVertexAttribArray((GLuint)s_Enabled.locations[k]);
  s_Enabled.count = 0;
}

// The selection must come first, because the pointers go to the locations of the chosen program.
// It also guarantees that the format lookup below succeeds, as an unknown format has already
// returned null.
void DrawBatchVerts(int primitive, int count, const void* base, int key) {
  GLenum mode = ModeOf(primitive);
  CShaderProgram* program = SelectProgramForDraw(key);
  if (!program) return;
  if (Batch_IsFormatKey(key))
    FormatPointers(program, VertexFormat_Find(key), base);
  else
    FixedPointers(program, key, base);
  // Only stages the program samples are visited; a dirty mark on a higher stage is left for a
  // later draw.
  for (int stage = 0; stage < program->samplerCount; ++stage)
    if (GL_IsStageDirty(stage)) BindTexture(stage, GL_GetStageTexture(stage), true);
  g_GL.DrawArrays(mode, 0, count);
  DisableVertexAttribs();
}
