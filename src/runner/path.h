// Path resources: control points, each with a position and a speed percentage, read as a
// polyline (kind 0) or as a smooth curve (kind 1), open or closed; and the path table.
//
// Invariants:
// - After every change of a control point, the kind, the closed flag or the precision the
//   computed points and their lengths are rebuilt whole; motion and drawing read only the
//   computed points. Only AddPoint rebuilds from the first computed point the new point
//   changes, with the same result, so that a path built point by point costs linear time.
// - A computed point's length is the distance along the computed points from the first one;
//   the path's length is the last point's (0 with fewer than two).
// - A path's index is its table slot; a deleted path leaves its slot empty and the index is
//   never handed out again by Path_Add or Path_Duplicate, which always append.
#pragma once

#include <cstdint>

class CInstance;

struct PathPoint {
  float x;
  float y;
  float speed;  // percentage, 100 = the follower's own speed
};

struct PathCurvePoint {
  float x;
  float y;
  float speed;
  float length;  // along the computed points from the first
};

constexpr int32_t PATH_KIND_STRAIGHT = 0;
constexpr int32_t PATH_KIND_SMOOTH = 1;
constexpr int32_t PATH_PRECISION_MAX = 8;
constexpr int32_t PATH_PRECISION_DEFAULT = 4;

class CPath {
 public:
  CPath() = default;
  ~CPath();
  CPath(const CPath&) = delete;
  CPath& operator=(const CPath&) = delete;

  void Compute();
  void SetKind(int32_t kind);  // anything but 1 is straight
  void SetClosed(bool closed);
  void SetPrecision(int32_t precision);  // clamped to 0..8
  int32_t AddPoint(float x, float y, float speed);  // the new point's index
  void InsertPoint(int32_t index, float x, float y, float speed);  // 0..count
  void ChangePoint(int32_t index, float x, float y, float speed);
  void DeletePoint(int32_t index);
  void Clear();  // no points; kind, closed and precision stay
  void Assign(const CPath& source);
  void Append(const CPath* other);  // a path appended to itself doubles its points
  void Reverse();
  void Mirror();
  void Flip();
  void Rotate(float degrees);
  void Scale(float xscale, float yscale);
  void Shift(float dx, float dy);

  // (0, 0, speed 1) outside 0..count-1.
  PathPoint GetPoint(int32_t index) const;
  // At a fraction of the length, clamped to 0..1; (0, 0, speed 100) without computed points.
  void GetPosition(float position, float* x, float* y, float* speed) const;
  int32_t GetCount() const { return count; }
  int32_t GetKind() const { return kind; }
  bool GetClosed() const { return closed; }
  int32_t GetPrecision() const { return precision; }
  float GetLength() const { return length; }
  int32_t GetCurveCount() const { return curveCount; }
  const PathCurvePoint* GetCurve() const { return curve; }

  // Fills the path from stored values (the loader): precision is clamped as by a script.
  void Load(int32_t kind, bool closed, int32_t precision, const PathPoint* points, int32_t count);

 private:
  int32_t pointCapacity = 0;
  PathPoint* points = nullptr;
  int32_t curveCapacity = 0;
  PathCurvePoint* curve = nullptr;
  int32_t count = 0;
  int32_t kind = PATH_KIND_STRAIGHT;
  bool closed = true;
  int32_t precision = PATH_PRECISION_DEFAULT;
  int32_t curveCount = 0;
  float length = 0.0f;
  // The leading computed points that a control point added at the end leaves as they are.
  int32_t settledCurve = 0;

  void ReservePoints(int32_t needed);
  void AddCurvePoint(float x, float y, float speed);
  // Each keeps the first `kept` computed points, which the control points before the first
  // one (segment) given made; 0, 0 computes the whole path.
  void ComputeStraight(int32_t firstPoint, int32_t kept);
  void ComputeSmooth(int32_t firstSegment, int32_t kept);
  void Subdivide(int32_t depth, PathPoint s, PathPoint b, PathPoint e);
  void ComputeLength(int32_t from);
  void GetCentre(float* cx, float* cy) const;
};

// --- The table ----------------------------------------------------------------------------
void Path_Init();
void Path_FreeAll();
// The PATH chunk; a damaged one (an entry outside the file, points past it, no name) fails
// the load.
bool Path_ReadChunk(const uint8_t* body, uint32_t length, uint8_t* base);
int32_t Path_Count();      // slots
int32_t Path_CountLive();  // occupied slots
bool Path_Exists(int32_t index);
CPath* Path_Get(int32_t index);  // null when none; pinned for the running call (value/args.h)
const char* Path_GetName(int32_t index);  // "<undefined>" when none
int32_t Path_Find(const char* name);  // the first occupied slot of that name, or -1
int32_t Path_Add();
int32_t Path_Duplicate(int32_t index);  // -1 when none
bool Path_Delete(int32_t index);
bool Path_Assign(int32_t dest, int32_t source);  // raises on self-assignment

float Path_GetLength(const CPath* path);  // 0 for none
float Path_GetX(const CPath* path, float position);
float Path_GetY(const CPath* path, float position);
float Path_GetSpeed(const CPath* path, float position);

// --- Instances following paths -------------------------------------------------------------
void CInstance_StartPath(CInstance* instance, int32_t pathIndex, bool relative, int32_t endAction, float speed,
                         float scale, float orientation);
bool CInstance_FollowPath(CInstance* instance);  // true when an end was reached with speed
