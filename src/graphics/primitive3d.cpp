#include "graphics/primitive3d.h"

#include <cstring>

#include "graphics/draw_colour.h"
#include "graphics/graphics.h"
#include "graphics/graphics_recorder.h"
#include "graphics/vertex_batch.h"
#include "texture/texture_handle.h"

namespace {

struct Accumulator {
  int kind = 0;
  TextureHandle texture;  // kind Illegal: none
  TexturePageMapping mapping;
  int limit = kPrim3DFlushLimit;
  int count = 0;
  // One more than the limit: a continued odd strip starts with three.
  VertexPosNormalColourTex verts[kPrim3DFlushLimit + 1];
  GraphicsRecorder* recording = nullptr;
  bool usedDrawColour = false;
};

Accumulator s_Acc;

// The fewest vertices that make one primitive of the kind; 0 for an unknown kind.
int LeastVertices(int kind) {
  switch (kind) {
    case PRIM_POINT_LIST: return 1;
    case PRIM_LINE_LIST:
    case PRIM_LINE_STRIP: return 2;
    case PRIM_TRIANGLE_LIST:
    case PRIM_TRIANGLE_STRIP:
    case PRIM_TRIANGLE_FAN: return 3;
    default: return 0;
  }
}

// A remnant too short for one primitive (what a piece keeps when nothing follows) is not
// sent: the batch would join it to the next strip.
void Emit(const VertexPosNormalColourTex* verts, int count) {
  Accumulator& a = s_Acc;
  const int least = LeastVertices(a.kind);
  if (least == 0 || count < least) return;
  if (a.recording) {
    a.recording->AddPrimitive(a.kind, count, verts);
    return;
  }
  void* at = AllocBatchVerts(a.kind, TextureHandle_GetGPUTexture(a.texture), kKeyPosNormalColourTex, count);
  memcpy(at, verts, sizeof *verts * (size_t)count);
}

// Emits the stored vertices and keeps what the next piece continues from.
void Flush() {
  Accumulator& a = s_Acc;
  const int n = a.count;
  Emit(a.verts, n);
  a.count = 0;
  if (n == 0) return;
  switch (a.kind) {
    case PRIM_TRIANGLE_FAN:
      a.verts[1] = a.verts[n - 1];
      a.count = n >= 2 ? 2 : 1;
      break;
    case PRIM_TRIANGLE_STRIP: {
      if (n < 2) break;
      const VertexPosNormalColourTex before = a.verts[n - 2], last = a.verts[n - 1];
      // After an odd count the next triangle would be drawn reversed: a repeated vertex
      // makes one empty triangle and keeps the winding.
      if (n % 2 == 1) a.verts[a.count++] = before;
      a.verts[a.count++] = before;
      a.verts[a.count++] = last;
      break;
    }
    case PRIM_LINE_STRIP:
      a.verts[0] = a.verts[n - 1];
      a.count = 1;
      break;
    default:
      break;
  }
}

void Store(float x, float y, float z, float nx, float ny, float nz, float u, float v, uint32_t colour) {
  Accumulator& a = s_Acc;
  if (a.count >= a.limit) Flush();
  TextureHandle_MapCoords(a.mapping, &u, &v);
  a.verts[a.count++] = {x, y, z, nx, ny, nz, colour, u, v};
}

}  // namespace

void Prim3D_Begin(int kind, int64_t texture) {
  Accumulator& a = s_Acc;
  a.count = 0;
  a.kind = kind;
  a.limit = kind == PRIM_TRIANGLE_LIST ? kPrim3DTriangleFlushLimit : kPrim3DFlushLimit;
  a.texture = TextureHandle_Resolve(texture);
  a.mapping = TextureHandle_GetPageMapping(a.texture);
}

void Prim3D_Vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  s_Acc.usedDrawColour = true;
  Store(x, y, z, nx, ny, nz, u, v, g_DrawColour & ~1u);
}

void Prim3D_VertexColour(float x, float y, float z, float nx, float ny, float nz, float u, float v, uint32_t colour,
                         float alpha) {
  Store(x, y, z, nx, ny, nz, u, v, MergeAlpha(colour | 1u, AlphaToByte(alpha)));
}

void Prim3D_End() {
  Emit(s_Acc.verts, s_Acc.count);
  s_Acc.count = 0;
}

void Prim3D_SetRecording(GraphicsRecorder* recorder) { s_Acc.recording = recorder; }

bool Prim3D_TakeUsedDrawColour() {
  const bool used = s_Acc.usedDrawColour;
  s_Acc.usedDrawColour = false;
  return used;
}
