// The OpenGL backend.
#pragma once

void GL_Shutdown();
