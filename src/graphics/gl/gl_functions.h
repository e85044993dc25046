// The one table through which the renderer reaches OpenGL. Until GL_LoadFunctions runs on a
// current context every entry is a no-op that answers zero, so a call made before the device
// exists cannot crash; the tests' recording fake swaps in a table of its own. No file
// of the renderer calls a gl* function by its symbol.
#pragma once

#include <GL/gl.h>

// Every entry point: return type, name without the "gl" prefix, parameters. The fake builds
// its table from the same list, so an entry without a fake does not compile.
#define RUNNER_GL_FUNCTIONS(X)                                                                                \
  X(void, ActiveTexture, (GLenum texture))                                                                    \
  X(void, AttachShader, (GLuint program, GLuint shader))                                                      \
  X(void, BindBuffer, (GLenum target, GLuint buffer))                                                         \
  X(void, BindFramebuffer, (GLenum target, GLuint framebuffer))                                               \
  X(void, BindRenderbuffer, (GLenum target, GLuint renderbuffer))                                             \
  X(void, BindTexture, (GLenum target, GLuint texture))                                                       \
  X(void, BlendFuncSeparate, (GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha))                \
  X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                       \
  X(GLenum, CheckFramebufferStatus, (GLenum target))                                                          \
  X(void, Clear, (GLbitfield mask))                                                                           \
  X(void, ClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))                              \
  X(void, ClearDepth, (GLdouble depth))                                                                       \
  X(void, ClearStencil, (GLint s))                                                                            \
  X(void, ColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha))                       \
  X(void, CompileShader, (GLuint shader))                                                                     \
  X(GLuint, CreateProgram, ())                                                                                \
  X(GLuint, CreateShader, (GLenum type))                                                                      \
  X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers))                                                  \
  X(void, DeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))                                        \
  X(void, DeleteProgram, (GLuint program))                                                                    \
  X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers))                                      \
  X(void, DeleteShader, (GLuint shader))                                                                      \
  X(void, DeleteTextures, (GLsizei n, const GLuint* textures))                                                \
  X(void, DepthFunc, (GLenum func))                                                                           \
  X(void, DepthRange, (GLdouble nearVal, GLdouble farVal))                                                    \
  X(void, DepthMask, (GLboolean flag))                                                                        \
  X(void, Disable, (GLenum cap))                                                                              \
  X(void, DisableVertexAttribArray, (GLuint index))                                                           \
  X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))                                              \
  X(void, DrawBuffer, (GLenum buf))                                                                           \
  X(void, DrawBuffers, (GLsizei n, const GLenum* bufs))                                                       \
  X(void, Enable, (GLenum cap))                                                                               \
  X(void, EnableVertexAttribArray, (GLuint index))                                                            \
  X(void, Flush, ())                                                                                          \
  X(void, FramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum rbTarget, GLuint renderbuffer))  \
  X(void, FramebufferTexture2D, (GLenum target, GLenum attachment, GLenum texTarget, GLuint texture,          \
                                 GLint level))                                                                \
  X(void, FrontFace, (GLenum mode))                                                                           \
  X(void, GenBuffers, (GLsizei n, GLuint* buffers))                                                           \
  X(void, GenFramebuffers, (GLsizei n, GLuint* framebuffers))                                                 \
  X(void, GenRenderbuffers, (GLsizei n, GLuint* renderbuffers))                                               \
  X(void, GenTextures, (GLsizei n, GLuint * textures))                                                        \
  X(void, GetActiveUniform, (GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,     \
                             GLenum* type, GLchar* name))                                                     \
  X(GLint, GetAttribLocation, (GLuint program, const GLchar* name))                                           \
  X(GLenum, GetError, ())                                                                                     \
  X(void, GetIntegerv, (GLenum pname, GLint* data))                                                           \
  X(void, GetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog))             \
  X(void, GetProgramiv, (GLuint program, GLenum pname, GLint* params))                                        \
  X(void, GetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog))               \
  X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint* params))                                          \
  X(const GLubyte*, GetString, (GLenum name))                                                                 \
  X(GLint, GetUniformLocation, (GLuint program, const GLchar* name))                                          \
  X(void, LinkProgram, (GLuint program))                                                                      \
  X(void, PixelStorei, (GLenum pname, GLint param))                                                           \
  X(void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,           \
                       void* pixels))                                                                         \
  X(void, RenderbufferStorage, (GLenum target, GLenum internalFormat, GLsizei width, GLsizei height))         \
  X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height))                                         \
  X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length))     \
  X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask))                                                 \
  X(void, StencilMask, (GLuint mask))                                                                         \
  X(void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass))                                               \
  X(void, TexImage2D, (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,       \
                       GLint border, GLenum format, GLenum type, const void* pixels))                         \
  X(void, TexParameterf, (GLenum target, GLenum pname, GLfloat param))                                        \
  X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                                          \
  X(void, TexSubImage2D, (GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,        \
                          GLenum format, GLenum type, const void* pixels))                                    \
  X(void, Uniform1f, (GLint location, GLfloat v0))                                                            \
  X(void, Uniform1fv, (GLint location, GLsizei count, const GLfloat* value))                                  \
  X(void, Uniform1i, (GLint location, GLint v0))                                                              \
  X(void, Uniform1iv, (GLint location, GLsizei count, const GLint* value))                                    \
  X(void, Uniform2fv, (GLint location, GLsizei count, const GLfloat* value))                                  \
  X(void, Uniform2iv, (GLint location, GLsizei count, const GLint* value))                                    \
  X(void, Uniform3fv, (GLint location, GLsizei count, const GLfloat* value))                                  \
  X(void, Uniform3iv, (GLint location, GLsizei count, const GLint* value))                                    \
  X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* value))                                  \
  X(void, Uniform4iv, (GLint location, GLsizei count, const GLint* value))                                    \
  X(void, UniformMatrix2fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))       \
  X(void, UniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))       \
  X(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))       \
  X(void, UseProgram, (GLuint program))                                                                       \
  X(void, VertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized,                  \
                                GLsizei stride, const void* pointer))                                         \
  X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height))

