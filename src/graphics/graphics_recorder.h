// The recorder the model builders draw into: primitive lists of 36-byte vertices become the
// plain triangle, line and point lists of a recorded batch (gl/gl_recorded_batch.h), which the
// recorder owns.
// - Each list keeps count <= capacity; a list grows by doubling from the first request.
// - batch always shows the lists as they are (pointers and counts).
// - colour is the draw colour the recording was made with; one with bit 0 set does not
//   follow the draw colour.
// Main thread only.
#pragma once

#include <cstdint>

#include "graphics/gl/gl_recorded_batch.h"

struct GraphicsRecorderList {
  VertexPosNormalColourTex* vertices = nullptr;
  int count = 0;
  int capacity = 0;
};

struct GraphicsRecorder {
  RecordedBatch batch;
  GraphicsRecorderList triangles, lines, points;
  uint32_t colour = 0;

  // Line and triangle lists are appended as they are; strips and fans are unrolled into
  // lists; any other kind goes to the points. Nothing for too few vertices.
  void AddPrimitive(int kind, int count, const VertexPosNormalColourTex* vertices);
  // Recolours the vertices of the recorded colour (bit 0 of the new one cleared) and drops
  // the GL buffers, which are made again from the new colours; nothing when the recorded
  // colour has bit 0 set.
  void SetColour(uint32_t newColour);
  // Shrinks every list to its count.
  void Compact();
};

// Frees the GL buffers and the three lists.
void GraphicsRecorder_ReleaseBatch(GraphicsRecorder* recorder);
