/*
 * Stands in for the GL driver: each entry point of the table appends a Call to one log in s_Fake
 * and gives back an answer made up on the CPU. The small helpers named by a letter or a short word
 * turn arguments into tagged Arg values, Record stores them, and Text formats a stored call when a
 * test asks for it. Shader texts kept at glShaderSource later decide compile results, locations
 * and active uniforms. GLFake_Install must run first to swap the table into g_GL, and the log has
 * to be read before GLFake_Clear or GLFake_Uninstall empties it.
 */
#include "support/gl_fake.h"

#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <sstream>

namespace {

// The kind chooses both how Text prints an argument and which fields of Arg hold it. Prim is apart
// from Enum because the primitive modes share small values with other enums: 1 is GL_LINES as a
// mode but GL_ONE as a blend factor.
enum class ArgKind : uint8_t { Enum, Prim, Int, Hex, Float, Bool, Pointer, Offset, Text, Array };

// An array argument keeps its values in the log's side store: first index and count.
struct Arg {
  ArgKind kind;
  // The value itself for most kinds, 1 or 0 for a pointer that is set or null, the index into
  // texts for Text, and the first index into values for Array.
  int64_t i;
  // The value for Float, the element count for Array, and for Offset a flag: 1 when the offset
  // counts from the registered base, 0 when it is the plain pointer value.
  double f;
};

// Record copies arguments into a fixed array without checking the count, so an entry point with
// more than nine arguments needs this raised first.
constexpr int kMaxArgs = 9;  // glTexImage2D
constexpr GLint kFakeMaxTextureSize = 8192;
constexpr GLint kFakeMaxAnisotropy = 16;

struct Call {
  // Kept as a bare pointer, not a copy, so it must outlive the log; the entry points pass string
  // literals.
  const char* name;
  int count;
  // Only the first count entries are set; the rest hold no meaningful value.
  Arg args[kMaxArgs];
};

// What the fake knows of shaders and programs: enough to compile, link and answer location
// queries for the names a program's texts mention.
struct FakeShader {
  std::string text;
  bool compiled = false;
};

// The log, the object records and the settings of the tests have different lifetimes here:
// GLFake_Clear empties only calls, values and texts, while a fresh installation resets the others.
struct FakeState {
  std::vector<Call> calls;
  // Elements of the array arguments of all calls, end to end. Double holds each 32-bit integer and
  // each float exactly, so one store serves names, enums and uniform values.
  std::vector<double> values;
  std::vector<std::string> texts;  // text arguments, by index
  GLFunctions saved;
  bool installed = false;
  GLuint nextTexture = 1;
  GLuint nextFramebuffer = 1;
  GLuint nextRenderbuffer = 1;
  // Sharing one counter means a number never names both a shader and a program: creating two
  // shaders, a program and a buffer gives 1, 2, 3 and 4.
  GLuint nextName = 1;  // shaders, programs and buffers
  std::map<GLuint, FakeShader> shaders;
  std::map<GLuint, std::vector<GLuint>> programs;
  std::string failText;
  const char* pointerBase = nullptr;
  std::map<GLenum, std::string> strings;  // glGetString's answers; a name missing answers null
  // A single pending error, not a queue: a later one replaces an earlier one that was not yet
  // read.
  GLenum nextError = GL_NO_ERROR;
  GLenum refusedParameter = 0;  // glTexParameter* of this name raises GL_INVALID_ENUM
  bool declaredUniforms = false;  // programs report the uniforms their texts declare
};

FakeState s_Fake;

Arg E(GLenum v) { return {ArgKind::Enum, (int64_t)v, 0}; }
Arg P(GLenum v) { return {ArgKind::Prim, (int64_t)v, 0}; }
Arg I(int64_t v) { return {ArgKind::Int, v, 0}; }
// The unsigned parameter keeps a full mask from being sign-extended on its way to 64 bits: all 32
// bits set prints as 0xFFFFFFFF.
Arg H(uint32_t v) { return {ArgKind::Hex, (int64_t)v, 0}; }
Arg F(double v) { return {ArgKind::Float, 0, v}; }
Arg B(GLboolean v) { return {ArgKind::Bool, (int64_t)v, 0}; }
Arg Ptr(const void* p) { return {ArgKind::Pointer, p ? 1 : 0, 0}; }
// An attribute pointer: an offset from the registered base, or into a bound buffer.
Arg Off(const void* p) {
  const char* c = (const char*)p;
  const char* base = s_Fake.pointerBase;
  // With a base registered, a pointer 12 bytes past it prints as "base+12". Pointers below the
  // base, or 1 GiB or more past it, fall through to the next tests.
  if (base && c >= base && c - base < (1 << 30)) return {ArgKind::Offset, c - base, 1};
  // Values under 65536 are taken for offsets into a bound buffer rather than addresses, so a null
  // attribute pointer prints as "0" and not as "null".
  if ((uintptr_t)c < 0x10000) return {ArgKind::Offset, (int64_t)(uintptr_t)c, 0};
  return Ptr(p);
}
Arg T(const char* text) {
  // The text is copied because the caller's string may be gone when the log is printed. Null is
  // stored as an empty text and prints as a pair of quotes.
  s_Fake.texts.push_back(text ? text : "");
  return {ArgKind::Text, (int64_t)s_Fake.texts.size() - 1, 0};
}
template <typename T>
Arg Array(const T* values, int n) {
  // The start index is taken before the elements are appended, so it points at the first of them.
  // An index stays good when the vector grows, where a pointer would not. A null array gets count
  // 0 and prints as "{}".
  Arg arg = {ArgKind::Array, (int64_t)s_Fake.values.size(), (double)(values ? n : 0)};
  for (int k = 0; values && k < n; ++k) s_Fake.values.push_back((double)values[k]);
  return arg;
}

void Record(const char* name, std::initializer_list<Arg> args) {
  Call call;
  call.name = name;
  call.count = 0;
  // The braced list at the call site is evaluated left to right before Record runs, so array and
  // text arguments are already in their side stores when the call joins the log.
  for (const Arg& arg : args) call.args[call.count++] = arg;
  s_Fake.calls.push_back(call);
}

#define NAMED(e) {e, #e}
struct EnumName {
  GLenum value;
  const char* name;
};
// AppendEnum takes the first entry with a matching value, so order matters where enums share one:
// 0 prints as GL_ZERO and 1 as GL_ONE whatever the parameter means. Adding a name here changes the
// text of calls that printed that value in hex before.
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
    NAMED(GL_PROJECTION), NAMED(GL_MODELVIEW), NAMED(GL_ARRAY_BUFFER), NAMED(GL_STATIC_DRAW),
    NAMED(GL_STREAM_DRAW), NAMED(GL_VERTEX_SHADER), NAMED(GL_FRAGMENT_SHADER), NAMED(GL_COMPILE_STATUS),
    NAMED(GL_LINK_STATUS), NAMED(GL_INFO_LOG_LENGTH), NAMED(GL_ACTIVE_UNIFORMS),
    NAMED(GL_RGB), NAMED(GL_RGBA8), NAMED(GL_UNSIGNED_SHORT_4_4_4_4),
    NAMED(GL_TEXTURE_WRAP_S), NAMED(GL_TEXTURE_WRAP_T), NAMED(GL_CLAMP_TO_EDGE), NAMED(GL_REPEAT),
    NAMED(GL_NEAREST_MIPMAP_NEAREST), NAMED(GL_LINEAR_MIPMAP_NEAREST), NAMED(GL_NEAREST_MIPMAP_LINEAR),
    NAMED(GL_LINEAR_MIPMAP_LINEAR), NAMED(GL_TEXTURE_LOD_BIAS), NAMED(GL_TEXTURE_MIN_LOD), NAMED(GL_TEXTURE_MAX_LOD),
    NAMED(GL_TEXTURE_MAX_ANISOTROPY_EXT), NAMED(GL_FRAMEBUFFER), NAMED(GL_RENDERBUFFER), NAMED(GL_DEPTH24_STENCIL8),
    NAMED(GL_DEPTH_STENCIL_ATTACHMENT), NAMED(GL_COLOR_ATTACHMENT0), NAMED(GL_COLOR_ATTACHMENT1),
    NAMED(GL_COLOR_ATTACHMENT2), NAMED(GL_COLOR_ATTACHMENT3), NAMED(GL_BACK), NAMED(GL_VIEWPORT),
    NAMED(GL_SCISSOR_BOX), NAMED(GL_MAX_COLOR_ATTACHMENTS), NAMED(GL_DRAW_BUFFER), NAMED(GL_PACK_ALIGNMENT),
    NAMED(GL_UNPACK_ALIGNMENT), NAMED(GL_DITHER), NAMED(GL_VERSION), NAMED(GL_VENDOR), NAMED(GL_RENDERER),
    NAMED(GL_EXTENSIONS), NAMED(GL_SHADING_LANGUAGE_VERSION), NAMED(GL_MAX_TEXTURE_SIZE),
    NAMED(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT),
};
// Searched for draw modes only, so that 4 prints as GL_TRIANGLES and 0 as GL_POINTS.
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
  // A value without a name still prints, in upper-case hex without padding: 1000 becomes "0x3E8".
  char text[24];
  snprintf(text, sizeof text, "0x%" PRIX64, (uint64_t)value);
  out += text;
}

