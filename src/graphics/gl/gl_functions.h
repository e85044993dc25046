// The one table through which the renderer reaches OpenGL. Until GL_LoadFunctions runs on a
// current context every entry is a no-op that answers zero, so a call made before the device
// exists cannot crash; the recording fake (gl_fake.h) swaps in a table of its own. No file
// of the renderer calls a gl* function by its symbol.
#pragma once

#include <GL/gl.h>

// Every entry point: return type, name without the "gl" prefix, parameters. The fake builds
// its table from the same list, so an entry without a fake does not compile.
#define RUNNER_GL_FUNCTIONS(X)                                                                        \
  X(void, ActiveTexture, (GLenum texture))                                                            \
  X(void, BindTexture, (GLenum target, GLuint texture))                                               \
  X(void, BlendFuncSeparate, (GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha))        \
  X(void, Clear, (GLbitfield mask))                                                                   \
  X(void, ClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))                      \
  X(void, ColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha))               \
  X(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))               \
  X(void, DeleteTextures, (GLsizei n, const GLuint* textures))                                        \
  X(void, DepthFunc, (GLenum func))                                                                   \
  X(void, DepthMask, (GLboolean flag))                                                                \
  X(void, Disable, (GLenum cap))                                                                      \
  X(void, DisableClientState, (GLenum array))                                                         \
  X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))                                      \
  X(void, Enable, (GLenum cap))                                                                       \
  X(void, EnableClientState, (GLenum array))                                                          \
  X(void, FrontFace, (GLenum mode))                                                                   \
  X(void, GenTextures, (GLsizei n, GLuint * textures))                                                \
  X(void, LoadIdentity, ())                                                                           \
  X(void, MatrixMode, (GLenum mode))                                                                  \
  X(void, Ortho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,       \
                  GLdouble zFar))                                                                     \
  X(void, Rotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z))                                  \
  X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask))                                         \
  X(void, StencilMask, (GLuint mask))                                                                 \
  X(void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass))                                       \
  X(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))            \
  X(void, TexImage2D, (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, \
                       GLint border, GLenum format, GLenum type, const void* pixels))                 \
  X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                                  \
  X(void, Translatef, (GLfloat x, GLfloat y, GLfloat z))                                              \
  X(void, Uniform1f, (GLint location, GLfloat v0))                                                    \
  X(void, Uniform1i, (GLint location, GLint v0))                                                      \
  X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* value))                          \
  X(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))              \
  X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height))

namespace gl_detail {
template <typename F>
struct Noop;
template <typename R, typename... A>
struct Noop<R (*)(A...)> {
  static R Call(A...) { return R(); }
};
}  // namespace gl_detail

struct GLFunctions {
#define RUNNER_GL_MEMBER(ret, name, params) \
  ret(GLAPIENTRY* name) params = gl_detail::Noop<ret(GLAPIENTRY*) params>::Call;
  RUNNER_GL_FUNCTIONS(RUNNER_GL_MEMBER)
#undef RUNNER_GL_MEMBER
};

extern GLFunctions g_GL;

// Resolves a "gl..." name on the current context; null when the driver has no such entry.
using GLProcLoader = void* (*)(const char* name);

// Fills the table from the current context. An entry the driver lacks keeps its no-op and
// is logged; the result is the number of such entries.
int GL_LoadFunctions(GLProcLoader loader);
// Back to the no-op table (the context is gone).
void GL_ResetFunctions();
