// Paths: the path record with its curve computation, position look-up and transforms; the
// path table and the PATH chunk.
#include "runner/path.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "value/args.h"
#include "value/game_data.h"
#include "vm/error.h"

namespace {

const char* const kClassTag = "Files/Path/Path_Class";
const char* const kMainTag = "Files/Path/Path_Main";

// Arrays grow in steps rather than per point, and by half of what they hold once that is more,
// so that a path built point by point is copied a bounded number of times.
constexpr int32_t kPointGrowth = 6;
constexpr int32_t kCurveGrowth = 11;
constexpr int32_t kTableGrowth = 11;
// A control leg of this squared length or less is not split further (4 units).
constexpr float kSplitLegSquared = 16.0f;
// GetCentre starts its minimum here and its maximum at the negative, so a path without points has
// its centre at (0, 0). The bounds hold only for coordinates within this magnitude.
constexpr float kNoCentreMin = 1e8f;
// Stored point: x, y, speed; an entry's header: name, kind, closed, precision, count.
constexpr uint32_t kStoredPointSize = 12;
constexpr uint32_t kEntryHeaderSize = 20;

PathPoint Mid(const PathPoint& a, const PathPoint& b) {
  return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2};
}

float LegSquared(const PathPoint& a, const PathPoint& b) {
  return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

// The table: paths and their owned names, side by side.
struct PathTable {
  CPath** paths = nullptr;
  char** names = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
PathTable s_Table;

// Never shrinks. The new slots are nulled because Path_ReadChunk raises the count before it fills
// them, so a load that fails part-way leaves slots that Path_Exists and Path_FreeAll can still
// read.
void Table_Grow(int32_t capacity) {
  if (capacity <= s_Table.capacity) return;
  s_Table.paths = (CPath**)MemoryManager::Realloc(s_Table.paths, sizeof(CPath*) * (uint64_t)capacity, kMainTag, __LINE__);
  s_Table.names = (char**)MemoryManager::Realloc(s_Table.names, sizeof(char*) * (uint64_t)capacity, kMainTag, __LINE__);
  for (int32_t i = s_Table.capacity; i < capacity; ++i) s_Table.paths[i] = nullptr, s_Table.names[i] = nullptr;
  s_Table.capacity = capacity;
}

// A new slot at the end holding a new path named after its index.
int32_t Table_Append(int32_t capacity) {
  // The capacity must be at least count + 1, which both callers see to: nothing after this line
  // checks that the new index fits.
  Table_Grow(capacity);
  int32_t index = s_Table.count++;
  char name[32];
  snprintf(name, sizeof name, "__newpath%d", index);
  s_Table.names[index] = String_Duplicate(name);
  s_Table.paths[index] = new CPath;
  return index;
}

}  // namespace

// --------------------------------------------------------------------------- the record

CPath::~CPath() {
  MemoryManager::Free(points);
  MemoryManager::Free(curve);
}

// Reserves spare room beyond what is needed: 1 gives 7 (1 + 6), 20 gives 30 (20 + 10). The count
// is left alone, and pointers into the old array may be stale afterwards.
void CPath::ReservePoints(int32_t needed) {
  if (needed <= pointCapacity) return;
  pointCapacity = needed + (needed / 2 > kPointGrowth ? needed / 2 : kPointGrowth);
  points = (PathPoint*)MemoryManager::Realloc(points, sizeof(PathPoint) * (uint64_t)pointCapacity, kClassTag, __LINE__);
}

void CPath::AddCurvePoint(float x, float y, float speed) {
  if (curveCount >= curveCapacity) {
    curveCapacity = curveCount + (curveCount / 2 > kCurveGrowth ? curveCount / 2 : kCurveGrowth);
    curve = (PathCurvePoint*)MemoryManager::Realloc(curve, sizeof(PathCurvePoint) * (uint64_t)curveCapacity, kClassTag,
                                                   __LINE__);
  }
  curve[curveCount++] = {x, y, speed, 0.0f};
}

void CPath::Compute() {
  if (kind == PATH_KIND_SMOOTH)
    ComputeSmooth(0, 0);
  else
    ComputeStraight(0, 0);
  ComputeLength(0);
}

// The control points in order, and the first once more when closed: an added point changes
// only the closing one.
void CPath::ComputeStraight(int32_t firstPoint, int32_t kept) {
  curveCount = kept;
  for (int32_t i = firstPoint; i < count; ++i) AddCurvePoint(points[i].x, points[i].y, points[i].speed);
  if (closed && count > 0) AddCurvePoint(points[0].x, points[0].y, points[0].speed);
  // Leaves out the closing point, which must move when a point is added: a closed path of 3 points
  // has 4 computed and 3 settled, so a fourth overwrites the old closing point and a new one
  // follows.
  settledCurve = count;
}

// Segment i is the curve controlled by points i, i + 1 and i + 2 (around the end when
// closed). An added point changes an open path from its last point on, and a closed one from
// the segments that reach round to its first points (those from count - 2 on).
void CPath::ComputeSmooth(int32_t firstSegment, int32_t kept) {
  curveCount = kept;
  settledCurve = 0;
  const int32_t n = count;
  if (n < 1) return;
  const int32_t c = closed ? 1 : 0;
  // An open curve starts exactly on its first control point. With kept above 0 that point is
  // already there and must not be added twice.
  if (!closed && kept == 0) AddCurvePoint(points[0].x, points[0].y, points[0].speed);
  // With 5 points an open path has segments 0 to 2; a closed one has 0 to 4, where segment 4 is
  // controlled by points 4, 0 and 1.
  for (int32_t i = firstSegment; i <= n + 2 * c - 3; ++i) {
    const PathPoint& u = points[i % n];
    const PathPoint& v = points[(i + 1) % n];
    const PathPoint& w = points[(i + 2) % n];
    // Neighbouring segments share the midpoint of v and w, so they join without a gap; these
    // midpoints are not themselves added as computed points.
    Subdivide(precision, Mid(u, v), v, Mid(v, w));
    // Segment n - 3 is the last that does not reach round to the start, so what is computed up to
    // here survives an added point. With fewer than 3 points it is never reached and nothing is
    // settled.
    if (closed && i == n - 3) settledCurve = curveCount;
  }
  if (!closed) {
    settledCurve = curveCount;
    AddCurvePoint(points[n - 1].x, points[n - 1].y, points[n - 1].speed);
  } else if (curveCount > 0) {
    // A closed curve without points (precision 0) stays empty: there is no start to repeat.
    AddCurvePoint(curve[0].x, curve[0].y, curve[0].speed);
  }
}

// A quadratic curve from s to e controlled by b, its points added in curve order.
void CPath::Subdivide(int32_t depth, PathPoint s, PathPoint b, PathPoint e) {
  // Depth bounds the recursion: at most 2^depth - 1 points per segment, 15 at precision 4 and 255
  // at 8.
  if (depth == 0) return;
  // The middle of the curve, (s + 2b + e) / 4: with x of 0, 8 and 8 it is (0 + 16 + 8) / 4 = 6.
  // The speed is blended the same way.
  PathPoint m = {((b.x + (s.x + b.x)) + e.x) * 0.25f, ((b.y + (s.y + b.y)) + e.y) * 0.25f,
                 ((b.speed + (s.speed + b.speed)) + e.speed) * 0.25f};
  // First half, middle, second half: this order keeps the computed points in path order, which
  // ComputeLength and GetPosition rely on. Each half is split or not by its own leg.
  if (LegSquared(s, b) > kSplitLegSquared) Subdivide(depth - 1, s, Mid(s, b), m);
  AddCurvePoint(m.x, m.y, m.speed);
  if (LegSquared(b, e) > kSplitLegSquared) Subdivide(depth - 1, m, Mid(b, e), e);
}

// The lengths from computed point `from` on; the ones before it are kept, and the running
// total goes on from them as the whole sum would.
void CPath::ComputeLength(int32_t from) {
  length = 0.0f;
  if (curveCount == 0) return;
  if (from < 1) {
    curve[0].length = 0.0f;
    from = 1;
  }
  if (from > curveCount) from = curveCount;
  // Resuming reads the last kept point's length, which must still hold its earlier result. For (0,
  // 0), (3, 4), (3, 10) the lengths are 0, 5, 11; resuming from 2 starts at 5 and adds 6.
  length = curve[from - 1].length;
  for (int32_t k = from; k < curveCount; ++k) {
    float dx = curve[k].x - curve[k - 1].x, dy = curve[k].y - curve[k - 1].y;
    length += sqrtf(dx * dx + dy * dy);
    curve[k].length = length;
  }
}

void CPath::SetKind(int32_t value) {
  kind = value == PATH_KIND_SMOOTH ? PATH_KIND_SMOOTH : PATH_KIND_STRAIGHT;
  Compute();
}

void CPath::SetClosed(bool value) {
  closed = value;
  Compute();
}

void CPath::SetPrecision(int32_t value) {
  precision = value < 0 ? 0 : (value > PATH_PRECISION_MAX ? PATH_PRECISION_MAX : value);
  Compute();
}

int32_t CPath::AddPoint(float x, float y, float speed) {
  ReservePoints(count + 1);
  points[count++] = {x, y, speed};
  // Read before the rebuild, which overwrites settledCurve, since ComputeLength needs the old
  // value too.
  const int32_t kept = settledCurve;
  // On the fifth point a straight path resumes at point 4, an open curve at segment 2, and a
  // closed one redoes segments 2 to 4. A closed curve of up to 3 points had nothing settled, so it
  // is computed whole.
  if (kind != PATH_KIND_SMOOTH)
    ComputeStraight(count - 1, kept);
  else if (!closed)
    ComputeSmooth(count >= 3 ? count - 3 : 0, kept);
  else if (count > 3)
    ComputeSmooth(count - 3, kept);
  else
    ComputeSmooth(0, 0);
  ComputeLength(kept);
  return count - 1;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed) {
  if (index < 0 || index > count) return;
  ReservePoints(count + 1);
  memmove(points + index + 1, points + index, sizeof(PathPoint) * (size_t)(count - index));
  points[index] = {x, y, speed};
  ++count;
  Compute();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed) {
  if (index < 0 || index >= count) return;
  points[index] = {x, y, speed};
  Compute();
}

void CPath::DeletePoint(int32_t index) {
  if (index < 0 || index >= count) return;
  memmove(points + index, points + index + 1, sizeof(PathPoint) * (size_t)(count - index - 1));
  --count;
  Compute();
}

void CPath::Clear() {
  MemoryManager::Free(points);
  MemoryManager::Free(curve);
  points = nullptr, curve = nullptr;
  // The counts must be zero before Compute, which would otherwise read the freed arrays; with no
  // points it sets the length and settledCurve to 0.
  count = pointCapacity = curveCount = curveCapacity = 0;
  Compute();
}

void CPath::Assign(const CPath& source) {
  // Without this check the points would be freed and then copied from.
  if (&source == this) return;
  kind = source.kind, closed = source.closed, precision = source.precision;
  MemoryManager::Free(points);
  points = nullptr;
  count = pointCapacity = 0;
  if (source.count > 0) {
    pointCapacity = source.count;
    points = (PathPoint*)MemoryManager::Alloc(sizeof(PathPoint) * (uint64_t)pointCapacity, kClassTag, __LINE__, false);
    memcpy(points, source.points, sizeof(PathPoint) * (size_t)source.count);
    count = source.count;
  }
  Compute();
}

void CPath::Append(const CPath* other) {
  if (!other || other->count == 0) return;
  const int32_t added = other->count;  // read before growing: the other may be this path
  ReservePoints(count + added);
  // The other path's array is read only now because, for a path appended to itself, growing may
  // have moved it. Three points then become six, the first three repeated in order.
  memmove(points + count, other->points, sizeof(PathPoint) * (size_t)added);
  count += added;
  Compute();
}

void CPath::Reverse() {
  for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
    PathPoint t = points[i];
    points[i] = points[j];
    points[j] = t;
  }
  Compute();
}

