#include "graphics/vertex_batch.h"

#include <bit>
#include <cstring>

#include "graphics/gl/gl_draw.h"
#include "graphics/gl/gl_programs.h"
#include "graphics/gl/gl_stages.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/render_state.h"
#include "graphics/vertex_format.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "value/profiler.h"

namespace {

// Room kept free for the degenerate vertices of a strip join.
constexpr int kJoinMargin = 3;
// What an unknown format's batch is sized with: the widest vertex a format can describe, so
// that a caller writing its own vertices never runs past the room (the batch is not drawn).
constexpr int kUnknownFormatStride = kVertexFormatMaxElements * 16;

VertexBatch s_Batch;

void CopyVertex(int to, int from) {
  int stride = s_Batch.stride;
  memcpy(s_Batch.buffer + (int64_t)to * stride, s_Batch.buffer + (int64_t)from * stride, (size_t)stride);
}

// The degenerate slots before the latest strip repeat the last vertex of the strip before
// and the first of the new one.
void FillJoin() {
  int s = s_Batch.joinStart;
  CopyVertex(s, s - 1);
  if ((s & 1) == 0) {
    CopyVertex(s + 1, s + 2);
  } else {
    CopyVertex(s + 1, s + 3);
    CopyVertex(s + 2, s + 3);
  }
}

int StrideForNewBatch(int key) {
  int stride = Batch_KeyStride(key);
  if (stride > 0) return stride;
  g_pReleaseConsole->Output("Invalid vertex format: 0x%x\n", (unsigned)key);
  return kUnknownFormatStride;
}

bool MustFlush(int primitive, CGLTexture* texture, int key, int n) {
  const VertexBatch& b = s_Batch;
  return primitive != b.primitive || texture != b.texture || key != b.key || primitive == PRIM_LINE_STRIP ||
         primitive == PRIM_TRIANGLE_FAN || (int64_t)b.count + n > b.vertexCapacity - kJoinMargin ||
         g_RenderStateManager.anyDirty || Program_IsPending();
}

}  // namespace

bool Batch_IsFormatKey(int key) { return (key & kVertexFormatIdBit) != 0; }

int Batch_KeyStride(int key) {
  if (key == kKeyPosColour || key == kKeyTexColourPos || key == kKeyPosNormalColourTex) return key;
  if (!Batch_IsFormatKey(key)) return kKeyPosNormalColourTex;
  const CVertexFormat* format = VertexFormat_Find(key);
  return format && format->stride > 0 ? format->stride : 0;
}

void* AllocBatchVerts(int primitive, CGLTexture* texture, int key, int n) {
  VertexBatch& b = s_Batch;
  if (n < 0) n = 0;
  int64_t c = b.count;
  int64_t g = c;
  if (MustFlush(primitive, texture, key, n)) {
    FlushBatch();
    b.primitive = primitive;
    b.texture = texture;
    b.key = key;
    b.stride = StrideForNewBatch(key);
    b.vertexCapacity = (int)(b.byteCapacity / b.stride);
    // A batch flushed for want of room grows to hold its old contents and the request, but
    // never sizes for more than the largest request plus this one. The join margin counts
    // on both sides: without it a steady run of equal requests settles where each one just
    // misses the margin, and draws a quad or two per call.
    g = c + n > b.vertexCapacity - kJoinMargin ? c : 0;
    if (g + n > kMaxBatchVerts) g = 0;
  }
  if (primitive == PRIM_TRIANGLE_STRIP && b.joinStart > 0) FillJoin();
  if (primitive == PRIM_TRIANGLE_STRIP && b.count > 0) {
    b.joinStart = b.count;
    int j = 2 + (b.count & 1);
    b.count += j;
    g += j;
  }
  // A grown batch keeps the join margin free, or the same request would flush it again.
  int64_t needed = (g + n + (g > 0 ? kJoinMargin : 0)) * b.stride;
  if (needed > b.byteCapacity) {
    b.byteCapacity = (int64_t)std::bit_ceil((uint64_t)needed);
    b.buffer = (uint8_t*)MemoryManager::Realloc(b.buffer, (uint64_t)b.byteCapacity, "Files/Graphics/VertexBatch",
                                                __LINE__);
    b.vertexCapacity = (int)(b.byteCapacity / b.stride);
  }
  void* at = b.buffer + (int64_t)b.count * b.stride;
  b.count += n;
  return at;
}

void FlushBatch() {
  ProfileScope profile(PROFILE_STAGE, PROFILE_GRAPHICS_FLUSH);
  VertexBatch& b = s_Batch;
  if (b.primitive != -1) {
    if (b.primitive == PRIM_TRIANGLE_STRIP && b.joinStart > 0) FillJoin();
    BindTexture(b.batchStage, b.texture);
    if (b.count > 0) DrawBatchVerts(b.primitive, b.count, b.buffer, b.key);
    b.primitive = -1;
    b.count = 0;
    b.joinStart = 0;
    ++b.drawCalls;
  }
  g_RenderStateManager.Flush();
  Program_ApplyPending();
}

void FreeBatchVerts(int n) {
  if (n <= 0) return;
  s_Batch.count -= n < s_Batch.count ? n : s_Batch.count;
}

void ResetBatch() {
  s_Batch.primitive = -1;
  s_Batch.count = 0;
  s_Batch.joinStart = 0;
}

int GetMaxBatchVerts() { return kMaxBatchVerts; }
int GetMaxBatchBytes() { return kMaxBatchBytes; }

const VertexBatch& Batch_State() { return s_Batch; }

void Batch_ResetDrawCalls() { s_Batch.drawCalls = 0; }

void Batch_ForgetTexture(const CGLTexture* texture) {
  if (!texture || s_Batch.texture != texture) return;
  FlushBatch();
  s_Batch.texture = nullptr;
}

void Batch_SetStage(int stage) { s_Batch.batchStage = stage; }

void Batch_Free() {
  MemoryManager::Free(s_Batch.buffer);
  VertexBatch fresh;
  s_Batch = fresh;
}
