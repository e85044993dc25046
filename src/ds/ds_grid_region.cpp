// Grid regions, disks and aggregates: the cell operation, the rectangle and disk rules, the
// grid-to-grid copy, sums, means, extremes and searches, and their built-ins.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ds/ds_grid.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/variables.h"

namespace {

// An inclusive range of columns or rows; empty when first > last.
struct Span {
  int32_t first, last;
};

Span ClipCorners(int32_t a, int32_t b, int32_t size) {
  return {std::max(std::min(a, b), 0), std::min(std::max(a, b), size - 1)};
}

// floor(centre - r) .. ceil(centre + r), clipped to the grid as doubles so that no bound
// outside an int32 is ever converted; NaN gives the whole range (its cells then fail the
// distance test).
Span ClipDisk(double centre, double r, int32_t size) {
  double first = std::floor(centre - r), last = std::ceil(centre + r);
  if (!(first >= 0)) first = 0;
  if (!(last <= size - 1.0)) last = size - 1.0;
  if (first > last) return {1, 0};
  return {(int32_t)first, (int32_t)last};
}

// The proxy as the holder of every object stored while it lives.
class OwnerScope {
 public:
  explicit OwnerScope(DS_GCProxy* proxy) : m_pushed(proxy != nullptr) {
    if (m_pushed) OwnerStack_Push(proxy);
  }
  ~OwnerScope() {
    if (m_pushed) OwnerStack_Pop(1);
  }
  OwnerScope(const OwnerScope&) = delete;
  OwnerScope& operator=(const OwnerScope&) = delete;

 private:
  bool m_pushed;
};

using GridHeld = CDsHeld<CDS_Grid>;

// A copy of a value that is released on every way out.
struct HeldCopy {
  RValue v;
  explicit HeldCopy(const RValue* from) { RValue_CopyShared(&v, from); }
  ~HeldCopy() { RValue_Release(&v); }
  HeldCopy(const HeldCopy&) = delete;
  HeldCopy& operator=(const HeldCopy&) = delete;
};

// The cell operation on cell (x, y) of the grid held. When a conversion can run code, it is
// made on copies (the code may free the cell and a value inside a grid), and then the grid,
// and the source grid when given, are found again: false, the error raised, when either is
// gone or resized. The value is an argument or a cell of source.
bool CombineCell(const GridHeld& grid, int32_t op, int32_t x, int32_t y, const RValue* value,
                 const GridHeld* source) {
  RValue* cell = grid.Get()->Cell(x, y);
  RValue result;
  if (!RValue_ConversionRunsCode(cell) && !RValue_ConversionRunsCode(value)) {
    if (!DS_CombineValues(op, cell, value, &result)) return true;
  } else {
    HeldCopy before(cell), with(value);
    if (!DS_CombineValues(op, &before.v, &with.v, &result)) return true;
    CDS_Grid* again = grid.Again();
    if (!again || (source && !source->Again())) {
      RValue_Release(&result);
      return false;
    }
    cell = again->Cell(x, y);
  }
  RValue_Release(cell);
  *cell = result;
  return true;
}

}  // namespace

template <typename F>
void CDS_Grid::Visit(const DsGridArea& area, F&& visit) const {
  if (!m_cells) return;
  Span columns = area.disk ? ClipDisk(area.x, area.r, m_width) : ClipCorners(area.x1, area.x2, m_width);
  Span rows = area.disk ? ClipDisk(area.y, area.r, m_height) : ClipCorners(area.y1, area.y2, m_height);
  double rr = area.r * area.r;
  for (int32_t i = columns.first; i <= columns.last; ++i)
    for (int32_t j = rows.first; j <= rows.last; ++j) {
      if (area.disk && !(rr >= (j - area.y) * (j - area.y) + (i - area.x) * (i - area.x))) continue;
      if (!visit(i, j, Cell(i, j))) return;
    }
}