void AppendNumber(std::string& out, double v) {
  char text[32];
  // %g keeps six significant digits and drops trailing zeros: 1.0 prints as "1", the float nearest
  // 0.1 as "0.1", and 1234567 as "1.23457e+06". Expected texts in tests have to be written in this
  // form.
  snprintf(text, sizeof text, "%g", v);
  out += text;
}

// Reads array elements and texts back from s_Fake through the indexes in the call, so a Call
// copied out of the log can't be printed once GLFake_Clear has run. A finished line looks like
// "glUniformMatrix2fv(5, 1, GL_FALSE, {1, 0, 0, 1})".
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
      case ArgKind::Offset:
        out += arg.f != 0 ? "base+" : "";
        out += std::to_string(arg.i);
        break;
      case ArgKind::Text:
        out += '"';
        // The text goes in as it is, with no escaping of quotes or line breaks inside it.
        out += s_Fake.texts[arg.i];
        out += '"';
        break;
      case ArgKind::Array:
        out += '{';
        // The count travels as a double and is turned back here; 0 leaves just the braces.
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
void GLAPIENTRY FakeDeleteTextures(GLsizei n, const GLuint* textures) {
  Record("glDeleteTextures", {I(n), Array(textures, n)});
}
void GLAPIENTRY FakeDepthFunc(GLenum func) { Record("glDepthFunc", {E(func)}); }
void GLAPIENTRY FakeDepthRange(GLdouble nearVal, GLdouble farVal) { Record("glDepthRange", {F(nearVal), F(farVal)}); }
GLenum GLAPIENTRY FakeGetError() {
  // The query is logged like the others, so code that polls for errors adds a line per poll to the
  // log.
  Record("glGetError", {});
  GLenum error = s_Fake.nextError;
  // Reading the error clears it, as in GL, so a loop that runs until GL_NO_ERROR ends after one
  // round.
  s_Fake.nextError = GL_NO_ERROR;
  return error;
}
const GLubyte* GLAPIENTRY FakeGetString(GLenum name) {
  Record("glGetString", {E(name)});
  auto it = s_Fake.strings.find(name);
  // The pointer leads into the stored string, so it holds until that name is set or erased again
  // or the fake is freshly installed.
  return it == s_Fake.strings.end() ? nullptr : (const GLubyte*)it->second.c_str();
}
void GLAPIENTRY FakeDepthMask(GLboolean flag) { Record("glDepthMask", {B(flag)}); }
void GLAPIENTRY FakeDisable(GLenum cap) { Record("glDisable", {E(cap)}); }
void GLAPIENTRY FakeDrawArrays(GLenum mode, GLint first, GLsizei count) {
  Record("glDrawArrays", {P(mode), I(first), I(count)});
}
void GLAPIENTRY FakeEnable(GLenum cap) { Record("glEnable", {E(cap)}); }
void GLAPIENTRY FakeFrontFace(GLenum mode) { Record("glFrontFace", {E(mode)}); }
void GLAPIENTRY FakeGenTextures(GLsizei n, GLuint* textures) {
  // Names only count up; deleting a texture frees none for reuse, so a name in the log stands for
  // one texture during an installation.
  for (GLsizei k = 0; textures && k < n; ++k) textures[k] = s_Fake.nextTexture++;
  // Recorded after the loop so that the log shows the names handed out: the first request for two
  // prints "glGenTextures(2, {1, 2})".
  Record("glGenTextures", {I(n), Array(textures, n)});
}
void GLAPIENTRY FakeStencilFunc(GLenum func, GLint ref, GLuint mask) {
  Record("glStencilFunc", {E(func), I(ref), H(mask)});
}
void GLAPIENTRY FakeStencilMask(GLuint mask) { Record("glStencilMask", {H(mask)}); }
void GLAPIENTRY FakeStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
  Record("glStencilOp", {E(fail), E(zfail), E(zpass)});
}
void GLAPIENTRY FakeTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                               GLint border, GLenum format, GLenum type, const void* pixels) {
  // The internal format arrives as a signed int but prints as an enum; an old-style component
  // count such as 4 therefore shows as "0x4".
  Record("glTexImage2D", {E(target), I(level), E((GLenum)internalFormat), I(width), I(height), I(border), E(format),
                          E(type), Ptr(pixels)});
}
void RefuseIfAsked(GLenum pname) {
  // The test for 0 is needed because 0 in refusedParameter means that nothing is refused. The
  // error waits in nextError until glGetError is called, and the refused call is still logged.
  if (pname != 0 && pname == s_Fake.refusedParameter) s_Fake.nextError = GL_INVALID_ENUM;
}
void GLAPIENTRY FakeTexParameteri(GLenum target, GLenum pname, GLint param) {
  RefuseIfAsked(pname);
  Record("glTexParameteri", {E(target), E(pname), E((GLenum)param)});
}
void GLAPIENTRY FakeUniform1f(GLint location, GLfloat v0) { Record("glUniform1f", {I(location), F(v0)}); }
void GLAPIENTRY FakeUniform1i(GLint location, GLint v0) { Record("glUniform1i", {I(location), I(v0)}); }
void GLAPIENTRY FakeViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  Record("glViewport", {I(x), I(y), I(width), I(height)});
}

