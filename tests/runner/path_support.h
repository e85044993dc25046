// A straight open path of the given points at a table index (slots are added up to it).
#pragma once

#include "runner/path.h"

inline CPath* Test_DefinePath(int32_t index, const PathPoint* points, int32_t count) {
  while (Path_Count() <= index) Path_Add();
  CPath* path = Path_Get(index);
  path->Clear();
  path->SetKind(PATH_KIND_STRAIGHT);
  path->SetClosed(false);
  for (int32_t i = 0; i < count; ++i) path->AddPoint(points[i].x, points[i].y, points[i].speed);
  return path;
}
