/*
 * Turns drawn primitives into three flat vertex lists, for triangles, lines and points, and keeps
 * a recorded batch pointing at them. AddPrimitive unrolls its input through Reserve, which grows
 * or shrinks a list's storage. That can move the storage, so the paths that resize or empty a list
 * end in Publish, which copies the pointers and counts into the batch. Recolouring edits the
 * vertices in place and needs no new publishing.
 */
#include "graphics/graphics_recorder.h"

#include <climits>
#include <initializer_list>
#include <cstring>

#include "platform/memory.h"

namespace {

constexpr const char* kWhere = "Files/Graphics_API/GraphicsRecorder";

// Room for k more vertices (count grows by k), or, with k = -1, the array shrunk to the
// count. Answers the first new vertex; null when the list cannot grow that far.
VertexPosNormalColourTex* Reserve(GraphicsRecorderList* list, int k) {
  if (k < 0) {
    if (list->capacity == list->count) return nullptr;
    // An empty list shrinks to a null pointer, not to a block of zero bytes.
    auto* shrunk = list->count > 0 ? (VertexPosNormalColourTex*)MemoryManager::Alloc(
                                         sizeof(VertexPosNormalColourTex) * (uint64_t)list->count, kWhere, __LINE__, false)
                                   : nullptr;
    if (shrunk) memcpy(shrunk, list->vertices, sizeof(VertexPosNormalColourTex) * (size_t)list->count);
    MemoryManager::Free(list->vertices);
    list->vertices = shrunk;
    list->capacity = list->count;
    return nullptr;
  }
  const int64_t needed = (int64_t)list->count + k;
  // The limit keeps the doubling below inside an int: a capacity is doubled only while it is under
  // INT_MAX / 2, so the result still fits.
  if (needed > INT_MAX / 2) return nullptr;
  if (needed > list->capacity) {
    // With a full list of 4 and k = 6, the capacity goes 4, 8, 16 to hold the 10 needed.
    int64_t capacity = list->capacity > 0 ? list->capacity : k;
    while (capacity < needed) capacity *= 2;
    auto* grown = (VertexPosNormalColourTex*)MemoryManager::Alloc(sizeof(VertexPosNormalColourTex) * (uint64_t)capacity,
                                                                  kWhere, __LINE__, false);
    if (list->count > 0) memcpy(grown, list->vertices, sizeof(VertexPosNormalColourTex) * (size_t)list->count);
    MemoryManager::Free(list->vertices);
    list->vertices = grown;
    list->capacity = (int)capacity;
  }
  VertexPosNormalColourTex* at = list->vertices + list->count;
  list->count = (int)needed;
  return at;
}

void Publish(GraphicsRecorder* r) {
  r->batch.triangles = r->triangles.vertices;
  r->batch.triangleCount = r->triangles.count;
  r->batch.lines = r->lines.vertices;
  r->batch.lineCount = r->lines.count;
  r->batch.points = r->points.vertices;
  r->batch.pointCount = r->points.count;
}

void Append(GraphicsRecorderList* list, int n, const VertexPosNormalColourTex* v) {
  if (VertexPosNormalColourTex* out = Reserve(list, n)) memcpy(out, v, sizeof *v * (size_t)n);
}

}  // namespace

void GraphicsRecorder::AddPrimitive(int kind, int n, const VertexPosNormalColourTex* v) {
  if (n <= 0 || !v) return;
  switch (kind) {
    case PRIM_LINE_LIST:
      Append(&lines, n, v);
      break;
    case PRIM_TRIANGLE_LIST:
      Append(&triangles, n, v);
      break;
    case PRIM_LINE_STRIP:
      if (n < 2) break;
      // Inner points are written twice: 4 points give 3 segments, 6 vertices, in the order 0 1, 1
      // 2, 2 3.
      if (VertexPosNormalColourTex* out = Reserve(&lines, 2 * (n - 1)))
        for (int i = 0; i < n - 1; ++i) *out++ = v[i], *out++ = v[i + 1];
      break;
    case PRIM_TRIANGLE_STRIP:
      if (n < 3) break;
      // Odd triangles are reversed so that every triangle keeps the strip's winding.
      if (VertexPosNormalColourTex* out = Reserve(&triangles, 3 * (n - 2)))
        for (int i = 0; i < n - 2; ++i) {
          // 5 vertices give three triangles: 0 1 2, then 3 2 1, then 2 3 4.
          if (i % 2 == 0)
            *out++ = v[i], *out++ = v[i + 1], *out++ = v[i + 2];
          else
            *out++ = v[i + 2], *out++ = v[i + 1], *out++ = v[i];
        }
      break;
    case PRIM_TRIANGLE_FAN:
      if (n < 3) break;
      // The triangles share vertex 0: 5 vertices give 0 1 2, 0 2 3 and 0 3 4.
      if (VertexPosNormalColourTex* out = Reserve(&triangles, 3 * (n - 2)))
        for (int i = 1; i < n - 1; ++i) *out++ = v[0], *out++ = v[i], *out++ = v[i + 1];
      break;
    default:
      Append(&points, n, v);
      break;
  }
  Publish(this);
}

void GraphicsRecorder::SetColour(uint32_t newColour) {
  if (colour & 1) return;
  for (GraphicsRecorderList* list : {&triangles, &lines, &points})
    for (int i = 0; i < list->count; ++i)
      if (list->vertices[i].colour == colour) list->vertices[i].colour = newColour & ~1u;
  RecordedBatch_FreeGL(&batch);
  // Bit 0 is kept here although the vertices lose it, so a new colour with that bit set makes this
  // the last recolouring.
  colour = newColour;
}

void GraphicsRecorder::Compact() {
  for (GraphicsRecorderList* list : {&triangles, &lines, &points}) Reserve(list, -1);
  Publish(this);
}

void GraphicsRecorder_ReleaseBatch(GraphicsRecorder* r) {
  RecordedBatch_FreeGL(&r->batch);
  for (GraphicsRecorderList* list : {&r->triangles, &r->lines, &r->points}) {
    MemoryManager::Free(list->vertices);
    *list = GraphicsRecorderList();
  }
  // Leaves the batch with null pointers and zero counts, in step with the emptied lists.
  Publish(r);
}
