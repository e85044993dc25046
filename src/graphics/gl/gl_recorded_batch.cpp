/*
 * Draws recorded geometry at an offset from the current world matrix. Triangles go straight from
 * static GL buffers, which DrawTriangles has built when there are none yet, while lines and points
 * are copied into the shared vertex batch. As the two routes bypass each other, RecordedBatch_Draw
 * flushes between them and restores the state it changed only after the last flush.
 */
#include "graphics/gl/gl_recorded_batch.h"

#include <algorithm>

#include "graphics/gl/gl_draw.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/graphics.h"
#include "graphics/matrix.h"
#include "graphics/render_state.h"
#include "platform/memory.h"

namespace {

// Copies the vertices through the batch in pieces it takes whole; step 2 keeps line pairs.
void CopyThroughBatch(int primitive, CGLTexture* texture, const VertexPosNormalColourTex* vertices, int count,
                      int step) {
  while (count >= step) {
    // Rounds the piece down to a multiple of step so that no line is split between pieces. With 7
    // line vertices and room for all, k is 6 and the odd last vertex is not drawn.
    int k = std::min(count, kMaxBatchVerts) / step * step;
    void* at = AllocBatchVerts(primitive, texture, kKeyPosNormalColourTex, k);
    std::copy(vertices, vertices + k, (VertexPosNormalColourTex*)at);
    vertices += k;
    count -= k;
  }
}

void DrawTriangles(RecordedBatch* batch) {
  if (batch->triangleCount <= 0 || !batch->triangles) return;
  if (!batch->glBuffers) RecordedBatch_CreateGL(batch);
  BindTexture(Batch_State().batchStage, batch->texture);
  for (int k = 0; k < batch->glBufferCount; ++k) {
    g_GL.BindBuffer(GL_ARRAY_BUFFER, batch->glBuffers[k].name);
    // With a buffer bound, GL takes a vertex address as an offset into it, so null stands for the
    // buffer's start.
    DrawBatchVerts(PRIM_TRIANGLE_LIST, batch->glBuffers[k].vertexCount, nullptr, kKeyPosNormalColourTex);
  }
  // Left bound, the buffer would turn the memory addresses of later draws into offsets.
  g_GL.BindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace

void RecordedBatch_CreateGL(RecordedBatch* batch) {
  // Frees earlier buffers first, so calling this again replaces them instead of leaking them.
  RecordedBatch_FreeGL(batch);
  int count = batch->triangleCount;
  if (count <= 0 || !batch->triangles) return;
  // Rounds up: 1500000 vertices need 2 buffers, holding 999999 and 500001. As 999999 is a multiple
  // of 3, no triangle is cut at a boundary.
  int buffers = (count + kRecordedBufferVerts - 1) / kRecordedBufferVerts;
  batch->glBuffers = (RecordedGLBuffer*)MemoryManager::Alloc(sizeof(RecordedGLBuffer) * (uint64_t)buffers,
                                                             "Files/Graphics/RecordedBatch", __LINE__, true);
  batch->glBufferCount = buffers;
  const VertexPosNormalColourTex* at = batch->triangles;
  for (int k = 0; k < buffers; ++k) {
    RecordedGLBuffer& b = batch->glBuffers[k];
    b.vertexCount = std::min(count, kRecordedBufferVerts);
    g_GL.GenBuffers(1, &b.name);
    g_GL.BindBuffer(GL_ARRAY_BUFFER, b.name);
    g_GL.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)sizeof(VertexPosNormalColourTex) * b.vertexCount, at,
                    GL_STATIC_DRAW);
    at += b.vertexCount;
    count -= b.vertexCount;
  }
  g_GL.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// The vertex arrays are left alone, so the next draw can build the buffers again from them as long
// as their owner keeps them.
void RecordedBatch_FreeGL(RecordedBatch* batch) {
  for (int k = 0; k < batch->glBufferCount; ++k) g_GL.DeleteBuffers(1, &batch->glBuffers[k].name);
  MemoryManager::Free(batch->glBuffers);
  batch->glBuffers = nullptr;
  batch->glBufferCount = 0;
}

void RecordedBatch_Draw(RecordedBatch* batch, float x, float y, float z) {
  if (!batch) return;
  Matrix44 world, moved, translation = kIdentityMatrix;
  GetMatrix(MATRIX_WORLD, &world);
  // Elements 12 to 14 hold the translation, which is combined with the caller's world matrix and
  // does not replace it.
  translation.m[12] = x;
  translation.m[13] = y;
  translation.m[14] = z;
  Matrix_Multiply(&moved, translation, world);
  SetMatrix(MATRIX_WORLD, moved);
  GR_InvalidateCullRect();
  bool repeat = GR_GetTextureRepeat();
  GR_SetTextureRepeat(true);
  // The triangles bypass the batch, so what already waits there must be drawn first to keep the
  // drawing order.
  FlushBatch();
  DrawTriangles(batch);
  CopyThroughBatch(PRIM_LINE_LIST, batch->texture, batch->lines, batch->lineCount, 2);
  CopyThroughBatch(PRIM_POINT_LIST, batch->texture, batch->points, batch->pointCount, 1);
  // Lines and points may still be waiting in the batch; they need the moved matrix and the
  // repetition flag, so they are drawn before both are restored.
  FlushBatch();
  GR_SetTextureRepeat(repeat);
  SetMatrix(MATRIX_WORLD, world);
  GR_InvalidateCullRect();
}
