/*
 * Keeps vertices in a GL buffer object and draws them through the same path as the batch. A record
 * takes data or draws only after GLBuffer_Create; once deleted its name is null, and uploads and
 * draws return at once. Upload and draw unbind the buffer before returning, because a bound buffer
 * would make GL read a later draw's memory address as an offset.
 */
#include "graphics/gl/gl_buffer.h"

#include "graphics/gl/gl_draw.h"
#include "graphics/gl/gl_functions.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/vertex_batch.h"
#include "platform/console.h"
#include "platform/memory.h"

bool GLBuffer_IsSupported() { return true; }

bool GLBuffer_Create(GLVertexBuffer* record, int key, int vertexCount, int flags) {
  record->key = key;
  record->stride = Batch_KeyStride(key);
  if (record->stride == 0) {
    g_pReleaseConsole->Output("Invalid vertex format: 0x%x\n", (unsigned)key);
    record->stride = 1;
  }
  record->vertexCount = vertexCount;
  record->flags = flags;
  // The record must come in with a null name or one made here, since any other pointer would be
  // freed as a buffer name.
  GLBuffer_Delete(record);
  record->name = (uint32_t*)MemoryManager::Alloc(sizeof(uint32_t), "Files/Graphics/VertexBuffer", __LINE__, true);
  g_GL.GenBuffers(1, record->name);
  return true;
}

void GLBuffer_Upload(GLVertexBuffer* record, const void* data, int64_t bytes) {
  if (!record->name) return;
  g_GL.BindBuffer(GL_ARRAY_BUFFER, *record->name);
  g_GL.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, data,
                  record->flags & kGLBufferUpdatedOften ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  g_GL.BindBuffer(GL_ARRAY_BUFFER, 0);
}

void GLBuffer_Delete(GLVertexBuffer* record) {
  if (!record->name) return;
  g_GL.DeleteBuffers(1, record->name);
  MemoryManager::Free(record->name);
  record->name = nullptr;
}

bool GLBuffer_IsValid(const GLVertexBuffer* record) { return record->name != nullptr; }

void GLBuffer_Draw(int primitive, int count, int key, CGLTexture* texture, const GLVertexBuffer* record) {
  if (count <= 0 || !record || !record->name) return;
  // GL would read past the buffer's end.
  if (count > record->vertexCount) count = record->vertexCount;
  // Vertices already batched were submitted earlier, so they must be drawn before these.
  FlushBatch();
  BindTexture(Batch_State().batchStage, texture);
  g_GL.BindBuffer(GL_ARRAY_BUFFER, *record->name);
  // With the buffer bound, the null base makes each attribute pointer a byte offset into it.
  DrawBatchVerts(primitive, count, nullptr, key);
  g_GL.BindBuffer(GL_ARRAY_BUFFER, 0);
}
