/*
 * Stands in for the GL driver by recording. The fake entry points wrap their arguments in tagged
 * Arg values and pass them to Record, which appends one Call to s_Fake. Text turns a stored Call
 * into a string only when the log is read. GLFake_Install swaps the fakes into g_GL and keeps the
 * earlier table, and GLFake_Uninstall puts that table back. Array contents live in s_Fake.values,
 * to which the calls hold indices, so the two lists must be cleared together.
 */
#include "graphics/gl/gl_fake.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// The kind decides how Text prints an argument and which of Arg's two number fields holds its
// value. Prim is apart from Enum because the primitive constants reuse small values: GL_POINTS and
// GL_ZERO are both 0, GL_LINES and GL_ONE both 1.
enum class ArgKind : uint8_t { Enum, Prim, Int, Hex, Float, Bool, Pointer, Array };

// An array argument keeps its values in the log's side store: first index and count.
struct Arg {
  ArgKind kind;
  // The value for the integer kinds, 1 or 0 for a pointer that is set or null, and the start index
  // in s_Fake.values for an Array.
  int64_t i;
  // The value of a Float, or the element count of an Array; 0 for the other kinds.
  double f;
};

// Record does not check this bound, so a fake with more arguments needs a larger value here.
constexpr int kMaxArgs = 9;  // glTexImage2D

struct Call {
  // Kept as a bare pointer, so it must outlive the log; the fakes pass string literals.
  const char* name;
  int count;
  Arg args[kMaxArgs];
};

struct FakeState {
  std::vector<Call> calls;
  // Values of the Array arguments of the logged calls, end to end in call order.
  std::vector<double> values;
  // The table to put back; it means something only while installed is true.
  GLFunctions saved;
  bool installed = false;
  GLuint nextTexture = 1;
};

FakeState s_Fake;

Arg E(GLenum v) { return {ArgKind::Enum, (int64_t)v, 0}; }
Arg P(GLenum v) { return {ArgKind::Prim, (int64_t)v, 0}; }
Arg I(int64_t v) { return {ArgKind::Int, v, 0}; }
Arg H(uint32_t v) { return {ArgKind::Hex, (int64_t)v, 0}; }
Arg F(double v) { return {ArgKind::Float, 0, v}; }
Arg B(GLboolean v) { return {ArgKind::Bool, (int64_t)v, 0}; }
// Keeps only whether the pointer was null, since an address would differ from run to run and could
// not be compared in a test.
Arg Ptr(const void* p) { return {ArgKind::Pointer, p ? 1 : 0, 0}; }
template <typename T>
Arg Array(const T* values, int n) {
  // The start index is taken before the values are appended. A null array gets count 0 and prints
  // as {}.
  Arg arg = {ArgKind::Array, (int64_t)s_Fake.values.size(), (double)(values ? n : 0)};
  for (int k = 0; values && k < n; ++k) s_Fake.values.push_back((double)values[k]);
  return arg;
}

void Record(const char* name, std::initializer_list<Arg> args) {
  Call call;
  call.name = name;
  call.count = 0;
  // Fills only the first count slots; the rest of args stays unset and must not be read.
  for (const Arg& arg : args) call.args[call.count++] = arg;
  s_Fake.calls.push_back(call);
}