constexpr char kFakeCompileError[] = "fake compile error";

// A name is known to a program when one of its attached texts mentions it; arrays and struct
// members are looked up by the part before '[' or '.'.
bool ProgramMentions(GLuint program, const char* name) {
  std::string base = name;
  size_t cut = base.find_first_of("[");
  // Looking up "u_a[3]" searches the texts for "u_a", since a declaration has the array's size in
  // the brackets and not the index asked for.
  if (cut != std::string::npos) base.resize(cut);
  auto it = s_Fake.programs.find(program);
  // find is used so that asking about an unknown program does not create one.
  if (it == s_Fake.programs.end()) return false;
  for (GLuint shader : it->second)
    if (s_Fake.shaders[shader].text.find(base) != std::string::npos) return true;
  return false;
}

void GLAPIENTRY FakeAttachShader(GLuint program, GLuint shader) {
  // The program keeps the shader's name, not its text, so a text set after attaching is the one
  // later lookups see.
  s_Fake.programs[program].push_back(shader);
  Record("glAttachShader", {I(program), I(shader)});
}
void GLAPIENTRY FakeBindBuffer(GLenum target, GLuint buffer) { Record("glBindBuffer", {E(target), I(buffer)}); }
void GLAPIENTRY FakeBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  Record("glBufferData", {E(target), I(size), Ptr(data), E(usage)});
}
void GLAPIENTRY FakeCompileShader(GLuint shader) {
  FakeShader& s = s_Fake.shaders[shader];
  // The empty check comes first because searching for an empty string matches at once and would
  // fail every shader. The result is fixed here: changing the fail text later has no effect until
  // the shader is compiled again.
  s.compiled = s_Fake.failText.empty() || s.text.find(s_Fake.failText) == std::string::npos;
  Record("glCompileShader", {I(shader)});
}
GLuint GLAPIENTRY FakeCreateProgram() {
  GLuint name = s_Fake.nextName++;
  // Indexing the map is enough to insert an empty list of shaders, which makes the name known to
  // ProgramMentions.
  s_Fake.programs[name];
  Record("glCreateProgram", {});
  return name;
}
GLuint GLAPIENTRY FakeCreateShader(GLenum type) {
  GLuint name = s_Fake.nextName++;
  s_Fake.shaders[name];
  Record("glCreateShader", {E(type)});
  return name;
}
void GLAPIENTRY FakeDeleteBuffers(GLsizei n, const GLuint* buffers) {
  Record("glDeleteBuffers", {I(n), Array(buffers, n)});
}
void GLAPIENTRY FakeDeleteProgram(GLuint program) { Record("glDeleteProgram", {I(program)}); }
// Only logged: the text stays in s_Fake, so a program still finds its names after the renderer has
// deleted the shaders it was linked from.
void GLAPIENTRY FakeDeleteShader(GLuint shader) { Record("glDeleteShader", {I(shader)}); }
void GLAPIENTRY FakeDisableVertexAttribArray(GLuint index) { Record("glDisableVertexAttribArray", {I(index)}); }
void GLAPIENTRY FakeEnableVertexAttribArray(GLuint index) { Record("glEnableVertexAttribArray", {I(index)}); }
void GLAPIENTRY FakeGenBuffers(GLsizei n, GLuint* buffers) {
  for (GLsizei k = 0; buffers && k < n; ++k) buffers[k] = s_Fake.nextName++;
  Record("glGenBuffers", {I(n), Array(buffers, n)});
}
struct DeclaredUniform {
  std::string name;  // as GL reports it: "a[0]" for an array
  GLint size;
  GLenum type;
};