void CDS_Grid::ApplyCell(const GridHeld& self, int32_t op, int32_t x, int32_t y, const RValue* value) {
  if (!Contains(x, y)) {
    g_pReleaseConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", self.Id(), x, y,
                              m_width, m_height);
    return;
  }
  if (DsValue_IsCollectable(value)) DsProxy_Ensure(&m_proxy, DS_KIND_GRID, this);
  OwnerScope owner(m_proxy);
  CombineCell(self, op, x, y, value, nullptr);
}

void CDS_Grid::Apply(const GridHeld& self, int32_t op, const DsGridArea& area, const RValue* value) {
  if (DsValue_IsCollectable(value)) DsProxy_Ensure(&m_proxy, DS_KIND_GRID, this);
  OwnerScope owner(m_proxy);
  Visit(area, [&](int32_t x, int32_t y, RValue*) { return CombineCell(self, op, x, y, value, nullptr); });
}

void CDS_Grid::ApplyGridRegion(const GridHeld& self, int32_t op, const GridHeld& sourceHeld, int32_t x1, int32_t y1,
                               int32_t x2, int32_t y2, int32_t xpos, int32_t ypos) {
  const CDS_Grid* source = sourceHeld.Get();
  if (!m_cells || !source->m_cells) return;
  // In 64 bits: every sum below stays exact.
  int64_t xs0 = std::max(std::min(x1, x2), 0), xe = std::min(std::max(x1, x2), source->m_width - 1);
  int64_t ys0 = std::max(std::min(y1, y2), 0), ye = std::min(std::max(y1, y2), source->m_height - 1);
  int64_t dx = xpos - xs0, dy = ypos - ys0;
  int64_t xs = xpos < 0 ? xs0 - xpos : xs0, ys = ypos < 0 ? ys0 - ypos : ys0;
  if (xe + dx >= m_width) xe = m_width - 1 - dx;
  if (ye + dy >= m_height) ye = m_height - 1 - dy;
  if (source->m_proxy) DsProxy_Ensure(&m_proxy, DS_KIND_GRID, this);
  if (xs > xe || ys > ye) return;
  // Toward the destination's side first, so that on one grid every source cell is read
  // before it is overwritten.
  int64_t xStep = xs < std::max(xpos, 0) ? -1 : 1, yStep = ys < std::max(ypos, 0) ? -1 : 1;
  int64_t xFirst = xStep < 0 ? xe : xs, yFirst = yStep < 0 ? ye : ys;
  int64_t columns = xe - xs + 1, rows = ye - ys + 1;
  OwnerScope owner(m_proxy);
  // Both grids keep their shapes while the walk goes on, so the bounds above hold throughout.
  for (int64_t c = 0, x = xFirst; c < columns; ++c, x += xStep)
    for (int64_t r = 0, y = yFirst; r < rows; ++r, y += yStep) {
      if (!source->Contains((int32_t)x, (int32_t)y) || !Contains((int32_t)(x + dx), (int32_t)(y + dy))) continue;
      if (!CombineCell(self, op, (int32_t)(x + dx), (int32_t)(y + dy), source->Cell((int32_t)x, (int32_t)y),
                       &sourceHeld))
        return;
    }
}

void CDS_Grid::Sum(const GridHeld& self, RValue* result, const DsGridArea& area) const {
  double total = 0;
  bool held = true;
  Visit(area, [&](int32_t, int32_t, RValue* cell) {
    if (area.disk) {
      if (cell->kind == VALUE_REAL) total += cell->real;
      return true;
    }
    bool runsCode = RValue_ConversionRunsCode(cell);
    total += KXGR(cell, 0);  // its wrong-kind error names the built-in and argument 1
    if (runsCode) held = self.Again() != nullptr;
    return held;
  });
  if (held) RValue_SetReal(result, total);
}

void CDS_Grid::Mean(RValue* result, const DsGridArea& area) const {
  double total = 0;
  int64_t count = 0;
  Visit(area, [&](int32_t, int32_t, RValue* cell) {
    if (cell->kind == VALUE_REAL) {
      total += cell->real;
      ++count;
    }
    return true;
  });
  RValue_SetReal(result, count ? total / (double)count : 0.0);
}

