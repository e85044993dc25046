// Vertex buffers as the buffer transfers read them: the vertex bytes, their count, the frozen
// flag and the vertex-format id. The registry owns its records and their bytes (memory
// manager); ids are slot indices, not reused while the registry lives. Main thread only.
#pragma once

#include <cstdint>

struct CVertexBuffer {
  uint8_t* data = nullptr;
  int32_t vertexCount = 0;
  bool frozen = false;
  int32_t format = -1;  // vertex-format id; -1 none
};

// Null for an id that names no vertex buffer.
CVertexBuffer* VertexBuffer_Get(int32_t id);
// Takes the record (and its bytes) into the registry; its id.
int32_t VertexBuffer_Add(CVertexBuffer* vb);
void VertexBuffer_FreeAll();