// The middle of the control points' bounding box, not their average and not taken from the curve:
// x of 0, 0 and 10 gives 5.
void CPath::GetCentre(float* cx, float* cy) const {
  float minX = kNoCentreMin, minY = kNoCentreMin, maxX = -kNoCentreMin, maxY = -kNoCentreMin;
  for (int32_t i = 0; i < count; ++i) {
    minX = fminf(minX, points[i].x), maxX = fmaxf(maxX, points[i].x);
    minY = fminf(minY, points[i].y), maxY = fmaxf(maxY, points[i].y);
  }
  *cx = (minX + maxX) / 2, *cy = (minY + maxY) / 2;
}

void CPath::Mirror() {
  float cx, cy;
  GetCentre(&cx, &cy);
  // Reflects x about the centre, 2 * cx - x: with cx 5, an x of 2 becomes 8. y returns to itself
  // apart from rounding.
  for (int32_t i = 0; i < count; ++i) points[i].x = -(points[i].x - cx) + cx, points[i].y = (points[i].y - cy) + cy;
  Compute();
}

void CPath::Flip() {
  float cx, cy;
  GetCentre(&cx, &cy);
  for (int32_t i = 0; i < count; ++i) points[i].x = (points[i].x - cx) + cx, points[i].y = -(points[i].y - cy) + cy;
  Compute();
}

