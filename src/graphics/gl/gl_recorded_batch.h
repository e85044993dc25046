// Recorded triangle batches (the models' geometry): triangles drawn from GL buffers made on
// first use, lines and points copied through the vertex batch. The vertex arrays belong to
// whoever recorded them; the GL buffers belong to the record.
#pragma once

#include "graphics/vertex_batch.h"

struct CGLTexture;

struct RecordedGLBuffer {
  uint32_t name;
  int vertexCount;
};

struct RecordedBatch {
  CGLTexture* texture = nullptr;
  const VertexPosNormalColourTex* triangles = nullptr;
  int triangleCount = 0;  // vertices
  RecordedGLBuffer* glBuffers = nullptr;
  int glBufferCount = 0;
  const VertexPosNormalColourTex* lines = nullptr;
  int lineCount = 0;
  const VertexPosNormalColourTex* points = nullptr;
  int pointCount = 0;
};

// The most vertices one GL buffer of a recorded batch holds.
constexpr int kRecordedBufferVerts = 999999;

// Puts the triangle vertices into GL buffers of at most kRecordedBufferVerts each.
void RecordedBatch_CreateGL(RecordedBatch* batch);
void RecordedBatch_FreeGL(RecordedBatch* batch);
// Draws the batch translated by (x, y, z) with texture repetition on; the world matrix and
// the repetition flag are as before afterwards.
void RecordedBatch_Draw(RecordedBatch* batch, float x, float y, float z);
