// Free primitives: a script records vertices one by one between GR_PrimitiveBegin and
// GR_PrimitiveEnd, and the end hands them to the vertex batch in one piece.
// - At most kFreePrimitiveMaxVerts are kept; later vertices are dropped without a message.
// - Each vertex takes the draw depth as z; the plain forms take the draw colour word, the
//   colour forms the colour with their own alpha.
// - With a texture-page entry, u and v run over the entry's target size and are mapped onto
//   the entry's place on its page; otherwise they are stored as given.
// - The recording stays until the next begin. Main thread only.
#pragma once

#include <cstdint>

constexpr int kFreePrimitiveMaxVerts = 1001;

// kind: a primitive kind of vertex_batch.h. texture: a texture handle (texture_handle.h),
// -1 for none; an illegal one raises "Illegal texture supplied.".
void GR_PrimitiveBegin(int kind, int64_t texture);
void GR_PrimitiveVertex(float x, float y);
void GR_PrimitiveVertexColour(float x, float y, uint32_t colour, float alpha);
void GR_PrimitiveVertexTexture(float x, float y, float u, float v);
void GR_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
// Draws the recording when it makes at least one whole primitive of its kind; an unknown kind
// draws nothing. A texture id that is no longer valid draws untextured.
void GR_PrimitiveEnd();
