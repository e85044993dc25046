// The buffer built-ins that read or fill a surface or a vertex buffer, and the buffer family's
// registrar, which enters them between the buffer module's own rows. Errors as the buffer
// built-ins raise them (buffer/buffer_builtins.cpp).
#include "graphics/buffer_graphics_builtins.h"

#include "buffer/buffer.h"
#include "buffer/buffer_table.h"
#include "graphics/surface.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "io/buffer_async.h"
#include "platform/memory.h"
#include "value/args.h"
#include "value/builtin_return.h"
#include "value/builtin_table.h"
#include "vm/error.h"

namespace {

using Args = RValue*;

constexpr int32_t kPixelBytes = 4;

// The surface's pixels as RGBA rows, top first, written at the buffer's position.
void WriteSurface(IBuffer* b, int32_t surface) {
  if (!Surface_Exists(surface)) return;
  int32_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
  if (w <= 0 || h <= 0) return;
  uint8_t* pixels = Surface_ReadPixels(surface, 0, 0, w, h);
  if (!pixels) return;
  const int32_t row = w * kPixelBytes;
  for (int32_t y = 0; y < h; ++y) b->WriteRaw(BUFFER_U8, pixels + (int64_t)y * row, row);
  MemoryManager::Free(pixels);
}

// The surface's pixels from the buffer's bytes at offset; nothing unless the buffer holds them all.
void ReadSurface(const IBuffer* b, int32_t surface, int32_t offset) {
  if (!Surface_Exists(surface) || offset < 0) return;
  int32_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
  if (w <= 0 || h <= 0 || (int64_t)b->m_size < (int64_t)w * h * kPixelBytes + offset) return;
  Surface_WritePixels(surface, b->m_data + offset, w, h);
}

// The buffer is checked before the surface, both after every argument is read: reading a
// struct among them runs a script that may delete the buffer.
IBuffer* BufferAndSurface(Args a, const char* builtin, int32_t* surface, int32_t* offset) {
  int32_t id = KXGId(a, 0);
  *surface = KXGId(a, 1);
  if (!Buffer_RangeArg(a, 2, builtin, "offset", offset)) return nullptr;
  IBuffer* b = Buffer_GetChecked(id);
  if (!b) return nullptr;
  if (Surface_Exists(*surface)) return b;
  VM_Error("surface does not exist %d", *surface);
  return nullptr;
}

void F_GetSurface(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t surface, offset;
  IBuffer* b = BufferAndSurface(a, "buffer_get_surface", &surface, &offset);
  if (!b) return;
  b->Seek(BUFFER_SEEK_START, offset);
  WriteSurface(b, surface);
}

void F_SetSurface(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t surface, offset;
  if (IBuffer* b = BufferAndSurface(a, "buffer_set_surface", &surface, &offset)) ReadSurface(b, surface, offset);
}

// The vertex buffer's bytes after the checks every transfer makes first; null (the error
// raised) when one fails. prefix names the built-in in the texts.
struct VertexSource {
  CVertexBuffer* vb;
  int32_t stride;
};

bool CheckVertexSource(int32_t id, const char* prefix, const char* missing, const char* frozen, const char* empty,
                       VertexSource* out) {
  out->vb = VertexBuffer_Get(id);
  if (!out->vb) {
    VM_Error("%s: %s", prefix, missing);
    return false;
  }
  if (out->vb->frozen) {
    VM_Error("%s: %s", prefix, frozen);
    return false;
  }
  if (!out->vb->data || out->vb->vertexCount <= 0 || out->vb->endedFormatId < 0) {
    VM_Error("%s: %s", prefix, empty);
    return false;
  }
  return true;
}

bool CheckVertexRange(const VertexSource& s, const char* prefix, int32_t first, int32_t count) {
  if (count < 1) {
    VM_Error("%s: Specified number of verts invalid.", prefix);
    return false;
  }
  if (first < 0 || first >= s.vb->vertexCount) {
    VM_Error("%s: Specified start vertex out of range.", prefix);
    return false;
  }
  return true;
}

bool FindStride(VertexSource* s, const char* prefix) {
  const CVertexFormat* format = VertexFormat_Find(s->vb->endedFormatId);
  if (!format) {
    VM_Error("%s: vertex format is invalid.", prefix);
    return false;
  }
  s->stride = format->stride;
  return true;
}

// A new buffer of count vertices from first; -1 (the error raised) when it cannot be made.
int32_t BufferFromVertices(const VertexSource& s, int32_t kind, int32_t alignment, int32_t first, int32_t count) {
  int64_t n = (int64_t)count * s.stride;
  int32_t id = n <= kBufferMaxSize ? Buffer_Create((int32_t)n, kind, alignment) : -1;
  IBuffer* b = Buffer_GetByIndex(id);
  if (!b) {
    VM_Error("buffer_create_from_vertex_buffer: Error occurred created buffer");
    return -1;
  }
  IBuffer_CopyFromMemory(b, s.vb->data + (int64_t)first * s.stride, (int32_t)n, 0, (int32_t)n, 0, false, false,
                         false);
  return id;
}

// The first checks of both creating transfers: the source, then the alignment.
bool CheckCreateSource(int32_t id, int32_t alignment, const char* prefix, VertexSource* s) {
  if (!CheckVertexSource(id, prefix, "Specified vertex buffer doesn't exist.",
                         "Can't create buffer from frozen vertex buffer.", "Can't create buffer from empty vertex buffer.",
                         s))
    return false;
  if (alignment >= 1 && alignment <= kBufferMaxAlignment) return true;
  VM_Error("%s: Illegal alignment size", prefix);
  return false;
}

void F_CreateFromVertexBuffer(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  Return_Real(r, -1);
  const char* prefix = "buffer_create_from_vertex_buffer";
  int32_t id = KXGId(a, 0), kind = KXGI32(a, 1), alignment = KXGI32(a, 2);
  VertexSource s;
  if (!CheckCreateSource(id, alignment, prefix, &s)) return;
  if (!FindStride(&s, prefix)) return;
  Return_Real(r, BufferFromVertices(s, kind, alignment, 0, s.vb->vertexCount));
}

void F_CreateFromVertexBufferExt(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  Return_Real(r, -1);
  const char* prefix = "buffer_create_from_vertex_buffer_ext";
  int32_t id = KXGId(a, 0), kind = KXGI32(a, 1), alignment = KXGI32(a, 2);
  int32_t first = KXGIndex32(a, 3), count = KXGIndex32(a, 4);
  VertexSource s;
  if (!CheckCreateSource(id, alignment, prefix, &s)) return;
  if (!CheckVertexRange(s, prefix, first, count) || !FindStride(&s, prefix)) return;
  int32_t m = count < s.vb->vertexCount - first ? count : s.vb->vertexCount - first;
  Return_Real(r, BufferFromVertices(s, kind, alignment, first, m));
}

void F_CopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  const char* prefix = "buffer_copy_from_vertex_buffer";
  int32_t id = KXGId(a, 0), first = KXGIndex32(a, 1), count = KXGIndex32(a, 2);
  int32_t destination = KXGId(a, 3), dstOffset;
  if (!Buffer_RangeArg(a, 4, prefix, "offset", &dstOffset)) return;
  VertexSource s;
  if (!CheckVertexSource(id, prefix, "Illegal Vertex Buffer Index", "Can't copy from frozen vertex buffer.",
                         "Can't copy from empty vertex buffer.", &s))
    return;
  if (!CheckVertexRange(s, prefix, first, count) || !FindStride(&s, prefix)) return;
  IBuffer* dst = Buffer_GetByIndex(destination);
  if (!dst) return VM_Error("%s: Illegal Destination Buffer Index", prefix);
  int32_t m = count < s.vb->vertexCount - first ? count : s.vb->vertexCount - first;
  int64_t total = (int64_t)s.vb->vertexCount * s.stride;
  if (total > kBufferMaxSize) return;
  IBuffer_CopyFromMemory(dst, s.vb->data, (int32_t)total, first * s.stride, m * s.stride, dstOffset, Buffer_MayGrow(dst),
                         dst->m_kind == BUFFER_WRAP, false);
}

}  // namespace

void Buffer_RegisterBuiltins() {
  Buffer_InitLock();
  Buffer_AddFileRows();
  BufferAsync_AddRows();
  Buffer_AddContentRows();
  static const BuiltinRow kRows[] = {
      {"buffer_get_surface", F_GetSurface, 3},
      {"buffer_set_surface", F_SetSurface, 3},
      {"buffer_create_from_vertex_buffer", F_CreateFromVertexBuffer, 3},
      {"buffer_create_from_vertex_buffer_ext", F_CreateFromVertexBufferExt, 5},
      {"buffer_copy_from_vertex_buffer", F_CopyFromVertexBuffer, 5},
  };
  BuiltinTable_AddRows(kRows);
  Buffer_AddCompressionRows();
}
