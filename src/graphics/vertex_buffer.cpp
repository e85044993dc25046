// The vertex-buffer registry.
#include "graphics/vertex_buffer.h"

#include <vector>

#include "platform/memory.h"

namespace {

std::vector<CVertexBuffer*> s_VertexBuffers;

}  // namespace

CVertexBuffer* VertexBuffer_Get(int32_t id) {
  if (id < 0 || (size_t)id >= s_VertexBuffers.size()) return nullptr;
  return s_VertexBuffers[(size_t)id];
}

int32_t VertexBuffer_Add(CVertexBuffer* vb) {
  s_VertexBuffers.push_back(vb);
  return (int32_t)s_VertexBuffers.size() - 1;
}

void VertexBuffer_FreeAll() {
  for (CVertexBuffer* vb : s_VertexBuffers) {
    MemoryManager::Free(vb->data);
    delete vb;
  }
  s_VertexBuffers.clear();
}