// Answers 0 for a type word outside the table, which DeclaredUniforms uses to leave the
// declaration out.
GLenum UniformType(const std::string& word) {
  static const std::map<std::string, GLenum> kTypes = {
      {"float", GL_FLOAT},         {"vec2", GL_FLOAT_VEC2},  {"vec3", GL_FLOAT_VEC3},  {"vec4", GL_FLOAT_VEC4},
      {"int", GL_INT},             {"ivec2", GL_INT_VEC2},   {"ivec3", GL_INT_VEC3},   {"ivec4", GL_INT_VEC4},
      {"bool", GL_BOOL},           {"bvec2", GL_BOOL_VEC2},  {"bvec3", GL_BOOL_VEC3},  {"bvec4", GL_BOOL_VEC4},
      {"mat2", GL_FLOAT_MAT2},     {"mat3", GL_FLOAT_MAT3},  {"mat4", GL_FLOAT_MAT4},  {"sampler2D", GL_SAMPLER_2D},
      {"samplerCube", GL_SAMPLER_CUBE}};
  auto it = kTypes.find(word);
  return it == kTypes.end() ? 0 : it->second;
}

// "uniform [precision] TYPE NAME[[N]];" declarations of the program's texts, each name once.
std::vector<DeclaredUniform> DeclaredUniforms(GLuint program) {
  std::vector<DeclaredUniform> out;
  if (!s_Fake.declaredUniforms) return out;
  for (GLuint shader : s_Fake.programs[program]) {
    std::istringstream words(s_Fake.shaders[shader].text);
    std::string word;
    // Words are split at white space, so "uniform" has to stand alone as a word to start a
    // declaration. For "uniform mediump vec4 u_a[8];" the steps below give type "vec4", size 8 and
    // name "u_a[0]".
    while (words >> word) {
      if (word != "uniform") continue;
      std::string type, name;
      words >> type;
      if (type == "lowp" || type == "mediump" || type == "highp") words >> type;
      // Reads up to the semicolon and consumes it, so another declaration may follow directly
      // behind it on the same line.
      std::getline(words, name, ';');
      name.erase(0, name.find_first_not_of(" \t"));
      GLint size = 1;
      size_t bracket = name.find('[');
      if (bracket != std::string::npos) {
        // atoi stops at the closing bracket, so "8]" reads as 8. The size has to be read before
        // the next line replaces the brackets with "[0]".
        size = atoi(name.c_str() + bracket + 1);
        name = name.substr(0, bracket) + "[0]";
      }
      name.erase(name.find_last_not_of(" \t\n") + 1);
      bool seen = false;
      // A uniform declared in both the vertex and the fragment text is reported once, at the place
      // of its first declaration, as a linked program would list it.
      for (const DeclaredUniform& u : out) seen |= u.name == name;
      if (!seen && UniformType(type) != 0) out.push_back({name, size, UniformType(type)});
    }
  }
  return out;
}

