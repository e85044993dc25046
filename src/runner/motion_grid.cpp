// Planning grids: the grid table, the shared search queue and the breadth-first search.
#include "runner/motion_grid.h"

#include <algorithm>
#include <string>
#include <vector>

#include "instance/instance.h"
#include "platform/memory.h"
#include "runner/path.h"
#include "value/args.h"
#include "vm/error.h"

namespace {

constexpr const char* kGridTag = "Files/Motion/Motion_Grid";
// Given to every point of a route, so the stored path has one uniform speed.
constexpr float kRouteSpeed = 100.0f;
constexpr uint32_t kColourForbidden = 255;  // red
// Red is the lowest byte and green the next: 128 * 256 = 32768.
constexpr uint32_t kColourFree = 32768;     // green 128

// A slot's position is the index scripts hold, so a destroyed grid leaves a null in place; erasing
// it would shift the indices of the grids after it.
struct GridTable {
  std::vector<CGrid*> slots;
  MotionGridHooks hooks;
};
GridTable s_Grids;

// The search queue all grids share, kept between searches so that a search allocates nothing
// once it has seen a grid as large. Every cell is queued at most once, so it never wraps.
std::vector<int32_t> s_Queue;

// Null is accepted because MPGrid_FreeAll passes empty slots too. The cells come from
// MemoryManager and must go back to it before the grid that points to them is deleted.
void FreeGrid(CGrid* grid) {
  if (!grid) return;
  MemoryManager::Free(grid->cells);
  delete grid;
}

// Both axes need the check, since a bad row can still give a valid index: with 10 rows, (2, 10)
// would land on 30, which is cell (3, 0).
bool InGrid(const CGrid* g, int32_t column, int32_t row) {
  return column >= 0 && column < g->columns && row >= 0 && row < g->rows;
}

void SetCell(int32_t index, int32_t column, int32_t row, int32_t value) {
  CGrid* g = MPGrid_Get(index);
  if (g && InGrid(g, column, row)) g->cells[column * g->rows + row] = value;
}

// Column and row of a room point, truncated toward zero (64 bits: the difference of two
// int32 may not fit in one).
int64_t ColumnOf(const CGrid* g, int64_t x) { return (x - g->left) / g->cellWidth; }
// Truncation puts a point less than one cell above the grid into row 0: with top 0 and a cell
// height of 16, -5 gives 0 and -16 gives -1. FreeCellAt therefore tests the sign before it
// divides.
int64_t RowOf(const CGrid* g, int64_t y) { return (y - g->top) / g->cellHeight; }

void FillRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
  CGrid* g = MPGrid_Get(index);
  if (!g) return;
  // Corners are sorted, turned into cells and clipped. With left 0, cells 32 wide and 10 columns,
  // x from 400 to 40 fills columns 1 to 9, as 400 / 32 = 12 is cut to 9. A rectangle beyond the
  // right edge gives c0 above c1, and the loop does not run.
  int64_t c0 = std::max<int64_t>(0, ColumnOf(g, std::min(x1, x2)));
  int64_t c1 = std::min<int64_t>(g->columns - 1, ColumnOf(g, std::max(x1, x2)));
  int64_t r0 = std::max<int64_t>(0, RowOf(g, std::min(y1, y2)));
  int64_t r1 = std::min<int64_t>(g->rows - 1, RowOf(g, std::max(y1, y2)));
  for (int64_t c = c0; c <= c1; ++c)
    for (int64_t r = r0; r <= r1; ++r) g->cells[c * g->rows + r] = value;
}

// The cell index of a room point that lies on a free cell of the grid, else -1.
int32_t FreeCellAt(const CGrid* g, int32_t x, int32_t y) {
  int64_t dx = (int64_t)x - g->left, dy = (int64_t)y - g->top;
  // The far edges are exclusive, so a grid of 10 columns of 32 from 0 accepts x up to 319. Passing
  // this test also keeps the index below within int32.
  if (dx < 0 || dy < 0 || dx >= (int64_t)g->cellWidth * g->columns || dy >= (int64_t)g->cellHeight * g->rows)
    return -1;
  // With left and top 0, cells of 32 by 32 and 10 rows, the point (70, 40) is in column 2, row 1,
  // which is cell 21.
  int32_t cell = (int32_t)(dx / g->cellWidth) * g->rows + (int32_t)(dy / g->cellHeight);
  return g->cells[cell] < 0 ? -1 : cell;
}

