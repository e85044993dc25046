/*
 * Gathers vertices in one static recorder and passes them on in a single batch allocation. Begin
 * fixes the kind, texture and page mapping, every vertex form goes through Record, and end copies
 * the stored vertices out. Depth and draw colour are taken as each vertex arrives, so changing
 * them affects only later vertices.
 */
#include "graphics/free_primitive.h"

#include <cstring>

#include "graphics/draw_colour.h"
#include "graphics/graphics.h"
#include "graphics/vertex_batch.h"
#include "texture/texture_handle.h"

namespace {

struct Recorder {
  int kind = 0;
  TextureHandle texture;  // kind Illegal: none
  TexturePageMapping mapping;
  int count = 0;
  VertexTexColourPos verts[kFreePrimitiveMaxVerts];
};

Recorder s_Recorder;

void Record(float x, float y, float u, float v, uint32_t colour) {
  Recorder& r = s_Recorder;
  // The check comes before the write, as the array has no room past the limit.
  if (r.count >= kFreePrimitiveMaxVerts) return;
  TextureHandle_MapCoords(r.mapping, &u, &v);
  r.verts[r.count++] = {u, v, colour, x, y, GR_GetDrawDepth()};
}

uint32_t ColourWithAlpha(uint32_t colour, float alpha) { return MergeAlpha(colour, AlphaToByte(alpha)); }

// How many whole primitives the kind makes of the count; 0 for an unknown kind.
int PrimitiveCount(int kind, int count) {
  switch (kind) {
    case PRIM_POINT_LIST: return count;
    case PRIM_LINE_LIST: return count / 2;
    case PRIM_LINE_STRIP: return count - 1;
    case PRIM_TRIANGLE_LIST: return count / 3;
    // The first two vertices only open a strip or fan: 5 vertices make 3 triangles. With 0 or 1
    // the result is negative, which the caller's test for less than 1 also rejects.
    case PRIM_TRIANGLE_STRIP:
    case PRIM_TRIANGLE_FAN: return count - 2;
    default: return 0;
  }
}

}  // namespace

void GR_PrimitiveBegin(int kind, int64_t texture) {
  Recorder& r = s_Recorder;
  r.count = 0;
  r.kind = kind;
  // The old mapping and texture are cleared before the new handle is checked, so a check that does
  // not return leaves nothing from the previous primitive.
  r.mapping = TexturePageMapping();
  r.texture = TextureHandle();
  r.texture = TextureHandle_Check(texture);
  // An entry on a page that is not valid draws untextured, unmapped.
  r.mapping = TextureHandle_GetPageMapping(r.texture);
}

void GR_PrimitiveVertex(float x, float y) { Record(x, y, 0.0f, 0.0f, g_DrawColour); }

void GR_PrimitiveVertexColour(float x, float y, uint32_t colour, float alpha) {
  Record(x, y, 0.0f, 0.0f, ColourWithAlpha(colour, alpha));
}

void GR_PrimitiveVertexTexture(float x, float y, float u, float v) { Record(x, y, u, v, g_DrawColour); }

void GR_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha) {
  Record(x, y, u, v, ColourWithAlpha(colour, alpha));
}

void GR_PrimitiveEnd() {
  const Recorder& r = s_Recorder;
  if (PrimitiveCount(r.kind, r.count) < 1) return;
  void* at = AllocBatchVerts(r.kind, TextureHandle_GetGPUTexture(r.texture), kKeyTexColourPos, r.count);
  memcpy(at, r.verts, sizeof r.verts[0] * (size_t)r.count);
}
