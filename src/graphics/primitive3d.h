// 3D primitives with normals and texture coordinates, kept in 36-byte vertices and sent
// either to the vertex batch or, while a recording is active, to that recording.
// - A long primitive is emitted in pieces of at most the flush limit; each piece keeps what
//   the next needs to continue (a fan its first and last vertex, a strip its last two with
//   the winding kept, a line strip its last vertex).
// - A vertex without its own colour takes the draw colour with bit 0 cleared; one with its
//   own colour has bit 0 set, so a recording can tell which vertices follow the draw colour.
// - Texture coordinates given against a texture-page entry are mapped onto its page.
// Nothing calls this from scripts. Main thread only.
#pragma once

#include <cstdint>

struct GraphicsRecorder;

constexpr int kPrim3DFlushLimit = 1000;
constexpr int kPrim3DTriangleFlushLimit = 999;  // whole triangles

// kind: a primitive kind of vertex_batch.h. texture: a texture handle (texture_handle.h);
// -1, or a value that names no texture, draws untextured.
void Prim3D_Begin(int kind, int64_t texture);
// Normal and texture coordinates are 0 where a form has none.
void Prim3D_Vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v);
// colour: a script colour (its low 24 bits); alpha 0..1.
void Prim3D_VertexColour(float x, float y, float z, float nx, float ny, float nz, float u, float v, uint32_t colour,
                         float alpha);
// Emits what is stored; kinds outside 1..6 emit nothing.
void Prim3D_End();

// Where emitted vertices go: the recording, or with null the vertex batch.
void Prim3D_SetRecording(GraphicsRecorder* recorder);
// Whether a vertex took the draw colour since the last call (which clears it).
bool Prim3D_TakeUsedDrawColour();