void CPath::Rotate(float degrees) {
  const float a = degrees * 3.1415927f / 180.0f, c = cosf(a), s = sinf(a);
  float cx, cy;
  GetCentre(&cx, &cy);
  for (int32_t i = 0; i < count; ++i) {
    // Both offsets are taken before either coordinate is written, as each result needs both. At 90
    // degrees an offset of (10, 0) becomes (0, -10), a counter-clockwise turn where y grows
    // downwards.
    float x = points[i].x - cx, y = points[i].y - cy;
    points[i].x = (x * c + y * s) + cx;
    points[i].y = (y * c - x * s) + cy;
  }
  Compute();
}

void CPath::Scale(float xscale, float yscale) {
  float cx, cy;
  GetCentre(&cx, &cy);
  for (int32_t i = 0; i < count; ++i) {
    // Centre 5, x 7 and factor 2 give 9. A negative factor also mirrors.
    points[i].x = (points[i].x - cx) * xscale + cx;
    points[i].y = (points[i].y - cy) * yscale + cy;
  }
  Compute();
}

void CPath::Shift(float dx, float dy) {
  for (int32_t i = 0; i < count; ++i) points[i].x += dx, points[i].y += dy;
  Compute();
}

PathPoint CPath::GetPoint(int32_t index) const {
  if (index < 0 || index >= count) return {0.0f, 0.0f, 1.0f};
  return points[index];
}

