// A vertex buffer frozen into a GL buffer object, and its draw. The record is owned by the
// vertex buffer that froze it.
#pragma once

#include <cstdint>

struct CGLTexture;

struct GLVertexBuffer {
  int flags = 0;  // bit 1: updated often
  uint32_t* name = nullptr;  // boxed GL buffer name, null when none
  int key = 0;
  int stride = 0;
  int vertexCount = 0;
};

constexpr int kGLBufferUpdatedOften = 2;

bool GLBuffer_IsSupported();
// Stores the key (an unknown format is logged and taken as stride 1), the count and the
// flags, and makes a new GL buffer name in place of one the record had.
bool GLBuffer_Create(GLVertexBuffer* record, int key, int vertexCount, int flags);
void GLBuffer_Upload(GLVertexBuffer* record, const void* data, int64_t bytes);
void GLBuffer_Delete(GLVertexBuffer* record);
bool GLBuffer_IsValid(const GLVertexBuffer* record);
// Draws the batch first, then count vertices (at most the buffer's) from the GL buffer.
void GLBuffer_Draw(int primitive, int count, int key, CGLTexture* texture, const GLVertexBuffer* record);