void GLAPIENTRY FakeGetActiveUniform(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                                     GLenum* type, GLchar* name) {
  // An index past the declared uniforms answers an empty float.
  std::vector<DeclaredUniform> declared = DeclaredUniforms(program);
  DeclaredUniform u = index < declared.size() ? declared[index] : DeclaredUniform{"", 1, GL_FLOAT};
  if (length) *length = (GLsizei)u.name.size();
  if (size) *size = u.size;
  if (type) *type = u.type;
  // snprintf cuts a long name to bufSize and still ends it with a zero byte.
  if (name && bufSize > 0) snprintf(name, (size_t)bufSize, "%s", u.name.c_str());
  Record("glGetActiveUniform", {I(program), I(index)});
}
// Attribute locations: the four the built-in programs use at fixed places, anything else at 4.
GLint GLAPIENTRY FakeGetAttribLocation(GLuint program, const GLchar* name) {
  static const char* const kKnown[] = {"in_Position", "in_Colour", "in_TextureCoord", "in_Normal"};
  GLint location = -1;
  if (ProgramMentions(program, name)) {
    // 4 is the default for a mentioned name; the loop replaces it on an exact match with the index
    // in kKnown, so "in_Colour" gives 1. Two other attributes of one program would both get 4.
    location = 4;
    for (GLint k = 0; k < 4; ++k)
      if (strcmp(name, kKnown[k]) == 0) location = k;
  }
  Record("glGetAttribLocation", {I(program), T(name)});
  return location;
}
void GLAPIENTRY FakeGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  if (length) *length = 0;
  if (infoLog && bufSize > 0) *infoLog = 0;
  Record("glGetProgramInfoLog", {I(program)});
}
void GLAPIENTRY FakeGetProgramiv(GLuint program, GLenum pname, GLint* params) {
  // Linking succeeds for any program, even one whose shaders failed to compile. Other queries, the
  // log length among them, answer 0.
  if (params) *params = pname == GL_LINK_STATUS ? GL_TRUE
                       : pname == GL_ACTIVE_UNIFORMS ? (GLint)DeclaredUniforms(program).size()
                                                     : 0;
  Record("glGetProgramiv", {I(program), E(pname)});
}
void GLAPIENTRY FakeGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  GLsizei n = 0;
  if (infoLog && bufSize > 0) {
    snprintf(infoLog, (size_t)bufSize, "%s", kFakeCompileError);
    // Measured after writing, so a short buffer reports the length that really fits, without the
    // zero byte.
    n = (GLsizei)strlen(infoLog);
  }
  if (length) *length = n;
  Record("glGetShaderInfoLog", {I(shader)});
}
void GLAPIENTRY FakeGetShaderiv(GLuint shader, GLenum pname, GLint* params) {
  bool compiled = s_Fake.shaders[shader].compiled;
  if (params) {
    *params = 0;
    if (pname == GL_COMPILE_STATUS) *params = compiled ? GL_TRUE : GL_FALSE;
    // sizeof counts the closing zero byte, as GL does for this query: 18 characters give 19. A
    // compiled shader reports 0, meaning no log.
    if (pname == GL_INFO_LOG_LENGTH && !compiled) *params = (GLint)sizeof kFakeCompileError;
  }
  Record("glGetShaderiv", {I(shader), E(pname)});
}
// Uniform locations: a number made from the name, for every name the texts mention.
GLint GLAPIENTRY FakeGetUniformLocation(GLuint program, const GLchar* name) {
  GLint location = -1;
  if (ProgramMentions(program, name)) {
    // An array's first element has the array's location.
    std::string key = name;
    // Without this cut "u_a[0]" and "u_a" would hash to different numbers. Other elements keep
    // their index and so get a location of their own.
    if (key.size() > 3 && key.compare(key.size() - 3, 3, "[0]") == 0) key.resize(key.size() - 3);
    uint32_t hash = 0;
    for (char c : key) hash = hash * 31 + (uint8_t)c;
    // The same name gives the same location in every program, which lets tests know it beforehand.
    // "a" is 97 and gives 197; "ab" is 97 * 31 + 98 = 3105 and gives 3205. The range is 100 to
    // 10099, clear of -1, and two names can share a number.
    location = 100 + (GLint)(hash % 10000);
  }
  Record("glGetUniformLocation", {I(program), T(name)});
  return location;
}
void GLAPIENTRY FakeLinkProgram(GLuint program) { Record("glLinkProgram", {I(program)}); }
void GLAPIENTRY FakeShaderSource(GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length) {
  std::string& text = s_Fake.shaders[shader].text;
  // A new source replaces the old one, while the parts of a single call are joined in order.
  text.clear();
  for (GLsizei k = 0; string && k < count; ++k)
    if (string[k]) text.append(string[k], length && length[k] >= 0 ? (size_t)length[k] : strlen(string[k]));
  Record("glShaderSource", {I(shader), I(count)});
}
// glUniform{n}{f,i}v and glUniformMatrix{n}fv: the values of count elements.
#define FAKE_UNIFORM_VECTOR(n, suffix, type)                                                   \
  void GLAPIENTRY FakeUniform##n##suffix##v(GLint location, GLsizei count, const type* value) { \
    Record("glUniform" #n #suffix "v", {I(location), I(count), Array(value, n * count)});        \
  }
