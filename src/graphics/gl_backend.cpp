#include "graphics/gl_backend.h"

void VertexFormat_FreeAll() {}
void GL_Shutdown() {}
