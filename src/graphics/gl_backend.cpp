#include "graphics/gl_backend.h"

#include "linux/window.h"

void VertexFormat_FreeAll() {}
void GL_Shutdown() { Window_FreeScreen(); }