namespace gl_detail {
// Declared without a body, so a type that the specialisation below does not match stops the build
// instead of getting a wrong stub.
template <typename F>
struct Noop;
// Takes a function pointer type apart into its result R and parameters A. For
// CheckFramebufferStatus both are GLenum; for CreateProgram, R is GLuint and A is empty. A stub
// therefore follows from the type in the list, and a new entry needs none written by hand.
template <typename R, typename... A>
struct Noop<R (*)(A...)> {
  // R() is zero for the number types and null for a pointer, and returning void() is legal in a
  // void function. Arguments are ignored, so output parameters stay as the caller left them: after
  // a no-op GetIntegerv or GenFramebuffers the variable still holds its old value. Callers must
  // preset such variables, as SetUp in gl_framebuffer.cpp does with 0 and GL_BACK, and must expect
  // null from GetString. Entries with the same signature, such as UseProgram and LinkProgram,
  // share one stub.
  static R Call(A...) { return R(); }
};
}  // namespace gl_detail

// Each member has a default, so a plain GLFunctions object is already a complete no-op table;
// loading, resetting and the fake all start from one. It holds nothing but function pointers, so
// assignment copies the whole table, which is how a table is saved, swapped and put back. A call
// such as g_GL.Clear(mask) looks like a method call but goes through the pointer.
struct GLFunctions {
// Turns one row of the list into one member with its default. The row for Clear becomes a pointer
// named Clear to a void function taking a GLbitfield, set to Noop's Call for that same type.
// params carries its own parentheses, so a parameter list with commas still counts as one macro
// argument and can be put straight behind the pointer. The parameter names in it do not affect the
// type.
#define RUNNER_GL_MEMBER(ret, name, params) \
  ret(GLAPIENTRY* name) params = gl_detail::Noop<ret(GLAPIENTRY*) params>::Call;
  // Declares the members in the order of the rows. The helper macro is dropped right after, while
  // RUNNER_GL_FUNCTIONS stays defined because the loader and the fake expand it again with macros
  // of their own.
  RUNNER_GL_FUNCTIONS(RUNNER_GL_MEMBER)
#undef RUNNER_GL_MEMBER
};

// The defaults are constants, so the table is filled before any constructor of a global object
// runs, and even such early code finds the no-ops. Loading, resetting and the fake replace the
// table as a whole, so a pointer copied out of it may be out of date later; call through g_GL each
// time. There is no lock around the replacement.
extern GLFunctions g_GL;

// Resolves a "gl..." name on the current context; null when the driver has no such entry.
using GLProcLoader = void* (*)(const char* name);

// Fills the table from the current context. An entry the driver lacks keeps its no-op and
// is logged; the result is the number of such entries.
int GL_LoadFunctions(GLProcLoader loader);
// Back to the no-op table (the context is gone).
void GL_ResetFunctions();