// Neighbour order of the walk back: L, R, U, D, then the diagonals.
enum { kL, kR, kU, kD, kDL, kDR, kUL, kUR, kNeighbours };
// Read together with kDr by the same k; rows grow downward, so kDL is column -1, row +1. The
// straight steps must stay before kDL, which is where the walk stops when diagonals are off.
constexpr int32_t kDc[kNeighbours] = {-1, 1, 0, 0, -1, 1, -1, 1};
constexpr int32_t kDr[kNeighbours] = {0, 0, -1, 1, 1, 1, -1, -1};

// Breadth-first from start until goal; reached cells hold their distance + 1. Cells are
// visited L, R, U, D, then DL, UL, DR, UR; a diagonal only between two open sides.
bool Search(CGrid* g, int32_t start, int32_t goal, bool diagonal) {
  int32_t* cells = g->cells;
  const int32_t rows = g->rows, columns = g->columns;
  // The queue only grows, and one entry per cell is enough because a cell is marked as it is
  // queued.
  if (s_Queue.size() < (size_t)g->cellCount) s_Queue.resize((size_t)g->cellCount);
  int32_t* queue = s_Queue.data();
  int32_t head = 0, tail = 0;
  // The start is marked 1 and not 0, as 0 means free and it would be queued again.
  cells[start] = 1;
  queue[tail++] = start;
  while (head < tail) {
    int32_t cell = queue[head++];
    // The goal already holds its mark when it leaves the queue, so the walk back can begin from
    // it. Equal start and goal succeed at once.
    if (cell == goal) return true;
    int32_t c = cell / rows, r = cell - c * rows, next = cells[cell] + 1;
    auto open = [cells](int32_t n) { return cells[n] == kGridCellFree; };
    auto visit = [&](int32_t n) {
      // Marking here, not when the cell is taken out, keeps a second neighbour from queueing it
      // again.
      cells[n] = next;
      queue[tail++] = n;
    };
    // Sides are judged before any is visited.
    const bool left = c > 0 && open(cell - rows), right = c < columns - 1 && open(cell + rows);
    // Visiting a side marks it and it is no longer open, so judging later would rule out every
    // diagonal. For the same reason a side already reached from an earlier cell closes its
    // diagonals.
    const bool up = r > 0 && open(cell - 1), down = r < rows - 1 && open(cell + 1);
    if (left) visit(cell - rows);
    if (right) visit(cell + rows);
    if (up) visit(cell - 1);
    if (down) visit(cell + 1);
    if (!diagonal) continue;
    // Minus rows is one column left and plus 1 one row down. The bounds need no new test, because
    // down and left were only true inside the grid.
    if (down && left && open(cell - rows + 1)) visit(cell - rows + 1);
    if (up && left && open(cell - rows - 1)) visit(cell - rows - 1);
    if (down && right && open(cell + rows + 1)) visit(cell + rows + 1);
    if (up && right && open(cell + rows - 1)) visit(cell + rows - 1);
  }
  // The queue ran dry, so the goal cannot be reached. The marks remain for the caller to clear.
  return false;
}

// From the goal back to the start through cells one step nearer each time.
void WriteRoute(const CGrid* g, int32_t pathIndex, int32_t start, int32_t goal, bool diagonal, int32_t xStart,
                int32_t yStart, int32_t xGoal, int32_t yGoal) {
  std::vector<PathPoint> points;
  // Points are collected from the goal backwards and reversed at the end.
  points.push_back({(float)xGoal, (float)yGoal, kRouteSpeed});
  const int32_t rows = g->rows;
  int32_t cell = goal;
  while (cell != start) {
    // Each step looks for a mark one lower. A goal marked 4 passes cells marked 3 and 2 and stops
    // at the start's 1, giving four points: goal, two centres, start.
    int32_t c = cell / rows, r = cell % rows, want = g->cells[cell] - 1, found = -1;
    // Straight neighbours are tried first, so a diagonal is taken only when no straight one fits.
    for (int k = 0; k < (diagonal ? kNeighbours : kDL) && found < 0; ++k) {
      int32_t nc = c + kDc[k], nr = r + kDr[k];
      if (InGrid(g, nc, nr) && g->cells[nc * rows + nr] == want) found = nc * rows + nr;
    }
    if (found < 0) break;  // unreachable: the search gives every reached cell such a neighbour
    cell = found;
    // The start cell's centre is left out, because the exact start point is added after the loop.
    if (cell == start) break;
    int32_t fc = cell / rows, fr = cell % rows;
    points.push_back({(float)(g->left + fc * g->cellWidth + g->cellWidth / 2),
                      (float)(g->top + fr * g->cellHeight + g->cellHeight / 2), kRouteSpeed});
  }
  points.push_back({(float)xStart, (float)yStart, kRouteSpeed});
  std::reverse(points.begin(), points.end());
  MotionRoute_Store(pathIndex, points.data(), (int32_t)points.size());
}

}  // namespace