#define NAMED(e) {e, #e}
struct EnumName {
  GLenum value;
  const char* name;
};
// Values missing here still print, as hex. AppendEnum takes the first match, so a second constant
// with an equal value would never be shown.
const EnumName kEnumNames[] = {
    NAMED(GL_ZERO), NAMED(GL_ONE), NAMED(GL_SRC_COLOR), NAMED(GL_ONE_MINUS_SRC_COLOR), NAMED(GL_SRC_ALPHA),
    NAMED(GL_ONE_MINUS_SRC_ALPHA), NAMED(GL_DST_ALPHA), NAMED(GL_ONE_MINUS_DST_ALPHA), NAMED(GL_DST_COLOR),
    NAMED(GL_ONE_MINUS_DST_COLOR), NAMED(GL_SRC_ALPHA_SATURATE), NAMED(GL_NEVER), NAMED(GL_LESS), NAMED(GL_EQUAL),
    NAMED(GL_LEQUAL), NAMED(GL_GREATER), NAMED(GL_NOTEQUAL), NAMED(GL_GEQUAL), NAMED(GL_ALWAYS), NAMED(GL_KEEP),
    NAMED(GL_REPLACE), NAMED(GL_INCR), NAMED(GL_DECR), NAMED(GL_INVERT), NAMED(GL_CW), NAMED(GL_CCW),
    NAMED(GL_DEPTH_TEST), NAMED(GL_CULL_FACE), NAMED(GL_BLEND), NAMED(GL_STENCIL_TEST), NAMED(GL_SCISSOR_TEST),
    NAMED(GL_TEXTURE_2D), NAMED(GL_TEXTURE0), NAMED(GL_TEXTURE1), NAMED(GL_TEXTURE2), NAMED(GL_TEXTURE3),
    NAMED(GL_TEXTURE4), NAMED(GL_TEXTURE5), NAMED(GL_TEXTURE6), NAMED(GL_TEXTURE7), NAMED(GL_VERTEX_ARRAY),
    NAMED(GL_COLOR_ARRAY), NAMED(GL_TEXTURE_COORD_ARRAY), NAMED(GL_FLOAT), NAMED(GL_UNSIGNED_BYTE), NAMED(GL_RGBA),
    NAMED(GL_TEXTURE_MIN_FILTER), NAMED(GL_TEXTURE_MAG_FILTER), NAMED(GL_LINEAR), NAMED(GL_NEAREST),
    NAMED(GL_PROJECTION), NAMED(GL_MODELVIEW),
};
const EnumName kPrimNames[] = {
    NAMED(GL_POINTS),         NAMED(GL_LINES),          NAMED(GL_LINE_STRIP),
    NAMED(GL_TRIANGLES),      NAMED(GL_TRIANGLE_STRIP), NAMED(GL_TRIANGLE_FAN),
};
#undef NAMED

template <size_t N>
void AppendEnum(std::string& out, const EnumName (&names)[N], int64_t value) {
  for (const EnumName& e : names)
    if ((int64_t)e.value == value) {
      out += e.name;
      return;
    }
  // Fallback for a value without a name: GL_REPEAT, which is not in the table, comes out as
  // 0x2901. The buffer holds 0x, up to 16 digits and the terminator.
  char text[24];
  snprintf(text, sizeof text, "0x%" PRIX64, (uint64_t)value);
  out += text;
}

void AppendNumber(std::string& out, double v) {
  char text[32];
  // %g keeps six significant digits and drops trailing zeros, so 1.0 prints as 1, 0.1f as 0.1 and
  // 1234567 as 1.23457e+06. Expected strings in tests have to follow this form.
  snprintf(text, sizeof text, "%g", v);
  out += text;
}

// Builds name(arg, arg) from a record. It reads array values from s_Fake.values, so it works only
// on calls still in the log.
std::string Text(const Call& call) {
  std::string out = call.name;
  out += '(';
  for (int k = 0; k < call.count; ++k) {
    const Arg& arg = call.args[k];
    if (k) out += ", ";
    switch (arg.kind) {
      case ArgKind::Enum: AppendEnum(out, kEnumNames, arg.i); break;
      case ArgKind::Prim: AppendEnum(out, kPrimNames, arg.i); break;
      case ArgKind::Int: out += std::to_string(arg.i); break;
      case ArgKind::Hex: {
        char text[24];
        snprintf(text, sizeof text, "0x%" PRIX64, (uint64_t)arg.i);
        out += text;
        break;
      }
      case ArgKind::Float: AppendNumber(out, arg.f); break;
      case ArgKind::Bool: out += arg.i ? "GL_TRUE" : "GL_FALSE"; break;
      case ArgKind::Pointer: out += arg.i ? "ptr" : "null"; break;
      case ArgKind::Array:
        out += '{';
        // With start index 4 and count 3 this prints values 4, 5 and 6. A negative count runs no
        // step and leaves {}.
        for (int64_t v = 0; v < (int64_t)arg.f; ++v) {
          if (v) out += ", ";
          AppendNumber(out, s_Fake.values[arg.i + v]);
        }
        out += '}';
        break;
    }
  }
  out += ')';
  return out;
}

