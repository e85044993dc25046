#include "graphics/gl_backend.h"

#include "linux/window.h"

void GL_Shutdown() { Window_FreeScreen(); }
