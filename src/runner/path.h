// Path resources: point lists with per-point speed factors, looked up by index; positions
// along a path are fractions 0..1 of its length.
//
// Invariants: a path's length is the sum of its segment lengths (the closing segment
// included for a closed path); a path without points has length 0.
#pragma once

#include <cstdint>

struct PathPoint {
  float x;
  float y;
  float speed;  // percentage, 100 = normal
};

class CPath {
 public:
  const char* name = nullptr;  // owned copy
  PathPoint* points = nullptr;  // owned; for a closed path the first point is repeated last
  int32_t count = 0;
  bool closed = false;
  float length = 0.0f;
};

// Makes (or replaces) the straight path at index from count points.
CPath* Path_Define(int32_t index, const char* name, const PathPoint* points, int32_t count, bool closed);
CPath* Path_Get(int32_t index);  // null when none
float Path_GetLength(const CPath* path);
float Path_GetX(const CPath* path, float fraction);
float Path_GetY(const CPath* path, float fraction);
// x, y and the point speed factor at a fraction (speed 100 without points).
void Path_GetPosition(const CPath* path, float fraction, float* x, float* y, float* speed);

int32_t PathTable_Count();
bool PathTable_Has(int32_t index);
const char* PathTable_NameOf(int32_t index);  // "<undefined>" when absent

void Path_FreeAll();