void CPath::GetPosition(float position, float* x, float* y, float* speed) const {
  *x = 0.0f, *y = 0.0f, *speed = 100.0f;
  if (curveCount == 0) return;
  const PathCurvePoint* p = curve;
  int32_t k = 0;
  // The position test is written as a negation so that NaN also lands on the first point.
  if (curveCount == 1 || length == 0.0f || !(position > 0.0f)) {
    *x = p[0].x, *y = p[0].y, *speed = p[0].speed;
    return;
  }
  if (position >= 1.0f) {
    k = curveCount - 1;
    *x = p[k].x, *y = p[k].y, *speed = p[k].speed;
    return;
  }
  // With lengths 0, 10, 40 and position 0.5 the target is 20: k stops at 1 and t is (20 - 10) /
  // 30, a third of the way from point 1 to point 2. The bound curveCount - 2 keeps k + 1 inside
  // the array.
  const float target = position * length;
  while (k < curveCount - 2 && target >= p[k + 1].length) ++k;
  const float d = p[k + 1].length - p[k].length;
  // Coincident computed points have no distance between them, and the division below would be by
  // zero.
  if (d == 0.0f) {
    *x = p[k].x, *y = p[k].y, *speed = p[k].speed;
    return;
  }
  const float t = (target - p[k].length) / d;
  *x = p[k].x + (p[k + 1].x - p[k].x) * t;
  *y = p[k].y + (p[k + 1].y - p[k].y) * t;
  *speed = p[k].speed + (p[k + 1].speed - p[k].speed) * t;
}