void CDS_Grid::Extreme(RValue* result, const DsGridArea& area, int side, const char* builtin) const {
  const RValue* best = nullptr;
  bool mixed = false;
  bool validating = DsGrid_Validating();
  Visit(area, [&](int32_t, int32_t, RValue* cell) {
    if (!best) {
      best = cell;
      return true;
    }
    if (validating && (RValue_Kind(best) == VALUE_STRING) != (RValue_Kind(cell) == VALUE_STRING)) mixed = true;
    int c = DS_CompareValues(best, cell, false, g_DsPrecision);
    if (side > 0 ? c < 0 : c > 0) best = cell;
    return true;
  });
  if (mixed) g_pReleaseConsole->Output("Warning:: %s called on grid with mix of strings and numerical values\n", builtin);
  DsValue_Return(*result, best);
}

bool CDS_Grid::Find(const DsGridArea& area, const RValue* value, int32_t* x, int32_t* y) const {
  bool found = false;
  Visit(area, [&](int32_t i, int32_t j, RValue* cell) {
    if (DS_CompareValues(cell, value, false, g_DsPrecision) != 0) return true;
    found = true;
    *x = i;
    *y = j;
    return false;
  });
  return found;
}

// --- built-ins -------------------------------------------------------------------------------

namespace {

using Args = RValue*;

// (id, x1, y1, x2, y2, ...) and (id, x, y, r, ...); the value follows the area.
DsGridArea RegionOf(Args a) {
  return DsGridArea_Region(KXGIndex32(a, 1), KXGIndex32(a, 2), KXGIndex32(a, 3), KXGIndex32(a, 4));
}
DsGridArea DiskOf(Args a) { return DsGridArea_Disk(KXGR(a, 1), KXGR(a, 2), KXGR(a, 3)); }
constexpr int32_t kRegionValue = 5;
constexpr int32_t kDiskValue = 4;

// Every argument is read before a grid is looked up: reading one may run code of the game.
template <int32_t Op>
void F_ApplyCell(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0), x = KXGIndex32(a, 1), y = KXGIndex32(a, 2);
  GridHeld grid(g_DsGrids, id);
  if (grid.Get()) grid.Get()->ApplyCell(grid, Op, x, y, &a[3]);
}

template <int32_t Op>
void F_ApplyRegion(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  DsGridArea area = RegionOf(a);
  GridHeld grid(g_DsGrids, id);
  if (grid.Get()) grid.Get()->Apply(grid, Op, area, &a[kRegionValue]);
}

template <int32_t Op>
void F_ApplyDisk(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  DsGridArea area = DiskOf(a);
  GridHeld grid(g_DsGrids, id);
  if (grid.Get()) grid.Get()->Apply(grid, Op, area, &a[kDiskValue]);
}

// The destination is checked first, then the source.
template <int32_t Op>
void F_ApplyGridRegion(RValue&, CInstance*, CInstance*, int32_t, Args a) {
  int32_t ids[2], at[6];
  for (int32_t i = 0; i < 2; ++i) ids[i] = KXGId(a, i);
  for (int32_t i = 0; i < 6; ++i) at[i] = KXGIndex32(a, 2 + i);
  GridHeld destination(g_DsGrids, ids[0]);
  if (!destination.Get()) return;
  GridHeld source(g_DsGrids, ids[1]);
  if (!source.Get()) return;
  destination.Get()->ApplyGridRegion(destination, Op, source, at[0], at[1], at[2], at[3], at[4], at[5]);
}

template <bool Disk>
DsGridArea AreaOf(Args a) {
  return Disk ? DiskOf(a) : RegionOf(a);
}

template <bool Disk>
void F_Sum(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  DsGridArea area = AreaOf<Disk>(a);
  GridHeld grid(g_DsGrids, id);
  if (grid.Get()) grid.Get()->Sum(grid, &r, area);
}

template <bool Disk>
void F_Mean(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  DsGridArea area = AreaOf<Disk>(a);
  if (CDS_Grid* grid = g_DsGrids.GetChecked(id)) grid->Mean(&r, area);
}

