// The GL side of the vertex batch: choosing the program for a layout and feeding its
// attributes. base is client memory for the batch, or 0 when a GL buffer is bound (the
// element offsets are then offsets into that buffer).
#pragma once

struct CShaderProgram;

// Draws count vertices with the program the key's layout and the current states pick;
// nothing when no program fits (a layout the built-in programs cannot draw, a built-in that
// failed to build, an unknown format).
void DrawBatchVerts(int primitive, int count, const void* base, int key);
// The current user program, or the built-in one for the layout and states, made current with
// its uniforms up to date and the attribute arrays it needs enabled; null when none fits.
CShaderProgram* SelectProgramForDraw(int key);
// Disables the attribute arrays that the last SelectProgramForDraw enabled.
void DisableVertexAttribs();