void CPath::Load(int32_t storedKind, bool storedClosed, int32_t storedPrecision, const PathPoint* stored,
                 int32_t storedCount) {
  kind = storedKind == PATH_KIND_SMOOTH ? PATH_KIND_SMOOTH : PATH_KIND_STRAIGHT;
  closed = storedClosed;
  // A stored depth outside 0..8 would let a curve of far-apart points subdivide without end.
  precision = storedPrecision < 0 ? 0 : (storedPrecision > PATH_PRECISION_MAX ? PATH_PRECISION_MAX : storedPrecision);
  count = 0;
  ReservePoints(storedCount);
  if (storedCount > 0) memcpy(points, stored, sizeof(PathPoint) * (size_t)storedCount);
  count = storedCount;
  Compute();
}

// --------------------------------------------------------------------------- the table

void Path_Init() { Path_FreeAll(); }

void Path_FreeAll() {
  for (int32_t i = 0; i < s_Table.count; ++i) {
    // Deleted at once, unlike in Path_Delete, so no pointer from Path_Get may be used after this.
    // Emptied slots hold null, which delete ignores.
    delete s_Table.paths[i];
    MemoryManager::Free(s_Table.names[i]);
  }
  MemoryManager::Free(s_Table.paths);
  MemoryManager::Free(s_Table.names);
  s_Table = PathTable{};
}

bool Path_ReadChunk(const uint8_t* body, uint32_t length, uint8_t*) {
  GameDataTable table;
  if (!GameData_OpenTable(body, length, "PATH", &table)) return false;
  // The old table goes only after the new one has opened, so a chunk refused above leaves the
  // existing paths as they were.
  Path_FreeAll();
  Table_Grow((int32_t)table.count);
  s_Table.count = (int32_t)table.count;
  // Entries lie anywhere in the image: name, kind, closed, precision, point count, points.
  return GameData_ForEachEntry(table, GameDataCursor_Image(0), [](uint32_t i, GameDataCursor entry) {
    // An entry without an offset leaves its slot empty, and the paths after it keep their indices.
    if (entry.at == 0) return true;
    uint32_t w[kEntryHeaderSize / 4];
    if (!GameDataCursor_Fits(entry, entry.at, kEntryHeaderSize) ||
        !GameDataCursor_Words(&entry, w, kEntryHeaderSize / 4, "a path"))
      return GameFile_Fail("path %u lies outside the file", i);
    const char* name = nullptr;
    if (!GameData_String(w[0], &name)) return false;
    if (!name) return GameFile_Fail("path %u has no name", i);
    const uint32_t n = w[4];
    // Checked before anything is allocated, and in 64 bits: 536870912 points of 12 bytes are
    // 6442450944 bytes, which 32 bits cannot hold.
    if (!GameDataCursor_Fits(entry, entry.at, (uint64_t)n * kStoredPointSize))
      return GameFile_Fail("path %u lists %u points past the end of the file", i, n);
    static_assert(sizeof(PathPoint) == kStoredPointSize, "stored points are read as they lie");
    // The image is not aligned for floats: copy the points out before handing them over.
    PathPoint* points = n ? (PathPoint*)MemoryManager::Alloc(sizeof(PathPoint) * (uint64_t)n, kMainTag, __LINE__, false)
                          : nullptr;
    if (n)
      memcpy(points, GameDataCursor_Bytes(&entry, (uint64_t)n * kStoredPointSize, "the points"),
             sizeof(PathPoint) * (size_t)n);
    CPath* path = new CPath;
    path->Load((int32_t)w[1], w[2] != 0, (int32_t)w[3], points, (int32_t)n);
    MemoryManager::Free(points);
    s_Table.paths[i] = path;
    s_Table.names[i] = String_Duplicate(name);
    return true;
  });
}

