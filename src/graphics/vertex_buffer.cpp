// The vertex buffer table, freezing and drawing.
#include "graphics/vertex_buffer.h"

#include <cstring>

#include "graphics/gl/gl_buffer.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_format.h"
#include "platform/memory.h"
#include "value/args.h"

namespace {

constexpr const char* kTag = "Files/Buffer/Buffer_Vertex";
constexpr int32_t kFirstTableLength = 32;

// The index into slots is the buffer id. A null slot is free and the lowest one is reused first;
// length counts slots, not live buffers.
struct VertexBufferTable {
  CVertexBuffer** slots = nullptr;
  int32_t length = 0;
};

VertexBufferTable s_Table;

// Leaves data and the frozen flag alone, so a frozen buffer can be rebuilt from its bytes at its
// next submit.
void ReleaseGL(CVertexBuffer* vb) {
  if (!vb->glBuffer) return;
  GLBuffer_Delete(vb->glBuffer);
  delete vb->glBuffer;
  vb->glBuffer = nullptr;
}

void Destroy(CVertexBuffer* vb) {
  ReleaseGL(vb);
  MemoryManager::Free(vb->data);
  delete vb;
}

// Vertices of a primitive kind that a piece of a split list must hold a whole number of;
// 0 for the kinds that cannot be split.
int SplitUnit(int primitive) {
  switch (primitive) {
    case PRIM_POINT_LIST: return 1;
    case PRIM_LINE_LIST: return 2;
    case PRIM_TRIANGLE_LIST: return 3;
    default: return 0;
  }
}

// The stride must be that of endedFormatId, since the room reserved is count times the batch's
// stride for that key.
void CopyToBatch(const CVertexBuffer* vb, int primitive, CGLTexture* texture, int32_t first, int32_t count,
                 int32_t stride) {
  void* at = AllocBatchVerts(primitive, texture, vb->endedFormatId, count);
  memcpy(at, vb->data + (int64_t)first * stride, (size_t)count * (size_t)stride);
}

}  // namespace

int32_t VertexBuffer_Create(uint32_t bytes) {
  int32_t id = 0;
  while (id < s_Table.length && s_Table.slots[id]) ++id;
  if (id == s_Table.length) {
    int32_t length = s_Table.length ? s_Table.length * 2 : kFirstTableLength;
    s_Table.slots = (CVertexBuffer**)MemoryManager::Realloc(s_Table.slots, sizeof(CVertexBuffer*) * (uint64_t)length,
                                                            kTag, __LINE__);
    // Null marks a free slot for the search and the lookups, so the new half must be cleared. id
    // still equals the old length, the first new slot.
    memset(s_Table.slots + s_Table.length, 0, sizeof(CVertexBuffer*) * (size_t)(length - s_Table.length));
    s_Table.length = length;
  }
  CVertexBuffer* vb = new CVertexBuffer;
  vb->data = (uint8_t*)MemoryManager::Alloc(bytes, kTag, __LINE__, true);
  vb->capacity = vb->data ? bytes : 0;
  s_Table.slots[id] = vb;
  return id;
}

CVertexBuffer* VertexBuffer_Get(int32_t id) {
  if (id < 0 || id >= s_Table.length || !s_Table.slots[id]) return nullptr;
  Builtin_Pin(s_Table.slots[id]);
  return s_Table.slots[id];
}

bool VertexBuffer_Delete(int32_t id) {
  CVertexBuffer* vb = id >= 0 && id < s_Table.length ? s_Table.slots[id] : nullptr;
  if (!vb) return false;
  // The id stops resolving at once and may be reused, while the object itself lives until the
  // deferred free.
  s_Table.slots[id] = nullptr;
  Builtin_DeferFree(vb, [](void* p) { Destroy((CVertexBuffer*)p); });  // a built-in may still hold it
  return true;
}

void VertexBuffer_Freeze(CVertexBuffer* vb) {
  if (!vb->glBuffer) vb->glBuffer = new GLVertexBuffer;
  // The CPU bytes are kept after the upload: Submit needs them to rebuild a lost GL buffer, or to
  // draw through the batch when creation fails.
  if (GLBuffer_Create(vb->glBuffer, vb->endedFormatId, vb->vertexCount, 0)) {
    GLBuffer_Upload(vb->glBuffer, vb->data, vb->writePos);
    vb->frozen = true;
  } else {
    ReleaseGL(vb);
    vb->frozen = false;
  }
}

bool VertexBuffer_Submit(CVertexBuffer* vb, int primitive, CGLTexture* texture) {
  if (vb->frozen) {
    // After VertexBuffer_ReleaseAllGL a buffer is still marked frozen but has no GL object; it is
    // made again here, on first use.
    if (!vb->glBuffer || !GLBuffer_IsValid(vb->glBuffer)) {
      ReleaseGL(vb);
      VertexBuffer_Freeze(vb);
    }
    if (vb->frozen) {
      // Vertices batched earlier must be drawn first to keep the order, and pending render states
      // and programs reach GL only through this flush.
      FlushBatch();
      GLBuffer_Draw(primitive, vb->vertexCount, vb->endedFormatId, texture, vb->glBuffer);
      return true;
    }
    // No GL buffer could be made again: the kept bytes are drawn through the batch.
  }
  const CVertexFormat* format = VertexFormat_Find(vb->endedFormatId);
  if (!format) return false;
  const int32_t stride = format->stride;
  const int32_t count = vb->vertexCount;
  if (stride <= 0 || count <= 0) return true;
  if (count < GetMaxBatchVerts() && (int64_t)count * stride < GetMaxBatchBytes()) {
    CopyToBatch(vb, primitive, texture, 0, count, stride);
    return true;
  }
  // Strips and fans cannot be cut without changing what they draw.
  const int unit = SplitUnit(primitive);
  if (unit == 0) return true;
  int32_t chunk = GetMaxBatchVerts();
  if (GetMaxBatchBytes() / stride < chunk) chunk = GetMaxBatchBytes() / stride;
  // Each piece ends on a whole primitive. With stride 24 and triangles, 16384 becomes 16383, so
  // 30000 vertices go out as 16383 and 13617.
  chunk -= chunk % unit;
  for (int32_t first = 0; first < count; first += chunk) {
    // The batch would join the pieces again into one draw past the limits.
    if (first > 0) FlushBatch();
    CopyToBatch(vb, primitive, texture, first, count - first < chunk ? count - first : chunk, stride);
  }
  return true;
}

void VertexBuffer_ReleaseAllGL() {
  for (int32_t id = 0; id < s_Table.length; ++id)
    if (s_Table.slots[id]) ReleaseGL(s_Table.slots[id]);
}

// Destroys at once, without deferring, so no pointer from VertexBuffer_Get may still be in use.
// Buffers already deleted have left the table and are not freed twice.
void VertexBuffer_FreeAll() {
  for (int32_t id = 0; id < s_Table.length; ++id)
    if (s_Table.slots[id]) Destroy(s_Table.slots[id]);
  MemoryManager::Free(s_Table.slots);
  VertexBufferTable fresh;
  s_Table = fresh;
}
