// Grids (ds_grid): a two-dimensional array of values addressed by column x and row y, the
// grid id table, and the bulk operations over rectangles, disks and grid-to-grid copies.
//
// Invariants: cell (x, y) is cells[x + y * width]; cells exist exactly when width and height
// are both at least 1 (they are stored unchanged when below 1, as far as an int32 holds them).
// Cells take no more than a built-in may make from a count (vm/arithmetic.h): a larger size
// raises the size error and changes nothing. Every cell holds a value to release.
// Rectangles are clipped to the grid, disks to its bounds before any integer conversion;
// every visit runs column by column (x outer, y inner), both ascending; the cell operation of
// every set, add and multiply is DS_CombineValues (ds/ds.h). The shape is renewed whenever
// the cells are made again; a walk that converts a cell whose conversion can run code finds
// the grid again after it through the hold it was given (CDsHeld) and stops, the error raised,
// when the grid is gone or has a new shape. Main thread only.
#pragma once

#include <cstdint>

#include "ds/ds.h"
#include "ds/ds_table.h"
#include "value/rvalue.h"

// The cells an operation visits: a rectangle by two corners in any order, or the cells whose
// integer coordinates lie within r of the centre (the boundary included).
struct DsGridArea {
  bool disk;
  int32_t x1, y1, x2, y2;
  double x, y, r;
};
inline DsGridArea DsGridArea_Region(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {false, x1, y1, x2, y2, 0, 0, 0};
}
inline DsGridArea DsGridArea_Disk(double x, double y, double r) { return {true, 0, 0, 0, 0, x, y, r}; }

class CDS_Grid {
 public:
  CDS_Grid() = default;
  ~CDS_Grid();
  CDS_Grid(const CDS_Grid&) = delete;
  CDS_Grid& operator=(const CDS_Grid&) = delete;

  // Every cell released; then width x height cells of 0, or none. The new cells are made
  // first; a size past the limit raises the size error and changes nothing (false in quiet
  // mode).
  bool Reset(int64_t width, int64_t height);
  // The overlap keeps its values at their (x, y); new cells hold 0. Fails as Reset does.
  bool Resize(int64_t width, int64_t height);
  void Copy(const CDS_Grid* source);  // onto itself: nothing
  void SetAll(const RValue* value);
  void Shuffle();                                     // 8 x width x height draws of four numbers
  void SortByColumn(int32_t column, int direction);   // whole rows by the column; +1 ascending
  char* Write() const;                                // a new hex text (memory manager)
  // False, and no change, for a version it does not read or a size the text cannot hold.
  bool Read(const char* text, bool legacy);
  void MarkValues() const;  // the proxy's marking

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  bool Contains(int32_t x, int32_t y) const {
    return m_cells && (uint32_t)x < (uint32_t)m_width && (uint32_t)y < (uint32_t)m_height;
  }
  RValue* Cell(int32_t x, int32_t y) const { return &m_cells[x + (int64_t)y * m_width]; }

  // The routines given self (the hold this grid was found by) may run code of the game and
  // touch the grid only while self finds it again.
  // One cell; outside the grid the writing message (with the id) and nothing changes.
  void ApplyCell(const CDsHeld<CDS_Grid>& self, int32_t op, int32_t x, int32_t y, const RValue* value);
  void Apply(const CDsHeld<CDS_Grid>& self, int32_t op, const DsGridArea& area, const RValue* value);
  // The source rectangle with its clipped corner at (xpos, ypos) of this grid; the source may
  // be this grid: the visiting order reads every cell before it is overwritten.
  void ApplyGridRegion(const CDsHeld<CDS_Grid>& self, int32_t op, const CDsHeld<CDS_Grid>& source, int32_t x1,
                       int32_t y1, int32_t x2, int32_t y2, int32_t xpos, int32_t ypos);
  // Sum of a rectangle through the real-number reader (its errors raised); of a disk, and
  // every mean, over plain numbers only. Nothing is written when the walk stops.
  void Sum(const CDsHeld<CDS_Grid>& self, RValue* result, const DsGridArea& area) const;
  void Mean(RValue* result, const DsGridArea& area) const;
  // The first cell of the smallest (side -1) or largest (1) value, undefined when none; a
  // scan that met strings and other kinds while validating prints the built-in's warning.
  void Extreme(RValue* result, const DsGridArea& area, int side, const char* builtin) const;
  // The first cell equal to value: true, and its place.
  bool Find(const DsGridArea& area, const RValue* value, int32_t* x, int32_t* y) const;

  DS_GCProxy* m_proxy = nullptr;
  uint64_t m_shape = DsShape_Next();

 private:
  template <typename F>
  void Visit(const DsGridArea& area, F&& visit) const;
  void FreeCells();

  RValue* m_cells = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
};

extern CDsTable<CDS_Grid> g_DsGrids;

// A new grid of the size in the first free slot; its id, or -1 when Reset refuses the size.
int32_t DsGrid_Create(int64_t width, int64_t height);
// Stores the value into an existing cell under the store rule (no check of the cell).
void DsGrid_SetCell(CDS_Grid* grid, int32_t x, int32_t y, const RValue* value);
// Binds "ds_grid_set" and "ds_grid_get" to the validating routines (true) or to the fast
// ones, which check the id and cell once, silently; and sets the validation flag the
// aggregates' warnings follow. The release-mode setter calls it; registration validates.
void DsGrid_SelectAccessors(bool validate);
bool DsGrid_Validating();
void DsGrid_RegisterBuiltins();
void DsGridRegion_RegisterBuiltins();  // the region, disk, aggregate and search built-ins