int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight) {
  if (cellWidth <= 0 || cellHeight <= 0 || columns < 0 || rows < 0) return -1;
  int64_t count = (int64_t)columns * rows;
  if (count > INT32_MAX) return -1;
  CGrid* g = new CGrid;
  g->left = left, g->top = top, g->columns = columns, g->rows = rows;
  g->cellWidth = cellWidth, g->cellHeight = cellHeight, g->cellCount = (int32_t)count;
  g->cells = (int32_t*)MemoryManager::Alloc(sizeof(int32_t) * (uint64_t)count, kGridTag, __LINE__, true);
  auto& slots = s_Grids.slots;
  // The lowest empty slot is reused: with grids 0, 1 and 2 and grid 1 destroyed, the next creation
  // returns 1.
  auto empty = std::find(slots.begin(), slots.end(), nullptr);
  if (empty != slots.end()) {
    *empty = g;
    return (int32_t)(empty - slots.begin());
  }
  slots.push_back(g);
  return (int32_t)slots.size() - 1;
}

CGrid* MPGrid_Get(int32_t index) {
  if (index < 0 || (size_t)index >= s_Grids.slots.size() || !s_Grids.slots[index]) return nullptr;
  // The pin pairs with the deferred free in MPGrid_Destroy: a built-in that looked the grid up can
  // go on using it after a destroy.
  Builtin_Pin(s_Grids.slots[index]);
  return s_Grids.slots[index];
}

void MPGrid_Destroy(int32_t index) {
  if (index < 0 || (size_t)index >= s_Grids.slots.size() || !s_Grids.slots[index]) return;
  Builtin_DeferFree(s_Grids.slots[index], [](void* p) { FreeGrid((CGrid*)p); });  // a built-in may still hold it
  // The index stops working at once, though the memory may live on, and a script that keeps it may
  // later reach a newer grid in the same slot.
  s_Grids.slots[index] = nullptr;
}

void MPGrid_FreeAll() {
  // Frees at once without deferring, so no built-in may be holding a grid here. The hooks stay
  // installed.
  for (CGrid* g : s_Grids.slots) FreeGrid(g);
  s_Grids.slots = {};
}

int32_t MPGrid_CountExisting() {
  return (int32_t)std::count_if(s_Grids.slots.begin(), s_Grids.slots.end(), [](CGrid* g) { return g != nullptr; });
}

void MPGrid_ClearAll(int32_t index) {
  if (CGrid* g = MPGrid_Get(index)) std::fill(g->cells, g->cells + g->cellCount, kGridCellFree);
}

void MPGrid_ClearCell(int32_t index, int32_t column, int32_t row) { SetCell(index, column, row, kGridCellFree); }
void MPGrid_AddCell(int32_t index, int32_t column, int32_t row) { SetCell(index, column, row, kGridCellForbidden); }

int32_t MPGrid_GetCell(int32_t index, int32_t column, int32_t row) {
  CGrid* g = MPGrid_Get(index);
  return (g && InGrid(g, column, row)) ? g->cells[column * g->rows + row] : kGridCellForbidden;
}

void MPGrid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  FillRectangle(index, x1, y1, x2, y2, kGridCellFree);
}

void MPGrid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  FillRectangle(index, x1, y1, x2, y2, kGridCellForbidden);
}