void GLAPIENTRY FakeActiveTexture(GLenum texture) { Record("glActiveTexture", {E(texture)}); }
void GLAPIENTRY FakeBindTexture(GLenum target, GLuint texture) { Record("glBindTexture", {E(target), I(texture)}); }
void GLAPIENTRY FakeBlendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) {
  Record("glBlendFuncSeparate", {E(srcRGB), E(dstRGB), E(srcAlpha), E(dstAlpha)});
}
void GLAPIENTRY FakeClear(GLbitfield mask) { Record("glClear", {H(mask)}); }
void GLAPIENTRY FakeClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  Record("glClearColor", {F(r), F(g), F(b), F(a)});
}
void GLAPIENTRY FakeColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  Record("glColorMask", {B(r), B(g), B(b), B(a)});
}
void GLAPIENTRY FakeColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  Record("glColorPointer", {I(size), E(type), I(stride), Ptr(pointer)});
}
void GLAPIENTRY FakeDeleteTextures(GLsizei n, const GLuint* textures) {
  Record("glDeleteTextures", {I(n), Array(textures, n)});
}
void GLAPIENTRY FakeDepthFunc(GLenum func) { Record("glDepthFunc", {E(func)}); }
void GLAPIENTRY FakeDepthMask(GLboolean flag) { Record("glDepthMask", {B(flag)}); }
void GLAPIENTRY FakeDisable(GLenum cap) { Record("glDisable", {E(cap)}); }
void GLAPIENTRY FakeDisableClientState(GLenum array) { Record("glDisableClientState", {E(array)}); }
void GLAPIENTRY FakeDrawArrays(GLenum mode, GLint first, GLsizei count) {
  Record("glDrawArrays", {P(mode), I(first), I(count)});
}
void GLAPIENTRY FakeEnable(GLenum cap) { Record("glEnable", {E(cap)}); }
void GLAPIENTRY FakeEnableClientState(GLenum array) { Record("glEnableClientState", {E(array)}); }
void GLAPIENTRY FakeFrontFace(GLenum mode) { Record("glFrontFace", {E(mode)}); }
void GLAPIENTRY FakeGenTextures(GLsizei n, GLuint* textures) {
  // The names are written before the call is recorded, so the log shows the results: the first
  // request for two textures reads glGenTextures(2, {1, 2}).
  for (GLsizei k = 0; textures && k < n; ++k) textures[k] = s_Fake.nextTexture++;
  Record("glGenTextures", {I(n), Array(textures, n)});
}
void GLAPIENTRY FakeLoadIdentity() { Record("glLoadIdentity", {}); }
void GLAPIENTRY FakeMatrixMode(GLenum mode) { Record("glMatrixMode", {E(mode)}); }
void GLAPIENTRY FakeOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  Record("glOrtho", {F(l), F(r), F(b), F(t), F(n), F(f)});
}
void GLAPIENTRY FakeRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  Record("glRotatef", {F(angle), F(x), F(y), F(z)});
}
void GLAPIENTRY FakeStencilFunc(GLenum func, GLint ref, GLuint mask) {
  Record("glStencilFunc", {E(func), I(ref), H(mask)});
}
void GLAPIENTRY FakeStencilMask(GLuint mask) { Record("glStencilMask", {H(mask)}); }
void GLAPIENTRY FakeStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
  Record("glStencilOp", {E(fail), E(zfail), E(zpass)});
}
void GLAPIENTRY FakeTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  Record("glTexCoordPointer", {I(size), E(type), I(stride), Ptr(pointer)});
}
void GLAPIENTRY FakeTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                               GLint border, GLenum format, GLenum type, const void* pixels) {
  // internalFormat arrives as a signed int and is cast so that it prints by name. The pixels are
  // not copied; the log tells only whether there were some.
  Record("glTexImage2D", {E(target), I(level), E((GLenum)internalFormat), I(width), I(height), I(border), E(format),
                          E(type), Ptr(pixels)});
}
void GLAPIENTRY FakeTexParameteri(GLenum target, GLenum pname, GLint param) {
  Record("glTexParameteri", {E(target), E(pname), E((GLenum)param)});
}
void GLAPIENTRY FakeTranslatef(GLfloat x, GLfloat y, GLfloat z) { Record("glTranslatef", {F(x), F(y), F(z)}); }
void GLAPIENTRY FakeUniform1f(GLint location, GLfloat v0) { Record("glUniform1f", {I(location), F(v0)}); }
void GLAPIENTRY FakeUniform1i(GLint location, GLint v0) { Record("glUniform1i", {I(location), I(v0)}); }
void GLAPIENTRY FakeUniform4fv(GLint location, GLsizei count, const GLfloat* value) {
  // count is in vectors of four, so a count of 2 copies 8 floats.
  Record("glUniform4fv", {I(location), I(count), Array(value, 4 * count)});
}
void GLAPIENTRY FakeVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  Record("glVertexPointer", {I(size), E(type), I(stride), Ptr(pointer)});
}
void GLAPIENTRY FakeViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  Record("glViewport", {I(x), I(y), I(width), I(height)});
}