// Count is in matrices, so the array holds n * n * count floats: one 4 x 4 matrix logs 16. They
// are logged in memory order, whatever transpose says.
#define FAKE_UNIFORM_MATRIX(n)                                                                          \
  void GLAPIENTRY FakeUniformMatrix##n##fv(GLint location, GLsizei count, GLboolean transpose,          \
                                           const GLfloat* value) {                                      \
    Record("glUniformMatrix" #n "fv", {I(location), I(count), B(transpose), Array(value, n * n * count)}); \
  }
// Each line defines one function whose name must match an entry of RUNNER_GL_FUNCTIONS. Count is
// in vectors: glUniform3fv with count 2 logs six values.
FAKE_UNIFORM_VECTOR(1, f, GLfloat)
FAKE_UNIFORM_VECTOR(2, f, GLfloat)
FAKE_UNIFORM_VECTOR(3, f, GLfloat)
FAKE_UNIFORM_VECTOR(4, f, GLfloat)
FAKE_UNIFORM_VECTOR(1, i, GLint)
FAKE_UNIFORM_VECTOR(2, i, GLint)
FAKE_UNIFORM_VECTOR(3, i, GLint)
FAKE_UNIFORM_VECTOR(4, i, GLint)
FAKE_UNIFORM_MATRIX(2)
FAKE_UNIFORM_MATRIX(3)
FAKE_UNIFORM_MATRIX(4)
#undef FAKE_UNIFORM_VECTOR
#undef FAKE_UNIFORM_MATRIX
void GLAPIENTRY FakeUseProgram(GLuint program) { Record("glUseProgram", {I(program)}); }
void GLAPIENTRY FakeVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                        const void* pointer) {
  // Off compares with the base at the time of the call, so GLFake_SetPointerBase has to come
  // before the draw under test.
  Record("glVertexAttribPointer", {I(index), I(size), E(type), B(normalized), I(stride), Off(pointer)});
}