void Extreme(RValue& r, Args a, bool disk, int side, const char* builtin) {
  int32_t id = KXGId(a, 0);
  DsGridArea area = disk ? DiskOf(a) : RegionOf(a);
  if (CDS_Grid* grid = g_DsGrids.GetChecked(id)) grid->Extreme(&r, area, side, builtin);
}
void F_GetMax(RValue& r, CInstance*, CInstance*, int32_t, Args a) { Extreme(r, a, false, 1, "ds_grid_get_max"); }
void F_GetMin(RValue& r, CInstance*, CInstance*, int32_t, Args a) { Extreme(r, a, false, -1, "ds_grid_get_min"); }
void F_GetDiskMax(RValue& r, CInstance*, CInstance*, int32_t, Args a) { Extreme(r, a, true, 1, "ds_grid_get_disk_max"); }
void F_GetDiskMin(RValue& r, CInstance*, CInstance*, int32_t, Args a) { Extreme(r, a, true, -1, "ds_grid_get_disk_min"); }

enum class Answer { EXISTS, X, Y };

template <bool Disk, Answer What>
void F_Find(RValue& r, CInstance*, CInstance*, int32_t, Args a) {
  int32_t id = KXGId(a, 0);
  DsGridArea area = AreaOf<Disk>(a);
  CDS_Grid* grid = g_DsGrids.GetChecked(id);
  if (!grid) return;
  int32_t x = -1, y = -1;
  bool found = grid->Find(area, &a[Disk ? kDiskValue : kRegionValue], &x, &y);
  double answer = What == Answer::EXISTS ? (found ? 1 : 0) : (What == Answer::X ? x : y);
  RValue_SetReal(&r, answer);
}

}  // namespace

void DsGridRegion_RegisterBuiltins() {
  static const BuiltinRow kRows[] = {
      {"ds_grid_add", F_ApplyCell<DS_OP_ADD>, 4},
      {"ds_grid_multiply", F_ApplyCell<DS_OP_MULTIPLY>, 4},
      {"ds_grid_set_region", F_ApplyRegion<DS_OP_SET>, 6},
      {"ds_grid_add_region", F_ApplyRegion<DS_OP_ADD>, 6},
      {"ds_grid_multiply_region", F_ApplyRegion<DS_OP_MULTIPLY>, 6},
      {"ds_grid_set_disk", F_ApplyDisk<DS_OP_SET>, 5},
      {"ds_grid_add_disk", F_ApplyDisk<DS_OP_ADD>, 5},
      {"ds_grid_multiply_disk", F_ApplyDisk<DS_OP_MULTIPLY>, 5},
      {"ds_grid_set_grid_region", F_ApplyGridRegion<DS_OP_SET>, 8},
      {"ds_grid_add_grid_region", F_ApplyGridRegion<DS_OP_ADD>, 8},
      {"ds_grid_multiply_grid_region", F_ApplyGridRegion<DS_OP_MULTIPLY>, 8},
      {"ds_grid_get_sum", F_Sum<false>, 5},
      {"ds_grid_get_max", F_GetMax, 5},
      {"ds_grid_get_min", F_GetMin, 5},
      {"ds_grid_get_mean", F_Mean<false>, 5},
      {"ds_grid_get_disk_sum", F_Sum<true>, 4},
      {"ds_grid_get_disk_max", F_GetDiskMax, 4},
      {"ds_grid_get_disk_min", F_GetDiskMin, 4},
      {"ds_grid_get_disk_mean", F_Mean<true>, 4},
      {"ds_grid_value_exists", F_Find<false, Answer::EXISTS>, 6},
      {"ds_grid_value_x", F_Find<false, Answer::X>, 6},
      {"ds_grid_value_y", F_Find<false, Answer::Y>, 6},
      {"ds_grid_value_disk_exists", F_Find<true, Answer::EXISTS>, 5},
      {"ds_grid_value_disk_x", F_Find<true, Answer::X>, 5},
      {"ds_grid_value_disk_y", F_Find<true, Answer::Y>, 5},
  };
  BuiltinTable_AddRows(kRows);
}