GLFunctions FakeTable() {
  GLFunctions table;
#define RUNNER_GL_FAKE(ret, name, params) table.name = Fake##name;
  RUNNER_GL_FUNCTIONS(RUNNER_GL_FAKE)
#undef RUNNER_GL_FAKE
  return table;
}

}  // namespace

void GLFake_Install() {
  // A second install must not save again: g_GL already holds the fakes, and the real table would
  // be lost. Texture numbering also runs on in that case.
  if (!s_Fake.installed) {
    s_Fake.saved = g_GL;
    s_Fake.installed = true;
    s_Fake.nextTexture = 1;
    g_GL = FakeTable();
  }
  GLFake_Clear();
}

// One call undoes any number of installs, as they are not counted. It empties the log too, so
// results have to be read before it, or before a GLFakeScope ends.
void GLFake_Uninstall() {
  if (!s_Fake.installed) return;
  g_GL = s_Fake.saved;
  s_Fake.installed = false;
  GLFake_Clear();
}

// Leaves nextTexture alone, so textures made after a clear get new names rather than starting at 1
// again.
void GLFake_Clear() {
  s_Fake.calls.clear();
  s_Fake.values.clear();
}

int GLFake_CallCount() { return (int)s_Fake.calls.size(); }

// index counts from the last clear, with 0 as the oldest call.
std::string GLFake_CallText(int index) {
  if (index < 0 || index >= GLFake_CallCount()) return "";
  return Text(s_Fake.calls[index]);
}

std::vector<std::string> GLFake_Log() {
  std::vector<std::string> log;
  for (const Call& call : s_Fake.calls) log.push_back(Text(call));
  return log;
}

// Compares the whole name with its gl prefix, so glStencil does not find glStencilOp; the result
// keeps call order.
std::vector<std::string> GLFake_Calls(const char* name) {
  std::vector<std::string> log;
  for (const Call& call : s_Fake.calls)
    if (strcmp(call.name, name) == 0) log.push_back(Text(call));
  return log;
}
