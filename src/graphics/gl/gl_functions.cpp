/*
 * Fills and resets the g_GL table through the entry point list.
 */
#include "graphics/gl/gl_functions.h"

#include "platform/console.h"

GLFunctions g_GL;

int GL_LoadFunctions(GLProcLoader loader) {
  // Starts as all no-ops, so a name the loader cannot find keeps one; g_GL is replaced only after
  // the whole list has been tried.
  GLFunctions table;
  int missing = 0;
#define RUNNER_GL_LOAD(ret, name, params)                                           \
  if (void* proc = loader("gl" #name)) {                                            \
    table.name = reinterpret_cast<ret(GLAPIENTRY*) params>(proc);                   \
  } else {                                                                          \
    g_pReleaseConsole->Output("OpenGL: no entry point for %s\n", "gl" #name);       \
    ++missing;                                                                      \
  }
  RUNNER_GL_FUNCTIONS(RUNNER_GL_LOAD)
#undef RUNNER_GL_LOAD
  g_GL = table;
  return missing;
}

void GL_ResetFunctions() {
  GLFunctions fresh;
  g_GL = fresh;
}