void GLAPIENTRY FakeBindFramebuffer(GLenum target, GLuint framebuffer) {
  Record("glBindFramebuffer", {E(target), I(framebuffer)});
}
void GLAPIENTRY FakeBindRenderbuffer(GLenum target, GLuint renderbuffer) {
  Record("glBindRenderbuffer", {E(target), I(renderbuffer)});
}
GLenum GLAPIENTRY FakeCheckFramebufferStatus(GLenum target) {
  Record("glCheckFramebufferStatus", {E(target)});
  return GL_FRAMEBUFFER_COMPLETE;
}
void GLAPIENTRY FakeClearDepth(GLdouble depth) { Record("glClearDepth", {F(depth)}); }
void GLAPIENTRY FakeClearStencil(GLint s) { Record("glClearStencil", {I(s)}); }
void GLAPIENTRY FakeDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
  Record("glDeleteFramebuffers", {I(n), Array(framebuffers, n)});
}
void GLAPIENTRY FakeDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
  Record("glDeleteRenderbuffers", {I(n), Array(renderbuffers, n)});
}
void GLAPIENTRY FakeDrawBuffer(GLenum buf) { Record("glDrawBuffer", {E(buf)}); }
// The buffers go through Array and so print as decimal numbers, not names: GL_COLOR_ATTACHMENT0
// shows as 36064.
void GLAPIENTRY FakeDrawBuffers(GLsizei n, const GLenum* bufs) { Record("glDrawBuffers", {I(n), Array(bufs, n)}); }
void GLAPIENTRY FakeFlush() { Record("glFlush", {}); }
void GLAPIENTRY FakeFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum rbTarget, GLuint renderbuffer) {
  Record("glFramebufferRenderbuffer", {E(target), E(attachment), E(rbTarget), I(renderbuffer)});
}
void GLAPIENTRY FakeFramebufferTexture2D(GLenum target, GLenum attachment, GLenum texTarget, GLuint texture,
                                         GLint level) {
  Record("glFramebufferTexture2D", {E(target), E(attachment), E(texTarget), I(texture), I(level)});
}
void GLAPIENTRY FakeGenFramebuffers(GLsizei n, GLuint* framebuffers) {
  for (GLsizei k = 0; framebuffers && k < n; ++k) framebuffers[k] = s_Fake.nextFramebuffer++;
  Record("glGenFramebuffers", {I(n), Array(framebuffers, n)});
}
void GLAPIENTRY FakeGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
  for (GLsizei k = 0; renderbuffers && k < n; ++k) renderbuffers[k] = s_Fake.nextRenderbuffer++;
  Record("glGenRenderbuffers", {I(n), Array(renderbuffers, n)});
}
// The answers a test needs: eight colour attachments, the back buffer as draw buffer, a
// 640 x 480 viewport and scissor box, textures up to 8192 and anisotropy up to 16;
// anything else reads as 0.
void GLAPIENTRY FakeGetIntegerv(GLenum pname, GLint* data) {
  Record("glGetIntegerv", {E(pname)});
  if (!data) return;
  switch (pname) {
    case GL_MAX_COLOR_ATTACHMENTS: data[0] = 8; break;
    case GL_MAX_TEXTURE_SIZE: data[0] = kFakeMaxTextureSize; break;
    case GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT: data[0] = kFakeMaxAnisotropy; break;
    case GL_DRAW_BUFFER: data[0] = GL_BACK; break;
    case GL_VIEWPORT:
    case GL_SCISSOR_BOX:
      // These two queries write four values, so the caller needs room for four. The answer is
      // fixed and does not follow earlier glViewport or glScissor calls.
      data[0] = data[1] = 0;
      data[2] = 640;
      data[3] = 480;
      break;
    default: data[0] = 0; break;
  }
}
void GLAPIENTRY FakePixelStorei(GLenum pname, GLint param) { Record("glPixelStorei", {E(pname), I(param)}); }
void GLAPIENTRY FakeReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                               void* pixels) {
  Record("glReadPixels", {I(x), I(y), I(width), I(height), E(format), E(type), Ptr(pixels)});
  // The call is logged before this check; for any other format or type the caller's buffer is left
  // as it was.
  if (!pixels || width <= 0 || height <= 0 || format != GL_RGBA || type != GL_UNSIGNED_BYTE) return;
  // Each pixel tells where it was read: bytes x, y (of the framebuffer, low 8 bits), 0, 255.
  uint8_t* p = (uint8_t*)pixels;
  for (GLsizei row = 0; row < height; ++row)
    for (GLsizei col = 0; col < width; ++col, p += 4) {
      // The cast wraps at 256: a read that starts at x 300, y 5 begins with the bytes 44, 5, 0,
      // 255. Rows are packed without gaps, which four-byte pixels allow at every pack alignment.
      p[0] = (uint8_t)(x + col);
      p[1] = (uint8_t)(y + row);
      p[2] = 0;
      p[3] = 255;
    }
}
void GLAPIENTRY FakeRenderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height) {
  Record("glRenderbufferStorage", {E(target), E(internalFormat), I(width), I(height)});
}
void GLAPIENTRY FakeScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  Record("glScissor", {I(x), I(y), I(width), I(height)});
}
void GLAPIENTRY FakeTexParameterf(GLenum target, GLenum pname, GLfloat param) {
  RefuseIfAsked(pname);
  Record("glTexParameterf", {E(target), E(pname), F(param)});
}
void GLAPIENTRY FakeTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                  GLenum format, GLenum type, const void* pixels) {
  // The first pixel tells a test which part of a block went up.
  Arg data = Ptr(pixels);
  if (pixels && format == GL_RGBA && type == GL_UNSIGNED_BYTE) {
    uint32_t first;
    // memcpy avoids a misaligned read, as the pixels may start at any byte. Four bytes must be
    // readable here. The number has the machine's byte order: bytes 11 22 33 44 in hex print as
    // 0x44332211 on a little-endian one.
    memcpy(&first, pixels, 4);
    data = H(first);
  }
  Record("glTexSubImage2D", {E(target), I(level), I(x), I(y), I(width), I(height), E(format), E(type), data});
}

