// The OpenGL backend and the vertex formats.
#pragma once

void VertexFormat_FreeAll();
void GL_Shutdown();