int32_t Path_Count() { return s_Table.count; }

int32_t Path_CountLive() {
  int32_t n = 0;
  for (int32_t i = 0; i < s_Table.count; ++i) n += s_Table.paths[i] != nullptr;
  return n;
}

bool Path_Exists(int32_t index) { return index >= 0 && index < s_Table.count && s_Table.paths[index]; }
CPath* Path_Get(int32_t index) {
  if (!Path_Exists(index)) return nullptr;
  Builtin_Pin(s_Table.paths[index]);
  return s_Table.paths[index];
}

const char* Path_GetName(int32_t index) {
  if (!Path_Exists(index)) return "<undefined>";
  return s_Table.names[index] ? s_Table.names[index] : "";
}

int32_t Path_Find(const char* name) {
  if (!name) return -1;
  // The comparison is case-sensitive. A slot that Path_Assign refilled after a deletion has no
  // name and is not found.
  for (int32_t i = 0; i < s_Table.count; ++i)
    if (s_Table.paths[i] && s_Table.names[i] && strcmp(s_Table.names[i], name) == 0) return i;
  return -1;
}

int32_t Path_Add() {
  int32_t capacity = s_Table.capacity;
  // Grows by half, or by 11 when half is too little: capacity 0 becomes 11, then 16, then 24.
  if (s_Table.count >= s_Table.capacity) {
    capacity = s_Table.capacity * 3 / 2;
    if (capacity <= s_Table.count) capacity = s_Table.count + kTableGrowth;
  }
  return Table_Append(capacity);
}

int32_t Path_Duplicate(int32_t index) {
  const CPath* source = Path_Get(index);
  if (!source) return -1;
  // The copy gets a generated name, such as __newpath5 in slot 5, not the source's. A full table
  // grows by just one slot here.
  int32_t copy = Table_Append(s_Table.count + 1);
  s_Table.paths[copy]->Assign(*s_Table.paths[index]);
  return copy;
}

bool Path_Delete(int32_t index) {
  if (!Path_Exists(index)) return false;
  Builtin_DeferDelete(s_Table.paths[index]);  // a built-in may still hold it
  MemoryManager::Free(s_Table.names[index]);
  s_Table.paths[index] = nullptr, s_Table.names[index] = nullptr;
  return true;
}

bool Path_Assign(int32_t dest, int32_t source) {
  if (!Path_Exists(source) || dest < 0 || dest >= s_Table.count) return false;
  if (dest == source) {
    VM_Error("ERROR: Can not assign a path to itself!");
    return false;
  }
  // An emptied destination gets a new path but no name, so Path_GetName answers an empty string
  // for it. An occupied one is changed in place, and pointers to it stay valid.
  if (!s_Table.paths[dest]) s_Table.paths[dest] = new CPath;
  s_Table.paths[dest]->Assign(*s_Table.paths[source]);
  return true;
}

float Path_GetLength(const CPath* path) { return path ? path->GetLength() : 0.0f; }

namespace {
PathPoint PositionOf(const CPath* path, float position) {
  PathPoint p = {0.0f, 0.0f, 100.0f};
  if (path) path->GetPosition(position, &p.x, &p.y, &p.speed);
  return p;
}
}  // namespace

// Each of these searches the curve afresh; GetPosition gives all three values in one search.
float Path_GetX(const CPath* path, float position) { return PositionOf(path, position).x; }
float Path_GetY(const CPath* path, float position) { return PositionOf(path, position).y; }
float Path_GetSpeed(const CPath* path, float position) { return PositionOf(path, position).speed; }
