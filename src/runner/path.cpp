// Path table and straight-line path geometry.
#include "runner/path.h"

#include <cmath>

#include "platform/memory.h"
#include "platform/strings.h"

namespace {

CPath** s_Paths = nullptr;
int32_t s_Count = 0;

void Path_Delete(CPath* path) {
  if (!path) return;
  MemoryManager::Free((void*)path->name);
  MemoryManager::Free(path->points);
  delete path;
}

float SegmentLength(const PathPoint& a, const PathPoint& b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  return sqrtf(dx * dx + dy * dy);
}

}  // namespace

CPath* Path_Define(int32_t index, const char* name, const PathPoint* points, int32_t count, bool closed) {
  if (index < 0) return nullptr;
  if (index >= s_Count) {
    s_Paths = (CPath**)MemoryManager::Realloc(s_Paths, sizeof(CPath*) * (uint64_t)(index + 1), "Files/Path/Path_Class",
                                              __LINE__);
    for (int32_t i = s_Count; i <= index; ++i) s_Paths[i] = nullptr;
    s_Count = index + 1;
  }
  Path_Delete(s_Paths[index]);
  CPath* path = new CPath;
  path->name = String_Duplicate(name ? name : "");
  path->closed = closed;
  if (count < 0) count = 0;
  int32_t stored = count + ((closed && count > 0) ? 1 : 0);
  if (stored > 0) {
    path->points = (PathPoint*)MemoryManager::Alloc(sizeof(PathPoint) * (uint64_t)stored, "Files/Path/Path_Class",
                                                   __LINE__, true);
    for (int32_t i = 0; i < count; ++i) path->points[i] = points[i];
    if (stored > count) path->points[count] = points[0];
  }
  path->count = stored;
  for (int32_t i = 1; i < stored; ++i) path->length += SegmentLength(path->points[i - 1], path->points[i]);
  s_Paths[index] = path;
  return path;
}

CPath* Path_Get(int32_t index) { return (index >= 0 && index < s_Count) ? s_Paths[index] : nullptr; }

float Path_GetLength(const CPath* path) { return path ? path->length : 0.0f; }

void Path_GetPosition(const CPath* path, float fraction, float* x, float* y, float* speed) {
  *x = *y = 0.0f;
  *speed = 100.0f;
  if (!path || path->count == 0) return;
  const PathPoint* p = path->points;
  if (path->count == 1 || path->length <= 0.0f || !(fraction > 0.0f)) {
    *x = p[0].x, *y = p[0].y, *speed = p[0].speed;
    return;
  }
  float remaining = fraction * path->length;
  for (int32_t i = 1; i < path->count; ++i) {
    float segment = SegmentLength(p[i - 1], p[i]);
    if (remaining <= segment && segment > 0.0f) {
      float t = remaining / segment;
      *x = p[i - 1].x + (p[i].x - p[i - 1].x) * t;
      *y = p[i - 1].y + (p[i].y - p[i - 1].y) * t;
      *speed = p[i - 1].speed + (p[i].speed - p[i - 1].speed) * t;
      return;
    }
    remaining -= segment;
  }
  const PathPoint& last = p[path->count - 1];
  *x = last.x, *y = last.y, *speed = last.speed;
}

float Path_GetX(const CPath* path, float fraction) {
  float x, y, s;
  Path_GetPosition(path, fraction, &x, &y, &s);
  return x;
}

float Path_GetY(const CPath* path, float fraction) {
  float x, y, s;
  Path_GetPosition(path, fraction, &x, &y, &s);
  return y;
}

int32_t PathTable_Count() { return s_Count; }
bool PathTable_Has(int32_t index) { return Path_Get(index) != nullptr; }
const char* PathTable_NameOf(int32_t index) {
  CPath* path = Path_Get(index);
  return path ? path->name : "<undefined>";
}

void Path_FreeAll() {
  for (int32_t i = 0; i < s_Count; ++i) Path_Delete(s_Paths[i]);
  MemoryManager::Free(s_Paths);
  s_Paths = nullptr;
  s_Count = 0;
}