GLFunctions FakeTable() {
  GLFunctions table;
// Fills the table from the same list that names its entries, so an entry added to
// RUNNER_GL_FUNCTIONS stops this from compiling until a Fake function of that name and a matching
// signature exists.
#define RUNNER_GL_FAKE(ret, name, params) table.name = Fake##name;
  RUNNER_GL_FUNCTIONS(RUNNER_GL_FAKE)
#undef RUNNER_GL_FAKE
  return table;
}

}  // namespace

void GLFake_Install() {
  // Without this guard a second installation would save the fake table as the one to put back. The
  // counters are also reset only here, so installing again does not hand out names already in use.
  if (!s_Fake.installed) {
    s_Fake.saved = g_GL;
    s_Fake.installed = true;
    s_Fake.nextTexture = 1;
    s_Fake.nextFramebuffer = 1;
    s_Fake.nextRenderbuffer = 1;
    s_Fake.nextName = 1;
    s_Fake.shaders.clear();
    s_Fake.programs.clear();
    s_Fake.failText.clear();
    s_Fake.pointerBase = nullptr;
    s_Fake.strings = {{GL_VERSION, "2.1 Fake"},
                      {GL_VENDOR, "Fake"},
                      {GL_SHADING_LANGUAGE_VERSION, "1.20"},
                      {GL_EXTENSIONS, "GL_EXT_texture_filter_anisotropic"}};
    s_Fake.nextError = GL_NO_ERROR;
    s_Fake.refusedParameter = 0;
    s_Fake.declaredUniforms = false;
    g_GL = FakeTable();
  }
  GLFake_Clear();
}

void GLFake_Uninstall() {
  // Makes a second call harmless. With nested scopes the inner one puts the old table back, and
  // the outer one then finds nothing to do.
  if (!s_Fake.installed) return;
  g_GL = s_Fake.saved;
  s_Fake.installed = false;
  GLFake_Clear();
}

// The three lists go together because calls hold indexes into the other two. Shaders, programs,
// counters and settings stay, so a test can create its objects, clear, and look only at what
// follows.
void GLFake_Clear() {
  s_Fake.calls.clear();
  s_Fake.values.clear();
  s_Fake.texts.clear();
}

void GLFake_ReportDeclaredUniforms(bool on) { s_Fake.declaredUniforms = on; }
void GLFake_FailShadersContaining(const char* text) { s_Fake.failText = text ? text : ""; }

// Kept as an address for comparison and never read through.
void GLFake_SetPointerBase(const void* base) { s_Fake.pointerBase = (const char*)base; }

void GLFake_SetString(GLenum name, const char* text) {
  // Erasing differs from storing an empty text: the first makes glGetString answer null, the
  // second a valid empty string.
  if (text)
    s_Fake.strings[name] = text;
  else
    s_Fake.strings.erase(name);
}

void GLFake_SetNextError(GLenum error) { s_Fake.nextError = error; }

void GLFake_RefuseTexParameter(GLenum pname) { s_Fake.refusedParameter = pname; }

int GLFake_CallCount() { return (int)s_Fake.calls.size(); }

std::string GLFake_CallText(int index) {
  // An index below 0 or past the end gives an empty text, which no recorded call can produce.
  if (index < 0 || index >= GLFake_CallCount()) return "";
  return Text(s_Fake.calls[index]);
}

std::vector<std::string> GLFake_Log() {
  std::vector<std::string> log;
  for (const Call& call : s_Fake.calls) log.push_back(Text(call));
  return log;
}

std::vector<std::string> GLFake_Calls(const char* name) {
  std::vector<std::string> log;
  for (const Call& call : s_Fake.calls)
    if (strcmp(call.name, name) == 0) log.push_back(Text(call));
  return log;
}