void MPGrid_AddInstance(int32_t index, CInstance* instance, bool precise) {
  CGrid* g = MPGrid_Get(index);
  if (!g || !instance) return;
  if (instance->flags & INSTFLAG_BBOX_DIRTY) CInstance_UpdateBBox(instance, true);
  const InstanceBBox& b = instance->bbox;
  int64_t c0 = std::max<int64_t>(0, ColumnOf(g, b.left)), c1 = std::min<int64_t>(ColumnOf(g, b.right), g->columns - 1);
  int64_t r0 = std::max<int64_t>(0, RowOf(g, b.top)), r1 = std::min<int64_t>(RowOf(g, b.bottom), g->rows - 1);
  // Without precise, only a sprite that collides as a turned box is tested against the cells;
  // any other shape forbids every cell its box covers.
  bool outright = !precise && (instance->maskIndex >= 0 || CInstance_CollisionFrameCount(instance) == 0);
  for (int64_t c = c0; c <= c1; ++c)
    for (int64_t r = r0; r <= r1; ++r) {
      int32_t& cell = g->cells[c * g->rows + r];
      if (outright) {
        cell = kGridCellForbidden;
        continue;
      }
      // A forbidden cell needs no shape test; the instance can only add forbidden cells, never
      // free one.
      if (cell == kGridCellForbidden) continue;
      float x1 = (float)(g->left + c * g->cellWidth), y1 = (float)(g->top + r * g->cellHeight);
      // The far edges are the cell's last pixel: with left 0 and a width of 32, column 1 spans 32
      // to 63, so a shape starting at 64 is tested against the next cell.
      float x2 = (float)(g->left + (c + 1) * g->cellWidth - 1), y2 = (float)(g->top + (r + 1) * g->cellHeight - 1);
      if (CInstance_CollideRectangle(instance, precise, x1, y1, x2, y2)) cell = kGridCellForbidden;
    }
}

bool MPGrid_Path(int32_t index, int32_t pathIndex, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal,
                 bool allowDiagonal) {
  CGrid* g = MPGrid_Get(index);
  if (!g || !Path_Get(pathIndex)) return false;
  int32_t start = FreeCellAt(g, xStart, yStart), goal = FreeCellAt(g, xGoal, yGoal);
  if (start < 0 || goal < 0) return false;
  bool found = Search(g, start, goal, allowDiagonal);
  // Has to run before the clearing below, as the route is read from the marks.
  if (found) WriteRoute(g, pathIndex, start, goal, allowDiagonal, xStart, yStart, xGoal, yGoal);
  // Runs after a failed search too, since leftover marks would block the next one. Forbidden cells
  // are negative and stay.
  for (int32_t k = 0; k < g->cellCount; ++k)
    if (g->cells[k] > 0) g->cells[k] = kGridCellFree;
  return found;
}

void MPGrid_Draw(int32_t index) {
  CGrid* g = MPGrid_Get(index);
  if (!g || !s_Grids.hooks.fillRectangle) return;
  for (int32_t c = 0; c < g->columns; ++c)
    for (int32_t r = 0; r < g->rows; ++r) {
      float x1 = (float)((int64_t)g->left + (int64_t)c * g->cellWidth);
      float y1 = (float)((int64_t)g->top + (int64_t)r * g->cellHeight);
      uint32_t colour = g->cells[c * g->rows + r] < 0 ? kColourForbidden : kColourFree;
      // The far edge is the next cell's near edge, so the rectangles join without gaps.
      s_Grids.hooks.fillRectangle(colour, x1, y1, x1 + (float)g->cellWidth, y1 + (float)g->cellHeight);
    }
}

int32_t MPGrid_ToDsGrid(int32_t index, int32_t dsGridIndex) {
  CGrid* g = MPGrid_Get(index);
  int32_t width = 0, height = 0;
  void* ds = (g && s_Grids.hooks.dsGridGet) ? s_Grids.hooks.dsGridGet(dsGridIndex, &width, &height) : nullptr;
  // A bad grid index also leaves ds null, so g is known to be valid from here on.
  if (!ds) {
    VM_Error("Invalid source or destination grid");
    return 0;
  }
  if (width != g->columns || height != g->rows) {
    VM_Error("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    return 0;
  }
  // Columns map to the ds_grid's x and rows to its y, matching the size test above.
  for (int32_t r = 0; r < g->rows; ++r)
    for (int32_t c = 0; c < g->columns; ++c) s_Grids.hooks.dsGridSetCell(ds, c, r, g->cells[c * g->rows + r]);
  return g->rows;
}

// Replaces the whole set, so a caller installing one hook has to start from a copy of
// MPGrid_Hooks, or it resets the others.
void MPGrid_SetHooks(const MotionGridHooks& hooks) { s_Grids.hooks = hooks; }
const MotionGridHooks& MPGrid_Hooks() { return s_Grids.hooks; }

void MotionRoute_Store(int32_t pathIndex, const PathPoint* points, int32_t count) {
  CPath* path = Path_Get(pathIndex);
  // The old points are replaced while the path keeps its own precision; a missing path is ignored.
  if (path) path->Load(PATH_KIND_STRAIGHT, false, path->GetPrecision(), points, count);
}
