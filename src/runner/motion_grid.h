// Planning grids: rectangles of cells laid over the room, each free (0) or forbidden (-1),
// searched breadth-first for a route between two points that is written into a path.
//
// Invariants: outside a search every cell reads 0 or -1 (a search marks reached cells with
// their distance, 1 at the start, and clears every mark before it returns). A grid's index
// is its slot in the grid table; a destroyed grid's slot is taken by the next creation.
// Bad indices and cells outside a grid are ignored: reads give -1, searches false.
#pragma once

#include <cstdint>

class CInstance;

class CGrid {
 public:
  int32_t left = 0;
  int32_t top = 0;
  int32_t cellWidth = 1;
  int32_t cellHeight = 1;
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t* cells = nullptr;  // owned; column by column: cell (c, r) is cells[c * rows + r]
  int32_t cellCount = 0;
};

constexpr int32_t kGridCellFree = 0;
constexpr int32_t kGridCellForbidden = -1;

// -1 (no grid) for a cell size of 0 or less, a negative column or row count, or more cells
// than an int32 counts: the cell arithmetic divides by the sizes and indexes in int32.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
void MPGrid_Destroy(int32_t index);
void MPGrid_FreeAll();
int32_t MPGrid_CountExisting();
CGrid* MPGrid_Get(int32_t index);  // null for a bad index or an empty slot; pinned for the call
void MPGrid_ClearAll(int32_t index);
void MPGrid_ClearCell(int32_t index, int32_t column, int32_t row);
void MPGrid_AddCell(int32_t index, int32_t column, int32_t row);
int32_t MPGrid_GetCell(int32_t index, int32_t column, int32_t row);
void MPGrid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MPGrid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Forbids the cells the instance's box covers; without precise, a cell is tested against the
// instance's shape only when its sprite collides as a turned box.
void MPGrid_AddInstance(int32_t index, CInstance* instance, bool precise);
// The route from the start to the goal, written into the path (false and the path untouched
// when there is none): the exact start, the centres of the cells between, the exact goal.
bool MPGrid_Path(int32_t index, int32_t pathIndex, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal,
                 bool allowDiagonal);
// Every cell as a filled rectangle, red when forbidden, else green, through the draw hook.
void MPGrid_Draw(int32_t index);
// The cells (0 or -1) into the ds_grid of the same size; the number of rows. A bad index
// and a size mismatch are runtime errors.
int32_t MPGrid_ToDsGrid(int32_t index, int32_t dsGridIndex);

// What the grids ask of the renderer and the ds_grids; installed by those subsystems at
// start-up. A hook not installed: drawing does nothing, and no ds_grid exists.
struct MotionGridHooks {
  void (*fillRectangle)(uint32_t colour, float x1, float y1, float x2, float y2) = nullptr;
  void* (*dsGridGet)(int32_t index, int32_t* width, int32_t* height) = nullptr;  // null: none
  void (*dsGridSetCell)(void* grid, int32_t x, int32_t y, double value) = nullptr;
};
void MPGrid_SetHooks(const MotionGridHooks& hooks);
const MotionGridHooks& MPGrid_Hooks();

// The route writer the grids and the planners share: the path at pathIndex becomes the
// straight open path through the points.
struct PathPoint;
void MotionRoute_Store(int32_t pathIndex, const PathPoint* points, int32_t count);
