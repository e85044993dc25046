// Vertex buffers: geometry a game builds itself. A script begins a buffer against a vertex
// format, writes its vertices element by element, ends it, and submits it (copied into the
// vertex batch, long lists split at the batch limits) or freezes it into a GL buffer, which
// is then drawn without a copy.
// - A buffer's id is its slot in the table; a new buffer takes the lowest empty slot, so ids
//   of deleted buffers come back. The table owns its records, their bytes and GL buffers.
// - formatId is set only between begin and end; endedFormatId names the format of the last
//   completed begin..end (-1 from a begin until its end) and is what submit, freeze and the
//   buffer transfers use.
// - data is never shorter than writePos, and never shorter than vertexCount x stride of the
//   ended format. A frozen buffer keeps its bytes, so that a lost GL buffer is made again
//   from the real vertices.
// - Two writer sets exist: the checking one validates every call; the fast one trusts the
//   script but still ignores a write to a missing buffer or outside begin..end.
// Main thread only.
#pragma once

#include <cstdint>

struct CGLTexture;
struct GLVertexBuffer;

struct CVertexBuffer {
  uint8_t* data = nullptr;
  uint32_t capacity = 0;  // bytes of data
  uint32_t writePos = 0;  // start of the next vertex (checking writers) or element (fast ones)
  int32_t elementCounter = 0;  // fast writers: elements written in the current vertex
  int32_t elementsPerVertex = 0;
  int32_t writtenMask = 0;  // checking writers: element bits written in the current vertex
  int32_t vertexCount = 0;  // complete vertices
  bool frozen = false;
  int32_t formatId = -1;
  int32_t endedFormatId = -1;
  // Of the format given to vertex_begin: the fast writers never look the format up, and a
  // format deleted while the buffer is written leaves nothing to dangle.
  int32_t stride = 0;
  GLVertexBuffer* glBuffer = nullptr;  // while frozen
};

// A new buffer with a zero-filled block of bytes; its id.
int32_t VertexBuffer_Create(uint32_t bytes);
// Null for an id that names no buffer; the buffer found is pinned for the running call
// (value/args.h).
CVertexBuffer* VertexBuffer_Get(int32_t id);
// Frees the buffer, its bytes and its GL buffer; false when the id names none.
bool VertexBuffer_Delete(int32_t id);
// Copies the ended vertices into a GL buffer and marks the buffer frozen; a GL buffer that
// cannot be made leaves it unfrozen.
void VertexBuffer_Freeze(CVertexBuffer* vb);
// Draws the buffer: from its GL buffer when frozen (made again when lost), else copied into
// the batch. primitive is one of vertex_batch.h; the caller has checked it. False when the
// ended format of a buffer drawn through the batch is gone.
bool VertexBuffer_Submit(CVertexBuffer* vb, int primitive, CGLTexture* texture);
// Deletes every GL buffer; frozen buffers make theirs again at their next submit.
void VertexBuffer_ReleaseAllGL();
void VertexBuffer_FreeAll();

// Binds the writer, submit and freeze built-ins to the checking routines (true) or the
// fast ones (false).
void VertexBuffer_SelectWriters(bool checked);
// The vertex buffer built-ins, checking routines.
void VertexBuffer_RegisterBuiltins();
